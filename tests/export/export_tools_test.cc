// The exports read by the tools their users keep their money in: hledger and ledger read the
// journal, bean-check and bean-query the beancount file, python's csv module the csv,
// libofx's ofxdump the ofx statement; the bank account's balance in each is minus the sum of
// the amounts the listing prints. Texts that are syntax somewhere come out as texts in each.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "support/checkbook_run.h"
#include "text/digits.h"

namespace booklist::testkit {
namespace {

// Checks each export format against a second reading of the same year file. The fixture first runs
// the checkbook program, takes the amounts from its printed listing and keeps minus their sum as
// the expected bank balance. Each test then exports the file in one format, hands the result to
// outside tools and compares their balance and their rows. Amounts are compared as whole cents, so
// no rounding enters. The helpers above the fixture turn the tools' differing money and csv
// layouts into one comparable form.
bool installed(const std::string& tool) {
  return runShell("command -v " + tool + " >/dev/null").exitStatus == 0;
}

// A money text, "$-1,234.56", "-1234.56" or "%-$1234.56", in cents.
long long centsOf(std::string text) {
  // Only the digits are kept, so the text needs exactly two decimals: "$-1,234.56" gives 123456
  // and then -123456, while "45.6" would count as 456 cents. A '-' anywhere in the text makes the
  // result negative.
  std::string digits;
  bool negative = false;
  for (const char c : text) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') digits += c;
  }
  // std::stoll throws on an empty string, so a text without digits is taken as 0.
  const long long cents = digits.empty() ? 0 : std::stoll(digits);
  return negative ? -cents : cents;
}

// The amounts of the listing's record lines ("... $45.67 NOT CANCELLED", "... -$0.50 ",
// "... %$1000000.00 "), in cents.
std::vector<long long> listingAmounts(const std::string& listing) {
  std::vector<long long> amounts;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // getline removes only the line feed, so the carriage return is still part of the ending. A
    // line with neither ending keeps its last characters and fails the test for the point below.
    for (const std::string end : {" NOT CANCELLED\r", " \r"}) {
      if (line.ends_with(end)) {
        line.resize(line.size() - end.size());
        break;
      }
    }
    // The last '$' is taken, so one inside a payee or memo further left does no harm. At least
    // four characters must follow it, as in "0.50"; this also keeps number.size() - 3 from
    // wrapping below zero.
    const std::size_t dollar = line.rfind('$');
    if (dollar == std::string::npos || line.size() < dollar + 5) continue;
    const std::string number = line.substr(dollar + 1);
    const std::size_t point = number.size() - 3;
    if (number[point] != '.' || !std::all_of(number.begin(), number.begin() + point, isDigit) ||
        !isDigit(number[point + 1]) || !isDigit(number[point + 2])) {
      continue;
    }
    // The sign stands before the '$' and so outside number: "-$0.50" gives 50 here and -50 in the
    // list. A '%' in that place leaves the amount positive.
    const long long cents = centsOf(number);
    amounts.push_back(dollar > 0 && line[dollar - 1] == '-' ? -cents : cents);
  }
  return amounts;
}

// bean-query's csv without its header line, its CR and the blanks that pad each column on the
// right (a number keeps those that pad it on the left).
std::string csvRows(const std::string& output) {
  std::string rows;
  // Without a line feed find gives npos, and npos + 1 wraps to 0, so the output is then kept
  // whole.
  for (std::size_t i = std::min(output.size(), output.find('\n') + 1); i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\r') continue;
    // A run of blanks is dropped only when a comma, a line end or the end of the output follows.
    // "FOOD   ,101" becomes "FOOD,101", but the two blanks in "A; B  C" stay because a letter
    // follows them.
    if (c == ' ') {
      const std::size_t next = output.find_first_not_of(' ', i);
      std::size_t after = next;
      // Padding may also stand inside a closing quote: the blanks in "a, b   ", go, and the quote
      // itself is kept.
      if (after < output.size() && output[after] == '"') ++after;
      if (after >= output.size() || std::string(",\r\n").find(output[after]) != std::string::npos) {
        // The loop's ++i then lands on the character after the blanks. If only blanks were left,
        // next is npos and the loop ends.
        i = next - 1;
        continue;
      }
    }
    rows += c;
  }
  return rows;
}

// A year file of `entries`, its listing's balance, and its exports; `monthNote` is what
// standard error says of the one record whose month text is no month.
class ExportToolsOn : public ::testing::Test {
 protected:
  ExportToolsOn(const std::vector<tools::CheckEntry>& entries, std::string note)
      : bytes(tools::yearFileBytes(entries)), count(entries.size()), monthNote(std::move(note)) {}

  void SetUp() override {
    for (const char* tool :
         {"hledger", "ledger", "bean-check", "bean-query", "python3", "ofxdump"}) {
      // A missing tool fails the test: scripts/setup installs every one of them.
      ASSERT_TRUE(installed(tool)) << tool << " is not installed (scripts/setup installs it)";
    }
    const RunResult listing = book.run("1987\nA\n");
    ASSERT_EQ(listing.exitStatus, 0) << listing.errors;
    const std::vector<long long> amounts = listingAmounts(readFile(book.printer));
    ASSERT_EQ(amounts.size(), count);
    for (const long long a : amounts)
      bankBalance -= a;
    before = FileStamp::of(book.yearFile);
  }

  std::string exported(const std::string& format) {
    const std::string out = book.spool.file("export." + format);
    const RunResult r =
        runExportBinary("--format " + format + " " + shellQuoted(book.yearFile), out);
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    EXPECT_EQ(r.errors, "booklist-export: " + book.yearFile + ": record 4: the month '" +
                            monthNote + "' is no month: dated 1987-01-01\n");
    EXPECT_EQ(FileStamp::of(book.yearFile), before);
    return out;
  }

  const std::string bytes;
  const std::size_t count;
  const std::string monthNote;
  Checkbook book{&bytes};
  FileStamp before;
  long long bankBalance = 0;  // minus the listing's amounts, in cents
};

class ExportTools : public ExportToolsOn {
 protected:
  ExportTools() : ExportToolsOn(exportFixture(), "XYZ") {}
};

class HostileTexts : public ExportToolsOn {
 protected:
  HostileTexts() : ExportToolsOn(hostileFixture(), "-2+3") {}
};

// What ofxdump reads from an ofx file: one line a transaction, "date|type|amount|id|check|
// name|memo", and the statement's ledger balance last. Each message of libofx that is a
// warning or an error is a test failure.
std::string ofxdumpReading(const std::string& file) {
  const RunResult dump =
      runShell("ofxdump " + shellQuoted(file) + " 2>&1", {{"LANG", "C.UTF-8"}, {"TZ", "UTC"}});
  EXPECT_EQ(dump.exitStatus, 0) << dump.output;
  std::string reading;
  std::string balance;
  std::map<std::string, std::string> fields;
  const auto endTransaction = [&] {
    if (fields.empty()) return;
    reading += fields["Date posted"] + "|" + fields["Transaction type"] + "|" +
               fields["Total money amount"] + "|" +
               fields["Financial institution's ID for this transaction"] + "|" +
               fields["Check number"] + "|" + fields["Name of payee or transaction description"] +
               "|" + fields["Extra transaction information (memo)"] + "\n";
    fields.clear();
  };
  std::istringstream lines(dump.output);
  bool inTransaction = false;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find("LibOFX WARNING"), std::string::npos) << line;
    EXPECT_EQ(line.find("LibOFX ERROR"), std::string::npos) << line;
    if (line.starts_with("ofx_proc_")) {
      endTransaction();
      inTransaction = line == "ofx_proc_transaction():";
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || !line.starts_with("    ")) continue;
    std::string key = line.substr(4, colon - 4);
    while (!key.empty() && key.back() == ' ')
      key.pop_back();
    if (key == "Ledger balance") balance = line.substr(colon + 2);
    if (inTransaction) fields[key] = line.substr(colon + 2);
  }
  endTransaction();
  return reading + "balance " + balance + "\n";
}

TEST_F(ExportTools, HledgerAndLedgerReadTheJournal) {
  ASSERT_EQ(bankBalance, -99782'87);
  const std::string journal = shellQuoted(exported("journal"));
  const RunResult check = runTool("hledger -f " + journal + " check");
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  const RunResult hledger = runTool("hledger -f " + journal + " balance Assets:Checking -N");
  EXPECT_EQ(hledger.exitStatus, 0) << hledger.output;
  EXPECT_TRUE(hledger.output.ends_with(" $-99782.87  Assets:Checking\n")) << hledger.output;
  EXPECT_EQ(centsOf(hledger.output), bankBalance);
  const RunResult ledger = runTool("ledger -f " + journal + " balance");
  EXPECT_EQ(ledger.exitStatus, 0) << ledger.output;
  EXPECT_NE(ledger.output.find(" $-99782.87  Assets:Checking\n"), std::string::npos)
      << ledger.output;
  EXPECT_NE(ledger.output.find(" $101283.12  Expenses:Unknown\n"), std::string::npos);
  EXPECT_NE(ledger.output.find(" $-1500.25  Income:Unknown\n"), std::string::npos);
  // Every record once, in file order, with its check number (a deposit has none), payee and
  // clearing.
  const RunResult codes =
      runTool("ledger -f " + journal +
              " register Assets:Checking --format '%(code)|%(payee)|%(cleared)\\n'");
  EXPECT_EQ(codes.output,
            "101|GROCERY STORE|true\n102|CAFé MüNCHEN|false\n|DEPOSIT|true\n103|A, B C|true\n"
            "104|a, b|false\n-5|<Unspecified payee>|true\n105|☺ ☻ ctl|false\n");
}

TEST_F(ExportTools, BeancountChecksAndQueriesIt) {
  const std::string file = shellQuoted(exported("beancount"));
  const RunResult check = runTool("bean-check " + file);
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  EXPECT_EQ(check.output, "");
  const RunResult sum =
      runTool("bean-query -f csv " + file +
              " \"SELECT count(number), sum(number) WHERE account = 'Assets:Checking'\"");
  EXPECT_EQ(csvRows(sum.output), "7,-99782.87\n") << sum.output;
  EXPECT_EQ(centsOf(csvRows(sum.output).substr(2)), bankBalance);
  // In date order: the check number kept, the flag from the clearing.
  const RunResult rows = runTool("bean-query -f csv " + file +
                                 " \"SELECT flag, payee, narration, any_meta('check') "
                                 "WHERE account = 'Assets:Checking'\"");
  EXPECT_EQ(csvRows(rows.output),
            "*,GROCERY STORE,FOOD,101\n"
            "*,A; B  C,box ╔═╗,103\n"
            "!,CAFé MüNCHEN,\"naïve; \"\"x\"\"\",102\n"
            "*,DEPOSIT,,\n"
            "!,☺ ☻ ctl,x,105\n"
            "!,\"a, b\",1234.56,104\n"
            "*,,,-5\n")
      << rows.output;
}

TEST_F(ExportTools, PythonReadsTheCsvBack) {
  const std::string csv = exported("csv");
  const RunResult rows = runTool(
      "python3 -c 'import csv, sys\n"
      "for row in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\"), strict=True):\n"
      "    print(\"|\".join(row))' " +
      shellQuoted(csv));
  EXPECT_EQ(rows.output,
            "date|check|month|payee|memo|amount|cleared\n"
            "1987-01-01|101|JAN|GROCERY STORE|FOOD|45.67|yes\n"
            "1987-02-28|102|feb 28|CAFé MüNCHEN|naïve; \"x\"|0.10|no\n"
            "1987-03-01||3|DEPOSIT||-1500.25|yes\n"
            "1987-01-01|103|XYZ|A; B  C|box ╔═╗|2.67|yes\n"
            "1987-12-01|104|DEC|a, b|1234.56|1234.56|no\n"
            "1987-12-01|-5|12|||0.13|yes\n"
            "1987-06-01|105|June|☺ ☻ ctl|x|99999.99|no\n");
  long long sum = 0;
  std::istringstream lines(rows.output);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const std::size_t end = line.rfind('|');
    const std::size_t start = line.rfind('|', end - 1) + 1;
    sum += centsOf(line.substr(start, end - start));
  }
  EXPECT_EQ(-sum, bankBalance);
}

TEST_F(ExportTools, OfxdumpReadsTheStatement) {
  const std::string reading = ofxdumpReading(exported("ofx"));
  // Checks with their numbers, the deposit without one; texts in windows-1252, "?" for a
  // glyph it lacks; the ids year and record number.
  EXPECT_EQ(reading,
            "Thu Jan  1 12:00:00 1987 UTC|CHECK: Check|-45.67|1987-1|101|GROCERY STORE|FOOD\n"
            "Sat Feb 28 12:00:00 1987 UTC|CHECK: Check|-0.10|1987-2|102|CAFé MüNCHEN|"
            "naïve; \"x\"\n"
            "Sun Mar  1 12:00:00 1987 UTC|DEP: Deposit|1500.25|1987-3||DEPOSIT|\n"
            "Thu Jan  1 12:00:00 1987 UTC|CHECK: Check|-2.67|1987-4|103|A; B  C|"
            "box ??? (month XYZ)\n"
            "Tue Dec  1 12:00:00 1987 UTC|CHECK: Check|-1234.56|1987-5|104|a, b|1234.56\n"
            "Tue Dec  1 12:00:00 1987 UTC|CHECK: Check|-0.13|1987-6|-5||\n"
            "Mon Jun  1 12:00:00 1987 UTC|CHECK: Check|-99999.99|1987-7|105|? ? ctl|x\n"
            "balance -99782.87\n");
  long long sum = 0;
  std::istringstream lines(reading);
  for (std::string line; std::getline(lines, line) && !line.starts_with("balance");) {
    const std::size_t start = line.find('|', line.find('|') + 1) + 1;
    sum += centsOf(line.substr(start, line.find('|', start) - start));
  }
  EXPECT_EQ(sum, bankBalance);
}

// ledger, plain and with --effective, and hledger: every booking on its own date, with its
// payee and amount; no comment renames, redates or breaks anything.
TEST_F(HostileTexts, StayTextsInTheJournal) {
  ASSERT_EQ(bankBalance, -140'00);
  const std::string journal = shellQuoted(exported("journal"));
  const std::string expected =
      "1987-01-01|=cmd¦' /C calc'|$-10.00|101|true\n"
      "1987-02-01|@SUM(1+1)*cmd|$-20.00|102|false\n"
      "1987-03-03|+1+1|$-30.00|103|true\n"
      "1987-01-01|-2+3|$-40.00|104|false\n"
      "1987-04-01|(9) *A ¦ B|$50.00||true\n"
      "1987-05-01|!PEND ,x|$60.00||false\n"
      "1987-06-01|<b>&amp,</NAME>|$-70.00|105|true\n"
      "1987-07-01|^|$-80.00|106|true\n";
  for (const std::string mode : {"", " --effective"}) {
    const RunResult ledger =
        runTool("ledger -f " + journal + mode +
                " register Assets:Checking --date-format %Y-%m-%d"
                " --format '%(date)|%(payee)|%(amount)|%(code)|%(cleared)\\n'");
    EXPECT_EQ(ledger.output, expected) << mode;
    const RunResult year = runTool("ledger -f " + journal + mode + " -p 1987 balance Assets");
    EXPECT_EQ(year.output, "            $-140.00  Assets:Checking\n") << mode;
  }
  const RunResult check = runTool("hledger -f " + journal + " check");
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  const RunResult hledger = runTool("hledger -f " + journal + " register Assets:Checking -O csv");
  EXPECT_EQ(
      hledger.output,
      "\"txnidx\",\"date\",\"code\",\"description\",\"account\",\"amount\",\"total\"\n"
      "\"1\",\"1987-01-01\",\"101\",\"=cmd¦' /C "
      "calc'\",\"Assets:Checking\",\"$-10.00\",\"$-10.00\"\n"
      "\"4\",\"1987-01-01\",\"104\",\"-2+3\",\"Assets:Checking\",\"$-40.00\",\"$-50.00\"\n"
      "\"2\",\"1987-02-01\",\"102\",\"@SUM(1+1)*cmd\",\"Assets:Checking\",\"$-20.00\",\"$-70.00\"\n"
      "\"3\",\"1987-03-03\",\"103\",\"+1+1\",\"Assets:Checking\",\"$-30.00\",\"$-100.00\"\n"
      "\"5\",\"1987-04-01\",\"\",\"(9) *A ¦ B\",\"Assets:Checking\",\"$50.00\",\"$-50.00\"\n"
      "\"6\",\"1987-05-01\",\"\",\"!PEND ,x\",\"Assets:Checking\",\"$60.00\",\"$10.00\"\n"
      "\"7\",\"1987-06-01\",\"105\",\"<b>&amp,</"
      "NAME>\",\"Assets:Checking\",\"$-70.00\",\"$-60.00\"\n"
      "\"8\",\"1987-07-01\",\"106\",\"^\",\"Assets:Checking\",\"$-80.00\",\"$-140.00\"\n");
  // hledger's payee is the description whole, and the only tag is the month's.
  const RunResult payees = runTool("hledger -f " + journal + " payees | sort");
  EXPECT_EQ(payees.output,
            "!PEND ,x\n(9) *A ¦ B\n+1+1\n-2+3\n<b>&amp,</NAME>\n=cmd¦' /C calc'\n"
            "@SUM(1+1)*cmd\n^\n");
  EXPECT_EQ(runTool("hledger -f " + journal + " tags").output, "month\n");
}

TEST_F(HostileTexts, StayTextsInBeancount) {
  const std::string file = shellQuoted(exported("beancount"));
  const RunResult check = runTool("bean-check " + file);
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  EXPECT_EQ(check.output, "");
  const RunResult rows =
      runTool("bean-query -f csv " + file +
              " \"SELECT date, flag, payee, narration, number, any_meta('check') "
              "WHERE account = 'Assets:Checking'\"");
  EXPECT_EQ(csvRows(rows.output),
            "1987-01-01,*,=cmd|' /C calc',[1999/01/01],-10.00,101\n"
            "1987-01-01,!,-2+3,a:: 1/0,-40.00,104\n"
            "1987-02-01,!,@SUM(1+1)*cmd,[=1999/01/01],-20.00,102\n"
            "1987-03-03,*,+1+1,Payee: EVIL,-30.00,103\n"
            "1987-04-01,*,(9) *A | B,date:1999-01-01, 50.00,\n"
            "1987-05-01,!,!PEND  ;x,\":tag: \"\"q\"\" \\\", 60.00,\n"
            "1987-06-01,*,<b>&amp;</NAME>,]]> <!-- &#65;,-70.00,105\n"
            "1987-07-01,*,^,!Type:Cat,-80.00,106\n")
      << rows.output;
}

// Formula cells start with ', as text; numbers stay numbers.
TEST_F(HostileTexts, StayTextsInTheCsv) {
  const RunResult rows = runTool(
      "python3 -c 'import csv, sys\n"
      "for row in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\"), strict=True):\n"
      "    print(\"|\".join(row))' " +
      shellQuoted(exported("csv")));
  EXPECT_EQ(rows.output,
            "date|check|month|payee|memo|amount|cleared\n"
            "1987-01-01|101|JAN|'=cmd|' /C calc'|[1999/01/01]|10.00|yes\n"
            "1987-02-01|102|FEB|'@SUM(1+1)*cmd|[=1999/01/01]|20.00|no\n"
            "1987-03-03|103|MAR 03|'+1+1|Payee: EVIL|30.00|yes\n"
            "1987-01-01|104|'-2+3|'-2+3|a:: 1/0|40.00|no\n"
            "1987-04-01||APR|(9) *A | B|date:1999-01-01|-50.00|yes\n"
            "1987-05-01||MAY|!PEND  ;x|:tag: \"q\" \\|-60.00|no\n"
            "1987-06-01|105|JUN|<b>&amp;</NAME>|]]> <!-- &#65;|70.00|yes\n"
            "1987-07-01|106|JUL|^|!Type:Cat|80.00|yes\n");
}

TEST_F(HostileTexts, StayTextsInOfx) {
  EXPECT_EQ(ofxdumpReading(exported("ofx")),
            "Thu Jan  1 12:00:00 1987 UTC|CHECK: Check|-10.00|1987-1|101|=cmd|' /C calc'|"
            "[1999/01/01]\n"
            "Sun Feb  1 12:00:00 1987 UTC|CHECK: Check|-20.00|1987-2|102|@SUM(1+1)*cmd|"
            "[=1999/01/01]\n"
            "Tue Mar  3 12:00:00 1987 UTC|CHECK: Check|-30.00|1987-3|103|+1+1|Payee: EVIL\n"
            "Thu Jan  1 12:00:00 1987 UTC|CHECK: Check|-40.00|1987-4|104|-2+3|"
            "a:: 1/0 (month -2+3)\n"
            "Wed Apr  1 12:00:00 1987 UTC|DEP: Deposit|50.00|1987-5||(9) *A | B|date:1999-01-01\n"
            "Fri May  1 12:00:00 1987 UTC|DEP: Deposit|60.00|1987-6||!PEND  ;x|:tag: \"q\" \\\n"
            "Mon Jun  1 12:00:00 1987 UTC|CHECK: Check|-70.00|1987-7|105|<b>&amp;</NAME>|"
            "]]> <!-- &#65;\n"
            "Wed Jul  1 12:00:00 1987 UTC|CHECK: Check|-80.00|1987-8|106|^|!Type:Cat\n"
            "balance -140.00\n");
}

}  // namespace
}  // namespace booklist::testkit
