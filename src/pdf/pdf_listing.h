// A PDF of the printer's byte stream, drawn as a plain line printer would print it on
// 80 columns and 66 lines a sheet, every byte from 0x20 up as its code-page-437 glyph.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace booklist {

struct PaperSize {
  double widthPt;
  double heightPt;
  const char* name;
};

inline constexpr PaperSize A4_PAPER{595.2756, 841.8898, "A4"};
inline constexpr PaperSize LETTER_PAPER{612.0, 792.0, "Letter"};

// The sheet of the printer: the same text block, centred, on either paper.
inline constexpr int SHEET_COLUMNS = 80;
inline constexpr int SHEET_LINES = 66;

// The paper of a locale name such as "en_US.UTF-8", by its territory: Letter for the
// countries that use it, A4 for every other territory and for C, POSIX and "".
PaperSize paperForLocaleName(std::string_view localeName);

// The user's paper: the dimensions of LC_PAPER's locale (LC_ALL, else LC_PAPER, else LANG)
// when it is installed, else by the territory of that locale name.
PaperSize paperFromLocale();

// Whether this build can write PDF at all. When it cannot, open() and finish() fail.
bool pdfSupported();

// One PDF being written. Pages are drawn as the bytes arrive and streamed to a temporary
// file beside the target path; only a complete document is renamed into place, so a
// failure or an abandoned listing leaves the path as it was and no temporary file behind.
// Memory holds one sheet of glyphs and the renderer's per-page state, whatever the length.
// The document's title is the first text of its first sheet up to a gap of two blanks, in
// sentence case (a listing's heading gives "Checkbook listing for 1987"); its outline has
// an entry for each page ("Page 3 of 596"); its text extracts as the sheets' lines.
class PdfListing {
 public:
  explicit PdfListing(PaperSize paper);
  ~PdfListing();  // without a successful finish(), the temporary file is removed
  PdfListing(const PdfListing&) = delete;
  PdfListing& operator=(const PdfListing&) = delete;

  // Prepares the document for `path`: refuses a path that is a directory, a device or an
  // unwritable file, and creates the temporary file. Returns 0 or an errno value.
  int open(const std::string& path);

  // Interprets the bytes: CR to the first column, LF to the next line (the column
  // stays), FF to the next sheet, BS one column back, other control bytes nothing; a
  // line that runs past the last line continues on the next sheet. Ignored when the
  // document is not open or has already failed.
  void feed(std::string_view bytes);

  // Ends the last sheet, completes the document, flushes it to the disk and renames it
  // to the path. Returns 0 or an errno value (EIO for a rendering failure); after a
  // failure nothing of the document remains.
  int finish();

  // Removes the temporary file. Safe inside a signal handler: it only calls unlink().
  void abandon() noexcept;

 private:
  struct State;
  PaperSize paper_;
  std::unique_ptr<State> state_;
};

}  // namespace booklist
