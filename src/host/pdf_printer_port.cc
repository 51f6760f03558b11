// The PDF document of a pdf: target: loads the PDF module at the printer's first byte and
// hands the printer's bytes to the renderer in it.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>
#include <utility>

#include "host/fatal_signals.h"
#include "host/host_error.h"
#include "pdf/pdf_module.h"
#include "host/printer_port.h"

// The module's folder in an installed tree, relative to the program's own folder; the build
// passes the one its install rules use.
#ifndef BOOKLIST_PDF_MODULE_DIR
#define BOOKLIST_PDF_MODULE_DIR "../lib/booklist"
#endif

namespace booklist {

namespace {

// The folder of the running executable, with a trailing slash; empty when unknown.
std::string executableFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof path) return {};
  const std::string exe(path, static_cast<std::size_t>(length));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// The first usable module at the fixed places beside the executable: its own folder (the
// build tree) and the library folder of an installed tree. Nothing from the environment or
// the working directory takes part, so no outside input chooses the code that is loaded.
// `found` tells whether a file of the module's name stood at one of them.
const BooklistPdfModule* loadPdfModule(bool& found) {
  const std::string folder = executableFolder();
  if (folder.empty()) return nullptr;
  for (const char* place : {"", BOOKLIST_PDF_MODULE_DIR "/", "../lib/booklist/"}) {
    const std::string path = folder + place + PDF_MODULE_FILE;
    found = found || ::access(path.c_str(), F_OK) == 0;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) continue;
    if (const void* table = ::dlsym(handle, PDF_MODULE_SYMBOL)) {
      return static_cast<const BooklistPdfModule*>(table);
    }
    ::dlclose(handle);  // a module of another version, or some other library
  }
  return nullptr;
}

// Loaded once, and never unloaded: the renderer's exit handlers release the font caches
// that cairo and fontconfig keep for the process.
const BooklistPdfModule* pdfModule(bool& found) {
  static bool foundOnce = false;
  static const BooklistPdfModule* const module = loadPdfModule(foundOnce);
  found = foundOnce;
  return module;
}

// A module result as the program's own: running out of memory is the same as anywhere else.
int checked(int result) {
  if (result == BOOKLIST_PDF_OUT_OF_MEMORY) throw std::bad_alloc();
  return result;
}

// The listing that a fatal signal abandons. The printer device only reaches the port's
// writeOnFatalSignal while gathered bytes wait, so the port has a hook of its own that also
// covers the opening (the font takes a while to load) and the moments after a delivery.
std::atomic<const BooklistPdfModule*> signalModule{nullptr};
std::atomic<BooklistPdfListing*> signalListing{nullptr};

void abandonOnFatalSignal() {
  const BooklistPdfModule* module = signalModule.load();
  BooklistPdfListing* listing = signalListing.load();
  if (module != nullptr && listing != nullptr) module->abandon(listing);
}

class ModulePdfDocument : public PdfDocument {
 public:
  ~ModulePdfDocument() override {
    if (listing_ == nullptr) return;
    BooklistPdfListing* self = listing_;
    signalListing.compare_exchange_strong(self, nullptr);
    module_->destroy(listing_);
  }

  // No PDF module (a build without PDF support, or one that is missing or cannot be
  // loaded), or a path that cannot be written, is a printer that cannot be had.
  void begin(const std::string& finalPath, const std::string& subject) override {
    bool found = false;
    if (module_ == nullptr) module_ = pdfModule(found);
    if (module_ == nullptr) {
      raiseHostError(DEVICE_UNAVAILABLE, std::string("PDF output is not installed (") +
                                             PDF_MODULE_FILE +
                                             (found ? " cannot be loaded)" : " not found)"));
    }
    if (listing_ == nullptr) {
      listing_ = module_->create();
      if (listing_ == nullptr) throw std::bad_alloc();
      signalModule.store(module_);
      signalListing.store(listing_);
      addFatalSignalHook(&abandonOnFatalSignal);
    }
    if (const int e = checked(module_->open(listing_, finalPath.c_str()))) {
      raiseHostError(HostRequest::PRINTER_OPEN, Errno{e}, subject);
    }
    isOpen_ = true;
  }

  void feed(std::string_view bytes) override {
    checked(module_->feed(listing_, bytes.data(), bytes.size()));
  }

  // A listing cut short by a signal leaves no half-written PDF.
  void abandon() noexcept override {
    if (listing_ != nullptr) module_->abandon(listing_);
  }

  // The document is only complete here: a rendering or write failure has lost it.
  void finish(const std::string& subject) override {
    if (!isOpen_) return;
    isOpen_ = false;
    if (const int e = checked(module_->finish(listing_))) {
      raiseHostError(HostRequest::PDF_FINISH, Errno{e}, subject);
    }
  }

 private:
  const BooklistPdfModule* module_ = nullptr;
  BooklistPdfListing* listing_ = nullptr;
  bool isOpen_ = false;
};

}  // namespace

std::unique_ptr<PdfDocument> makePdfDocument() {
  return std::make_unique<ModulePdfDocument>();
}

}  // namespace booklist
