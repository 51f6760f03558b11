// The paper of the user's locale.
#include "host/printer/paper.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

#include "host/printer/printer_port.h"
#include "host/process/process_fake.h"

namespace booklist {
namespace {

TEST(PaperForLocaleName, LetterWhereTheTerritoryUsesIt) {
  const struct {
    const char* locale;
    const char* paper;
  } cases[] = {
      {"en_US.UTF-8", "Letter"},
      {"en_US", "Letter"},
      {"fr_CA.UTF-8", "Letter"},
      {"es_MX.utf8", "Letter"},
      {"en_PH@euro", "Letter"},
      {"es_CL.ISO-8859-1", "Letter"},
      {"en_GB.UTF-8", "A4"},
      {"de_DE.UTF-8@euro", "A4"},
      {"es_ES", "A4"},
      {"en_AU.UTF-8", "A4"},
      {"C", "A4"},
      {"POSIX", "A4"},
      {"C.UTF-8", "A4"},
      {"", "A4"},
      {"en", "A4"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(paperForLocaleName(c.locale).name, c.paper) << c.locale;
  }
}

// Whether or not these locales are installed, the paper is the same: glibc's own
// LC_PAPER for them agrees with the territory.
TEST(PaperFromLocale, LcAllThenLcPaperThenLang) {
  const struct {
    std::map<std::string, std::string> env;
    const char* paper;
  } cases[] = {
      {{}, "A4"},
      {{{"LANG", "C"}}, "A4"},
      {{{"LANG", "en_US.UTF-8"}}, "Letter"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_PAPER", "en_CA.UTF-8"}}, "Letter"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_PAPER", "en_GB.UTF-8"}}, "A4"},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_PAPER", "de_DE.UTF-8"}}, "Letter"},
      {{{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, "Letter"},
  };
  for (const auto& c : cases) {
    testkit::FakeProcess process;
    process.variables.insert(c.env.begin(), c.env.end());
    std::string described;
    for (const auto& [name, value] : c.env)
      described += name + "=" + value + " ";
    EXPECT_STREQ(paperFromLocale(printerSettings(process).paperLocale).name, c.paper) << described;
  }
}

// A font configuration of the user's own (either variable, not empty) is handed to the
// drawing, whose face it then chooses.
TEST(PrinterSettingsFromProcess, AFontConfigurationOfTheUsersOwn) {
  const struct {
    std::map<std::string, std::string> env;
    bool own;
  } cases[] = {
      {{}, false},
      {{{"FONTCONFIG_FILE", ""}}, false},
      {{{"FONTCONFIG_FILE", "/tmp/fonts.conf"}}, true},
      {{{"FONTCONFIG_PATH", "/etc/myfonts"}}, true},
  };
  for (const auto& c : cases) {
    testkit::FakeProcess process;
    process.variables.insert(c.env.begin(), c.env.end());
    EXPECT_EQ(printerSettings(process).ownFontConfiguration, c.own)
        << (c.env.empty() ? "" : c.env.begin()->first + "=" + c.env.begin()->second);
  }
}

}  // namespace
}  // namespace booklist
