// scripts/layers on a copy of the source tree: the tree as it is passes, and each planted
// reach for the system outside host/ is refused by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.h"

namespace booklist {
namespace {

namespace fs = std::filesystem;
using testkit::RunResult;
using testkit::TempDir;

// GoogleTest builds a new fixture for each test, so every test starts from its own fresh copy and
// a file planted in one can't reach another.
class Layers : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(testkit::sourceDir() + "/src", copy_.file("src"), fs::copy_options::recursive);
    // Copying a single file doesn't create its parent folder, so scripts/ has to exist before the
    // next step.
    fs::create_directory(copy_.file("scripts"));
    fs::copy(testkit::sourceDir() + "/scripts/layers", copy_.file("scripts/layers"));
  }
  RunResult check() { return testkit::runShell("bash '" + copy_.file("scripts/layers") + "'"); }
  // The line may hold newlines of its own, as the host/ plant below does; one more is added at the
  // end.
  void plant(const std::string& file, const std::string& line) {
    testkit::writeFile(copy_.file("src/" + file), line + "\n");
  }
  TempDir copy_;
};

TEST_F(Layers, TheTreePasses) {
  const RunResult result = check();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
}

TEST_F(Layers, EachReachForTheSystemOutsideHostIsRefused) {
  // The cases vary the form of the reach: a header, a call with or without std::, a blank before
  // the parenthesis, a path in a string. The last is a project header instead, console/ included
  // from yearfile/.
  const struct {
    const char* file;
    const char* line;
  } cases[] = {
      {"console/planted.cc", "#include <thread>"},
      {"export/planted.cc", "#include <cstdio>"},
      {"printout/planted.h", "#include <iostream>"},
      {"program/planted.cc", "const char* v = std::getenv(\"HOME\");"},
      {"numbers/planted.cc", "const char* v = getenv (\"HOME\");"},
      {"yearfile/planted.cc", "void f() { std::this_thread::sleep_for(pause); }"},
      {"text/planted.cc", "void f() { usleep(5); }"},
      {"errors/planted.cc", "int r = nanosleep(&a, nullptr);"},
      {"program/planted.cc", "void f() { ::sleep(1); }"},
      {"listing/planted.cc", "const char* status = \"/proc/self/status\";"},
      {"console/planted.cc", "#include <unistd.h>"},
      {"yearfile/planted.cc", "#include \"console/console.h\""},
  };
  for (const auto& c : cases) {
    plant(c.file, c.line);
    const RunResult result = check();
    // Exactly 1, so that a script bash can't find, which gives 127, doesn't pass for a refusal.
    EXPECT_EQ(result.exitStatus, 1) << c.line;
    // The script names files relative to src, as in ./console/planted.cc.
    EXPECT_NE(result.output.find(std::string("./") + c.file), std::string::npos) << c.line << "\n"
                                                                                 << result.output;
    // Without this the next case would also fail on the earlier plant, and its status 1 would
    // prove nothing.
    fs::remove(copy_.file(std::string("src/") + c.file));
  }
}

TEST_F(Layers, HostAndThePdfModuleMeetTheSystemAndCommentsAreText) {
  // The same header and call are refused in console/ and program/ above, as is pdf/'s <cstdio> in
  // export/. One check covers all three plants, so status 0 needs each accepted.
  plant("host/planted.cc", "#include <thread>\nconst char* v = std::getenv(\"HOME\");");
  plant("pdf/planted.cc", "#include <cstdio>");
  plant("console/planted.cc", "// never sleep_for here, nor read getenv(\"HOME\")");
  const RunResult result = check();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
}

}  // namespace
}  // namespace booklist
