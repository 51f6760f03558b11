// PdfFile: object offsets, zlib streams and the closing table; the string forms of PDF.
#include "pdf/pdf_file.h"

#include <libdeflate.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace booklist {

namespace {

// Bytes go out in blocks of this size (a larger piece as it comes).
constexpr std::size_t BLOCK_SIZE = 64 * 1024;
// libdeflate's fastest level: on the page text it is still smaller than zlib's level 1,
// and a listing takes a fifth less time than at its own level 6, for 5% more bytes.
constexpr int DEFLATE_LEVEL = 1;

constexpr char HEX[] = "0123456789ABCDEF";

// Writes four digits, highest nibble first, so 0xE9 becomes "00E9"; bits above the low 16 are
// dropped.
void appendHex16(std::string& out, unsigned value) {
  for (int shift = 12; shift >= 0; shift -= 4)
    out += HEX[(value >> shift) & 0xF];
}

// A running 64-bit hash of `bytes` from `state`: FNV-1a's step, taken over eight bytes at a
// time (the last few one by one), each product's high half folded down so that every byte
// reaches every bit. The identifier needs a spread, not a standard hash; a byte at a time
// cost a millisecond of the drawing's time on the largest listing.
std::uint64_t fnv(std::uint64_t state, std::string_view bytes) {
  constexpr std::uint64_t PRIME = 0x100000001B3ULL;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    state = (state ^ word) * PRIME;
    state ^= state >> 32;
  }
  for (; at < bytes.size(); ++at)
    state = (state ^ static_cast<unsigned char>(bytes[at])) * PRIME;
  return state;
}

}  // namespace

void appendLiteralString(std::string& out, std::string_view bytes) {
  out += '(';
  for (char c : bytes) {
    switch (c) {
      case '(':
      case ')':
      case '\\':
        out += '\\';
        out += c;
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  out += ')';
}

void appendTextString(std::string& out, std::string_view text) {
  bool ascii = true;
  for (char c : text)
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    appendLiteralString(out, text);
    return;
  }
  out += "<FEFF";
  for (std::size_t i = 0; i < text.size();) {
    // Past the end this yields 0x80, a continuation byte with no payload, so a sequence cut short
    // at the end of the text fills up with zero bits instead of reading beyond the view.
    const auto byte = [&text](std::size_t at) {
      return at < text.size() ? static_cast<unsigned char>(text[at]) : 0x80;
    };
    const unsigned char lead = byte(i);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For C3 A9, 3 is shifted left by 6 and joined with 0x29, giving 0xE9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      code = code << 6 | (byte(i + k) & 0x3F);
    i += length;
    if (code > 0xFFFF) {
      // UTF-16 needs a surrogate pair here: U+1F600 leaves 0xF600, whose upper bits give D83D and
      // whose low ten bits give DE00.
      code -= 0x10000;
      appendHex16(out, 0xD800 | (code >> 10));
      appendHex16(out, 0xDC00 | (code & 0x3FF));
    } else {
      appendHex16(out, code);
    }
  }
  out += '>';
}

void appendNumber(std::string& out, double value) {
  const double rounded = std::round(value * 10000) / 10000;
  char digits[32];
  // A tiny negative value rounds to -0.0; replacing it with 0.0 avoids "-0". An error means the
  // text does not fit the buffer, and "0" is written instead.
  const auto [end, error] = std::to_chars(
      digits, digits + sizeof digits, rounded == 0 ? 0.0 : rounded, std::chars_format::fixed, 4);
  if (error != std::errc{}) {
    out += '0';
    return;
  }
  char* last = end;
  // The four fixed decimals guarantee a point, which stops this loop before the integer digits:
  // "10.0000" shrinks to "10." and then to "10".
  while (last[-1] == '0')
    --last;
  if (last[-1] == '.') --last;
  out.append(digits, last);
}

struct Deflater::State {
  libdeflate_compressor* compressor = nullptr;
};

Deflater::Deflater() : state_(new State) {
  state_->compressor = libdeflate_alloc_compressor(DEFLATE_LEVEL);
}

Deflater::~Deflater() {
  if (state_->compressor != nullptr) libdeflate_free_compressor(state_->compressor);
  delete state_;
}

int Deflater::deflate(std::string_view data, std::string& out) {
  libdeflate_compressor* compressor = state_->compressor;
  if (compressor == nullptr) return BOOKLIST_PDF_OUT_OF_MEMORY;
  out.resize(libdeflate_zlib_compress_bound(compressor, data.size()));
  // The bound is never too small: a result of 0 is impossible, but not taken as data.
  const std::size_t length =
      libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size());
  if (length == 0) return BOOKLIST_PDF_RENDER_FAILED;
  out.resize(length);
  return 0;
}

PdfFile::PdfFile(BooklistPdfWrite write, void* context)
    : write_(write), context_(context), offsets_(1, 0) {
  block_.reserve(BLOCK_SIZE);
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  const std::string seed =
      std::to_string(now) + ':' + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  digest_[0] = fnv(0xCBF29CE484222325ULL, seed);
  digest_[1] = fnv(0x84222325CBF29CE4ULL, seed + "booklist");
}

PdfFile::~PdfFile() = default;

// The callback's nonzero result is kept in error_, which turns every later call into a no-op.
void PdfFile::send(const char* data, std::size_t length) {
  if (error_ != 0 || length == 0) return;
  error_ = write_(context_, reinterpret_cast<const unsigned char*>(data), length);
}

// Counts and hashes bytes as they are accepted, not as they are sent, so written_ is the file
// position of the next byte even while earlier ones still wait in block_.
void PdfFile::put(std::string_view bytes) {
  if (error_ != 0) return;
  written_ += bytes.size();
  digest_[0] = fnv(digest_[0], bytes);
  // The waiting block goes first, so a large piece sent directly below cannot overtake it. The
  // block also stays within its reserved size.
  if (block_.size() + bytes.size() > BLOCK_SIZE) {
    send(block_.data(), block_.size());
    block_.clear();
  }
  if (bytes.size() >= BLOCK_SIZE) {
    send(bytes.data(), bytes.size());
  } else {
    block_ += bytes;
  }
}

void PdfFile::header(std::string_view version) {
  put("%PDF-");
  put(version);
  // Four bytes above 127: the file holds binary data.
  put("\n%\xE2\xE3\xCF\xD3\n");
}

void PdfFile::begin(int number) {
  if (static_cast<std::size_t>(number) >= offsets_.size()) offsets_.resize(number + 1, 0);
  offsets_[number] = written_;
  char line[32];
  char* end = std::to_chars(line, line + sizeof line, number).ptr;
  std::memcpy(end, " 0 obj\n", 7);
  put(std::string_view(line, static_cast<std::size_t>(end + 7 - line)));
}

void PdfFile::object(int number, std::string_view body) {
  begin(number);
  put(body);
  put("\nendobj\n");
}

void PdfFile::stream(int number, std::string_view entries, std::string_view data, bool compress) {
  if (!compress) {
    rawStream(number, entries, data, false);
    return;
  }
  if (lent_ == nullptr && deflater_ == nullptr) deflater_ = std::make_unique<Deflater>();
  Deflater& deflater = lent_ != nullptr ? *lent_ : *deflater_;
  const int failure = deflater.deflate(data, compressed_);
  deflatedStream(number, entries, compressed_, failure);
}

void PdfFile::deflatedStream(int number, std::string_view entries, std::string_view deflated,
                             int failure) {
  if (failure != 0) {
    if (error_ == 0) error_ = failure;
    return;
  }
  rawStream(number, entries, deflated, true);
}

void PdfFile::rawStream(int number, std::string_view entries, std::string_view body,
                        bool compress) {
  begin(number);
  std::string dictionary = "<< /Length " + std::to_string(body.size());
  if (compress) dictionary += " /Filter /FlateDecode";
  if (!entries.empty()) {
    dictionary += ' ';
    dictionary += entries;
  }
  dictionary += " >>\nstream\n";
  put(dictionary);
  put(body);
  put("\nendstream\nendobj\n");
}

void PdfFile::finish(int root, int info) {
  const std::uint64_t table = written_;
  const std::size_t count = std::max<std::size_t>(offsets_.size(), nextObject_);
  offsets_.resize(count, 0);
  std::string out = "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f\r\n";
  out.reserve(out.size() + 20 * count);
  for (std::size_t number = 1; number < count; ++number) {
    // An object reserved and never written is a free entry.
    if (offsets_[number] == 0) {
      out += "0000000000 65535 f\r\n";
      continue;
    }
    // Ten digits, zeros first: "0000001234 00000 n\r\n".
    char entry[] = "0000000000 00000 n\r\n";
    std::uint64_t offset = offsets_[number];
    for (int digit = 9; digit >= 0; --digit, offset /= 10)
      entry[digit] = static_cast<char>('0' + offset % 10);
    out.append(entry, sizeof entry - 1);
  }
  put(out);
  // The identifier: the hashes of the whole file so far and of when and where it was made.
  digest_[1] = fnv(digest_[1] ^ digest_[0], std::to_string(written_));
  std::string id = "<";
  for (std::uint64_t part : digest_)
    for (int shift = 48; shift >= 0; shift -= 16)
      appendHex16(id, static_cast<unsigned>(part >> shift) & 0xFFFF);
  id += '>';
  put("trailer\n<< /Size " + std::to_string(count) + " /Root " + std::to_string(root) +
      " 0 R /Info " + std::to_string(info) + " 0 R /ID [" + id + ' ' + id + "] >>\nstartxref\n" +
      std::to_string(table) + "\n%%EOF\n");
  send(block_.data(), block_.size());
  block_.clear();
}

}  // namespace booklist
