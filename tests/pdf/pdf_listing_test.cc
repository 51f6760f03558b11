// PdfListing: the PDF of a listing's printer bytes, drawn into memory and read back with
// poppler-utils (pdfinfo, pdftotext, pdftoppm); and its write failures.
#include "pdf/pdf_listing.h"

#include <gtest/gtest.h>
#if BOOKLIST_HAVE_PDF
#include <hb-subset.h>
#include <hb.h>
#endif
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/printer/page_drawer.h"
#include "pdf/pdf_file.h"
#include "pdf/pdf_font.h"
#include "pdf/pdf_module.h"
#include "support/pdf_picture.h"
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
const std::string REFERENCE_DIR = testkit::sourceDir() + "/tests/pdf/data/";
const std::string SHEET_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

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

// Where a PdfListing's bytes go in these tests: memory, with a failure after `limit` bytes.
struct MemorySink {
  std::string bytes;
  std::size_t limit = std::string::npos;
  int failure = EFBIG;
  int calls = 0;
  int callsAfterFailure = 0;

  static int write(void* context, const unsigned char* data, std::size_t length) {
    auto& sink = *static_cast<MemorySink*>(context);
    ++sink.calls;
    if (sink.bytes.size() >= sink.limit) ++sink.callsAfterFailure;
    if (sink.bytes.size() + length > sink.limit) {
      sink.bytes.append(reinterpret_cast<const char*>(data), sink.limit - sink.bytes.size());
      return sink.failure;
    }
    sink.bytes.append(reinterpret_cast<const char*>(data), length);
    return 0;
  }
};

class PdfListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pdfSupported()) GTEST_SKIP() << "this build has no PDF support (FreeType, HarfBuzz)";
    if (!popplerInstalled()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) not installed";
    if (!testkit::qpdfInstalled()) GTEST_SKIP() << "qpdf not installed";
  }

  // The PDF of `bytes`, fed in pieces of `piece` bytes, drawn into memory and put at
  // dir/listing.pdf for the readers; returns that path.
  // In `face` when one is given, else in the font fontconfig finds. Every PDF made here
  // passes qpdf's check.
  std::string render(const std::string& bytes, PaperSize paper = A4_PAPER, std::size_t piece = 4096,
                     const FontFace* face = nullptr) {
    MemorySink sink;
    PdfListing pdf(paper, &MemorySink::write, &sink);
    EXPECT_EQ(face != nullptr ? pdf.start({{*face}}) : pdf.start(sheetFontChoice(false)), 0);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      EXPECT_EQ(pdf.feed(std::string_view(bytes).substr(at, piece)), 0);
    }
    EXPECT_EQ(pdf.finish(), 0);
    const std::string path = dir.file("listing.pdf");
    testkit::writeFile(path, sink.bytes);
    EXPECT_EQ(testkit::qpdfProblems(path), "");
    return path;
  }

  std::string renderIn(const FontFace& face, const std::string& bytes) {
    return render(bytes, A4_PAPER, 4096, &face);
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

// The title as a reader shows it, and as the file holds it: ASCII as a literal string with
// its delimiters escaped, anything else as UTF-16BE with a byte-order mark.
TEST_F(PdfListingTest, TitleIsTheFirstTextUpToAWideGap) {
  const struct {
    std::string bytes;
    std::string title;
    std::string stored;
  } cases[] = {
      {"\r\n\r\n  BANK \x9C STATEMENT  PAGE 1\r\nNEXT\r\n", "Bank \u00A3 statement",
       "/Title <FEFF00420061006E006B002000A3002000730074006100740065006D0065006E0074>"},
      {"X\r\n", "X", "/Title (X)"},
      {"  A(B)\\C)  PAGE\r\n", "A(b)\\c)", "/Title (A\\(b\\)\\\\c\\))"},
      {"\r\n\x0c", "", ""},  // nothing printed: a blank page and no title
  };
  for (const auto& c : cases) {
    const std::string pdf = render(c.bytes);
    EXPECT_EQ(pdfInfo(pdf, "Title"), c.title) << c.title;
    const std::string bytes = testkit::readFile(pdf);
    if (c.stored.empty()) {
      EXPECT_EQ(bytes.find("/Title"), bytes.find("/Title (Page 1 of 1)")) << "no document title";
    } else {
      EXPECT_NE(bytes.find(c.stored + " >>"), std::string::npos) << c.stored;
    }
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

// Every drawn code-page-437 glyph, 16 to a line with a blank between, every other line.
std::string glyphPageBytes() {
  std::string bytes = "EVERY GLYPH" + CRLF + CRLF;
  for (int row = 0x20; row < 0x100; row += 16) {
    for (int byte = row; byte < row + 16; ++byte)
      bytes += static_cast<char>(byte) + " "s;
    bytes += CRLF + CRLF;
  }
  return bytes + "\x0c" + CRLF;
}

// Overstrike by CR and by BS: underlining, a glyph over another, the same glyph twice, box
// drawing over box drawing, three layers on one cell.
std::string overstrikeBytes() {
  return "OVERSTRIKE" + CRLF + CRLF + "PAID\r____" + CRLF + CRLF + "ABC\bD" + CRLF + CRLF +
         "BOLD\rBOLD" + CRLF + CRLF + "O\b/ 0\b- =\b|" + CRLF + CRLF +
         "\xDA\xC4\xBF\r\xC0\xC4\xD9" + CRLF + CRLF + "A\rB\rC" + CRLF + "\x0c" + CRLF;
}

// The pictures in tests/pdf/data were drawn once by the renderer this one replaced; the
// pages of today differ from them on at most 1% of the ink box.
TEST_F(PdfListingTest, PagesLookLikeTheReferencePictures) {
  const struct {
    const char* reference;
    std::string bytes;
    int dpi;
  } cases[] = {
      {"glyphs_72dpi.png", glyphPageBytes(), 72},
      {"overstrike_72dpi.png", overstrikeBytes(), 72},
  };
  for (const auto& c : cases) {
    const testkit::GreyPicture reference = testkit::pngPicture(REFERENCE_DIR + c.reference);
    ASSERT_FALSE(reference.pixels.empty()) << c.reference;
    const std::string pdf = render(c.bytes);
    EXPECT_LE(testkit::differingShare(testkit::pdfPagePicture(pdf, 1, c.dpi), reference), 0.01)
        << c.reference;
  }
}

std::string qdfOf(const std::string& pdf) {
  return commandOutput("qpdf --qdf --object-streams=disable '" + pdf + "' - 2>/dev/null");
}

// One font for every page: a subset of the glyphs used, whose widths are integers (a real
// /DW is ignored by poppler, which then sets every glyph 1000 units wide).
TEST_F(PdfListingTest, OneEmbeddedSubsetWithIntegerWidths) {
  const std::string pdf = render(listingBytes(3) + glyphPageBytes());
  const std::vector<std::string> fonts = splitLines(commandOutput("pdffonts '" + pdf + "'"));
  ASSERT_EQ(fonts.size(), 3u) << commandOutput("pdffonts '" + pdf + "'");
  EXPECT_NE(fonts[2].find("+DejaVuSansMono"), std::string::npos) << fonts[2];
  // Its encoding, the document's own CMap of one-byte codes, is "Custom" to pdffonts.
  EXPECT_NE(fonts[2].find("CID TrueType      Custom           yes yes yes"), std::string::npos)
      << fonts[2];
  const std::string qdf = qdfOf(pdf);
  EXPECT_NE(qdf.find("/DW 602\n"), std::string::npos);
  EXPECT_EQ(qdf.find("/DW 602."), std::string::npos);
  // The font file is 340 KB; the glyphs of code page 437 are a tenth of it.
  EXPECT_LT(testkit::readFile(pdf).size(), std::filesystem::file_size(SHEET_FONT) / 4);
}

#if BOOKLIST_HAVE_PDF
TEST(PdfStrings, DelimitersAndLineEndsAreEscapedAndTextIsAsciiOrUtf16) {
  const struct {
    std::string in;
    std::string literal;
    std::string text;
  } cases[] = {
      {"Page 3 of 596", "(Page 3 of 596)", "(Page 3 of 596)"},
      {"a(b)c\\d\r\ne", "(a\\(b\\)c\\\\d\\r\\ne)", "(a\\(b\\)c\\\\d\\r\\ne)"},
      {"Bank \u00A3 (x)", "(Bank \xC2\xA3 \\(x\\))",
       "<FEFF00420061006E006B002000A30020002800780029>"},
      {"\u2500\U0001D11E", "(\u2500\U0001D11E)", "<FEFF2500D834DD1E>"},
  };
  for (const auto& c : cases) {
    std::string literal, text;
    appendLiteralString(literal, c.in);
    appendTextString(text, c.in);
    EXPECT_EQ(literal, c.literal) << c.in;
    EXPECT_EQ(text, c.text) << c.in;
  }
  const struct {
    double value;
    const char* text;
  } numbers[] = {{10.5, "10.5"},  {-3, "-3"},      {82.71397221, "82.714"},
                 {0.00001, "0"},  {-0.00001, "0"}, {841.8898, "841.8898"},
                 {1e6, "1000000"}};
  for (const auto& n : numbers) {
    std::string text;
    appendNumber(text, n.value);
    EXPECT_EQ(text, n.text) << n.value;
  }
}

// The page strings hold the printed bytes, among them a string's own delimiters; each comes
// back as its character, unbalanced brackets too.
TEST_F(PdfListingTest, CodesThatAreDelimitersComeBackAsTheirGlyphs) {
  const std::string line = "(CASH) \\ATM\\ ((((x) )";
  const std::string pdf = render("CHECKBOOK" + CRLF + line + CRLF);
  const std::vector<std::string> text =
      normalised(splitLines(pdfPageText(pdf, 1, pdfColumnPitch(pdf, "CHECKBOOK"))));
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[1], line);
}

#endif  // BOOKLIST_HAVE_PDF

std::uint32_t bigEndian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

void putBigEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// A TrueType collection of the given fonts: the collection's header, every font's table
// directory, then all their tables, each directory pointing into the whole file.
std::string collectionOf(const std::vector<std::string>& fonts) {
  std::string header = "ttcf"s + "\x00\x01\x00\x00"s + std::string(4 + 4 * fonts.size(), '\0');
  putBigEndian32(header, 8, static_cast<std::uint32_t>(fonts.size()));
  std::vector<std::string> directories;
  std::size_t dataStart = header.size();
  for (const std::string& font : fonts) {
    const int tables = static_cast<int>(bigEndian(font, 4, 2));
    directories.push_back(font.substr(0, 12 + 16 * tables));
    dataStart += directories.back().size();
  }
  std::string data;
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    putBigEndian32(header, 12 + 4 * f, static_cast<std::uint32_t>(header.size() + [&] {
                     std::size_t before = 0;
                     for (std::size_t g = 0; g < f; ++g)
                       before += directories[g].size();
                     return before;
                   }()));
    std::string& directory = directories[f];
    for (std::size_t record = 12; record < directory.size(); record += 16) {
      const std::uint32_t offset = bigEndian(directory, record + 8, 4);
      const std::uint32_t length = bigEndian(directory, record + 12, 4);
      putBigEndian32(directory, record + 8, static_cast<std::uint32_t>(dataStart + data.size()));
      data += fonts[f].substr(offset, length);
      data.resize((data.size() + 3) / 4 * 4, '\0');
    }
  }
  std::string collection = header;
  for (const std::string& directory : directories)
    collection += directory;
  return collection + data;
}

// A face of a collection is the face asked for: the sheet's font second in a collection
// draws the reference page; the first face, a proportional font, does not.
TEST_F(PdfListingTest, FaceOfATrueTypeCollection) {
  const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!testkit::fileExists(sans)) GTEST_SKIP() << sans << " not installed";
  const std::string ttc = dir.file("fonts.ttc");
  testkit::writeFile(ttc, collectionOf({testkit::readFile(sans), testkit::readFile(SHEET_FONT)}));
  const testkit::GreyPicture reference = testkit::pngPicture(REFERENCE_DIR + "glyphs_72dpi.png");
  const struct {
    int index;
    const char* font;
    bool likeReference;
  } cases[] = {{1, "+DejaVuSansMono ", true}, {0, "+DejaVuSans ", false}};
  for (const auto& c : cases) {
    const std::string pdf = renderIn({ttc, c.index}, glyphPageBytes());
    EXPECT_NE(commandOutput("pdffonts '" + pdf + "'").find(c.font), std::string::npos) << c.index;
    const double share = testkit::differingShare(testkit::pdfPagePicture(pdf, 1, 72), reference);
    EXPECT_EQ(share <= 0.01, c.likeReference) << c.index << ": " << share;
  }
  MemorySink sink;
  PdfListing pdf(A4_PAPER, &MemorySink::write, &sink);
  EXPECT_EQ(pdf.start({{{ttc, 2}}}), BOOKLIST_PDF_NO_FONT);  // no third face
}

// An OpenType font with CFF outlines is embedded as what it is (FontFile3, OpenType).
TEST_F(PdfListingTest, CffOpenTypeFontIsEmbeddedAsOpenType) {
  const std::string otf = "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf";
  if (!testkit::fileExists(otf)) GTEST_SKIP() << otf << " (fonts-urw-base35) not installed";
  const std::string pdf = renderIn({otf, 0}, listingBytes(1) + glyphPageBytes());
  const std::string fonts = commandOutput("pdffonts '" + pdf + "'");
  EXPECT_NE(fonts.find("+NimbusMonoPS-Regular "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find(" CID Type 0C (OT)  Custom           yes yes yes"), std::string::npos)
      << fonts;
  EXPECT_NE(qdfOf(pdf).find("/Subtype /OpenType"), std::string::npos);
  EXPECT_EQ(pdfInfo(pdf, "PDF version"), "1.6");
  const double pitch = pdfColumnPitch(pdf, "CHECKBOOK");
  std::vector<std::string> expected = normalised(listingPageLines(1, 1, recordLines(1)));
  for (std::string& line : expected)
    line = cp437ToUtf8(line);
  EXPECT_EQ(normalised(splitLines(pdfPageText(pdf, 1, pitch))), expected);
  const std::vector<std::string> glyphs = normalised(splitLines(pdfPageText(pdf, 2, pitch)));
  ASSERT_EQ(glyphs.size(), 29u);
  EXPECT_EQ(glyphs[22], cp437ToUtf8("\xC0 \xC1 \xC2 \xC3 \xC4 \xC5 \xC6 \xC7 \xC8 \xC9 \xCA \xCB "
                                    "\xCC \xCD \xCE \xCF"));
  EXPECT_GT(testkit::differingShare(testkit::pdfPagePicture(pdf, 2, 72),
                                    testkit::pngPicture(REFERENCE_DIR + "glyphs_72dpi.png")),
            0.01);  // drawn, in another font
}

#if BOOKLIST_HAVE_PDF
// A 'CFF ' table of one font named "Font" whose top DICT is `dict`.
std::string cffTable(const std::string& dict) {
  return "\x01\x00\x04\x04"s + "\x00\x01\x01\x01\x05"s + "Font" + "\x00\x01\x01\x01"s +
         static_cast<char>(1 + dict.size()) + dict;
}

// Glyphs of a CID-keyed CFF font are found by CID: such a font is refused, any other taken.
TEST(CffOutlines, OnlyACidKeyedTopDictIsCidKeyed) {
  const struct {
    const char* name;
    std::string table;
    bool cidKeyed;
  } cases[] = {
      {"ROS first", cffTable("\x1c\x01\x87\x1c\x01\x88\x8b\x0c\x1e"s), true},
      {"ROS after a real and a one-byte number", cffTable("\x1e\x0a\x00\x1f\xf7\x00\x8b\x0c\x1e"s),
       true},
      {"a version first", cffTable("\x1c\x01\x87\x00\x1c\x01\x88\x8b\x0c\x1e"s), false},
      {"a font matrix first", cffTable("\x1e\x0a\x00\x1f\x8b\x8b\x1e\x0a\x00\x1f\x8b\x8b\x0c\x07"s),
       false},
      {"cut short", cffTable("\x1c\x01\x87\x1c\x01\x88\x8b\x0c\x1e"s).substr(0, 12), false},
      {"no top DICT", "\x01\x00\x04\x04\x00\x00"s, false},
      {"empty", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cffIsCidKeyed(c.table), c.cidKeyed) << c.name;
}

// The sheet's font without the character `missing`, as HarfBuzz's subsetter cuts it.
std::string fontWithout(char32_t missing) {
  SheetFont full;
  if (!full.load({SHEET_FONT, 0})) return {};
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(SHEET_FONT.c_str());
  hb_face_t* face = hb_face_create(blob, 0);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  for (int byte = 0x20; byte < 0x100; ++byte) {
    const char32_t c = full.characterOf(static_cast<unsigned char>(byte));
    if (c != missing) hb_set_add(hb_subset_input_unicode_set(input), c);
  }
  hb_face_t* subset = hb_subset_or_fail(face, input);
  std::string bytes;
  if (subset != nullptr) {
    hb_blob_t* out = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* data = hb_blob_get_data(out, &length);
    bytes.assign(data, length);
    hb_blob_destroy(out);
    hb_face_destroy(subset);
  }
  hb_subset_input_destroy(input);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return bytes;
}

// A character the font lacks is drawn as the font's .notdef on its own cell, never left
// out: the cells after it keep their columns, and the text has U+FFFD in its place.
TEST_F(PdfListingTest, MissingGlyphIsDrawnAsNotdef) {
  const std::string font = dir.file("no-pound.ttf");
  testkit::writeFile(font, fontWithout(U'\u00A3'));
  SheetFont cut;
  ASSERT_TRUE(cut.load({font, 0}));
  ASSERT_EQ(cut.glyphOf(0x9C), 0);
  ASSERT_NE(cut.glyphOf('A'), 0);

  const auto inkOf = [this, &font](const std::string& line) {
    const std::string pdf = renderIn({font, 0}, "CHECKBOOK" + CRLF + line + CRLF);
    const testkit::GreyPicture picture = testkit::pdfPagePicture(pdf, 1, 72);
    return std::count_if(picture.pixels.begin(), picture.pixels.end(),
                         [](char p) { return static_cast<unsigned char>(p) < 128; });
  };
  EXPECT_GT(inkOf("A\x9C"
                  "B"),
            inkOf("A B") + 10);

  const std::string pdf = renderIn({font, 0}, "CHECKBOOK" + CRLF +
                                                  "A\x9C"
                                                  "B\x9C\x9C"
                                                  "C" +
                                                  CRLF);
  const std::vector<std::string> text =
      normalised(splitLines(pdfPageText(pdf, 1, pdfColumnPitch(pdf, "CHECKBOOK"))));
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[1], "A\uFFFDB\uFFFD\uFFFDC");
}

#endif  // BOOKLIST_HAVE_PDF

// What is no TrueType or OpenType face is refused before anything is written.
TEST_F(PdfListingTest, FontThatCannotBeEmbeddedIsRefused) {
  testkit::writeFile(dir.file("text.ttf"), "not a font\n");
  const FontFace cases[] = {
      {dir.file("missing.ttf"), 0},
      {dir.file("text.ttf"), 0},
      {SHEET_FONT, 1},  // a single font has one face
      {SHEET_FONT, -1},
      {"/usr/share/fonts/X11/Type1/NimbusMonoPS-Regular.pfb", 0},  // Type 1, when installed
      {"", 0},
  };
  for (const FontFace& face : cases) {
    MemorySink sink;
    PdfListing pdf(A4_PAPER, &MemorySink::write, &sink);
    EXPECT_EQ(pdf.start({{face}}), BOOKLIST_PDF_NO_FONT) << face.path << " " << face.index;
    EXPECT_EQ(pdf.feed("TEXT\r\n"), BOOKLIST_PDF_NO_FONT);
    EXPECT_TRUE(sink.bytes.empty()) << face.path;
  }
}

// The program reads font files without waiting and takes only regular files: a FIFO (which
// nobody writes), a terminal, a folder or a device where a font would be is no font, at once.
TEST_F(PdfListingTest, FontFileThatIsNoRegularFileIsNoFont) {
  ASSERT_EQ(::mkfifo(dir.file("fifo.ttf").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/tty", dir.file("tty.ttf"));
  std::filesystem::create_directory(dir.file("folder.ttf"));
  std::filesystem::create_symlink(SHEET_FONT, dir.file("link.ttf"));
  for (const std::string& path : {dir.file("fifo.ttf"), dir.file("tty.ttf"), dir.file("folder.ttf"),
                                  std::string("/dev/zero")}) {
    MemorySink sink;
    PdfListing pdf(A4_PAPER, &MemorySink::write, &sink, &FONT_FILES);
    EXPECT_EQ(pdf.start({{{path, 0}}}), BOOKLIST_PDF_NO_FONT) << path;
    EXPECT_TRUE(sink.bytes.empty()) << path;
  }
  // A link to a font file is that file.
  MemorySink sink;
  PdfListing pdf(A4_PAPER, &MemorySink::write, &sink, &FONT_FILES);
  EXPECT_EQ(pdf.start({{{dir.file("link.ttf"), 0}}}), 0);
  EXPECT_EQ(pdf.feed("TEXT\r\n"), 0);
  EXPECT_EQ(pdf.finish(), 0);
}

// The trailer's /ID: two strings of 16 bytes, different for every document.
TEST_F(PdfListingTest, EveryDocumentHasItsOwnIdentifier) {
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    const std::string pdf = testkit::readFile(render(listingBytes(1)));
    const std::size_t at = pdf.find("/ID [<");
    ASSERT_NE(at, std::string::npos);
    const std::string id = pdf.substr(at + 5, 34);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF", 1), 33u) << id;
    EXPECT_EQ(pdf.substr(at + 5 + 35, 34), id);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 3u);
}

// The font made ahead while the bytes wait changes nothing: a document prepared after every
// piece, or only once before a sheet that draws glyphs of its own, has the same bytes as one
// never prepared (its identifier and date aside).
TEST_F(PdfListingTest, PreparingAheadLeavesTheDocumentAsItWas) {
  const std::string listing = listingBytes(2);
  const std::string rest = glyphPageBytes() + listingBytes(1);
  enum class Prepare { NEVER, AFTER_EVERY_PIECE, ONCE_BEFORE_THE_GLYPH_SHEET };
  const auto draw = [&](Prepare when) {
    MemorySink sink;
    PdfListing pdf(A4_PAPER, &MemorySink::write, &sink);
    EXPECT_EQ(pdf.start(sheetFontChoice(false)), 0);
    for (const std::string* part : {&listing, &rest}) {
      for (std::size_t at = 0; at < part->size(); at += 2048) {
        EXPECT_EQ(pdf.feed(std::string_view(*part).substr(at, 2048)), 0);
        if (when == Prepare::AFTER_EVERY_PIECE) pdf.prepare();
      }
      if (when == Prepare::ONCE_BEFORE_THE_GLYPH_SHEET && part == &listing) pdf.prepare();
    }
    EXPECT_EQ(pdf.finish(), 0);
    std::string document = sink.bytes;
    for (const char* key : {"/ID [", "/CreationDate ("}) {
      const std::size_t at = document.find(key);
      EXPECT_NE(at, std::string::npos) << key;
      if (at != std::string::npos) document.erase(at, document.find_first_of("])", at) - at);
    }
    return document;
  };
  const std::string plain = draw(Prepare::NEVER);
  EXPECT_TRUE(draw(Prepare::AFTER_EVERY_PIECE) == plain) << "prepared after every piece";
  EXPECT_TRUE(draw(Prepare::ONCE_BEFORE_THE_GLYPH_SHEET) == plain) << "prepared once";
}

// Each sheet goes out when it ends, not at the end of the document.
TEST_F(PdfListingTest, PagesGoOutAsTheyAreDrawn) {
  MemorySink sink;
  PdfListing pdf(A4_PAPER, &MemorySink::write, &sink);
  ASSERT_EQ(pdf.start(sheetFontChoice(false)), 0);
  std::size_t before = 0;
  for (int page = 1; page <= 400; ++page) {
    ASSERT_EQ(pdf.feed(bytesOf(listingPageLines(page, 400, recordLines(page)))), 0);
    if (page == 200) before = sink.bytes.size();
  }
  const std::size_t pages = sink.bytes.size();
  ASSERT_EQ(pdf.finish(), 0);
  // Half the pages are half of what the pages wrote, give or take a block (and the few
  // pages still being made).
  EXPECT_GT(before + 64 * 1024, pages / 2);
  EXPECT_GT(before, 0u);
}

// The document goes out in blocks, not in many small pieces.
TEST_F(PdfListingTest, BytesGoOutInBlocks) {
  MemorySink sink;
  PdfListing pdf(A4_PAPER, &MemorySink::write, &sink);
  ASSERT_EQ(pdf.start(sheetFontChoice(false)), 0);
  ASSERT_EQ(pdf.feed(listingBytes(60)), 0);
  ASSERT_EQ(pdf.finish(), 0);
  EXPECT_TRUE(sink.bytes.starts_with("%PDF-"));
  EXPECT_NE(sink.bytes.find("%%EOF"), std::string::npos);
  EXPECT_LE(sink.calls, static_cast<int>(sink.bytes.size() / (32 * 1024)) + 2) << sink.calls;
}

// The write function's failure (a full disk, a size limit) is the document's: handed back by
// feed or finish, and again by every later call, with no write made after it.
TEST_F(PdfListingTest, WriteFailureIsHandedBackAndEndsTheDocument) {
  for (const std::size_t limit : {std::size_t{0}, std::size_t{2000}, std::size_t{20000}}) {
    for (const int failure : {EFBIG, ENOSPC, EIO}) {
      MemorySink sink;
      sink.limit = limit;
      sink.failure = failure;
      PdfListing pdf(A4_PAPER, &MemorySink::write, &sink);
      int result = pdf.start(sheetFontChoice(false));
      for (int page = 0; result == 0 && page < 20; ++page)
        result = pdf.feed(listingBytes(1));
      if (result == 0) result = pdf.finish();
      EXPECT_EQ(result, failure) << limit;
      EXPECT_EQ(pdf.feed("TEXT\r\n"), failure) << limit;
      EXPECT_EQ(pdf.finish(), failure) << limit;
      EXPECT_EQ(sink.callsAfterFailure, limit == 0 ? 1 : 0) << limit;
      EXPECT_EQ(sink.bytes.size(), limit) << limit;
    }
  }
}

TEST_F(PdfListingTest, FinishedOrUnstartedDocumentTakesNoMore) {
  MemorySink sink;
  PdfListing unstarted(A4_PAPER, &MemorySink::write, &sink);
  EXPECT_EQ(unstarted.feed("TEXT\r\n"), BOOKLIST_PDF_NOT_DRAWING);
  EXPECT_EQ(unstarted.finish(), BOOKLIST_PDF_NOT_DRAWING);
  EXPECT_TRUE(sink.bytes.empty());

  PdfListing pdf(A4_PAPER, &MemorySink::write, &sink);
  ASSERT_EQ(pdf.start(sheetFontChoice(false)), 0);
  ASSERT_EQ(pdf.finish(), 0);
  const std::string document = sink.bytes;
  EXPECT_EQ(pdf.feed("TEXT\r\n"), BOOKLIST_PDF_NOT_DRAWING);
  EXPECT_EQ(pdf.finish(), BOOKLIST_PDF_NOT_DRAWING);
  EXPECT_EQ(sink.bytes, document);
}

TEST(PdfListingWithoutSupport, StartFailsAndWritesNothing) {
  if (pdfSupported()) GTEST_SKIP() << "this build has PDF support";
  MemorySink sink;
  PdfListing pdf(A4_PAPER, &MemorySink::write, &sink);
  EXPECT_EQ(pdf.start(sheetFontChoice(false)), BOOKLIST_PDF_UNSUPPORTED);
  EXPECT_NE(pdf.feed("TEXT\r\n"), 0);
  EXPECT_NE(pdf.finish(), 0);
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace booklist
