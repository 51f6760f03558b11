// The cause line on standard error shows a text from outside the program (a setting, a file
// or folder name, a command) as printable ASCII: a control byte never reaches the terminal.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "checkbook_generator.h"
#include "support/checkbook_run.h"

namespace booklist {
namespace {

using namespace testkit;

TEST(CauseLine, SettingsReachStandardErrorEscaped) {
  const std::string bytes = tools::yearFileBytes(tools::exampleCheckbook());
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    const char* answers;
    int status;
    const char* errors;
  } cases[] = {
      {"a printer path that retitles and clears the terminal",
       {{"BOOKLIST_LPT1", "/nonexistent/\x1b]0;PWN\a\x1b[2J"}},
       "1987\nA\n",
       68,
       "booklist: printer /nonexistent/\\x1b]0;PWN\\x07\\x1b[2J: No such file or directory\n"},
      {"a pdf: path with an 8-bit control and a backslash",
       {{"BOOKLIST_LPT1",
         "pdf:/nonexistent/\x9b"
         "2J\\.pdf"}},
       "1987\nA\n",
       68,
       "booklist: printer pdf:/nonexistent/\\x9b2J\\x5c.pdf: No such file or directory\n"},
      {"a drive root",
       {{"BOOKLIST_DRIVE_B", "/nonexistent/\x1b[2J\r\n"}},
       "1987\nB\n",
       71,
       "booklist: drive B: /nonexistent/\\x1b[2J\\x0d\\x0a: No such file or directory\n"},
      {"a name in UTF-8",
       {{"BOOKLIST_LPT1", "/nonexistent/B\xc3\xbcro"}},
       "1987\nA\n",
       68,
       "booklist: printer /nonexistent/B\\xc3\\xbcro: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Checkbook book(&bytes);
    const RunResult r = book.run(c.answers, c.env);
    EXPECT_EQ(r.exitStatus, c.status) << r.output;
    EXPECT_EQ(r.errors, c.errors);
  }
}

}  // namespace
}  // namespace booklist
