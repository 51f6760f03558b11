// The exports read by the tools their users keep their money in: hledger and ledger read the
// journal, bean-check and bean-query the beancount file, python's csv module the csv; the
// bank account's balance in each is minus the sum of the amounts the listing prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "support/checkbook_run.h"
#include "text/digits.h"

namespace booklist::testkit {
namespace {

bool installed(const std::string& tool) {
  return runShell("command -v " + tool + " >/dev/null").exitStatus == 0;
}

// A money text, "$-1,234.56", "-1234.56" or "%-$1234.56", in cents.
long long centsOf(std::string text) {
  std::string digits;
  bool negative = false;
  for (const char c : text) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') digits += c;
  }
  const long long cents = digits.empty() ? 0 : std::stoll(digits);
  return negative ? -cents : cents;
}

// The amounts of the listing's record lines ("... $45.67 NOT CANCELLED", "... -$0.50 ",
// "... %$1000000.00 "), in cents.
std::vector<long long> listingAmounts(const std::string& listing) {
  std::vector<long long> amounts;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string end : {" NOT CANCELLED\r", " \r"}) {
      if (line.ends_with(end)) {
        line.resize(line.size() - end.size());
        break;
      }
    }
    const std::size_t dollar = line.rfind('$');
    if (dollar == std::string::npos || line.size() < dollar + 5) continue;
    const std::string number = line.substr(dollar + 1);
    const std::size_t point = number.size() - 3;
    if (number[point] != '.' || !std::all_of(number.begin(), number.begin() + point, isDigit) ||
        !isDigit(number[point + 1]) || !isDigit(number[point + 2])) {
      continue;
    }
    const long long cents = centsOf(number);
    amounts.push_back(dollar > 0 && line[dollar - 1] == '-' ? -cents : cents);
  }
  return amounts;
}

// bean-query's csv without its header line, its CR and the blanks that pad each column.
std::string csvRows(const std::string& output) {
  std::string rows;
  for (std::size_t i = std::min(output.size(), output.find('\n') + 1); i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\r') continue;
    if (c == ' ') {
      const std::size_t next = output.find_first_not_of(' ', i);
      std::size_t after = next;
      if (after < output.size() && output[after] == '"') ++after;
      if (after >= output.size() || std::string(",\r\n").find(output[after]) != std::string::npos) {
        i = next - 1;
        continue;
      }
    }
    rows += c;
  }
  return rows;
}

class ExportTools : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"hledger", "ledger", "bean-check", "bean-query", "python3"}) {
      // A missing tool fails the test: scripts/setup installs every one of them.
      ASSERT_TRUE(installed(tool)) << tool << " is not installed (scripts/setup installs it)";
    }
    const RunResult listing = book.run("1987\nA\n");
    ASSERT_EQ(listing.exitStatus, 0) << listing.errors;
    const std::vector<long long> amounts = listingAmounts(readFile(book.printer));
    ASSERT_EQ(amounts.size(), exportFixture().size());
    for (const long long a : amounts)
      bankBalance -= a;
    before = FileStamp::of(book.yearFile);
  }

  std::string exported(const std::string& format) {
    const std::string out = book.spool.file("export." + format);
    const RunResult r = runExport("--format " + format + " " + shellQuoted(book.yearFile), out);
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    EXPECT_EQ(r.errors, "booklist-export: " + book.yearFile +
                            ": record 4: the month 'XYZ' is no month: dated 1987-01-01\n");
    EXPECT_EQ(FileStamp::of(book.yearFile), before);
    return out;
  }

  const std::string bytes = tools::yearFileBytes(exportFixture());
  Checkbook book{&bytes};
  FileStamp before;
  long long bankBalance = 0;  // minus the listing's amounts, in cents
};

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

}  // namespace
}  // namespace booklist::testkit
