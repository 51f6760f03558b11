// The bytes of a PDF file: numbered objects written as they come, streams compressed with
// libdeflate (each stream is one buffer, which is what it is fastest at), and the cross-reference
// table, the trailer and the file identifier at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_module.h"

namespace booklist {

// A PDF literal string: `(`, `)` and `\` escaped, and CR and LF written as \r and \n so
// that no reader's line-end handling changes the bytes.
void appendLiteralString(std::string& out, std::string_view bytes);

// A text string of the document (a title, an outline entry): a literal of its bytes when
// the UTF-8 `text` is ASCII, else UTF-16BE with a byte-order mark, in hex.
void appendTextString(std::string& out, std::string_view text);

// A number with at most four decimals and no trailing zeros ("10.5", "-3", "82.714").
void appendNumber(std::string& out, double value);

// A zlib compressor at the file's level, for streams deflated before they are written.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // `data` as a zlib stream in `out` (resized to it): 0, or BOOKLIST_PDF_OUT_OF_MEMORY when no
  // compressor could be had, BOOKLIST_PDF_RENDER_FAILED when it failed.
  int deflate(std::string_view data, std::string& out);

 private:
  struct State;
  State* state_;
};

class PdfFile {
 public:
  // The first failure of `write` is the file's: nothing goes out after it.
  PdfFile(BooklistPdfWrite write, void* context);
  ~PdfFile();
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // The next free object number.
  int reserve() { return nextObject_++; }

  // Writes the header line; `version` like "1.4".
  void header(std::string_view version);
  // Object `number` (from reserve) with the body `dictionary` ("<< ... >>" or any value).
  void object(int number, std::string_view body);
  // Object `number`, a stream of `data` with `dictionary`'s entries (without the brackets)
  // besides /Length and, when it is compressed, /Filter.
  void stream(int number, std::string_view entries, std::string_view data, bool compress = true);
  // The same for `deflated`, a zlib stream made by a Deflater (or `failure`, its result, which
  // then becomes the file's).
  void deflatedStream(int number, std::string_view entries, std::string_view deflated,
                      int failure = 0);
  // The cross-reference table and the trailer naming `root` and `info`; the last bytes
  // go out.
  void finish(int root, int info);

  // The compressor of stream() from now on (the pages' own), so that the file needs none of
  // its own; null: its own, made when first needed.
  void deflateWith(Deflater* deflater) { lent_ = deflater; }

  // 0, or the failure of the first write that failed (or BOOKLIST_PDF_OUT_OF_MEMORY when no
  // compressor could be had).
  int error() const { return error_; }

 private:
  void put(std::string_view bytes);
  void send(const char* data, std::size_t length);
  void begin(int number);

  BooklistPdfWrite write_;
  void* context_;
  int error_ = 0;
  std::uint64_t written_ = 0;
  std::vector<std::uint64_t> offsets_;  // by object number; 0 for none
  int nextObject_ = 1;
  std::string block_;        // bytes waiting to go out
  std::string compressed_;   // a stream's deflated bytes, kept between streams
  std::uint64_t digest_[2];  // two running hashes of every byte, for the identifier
  std::unique_ptr<Deflater> deflater_;
  Deflater* lent_ = nullptr;
  void rawStream(int number, std::string_view entries, std::string_view body, bool deflated);
};

}  // namespace booklist
