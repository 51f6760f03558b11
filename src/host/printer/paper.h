// The paper of the user's locale, for the PDF of a pdf: target.
#pragma once

#include <string_view>

#include "pdf/pdf_module.h"

namespace booklist {

// The paper of a locale name such as "en_US.UTF-8", by its territory: Letter for the
// countries that use it, A4 for every other territory and for C, POSIX and "".
PaperSize paperForLocaleName(std::string_view localeName);

// The paper of the user's locale `localeName` (LC_ALL, else LC_PAPER, else LANG; empty when
// none is set): the dimensions of its LC_PAPER when it is installed, else by the territory
// of the name.
PaperSize paperFromLocale(std::string_view localeName);

}  // namespace booklist
