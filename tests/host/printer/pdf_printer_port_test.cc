// The file of a pdf: document, drawn by the renderer linked into the tests: the refusals of
// the final path, the temporary file beside it, and what a failure or a fatal signal leaves.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "errors/run_error.h"
#include "host/printer/pdf_printer_port.h"
#include "pdf/pdf_listing.h"
#include "pdf/pdf_module.h"
#include "support/pdf_picture.h"
#include "support/process.h"

namespace booklist {
namespace {

using testkit::readFile;
using testkit::TempDir;
using testkit::writeFile;

const std::string SUBJECT = "printer pdf:out";

std::unique_ptr<PdfDocument> staticDocument() {
  return makePdfDocument(&booklist_pdf_module_v5);
}

// A few sheets of numbered lines.
std::string sheets(int count) {
  std::string bytes;
  for (int sheet = 1; sheet <= count; ++sheet) {
    for (int line = 1; line <= 60; ++line) {
      bytes += "SHEET " + std::to_string(sheet) + " LINE " + std::to_string(line) + "\r\n";
    }
    bytes += "\x0c";
  }
  return bytes;
}

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The error a call raised, as "NUMBER: cause"; "none" when it raised nothing.
template <typename Call>
std::string raised(Call call) {
  try {
    call();
  } catch (const RunEnd& e) {
    return std::to_string(numberValue(e.number)) + ": " + e.cause;
  }
  return "none";
}

class PdfDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pdfSupported()) GTEST_SKIP() << "this build has no PDF support (cairo, pango)";
  }
  TempDir dir;
};

TEST_F(PdfDocumentTest, UnwritablePathIsRefusedAtTheBeginAndLeavesNothing) {
  std::filesystem::create_directory(dir.file("folder"));
  writeFile(dir.file("plain"), "x");
  const struct {
    const char* name;
    std::string path;
    std::string cause;
  } cases[] = {
      {"missing directory", dir.file("missing/listing.pdf"), std::strerror(ENOENT)},
      {"a directory", dir.file("folder"), "Is a directory"},
      {"below a file", dir.file("plain/listing.pdf"), std::strerror(ENOTDIR)},
      {"a device", "/dev/null", "is not a regular file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raised([&] { staticDocument()->begin(c.path, SUBJECT); }),
              "68: " + SUBJECT + ": " + c.cause)
        << c.name;
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"folder", "plain"})) << c.name;
  }
  if (geteuid() != 0) {  // root may write a read-only file
    const std::string readOnly = dir.file("plain");
    chmod(readOnly.c_str(), 0444);
    EXPECT_EQ(raised([&] { staticDocument()->begin(readOnly, SUBJECT); }),
              "68: " + SUBJECT + ": " + std::strerror(EACCES));
    EXPECT_EQ(readFile(readOnly), "x");
  }
}

TEST_F(PdfDocumentTest, FinishedDocumentIsTheOnlyFileLeft) {
  const std::string path = dir.file("listing.pdf");
  writeFile(path, "an older listing");
  auto pdf = staticDocument();
  pdf->begin(path, SUBJECT);
  pdf->feed(sheets(2));
  EXPECT_EQ(readFile(path), "an older listing");  // replaced only when complete
  const std::vector<std::string> during = entriesOf(dir.path());
  ASSERT_EQ(during.size(), 2u);
  EXPECT_TRUE(during[1].starts_with("listing.pdf.") && during[1].ends_with(".part")) << during[1];
  pdf->finish(SUBJECT);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"listing.pdf"});
  EXPECT_EQ(readFile(path).substr(0, 5), "%PDF-");
  if (testkit::qpdfInstalled()) {
    EXPECT_EQ(testkit::qpdfProblems(path), "");
  }

  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// The temporary name stays within the file-name limit when the final name is at it.
TEST_F(PdfDocumentTest, LongestNameGetsATemporaryNameThatFits) {
  const std::string name = std::string(251, 'n') + ".pdf";
  auto pdf = staticDocument();
  pdf->begin(dir.file(name), SUBJECT);
  const std::vector<std::string> during = entriesOf(dir.path());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_LE(during[0].size(), 255u);
  EXPECT_TRUE(during[0].ends_with(".part"));
  pdf->finish(SUBJECT);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{name});
  if (testkit::qpdfInstalled()) {
    EXPECT_EQ(testkit::qpdfProblems(dir.file(name)), "");
  }
}

TEST_F(PdfDocumentTest, FailedOrAbandonedDocumentLeavesThePathAsItWas) {
  const std::string path = dir.file("listing.pdf");
  const struct {
    const char* name;
    void (*end)(PdfDocument& pdf, const std::string& path);
  } cases[] = {
      {"rename fails",
       [](PdfDocument& pdf, const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
         writeFile(p + "/keep", "");  // a file never takes a directory's place
         EXPECT_EQ(raised([&] { pdf.finish(SUBJECT); }).substr(0, 4), "25: ");
         std::filesystem::remove_all(p);
         writeFile(p, "an older listing");
       }},
      {"abandoned by a fatal signal's hook",
       [](PdfDocument& pdf, const std::string&) { pdf.abandon(); }},
      {"never finished", [](PdfDocument&, const std::string&) {}},
  };
  for (const auto& c : cases) {
    writeFile(path, "an older listing");
    {
      auto pdf = staticDocument();
      pdf->begin(path, SUBJECT);
      pdf->feed(sheets(2));
      c.end(*pdf, path);
    }
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"listing.pdf"}) << c.name;
    EXPECT_EQ(readFile(path), "an older listing") << c.name;
  }
}

// A file-size limit makes the writes fail part way, as a full disk would: 25 with the
// system's words, and the temporary file gone at once.
TEST_F(PdfDocumentTest, WriteFailureIsADeviceFaultAndLeavesThePathAsItWas) {
  const std::string path = dir.file("listing.pdf");
  writeFile(path, "an older listing");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto pdf = staticDocument();
    pdf->begin(path, SUBJECT);
    const std::string error = raised([&] {
      for (int sheet = 0; sheet < 40; ++sheet)
        pdf->feed(sheets(1));
      pdf->finish(SUBJECT);
    });
    if (error != "25: " + SUBJECT + ": " + std::strerror(EFBIG)) _exit(2);
    _exit(entriesOf(dir.path()) == std::vector<std::string>{"listing.pdf"} ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"listing.pdf"});
  EXPECT_EQ(readFile(path), "an older listing");
}

// A module that fails as it is told: at the start, at the finish, or as its process ends.
int fakeCreateResult = 0;
int fakeFinishResult = 0;
bool fakeEndFails = false;
const BooklistPdfModule FAILING_MODULE = {
    [](BooklistPdfPaper, BooklistPdfWrite, void*, const BooklistPdfFiles*,
       BooklistPdfListing** listing) {
      static int drawn = 0;
      *listing = fakeCreateResult == 0 ? reinterpret_cast<BooklistPdfListing*>(&drawn) : nullptr;
      return fakeCreateResult;
    },
    [](BooklistPdfListing*, const char*, std::size_t) { return 0; },
    [](BooklistPdfListing*) { return fakeFinishResult; },
    [](BooklistPdfListing*) {
      if (fakeEndFails) _exit(3);
    },
    [](BooklistPdfListing*) {},
};

TEST(PdfDocumentOfAFailingModule, ResultIsTheErrorOfItsStageInWords) {
  const struct {
    int createResult, finishResult;
    std::string raised;
  } cases[] = {
      {BOOKLIST_PDF_NO_FONT, 0,
       "68: " + SUBJECT +
           ": no monospaced font with the listing's characters is installed (apt install "
           "fonts-dejavu-core)"},
      {BOOKLIST_PDF_UNSUPPORTED, 0,
       "68: " + SUBJECT + ": this build of the PDF module draws no pages"},
      {0, BOOKLIST_PDF_RENDER_FAILED,
       "25: " + SUBJECT + ": the font could not be embedded in the document"},
      {0, -99, "25: " + SUBJECT + ": the page drawing failed (result -99)"},
      {0, EFBIG, "25: " + SUBJECT + ": " + std::strerror(EFBIG)},  // a write's errno
  };
  for (const auto& c : cases) {
    TempDir dir;
    fakeCreateResult = c.createResult;
    fakeFinishResult = c.finishResult;
    auto pdf = makePdfDocument(&FAILING_MODULE);
    EXPECT_EQ(raised([&] {
                pdf->begin(dir.file("out.pdf"), SUBJECT);
                pdf->feed("LINE\r\n");
                pdf->finish(SUBJECT);
              }),
              c.raised);
    EXPECT_TRUE(entriesOf(dir.path()).empty()) << c.raised;
  }
}

// A drawing process that reported the document whole but then did not end normally: the
// document is not trusted, and the name keeps what it held.
TEST(PdfDocumentOfAFailingModule, DrawingThatEndsAbnormallyAfterTheDocumentLeavesTheName) {
  TempDir dir;
  const std::string path = dir.file("out.pdf");
  writeFile(path, "an older listing");
  fakeCreateResult = 0;
  fakeFinishResult = 0;
  fakeEndFails = true;
  auto pdf = makePdfDocument(&FAILING_MODULE);
  EXPECT_EQ(raised([&] {
              pdf->begin(path, SUBJECT);
              pdf->feed("LINE\r\n");
              pdf->finish(SUBJECT);
            }),
            "25: " + SUBJECT + ": the page drawing did not end normally");
  fakeEndFails = false;
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out.pdf"});
  EXPECT_EQ(readFile(path), "an older listing");
}

TEST(PdfDocumentWithoutSupport, BeginIsDeviceUnavailableAndLeavesNothing) {
  if (pdfSupported()) GTEST_SKIP() << "this build has PDF support";
  TempDir dir;
  EXPECT_EQ(raised([&] { staticDocument()->begin(dir.file("listing.pdf"), SUBJECT); }),
            "68: " + SUBJECT + ": " + std::strerror(ENOTSUP));
  EXPECT_TRUE(entriesOf(dir.path()).empty());
}

// The drawing process of the document just begun: the newest child of this process.
pid_t drawingChildOfThisProcess() {
  const std::string children =
      readFile("/proc/self/task/" + std::to_string(::gettid()) + "/children");
  pid_t newest = -1;
  std::istringstream list(children);
  for (pid_t pid; list >> pid;)
    newest = std::max(newest, pid);
  return newest;
}

char stateOf(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t bracket = stat.rfind(')');
  return bracket == std::string::npos || bracket + 2 >= stat.size() ? '?' : stat[bracket + 2];
}

// A drawing process stopped by any of the stop signals is a printer that takes no byte:
// after the time-out the document is lost with 24, the process is ended and no temporary
// file is left, whether the program was handing over bytes (more than the pipe holds) or
// waiting for the document's end.
TEST_F(PdfDocumentTest, StoppedDrawingTimesOutAndLeavesNothing) {
  const struct {
    int sig;
    bool whileFeeding;
  } cases[] = {{SIGSTOP, true}, {SIGTSTP, false}, {SIGTTIN, true}, {SIGTTOU, false}};
  std::string manyPages;
  while (manyPages.size() < 4 * 1024 * 1024)
    manyPages += sheets(20);
  for (const auto& c : cases) {
    SCOPED_TRACE(::strsignal(c.sig));
    TempDir place;
    auto pdf = makePdfDocument(&booklist_pdf_module_v5, std::chrono::seconds(1));
    pdf->begin(place.file("out.pdf"), SUBJECT);
    const pid_t child = drawingChildOfThisProcess();
    ASSERT_GT(child, 0);
    ASSERT_EQ(::kill(child, c.sig), 0);
    ASSERT_TRUE(testkit::waitUntil([&] { return stateOf(child) == 'T'; }));
    const std::string result = raised([&] {
      if (c.whileFeeding) pdf->feed(manyPages);
      pdf->feed(sheets(1));
      pdf->finish(SUBJECT);
    });
    EXPECT_EQ(result,
              "24: " + SUBJECT + ": the page drawing was stopped and took no byte for 1 second");
    EXPECT_EQ(::kill(child, 0), -1);  // ended and reaped
    EXPECT_TRUE(entriesOf(place.path()).empty());
  }
}

// Makes `folder` refuse new names and removals, for root too; false where the file system
// cannot. `undo` gives it back.
bool makeUnchangeable(const std::string& folder, bool undo = false) {
  if (::geteuid() != 0) return ::chmod(folder.c_str(), undo ? 0755 : 0555) == 0;
  const std::string command = "chattr " + std::string(undo ? "-i" : "+i") + " '" + folder + "'";
  return testkit::runShell(command + " 2>/dev/null").exitStatus == 0;
}

// A folder made read-only while the document is drawn: the complete document cannot be put
// in place nor its temporary file removed, and the cause says where that file lies.
TEST_F(PdfDocumentTest, TemporaryFileThatCannotBeRemovedIsNamedInTheCause) {
  auto pdf = staticDocument();
  pdf->begin(dir.file("out.pdf"), SUBJECT);
  pdf->feed(sheets(2));
  if (!makeUnchangeable(dir.path())) {
    pdf.reset();
    GTEST_SKIP() << "the folder cannot be made read-only here";
  }
  const std::string result = raised([&] { pdf->finish(SUBJECT); });
  makeUnchangeable(dir.path(), true);
  const std::string temp = "out.pdf." + std::to_string(::getpid()) + "-0.part";
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{temp});
  const std::string why = ::geteuid() == 0 ? std::strerror(EPERM) : std::strerror(EACCES);
  EXPECT_EQ(result, "25: " + SUBJECT + ": " + why + "; its temporary file could not be removed (" +
                        why + ") and lies at " + std::filesystem::canonical(dir.path()).string() +
                        "/" + temp);
  EXPECT_EQ(readFile(dir.file(temp)).substr(0, 5), "%PDF-");
}

}  // namespace
}  // namespace booklist
