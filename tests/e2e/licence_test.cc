// The licence file is the one the Debian copyright file names: the same copyright line and,
// word for word, the same text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/process.h"

namespace booklist::testkit {
namespace {

// The words of `text`, one blank between them; the lone "." lines of DEP-5 dropped.
std::string words(const std::string& text) {
  std::istringstream in(text);
  std::string word, all;
  while (in >> word) {
    if (word == ".") continue;
    all += all.empty() ? word : " " + word;
  }
  return all;
}

TEST(Licence, TheLicenceFileIsTheOneTheCopyrightFileNames) {
  const std::string licence = readFile(sourceDir() + "/LICENSE");
  const std::string copyright = readFile(sourceDir() + "/debian/copyright");

  const std::string holder = copyright.substr(copyright.find("\nCopyright: ") + 12);
  EXPECT_EQ(licence.substr(0, licence.find('\n')),
            "Copyright " + holder.substr(0, holder.find('\n')));
  ASSERT_NE(copyright.find("\nLicense: Expat\n"), std::string::npos);

  const std::string header = "\nLicense: Expat\n";
  const std::string text = copyright.substr(copyright.rfind(header) + header.size());
  EXPECT_EQ(words(licence.substr(licence.find('\n'))), words(text));
}

}  // namespace
}  // namespace booklist::testkit
