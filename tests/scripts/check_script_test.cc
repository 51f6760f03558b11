// scripts/check's report, on a copy of the script whose stages are stand-ins (the set-up,
// layers, package scripts, and cmake, ctest and clang++ on PATH): one line per stage with
// its result and the tests' counts, each stage's output in its own log, the tests counted
// on the last line; a failing stage shows the end of its log and a closing line naming it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace booklist {
namespace {

namespace fs = std::filesystem;
using testkit::RunResult;
using testkit::TempDir;

// A ctest that reports 5 tests, one skipped; with CTEST_FAILS set, one failed too.
constexpr char FAKE_CTEST[] = R"SH(#!/bin/sh
echo "1/5 Test #1: A.b ... Passed"
if [ -n "$CTEST_FAILS" ]; then
  echo "The following tests FAILED:"
  echo "	  3 - A.d (Failed)"
  echo "80% tests passed, 1 tests failed out of 5"
  exit 8
fi
echo "100% tests passed, 0 tests failed out of 5"
echo "The following tests did not run:"
echo "	  4 - A.c (Skipped)"
)SH";

class CheckScript : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(copy_.file("scripts"));
    fs::create_directories(copy_.file("tools"));
    fs::copy(testkit::sourceDir() + "/scripts/check", copy_.file("scripts/check"));
    stub("scripts/setup", "echo setting up");
    stub("scripts/layers", "echo layers fine");
    stub("scripts/package", "echo '100% tests passed, 0 tests failed out of 293'");
    stub("scripts/test-package", "echo installed and purged");
    stub("tools/cmake", "exit 0");
    stub("tools/clang++", "exit 0");
    stub("tools/dpkg-buildpackage", "exit 0");
    stub("tools/dh", "exit 0");
    stub("tools/ctest", FAKE_CTEST);
  }
  void stub(const std::string& file, const std::string& body) {
    const std::string text = body.starts_with("#!") ? body : "#!/bin/sh\n" + body + "\n";
    testkit::writeFile(copy_.file(file), text);
    chmod(copy_.file(file).c_str(), 0755);
  }
  RunResult check(const std::string& settings = "") {
    return testkit::runShell(settings + " PATH='" + copy_.file("tools") + "':$PATH bash '" +
                             copy_.file("scripts/check") + "' 2>&1");
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      all.push_back(line);
    return all;
  }
  TempDir copy_;
};

TEST_F(CheckScript, ShowsOneLinePerStageAndCountsTheTests) {
  const RunResult r = check();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  const std::vector<std::string> shown = lines(r.output);
  ASSERT_EQ(shown.size(), 9u) << r.output;
  for (int k = 1; k <= 7; ++k) {
    const std::string& line = shown[static_cast<std::size_t>(k - 1)];
    EXPECT_TRUE(line.starts_with("[" + std::to_string(k) + "/7] ")) << line;
    EXPECT_NE(line.find(" s  passed"), std::string::npos) << line;
  }
  // The normal and the sanitizer build's tests: 4 passed of 5, one skipped, each.
  EXPECT_TRUE(shown[2].ends_with("passed (4 passed, 0 failed, 1 skipped)")) << shown[2];
  EXPECT_TRUE(shown[3].ends_with("passed (4 passed, 0 failed, 1 skipped)")) << shown[3];
  EXPECT_TRUE(shown[6].ends_with("(its build ran 293 tests; lintian clean)")) << shown[6];
  EXPECT_EQ(shown[8], "tests: 8 passed, 0 failed");
  // What each stage did is in its log, not on the screen.
  EXPECT_EQ(testkit::readFile(copy_.file("build-check/logs/1-setup.log")), "setting up\n");
  EXPECT_NE(testkit::readFile(copy_.file("build-check/logs/3-normal.log")).find("A.b ... Passed"),
            std::string::npos);
  EXPECT_EQ(r.output.find("setting up"), std::string::npos);
}

TEST_F(CheckScript, AFailingStageShowsTheEndOfItsLogAndIsNamedLast) {
  {
    const RunResult r = check("CTEST_FAILS=1");
    EXPECT_EQ(r.exitStatus, 8);
    const std::vector<std::string> shown = lines(r.output);
    ASSERT_GE(shown.size(), 4u) << r.output;
    EXPECT_TRUE(shown[2].starts_with("[3/7] normal build")) << shown[2];
    EXPECT_TRUE(shown[2].ends_with("FAILED, status 8 (4 passed, 1 failed, 0 skipped)")) << shown[2];
    EXPECT_NE(r.output.find("\t  3 - A.d (Failed)\n"), std::string::npos) << r.output;
    EXPECT_EQ(shown.back(),
              "---- check FAILED at stage 3/7, normal build, every test, valgrind; "
              "the whole log: build-check/logs/3-normal.log")
        << r.output;
    EXPECT_EQ(r.output.find("tests: "), std::string::npos) << r.output;
  }
  {
    stub("scripts/layers", "echo 'src/x.cc includes a folder above it' >&2; exit 3");
    const RunResult r = check();
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_NE(r.output.find("[2/7] layers"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nsrc/x.cc includes a folder above it\n"), std::string::npos)
        << r.output;
    EXPECT_TRUE(
        r.output.ends_with("---- check FAILED at stage 2/7, layers; the whole log: "
                           "build-check/logs/2-layers.log\n"))
        << r.output;
  }
}

}  // namespace
}  // namespace booklist
