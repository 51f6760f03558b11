// booklist-export as its user meets it: the qif against the format's rules, several year
// files and --year, the statuses and the one line on standard error for each refusal, and
// the year file never created, changed or written into.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "support/checkbook_run.h"

namespace booklist::testkit {
namespace {

// Whether `text` has the shape of `pattern`, where '9' stands for any digit.
bool fitsPattern(const std::string& text, const std::string& pattern) {
  // Equal lengths are settled first, so the loop can index both strings with one counter.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A '9' in the pattern accepts any digit; every other character must match itself.
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// One record's values under their field letters, with the letter itself cut off.
struct QifRecord {
  std::map<char, std::string> fields;
};

// Reads a bank qif by its rules: the type line, then records of one field a line, each field
// a known letter, the date MM/DD/YYYY, the amount with a point and two decimals, the cleared
// status * (X would be reconciled), and "^" after each record. Every breach is a test failure.
std::vector<QifRecord> readQif(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  EXPECT_TRUE(std::getline(lines, line) && line == "!Type:Bank") << line;
  std::vector<QifRecord> records;
  QifRecord current;
  while (std::getline(lines, line)) {
    if (line == "^") {
      EXPECT_TRUE(current.fields.count('D') && current.fields.count('T'));
      records.push_back(current);
      current = {};
      continue;
    }
    EXPECT_FALSE(line.empty());
    if (line.empty()) continue;
    const char field = line[0];
    const std::string value = line.substr(1);
    EXPECT_NE(std::string("DTNPMC").find(field), std::string::npos) << line;
    EXPECT_FALSE(current.fields.count(field)) << "twice in one record: " << line;
    if (field == 'D') {
      EXPECT_TRUE(fitsPattern(value, "99/99/9999")) << line;
    }
    if (field == 'T') {
      const std::string magnitude = value.substr(value.starts_with('-') ? 1 : 0);
      EXPECT_TRUE(magnitude.size() >= 4 &&
                  fitsPattern(magnitude, std::string(magnitude.size() - 3, '9') + ".99"))
          << line;
    }
    if (field == 'C') {
      EXPECT_EQ(value, "*");
    }
    current.fields[field] = value;
  }
  EXPECT_TRUE(current.fields.empty()) << "a record without ^ at the end";
  return records;
}

// A text that starts with a field letter, "^" or "!Type" stays inside its own field.
TEST(ExportQif, TextsStayInTheirFields) {
  const std::string bytes = tools::yearFileBytes(hostileFixture());
  Checkbook book{&bytes};
  const RunResult r = runExportBinary("--format qif " + shellQuoted(book.yearFile));
  EXPECT_EQ(r.exitStatus, 0) << r.errors;
  const std::vector<QifRecord> records = readQif(r.output);
  ASSERT_EQ(records.size(), hostileFixture().size());
  EXPECT_EQ(records[7].fields.at('P'), "^");
  EXPECT_EQ(records[7].fields.at('M'), "!Type:Cat");
  EXPECT_EQ(records[4].fields.at('P'), "(9) *A | B");
  EXPECT_EQ(records[4].fields.count('N'), 0u);
  EXPECT_EQ(records[4].fields.at('T'), "50.00");
}

TEST(ExportQif, FollowsTheFormatsRules) {
  const std::string bytes = tools::yearFileBytes(exportFixture());
  Checkbook book{&bytes};
  const RunResult r = runExportBinary("--format qif " + shellQuoted(book.yearFile));
  EXPECT_EQ(r.exitStatus, 0) << r.errors;
  const std::vector<QifRecord> records = readQif(r.output);
  const struct {
    const char* date;
    const char* change;
    const char* number;
    const char* payee;
    const char* memo;
    bool cleared;
  } expected[] = {
      {"01/01/1987", "-45.67", "101", "GROCERY STORE", "FOOD", true},
      {"02/28/1987", "-0.10", "102", "CAFé MüNCHEN", "naïve; \"x\"", false},
      {"03/01/1987", "1500.25", nullptr, "DEPOSIT", "", true},  // a deposit has no number
      {"01/01/1987", "-2.67", "103", "A; B  C", "box ╔═╗ (month XYZ)", true},
      {"12/01/1987", "-1234.56", "104", "a, b", "1234.56", false},
      {"12/01/1987", "-0.13", "-5", "", "", true},
      {"06/01/1987", "-99999.99", "105", "☺ ☻ ctl", "x", false},
  };
  ASSERT_EQ(records.size(), std::size(expected));
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto f = records[i].fields;
    EXPECT_EQ(f['D'], expected[i].date) << i;
    EXPECT_EQ(f['T'], expected[i].change) << i;
    EXPECT_EQ(f.count('N') == 1, expected[i].number != nullptr) << i;
    EXPECT_EQ(f['N'], expected[i].number ? expected[i].number : "") << i;
    EXPECT_EQ(f['P'], expected[i].payee) << i;
    EXPECT_EQ(f['M'], expected[i].memo) << i;
    EXPECT_EQ(f.count('C') == 1, expected[i].cleared) << i;
  }
}

// Files in the order given, one header, each file's own year or --year for all of them.
TEST(ExportCommand, SeveralFilesAndTheYear) {
  TempDir dir;
  writeFile(dir.file("1990ckbk.dat"), tools::yearFileBytes({{1, "MAR", "A", "", 1.5f, 1, {}}}));
  writeFile(dir.file("checks-88.dat"), tools::yearFileBytes({{2, "APR", "B", "", -2.0f, 0, {}}}));
  writeFile(dir.file("1989CKBK.DAT"), "");
  const std::string files =
      shellQuoted(dir.file("1990ckbk.dat")) + " " + shellQuoted(dir.file("1989CKBK.DAT"));
  const RunResult csv = runExportBinary(files);
  EXPECT_EQ(csv.exitStatus, 0) << csv.errors;
  EXPECT_EQ(csv.output,
            "date,check,month,payee,memo,amount,cleared\r\n1990-03-01,1,MAR,A,,1.50,yes\r\n");
  const RunResult year = runExportBinary("--year=1988 " + shellQuoted(dir.file("checks-88.dat")) +
                                         " " + shellQuoted(dir.file("1990ckbk.dat")));
  EXPECT_EQ(year.output,
            "date,check,month,payee,memo,amount,cleared\r\n1988-04-01,2,APR,B,,-2.00,no\r\n"
            "1988-03-01,1,MAR,A,,1.50,yes\r\n");
  const RunResult bean = runExportBinary("--format beancount --account Liabilities:Card-2 " +
                                         shellQuoted(dir.file("1990ckbk.dat")) + " --year 1989 ");
  EXPECT_EQ(bean.output.rfind("1989-01-01 open Liabilities:Card-2 USD\n"
                              "1989-01-01 open Expenses:Unknown USD\n"
                              "1989-01-01 open Income:Unknown USD\n\n1989-03-01 * \"A\" \"\"\n",
                              0),
            0u)
      << bean.output;
}

TEST(ExportCommand, AmountsThatCannotBeBookedAreLeftOut) {
  TempDir dir;
  const std::string file = dir.file("1987CKBK.DAT");
  writeFile(file, tools::yearFileBytes({
                      {1, "JAN", "A", "", std::numeric_limits<float>::quiet_NaN(), 1, {}},
                      {2, "JAN", "B", "", 3.0f, 1, {}},
                      {3, "JAN", "C", "", -std::numeric_limits<float>::infinity(), 1, {}},
                  }));
  const RunResult r = runExportBinary("--format journal " + shellQuoted(file));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.output,
            "1987-01-01 * (2) B\n    Assets:Checking  $-3.00\n    Expenses:Unknown  $3.00\n\n");
  EXPECT_EQ(r.errors,
            "booklist-export: " + file + ": record 1: the amount is not a number: left out\n" +
                "booklist-export: " + file + ": record 3: the amount is infinite: left out\n");
}

// Each refusal: one line naming the file and the cause, status 2, nothing on standard
// output, and no file made or changed.
TEST(ExportCommand, RefusalsSayWhyAndTouchNothing) {
  TempDir dir;
  const std::string good = dir.file("1987CKBK.DAT");
  writeFile(good, tools::yearFileBytes(exportFixture()));
  writeFile(dir.file("1988CKBK.DAT"), std::string(200, ' '));
  writeFile(dir.file("checks.dat"), "");
  ASSERT_EQ(mkdir(dir.file("1989CKBK.DAT").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("1991CKBK.DAT").c_str(), 0644), 0);
  writeFile(dir.file("1950CKBK.DAT"), "");
  ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
  ASSERT_EQ(symlink(good.c_str(), dir.file("b/1987ckbk.dat").c_str()), 0);
  const FileStamp before = FileStamp::of(good);
  const std::string g = shellQuoted(good);
  const struct {
    std::string arguments;
    std::string error;
  } cases[] = {
      {g + " " + shellQuoted(dir.file("1990CKBK.DAT")),
       dir.file("1990CKBK.DAT") + ": No such file or directory"},
      {shellQuoted(dir.file("1988CKBK.DAT")) + " " + g,
       dir.file("1988CKBK.DAT") +
           ": 200 bytes are not whole 128-byte records (the last one is short)"},
      {shellQuoted(dir.file("checks.dat")),
       dir.file("checks.dat") + ": no year in the name (YYYYCKBK.DAT): give it with --year"},
      {shellQuoted(dir.file("1989CKBK.DAT")), dir.file("1989CKBK.DAT") + ": Is a directory"},
      {shellQuoted(dir.file("1991CKBK.DAT")), dir.file("1991CKBK.DAT") + ": is not a regular file"},
      {"--format xls " + g, "unknown format 'xls'"},
      // Outside bytes never reach the terminal as controls.
      {shellQuoted(dir.file("\x1b]0;PWN\a/1990CKBK.DAT")),
       dir.file("\\x1b]0;PWN\\x07/1990CKBK.DAT") + ": No such file or directory"},
      {"--format '\x1b[2J' " + g, "unknown format '\\x1b[2J'"},
      {"--colour " + g, "unknown option --colour"},
      {"-h " + g, "unknown option -h"},
      {g + " --year", "--year needs a value"},
      {"--year 87 " + g, "the year must be four digits, not '87'"},
      {"--year 0000 " + g, "the year 0000 is out of range (1987 to 9999)"},
      {"--year=1986 " + g, "the year 1986 is out of range (1987 to 9999)"},
      {shellQuoted(dir.file("1950CKBK.DAT")),
       dir.file("1950CKBK.DAT") + ": the year 1950 is out of range (1987 to 9999)"},
      // The same file twice, by another name: its bookings would count twice.
      {g + " " + shellQuoted(dir.file("b/1987ckbk.dat")), dir.file("b/1987ckbk.dat") +
                                                              ": is the same file as " + good +
                                                              ": it would be exported twice"},
      {"- <" + g, "standard input: it has no name to take the year from: give it with --year"},
      {"--year 1987 - " + g + " <" + g,
       good + ": is the same file as standard input: it would be exported twice"},
      {"--year 1988 - <" + shellQuoted(dir.file("1988CKBK.DAT")),
       "standard input: 200 bytes are not whole 128-byte records (the last one is short)"},
      {"", "no year file given"},
      {"--format beancount --account Checking " + g,
       "--account Checking: a beancount account starts with Assets:, Liabilities:, Equity:, "
       "Income: or Expenses:"},
      {"--format beancount --account Assets:my " + g,
       "--account Assets:my: each part of a beancount account starts with a capital letter or a "
       "digit"},
      {"--format journal --account 'Assets:Two  Blanks' " + g,
       "--account Assets:Two  Blanks: two blanks in a row end an account name"},
      {"--format journal --account Expenses:Unknown " + g,
       "--account Expenses:Unknown: the account is the other side of every check"},
      {"--format beancount --income Unknown " + g,
       "--income Unknown: a beancount account starts with Assets:, Liabilities:, Equity:, "
       "Income: or Expenses:"},
      {"--format journal --income Assets:Checking " + g,
       "--income Assets:Checking: it is the bank account itself"},
      {"--format ofx --account 12345678901234567890123 " + g,
       "--account 12345678901234567890123: an ofx account number is 1 to 22 characters"},
  };
  for (const auto& c : cases) {
    const RunResult r = runExportBinary(c.arguments);
    EXPECT_EQ(r.exitStatus, 2) << c.arguments;
    EXPECT_EQ(r.output, "") << c.arguments;
    // A refused command line also says where the usage is.
    const bool aboutAFile =
        c.error.starts_with(dir.path()) || c.error.starts_with("standard input");
    const std::string hint = aboutAFile ? "" : " (booklist-export --help gives the usage)";
    EXPECT_EQ(r.errors, "booklist-export: " + c.error + hint + "\n") << c.arguments;
  }
  EXPECT_FALSE(fileExists(dir.file("1990CKBK.DAT")));
  EXPECT_EQ(FileStamp::of(good), before);

  // Standard output that is the year file itself is refused before a byte is written.
  const RunResult into = runShell(shellQuoted(exportBinary()) + " " + g + " >>" + g);
  EXPECT_EQ(into.exitStatus, 2);
  EXPECT_EQ(into.errors, "booklist-export: " + good +
                             ": is standard output: the export would write into the year file\n");
  EXPECT_EQ(FileStamp::of(good), before);
}

// "-" with --year is standard input, a file or a pipe alike; with --income a deposit's other
// side is that account.
TEST(ExportCommand, StandardInput) {
  TempDir dir;
  const std::string file = dir.file("checks.dat");
  writeFile(file, tools::yearFileBytes(
                      {{7, "MAY", "A", "", 1.5f, 1, {}}, {0, "MAY 02", "PAY", "", -20.0f, 0, {}}}));
  const std::string expected =
      "1990-05-01 * (7) A\n    Assets:Checking  $-1.50\n    Expenses:Unknown  $1.50\n\n"
      "1990-05-02 () PAY\n    Assets:Checking  $20.00\n    Income:Salary  $-20.00\n\n";
  for (const std::string& line :
       {"--format journal --income Income:Salary --year 1990 - <" + shellQuoted(file),
        "--format=journal --year=1990 --income=Income:Salary - <" + shellQuoted(file),
        "--format journal --income Income:Salary --year 1990 -- - <" + shellQuoted(file)}) {
    const RunResult r = runExportBinary(line);
    EXPECT_EQ(r.exitStatus, 0) << line << r.errors;
    EXPECT_EQ(r.output, expected) << line;
  }
  const RunResult piped =
      runShell("cat " + shellQuoted(file) + " | " + shellQuoted(exportBinary()) +
               " --format journal --income Income:Salary --year 1990 -");
  EXPECT_EQ(piped.exitStatus, 0) << piped.errors;
  EXPECT_EQ(piped.output, expected);
}

// A write that fails ends the export with one line and status 1; a reader that closes the
// pipe ends it quietly. Neither SIGXFSZ nor SIGPIPE kills it.
TEST(ExportCommand, WriteFailures) {
  TempDir dir;
  const std::string file = dir.file("1987CKBK.DAT");
  // More than any pipe holds, so the writer meets the closed end.
  writeFile(file, tools::yearFileBytes(std::vector<tools::CheckEntry>(
                      30000, {1, "JAN", "PAYEE", "MEMO", 12.5f, 1, {}})));
  const std::string run = shellQuoted(exportBinary()) + " " + shellQuoted(file);
  const std::string status = shellQuoted(dir.file("status"));
  const std::string errors = shellQuoted(dir.file("errors"));
  const struct {
    std::string line;
    std::string error;
  } cases[] = {
      {run + " >/dev/full", "booklist-export: standard output: No space left on device\n"},
      {"ulimit -f 16; " + run + " >" + shellQuoted(dir.file("out")),
       "booklist-export: standard output: File too large\n"},
      {"{ " + run + " 2>" + errors + "; echo $? >" + status + "; } | true", ""},
      {"{ " + run + " 2>" + errors + "; echo $? >" + status + "; } | head -c 10 >/dev/null", ""},
  };
  for (const auto& c : cases) {
    const RunResult r = runShell(c.line);
    const bool piped = c.line.find(" | ") != std::string::npos;
    EXPECT_EQ(piped ? readFile(dir.file("status")) : std::to_string(r.exitStatus) + "\n", "1\n")
        << c.line;
    EXPECT_EQ(piped ? readFile(dir.file("errors")) : r.errors, c.error) << c.line;
  }
}

TEST(ExportCommand, HelpAndVersion) {
  const RunResult help = runExportBinary("--help");
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.output.rfind("usage: booklist-export [--format csv|qif|journal|beancount|ofx]", 0),
            0u);
  const RunResult version = runExportBinary("--version");
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_TRUE(version.output.starts_with("booklist-export 1.")) << version.output;
  EXPECT_EQ(version.output.find_first_not_of("0123456789.", 17), version.output.size() - 1);
}

}  // namespace
}  // namespace booklist::testkit
