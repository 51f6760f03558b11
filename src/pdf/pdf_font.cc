// The sheet's font through fontconfig, FreeType and HarfBuzz's subsetter. Each library is
// used in one place and let go there: fontconfig only while the face is looked up (a
// configuration of its own, destroyed at once), FreeType only while the face is measured;
// the font file stays mapped in one HarfBuzz blob until the document's fonts are written.
#include "pdf/pdf_font.h"

#include <cmath>
#include <optional>
#include <string_view>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include <hb-subset.h>
#include <hb.h>

#include "text/cp437.h"

namespace booklist {

namespace {

constexpr const char* FALLBACK_FAMILY = "monospace";

// Where the systems' packages put the sheet's face (Debian and its kin, Fedora, Arch): found
// there, it needs no font configuration read at all.
constexpr const char* PACKAGED_SHEET_FONTS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu-sans-mono-fonts/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
};

// The one code point of a glyph's UTF-8.
char32_t decodeUtf8(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead;
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code = lead & (0x7F >> length);
  for (int i = 1; i < length && i < static_cast<int>(text.size()); ++i)
    code = code << 6 | (byte(i) & 0x3F);
  return code;
}

bool isFontProgram(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const std::string_view name(reinterpret_cast<const char*>(format));
  return name == "TrueType" || name == "CFF";
}

template <typename T, void (*release)(T*)>
struct Releaser {
  void operator()(T* p) const { release(p); }
};
using BlobPtr = std::unique_ptr<hb_blob_t, Releaser<hb_blob_t, hb_blob_destroy>>;
using FacePtr = std::unique_ptr<hb_face_t, Releaser<hb_face_t, hb_face_destroy>>;
using SubsetInputPtr =
    std::unique_ptr<hb_subset_input_t, Releaser<hb_subset_input_t, hb_subset_input_destroy>>;

bool hasTable(hb_face_t* face, hb_tag_t tag) {
  const BlobPtr table(hb_face_reference_table(face, tag));
  return hb_blob_get_length(table.get()) > 0;
}

// The outlines of `face` that a PDF can embed: TrueType, or CFF keyed by glyph id; none for
// a bitmap font, CFF2 or CID-keyed CFF.
std::optional<FontOutlines> embeddableOutlines(hb_face_t* face) {
  if (hasTable(face, HB_TAG('g', 'l', 'y', 'f'))) return FontOutlines::TRUETYPE;
  if (!hasTable(face, HB_TAG('C', 'F', 'F', ' '))) return std::nullopt;
  const BlobPtr table(hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' ')));
  unsigned size = 0;
  const char* bytes = hb_blob_get_data(table.get(), &size);
  if (cffIsCidKeyed(std::string_view(bytes, size))) return std::nullopt;
  return FontOutlines::CFF;
}

// The font's PostScript name as a PDF name: its letters, digits and a few marks, nothing
// that needs escaping; "Font" when that leaves nothing.
std::string pdfFontName(const char* postScriptName) {
  std::string name;
  for (const char* c = postScriptName != nullptr ? postScriptName : ""; *c != '\0'; ++c) {
    const bool plain = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') ||
                       (*c >= '0' && *c <= '9') || *c == '-' || *c == '_';
    if (plain) name += *c;
  }
  return name.empty() ? "Font" : name;
}

// FreeType for the span of one measurement.
struct FreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FreeType() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

}  // namespace

bool cffIsCidKeyed(std::string_view table) {
  const auto byte = [&table](std::size_t at) -> unsigned {
    return at < table.size() ? static_cast<unsigned char>(table[at]) : 0;
  };
  const auto number = [&byte](std::size_t at, unsigned size) {
    std::size_t value = 0;
    for (unsigned i = 0; i < size; ++i)
      value = value << 8 | byte(at + i);
    return value;
  };
  // The header's size, then the Name INDEX, then the Top DICT INDEX: a count, the size of an
  // offset, count + 1 offsets (from 1), the data.
  std::size_t at = byte(2);
  std::size_t dictStart = 0;
  std::size_t dictEnd = 0;
  for (int index = 0; index < 2; ++index) {
    const std::size_t count = number(at, 2);
    if (count == 0) return false;
    const unsigned offSize = byte(at + 2);
    if (offSize < 1 || offSize > 4) return false;
    const std::size_t offsets = at + 3;
    const std::size_t data = offsets + (count + 1) * offSize - 1;
    dictStart = data + number(offsets, offSize);
    dictEnd = data + number(offsets + offSize, offSize);
    at = data + number(offsets + count * offSize, offSize);
  }
  // The first operator of the first top DICT; its operands are skipped by their encoding.
  for (std::size_t p = dictStart; p < dictEnd && p < table.size();) {
    const unsigned b = byte(p);
    if (b == 12) return byte(p + 1) == 30;  // an escaped operator: ROS is 12 30
    if (b <= 21) return false;              // another operator
    if (b == 28) {
      p += 3;
    } else if (b == 29) {
      p += 5;
    } else if (b == 30) {  // a real: nibbles up to the one that is 0xF
      ++p;
      while (p < dictEnd && (byte(p) & 0x0F) != 0x0F && (byte(p) >> 4) != 0x0F)
        ++p;
      ++p;
    } else if (b >= 247 && b <= 254) {
      p += 2;
    } else {
      ++p;
    }
  }
  return false;
}

std::vector<FontFace> packagedSheetFaces() {
  std::vector<FontFace> found;
  for (const char* path : PACKAGED_SHEET_FONTS)
    found.push_back({path, 0});
  return found;
}

std::vector<FontFace> sheetFontCandidates() {
  // More than enough for a fallback or two past faces that cannot be embedded.
  constexpr std::size_t MOST = 4;
  std::vector<FontFace> found;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return found;
  FcPattern* pattern = FcPatternCreate();
  if (pattern != nullptr) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(SHEET_FAMILY));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(FALLBACK_FAMILY));
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    for (int i = 0; fonts != nullptr && i < fonts->nfont && found.size() < MOST; ++i) {
      FcPattern* font = fonts->fonts[i];
      FcChar8* file = nullptr;
      int index = 0;
      if (!isFontProgram(font) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
        continue;
      if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      found.push_back({reinterpret_cast<const char*>(file), index});
    }
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return found;
}

namespace {

// The bytes that `files` maps for `path`, in a blob that gives them back when it goes.
hb_blob_t* mappedFile(const BooklistPdfFiles& files, const std::string& path) {
  std::size_t length = 0;
  const unsigned char* bytes = files.map(path.c_str(), &length);
  if (bytes == nullptr) return nullptr;
  struct Mapping {
    const BooklistPdfFiles* files;
    const unsigned char* bytes;
    std::size_t length;
  };
  if (length > 0xFFFFFFFFu) {
    files.unmap(bytes, length);
    return nullptr;
  }
  auto* mapping = new Mapping{&files, bytes, length};
  return hb_blob_create_or_fail(reinterpret_cast<const char*>(bytes), static_cast<unsigned>(length),
                                HB_MEMORY_MODE_READONLY, mapping, [](void* user) {
                                  auto* m = static_cast<Mapping*>(user);
                                  m->files->unmap(m->bytes, m->length);
                                  delete m;
                                });
}

}  // namespace

struct SheetFont::Source {
  BlobPtr file;
  FacePtr face;
};

SheetFont::SheetFont(const BooklistPdfFiles* files) : files_(files) {}
SheetFont::~SheetFont() = default;

bool SheetFont::load(const FontFace& face, std::string_view family) {
  auto source = std::make_unique<Source>();
  source->file.reset(files_ != nullptr ? mappedFile(*files_, face.path)
                                       : hb_blob_create_from_file_or_fail(face.path.c_str()));
  if (source->file == nullptr) return false;
  if (face.index < 0 || static_cast<unsigned>(face.index) >= hb_face_count(source->file.get()))
    return false;
  source->face.reset(hb_face_create(source->file.get(), static_cast<unsigned>(face.index)));
  const std::optional<FontOutlines> outlines = embeddableOutlines(source->face.get());
  if (!outlines) return false;
  outlines_ = *outlines;

  FreeType ft;
  unsigned length = 0;
  const char* data = hb_blob_get_data(source->file.get(), &length);
  if (FT_Init_FreeType(&ft.library) != 0 ||
      FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte*>(data), length, face.index,
                         &ft.face) != 0)
    return false;
  FT_Face f = ft.face;
  if (!FT_IS_SFNT(f) || !FT_IS_SCALABLE(f) || f->units_per_EM == 0 ||
      FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0)
    return false;
  if (!family.empty() && (f->family_name == nullptr || family != f->family_name ||
                          (f->style_flags & (FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC)) != 0))
    return false;
  const double scale = 1000.0 / f->units_per_EM;
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t character = decodeUtf8(glyphUtf8(static_cast<unsigned char>(byte)));
    characters_[byte] = character;
    const FT_UInt glyph = FT_Get_Char_Index(f, character);
    glyphs_[byte] = glyph <= 0xFFFF ? static_cast<std::uint16_t>(glyph) : 0;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(f, glyphs_[byte], FT_LOAD_NO_SCALE, &advance) != 0) return false;
    advances_[byte] = static_cast<double>(advance) * scale;
  }
  characters_[0] = 0;
  ascent_ = f->ascender * scale;
  descent_ = f->descender * scale;
  capHeight_ = ascent_;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
      os2 != nullptr && os2->version >= 2 && os2->sCapHeight > 0)
    capHeight_ = os2->sCapHeight * scale;
  box_ = {f->bbox.xMin * scale, f->bbox.yMin * scale, f->bbox.xMax * scale, f->bbox.yMax * scale};
  fixedPitch_ = FT_IS_FIXED_WIDTH(f);
  postScriptName_ = pdfFontName(FT_Get_Postscript_Name(f));
  source_ = std::move(source);
  return true;
}

std::string SheetFont::subset(const std::vector<std::uint16_t>& glyphs) const {
  if (source_ == nullptr) return {};
  const SubsetInputPtr input(hb_subset_input_create_or_fail());
  if (input == nullptr) return {};
  hb_set_t* kept = hb_subset_input_glyph_set(input.get());
  hb_set_add(kept, 0);
  for (std::uint16_t glyph : glyphs)
    hb_set_add(kept, glyph);
  // The pages' codes map to glyph ids: every glyph keeps its own. The .notdef keeps its
  // outline (HarfBuzz empties it otherwise): it is drawn for a character the font lacks.
  hb_subset_input_set_flags(input.get(),
                            HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  // A PDF draws glyphs by id: the shaping tables are dead weight.
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag :
       {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
        HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H')})
    hb_set_add(dropped, tag);
  const FacePtr subset(hb_subset_or_fail(source_->face.get(), input.get()));
  if (subset == nullptr) return {};
  const BlobPtr blob(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob.get(), &length);
  return data == nullptr ? std::string() : std::string(data, length);
}

}  // namespace booklist
