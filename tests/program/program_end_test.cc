// The error report line of an error end, and the ends of a run over recording fakes.
#include "program/program_end.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "errors/run_error.h"
#include "host/file_system_fake.h"
#include "host/terminal_fake.h"
#include "listing/listing_run.h"
#include "printout/printer_device.h"
#include "support/recording_port.h"
#include "yearfile/year_file.h"

namespace booklist {
namespace {

TEST(ErrorReport, MessageModuleAndStepInFourHexDigits) {
  const struct {
    int number;
    int step;
    const char* line;
  } cases[] = {
      {27, 19, "Out of paper in module BOOKLIST at address 0000:0013"},
      {53, 16, "File not found in module BOOKLIST at address 0000:0010"},
      {62, 8, "Input past end of file in module BOOKLIST at address 0000:0008"},
      {6, 17, "Overflow in module BOOKLIST at address 0000:0011"},
      {25, 22, "Device fault in module BOOKLIST at address 0000:0016"},
      {1, 10, "Unprintable error in module BOOKLIST at address 0000:000A"},
      {60, 0xABCD, "Unprintable error in module BOOKLIST at address 0000:ABCD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorReport(c.number, c.step), std::string("\r\n") + c.line + "\r\n") << c.number;
  }
}

// A year file of five records whose third record cannot be read.
testkit::FakeFileSystem fiveRecordsThirdUnreadable() {
  testkit::FakeFileSystem files;
  files.lengthInBytes = 5 * 128;
  files.failReadsFrom = 2 * 128;
  return files;
}

struct EndedRun {
  int status;
  std::string shown;  // standard output, or the screen's rows when it is the console
};

EndedRun endOf(testkit::FakeTerminal& terminal, FileSystem& files, PrinterPort& port) {
  Console console(terminal);
  YearFile yearFile(files);
  PrinterDevice printer(port);
  RunProgress progress;
  ListingRun run(console, yearFile, printer, progress);
  const int status = carryOutRun(run, RunParts{console, yearFile, printer, progress}).value;
  if (!terminal.outputConsole) return {status, terminal.outputBytes};
  testkit::ScreenModel model(terminal.size.width, terminal.size.height);
  model.feed(terminal.screenBytes);
  std::string rows;
  for (int r = 0; r < model.height; ++r)
    rows += model.line(r) + "\n";
  return {status, rows};
}

TEST(ErrorEnd, PrinterBytesOfTheFailingStepFailFirst) {
  // Page 1's headings and first two lines are gathered when record 3 cannot be read; sent
  // byte by byte, the printer's fault at byte 10 would have ended the run first.
  testkit::FakeTerminal terminal;
  terminal.inputConsole = terminal.outputConsole = terminal.screen = false;
  terminal.input = "1987\nA\n";
  testkit::FakeFileSystem files = fiveRecordsThirdUnreadable();
  testkit::RecordingPort port;
  port.failAt(10, DEVICE_FAULT);
  const EndedRun end = endOf(terminal, files, port);
  EXPECT_EQ(end.status, DEVICE_FAULT);
  EXPECT_TRUE(end.shown.ends_with(errorReport(DEVICE_FAULT, 0x13))) << end.shown;
  EXPECT_EQ(port.delivered.size(), 10u);
}

TEST(ErrorEnd, KeyPromptEndsWhenTheKeyboardIsGone) {
  // The terminal hangs up at the year question: error 62, and the key prompt has no key
  // to wait for.
  testkit::FakeTerminal terminal;
  testkit::FakeFileSystem files = fiveRecordsThirdUnreadable();
  testkit::RecordingPort port;
  const EndedRun end = endOf(terminal, files, port);
  EXPECT_EQ(end.status, INPUT_PAST_END);
  EXPECT_NE(end.shown.find("Input past end of file in module BOOKLIST at address 0000:0008\n"
                           "\n"
                           "Hit any key to return to system\n"),
            std::string::npos)
      << end.shown;
  EXPECT_GE(terminal.restores, 1);
}

}  // namespace
}  // namespace booklist
