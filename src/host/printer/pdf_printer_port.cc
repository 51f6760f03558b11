// The PDF document of a pdf: target: drawn by the page drawer into a temporary file of the
// checked folder and put in place there. Every name is looked up in that folder's descriptor,
// held from the check on, so no change of the names above it can redirect the document.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "host/calls/host_error.h"
#include "host/calls/interrupted.h"
#include "host/calls/real_path.h"
#include "host/printer/page_drawer.h"
#include "host/printer/pdf_printer_port.h"
#include "host/printer/printer_targets.h"
#include "host/process/fatal_signals.h"

namespace booklist {

namespace {

// The temporary file that a fatal signal removes, in plain storage a handler can read. The
// printer device only reaches the port's writeOnFatalSignal while gathered bytes wait, so the
// document has a hook of its own that also covers the start (the font takes a while to load)
// and the moments after a delivery. One document is written at a time.
std::atomic<int> signalFolder{-1};
char signalTempName[NAME_MAX + 1];
std::atomic<bool> signalTempSet{false};

void removeTempOnFatalSignal() {
  if (signalTempSet.load()) ::unlinkat(signalFolder.load(), signalTempName, 0);
}

constexpr std::string_view DIRECTORY_WORDS = "Is a directory";
constexpr std::string_view YEAR_FILE_WORDS = "is the year file being listed";

// A directory, a device or a FIFO where the document would go: never replaced.
void refuseNonFile(HostRequest request, const struct stat& st, const std::string& subject) {
  if (S_ISDIR(st.st_mode)) raiseHostFailure(request, subject, DIRECTORY_WORDS);
  if (!S_ISREG(st.st_mode)) raiseHostFailure(request, subject, "is not a regular file");
}

// The refusals of the final name itself: a directory, a device, a FIFO or a file that may
// not be written is never replaced.
void refuseFinalName(int folder, const std::string& name, const std::string& subject) {
  struct stat existing {};
  if (::fstatat(folder, name.c_str(), &existing, 0) != 0) {
    if (errno != ENOENT) raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject);
    return;
  }
  refuseNonFile(HostRequest::PRINTER_OPEN, existing, subject);
  if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
    raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject);
  }
}

// The document is drawn into a temporary file beside the final name, which only a complete
// document replaces: a failure or a fatal signal leaves the name as it was and no temporary
// file behind.
class DrawnPdfDocument : public PdfDocument {
 public:
  DrawnPdfDocument(const BooklistPdfModule* module, std::chrono::seconds timeout,
                   std::string paperLocale, bool ownFontConfiguration)
      : drawer_(module, timeout, std::move(paperLocale), ownFontConfiguration) {}
  using PdfDocument::begin;

  ~DrawnPdfDocument() override { discard(); }

  void begin(Descriptor folder, const std::string& name, const std::string& subject,
             const std::optional<FileIdentity>& yearFile) override {
    place_ = std::move(folder);
    name_ = name;
    subject_ = subject;
    yearFile_ = yearFile;
    refuseFinalName(place_.get(), name_, subject);
    createTemp(subject);
    // The module and the font load while the listing's first pages are laid out.
    discardOnFailure([&] { drawer_.begin(fd_.get(), subject); });
    isOpen_ = true;
  }

  // A write that failed has lost the document: it is removed at once.
  void feed(std::string_view bytes) override {
    if (!isOpen_) return;
    discardOnFailure([&] { drawer_.feed(bytes); });
  }

  // A drawing that could not start is told in the step that printed the first page.
  void settle() override {
    if (!isOpen_) return;
    discardOnFailure([&] { drawer_.settle(); });
  }

  // A listing cut short by a signal leaves no half-written PDF.
  void abandon() noexcept override {
    PageDrawer::abandonOnFatalSignal();
    removeTempOnFatalSignal();
  }

  // The document is only complete here: a rendering or write failure has lost it.
  void finish(const std::string& subject) override {
    if (!isOpen_) return;
    // The document is made durable while the drawing process ends.
    Errno err{0};
    discardOnFailure([&] {
      drawer_.complete();
      if (::fsync(fd_.get()) != 0) err = Errno{errno};
      drawer_.finish();
    });
    isOpen_ = false;
    if (const Errno closed = fd_.close(); closed.value != 0 && err.value == 0) err = closed;
    if (err.value == 0) {
      discardOnFailure([&] {
        // A fatal signal waits until the names are settled, so that its hook never removes
        // what the exchange briefly holds under the temporary name.
        FatalSignalHold hold;
        err = putInPlace(subject);
        if (err.value == 0) signalTempSet.store(false);
      });
    }
    if (err.value != 0) {
      discardOnFailure([&] { raiseHostError(HostRequest::PDF_FINISH, err, subject); });
    }
    tempName_.clear();
  }

 private:
  // The complete document under the final name. A file that took the final name meanwhile is
  // exchanged with the document, atomically, and looked at: if it is the year file, it goes
  // straight back and the document is lost instead (the year file is never replaced).
  Errno putInPlace(const std::string& subject) {
    const char* temp = tempName_.c_str();
    const char* name = name_.c_str();
    if (::renameat2(place_.get(), temp, place_.get(), name, RENAME_NOREPLACE) == 0) return {};
    const bool exchanged = errno == EEXIST && ::renameat2(place_.get(), temp, place_.get(), name,
                                                          RENAME_EXCHANGE) == 0;
    if (exchanged) {
      struct stat replaced {};
      const bool known = ::fstatat(place_.get(), temp, &replaced, AT_SYMLINK_NOFOLLOW) == 0;
      if (known && (S_ISREG(replaced.st_mode) || S_ISLNK(replaced.st_mode)) &&
          !isYearFile(replaced, yearFile_)) {
        ::unlinkat(place_.get(), temp, 0);  // what the name held before
        return {};
      }
      // Back as it was: the document, under the temporary name, is then discarded.
      if (::renameat2(place_.get(), temp, place_.get(), name, RENAME_EXCHANGE) != 0) {
        // The temporary name is no longer the document's: nothing removes it.
        signalTempSet.store(false);
        tempName_.clear();
        return Errno{errno};
      }
      if (known) refuseNonFile(HostRequest::PDF_FINISH, replaced, subject);
      raiseHostFailure(HostRequest::PDF_FINISH, subject, YEAR_FILE_WORDS);
    }
    if (errno != EINVAL && errno != ENOSYS) return Errno{errno};
    // A file system without these renames: the name is looked at, then replaced.
    struct stat existing {};
    if (::fstatat(place_.get(), name, &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        isYearFile(existing, yearFile_)) {
      raiseHostFailure(HostRequest::PDF_FINISH, subject, YEAR_FILE_WORDS);
    }
    if (::renameat(place_.get(), temp, place_.get(), name) != 0) return Errno{errno};
    return {};
  }

  // O_EXCL, not mkstemp: the new file gets 0666 less the umask, like any file the user
  // creates, and no other file is ever opened by mistake. Short enough whenever the final
  // name fits: the end of a long name gives way to the suffix.
  void createTemp(const std::string& subject) {
    const long nameMax = ::fpathconf(place_.get(), _PC_NAME_MAX);
    const std::size_t nameLimit =
        std::min<std::size_t>(nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX, NAME_MAX);
    for (int attempt = 0;; ++attempt) {
      std::string suffix = ".";
      suffix += std::to_string(::getpid());
      suffix += '-';
      suffix += std::to_string(attempt);
      suffix += ".part";
      const std::size_t keep = std::min(name_.size(), nameLimit - suffix.size());
      std::string temp = name_.substr(0, keep) + suffix;
      // Known before the file exists, so that a signal from here on finds it to remove.
      signalTempSet.store(false);
      temp.copy(signalTempName, temp.size());
      signalTempName[temp.size()] = '\0';
      signalFolder.store(place_.get());
      signalTempSet.store(true);
      addFatalSignalHook(&removeTempOnFatalSignal);
      Descriptor fd(retryInterrupted([&] {
        return ::openat(place_.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      }));
      if (fd) {
        fd_ = std::move(fd);
        tempName_ = std::move(temp);
        return;
      }
      const int e = errno;
      signalTempSet.store(false);
      if (e != EEXIST || attempt == 99) {
        raiseHostError(HostRequest::PRINTER_OPEN, Errno{e}, subject);
      }
    }
  }

  // Runs `step`; when it fails, the document is lost and its temporary file removed. Where
  // that cannot be done (the folder was made read-only meanwhile), the cause says where the
  // file lies.
  template <typename Step>
  void discardOnFailure(Step step) {
    try {
      step();
    } catch (RunEnd& end) {
      isOpen_ = false;
      const std::string left = tempPath();
      if (const Errno e = discard(); e.value != 0 && !end.cause.empty()) {
        end.cause +=
            "; its temporary file could not be removed (" + errnoText(e) + ") and lies at " + left;
      }
      throw;
    } catch (...) {
      isOpen_ = false;
      discard();
      throw;
    }
  }

  // The temporary file's full name, for a cause: the folder's own path as the system has it.
  std::string tempPath() const {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", place_.get());
    char folder[PATH_MAX];
    const ssize_t n = ::readlink(link, folder, sizeof folder);
    std::string path = n > 0 && static_cast<std::size_t>(n) < sizeof folder
                           ? std::string(folder, static_cast<std::size_t>(n))
                           : std::string(".");
    if (path.back() != '/') path += '/';
    return path + tempName_;
  }

  // Closes and removes the temporary file, if there is one; the errno value of a removal
  // that failed.
  Errno discard() {
    fd_.close();
    if (tempName_.empty()) return {};
    signalTempSet.store(false);
    Errno failed{};
    if (::unlinkat(place_.get(), tempName_.c_str(), 0) != 0 && errno != ENOENT)
      failed = Errno{errno};
    tempName_.clear();
    return failed;
  }

  PageDrawer drawer_;
  Descriptor place_;  // the folder the document's name is in
  std::string name_;
  std::string subject_;
  std::optional<FileIdentity> yearFile_;
  std::string tempName_;
  Descriptor fd_;  // the temporary file
  bool isOpen_ = false;
};

// pdf:PATH: the document's place found and guarded at the open, the printer's bytes drawn
// as they come, the document put in place at the close.
class PdfPrinterPort : public PrinterPort {
 public:
  PdfPrinterPort(std::string path, const PrinterSettings& settings)
      : path_(std::move(path)),
        timeout_(settings.timeout),
        paperLocale_(settings.paperLocale),
        ownFontConfiguration_(settings.ownFontConfiguration) {}

  void open(const std::optional<FileIdentity>& yearFile) override {
    // A drawing process that goes away fails a write to it.
    ignoreWriteSignals();
    const std::string subject = this->subject();
    PdfPlace place = openPdfPlace(path_, subject);
    struct stat st {};
    if (::fstatat(place.folder.get(), place.name.c_str(), &st, 0) == 0)
      refuseYearFile(st, yearFile, subject);
    auto pdf = makePdfDocument(nullptr, timeout_, paperLocale_, ownFontConfiguration_);
    pdf->begin(std::move(place.folder), place.name, subject, yearFile);
    pdf_ = std::move(pdf);
  }

  PortKind kind() const override { return PortKind::Stream; }

  std::size_t writeSome(std::string_view bytes) override {
    pdf_->feed(bytes);
    return bytes.size();
  }

  void writeOnFatalSignal(std::string_view) noexcept override {
    if (pdf_) pdf_->abandon();
  }

  void endOfStep() override {
    if (pdf_) pdf_->settle();
  }

  void close() override {
    if (!pdf_) return;
    std::unique_ptr<PdfDocument> pdf = std::move(pdf_);
    pdf->finish(subject());
  }

 private:
  std::string subject() const { return "printer pdf:" + path_; }

  std::string path_;
  std::chrono::seconds timeout_;
  std::string paperLocale_;
  bool ownFontConfiguration_;
  std::unique_ptr<PdfDocument> pdf_;
};

}  // namespace

std::unique_ptr<PrinterPort> makePdfPrinterPort(std::string path, const PrinterSettings& settings) {
  return std::make_unique<PdfPrinterPort>(std::move(path), settings);
}

PdfPlace openPdfPlace(const std::string& path, const std::string& subject) {
  if (path.empty()) raiseHostError(DEVICE_UNAVAILABLE, subject + " names no file");
  // The name with its links followed, so that a link keeps its place and the file it names
  // gets the document; a name that does not exist yet is kept below its folder.
  std::optional<std::string> resolved = canonical(path);
  if (!resolved) {
    const int e = errno;
    struct stat st {};
    if (e != ENOENT || ::lstat(path.c_str(), &st) == 0) {  // a link to nothing
      raiseHostError(HostRequest::PRINTER_OPEN, Errno{e}, subject);
    }
    resolved = path;
  }
  const std::size_t slash = resolved->rfind('/');
  std::string folderPath = slash == std::string::npos ? "." : resolved->substr(0, slash + 1);
  std::string name = slash == std::string::npos ? *resolved : resolved->substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    raiseHostFailure(HostRequest::PRINTER_OPEN, subject, DIRECTORY_WORDS);
  }
  Descriptor folder(retryInterrupted(
      [&] { return ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!folder) raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject);
  return {std::move(folder), std::move(name)};
}

void PdfDocument::begin(const std::string& path, const std::string& subject) {
  PdfPlace place = openPdfPlace(path, subject);
  begin(std::move(place.folder), place.name, subject, std::nullopt);
}

std::unique_ptr<PdfDocument> makePdfDocument(const BooklistPdfModule* module,
                                             std::chrono::seconds timeout, std::string paperLocale,
                                             bool ownFontConfiguration) {
  return std::make_unique<DrawnPdfDocument>(module, timeout, std::move(paperLocale),
                                            ownFontConfiguration);
}

}  // namespace booklist
