// The printer as a PDF file: the port hands the printer's bytes to the PDF renderer.
#include <utility>

#include "errors/run_error.h"
#include "host/pdf_listing.h"
#include "host/printer_port.h"

namespace booklist {

namespace {

class PdfPrinterPort : public PrinterPort {
 public:
  explicit PdfPrinterPort(std::string path) : path_(std::move(path)), listing_(paperFromLocale()) {}

  // A path that cannot be written, or a build without PDF support, is a printer that
  // cannot be had.
  void open() override {
    if (!pdfSupported() || listing_.open(path_) != 0) raiseRunError(DEVICE_UNAVAILABLE);
    isOpen_ = true;
  }

  PortKind kind() const override { return PortKind::Stream; }

  std::size_t writeSome(std::string_view bytes) override {
    listing_.feed(bytes);
    return bytes.size();
  }

  // A listing cut short by a signal leaves no half-written PDF.
  void writeOnFatalSignal(std::string_view) noexcept override { listing_.abandon(); }

  // The document is only complete here: a rendering or write failure has lost it.
  void close() override {
    if (!isOpen_) return;
    isOpen_ = false;
    if (listing_.finish() != 0) raiseRunError(DEVICE_FAULT);
  }

 private:
  std::string path_;
  PdfListing listing_;
  bool isOpen_ = false;
};

}  // namespace

std::unique_ptr<PrinterPort> makePdfPrinterPort(std::string path) {
  return std::make_unique<PdfPrinterPort>(std::move(path));
}

}  // namespace booklist
