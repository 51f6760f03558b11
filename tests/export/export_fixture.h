// Test support for booklist-export: a fixture year file that tries every rule of a record,
// and runs of the built booklist-export binary.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "support/process.h"

namespace booklist::testkit {

// Code-page-437 texts, quotes, commas and ";", a deposit, not cleared checks, a month text
// that is no month, cents single precision cannot hold (0.1, 2.675, 1234.56) and a half cent.
inline std::vector<tools::CheckEntry> exportFixture() {
  return {
      {101, "JAN", "GROCERY STORE", "FOOD", 45.67f, 1, {}},
      {102, "feb 28", "CAF\x82 M\x81NCHEN", "na\x8bve; \"x\"", 0.1f, 0, {}},
      {0, "3", "DEPOSIT", "", -1500.25f, 1, {}},
      {103, "XYZ", "A; B  C", "box \xC9\xCD\xBB", 2.675f, 1, {}},
      {104, "DEC", "a, b", std::string("1234.56\0\0", 9), 1234.56f, 2, {}},
      {-5, " 12 ", "", "", 0.125f, 1, {}},
      {105, "June", "\x01 \x02 ctl", "x", 99999.99f, 0, {}},
  };
}

// Texts that are syntax somewhere: spreadsheet formulas (csv), ledger's dates, effective
// dates, metadata and expressions in a comment, hledger's payee split and tags, a code or
// status at the payee's start, beancount's quote and backslash, SGML markup (ofx), a qif
// field letter. Two deposits, one not cleared; a month text that is a formula too.
inline std::vector<tools::CheckEntry> hostileFixture() {
  return {
      {101, "JAN", "=cmd|' /C calc'", "[1999/01/01]", 10.0f, 1, {}},
      {102, "FEB", "@SUM(1+1)*cmd", "[=1999/01/01]", 20.0f, 0, {}},
      {103, "MAR 03", "+1+1", "Payee: EVIL", 30.0f, 1, {}},
      {104, "-2+3", "-2+3", "a:: 1/0", 40.0f, 0, {}},
      {0, "APR", "(9) *A | B", "date:1999-01-01", -50.0f, 1, {}},
      {0, "MAY", "!PEND  ;x", ":tag: \"q\" \\", -60.0f, 0, {}},
      {105, "JUN", "<b>&amp;</NAME>", "]]> <!-- &#65;", 70.0f, 1, {}},
      {106, "JUL", "^", "!Type:Cat", 80.0f, 1, {}},
  };
}

inline std::string exportBinary() {
  return BOOKLIST_EXPORT_BINARY;
}

inline std::string shellQuoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// booklist-export with `arguments` (already quoted for the shell), its output in `output`
// when that is not empty.
inline RunResult runExportBinary(const std::string& arguments, const std::string& output = "") {
  std::string line = shellQuoted(exportBinary()) + " " + arguments;
  if (!output.empty()) line += " >" + shellQuoted(output);
  return runShell(line, {{"LANG", "C.UTF-8"}});
}

// What a tool writes to standard output (its errors after it), in a UTF-8 locale.
inline RunResult runTool(const std::string& commandLine) {
  return runShell(commandLine + " 2>&1", {{"LANG", "C.UTF-8"}});
}

}  // namespace booklist::testkit
