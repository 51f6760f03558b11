// Test support: grey pictures of PDF pages and of PNG files, and qpdf's check.
#include "support/pdf_picture.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "support/process.h"

namespace booklist::testkit {

namespace {

// The four bytes from `at`, most significant first: 00 00 01 02 gives 258. The caller makes sure
// that they lie within `bytes`.
std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The filtered scan lines of a PNG of `channels` bytes a pixel back to their pixels, of
// which the first channel is kept (the grey, or the red of a grey picture stored as RGB).
bool unfilter(const std::string& data, int channels, GreyPicture& picture) {
  const std::size_t stride = static_cast<std::size_t>(picture.width) * channels;
  // Each row is one filter byte and then `stride` bytes, so a 2 by 2 RGB picture needs (6 + 1) * 2
  // = 14. The exact match keeps the indexing of `data` below in range.
  if (data.size() != (stride + 1) * static_cast<std::size_t>(picture.height)) return false;
  // The row above the first one counts as zeros.
  std::string previous(stride, '\0');
  std::string line(stride, '\0');
  picture.pixels.clear();
  for (int y = 0; y < picture.height; ++y) {
    const unsigned char filter = static_cast<unsigned char>(data[y * (stride + 1)]);
    for (std::size_t x = 0; x < stride; ++x) {
      const int raw = static_cast<unsigned char>(data[y * (stride + 1) + 1 + x]);
      const auto at = [](const std::string& bytes, std::size_t i) {
        return static_cast<int>(static_cast<unsigned char>(bytes[i]));
      };
      // The neighbour is the same channel one pixel back, not the byte before: with 3 channels, x
      // = 4 looks at x = 1. The first pixel of a row has none and takes 0.
      const int left = x >= static_cast<std::size_t>(channels) ? at(line, x - channels) : 0;
      const int up = at(previous, x);
      const int upLeft = x >= static_cast<std::size_t>(channels) ? at(previous, x - channels) : 0;
      int predictor = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          predictor = left;
          break;
        case 2:
          predictor = up;
          break;
        case 3:
          predictor = (left + up) / 2;
          break;
        case 4: {
          // The Paeth predictor takes the neighbour closest to left + up - upLeft, a tie going to
          // left, then up. With left 10, up 20 and upLeft 15, p is 15, the distances are 5, 5 and
          // 0, and upLeft is taken.
          const int p = left + up - upLeft;
          const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
          predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
          break;
        }
        default:
          return false;
      }
      // Sums wrap at 256, as the filters are defined: 250 + 10 gives 4.
      line[x] = static_cast<char>((raw + predictor) & 0xFF);
    }
    for (std::size_t x = 0; x < stride; x += channels)
      picture.pixels += line[x];
    // The finished row becomes the one above. The older row now in `line` does no harm, since only
    // bytes already rewritten are read from it.
    previous.swap(line);
  }
  return true;
}

}  // namespace

GreyPicture pdfPagePicture(const std::string& pdf, int page, int dpi) {
  const std::string p = std::to_string(page);
  // The same page as first and last makes pdftoppm write a single picture to standard output.
  const std::string pgm = commandOutput("pdftoppm -gray -r " + std::to_string(dpi) + " -f " + p +
                                        " -l " + p + " '" + pdf + "' 2>/dev/null");
  GreyPicture picture;
  int maxValue = 0;
  std::istringstream in(pgm);
  std::string magic;
  in >> magic >> picture.width >> picture.height >> maxValue;
  // Exactly one whitespace byte parts the header from the pixels. Skipping more could swallow
  // pixels whose values happen to be whitespace.
  in.get();
  if (magic != "P5" || !in) return {};
  picture.pixels = pgm.substr(static_cast<std::size_t>(in.tellg()));
  if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) return {};
  return picture;
}

GreyPicture pngPicture(const std::string& path) {
  const std::string png = readFile(path);
  // 33 bytes are the signature (8) and a whole IHDR chunk (4 + 4 + 13 + 4).
  if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
  GreyPicture picture;
  int channels = 1;
  std::string compressed;
  // A chunk is its length, type, data and checksum, so 12 bytes surround the data. The checksum is
  // passed over without being compared.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = bigEndian32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) return {};
    if (type == "IHDR") {
      picture.width = static_cast<int>(bigEndian32(png, at + 8));
      picture.height = static_cast<int>(bigEndian32(png, at + 12));
      // Bit depth 8, grey or RGB, no interlace.
      if (png[at + 16] != 8 || (png[at + 17] != 0 && png[at + 17] != 2) || png[at + 20] != 0)
        return {};
      channels = png[at + 17] == 2 ? 3 : 1;
    } else if (type == "IDAT") {
      // The IDAT chunks together hold one zlib stream, which can be cut anywhere, so they are
      // joined before unpacking.
      compressed += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  // Sized for exactly the rows the header promises: a longer stream makes uncompress fail, and a
  // shorter one is cut to its real size below and then refused by unfilter.
  std::string data((static_cast<std::size_t>(picture.width) * channels + 1) * picture.height, '\0');
  uLongf size = static_cast<uLongf>(data.size());
  if (uncompress(reinterpret_cast<Bytef*>(data.data()), &size,
                 reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK)
    return {};
  data.resize(size);
  if (!unfilter(data, channels, picture)) return {};
  return picture;
}

double differingShare(const GreyPicture& a, const GreyPicture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1;
  // The box starts inside out, so that the first dark pixel sets all four sides; `right` still at
  // -1 means that no pixel was dark.
  int left = a.width, top = a.height, right = -1, bottom = -1;
  const auto dark = [](const GreyPicture& p, std::size_t i) {
    return static_cast<unsigned char>(p.pixels[i]) < 128;
  };
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
      if (!dark(a, i) && !dark(b, i)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return 1;
  long differing = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
      const int d =
          static_cast<unsigned char>(a.pixels[i]) - static_cast<unsigned char>(b.pixels[i]);
      if (std::abs(d) > 64) ++differing;
    }
  }
  // Both edges belong to the box, hence the + 1: columns 10 to 19 and rows 5 to 9 make 50 pixels,
  // and 5 differing ones give 0.1.
  return static_cast<double>(differing) / ((right - left + 1.0) * (bottom - top + 1.0));
}

bool qpdfInstalled() {
  return std::system("command -v qpdf >/dev/null 2>&1") == 0;
}

std::string qpdfProblems(const std::string& pdf) {
  // qpdf exits 0 when sound, 3 on warnings, 2 on errors.
  const std::string report = commandOutput("qpdf --check '" + pdf + "' 2>&1; echo \"exit $?\"");
  return report.ends_with("exit 0\n") ? "" : report;
}

}  // namespace booklist::testkit
