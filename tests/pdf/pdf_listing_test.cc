// PdfListing: the PDF of a listing's printer bytes, read back with poppler-utils
// (pdfinfo, pdftotext, pdftoppm); and the paper of the locale.
#include "pdf/pdf_listing.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/pdf_text.h"
#include "support/process.h"

namespace booklist {
namespace {

using testkit::commandOutput;
using testkit::normalised;
using testkit::pdfColumnPitch;
using testkit::pdfInfo;
using testkit::pdfPageText;
using testkit::popplerInstalled;
using testkit::splitLines;
using testkit::TempDir;
using namespace std::string_literals;

const std::string CRLF = "\r\n";
const std::string HEADING = "      CHECKBOOK LISTING FOR 1987";
const std::string COLUMN_HEADING = "      NO.     MTH     RECORD          COMMENT       AMOUNT";
const std::string REFERENCE_PICTURE = testkit::sourceDir() + "/tests/pdf/data/pdf_page1.png";

// Code-page-437 text as UTF-8, by the C library's own table.
std::string cp437ToUtf8(const std::string& bytes) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "(no CP437 converter)";
  std::string in = bytes;
  std::string out(bytes.size() * 3, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t fromLeft = in.size();
  std::size_t toLeft = out.size();
  iconv(converter, &from, &fromLeft, &to, &toLeft);
  iconv_close(converter);
  out.resize(out.size() - toLeft);
  return out;
}

// The lines of listing page `page` of `pages`, each as its bytes without the line end;
// the last is the form-feed line.
std::vector<std::string> listingPageLines(int page, int pages,
                                          const std::vector<std::string>& records) {
  const std::string heading = HEADING + std::string(24, ' ') + "PAGE  " + std::to_string(page) +
                              "  OF  " + std::to_string(pages) + " ";
  std::vector<std::string> lines = {"", "", heading, "", COLUMN_HEADING, ""};
  lines.insert(lines.end(), records.begin(), records.end());
  lines.push_back("\x0c");
  return lines;
}

// 55 record lines of page `page`; the record text of each holds code-page-437 box drawing.
std::vector<std::string> recordLines(int page) {
  std::vector<std::string> records;
  for (int row = 0; row < 55; ++row) {
    const int check = 100 + (page - 1) * 55 + row;
    records.push_back("      " + std::to_string(check) +
                      " MAR      \xDA\xC4\xBF \xB3 \xC0\xC4\xD9     " + "RENT             $" +
                      std::to_string(400 + row) + ".00 NOT CANCELLED");
  }
  return records;
}

std::string bytesOf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines)
    bytes += line + CRLF;
  return bytes;
}

// Each run of blanks as one blank.
std::vector<std::string> blanksSqueezed(std::vector<std::string> lines) {
  for (std::string& line : lines) {
    line.erase(
        std::unique(line.begin(), line.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
        line.end());
  }
  return lines;
}

// A listing of `pages` full pages and the closing form feed.
std::string listingBytes(int pages) {
  std::string bytes;
  for (int page = 1; page <= pages; ++page) {
    bytes += bytesOf(listingPageLines(page, pages, recordLines(page)));
  }
  return bytes + "\x0c" + CRLF;
}

// A word of the PDF's text with the left and top of its box, in points.
struct Word {
  std::string text;
  double x;
  double y;
};

std::vector<Word> wordsOf(const std::string& pdf, int page) {
  const std::string p = std::to_string(page);
  const std::string html =
      commandOutput("pdftotext -bbox -f " + p + " -l " + p + " '" + pdf + "' - 2>/dev/null");
  std::vector<Word> words;
  for (std::size_t at = 0; (at = html.find("<word xMin=\"", at)) != std::string::npos;) {
    Word word;
    word.x = std::stod(html.substr(at + 12));
    word.y = std::stod(html.substr(html.find("yMin=\"", at) + 6));
    const std::size_t open = html.find('>', at) + 1;
    word.text = html.substr(open, html.find("</word>", open) - open);
    words.push_back(word);
    at = open;
  }
  return words;
}

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A grey picture of one page: width, height, one byte a pixel (0 black, 255 white).
struct Picture {
  int width = 0;
  int height = 0;
  std::string pixels;
};

Picture pictureOf(const std::string& pdf, int page, int dpi) {
  const std::string p = std::to_string(page);
  const std::string pgm = commandOutput("pdftoppm -gray -r " + std::to_string(dpi) + " -f " + p +
                                        " -l " + p + " '" + pdf + "' 2>/dev/null");
  Picture picture;
  int maxValue = 0;
  std::istringstream in(pgm);
  std::string magic;
  in >> magic >> picture.width >> picture.height >> maxValue;
  in.get();
  if (magic != "P5") return {};
  picture.pixels = pgm.substr(static_cast<std::size_t>(in.tellg()));
  return picture;
}

// The box around every dark pixel.
struct Box {
  int left, top, right, bottom;
};

std::optional<Box> inkBox(const Picture& picture) {
  std::optional<Box> box;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (static_cast<unsigned char>(picture.pixels[y * picture.width + x]) >= 128) continue;
      if (!box) box = Box{x, y, x, y};
      box->left = std::min(box->left, x);
      box->right = std::max(box->right, x);
      box->top = std::min(box->top, y);
      box->bottom = std::max(box->bottom, y);
    }
  }
  return box;
}

class PdfListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pdfSupported()) GTEST_SKIP() << "this build has no PDF support (cairo, pango)";
    if (!popplerInstalled()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) not installed";
  }

  // The PDF of `bytes` at dir/name, fed in pieces of `piece` bytes.
  std::string render(const std::string& bytes, PaperSize paper = A4_PAPER,
                     std::size_t piece = 4096) {
    const std::string path = dir.file("listing.pdf");
    PdfListing pdf(paper);
    EXPECT_EQ(pdf.open(path), 0);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      pdf.feed(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(pdf.finish(), 0);
    return path;
  }

  TempDir dir;
};

TEST_F(PdfListingTest, OnePdfPagePerListingPageOnEitherPaper) {
  const struct {
    PaperSize paper;
    const char* size;
  } cases[] = {{A4_PAPER, "595.276 x 841.89 pts (A4)"}, {LETTER_PAPER, "612 x 792 pts (letter)"}};
  for (const auto& c : cases) {
    const std::string pdf = render(listingBytes(3), c.paper);
    EXPECT_EQ(pdfInfo(pdf, "Pages"), "3") << c.paper.name;
    EXPECT_EQ(pdfInfo(pdf, "Page size"), c.size) << c.paper.name;
  }
}

TEST_F(PdfListingTest, EveryPageGivesBackItsLinesAsPrinted) {
  const int pages = 3;
  // Byte by byte as the printer port may hand them over, and in large pieces.
  for (std::size_t piece : {std::size_t{1}, std::size_t{100000}}) {
    const std::string pdf = render(listingBytes(pages), A4_PAPER, piece);
    const double pitch = pdfColumnPitch(pdf, "CHECKBOOK");
    for (int page = 1; page <= pages; ++page) {
      std::vector<std::string> expected =
          normalised(listingPageLines(page, pages, recordLines(page)));
      for (std::string& line : expected)
        line = cp437ToUtf8(line);
      EXPECT_EQ(normalised(splitLines(pdfPageText(pdf, page, pitch))), expected)
          << "page " << page << ", pieces of " << piece;
      // Plain `pdftotext -layout` guesses the gaps' widths, but finds the same glyphs on
      // the same lines.
      EXPECT_EQ(blanksSqueezed(normalised(splitLines(pdfPageText(pdf, page)))),
                blanksSqueezed(expected))
          << "page " << page << ", pieces of " << piece << ", no pitch given";
    }
  }
}

TEST_F(PdfListingTest, CodePage437BytesComeBackAsTheirGlyphs) {
  const struct {
    unsigned char byte;
    const char* glyph;
  } cases[] = {
      {0xC4, "\u2500"}, {0xB3, "\u2502"}, {0xDA, "\u250C"}, {0xBF, "\u2510"}, {0xC0, "\u2514"},
      {0xD9, "\u2518"}, {0xC5, "\u253C"}, {0xCD, "\u2550"}, {0xBA, "\u2551"}, {0xC9, "\u2554"},
      {0xB0, "\u2591"}, {0xDB, "\u2588"}, {0x82, "\u00E9"}, {0x9C, "\u00A3"}, {0xE3, "\u03C0"},
      {0x7F, "\u2302"},  // the house, where the C library's table has DEL
  };
  std::string bytes = "CHECKBOOK" + CRLF;
  for (const auto& c : cases)
    bytes += "x"s + static_cast<char>(c.byte) + "x" + CRLF;
  // Then every byte from 0x80 to 0xFE, 16 to a line.
  std::vector<std::string> upperLines;
  for (int row = 0x80; row < 0xFF; row += 16) {
    std::string line;
    for (int byte = row; byte < std::min(row + 16, 0xFF); ++byte)
      line += static_cast<char>(byte);
    upperLines.push_back(line);
    bytes += line + CRLF;
  }
  const std::string pdf = render(bytes);
  const std::vector<std::string> text =
      normalised(splitLines(pdfPageText(pdf, 1, pdfColumnPitch(pdf, "CHECKBOOK"))));
  ASSERT_EQ(text.size(), 1 + std::size(cases) + upperLines.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(text[1 + i], "x"s + cases[i].glyph + "x") << "byte 0x" << std::hex << +cases[i].byte;
  }
  for (std::size_t i = 0; i < upperLines.size(); ++i) {
    EXPECT_EQ(text[1 + std::size(cases) + i], cp437ToUtf8(upperLines[i]))
        << "bytes from 0x" << std::hex << 0x80 + 16 * i;
  }
}

// The entries of the document's outline: the page each one opens and its title.
std::vector<std::pair<int, std::string>> outlineOf(const std::string& pdf) {
  const std::string xml = commandOutput("pdftohtml -xml -stdout -i -q '" + pdf + "' 2>/dev/null");
  std::vector<std::pair<int, std::string>> entries;
  for (std::size_t at = 0; (at = xml.find("<item page=\"", at)) != std::string::npos;) {
    const int page = std::stoi(xml.substr(at + 12));
    const std::size_t open = xml.find('>', at) + 1;
    entries.emplace_back(page, xml.substr(open, xml.find("</item>", open) - open));
    at = open;
  }
  return entries;
}

TEST_F(PdfListingTest, TitleNamesTheListingAndTheOutlineOpensEveryPage) {
  const std::string pdf = render(listingBytes(3));
  EXPECT_EQ(pdfInfo(pdf, "Title"), "Checkbook listing for 1987");
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "Page 1 of 3"}, {2, "Page 2 of 3"}, {3, "Page 3 of 3"}};
  if (std::system("command -v pdftohtml >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdftohtml (poppler-utils) not installed";
  }
  EXPECT_EQ(outlineOf(pdf), expected);
}

TEST_F(PdfListingTest, TitleIsTheFirstTextUpToAWideGap) {
  const struct {
    std::string bytes;
    std::string title;
  } cases[] = {
      {"\r\n\r\n  BANK \x9C STATEMENT  PAGE 1\r\nNEXT\r\n", "Bank \u00A3 statement"},
      {"X\r\n", "X"},
      {"\r\n\x0c", ""},  // nothing printed: a blank page and no title
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdfInfo(render(c.bytes), "Title"), c.title) << c.title;
  }
}

// Each line is printed below an anchor line; what comes back is the anchor line's text
// and what the printer put on the lines below it.
TEST_F(PdfListingTest, ControlBytesMoveTheHeadAsOnALinePrinter) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR returns, blanks strike nothing", "ABC\r   DEF", {"ABCDEF"}},
      {"LF keeps the column", "AB\nCD", {"AB", "  CD"}},
      {"other control bytes print nothing", "A\tB\x01\x1b"s + '\0' + "C\x7f", {"ABC\u2302"}},
      {"BS at the first column stays there", "\b\bAB", {"AB"}},
      {"BS steps back over a blank", "A \bB", {"AB"}},
      {"byte 81 starts the next line", std::string(80, 'X') + "YZ", {std::string(80, 'X'), "YZ"}},
      {"FF ends the sheet",
       "AB\x0c"
       "CD",
       {"AB"}},
  };
  for (const auto& c : cases) {
    const std::string pdf = render("CHECKBOOK" + CRLF + c.bytes + CRLF);
    std::vector<std::string> expected = {"CHECKBOOK"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(normalised(splitLines(pdfPageText(pdf, 1, pdfColumnPitch(pdf, "CHECKBOOK")))),
              expected)
        << c.name;
  }
}

TEST_F(PdfListingTest, OverstrikeDrawsOnTheSameCells) {
  const struct {
    const char* name;
    std::string bytes;
    std::string under;
    std::string over;
    int overColumn;
  } cases[] = {
      {"CR then text", "ABC\rXYZ", "ABC", "XYZ", 0},
      {"BS then text", "ABC\bD", "ABC", "D", 2},
      {"underlined", "PAID\r____", "PAID", "____", 0},
  };
  for (const auto& c : cases) {
    const std::string pdf = render("CHECKBOOK" + CRLF + c.bytes + CRLF);
    const double pitch = pdfColumnPitch(pdf, "CHECKBOOK");
    std::map<std::string, Word> words;
    for (const Word& word : wordsOf(pdf, 1))
      words.emplace(word.text, word);
    ASSERT_TRUE(words.count(c.under) && words.count(c.over)) << c.name;
    const Word& under = words.at(c.under);
    const Word& over = words.at(c.over);
    EXPECT_NEAR(over.y, under.y, 0.5) << c.name;
    EXPECT_NEAR(over.x, under.x + c.overColumn * pitch, 0.5) << c.name;
    EXPECT_NEAR(under.x, words.at("CHECKBOOK").x, 0.5) << c.name;
  }
}

TEST_F(PdfListingTest, PageLongerThanTheSheetContinuesOnTheNextSheet) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 70; ++i)
    lines.push_back("LINE " + std::to_string(i));
  lines.push_back("\x0c");
  const std::string pdf = render(bytesOf(lines) + bytesOf({"NEXT PAGE", "\x0c"}));
  ASSERT_EQ(pdfInfo(pdf, "Pages"), "3");

  const std::vector<Word> first = wordsOf(pdf, 1);
  const std::vector<Word> second = wordsOf(pdf, 2);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(first.back().text, "66");  // "LINE 66", the last line of the sheet
  EXPECT_EQ(second.front().text, "LINE");
  EXPECT_EQ(second[1].text, "67");
  EXPECT_NEAR(second.front().y, first.front().y, 0.5);  // at the top of the next sheet
  EXPECT_EQ(second.back().text, "70");
  EXPECT_EQ(wordsOf(pdf, 3).front().text, "NEXT");
}

TEST_F(PdfListingTest, TheSheetFitsA4AndLetterAlike) {
  std::string bytes;
  for (int line = 0; line < SHEET_LINES; ++line)
    bytes += std::string(SHEET_COLUMNS, '\xDB') + CRLF;
  constexpr int DPI = 72;  // one pixel a point
  std::optional<Box> blocks[2];
  const PaperSize papers[] = {A4_PAPER, LETTER_PAPER};
  for (int i = 0; i < 2; ++i) {
    const std::string pdf = render(bytes, papers[i]);
    ASSERT_EQ(pdfInfo(pdf, "Pages"), "1") << papers[i].name;
    const Picture picture = pictureOf(pdf, 1, DPI);
    blocks[i] = inkBox(picture);
    ASSERT_TRUE(blocks[i]) << papers[i].name;
    const Box& box = *blocks[i];
    // Half an inch of margin on every side.
    EXPECT_GE(box.left, 36) << papers[i].name;
    EXPECT_GE(box.top, 36) << papers[i].name;
    EXPECT_LE(box.right, picture.width - 36) << papers[i].name;
    EXPECT_LE(box.bottom, picture.height - 36) << papers[i].name;
  }
  // The same text block on both papers.
  EXPECT_NEAR(blocks[0]->right - blocks[0]->left, blocks[1]->right - blocks[1]->left, 1);
  EXPECT_NEAR(blocks[0]->bottom - blocks[0]->top, blocks[1]->bottom - blocks[1]->top, 1);
}

std::pair<int, int> pngSize(const std::string& png) {
  const auto at = [&png](std::size_t i) { return static_cast<unsigned char>(png.at(i)); };
  const auto word = [&at](std::size_t i) {
    return at(i) << 24 | at(i + 1) << 16 | at(i + 2) << 8 | at(i + 3);
  };
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  return {word(16), word(20)};
}

// The reference look of page 1 is checked in; a new picture of it has the same size and
// about as much on it.
TEST_F(PdfListingTest, PageOneLooksLikeTheReferencePicture) {
  const std::string pdf = render(listingBytes(2));
  const std::string png = commandOutput("pdftoppm -png -r 50 -f 1 -l 1 '" + pdf + "' 2>/dev/null");
  const std::string reference = testkit::readFile(REFERENCE_PICTURE);
  ASSERT_NE(pngSize(reference).first, 0) << REFERENCE_PICTURE;
  EXPECT_EQ(pngSize(png), pngSize(reference));
  EXPECT_GT(png.size(), reference.size() / 2);
  EXPECT_LT(png.size(), reference.size() * 2);

  const Picture picture = pictureOf(pdf, 1, 50);
  const auto dark = std::count_if(picture.pixels.begin(), picture.pixels.end(),
                                  [](char p) { return static_cast<unsigned char>(p) < 128; });
  EXPECT_GT(dark, static_cast<long>(picture.pixels.size() / 100));
}

TEST_F(PdfListingTest, UnwritablePathFailsAtOpenAndLeavesNothing) {
  std::filesystem::create_directory(dir.file("folder"));
  const struct {
    const char* name;
    std::string path;
    int error;
  } cases[] = {
      {"missing directory", dir.file("missing/listing.pdf"), ENOENT},
      {"a directory", dir.file("folder"), EISDIR},
      {"below a file", dir.file("plain/listing.pdf"), ENOTDIR},
      {"a device", "/dev/null", EINVAL},
  };
  testkit::writeFile(dir.file("plain"), "x");
  for (const auto& c : cases) {
    PdfListing pdf(A4_PAPER);
    EXPECT_EQ(pdf.open(c.path), c.error) << c.name;
    pdf.feed(listingBytes(1));
    EXPECT_NE(pdf.finish(), 0) << c.name;
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"folder", "plain"})) << c.name;
  }
  if (geteuid() != 0) {  // root may write a read-only file
    const std::string readOnly = dir.file("plain");
    chmod(readOnly.c_str(), 0444);
    PdfListing pdf(A4_PAPER);
    EXPECT_EQ(pdf.open(readOnly), EACCES);
    EXPECT_EQ(testkit::readFile(readOnly), "x");
  }
}

TEST_F(PdfListingTest, FinishedDocumentIsTheOnlyFileLeft) {
  const std::string path = dir.file("listing.pdf");
  testkit::writeFile(path, "an older listing");
  PdfListing pdf(A4_PAPER);
  ASSERT_EQ(pdf.open(path), 0);
  pdf.feed(listingBytes(1));
  EXPECT_EQ(testkit::readFile(path), "an older listing");  // replaced only when complete
  ASSERT_EQ(pdf.finish(), 0);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"listing.pdf"});
  EXPECT_EQ(testkit::readFile(path).substr(0, 5), "%PDF-");

  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PdfListingTest, FailedOrAbandonedDocumentLeavesThePathAsItWas) {
  const std::string path = dir.file("listing.pdf");
  const struct {
    const char* name;
    void (*end)(PdfListing&, const std::string& path);
  } cases[] = {
      {"rename fails",
       [](PdfListing& pdf, const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
         testkit::writeFile(p + "/keep", "");  // a file never takes a directory's place
         EXPECT_NE(pdf.finish(), 0);
         std::filesystem::remove_all(p);
         testkit::writeFile(p, "an older listing");
       }},
      {"abandoned by a signal hook", [](PdfListing& pdf, const std::string&) { pdf.abandon(); }},
      {"never finished", [](PdfListing&, const std::string&) {}},
  };
  for (const auto& c : cases) {
    testkit::writeFile(path, "an older listing");
    {
      PdfListing pdf(A4_PAPER);
      ASSERT_EQ(pdf.open(path), 0) << c.name;
      pdf.feed(listingBytes(2));
      c.end(pdf, path);
    }
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"listing.pdf"}) << c.name;
    EXPECT_EQ(testkit::readFile(path), "an older listing") << c.name;
  }
}

// A file size limit makes the writes fail part way, as a full disk would.
TEST_F(PdfListingTest, WriteFailureIsReportedAndLeavesThePathAsItWas) {
  const std::string path = dir.file("listing.pdf");
  testkit::writeFile(path, "an older listing");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    PdfListing pdf(A4_PAPER);
    if (pdf.open(path) != 0) _exit(1);
    pdf.feed(listingBytes(20));
    _exit(pdf.finish() == EFBIG ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"listing.pdf"});
  EXPECT_EQ(testkit::readFile(path), "an older listing");
}

TEST(PdfListingWithoutSupport, OpenFailsAndLeavesNothing) {
  if (pdfSupported()) GTEST_SKIP() << "this build has PDF support";
  TempDir dir;
  PdfListing pdf(A4_PAPER);
  EXPECT_EQ(pdf.open(dir.file("listing.pdf")), ENOTSUP);
  pdf.feed("TEXT\r\n");
  EXPECT_NE(pdf.finish(), 0);
  EXPECT_TRUE(entriesOf(dir.path()).empty());
}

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

// Sets environment variables for its lifetime.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"}) {
      if (const char* old = getenv(name)) saved_[name] = old;
      unsetenv(name);
    }
    for (const auto& [name, value] : values)
      setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"})
      unsetenv(name);
    for (const auto& [name, value] : saved_)
      setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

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
    ScopedEnvironment environment(c.env);
    std::string described;
    for (const auto& [name, value] : c.env)
      described += name + "=" + value + " ";
    EXPECT_STREQ(paperFromLocale().name, c.paper) << described;
  }
}

}  // namespace
}  // namespace booklist
