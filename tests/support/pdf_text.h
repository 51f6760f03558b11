// Test support: a PDF read back with poppler-utils (pdfinfo, pdftotext, pdftoppm).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace booklist::testkit {

// Whether pdfinfo, pdftotext and pdftoppm are on the PATH.
bool popplerInstalled();

// The number of pages of a PDF file (pdfinfo), -1 when it cannot be read.
int pdfPageCount(const std::string& pdf);

// A field of pdfinfo's answer ("Page size", "Pages", ...), empty when there is none.
std::string pdfInfo(const std::string& pdf, const std::string& field);

// The text of page PAGE (from 1) as `pdftotext -layout` lays it out; with a PITCH, on
// that fixed column pitch in points.
std::string pdfPageText(const std::string& pdf, int page, double pitch = 0);

// The column pitch of a monospaced document, from the width of WORD on page 1.
double pdfColumnPitch(const std::string& pdf, std::string_view word);

std::vector<std::string> splitLines(const std::string& text);

// Text lines without their trailing blanks, without blank lines before and after, and
// without the indent that all of them share (a form feed counts as a blank line).
std::vector<std::string> normalised(std::vector<std::string> lines);

}  // namespace booklist::testkit
