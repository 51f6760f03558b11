// The C interface of the PDF module, booklist-pdf.so: the renderer behind a table of plain
// functions, so that the program maps cairo, pango and fontconfig only for a pdf: target.
#pragma once

#include <cstddef>

extern "C" {

// One PDF being written (a PdfListing on the paper of the user's locale).
struct BooklistPdfListing;

// Every int result is 0, an errno value, or BOOKLIST_PDF_OUT_OF_MEMORY when the renderer ran
// out of memory; no exception leaves the module.
struct BooklistPdfModule {
  // A listing not yet open; null when out of memory.
  BooklistPdfListing* (*create)();
  // PdfListing::open, feed, finish and abandon; abandon is async-signal-safe.
  int (*open)(BooklistPdfListing* listing, const char* path);
  int (*feed)(BooklistPdfListing* listing, const char* bytes, std::size_t length);
  int (*finish)(BooklistPdfListing* listing);
  void (*abandon)(BooklistPdfListing* listing);
  void (*destroy)(BooklistPdfListing* listing);
};

// The module's one exported symbol. Its name carries the version of the table: a change to
// the table takes a new name, so that a module built for another table is never used. The
// module is built with hidden visibility; this is all it exports.
[[gnu::visibility("default")]] extern const BooklistPdfModule booklist_pdf_module_v1;

}  // extern "C"

namespace booklist {

// The module's file name (the OUTPUT_NAME of the target booklist_pdf) and its symbol.
inline constexpr char PDF_MODULE_FILE[] = "booklist-pdf.so";
inline constexpr char PDF_MODULE_SYMBOL[] = "booklist_pdf_module_v1";

inline constexpr int BOOKLIST_PDF_OUT_OF_MEMORY = -1;

}  // namespace booklist
