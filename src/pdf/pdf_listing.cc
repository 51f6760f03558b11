// The line-printer model behind PdfListing, its drawing with cairo (pango and fontconfig
// choose the glyphs once) and the blocks its bytes go out in.
#include "pdf/pdf_listing.h"

#include "pdf/pdf_module.h"
#include "text/cp437.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#if BOOKLIST_HAVE_PDF
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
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

namespace {

// What the document has written: cairo hands it over in small pieces, which go out in
// blocks. The first failure of a write is the document's, and nothing goes out after it.
struct Output {
  static constexpr std::size_t BLOCK_SIZE = 64 * 1024;

  PdfWrite sink = nullptr;
  void* context = nullptr;
  int error = 0;
  std::vector<unsigned char> block;

  bool write(const unsigned char* data, std::size_t length) {
    if (error != 0) return false;
    if (block.size() + length > BLOCK_SIZE && !flush()) return false;
    if (length >= BLOCK_SIZE) return send(data, length);
    block.insert(block.end(), data, data + length);
    return true;
  }

  bool flush() {
    if (error != 0) return false;
    const bool ok = block.empty() || send(block.data(), block.size());
    block.clear();
    return ok;
  }

  bool send(const unsigned char* data, std::size_t length) {
    error = sink(context, data, length);
    return error == 0;
  }
};

}  // namespace

#if BOOKLIST_HAVE_PDF

namespace {

// The type size and line pitch of the sheet: 80 columns of DejaVu Sans Mono at 10.5 pt
// are 506 pt wide and 66 lines at 10.8 pt are 713 pt high, which leaves margins of at
// least 0.55 inch on A4 and on Letter alike.
constexpr const char* FONT_FAMILY = "DejaVu Sans Mono,monospace";
constexpr double FONT_SIZE_PT = 10.5;
constexpr double LINE_PITCH_PT = 10.8;

template <typename T, void (*release)(T*)>
struct Releaser {
  void operator()(T* p) const { release(p); }
};
template <typename T>
void unrefObject(T* p) {
  g_object_unref(p);
}
using SurfacePtr =
    std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_t, cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Releaser<cairo_t, cairo_destroy>>;
using FontMapPtr = std::unique_ptr<PangoFontMap, Releaser<PangoFontMap, unrefObject>>;
using ContextPtr = std::unique_ptr<PangoContext, Releaser<PangoContext, unrefObject>>;
using LayoutPtr = std::unique_ptr<PangoLayout, Releaser<PangoLayout, unrefObject>>;
using FontPtr = std::unique_ptr<PangoFont, Releaser<PangoFont, unrefObject>>;
using DescriptionPtr = std::unique_ptr<PangoFontDescription,
                                       Releaser<PangoFontDescription, pango_font_description_free>>;

cairo_status_t writeToOutput(void* closure, const unsigned char* data, unsigned int length) {
  return static_cast<Output*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                            : CAIRO_STATUS_WRITE_ERROR;
}

int resultOfCairo(cairo_status_t status) {
  if (status == CAIRO_STATUS_SUCCESS) return 0;
  return status == CAIRO_STATUS_NO_MEMORY ? BOOKLIST_PDF_OUT_OF_MEMORY : BOOKLIST_PDF_RENDER_FAILED;
}

// Renderers alive now. Cairo and fontconfig keep font caches for the whole process, which
// leak checkers report at exit; they are released then, once no renderer uses them.
int liveRenderers = 0;

// The threads of the process now, from /proc/self/status; 0 when unknown.
int threadCount() {
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return 0;
  int count = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "Threads: %d", &count) == 1) break;
  }
  std::fclose(status);
  return count;
}

// Pango sets up fontconfig in short-lived threads of its own. The caches are released only
// once those have ended (waiting at most half a second): released under a running one,
// cairo's or fontconfig's own assertion would end the program, as it did after a quick
// error end.
void releaseFontCaches() {
  if (liveRenderers != 0) return;
  for (int wait = 0; wait < 500 && threadCount() > 1; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (threadCount() != 1) return;
  cairo_debug_reset_static_data();
  FcFini();
}

struct LiveRenderer {
  LiveRenderer() {
    static const bool registered = std::atexit(releaseFontCaches) == 0;
    (void)registered;
    ++liveRenderers;
  }
  ~LiveRenderer() { --liveRenderers; }
  LiveRenderer(const LiveRenderer&) = delete;
  LiveRenderer& operator=(const LiveRenderer&) = delete;
};

// How one byte is drawn: the glyph of its code-page-437 character in the font that pango
// chose for it (the main font, or a fallback font for a character the main font lacks),
// and the baseline of a line set in that font, below the top of the line's box.
struct ByteGlyph {
  int font = -1;  // index into Renderer::fonts; -1 draws nothing
  unsigned long glyph = 0;
  double baseline = 0;
  std::string_view text;  // the character's UTF-8, for the text a reader extracts
};

// The glyphs, their texts and clusters of one run of a line in one font, kept between
// lines so that drawing a line allocates nothing.
struct GlyphRun {
  std::string text;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;

  void clear() {
    text.clear();
    glyphs.clear();
    clusters.clear();
  }

  void add(const ByteGlyph& glyph, double x, double y) {
    text += glyph.text;
    glyphs.push_back(cairo_glyph_t{glyph.glyph, x, y});
    clusters.push_back(cairo_text_cluster_t{static_cast<int>(glyph.text.size()), 1});
  }
};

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

// The document being drawn: a cairo PDF surface that streams into the Output. Pango and
// fontconfig choose the fonts and the glyph of every byte once; each line of a sheet is
// then drawn as glyphs on the fixed grid, with no text layout.
struct Renderer {
  std::optional<LiveRenderer> live;  // first, so that it ends after everything below
  SurfacePtr surface;
  CairoPtr cr;
  FontMapPtr fontMap;                             // a map of its own, released with the document
  std::vector<FontPtr> fonts;                     // the main font first, then any fallback fonts
  std::vector<cairo_scaled_font_t*> scaledFonts;  // owned by `fonts`
  double cellWidth = 0;
  double left = 0;
  double top = 0;
  std::array<ByteGlyph, 256> byteGlyphs;
  ByteGlyph blank;             // the space, drawn between the inked cells of a line
  std::vector<GlyphRun> runs;  // one a font
  int pages = 0;
  bool titled = false;

  int start(Output& output, PaperSize paper) {
    live.emplace();
    surface.reset(
        cairo_pdf_surface_create_for_stream(writeToOutput, &output, paper.widthPt, paper.heightPt));
    if (int e = resultOfCairo(cairo_surface_status(surface.get()))) return e;
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "booklist");
    cr.reset(cairo_create(surface.get()));
    if (int e = resultOfCairo(cairo_status(cr.get()))) return e;

    fontMap.reset(pango_cairo_font_map_new());
    const ContextPtr context(pango_font_map_create_context(fontMap.get()));
    pango_cairo_update_context(cr.get(), context.get());
    // Points are the document's units; unhinted, unrounded advances keep every column on
    // its exact place.
    pango_cairo_context_set_resolution(context.get(), 72.0);
    pango_context_set_round_glyph_positions(context.get(), FALSE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);

    const DescriptionPtr description(pango_font_description_from_string(FONT_FAMILY));
    pango_font_description_set_size(description.get(),
                                    static_cast<int>(FONT_SIZE_PT * PANGO_SCALE));
    const LayoutPtr layout(pango_layout_new(context.get()));
    pango_layout_set_font_description(layout.get(), description.get());
    const FontPtr mainFont(
        pango_font_map_load_font(fontMap.get(), context.get(), description.get()));
    if (mainFont == nullptr) return BOOKLIST_PDF_NO_FONT;
    fonts.push_back(FontPtr(PANGO_FONT(g_object_ref(mainFont.get()))));

    // Each character set once on its own: the font and the glyph pango gives it.
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
      const std::string_view text = glyphUtf8(static_cast<unsigned char>(byte));
      pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
      byteGlyphs[byte] = glyphOf(layout.get(), text);
    }
    blank = byteGlyphs[' '];
    scaledFonts.clear();
    for (const FontPtr& font : fonts) {
      scaledFonts.push_back(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font.get())));
      if (scaledFonts.back() == nullptr) return BOOKLIST_PDF_NO_FONT;
    }
    runs.resize(fonts.size());
    if (blank.font != 0) return BOOKLIST_PDF_NO_FONT;

    constexpr std::string_view SAMPLE = "MMMMMMMMMM";
    pango_layout_set_text(layout.get(), SAMPLE.data(), static_cast<int>(SAMPLE.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    cellWidth = static_cast<double>(logical.width) / PANGO_SCALE / SAMPLE.size();
    const double lineHeight = static_cast<double>(logical.height) / PANGO_SCALE;
    left = (paper.widthPt - SHEET_COLUMNS * cellWidth) / 2;
    // Each line's box is centred on its slot of the pitch.
    top = (paper.heightPt - SHEET_LINES * LINE_PITCH_PT) / 2 + (LINE_PITCH_PT - lineHeight) / 2;
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    return 0;
  }

  // The glyph of the one character set in `layout`; its font joins `fonts` when new.
  ByteGlyph glyphOf(PangoLayout* layout, std::string_view text) {
    ByteGlyph result;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (line == nullptr || line->runs == nullptr) return result;
    const auto* run = static_cast<const PangoGlyphItem*>(line->runs->data);
    if (run->glyphs->num_glyphs != 1) return result;
    const PangoGlyph glyph = run->glyphs->glyphs[0].glyph;
    if (glyph == PANGO_GLYPH_EMPTY || (glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) return result;
    PangoFont* font = run->item->analysis.font;
    std::size_t index = 0;
    while (index < fonts.size() && fonts[index].get() != font)
      ++index;
    if (index == fonts.size()) fonts.push_back(FontPtr(PANGO_FONT(g_object_ref(font))));
    result.font = static_cast<int>(index);
    result.glyph = glyph;
    result.baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    result.text = text;
    return result;
  }

  // One line of one layer into the runs: the main font's run from the first column to
  // the last inked cell, with a blank on every cell it does not ink, and the glyphs of
  // any fallback font in the run of that font.
  void addLine(const std::array<unsigned char, SHEET_COLUMNS>& cells, double y) {
    int end = SHEET_COLUMNS;
    while (end > 0 && byteGlyphs[cells[end - 1]].font < 0)
      --end;
    int begin = 0;
    while (begin < end && byteGlyphs[cells[begin]].font < 0)
      ++begin;
    for (int column = begin; column < end; ++column) {
      const ByteGlyph& glyph = byteGlyphs[cells[column]];
      const double x = left + column * cellWidth;
      if (glyph.font != 0) runs[0].add(blank, x, y + blank.baseline);
      if (glyph.font >= 0) runs[glyph.font].add(glyph, x, y + glyph.baseline);
    }
  }

  // A sheet is drawn with one call a font: cairo's cost is mostly per call, not per glyph.
  void drawSheet(const Sheet& sheet) {
    if (!titled) nameDocument(sheet);
    for (GlyphRun& run : runs)
      run.clear();
    for (const Sheet::Layer& layer : sheet.layers) {
      for (int line = 0; line < SHEET_LINES; ++line) {
        addLine(layer[line], top + line * LINE_PITCH_PT);
      }
    }
    for (std::size_t font = 0; font < runs.size(); ++font) {
      const GlyphRun& run = runs[font];
      if (run.glyphs.empty()) continue;
      cairo_set_scaled_font(cr.get(), scaledFonts[font]);
      cairo_show_text_glyphs(cr.get(), run.text.data(), static_cast<int>(run.text.size()),
                             run.glyphs.data(), static_cast<int>(run.glyphs.size()),
                             run.clusters.data(), static_cast<int>(run.clusters.size()),
                             cairo_text_cluster_flags_t{});
    }
    cairo_show_page(cr.get());
    ++pages;
  }

  // The title from the first inked line of the first sheet.
  void nameDocument(const Sheet& sheet) {
    titled = true;
    for (const auto& cells : sheet.layers[0]) {
      const std::string title = titleOfLine(cells);
      if (title.empty()) continue;
      cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
      return;
    }
  }

  // Completes the document, with an outline entry for each page; the Output receives its
  // last pieces.
  int end() {
    const std::string total = std::to_string(pages);
    for (int page = 1; page <= pages; ++page) {
      const std::string number = std::to_string(page);
      const std::string name = "Page " + number + " of " + total;
      const std::string target = "page=" + number;
      cairo_pdf_surface_add_outline(surface.get(), CAIRO_PDF_OUTLINE_ROOT, name.c_str(),
                                    target.c_str(), cairo_pdf_outline_flags_t{});
    }
    runs.clear();
    scaledFonts.clear();
    fonts.clear();
    fontMap.reset();
    cr.reset();
    cairo_surface_finish(surface.get());
    const int e = resultOfCairo(cairo_surface_status(surface.get()));
    surface.reset();
    return e;
  }
};

}  // namespace

bool pdfSupported() {
  return true;
}

#else

namespace {

struct Renderer {
  int start(Output&, PaperSize) { return BOOKLIST_PDF_UNSUPPORTED; }
  void drawSheet(const Sheet&) {}
  int end() { return BOOKLIST_PDF_UNSUPPORTED; }
};

}  // namespace

bool pdfSupported() {
  return false;
}

#endif

struct PdfListing::State {
  Output output;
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

PdfListing::PdfListing(PaperSize paper, PdfWrite write, void* context)
    : paper_(paper), state_(std::make_unique<State>()) {
  state_->output.sink = write;
  state_->output.context = context;
}

PdfListing::~PdfListing() = default;

int PdfListing::start() {
  State& state = *state_;
  if (state.started) return BOOKLIST_PDF_NOT_DRAWING;
  state.started = true;
  if (!pdfSupported()) state.failure = BOOKLIST_PDF_UNSUPPORTED;
  if (state.failure == 0) state.failure = state.renderer.start(state.output, paper_);
  if (state.failure == 0) state.failure = state.output.error;
  return state.failure;
}

int PdfListing::feed(std::string_view bytes) {
  State& state = *state_;
  if (const int e = state.refusal()) return e;
  for (char c : bytes)
    state.print(static_cast<unsigned char>(c));
  state.failure = state.output.error;
  return state.failure;
}

int PdfListing::finish() {
  State& state = *state_;
  if (const int e = state.refusal()) return e;
  state.closed = true;  // nothing more goes into this document
  state.endSheet();
  // A document holds at least one page, blank when nothing was printed.
  if (state.sheetsDone == 0) state.renderer.drawSheet(state.sheet);
  int e = state.renderer.end();
  if (!state.output.flush()) e = state.output.error;
  state.failure = e;
  return e;
}

}  // namespace booklist
