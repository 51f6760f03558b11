// The PDF document of a pdf: target: loads the PDF module at the printer's first byte,
// hands the printer's bytes to the renderer in it and writes what it draws to the file.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "host/fatal_signals.h"
#include "host/host_error.h"
#include "host/interrupted.h"
#include "host/paper.h"
#include "host/printer_port.h"
#include "host/write_all.h"
#include "pdf/pdf_module.h"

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

// A module failure in the system's terms, for the one mapping of host failures.
Errno errnoOfResult(int result) {
  switch (result) {
    case BOOKLIST_PDF_NO_FONT:
      return Errno{ENOENT};
    case BOOKLIST_PDF_UNSUPPORTED:
      return Errno{ENOTSUP};
    case BOOKLIST_PDF_NOT_DRAWING:
      return Errno{EBADF};
    default:
      return Errno{result > 0 ? result : EIO};
  }
}

// The temporary file that a fatal signal removes, in a plain buffer a handler can read. The
// printer device only reaches the port's writeOnFatalSignal while gathered bytes wait, so the
// document has a hook of its own that also covers the start (the font takes a while to load)
// and the moments after a delivery. One document is written at a time.
char signalTempPath[PATH_MAX];
std::atomic<bool> signalTempSet{false};

void removeTempOnFatalSignal() {
  if (signalTempSet.load()) ::unlink(signalTempPath);
}

// The refusals of the final path itself: a directory, a device, a FIFO or a file that may
// not be written is never replaced.
void refuseFinalPath(const std::string& path, const std::string& subject) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) != 0) {
    if (errno != ENOENT) raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject);
    return;
  }
  if (S_ISDIR(existing.st_mode)) raiseHostError(HostRequest::PRINTER_OPEN, Errno{EISDIR}, subject);
  if (!S_ISREG(existing.st_mode)) raiseHostError(HostRequest::PRINTER_OPEN, Errno{EINVAL}, subject);
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject);
  }
}

// The document is drawn by the module into a temporary file beside the final path, which
// only a complete document replaces: a failure or a fatal signal leaves the path as it was
// and no temporary file behind.
class ModulePdfDocument : public PdfDocument {
 public:
  explicit ModulePdfDocument(const BooklistPdfModule* module) : module_(module) {}

  ~ModulePdfDocument() override {
    if (listing_ != nullptr) module_->destroy(listing_);
    discard();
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
    refuseFinalPath(finalPath, subject);
    createTemp(finalPath, subject);
    finalPath_ = finalPath;
    subject_ = subject;
    BooklistPdfListing* listing = nullptr;
    if (const int e = checked(module_->create(paperFromLocale(), &writeToFile, this, &listing))) {
      raiseHostError(HostRequest::PRINTER_OPEN, errnoOfResult(e), subject);
    }
    listing_ = listing;
    isOpen_ = true;
  }

  // A write that failed has lost the document: it is removed at once.
  void feed(std::string_view bytes) override {
    if (!isOpen_) return;
    if (const int e = checked(module_->feed(listing_, bytes.data(), bytes.size()))) {
      isOpen_ = false;
      discard();
      raiseHostError(HostRequest::PDF_FINISH, errnoOfResult(e), subject_);
    }
  }

  // A listing cut short by a signal leaves no half-written PDF.
  void abandon() noexcept override { removeTempOnFatalSignal(); }

  // The document is only complete here: a rendering or write failure has lost it.
  void finish(const std::string& subject) override {
    if (!isOpen_) return;
    isOpen_ = false;
    Errno err{0};
    if (const int e = checked(module_->finish(listing_))) err = errnoOfResult(e);
    if (err.value == 0 && ::fsync(fd_) != 0) err = Errno{errno};
    if (err.value == 0) {
      const int fd = fd_;
      fd_ = -1;
      // After EINTR the descriptor is gone on Linux: close is never retried.
      if (::close(fd) != 0 && errno != EINTR) err = Errno{errno};
    }
    if (err.value == 0 && ::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
      err = Errno{errno};
    }
    if (err.value != 0) {
      discard();
      raiseHostError(HostRequest::PDF_FINISH, err, subject);
    }
    signalTempSet.store(false);
    tempPath_.clear();
  }

 private:
  static int writeToFile(void* context, const unsigned char* bytes, std::size_t length) {
    return writeAll(static_cast<ModulePdfDocument*>(context)->fd_, bytes, length);
  }

  // O_EXCL, not mkstemp: the new file gets 0666 less the umask, like any file the user
  // creates, and no other file is ever opened by mistake. Beside the path, and short enough
  // whenever the path's own name fits: the end of a long name gives way to the suffix.
  void createTemp(const std::string& path, const std::string& subject) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const long nameMax =
        ::pathconf(nameStart == 0 ? "." : path.substr(0, nameStart).c_str(), _PC_NAME_MAX);
    const std::size_t nameLimit = nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX;
    for (int attempt = 0;; ++attempt) {
      std::string suffix = ".";
      suffix += std::to_string(::getpid());
      suffix += '-';
      suffix += std::to_string(attempt);
      suffix += ".part";
      const std::size_t keep = std::min(path.size() - nameStart, nameLimit - suffix.size());
      std::string name = path.substr(0, nameStart + keep) + suffix;
      if (name.size() >= sizeof signalTempPath) {
        raiseHostError(HostRequest::PRINTER_OPEN, Errno{ENAMETOOLONG}, subject);
      }
      // Known before the file exists, so that a signal from here on finds it to remove.
      signalTempSet.store(false);
      name.copy(signalTempPath, name.size());
      signalTempPath[name.size()] = '\0';
      signalTempSet.store(true);
      addFatalSignalHook(&removeTempOnFatalSignal);
      const int fd = retryInterrupted(
          [&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
      if (fd >= 0) {
        fd_ = fd;
        tempPath_ = std::move(name);
        return;
      }
      const int e = errno;
      signalTempSet.store(false);
      if (e != EEXIST || attempt == 99)
        raiseHostError(HostRequest::PRINTER_OPEN, Errno{e}, subject);
    }
  }

  // Closes and removes the temporary file, if there is one.
  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (tempPath_.empty()) return;
    signalTempSet.store(false);
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }

  const BooklistPdfModule* module_ = nullptr;
  BooklistPdfListing* listing_ = nullptr;
  std::string finalPath_;
  std::string subject_;
  std::string tempPath_;
  int fd_ = -1;
  bool isOpen_ = false;
};

}  // namespace

std::unique_ptr<PdfDocument> makePdfDocument(const BooklistPdfModule* module) {
  return std::make_unique<ModulePdfDocument>(module);
}

}  // namespace booklist
