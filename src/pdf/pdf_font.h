// The one font of a sheet: fontconfig finds its file, FreeType gives the glyph and advance
// of each code-page-437 character, and HarfBuzz's subsetter cuts out the glyphs a document
// used, each keeping its glyph id.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_module.h"

namespace booklist {

// A face in a font file: `index` picks it in a collection (0 for a single font).
struct FontFace {
  std::string path;
  int index = 0;
};

// The sheet's family.
inline constexpr char SHEET_FAMILY[] = "DejaVu Sans Mono";

// The sheet's family, DejaVu Sans Mono, at the places where the systems' packages install
// it: the files that are there (no font configuration is read).
std::vector<FontFace> packagedSheetFaces();

// The faces fontconfig gives for the sheet's family, DejaVu Sans Mono, and the monospaced
// TrueType and OpenType faces after it, best first (at most a few); none when there is none.
std::vector<FontFace> sheetFontCandidates();

// Whether a 'CFF ' table is CID-keyed (its top DICT starts with ROS). Such a font's glyphs
// are chosen by CID, not by glyph id, so it cannot take the pages' codes.
bool cffIsCidKeyed(std::string_view table);

// The kind of font program, which decides how a PDF embeds it.
enum class FontOutlines { TRUETYPE, CFF };

// A loaded font, its metrics in thousandths of the em (the PDF's glyph space).
class SheetFont {
 public:
  // `files` reads the font files; null: HarfBuzz opens them.
  explicit SheetFont(const BooklistPdfFiles* files = nullptr);
  ~SheetFont();
  SheetFont(const SheetFont&) = delete;
  SheetFont& operator=(const SheetFont&) = delete;

  // Reads the face: returns false when it is no scalable TrueType or OpenType face with a
  // Unicode map (or one whose CFF outlines are CID-keyed), or, when `family` is given, not
  // the upright regular face of that family.
  bool load(const FontFace& face, std::string_view family = {});

  // The glyph of each byte's code-page-437 character, 0 (.notdef) where the font has none.
  std::uint16_t glyphOf(unsigned char byte) const { return glyphs_[byte]; }
  // The character of each byte.
  char32_t characterOf(unsigned char byte) const { return characters_[byte]; }
  // The advance of a byte's glyph, in thousandths of the em, unrounded.
  double advanceOf(unsigned char byte) const { return advances_[byte]; }

  FontOutlines outlines() const { return outlines_; }
  const std::string& postScriptName() const { return postScriptName_; }
  double ascent() const { return ascent_; }
  double descent() const { return descent_; }  // negative, below the baseline
  double capHeight() const { return capHeight_; }
  const std::array<double, 4>& box() const { return box_; }
  bool fixedPitch() const { return fixedPitch_; }

  // The font program holding only `glyphs` (and .notdef), every glyph at its own id: a
  // TrueType font or, for CFF outlines, an OpenType font. Empty when subsetting failed.
  std::string subset(const std::vector<std::uint16_t>& glyphs) const;

 private:
  struct Source;
  const BooklistPdfFiles* files_;
  std::unique_ptr<Source> source_;
  std::array<std::uint16_t, 256> glyphs_{};
  std::array<char32_t, 256> characters_{};
  std::array<double, 256> advances_{};
  FontOutlines outlines_ = FontOutlines::TRUETYPE;
  std::string postScriptName_;
  double ascent_ = 0;
  double descent_ = 0;
  double capHeight_ = 0;
  std::array<double, 4> box_{};
  bool fixedPitch_ = false;
};

}  // namespace booklist
