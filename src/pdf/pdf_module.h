// The C interface of the PDF module, booklist-pdf.so: the renderer behind a table of plain
// functions, so that the program maps fontconfig, FreeType, HarfBuzz and libdeflate only
// for a pdf: target.
// The module only draws: printer bytes in, PDF bytes out through the program's write
// function; where those bytes go is the program's business.
#pragma once

#include <cstddef>

extern "C" {

// One PDF being drawn (a PdfListing).
struct BooklistPdfListing;

// A sheet of paper, in points; `name` for people ("A4").
struct BooklistPdfPaper {
  double widthPt;
  double heightPt;
  const char* name;
};

// Takes the next `length` bytes of the document; returns 0, or an errno value when they
// could not be written, which ends the document.
using BooklistPdfWrite = int (*)(void* context, const unsigned char* bytes, std::size_t length);

// How the module reads a font file: `map` gives the bytes of the regular file at `path`,
// opened without waiting (a FIFO, a terminal, a folder or a device is never waited for: it is
// no font), and stores their length; null when there is no regular file to read. `unmap`
// gives back what `map` gave.
// `ownConfiguration` nonzero: the user has a font configuration of their own, which then
// chooses the face (the packaged places are only the quick way when nothing says otherwise).
struct BooklistPdfFiles {
  const unsigned char* (*map)(const char* path, std::size_t* length);
  void (*unmap)(const unsigned char* bytes, std::size_t length);
  int ownConfiguration;
};

// Every int result is 0, an errno value a write returned, or one of the module's own results
// below (all negative); no exception leaves the module.
struct BooklistPdfModule {
  // Starts a listing on `paper` whose bytes go to `write` (called with `context`), the fonts
  // read through `files` and chosen: stores it in `*listing` and returns 0, or stores null
  // and returns why it cannot start.
  int (*create)(BooklistPdfPaper paper, BooklistPdfWrite write, void* context,
                const BooklistPdfFiles* files, BooklistPdfListing** listing);
  // PdfListing::feed and finish; after a failure each returns that failure again.
  int (*feed)(BooklistPdfListing* listing, const char* bytes, std::size_t length);
  int (*finish)(BooklistPdfListing* listing);
  void (*destroy)(BooklistPdfListing* listing);
  // PdfListing::prepare: called while no byte waits, so that finish has less to do.
  void (*prepare)(BooklistPdfListing* listing);
};

// The module's one exported symbol. Its name carries the version of the table: a change to
// the table takes a new name, so that a module built for another table is never used. The
// module is built with hidden visibility; this is all it exports.
[[gnu::visibility("default")]] extern const BooklistPdfModule booklist_pdf_module_v5;

}  // extern "C"

namespace booklist {

// The module's file name (the OUTPUT_NAME of the target booklist_pdf) and its symbol.
inline constexpr char PDF_MODULE_FILE[] = "booklist-pdf.so";
inline constexpr char PDF_MODULE_SYMBOL[] = "booklist_pdf_module_v5";

using PaperSize = BooklistPdfPaper;
inline constexpr PaperSize A4_PAPER{595.2756, 841.8898, "A4"};
inline constexpr PaperSize LETTER_PAPER{612.0, 792.0, "Letter"};

// The module's own results.
inline constexpr int BOOKLIST_PDF_OUT_OF_MEMORY = -1;
inline constexpr int BOOKLIST_PDF_NO_FONT = -2;        // no font with the sheet's glyphs
inline constexpr int BOOKLIST_PDF_RENDER_FAILED = -3;  // the font could not be embedded
inline constexpr int BOOKLIST_PDF_UNSUPPORTED = -4;    // a build without the font libraries
inline constexpr int BOOKLIST_PDF_NOT_DRAWING = -5;    // fed or finished unstarted or after finish

}  // namespace booklist
