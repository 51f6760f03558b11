// Test support: reading a PDF back with poppler-utils.
#include "support/pdf_text.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "support/process.h"

namespace booklist::testkit {

bool popplerInstalled() {
  return std::system(
             "{ command -v pdfinfo && command -v pdftotext && command -v pdftoppm; } "
             ">/dev/null 2>&1") == 0;
}

std::string pdfInfo(const std::string& pdf, const std::string& field) {
  const std::string info = commandOutput("pdfinfo '" + pdf + "' 2>/dev/null");
  // The first match counts, and the padding after the colon is skipped: "Pages:   12" gives "12".
  const std::size_t at = info.find(field + ":");
  if (at == std::string::npos) return "";
  const std::size_t value = info.find_first_not_of(' ', at + field.size() + 1);
  return info.substr(value, info.find('\n', value) - value);
}

int pdfPageCount(const std::string& pdf) {
  const std::string pages = pdfInfo(pdf, "Pages");
  return pages.empty() ? -1 : std::stoi(pages);
}

std::string pdfPageText(const std::string& pdf, int page, double pitch) {
  const std::string p = std::to_string(page);
  // Without a pitch the option is left out and pdftotext chooses the columns itself.
  const std::string fixed = pitch > 0 ? " -fixed " + std::to_string(pitch) : "";
  return commandOutput("pdftotext -layout" + fixed + " -f " + p + " -l " + p + " '" + pdf +
                       "' - 2>/dev/null");
}

double pdfColumnPitch(const std::string& pdf, std::string_view word) {
  const std::string html = commandOutput("pdftotext -bbox -f 1 -l 1 '" + pdf + "' - 2>/dev/null");
  // With the tag ends around it, only a whole word matches, not a part of a longer one.
  const std::size_t at = html.find(">" + std::string(word) + "</word>");
  if (at == std::string::npos) return 0;
  // The attributes stand before the word in its own tag, so the search runs backwards from the
  // match. 6 is the length of xMin=" and of xMax=", and stod stops at the closing quote. A word of
  // 6 letters from 72 to 115.2 gives 43.2 / 6 = 7.2.
  const std::size_t start = html.rfind("xMin=\"", at) + 6;
  const std::size_t end = html.rfind("xMax=\"", at) + 6;
  return (std::stod(html.substr(end)) - std::stod(html.substr(start))) /
         static_cast<double>(word.size());
}

// A newline at the end adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<std::string> normalised(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    if (line == "\x0c") line.clear();
    // In a line of blanks only, the search gives npos, and npos + 1 is 0, so the whole line is
    // erased. The steps below rely on this: a blank line is now an empty one.
    line.erase(line.find_last_not_of(' ') + 1);
  }
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  const auto first = std::find_if(lines.begin(), lines.end(), [](auto& l) { return !l.empty(); });
  lines.erase(lines.begin(), first);
  // The smallest indent wins: lines indented by 4 and 2 both lose 2. Empty lines have no say, or a
  // gap between paragraphs would spoil the measure.
  std::size_t indent = std::string::npos;
  for (const std::string& line : lines) {
    if (!line.empty()) indent = std::min(indent, line.find_first_not_of(' '));
  }
  for (std::string& line : lines) {
    if (!line.empty()) line.erase(0, indent);
  }
  return lines;
}

}  // namespace booklist::testkit
