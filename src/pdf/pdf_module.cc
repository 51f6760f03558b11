// The entry of the PDF module: the C table that the program finds with dlsym, each function
// a thin call into PdfListing that turns running out of memory into a result.
#include "pdf/pdf_module.h"

#include <new>
#include <string>
#include <string_view>

#include "pdf/pdf_listing.h"

struct BooklistPdfListing {
  explicit BooklistPdfListing(booklist::PaperSize paper) : listing(paper) {}
  booklist::PdfListing listing;
};

namespace booklist {
namespace {

BooklistPdfListing* create() {
  return new (std::nothrow) BooklistPdfListing(paperFromLocale());
}

int open(BooklistPdfListing* listing, const char* path) {
  try {
    return listing->listing.open(path);
  } catch (const std::bad_alloc&) {
    return BOOKLIST_PDF_OUT_OF_MEMORY;
  }
}

int feed(BooklistPdfListing* listing, const char* bytes, std::size_t length) {
  try {
    listing->listing.feed(std::string_view(bytes, length));
    return 0;
  } catch (const std::bad_alloc&) {
    return BOOKLIST_PDF_OUT_OF_MEMORY;
  }
}

int finish(BooklistPdfListing* listing) {
  try {
    return listing->listing.finish();
  } catch (const std::bad_alloc&) {
    return BOOKLIST_PDF_OUT_OF_MEMORY;
  }
}

void abandon(BooklistPdfListing* listing) {
  listing->listing.abandon();
}

void destroy(BooklistPdfListing* listing) {
  delete listing;
}

}  // namespace
}  // namespace booklist

const BooklistPdfModule booklist_pdf_module_v1 = {
    booklist::create, booklist::open,    booklist::feed,
    booklist::finish, booklist::abandon, booklist::destroy,
};
