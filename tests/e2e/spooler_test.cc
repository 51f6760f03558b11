// End to end through a private CUPS scheduler whose queue keeps the PDF of every job: the
// spooler target's pages, job name and options, its causes, its plain-text form without the
// PDF module, and the exact bytes of a piped lp, checked page by page with poppler's tools.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "checkbook_generator.h"
#include "pdf/pdf_module.h"
#include "support/checkbook_run.h"
#include "support/cups_server.h"
#include "support/pdf_text.h"
#include "support/process.h"
#include "yearfile/check_record.h"

namespace booklist::testkit {
namespace {

// The text-filter options of the README and the man page: 80 positions and 62 lines fit on a
// Letter or an A4 page with the filter's margins.
constexpr const char* RECIPE = "-o cpi=12 -o lpi=8";
constexpr int ROWS = 55;

std::string collapseBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

// Courier's standard encoding draws ' and ` as curly quotes, and pdftotext reads them back so.
std::string plainQuotes(std::string text) {
  for (const auto& [curly, plain] : {std::pair{"\u2019", "'"}, std::pair{"\u2018", "`"}}) {
    for (auto at = text.find(curly); at != std::string::npos; at = text.find(curly, at)) {
      text.replace(at, std::strlen(curly), plain);
    }
  }
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(plainQuotes(text));
  for (std::string line; std::getline(in, line, '\n');) {
    const std::string collapsed = collapseBlanks(line);
    if (!collapsed.empty() && collapsed != "\f") lines.push_back(collapsed);
  }
  return lines;
}

// A year file of COUNT cancelled checks numbered 1001 on, paid to "PAYEE nnn".
std::string generatedYear(int count) {
  std::vector<tools::CheckEntry> entries;
  for (int i = 1; i <= count; ++i) {
    char payee[16];
    std::snprintf(payee, sizeof payee, "PAYEE %03d", i);
    tools::CheckEntry entry;
    entry.checkNumber = static_cast<std::int16_t>(1000 + i);
    entry.month = "MAR";
    entry.record = payee;
    entry.comment = "RENT";
    entry.amount = 10.0f * static_cast<float>(i);
    entries.push_back(entry);
  }
  return tools::yearFileBytes(entries);
}

std::string exampleYear() {
  return readFile(sourceDir() + "/example/1987CKBK.DAT");
}

bool printable(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// What pdftotext shows of a record's line, blanks collapsed: its check number and, when they
// are plain text, its month, record and comment.
std::string expectedRecordStart(const CheckRecord& r) {
  std::string start = std::to_string(r.checkNumber());
  const std::string texts =
      std::string(r.month()) + "   " + std::string(r.record()) + std::string(r.comment());
  if (printable(texts)) start += " " + collapseBlanks(texts);
  return collapseBlanks(start);
}

struct SpoolCase {
  const char* name;
  std::string lpt1;
  std::string (*yearFile)();
  int pageCount;
};

std::string year120() {
  return generatedYear(120);
}
std::string year55() {
  return generatedYear(55);
}

const std::string PIPED = std::string("|lp -s -d ") + CupsServer::QUEUE + " " + RECIPE;

const SpoolCase CASES[] = {
    {"ExampleThroughPipedLp", PIPED, exampleYear, 0},
    {"ThreePagesLetter", PIPED, year120, 3},
    {"ThreePagesA4", PIPED + " -o media=A4", year120, 3},
    {"OneFullPage", PIPED, year55, 1},
};

void PrintTo(const SpoolCase& c, std::ostream* os) {
  *os << c.name;
}

class SpoolerTest : public ::testing::TestWithParam<SpoolCase> {};

// A machine that cannot run these tests fails them: scripts/setup installs what they need.
void requireSpoolerTools() {
  ASSERT_EQ(missingSpoolerTools(), "") << "the CUPS spooler tests need these (scripts/setup)";
}

TEST_P(SpoolerTest, PipedLpGetsTheExactBytes) {
  ASSERT_NO_FATAL_FAILURE(requireSpoolerTools());
  const SpoolCase& c = GetParam();

  TempDir dir;
  const std::string drive = dir.file("drive");
  std::filesystem::create_directory(drive);
  const std::string year = c.yearFile();
  writeFile(drive + "/1987CKBK.DAT", year);
  const std::vector<CheckRecord> records = tools::checkRecords(year);
  const int pageCount = c.pageCount > 0
                            ? c.pageCount
                            : std::max(1, (static_cast<int>(records.size()) + ROWS - 1) / ROWS);

  CupsServer cups(dir.file("cups"));

  RunOptions run;
  run.input = "1987\nA\n";
  run.env = cups.clientEnvironment();
  run.env["BOOKLIST_DRIVE_A"] = drive;
  run.env["BOOKLIST_LPT1"] = c.lpt1;
  const RunResult result = runProcess(run);
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;

  const std::vector<std::string> pdfs = cups.waitForPdfs(1, 60);
  ASSERT_EQ(pdfs.size(), 1u) << cups.errorLog();
  const std::string& pdf = pdfs[0];
  // After the last page the listing's extra form feed gives one blank page, and the line end
  // after it another, since the filter puts out whatever the last form feed leaves.
  ASSERT_EQ(pdfPageCount(pdf), pageCount + 2) << cups.errorLog();

  std::size_t next = 0;  // the record expected next
  for (int page = 1; page <= pageCount; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const std::vector<std::string> lines = linesOf(pdfPageText(pdf, page));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CHECKBOOK LISTING FOR 1987 PAGE " + std::to_string(page) + " OF " +
                            std::to_string(pageCount));
    EXPECT_EQ(lines[1], "NO. MTH RECORD COMMENT AMOUNT");
    const std::size_t onPage = std::min<std::size_t>(ROWS, records.size() - next);
    ASSERT_EQ(lines.size(), 2 + onPage);
    for (std::size_t i = 0; i < onPage; ++i, ++next) {
      const std::string expected = expectedRecordStart(records[next]);
      EXPECT_EQ(lines[2 + i].substr(0, expected.size()), expected) << "record " << next + 1;
    }
  }
  for (int page = pageCount + 1; page <= pageCount + 2; ++page) {
    EXPECT_TRUE(linesOf(pdfPageText(pdf, page)).empty()) << "page " << page;
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, SpoolerTest, ::testing::ValuesIn(CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// The module beside the program: a build with PDF support.
bool pdfBuild() {
  return fileExists(std::filesystem::path(binaryPath()).replace_filename(PDF_MODULE_FILE));
}

// The pointer at the PDF printer's set-up script that a program built below the source tree
// gives: the source's own script.
std::string setupPointer() {
  const std::string script =
      std::filesystem::path(binaryPath()).parent_path().string() + "/../scripts/setup-cups-pdf";
  if (!fileExists(script)) return "";
  return "; sudo bash " + std::filesystem::canonical(script).string() + " makes a PDF printer";
}

// The line that tells an accepted job: "request id is QUEUE-N (DESTINATION, K sheets)".
::testing::AssertionResult isJobLine(const std::string& errors, const std::string& destination,
                                     int sheets) {
  const std::string queue = destination.substr(0, destination.find('/'));
  const std::string start = "booklist: request id is " + queue + "-";
  const std::string end = " (" + destination + ", " + std::to_string(sheets) +
                          (sheets == 1 ? " sheet" : " sheets") + ")\n";
  if (errors.starts_with(start) && errors.ends_with(end) &&
      errors.size() > start.size() + end.size()) {
    const std::string job = errors.substr(start.size(), errors.size() - start.size() - end.size());
    if (job.find_first_not_of("0123456789") == std::string::npos) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "standard error: " << errors;
}

// Page PAGE of a PDF as a grey image (pdftoppm), 0 black to 1 white, at 50 dots an inch.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

GreyImage pageImage(const std::string& pdf, int page, const TempDir& dir) {
  const std::string base = dir.file("page" + std::to_string(page));
  const std::string number = std::to_string(page);
  EXPECT_EQ(runShell("pdftoppm -gray -r 50 -singlefile -f " + number + " -l " + number + " '" +
                     pdf + "' '" + base + "'")
                .exitStatus,
            0);
  const std::string pgm = readFile(base + ".pgm");
  GreyImage image;
  std::istringstream header(pgm);
  std::string magic;
  int maxValue = 0;
  header >> magic >> image.width >> image.height >> maxValue;
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  image.pixels.assign(pgm.begin() + static_cast<std::ptrdiff_t>(start), pgm.end());
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * image.height);
  return image;
}

// The mean difference of two images of the same size on a 0-to-1 ink scale; 1 when their
// sizes differ.
double imageDifference(const GreyImage& a, const GreyImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 1;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    sum += std::abs(a.pixels[i] - b.pixels[i]) / 255.0;
  }
  return a.pixels.empty() ? 1 : sum / static_cast<double>(a.pixels.size());
}

// The drive with a year file, the scheduler and the runs against it.
struct SpoolerRun {
  TempDir dir;
  std::string drive = dir.file("drive");
  std::string year;
  CupsServer cups{dir.file("cups")};

  explicit SpoolerRun(std::string yearBytes) : year(std::move(yearBytes)) {
    std::filesystem::create_directory(drive);
    writeFile(drive + "/1987CKBK.DAT", year);
  }

  // The user's own options (lpoptions), as the destination list reads them.
  void userOptions(const std::string& lines) {
    std::filesystem::create_directories(dir.file("cups/.cups"));
    writeFile(dir.file("cups/.cups/lpoptions"), lines);
  }

  // A run; `lpt1` unset: the default printer.
  RunResult run(const std::optional<std::string>& lpt1, const std::string& program = "",
                std::map<std::string, std::string> extra = {}) {
    RunOptions options;
    options.input = "1987\nA\n";
    options.program = program;
    options.env = cups.clientEnvironment();
    options.env["BOOKLIST_DRIVE_A"] = drive;
    options.env["LANG"] = "en_US.UTF-8";  // Letter, the queue's own paper
    if (lpt1) options.env["BOOKLIST_LPT1"] = *lpt1;
    for (auto& [name, value] : extra)
      options.env[name] = value;
    return runProcess(options);
  }

  void shell(const std::string& command) {
    const RunResult r = runShell(command + " 2>&1", cups.clientEnvironment());
    ASSERT_EQ(r.exitStatus, 0) << command << ": " << r.output;
  }
};

// The default destination and lp:DESTINATION get the pages that pdf: draws, one sheet per
// listing page and no blank sheet after them, under the listing's name, with the user's
// options for the destination (two copies for an instance of the queue).
TEST(SpoolerTarget, GetsThePagesOfThePdfTarget) {
  ASSERT_NO_FATAL_FAILURE(requireSpoolerTools());
  // A build without PDF support sends text: WithoutThePdfModuleTheListingGoesAsText.
  if (!pdfBuild()) GTEST_SKIP() << "this build has no PDF support";
  const std::string queue = CupsServer::QUEUE;
  const struct {
    const char* name;
    std::optional<std::string> lpt1;
    std::string (*yearFile)();
    int pages;
    int copies;
  } cases[] = {
      {"the default destination", std::nullopt, exampleYear, 2, 1},
      {"lp: alone", "lp:", year120, 3, 1},
      {"a destination by name", "lp:" + queue, year55, 1, 1},
      {"an instance with two copies", "lp:" + queue + "/two", exampleYear, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpoolerRun spooler(c.yearFile());
    spooler.userOptions("Dest " + queue + "/two copies=2\n");
    const std::string drawn = spooler.dir.file("drawn.pdf");
    const RunResult drawing = spooler.run("pdf:" + drawn);
    ASSERT_EQ(drawing.exitStatus, 0);
    const RunResult r = spooler.run(c.lpt1);
    ASSERT_EQ(r.exitStatus, 0) << r.output << r.errors;
    // One line tells the job; the dialogue is that of any other printer.
    EXPECT_TRUE(isJobLine(r.errors, c.lpt1 && *c.lpt1 != "lp:" ? c.lpt1->substr(3) : queue,
                          c.pages * c.copies));
    EXPECT_EQ(r.output, drawing.output);

    const std::vector<std::string> pdfs = spooler.cups.waitForPdfs(1, 60);
    ASSERT_EQ(pdfs.size(), 1u) << spooler.cups.errorLog();
    EXPECT_EQ(CupsServer::jobDetail(pdfs[0], "title"), "Checkbook listing for 1987");
    ASSERT_EQ(pdfPageCount(drawn), c.pages);
    ASSERT_EQ(pdfPageCount(pdfs[0]), c.pages * c.copies) << spooler.cups.errorLog();
    for (int sheet = 1; sheet <= c.pages * c.copies; ++sheet) {
      const int page = (sheet - 1) / c.copies + 1;  // the copies of a sheet together
      EXPECT_LT(imageDifference(pageImage(pdfs[0], sheet, spooler.dir),
                                pageImage(drawn, page, spooler.dir)),
                0.01)
          << "sheet " << sheet;
    }
  }
}

// A Unix socket that nobody listens on: its file is there, a connection is refused.
std::string deadSocket(const TempDir& dir) {
  const std::string path = dir.file("nobody.sock");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  return path;
}

// Each way the spooler cannot take the listing: the error number, the step, one cause line
// that says what helps, and the year file untouched.
TEST(SpoolerTarget, CausesToldApart) {
  ASSERT_NO_FATAL_FAILURE(requireSpoolerTools());
  const std::string queue = CupsServer::QUEUE;
  SpoolerRun spooler(exampleYear());
  const std::string dead = deadSocket(spooler.dir);
  const struct {
    const char* name;
    std::string before;  // a shell command run first against the scheduler
    std::optional<std::string> lpt1;
    std::map<std::string, std::string> env;
    int status;
    std::string step;
    std::string cause;
    std::string after;  // and afterwards
  } cases[] = {
      {"no scheduler, the default printer",
       "",
       std::nullopt,
       {{"CUPS_SERVER", dead}},
       68,
       "0013",
       "no printer: no print scheduler is running at " + dead + schedulerStartAdvice() +
           ", and /dev/lp0 does not exist",
       ""},
      {"no scheduler, lp:",
       "",
       "lp:",
       {{"CUPS_SERVER", dead}},
       68,
       "0013",
       "printer lp: (the default destination): no print scheduler is running at " + dead +
           schedulerStartAdvice() + "\n",
       ""},
      {"no scheduler at a port, with the port",
       "",
       "lp:" + queue,
       {{"CUPS_SERVER", "localhost:1"}},
       68,
       "0013",
       "printer lp:" + queue + ": no print scheduler is running at localhost:1" +
           schedulerStartAdvice() + "\n",
       ""},
      {"a name that cannot be a destination",
       "",
       "lp:/x",
       {},
       68,
       "0013",
       "printer lp:/x: no such print destination (there are: " + queue + ")",
       ""},
      {"an empty name",
       "",
       "lp:/",
       {},
       68,
       "0013",
       "printer lp:/: no such print destination (there are: " + queue + ")",
       ""},
      {"an empty instance",
       "",
       "lp:" + queue + "/",
       {},
       68,
       "0013",
       "printer lp:" + queue + "/: no such print destination (there are: " + queue + ")",
       ""},
      {"unknown destination",
       "",
       "lp:office",
       {},
       68,
       "0013",
       "printer lp:office: no such print destination (there are: " + queue + ")",
       ""},
      {"stopped destination",
       "cupsdisable " + queue,
       "lp:" + queue,
       {},
       68,
       "0013",
       "printer lp:" + queue + ": the destination is stopped (start it: cupsenable " + queue + ")",
       "cupsenable " + queue},
      {"stopped destination, with the scheduler's reason",
       "cupsdisable -r 'toner low' " + queue,
       "lp:" + queue,
       {},
       68,
       "0013",
       "printer lp:" + queue +
           ": the destination is stopped: \"toner low\" (start it: cupsenable " + queue + ")",
       "cupsenable " + queue},
      {"destination not accepting jobs",
       "cupsreject " + queue,
       std::nullopt,
       {},
       68,
       "0013",
       "printer lp: (the default destination " + queue +
           "): the destination does not accept jobs (cupsaccept " + queue + ")",
       "cupsaccept " + queue},
      {"job refused by the scheduler",
       "mkdir -p \"$HOME/.cups\" && echo 'Dest " + queue + " copies=0' > \"$HOME/.cups/lpoptions\"",
       "lp:" + queue,
       {},
       25,
       "0016",
       "printer lp:" + queue + ": the scheduler refused the job (",
       "rm \"$HOME/.cups/lpoptions\""},
      {"no default destination",
       "lpadmin -x " + queue,
       std::nullopt,
       {},
       68,
       "0013",
       "the print spooler has no default destination (choose one: lpoptions -d QUEUE; or set "
       "BOOKLIST_LPT1=lp:QUEUE or BOOKLIST_LPT1=pdf:FILE" +
           setupPointer() + ")",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.lpt1 == std::nullopt && fileExists("/dev/lp0")) continue;
    if (!c.before.empty()) {
      ASSERT_NO_FATAL_FAILURE(spooler.shell(c.before));
    }
    const FileStamp before = FileStamp::of(spooler.drive + "/1987CKBK.DAT");
    const RunResult r = spooler.run(c.lpt1, "", c.env);
    EXPECT_EQ(r.exitStatus, c.status) << r.output << r.errors;
    EXPECT_TRUE(
        r.output.ends_with(report(c.status == 68 ? "Device unavailable" : "Device fault", c.step)))
        << r.output;
    EXPECT_TRUE(r.errors.starts_with("booklist: " + c.cause)) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    EXPECT_TRUE(FileStamp::of(spooler.drive + "/1987CKBK.DAT") == before);
    if (!c.after.empty()) {
      ASSERT_NO_FATAL_FAILURE(spooler.shell(c.after));
    }
  }
  EXPECT_TRUE(spooler.cups.waitForPdfs(0, 10).empty());
}

// The program without its PDF module: the spooler gets the listing as text with the options
// that put each listing page on one sheet, no blank sheet after the last, and one line says
// that the pages went as plain text.
TEST(SpoolerTarget, WithoutThePdfModuleTheListingGoesAsText) {
  ASSERT_NO_FATAL_FAILURE(requireSpoolerTools());
  const std::string queue = CupsServer::QUEUE;
  for (const std::string media : {"Letter", "A4"}) {
    SCOPED_TRACE(media);
    SpoolerRun spooler(year120());
    spooler.userOptions("Dest " + queue + " media=" + media + "\n");
    const std::string program = spooler.dir.file("booklist");
    std::filesystem::copy_file(binaryPath(), program);
    const RunResult r = spooler.run("lp:" + queue, program);
    ASSERT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::string note = "booklist: printer lp:" + queue + ": PDF output is not installed (" +
                             PDF_MODULE_FILE +
                             " not found), so the pages went to the spooler as plain text\n";
    EXPECT_TRUE(r.errors.starts_with(note)) << r.errors;
    EXPECT_TRUE(isJobLine(r.errors.substr(std::min(note.size(), r.errors.size())), queue, 3));
    const std::vector<std::string> pdfs = spooler.cups.waitForPdfs(1, 60);
    ASSERT_EQ(pdfs.size(), 1u) << spooler.cups.errorLog();
    EXPECT_EQ(CupsServer::jobDetail(pdfs[0], "title"), "Checkbook listing for 1987");
    ASSERT_EQ(pdfPageCount(pdfs[0]), 3) << spooler.cups.errorLog();
    for (int page = 1; page <= 3; ++page) {
      const std::vector<std::string> lines = linesOf(pdfPageText(pdfs[0], page));
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[0], "CHECKBOOK LISTING FOR 1987 PAGE " + std::to_string(page) + " OF 3");
      EXPECT_EQ(lines.size(), 2u + (page < 3 ? ROWS : 120 - 2 * ROWS)) << "page " << page;
    }
  }
}

// The set-up script is pointed at only where it lies beside the program: a program with no
// source tree or package examples around it names none.
TEST(SpoolerTarget, PointsOnlyAtASetUpScriptThatIsThere) {
  ASSERT_NO_FATAL_FAILURE(requireSpoolerTools());
  SpoolerRun spooler(exampleYear());
  ASSERT_NO_FATAL_FAILURE(spooler.shell(std::string("lpadmin -x ") + CupsServer::QUEUE));
  const std::string program = spooler.dir.file("booklist");
  std::filesystem::copy_file(binaryPath(), program);
  const struct {
    std::optional<std::string> lpt1;
    std::string cause;
  } cases[] = {
      {std::nullopt,
       "the print spooler has no default destination (choose one: lpoptions -d QUEUE; or set "
       "BOOKLIST_LPT1=lp:QUEUE or BOOKLIST_LPT1=pdf:FILE)\n"},
      {"lp:office", "printer lp:office: no such print destination (there is none)\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = spooler.run(c.lpt1, program);
    EXPECT_EQ(r.exitStatus, 68);
    EXPECT_EQ(r.errors, "booklist: " + c.cause);
    if (setupPointer().empty()) continue;  // a build outside the source tree
    const RunResult built = spooler.run(c.lpt1);
    EXPECT_NE(built.errors.find(setupPointer()), std::string::npos) << built.errors;
  }
}

// Something at the scheduler's address that does not answer, or that is no scheduler, is told
// as that, at once or after BOOKLIST_PRINTER_TIMEOUT, whichever destination is asked for.
TEST(SpoolerTarget, WhatIsNoSchedulerIsToldAsSuch) {
  ASSERT_NO_FATAL_FAILURE(requireSpoolerTools());
  TempDir dir;
  const std::string drive = dir.file("drive");
  std::filesystem::create_directory(drive);
  writeFile(drive + "/1987CKBK.DAT", exampleYear());
  const struct {
    FakeScheduler::Kind kind;
    int status;
    std::string said;
  } kinds[] = {
      {FakeScheduler::Kind::Silent, 24, "is not answering (nothing in 1 s)"},
      {FakeScheduler::Kind::Http500, 68,
       "answered HTTP 500 (Internal Server Error), not IPP: it is no print scheduler, or a broken "
       "one"},
      {FakeScheduler::Kind::SshBanner, 68,
       "answers with something that is not IPP: \"SSH-2.0-OpenSSH_9.2p1 Debian-2\""},
  };
  const struct {
    std::optional<std::string> lpt1;
    std::string subject;
  } targets[] = {
      {"lp:office", "printer lp:office"},
      {"lp:", "printer lp: (the default destination)"},
      {std::nullopt, "printer lp: (the default destination)"},
  };
  int n = 0;
  for (const auto& k : kinds) {
    const FakeScheduler fake(dir.file("fake" + std::to_string(n++) + ".sock"), k.kind);
    for (const auto& t : targets) {
      SCOPED_TRACE(t.subject + ", " + k.said);
      RunOptions run;
      run.input = "1987\nA\n";
      run.env = {{"BOOKLIST_DRIVE_A", drive},
                 {"CUPS_SERVER", fake.socket()},
                 {"HOME", dir.path()},
                 {"CUPS_SERVERROOT", dir.file("client")},
                 {"BOOKLIST_PRINTER_TIMEOUT", "1"}};
      if (t.lpt1) run.env["BOOKLIST_LPT1"] = *t.lpt1;
      const RunResult r = runProcess(run);
      ASSERT_FALSE(r.timedOut);
      EXPECT_EQ(r.exitStatus, k.status) << r.errors;
      EXPECT_TRUE(r.output.ends_with(
          report(k.status == 24 ? "Device timeout" : "Device unavailable", "0013")))
          << r.output;
      EXPECT_EQ(r.errors, "booklist: " + t.subject + ": the print scheduler at " + fake.socket() +
                              " " + k.said + "\n");
    }
  }
}

// What befalls the job once the destination is chosen is told as what it is: the queue
// deleted meanwhile, the upload cut, the scheduler that stops answering. A proxy in front of
// the scheduler acts on the job's own connection, the third: the first asks whether HTTP is
// spoken there, the second finds the destination.
TEST(SpoolerTarget, WhatBefallsTheJobIsToldAsWhatItIs) {
  ASSERT_NO_FATAL_FAILURE(requireSpoolerTools());
  const std::string queue = CupsServer::QUEUE;
  constexpr int JOB_CONNECTION = 3;
  const struct {
    const char* name;
    bool deleteQueue;
    long cutAfter;
    bool silent;
    int status;
    std::string cause;  // the start of it
  } cases[] = {
      {"the queue deleted", true, -1, false, 25,
       "the destination " + queue + " was deleted while the listing was drawn\n"},
      {"the upload cut", false, 4000, false, 25, ""},
      {"the scheduler stops answering", false, -1, true, 24, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpoolerRun spooler(year120());
    SchedulerProxy::OnConnection on;
    on.number = JOB_CONNECTION;
    if (c.deleteQueue) on.before = [&] { spooler.cups.admin("-x " + queue); };
    on.cutAfter = c.cutAfter;
    on.silent = c.silent;
    const SchedulerProxy proxy(spooler.dir.file("proxy.sock"), spooler.cups.socket(), on);
    const RunResult r = spooler.run(
        "lp:" + queue, "", {{"CUPS_SERVER", proxy.socket()}, {"BOOKLIST_PRINTER_TIMEOUT", "1"}});
    EXPECT_EQ(r.exitStatus, c.status) << r.errors;
    // (One more, after the cut, to cancel the job.)
    EXPECT_EQ(proxy.connections(), JOB_CONNECTION + (c.cutAfter >= 0 ? 1 : 0));
    const std::string subject = "booklist: printer lp:" + queue + ": ";
    std::string cause = c.cause;
    if (c.silent) {
      cause = "the print scheduler at " + proxy.socket() + " is not answering (nothing in 1 s)\n";
    }
    if (c.cutAfter >= 0)
      cause = "the document could not be sent: the connection to the print scheduler at " +
              proxy.socket() + " was cut (";
    EXPECT_TRUE(r.errors.starts_with(subject + cause)) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    // Nothing of the job waits in the queue for a document that will not come.
    EXPECT_EQ(runShell("lpstat -o", spooler.cups.clientEnvironment()).output, "");
  }
}

// The PDF of a page of DOCUMENT: its size in points, as pdfinfo tells it ("595.276 x 841.89").
std::string pageSize(const std::string& document) {
  const RunResult r = runShell("pdfinfo '" + document +
                               "' | sed -n 's/^Page size: *\\([0-9.]* x [0-9.]*\\).*/\\1/p'");
  return r.output;
}

// An lp: job takes the destination's paper (the user's media option for it first), whatever
// the locale; pdf: takes the locale's.
TEST(SpoolerTarget, TheDestinationsOwnPaper) {
  ASSERT_NO_FATAL_FAILURE(requireSpoolerTools());
  if (!pdfBuild()) GTEST_SKIP() << "this build has no PDF support";
  constexpr const char* A4 = "595.276 x 841.89\n";
  constexpr const char* LETTER = "612 x 792\n";
  const struct {
    const char* name;
    std::string paper;    // the queue's default
    std::string options;  // the user's lpoptions
    std::string lang;
    const char* expected;
  } cases[] = {
      {"an A4 queue, a Letter locale", "A4", "", "en_US.UTF-8", A4},
      {"a Letter queue, an A4 locale", "Letter", "", "de_DE.UTF-8", LETTER},
      {"the user's media first", "Letter", "Dest papered media=A4\n", "en_US.UTF-8", A4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpoolerRun spooler(exampleYear());
    spooler.cups.addQueue("papered", c.paper);
    if (!c.options.empty()) spooler.userOptions(c.options);
    const RunResult r = spooler.run("lp:papered", "", {{"LANG", c.lang}});
    ASSERT_EQ(r.exitStatus, 0) << r.errors;
    // The document as it was submitted: the queue's filter fits every page to its paper.
    const std::vector<std::string> documents = spooler.cups.submittedDocuments();
    ASSERT_EQ(documents.size(), 1u) << spooler.cups.errorLog();
    EXPECT_EQ(pageSize(documents[0]), c.expected);
    const std::string drawn = spooler.dir.file("drawn.pdf");
    ASSERT_EQ(spooler.run("pdf:" + drawn, "", {{"LANG", c.lang}}).exitStatus, 0);
    EXPECT_EQ(pageSize(drawn), c.lang.starts_with("en_US") ? LETTER : A4);
  }
}

}  // namespace
}  // namespace booklist::testkit
