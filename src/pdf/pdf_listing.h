// A PDF of the printer's byte stream, drawn as a plain line printer would print it on
// 80 columns and 66 lines a sheet, every byte from 0x20 up as its code-page-437 glyph.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_font.h"
#include "pdf/pdf_module.h"

namespace booklist {

// The sheet of the printer: the same text block, centred, on either paper.
inline constexpr int SHEET_COLUMNS = 80;
inline constexpr int SHEET_LINES = 66;

// Whether this build can draw PDF at all. When it cannot, start() fails.
bool pdfSupported();

// Where a PdfListing's bytes go: returns 0, or an errno value that ends the document.
using PdfWrite = BooklistPdfWrite;

// Where a listing's font comes from: the first of `faces` that loads; with
// `sheetFamilyThenFontconfig`, only a face of the sheet's family, DejaVu Sans Mono, and when
// none loads, fontconfig's DejaVu Sans Mono or the next monospaced face that can be embedded.
struct FontChoice {
  std::vector<FontFace> faces;
  bool sheetFamilyThenFontconfig = false;
};

// The program's own: DejaVu Sans Mono where its package puts it, then fontconfig's; with a
// font configuration of the user's own, fontconfig's alone.
FontChoice sheetFontChoice(bool ownFontConfiguration);

// One PDF being drawn, in one embedded font. Each sheet goes out as a page when it ends;
// the font (a subset of the glyphs used), the outline and the cross-reference table follow
// at finish(). The bytes go to `write` in blocks of 64 KiB (a larger piece as it comes).
// Memory holds one sheet of glyphs, one page's content and one block, and a few bytes a
// page for the closing table, whatever the length.
// The document's title is the first text of its first sheet up to a gap of two blanks, in
// sentence case (a listing's heading gives "Checkbook listing for 1987"); its outline has
// an entry for each page ("Page 3 of 596"); its text extracts as the sheets' lines.
// Results are 0, an errno value `write` returned, or a BOOKLIST_PDF_ result (pdf_module.h).
class PdfListing {
 public:
  // `files` reads the font files; null: HarfBuzz opens them (only for files known to be
  // regular ones).
  PdfListing(PaperSize paper, PdfWrite write, void* context,
             const BooklistPdfFiles* files = nullptr);
  ~PdfListing();
  PdfListing(const PdfListing&) = delete;
  PdfListing& operator=(const PdfListing&) = delete;

  // Takes the font of `choice` and begins the document; BOOKLIST_PDF_NO_FONT when no face
  // of it is a TrueType or OpenType face that loads.
  int start(const FontChoice& choice);

  // Interprets the bytes: CR to the first column, LF to the next line (the column
  // stays), FF to the next sheet, BS one column back, other control bytes nothing; a
  // line that runs past the last line continues on the next sheet. Returns the
  // document's failure, if it has one (then the bytes are not drawn).
  int feed(std::string_view bytes);

  // Makes ahead what finish() will need of the pages so far (the font's subset of the
  // glyphs they use), for a moment when the bytes keep the drawing waiting. The document is
  // the same with or without it.
  void prepare();

  // Ends the last sheet, completes the document and hands over its last bytes.
  int finish();

 private:
  struct State;
  PaperSize paper_;
  std::unique_ptr<State> state_;
};

}  // namespace booklist
