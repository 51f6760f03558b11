// The line-printer model behind PdfListing and its pages: one content stream a sheet, one
// text move and one string of glyph codes for each inked line of each overstrike layer.
#include "pdf/pdf_listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "pdf/pdf_module.h"
#include "text/cp437.h"

#if BOOKLIST_HAVE_PDF
#include "pdf/pdf_file.h"
#endif

namespace booklist {

namespace {

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char FF = 0x0C;
constexpr unsigned char BS = 0x08;
constexpr unsigned char NBSP = 0xFF;

// What one sheet of paper has received: the glyph bytes struck on each cell, in the order
// they were struck; a second, different byte on the same cell (overstrike) goes into the
// next layer. 0 is a cell not struck.
struct Sheet {
  using Layer = std::array<std::array<unsigned char, SHEET_COLUMNS>, SHEET_LINES>;
  std::vector<Layer> layers = std::vector<Layer>(1);
  bool inked = false;

  void strike(int line, int column, unsigned char byte) {
    inked = true;
    unsigned char& first = layers[0][line][column];
    if (first == 0) {
      first = byte;
      return;
    }
    for (Layer& layer : layers) {
      unsigned char& cell = layer[line][column];
      if (cell == byte) return;
      if (cell == 0) {
        cell = byte;
        return;
      }
    }
    layers.emplace_back()[line][column] = byte;
  }

  void clear() {
    layers.resize(1);
    layers[0] = {};
    inked = false;
  }
};

}  // namespace

#if BOOKLIST_HAVE_PDF

namespace {

// The type size and line pitch of the sheet: 80 columns of DejaVu Sans Mono at 10.5 pt
// are 506 pt wide and 66 lines at 10.8 pt are 713 pt high, which leaves margins of at
// least 0.55 inch on A4 and on Letter alike.
constexpr double FONT_SIZE_PT = 10.5;
constexpr double LINE_PITCH_PT = 10.8;

// The document's title, from the first line of its first sheet (the listing's heading):
// the text up to the first gap of two blanks or more, in sentence case, so that
// "CHECKBOOK LISTING FOR 1987   PAGE 1 OF 2" gives "Checkbook listing for 1987".
std::string titleOfLine(const std::array<unsigned char, SHEET_COLUMNS>& cells) {
  std::string title;
  int blanks = 0;
  for (unsigned char byte : cells) {
    if (byte == 0) {
      if (!title.empty() && ++blanks == 2) break;
      continue;
    }
    if (blanks == 1) title += ' ';
    blanks = 0;
    if (!title.empty() && byte >= 'A' && byte <= 'Z') {
      title += static_cast<char>(byte - 'A' + 'a');
    } else {
      title += glyphUtf8(byte);
    }
  }
  return title;
}

// The name of the CMap that turns the pages' one-byte codes into glyph ids.
constexpr const char* CMAP_NAME = "Booklist-CP437";

// The longest number writeNumber writes.
constexpr std::size_t NUMBER_MOST = 24;

// appendNumber's text of a `value` already rounded to four decimals, written at `out`;
// returns its end.
char* writeNumber(char* out, double value) {
  long long units = std::llround(value * 10000);
  if (units == 0) {
    *out++ = '0';
    return out;
  }
  if (units < 0) {
    *out++ = '-';
    units = -units;
  }
  out = std::to_chars(out, out + 20, units / 10000).ptr;
  int decimals = static_cast<int>(units % 10000);
  if (decimals == 0) return out;
  *out++ = '.';
  for (int place = 1000; decimals != 0; place /= 10) {
    *out++ = static_cast<char>('0' + decimals / place);
    decimals %= place;
  }
  return out;
}

// "D:20260131235959Z", now.
std::string pdfDateNow() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char text[32];
  std::snprintf(text, sizeof text, "D:%04d%02u%02u%02ld%02ld%02lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

// One PDF of sheets in one embedded font: the page objects go out as each sheet is drawn;
// the font (only the glyphs used), its ToUnicode map, the page tree, the outline and the
// document information follow the last page. A page's codes are the printed bytes.
class Renderer {
 public:
  Renderer(PdfWrite write, void* context, const BooklistPdfFiles* files)
      : file_(write, context), font_(files) {
    // One compressor for the pages and the closing streams alike.
    file_.deflateWith(&deflater_);
  }

  int start(PaperSize paper, const FontChoice& choice) {
    paper_ = paper;
    const auto loads = [this](const std::vector<FontFace>& list, std::string_view family) {
      return std::any_of(list.begin(), list.end(), [&](const FontFace& face) {
        return !face.path.empty() && font_.load(face, family);
      });
    };
    if (choice.sheetFamilyThenFontconfig
            ? !loads(choice.faces, SHEET_FAMILY) && !loads(sheetFontCandidates(), {})
            : !loads(choice.faces, {}))
      return BOOKLIST_PDF_NO_FONT;
    // Each byte's glyph and the line's baseline as the sheet's geometry sets them.
    cellWidth_ = font_.advanceOf('M') * FONT_SIZE_PT / 1000;
    const double lineHeight = (font_.ascent() - font_.descent()) * FONT_SIZE_PT / 1000;
    left_ = (paper.widthPt - SHEET_COLUMNS * cellWidth_) / 2;
    // Each line's box is centred on its slot of the pitch.
    baseline_ = (paper.heightPt - SHEET_LINES * LINE_PITCH_PT) / 2 +
                (LINE_PITCH_PT - lineHeight) / 2 + font_.ascent() * FONT_SIZE_PT / 1000;
    for (int byte = 0; byte < 256; ++byte) {
      const char code1 = static_cast<char>(byte);
      std::string literal;
      appendLiteralString(literal, std::string_view(&code1, 1));
      Code& code = codes_[byte];
      code.length = literal.size() - 2;  // without the brackets
      literal.copy(code.bytes, code.length, 1);
    }
    contentStart_ = "BT\n/F1 ";
    appendNumber(contentStart_, FONT_SIZE_PT);
    contentStart_ += " Tf\n";
    catalog_ = file_.reserve();
    pages_ = file_.reserve();
    info_ = file_.reserve();
    outlines_ = file_.reserve();
    fontObject_ = file_.reserve();
    // An OpenType font program in a PDF takes version 1.6.
    file_.header(font_.outlines() == FontOutlines::CFF ? "1.6" : "1.4");
    return file_.error();
  }

  void drawSheet(const Sheet& sheet) {
    if (!titled_) nameDocument(sheet);
    page_.contents = file_.reserve();
    page_.page = file_.reserve();
    pageObjects_.push_back(page_.page);
    makePage(*this, sheet.layers, page_, deflater_);
    emitPage(page_);
  }

  // The objects after the last page and the closing table.
  int end() { return endDocument(); }

  // The font program of the glyphs used so far, kept while no page uses another.
  void prepareFont() {
    if (preparedPages_ == pageObjects_.size()) return;
    preparedPages_ = pageObjects_.size();
    std::vector<std::uint16_t> ids = glyphIds(glyphsUsed());
    if (ids == prepared_.ids) return;
    std::string program = font_.subset(ids);
    if (program.empty()) return;  // finish tries again, and tells
    prepared_ = {std::move(ids), std::move(program)};
  }

  int error() const { return file_.error(); }

 private:
  // One page's content stream, text and deflated, kept between pages.
  struct PageJob {
    int contents = 0;
    int page = 0;
    std::string content;
    std::string deflated;
    std::array<bool, 256> used{};
    int result = 0;
  };

  // A page's content stream from the `layers` of its sheet: one text move and one string of
  // codes for each inked line of each layer, built in one pass, then the whole deflated.
  static void makePage(const Renderer& r, const std::vector<Sheet::Layer>& layers, PageJob& job,
                       Deflater& deflater) {
    std::string& content = job.content;
    content.assign(r.contentStart_);
    job.used.fill(false);
    double x = 0;
    double y = 0;
    for (const Sheet::Layer& layer : layers) {
      for (int line = 0; line < SHEET_LINES; ++line) {
        const auto& cells = layer[line];
        int end = SHEET_COLUMNS;
        while (end > 0 && cells[end - 1] == 0)
          --end;
        if (end == 0) continue;
        int begin = 0;
        while (cells[begin] == 0)
          ++begin;
        // Relative moves, each rounded as written, so that no rounding adds up.
        const double dx = rounded(r.left_ + begin * r.cellWidth_ - x);
        const double dy = rounded(r.paper_.heightPt - r.baseline_ - line * LINE_PITCH_PT - y);
        x += dx;
        y += dy;
        // The move and the line's codes, each already in its escaped form, in one go.
        std::size_t length = content.size();
        content.resize(length + 2 * NUMBER_MOST + 6 + (end - begin) * Code::MOST + 5);
        char* out = content.data() + length;
        out = writeNumber(out, dx);
        *out++ = ' ';
        out = writeNumber(out, dy);
        std::memcpy(out, " Td (", 5);
        out += 5;
        for (int column = begin; column < end; ++column) {
          const unsigned char byte = cells[column] == 0 ? ' ' : cells[column];
          job.used[byte] = true;
          const Code& code = r.codes_[byte];
          std::memcpy(out, code.bytes, Code::MOST);
          out += code.length;
        }
        std::memcpy(out, ") Tj\n", 5);
        out += 5;
        content.resize(static_cast<std::size_t>(out - content.data()));
      }
    }
    content += "ET\n";
    job.result = deflater.deflate(content, job.deflated);
  }

  // A page made, into the file.
  void emitPage(PageJob& job) {
    for (int byte = 0; byte < 256; ++byte)
      used_[byte] = used_[byte] || job.used[byte];
    file_.deflatedStream(job.contents, "", job.deflated, job.result);
    file_.object(job.page, "<< /Type /Page /Parent " + ref(pages_) + " /Contents " +
                               ref(job.contents) + " >>");
  }

  int endDocument() {
    const int pages = static_cast<int>(pageObjects_.size());
    writeOutline();
    if (const int e = writeFont()) return e;

    std::string kids;
    for (int page : pageObjects_)
      kids += ref(page) + ' ';
    std::string tree =
        "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] /MediaBox [0 0 ";
    appendNumber(tree, paper_.widthPt);
    tree += ' ';
    appendNumber(tree, paper_.heightPt);
    tree += "] /Resources << /Font << /F1 " + ref(fontObject_) + " >> >> >>";
    file_.object(pages_, tree);

    std::string info =
        "<< /Creator (booklist) /Producer (booklist) /CreationDate (" + pdfDateNow() + ")";
    if (!title_.empty()) {
      info += " /Title ";
      appendTextString(info, title_);
    }
    file_.object(info_, info + " >>");
    file_.object(catalog_, "<< /Type /Catalog /Pages " + ref(pages_) + " /Outlines " +
                               ref(outlines_) + " >>");
    file_.finish(catalog_, info_);
    return file_.error();
  }

  static std::string ref(int object) { return std::to_string(object) + " 0 R"; }
  static double rounded(double value) { return std::round(value * 10000) / 10000; }

  // The title from the first inked line of the first sheet.
  void nameDocument(const Sheet& sheet) {
    titled_ = true;
    for (const auto& cells : sheet.layers[0]) {
      title_ = titleOfLine(cells);
      if (!title_.empty()) return;
    }
  }

  // An entry for each page, "Page 3 of 596", that opens it.
  void writeOutline() {
    const int pages = static_cast<int>(pageObjects_.size());
    const int first = file_.reserve();
    for (int i = 1; i < pages; ++i)
      file_.reserve();
    const std::string total = std::to_string(pages);
    for (int i = 0; i < pages; ++i) {
      std::string item = "<< /Title ";
      appendTextString(item, "Page " + std::to_string(i + 1) + " of " + total);
      item += " /Parent " + ref(outlines_);
      if (i > 0) item += " /Prev " + ref(first + i - 1);
      if (i + 1 < pages) item += " /Next " + ref(first + i + 1);
      item += " /Dest [" + ref(pageObjects_[i]) + " /XYZ null null 0] >>";
      file_.object(first + i, item);
    }
    file_.object(outlines_, "<< /Type /Outlines /First " + ref(first) + " /Last " +
                                ref(first + pages - 1) + " /Count " + total + " >>");
  }

  // The font of the pages: a Type 0 font over a CID font of the glyphs used, whose CIDs are
  // their glyph ids, an embedded CMap from the pages' one-byte codes to those CIDs, and a
  // ToUnicode map for the text a reader extracts.
  int writeFont() {
    const std::map<std::uint16_t, unsigned char> glyphs = glyphsUsed();
    const std::vector<std::uint16_t> ids = glyphIds(glyphs);
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (std::uint16_t glyph : ids)
      hash = (hash ^ glyph) * 0x100000001B3ULL;
    const bool madeAhead = !prepared_.program.empty() && ids == prepared_.ids;
    const std::string program = madeAhead ? prepared_.program : font_.subset(ids);
    if (program.empty()) return BOOKLIST_PDF_RENDER_FAILED;

    // A subset's name: six capitals from the glyphs it holds, a plus, the font's name.
    std::string name;
    for (int i = 0; i < 6; ++i, hash /= 26)
      name += static_cast<char>('A' + hash % 26);
    name += '+' + font_.postScriptName();

    const bool cff = font_.outlines() == FontOutlines::CFF;
    const int cidFont = file_.reserve();
    const int descriptor = file_.reserve();
    const int fontFile = file_.reserve();
    const int toUnicode = file_.reserve();
    file_.stream(
        fontFile,
        cff ? std::string("/Subtype /OpenType") : "/Length1 " + std::to_string(program.size()),
        program);

    file_.object(descriptor, fontDescriptor(name, fontFile));
    file_.object(cidFont, cidFontDictionary(glyphs, name, descriptor));

    const int encoding = file_.reserve();
    file_.stream(toUnicode, "", toUnicodeMap());
    file_.stream(encoding,
                 "/Type /CMap /CMapName /" + std::string(CMAP_NAME) +
                     " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>",
                 glyphMap());
    file_.object(fontObject_, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding " +
                                  ref(encoding) + " /DescendantFonts [" + ref(cidFont) +
                                  "] /ToUnicode " + ref(toUnicode) + " >>");
    return file_.error();
  }

  // Each glyph used and the first byte drawn with it, whose character it stands for.
  std::map<std::uint16_t, unsigned char> glyphsUsed() const {
    std::map<std::uint16_t, unsigned char> glyphs;
    for (int byte = 255; byte > 0; --byte) {
      if (used_[byte])
        glyphs[font_.glyphOf(static_cast<unsigned char>(byte))] = static_cast<unsigned char>(byte);
    }
    return glyphs;
  }

  static std::vector<std::uint16_t> glyphIds(const std::map<std::uint16_t, unsigned char>& glyphs) {
    std::vector<std::uint16_t> ids;
    ids.reserve(glyphs.size());
    for (const auto& entry : glyphs)
      ids.push_back(entry.first);
    return ids;
  }

  // The descriptor of the font subset `name`, whose program is object `fontFile`.
  std::string fontDescriptor(const std::string& name, int fontFile) const {
    std::string d = "<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
                    std::to_string(font_.fixedPitch() ? 5 : 4) + " /FontBBox [";
    for (double edge : font_.box()) {
      appendNumber(d, std::round(edge));
      d += ' ';
    }
    d += "] /ItalicAngle 0 /Ascent ";
    appendNumber(d, std::round(font_.ascent()));
    d += " /Descent ";
    appendNumber(d, std::round(font_.descent()));
    d += " /CapHeight ";
    appendNumber(d, std::round(font_.capHeight()));
    d += " /StemV 80 ";
    d += font_.outlines() == FontOutlines::CFF ? "/FontFile3 " : "/FontFile2 ";
    return d + ref(fontFile) + " >>";
  }

  // The CID font of the subset `name` over `glyphs`, described by object `descriptor`. The
  // widths are integers (a reader may ignore a real /DW): the space's for all, and each
  // glyph whose own differs.
  std::string cidFontDictionary(const std::map<std::uint16_t, unsigned char>& glyphs,
                                const std::string& name, int descriptor) const {
    const bool cff = font_.outlines() == FontOutlines::CFF;
    const long defaultWidth = std::lround(font_.advanceOf(' '));
    std::string widths;
    for (const auto& [glyph, byte] : glyphs) {
      const long width = std::lround(font_.advanceOf(byte));
      if (width != defaultWidth)
        widths += std::to_string(glyph) + " [" + std::to_string(width) + "] ";
    }
    std::string cid = "<< /Type /Font /Subtype /" +
                      std::string(cff ? "CIDFontType0" : "CIDFontType2") + " /BaseFont /" + name +
                      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                      " /FontDescriptor " +
                      ref(descriptor) + " /DW " + std::to_string(defaultWidth);
    if (!widths.empty()) cid += " /W [" + widths + "]";
    if (!cff) cid += " /CIDToGIDMap /Identity";
    return cid + " >>";
  }

  // The character of each glyph used; .notdef, drawn for a character the font lacks,
  // stands for U+FFFD.
  std::string toUnicodeMap() const {
    return byteMap(
        "/Registry (Adobe) /Ordering (UCS) /Supplement 0", "Booklist-CP437-UCS", 2, "bfchar",
        [this](unsigned char byte) {
          char target[8];
          const char32_t character = font_.glyphOf(byte) == 0 ? 0xFFFD : font_.characterOf(byte);
          std::snprintf(target, sizeof target, "<%04X>", static_cast<unsigned>(character));
          return std::string(target);
        });
  }

  // The page codes' CIDs: each byte drawn is the glyph id of its character (CIDToGIDMap
  // /Identity, or a CFF font keyed by glyph id).
  std::string glyphMap() const {
    return byteMap("/Registry (Adobe) /Ordering (Identity) /Supplement 0", CMAP_NAME, 1, "cidchar",
                   [this](unsigned char byte) { return std::to_string(font_.glyphOf(byte)); });
  }

  // A CMap over one-byte codes, an entry for every byte used: `target` gives what it maps to.
  template <typename Target>
  std::string byteMap(const char* systemInfo, const std::string& name, int type, const char* kind,
                      Target target) const {
    std::string map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
    map += "/CIDSystemInfo << " + std::string(systemInfo) + " >> def\n/CMapName /" + name +
           " def\n/CMapType " + std::to_string(type) +
           " def\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    std::vector<unsigned char> bytes;
    for (int byte = 0; byte < 256; ++byte)
      if (used_[byte]) bytes.push_back(static_cast<unsigned char>(byte));
    char code[8];
    for (std::size_t at = 0; at < bytes.size(); at += 100) {
      const std::size_t count = std::min<std::size_t>(100, bytes.size() - at);
      map += std::to_string(count) + " begin" + kind + "\n";
      for (std::size_t i = at; i < at + count; ++i) {
        std::snprintf(code, sizeof code, "<%02X> ", bytes[i]);
        map += code + target(bytes[i]) + "\n";
      }
      map += "end" + std::string(kind) + "\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return map;
  }

  PdfFile file_;
  SheetFont font_;
  PaperSize paper_{};
  double cellWidth_ = 0;
  double left_ = 0;
  double baseline_ = 0;  // of the first line, below the top of the sheet
  int catalog_ = 0;
  int pages_ = 0;
  int info_ = 0;
  int outlines_ = 0;
  int fontObject_ = 0;
  std::vector<int> pageObjects_;
  std::array<bool, 256> used_{};
  // The font program made ahead, and the pages there were then.
  struct PreparedFont {
    std::vector<std::uint16_t> ids;
    std::string program;
  } prepared_;
  std::size_t preparedPages_ = 0;
  std::string contentStart_;  // what every page's content begins with
  // A byte's code in a page string: the byte itself (the font's CMap gives its glyph),
  // escaped where it is a delimiter or a line end.
  struct Code {
    static constexpr std::size_t MOST = 4;
    char bytes[MOST];
    std::size_t length;
  };
  std::array<Code, 256> codes_{};
  std::string title_;
  bool titled_ = false;
  Deflater deflater_;
  PageJob page_;
};

}  // namespace

bool pdfSupported() {
  return true;
}

#else

std::vector<FontFace> sheetFontCandidates() {
  return {};
}

std::vector<FontFace> packagedSheetFaces() {
  return {};
}

namespace {

struct Renderer {
  Renderer(PdfWrite, void*, const BooklistPdfFiles*) {}
  int start(PaperSize, const FontChoice&) { return BOOKLIST_PDF_UNSUPPORTED; }
  void drawSheet(const Sheet&) {}
  int end() { return BOOKLIST_PDF_UNSUPPORTED; }
  void prepareFont() {}
  int error() const { return 0; }
};

}  // namespace

bool pdfSupported() {
  return false;
}

#endif

struct PdfListing::State {
  State(PdfWrite write, void* context, const BooklistPdfFiles* files)
      : renderer(write, context, files) {}
  Renderer renderer;
  Sheet sheet;
  int line = 0;
  int column = 0;
  int sheetsDone = 0;
  bool started = false;
  bool closed = false;  // finished
  int failure = 0;      // the document's failure: nothing more is drawn

  // Why no more bytes can be drawn, or 0.
  int refusal() const {
    if (failure != 0) return failure;
    return started && !closed ? 0 : BOOKLIST_PDF_NOT_DRAWING;
  }

  // A sheet with nothing printed on it (the one the closing form feed of a listing
  // begins and ends, for one) is left out of the document.
  void endSheet() {
    if (sheet.inked) {
      renderer.drawSheet(sheet);
      ++sheetsDone;
    }
    sheet.clear();
    line = 0;
  }

  void nextLine() {
    if (++line == SHEET_LINES) endSheet();
  }

  void print(unsigned char byte) {
    switch (byte) {
      case CR:
        column = 0;
        return;
      case LF:
        nextLine();
        return;
      case FF:
        endSheet();
        return;
      case BS:
        if (column > 0) --column;
        return;
      default:
        break;
    }
    if (byte < 0x20) return;
    // A byte beyond the last column goes to the start of the next line, as the printer's
    // own line wrap would put it.
    if (column == SHEET_COLUMNS) {
      column = 0;
      nextLine();
    }
    if (byte != ' ' && byte != NBSP) sheet.strike(line, column, byte);
    ++column;
  }
};

PdfListing::PdfListing(PaperSize paper, PdfWrite write, void* context,
                       const BooklistPdfFiles* files)
    : paper_(paper), state_(std::make_unique<State>(write, context, files)) {}

PdfListing::~PdfListing() = default;

FontChoice sheetFontChoice(bool ownFontConfiguration) {
  // A font configuration of the user's own chooses the face.
  return {ownFontConfiguration ? std::vector<FontFace>{} : packagedSheetFaces(), true};
}

int PdfListing::start(const FontChoice& choice) {
  State& state = *state_;
  if (state.started) return BOOKLIST_PDF_NOT_DRAWING;
  state.started = true;
  if (!pdfSupported()) state.failure = BOOKLIST_PDF_UNSUPPORTED;
  if (state.failure == 0) state.failure = state.renderer.start(paper_, choice);
  return state.failure;
}

void PdfListing::prepare() {
  State& state = *state_;
  if (state.refusal() == 0) state.renderer.prepareFont();
}

int PdfListing::feed(std::string_view bytes) {
  State& state = *state_;
  if (const int e = state.refusal()) return e;
  const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = next + bytes.size();
  while (next != end) {
    // Most bytes are glyphs and blanks within the line: a run of them is struck on the
    // line's cells (a blank strikes nothing), the head one column on for each.
    if (*next >= ' ' && state.column < SHEET_COLUMNS) {
      unsigned char* cells = state.sheet.layers[0][state.line].data();
      int column = state.column;
      bool inked = false;
      do {
        const unsigned char byte = *next++;
        if (byte != ' ' && byte != NBSP) {
          inked = true;
          if (cells[column] == 0) {
            cells[column] = byte;
          } else {
            state.sheet.strike(state.line, column, byte);  // may add a layer
            cells = state.sheet.layers[0][state.line].data();
          }
        }
        ++column;
      } while (next != end && *next >= ' ' && column < SHEET_COLUMNS);
      state.column = column;
      state.sheet.inked = state.sheet.inked || inked;
    } else {
      state.print(*next++);
    }
  }
  state.failure = state.renderer.error();
  return state.failure;
}

int PdfListing::finish() {
  State& state = *state_;
  if (const int e = state.refusal()) return e;
  state.closed = true;  // nothing more goes into this document
  state.endSheet();
  // A document holds at least one page, blank when nothing was printed.
  if (state.sheetsDone == 0) state.renderer.drawSheet(state.sheet);
  const int e = state.renderer.end();
  state.failure = e;
  return e;
}

}  // namespace booklist
