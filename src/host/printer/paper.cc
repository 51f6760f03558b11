// The paper of the user's locale: the C library's LC_PAPER of that locale, else the
// territory in its name.
#include "host/printer/paper.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <string>

namespace booklist {

namespace {

// Countries whose usual paper is Letter (the territory part of a locale name).
constexpr std::string_view LETTER_TERRITORIES[] = {"US", "CA", "MX", "CL", "CO", "VE", "CR",
                                                   "GT", "NI", "PA", "PR", "SV", "DO", "PH"};

// Letter is 215.9 x 279.4 mm; locales round it to 216 x 279.
bool isLetterMillimetres(unsigned width, unsigned height) {
  return width >= 214 && width <= 218 && height >= 277 && height <= 281;
}

}  // namespace

PaperSize paperForLocaleName(std::string_view localeName) {
  const std::size_t end = localeName.find_first_of(".@");
  const std::string_view base = localeName.substr(0, end);
  const std::size_t underscore = base.find('_');
  if (underscore == std::string_view::npos) return A4_PAPER;
  const std::string_view territory = base.substr(underscore + 1);
  for (std::string_view letter : LETTER_TERRITORIES) {
    if (territory == letter) return LETTER_PAPER;
  }
  return A4_PAPER;
}

PaperSize paperFromLocale(std::string_view localeName) {
#ifdef __GLIBC__
  // A locale of its own, so that the program's global locale stays untouched. No name is the
  // C locale (an empty name would have the library read the environment itself).
  const std::string name = localeName.empty() ? "C" : std::string(localeName);
  if (locale_t paperLocale =
          newlocale(LC_PAPER_MASK, name.c_str(), static_cast<locale_t>(nullptr))) {
    // glibc returns these two items as numbers (millimetres) in place of a pointer.
    const auto millimetres = [paperLocale](nl_item item) {
      return static_cast<unsigned>(
          reinterpret_cast<std::uintptr_t>(nl_langinfo_l(item, paperLocale)));
    };
    const unsigned width = millimetres(_NL_PAPER_WIDTH);
    const unsigned height = millimetres(_NL_PAPER_HEIGHT);
    freelocale(paperLocale);
    if (width != 0 && height != 0) {
      return isLetterMillimetres(width, height) ? LETTER_PAPER : A4_PAPER;
    }
  }
#endif
  return paperForLocaleName(localeName);
}

}  // namespace booklist
