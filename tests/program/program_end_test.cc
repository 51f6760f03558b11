// The error report line of an error end, and the ends of a run over recording fakes; the
// program from its start on the same fakes.
#include "program/program_end.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "errors/run_error.h"
#include "host/files/file_system_fake.h"
#include "host/process/process_fake.h"
#include "host/process/process_host.h"
#include "host/terminal/terminal_fake.h"
#include "listing/listing_run.h"
#include "printout/printer_device.h"
#include "program/start_up.h"
#include "support/recording_port.h"
#include "yearfile/year_file.h"

namespace booklist {
namespace {

TEST(ErrorReport, MessageModuleAndStepInFourHexDigits) {
  const struct {
    ErrorNumber number;
    int step;
    const char* line;
  } cases[] = {
      {ErrorNumber{27}, 19, "Out of paper in module BOOKLIST at address 0000:0013"},
      {ErrorNumber{53}, 16, "File not found in module BOOKLIST at address 0000:0010"},
      {ErrorNumber{62}, 8, "Input past end of file in module BOOKLIST at address 0000:0008"},
      {ErrorNumber{6}, 17, "Overflow in module BOOKLIST at address 0000:0011"},
      {ErrorNumber{25}, 22, "Device fault in module BOOKLIST at address 0000:0016"},
      {ErrorNumber{1}, 10, "Unprintable error in module BOOKLIST at address 0000:000A"},
      {ErrorNumber{60}, 0xABCD, "Unprintable error in module BOOKLIST at address 0000:ABCD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorReport(c.number, c.step), std::string("\r\n") + c.line + "\r\n") << c.line;
  }
}

// A year file of five records whose third record cannot be read.
testkit::FakeFileSystem fiveRecordsThirdUnreadable() {
  testkit::FakeFileSystem files;
  files.lengthInBytes = 5 * 128;
  files.failReadsFrom = 2 * 128;
  return files;
}

using RecordingProcess = testkit::FakeProcess;

struct EndedRun {
  int status;
  std::string shown;  // standard output, or the screen's rows when it is the console
  RecordingProcess process;
};

EndedRun endOf(testkit::FakeTerminal& terminal, FileSystem& files, PrinterPort& port) {
  RecordingProcess process;
  Console console(terminal);
  YearFile yearFile(files);
  PrinterDevice printer(port);
  RunProgress progress;
  ListingRun run(console, yearFile, printer, progress);
  const int status =
      carryOutRun(run, RunParts{console, yearFile, printer, progress, process}).value;
  if (!terminal.outputConsole) return {status, terminal.outputBytes, process};
  testkit::ScreenModel model(terminal.size.width, terminal.size.height);
  model.feed(terminal.screenBytes);
  std::string rows;
  for (int r = 0; r < model.height; ++r)
    rows += model.line(r) + "\n";
  return {status, rows, process};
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
  EXPECT_EQ(end.status, numberValue(DEVICE_FAULT));
  EXPECT_TRUE(end.shown.ends_with(errorReport(DEVICE_FAULT, 0x13))) << end.shown;
  EXPECT_EQ(port.delivered.size(), 10u);
  EXPECT_EQ(end.process.output, "");  // the report is the console's
  EXPECT_EQ(end.process.pauses, 0);   // no key prompt without the console
}

TEST(ErrorEnd, KeyPromptEndsWhenTheKeyboardIsGone) {
  // The terminal hangs up at the year question: error 62, and the key prompt has no key
  // to wait for.
  testkit::FakeTerminal terminal;
  testkit::FakeFileSystem files = fiveRecordsThirdUnreadable();
  testkit::RecordingPort port;
  const EndedRun end = endOf(terminal, files, port);
  EXPECT_EQ(end.status, numberValue(INPUT_PAST_END));
  EXPECT_NE(end.shown.find("Input past end of file in module BOOKLIST at address 0000:0008\n"
                           "\n"
                           "Hit any key to return to system\n"),
            std::string::npos)
      << end.shown;
  EXPECT_GE(terminal.restores, 1);
  EXPECT_EQ(end.process.pauses, 1);  // before the type-ahead is thrown away
}

// The one value of an end gives both its screen text and its exit status.
TEST(RunEnd, GivesTheScreenTextAndTheExitStatus) {
  using Kind = RunEnd::Kind;
  const struct {
    RunEnd end;
    std::string text;
    int status;
  } cases[] = {
      {{}, "", 0},
      {{Kind::BREAK, UNPRINTABLE_ERROR, 9, "ignored"}, "*Break*", 130},
      {{Kind::ERROR, FILE_NOT_FOUND, 0x10, ""}, errorReport(FILE_NOT_FOUND, 0x10), 53},
      {{Kind::ERROR, DEVICE_TIMEOUT, 0x13, "printer |x: took no byte for 1 second"},
       errorReport(DEVICE_TIMEOUT, 0x13),
       24},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(endText(c.end), c.text) << c.status;
    EXPECT_EQ(exitStatusOf(c.end).value, c.status);
  }
}

// The whole program on pieces handed to it: the environment comes from the process, the
// dialogue from the terminal, the records from the drives, the listing goes to the port.
TEST(RunProgram, TakesTheSystemOnlyFromThePiecesHandedToIt) {
  RecordingProcess process;
  process.variables["NO87"] = "  no coprocessor";
  testkit::FakeTerminal terminal;
  terminal.inputConsole = terminal.outputConsole = terminal.screen = false;
  terminal.input = "1987\nA\n";
  testkit::FakeFileSystem files = fiveRecordsThirdUnreadable();
  testkit::RecordingPort port;
  const ExitStatus status = runProgram({process, terminal, files, port});
  EXPECT_EQ(status.value, numberValue(DEVICE_IO_ERROR));  // the third record
  EXPECT_TRUE(terminal.outputBytes.starts_with("no coprocessor\r\n")) << terminal.outputBytes;
  EXPECT_TRUE(terminal.outputBytes.ends_with(errorReport(DEVICE_IO_ERROR, 0x13)))
      << terminal.outputBytes;
  EXPECT_NE(port.delivered.find("1987"), std::string::npos);  // page 1's heading
  EXPECT_EQ(port.closes, 1);
  EXPECT_EQ(process.output, "");
  EXPECT_EQ(process.errors, "");
}

TEST(RunProgram, ArgumentsAreAnsweredOnTheProcessStreams) {
  const struct {
    std::vector<std::string_view> arguments;
    std::optional<int> status;
    bool output, errors;
  } cases[] = {
      {{}, std::nullopt, false, false},
      {{"--version"}, 0, true, false},
      {{"--help", "x"}, 2, false, true},
  };
  for (const auto& c : cases) {
    RecordingProcess process;
    const auto answered = answerArguments(c.arguments, process);
    ASSERT_EQ(answered.has_value(), c.status.has_value()) << c.arguments.size();
    if (answered) {
      EXPECT_EQ(answered->value, *c.status);
    }
    EXPECT_EQ(!process.output.empty(), c.output) << c.arguments.size();
    EXPECT_EQ(!process.errors.empty(), c.errors) << c.arguments.size();
  }
}

}  // namespace
}  // namespace booklist
