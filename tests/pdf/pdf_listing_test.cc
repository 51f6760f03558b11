// PdfListing: the PDF of a listing's printer bytes, drawn into memory and read back with
// poppler-utils (pdfinfo, pdftotext, pdftoppm); and its write failures.
#include "pdf/pdf_listing.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pdf_module.h"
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
    if (!pdfSupported()) GTEST_SKIP() << "this build has no PDF support (cairo, pango)";
    if (!popplerInstalled()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) not installed";
  }

  // The PDF of `bytes`, fed in pieces of `piece` bytes, drawn into memory and put at
  // dir/listing.pdf for the readers; returns that path.
  std::string render(const std::string& bytes, PaperSize paper = A4_PAPER,
                     std::size_t piece = 4096) {
    MemorySink sink;
    PdfListing pdf(paper, &MemorySink::write, &sink);
    EXPECT_EQ(pdf.start(), 0);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      EXPECT_EQ(pdf.feed(std::string_view(bytes).substr(at, piece)), 0);
    }
    EXPECT_EQ(pdf.finish(), 0);
    const std::string path = dir.file("listing.pdf");
    testkit::writeFile(path, sink.bytes);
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

// The document goes out in blocks, not in cairo's many small pieces.
TEST_F(PdfListingTest, BytesGoOutInBlocks) {
  MemorySink sink;
  PdfListing pdf(A4_PAPER, &MemorySink::write, &sink);
  ASSERT_EQ(pdf.start(), 0);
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
      int result = pdf.start();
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
  ASSERT_EQ(pdf.start(), 0);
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
  EXPECT_EQ(pdf.start(), BOOKLIST_PDF_UNSUPPORTED);
  EXPECT_NE(pdf.feed("TEXT\r\n"), 0);
  EXPECT_NE(pdf.finish(), 0);
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace booklist
