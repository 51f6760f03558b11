// Test support: pages of a PDF as grey pictures (pdftoppm), the reference pictures of the
// suite (8-bit grey PNG files), how far two pictures differ, and qpdf's check of a PDF.
#pragma once

#include <string>

namespace booklist::testkit {

// One byte a pixel, 0 black to 255 white; empty when it could not be read.
struct GreyPicture {
  int width = 0;
  int height = 0;
  std::string pixels;
};

// Page `page` of `pdf` drawn at `dpi`.
GreyPicture pdfPagePicture(const std::string& pdf, int page, int dpi);

// The picture of an 8-bit grey (or grey stored as RGB, as `pdftoppm -gray -png` writes it),
// non-interlaced PNG file.
GreyPicture pngPicture(const std::string& path);

// The share of the two pictures' ink box (the box around the dark pixels of either) whose
// pixels differ by more than a quarter of the grey scale; 1 when the sizes differ or
// neither has ink.
double differingShare(const GreyPicture& a, const GreyPicture& b);

// Whether qpdf is on the PATH.
bool qpdfInstalled();

// What `qpdf --check` finds wrong with `pdf`: empty when it is sound, else qpdf's report.
std::string qpdfProblems(const std::string& pdf);

}  // namespace booklist::testkit
