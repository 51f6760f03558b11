// The entry of the PDF module: the C table that the program finds with dlsym, each function
// a thin call into PdfListing that turns running out of memory into a result.
#include "pdf/pdf_module.h"

#include <memory>
#include <new>
#include <string_view>

#include "pdf/pdf_listing.h"

struct BooklistPdfListing {
  BooklistPdfListing(booklist::PaperSize paper, BooklistPdfWrite write, void* context,
                     const BooklistPdfFiles* files)
      : listing(paper, write, context, files) {}
  booklist::PdfListing listing;
};

namespace booklist {
namespace {

int create(PaperSize paper, BooklistPdfWrite write, void* context, const BooklistPdfFiles* files,
           BooklistPdfListing** listing) {
  *listing = nullptr;
  try {
    auto made = std::make_unique<BooklistPdfListing>(paper, write, context, files);
    const bool ownConfiguration = files != nullptr && files->ownConfiguration != 0;
    if (const int e = made->listing.start(sheetFontChoice(ownConfiguration))) return e;
    *listing = made.release();
    return 0;
  } catch (const std::bad_alloc&) {
    return BOOKLIST_PDF_OUT_OF_MEMORY;
  }
}

int feed(BooklistPdfListing* listing, const char* bytes, std::size_t length) {
  try {
    return listing->listing.feed(std::string_view(bytes, length));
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

void destroy(BooklistPdfListing* listing) {
  delete listing;
}

void prepare(BooklistPdfListing* listing) {
  try {
    listing->listing.prepare();
  } catch (const std::bad_alloc&) {
    // Nothing is lost: finish makes what is missing.
  }
}

}  // namespace
}  // namespace booklist

const BooklistPdfModule booklist_pdf_module_v5 = {
    booklist::create, booklist::feed, booklist::finish, booklist::destroy, booklist::prepare,
};
