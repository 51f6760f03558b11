// The spooler port: CUPS' own API, loaded when a spooler target opens, so that a machine
// without CUPS runs everything else. The destination is found at the first printed byte;
// the pages are drawn by the page drawer into memory while the listing runs, and submitted
// as one job when the port closes.
#include "host/spooler_port.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "host/fatal_signals.h"
#include "host/host_error.h"
#include "host/interrupted.h"
#include "host/page_drawer.h"
#include "host/write_all.h"
#include "text/cp437.h"

namespace booklist {

namespace {

constexpr const char* CUPS_LIBRARY = "libcups.so.2";
// How long the scheduler may take to answer the connection.
constexpr int CONNECT_TIMEOUT_MS = 30000;
constexpr std::size_t SUBMIT_CHUNK = 64 * 1024;

// The calls of libcups the port makes, bound at run time.
struct CupsLibrary {
  decltype(&cupsServer) server;
  decltype(&ippPort) port;
  decltype(&cupsEncryption) encryption;
  decltype(&httpConnect2) connect;
  decltype(&httpClose) close;
  decltype(&cupsGetDests2) getDests;
  decltype(&cupsGetNamedDest) getNamedDest;
  decltype(&cupsFreeDests) freeDests;
  decltype(&cupsGetOption) getOption;
  decltype(&cupsAddOption) addOption;
  decltype(&cupsFreeOptions) freeOptions;
  decltype(&cupsCopyDestInfo) copyDestInfo;
  decltype(&cupsFreeDestInfo) freeDestInfo;
  decltype(&cupsCreateDestJob) createDestJob;
  decltype(&cupsStartDestDocument) startDestDocument;
  decltype(&cupsWriteRequestData) writeRequestData;
  decltype(&cupsFinishDestDocument) finishDestDocument;
  decltype(&cupsCancelDestJob) cancelDestJob;
  decltype(&cupsLastErrorString) lastErrorString;
};

const CupsLibrary* loadCups() {
  void* handle = ::dlopen(CUPS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static CupsLibrary lib;
  bool complete = true;
  auto bind = [&](auto& call, const char* name) {
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(handle, name));
    complete = complete && call != nullptr;
  };
  bind(lib.server, "cupsServer");
  bind(lib.port, "ippPort");
  bind(lib.encryption, "cupsEncryption");
  bind(lib.connect, "httpConnect2");
  bind(lib.close, "httpClose");
  bind(lib.getDests, "cupsGetDests2");
  bind(lib.getNamedDest, "cupsGetNamedDest");
  bind(lib.freeDests, "cupsFreeDests");
  bind(lib.getOption, "cupsGetOption");
  bind(lib.addOption, "cupsAddOption");
  bind(lib.freeOptions, "cupsFreeOptions");
  bind(lib.copyDestInfo, "cupsCopyDestInfo");
  bind(lib.freeDestInfo, "cupsFreeDestInfo");
  bind(lib.createDestJob, "cupsCreateDestJob");
  bind(lib.startDestDocument, "cupsStartDestDocument");
  bind(lib.writeRequestData, "cupsWriteRequestData");
  bind(lib.finishDestDocument, "cupsFinishDestDocument");
  bind(lib.cancelDestJob, "cupsCancelDestJob");
  bind(lib.lastErrorString, "cupsLastErrorString");
  if (!complete) {
    ::dlclose(handle);
    return nullptr;
  }
  return &lib;
}

// Loaded once, at the first spooler target, and kept.
const CupsLibrary* cupsLibrary() {
  static const CupsLibrary* const lib = loadCups();
  return lib;
}

// A connection to the scheduler, closed when it goes.
class Connection {
 public:
  explicit Connection(const CupsLibrary& cups)
      : cups_(cups),
        http_(cups.connect(cups.server(), cups.port(), nullptr, AF_UNSPEC, cups.encryption(), 1,
                           CONNECT_TIMEOUT_MS, nullptr)) {}
  ~Connection() {
    if (http_ != nullptr) cups_.close(http_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* get() const { return http_; }

 private:
  const CupsLibrary& cups_;
  http_t* http_;
};

// Printer attributes that the destination list carries beside the user's options; they are
// the scheduler's, not options of a job.
bool isJobOption(std::string_view name) {
  return !name.starts_with("printer-") && !name.starts_with("marker-") && name != "device-uri" &&
         name != "auth-info-required" && name != "member-uris";
}

// The job's name from the listing's first line (its heading): the text up to the first gap
// of two blanks or more, in sentence case, so that "CHECKBOOK LISTING FOR 1987   PAGE 1 OF 2"
// gives "Checkbook listing for 1987".
class JobTitle {
 public:
  void take(std::string_view bytes) {
    for (char c : bytes) {
      if (done_) return;
      const auto byte = static_cast<unsigned char>(c);
      if (byte == '\r' || byte == '\n' || byte == '\f') {
        done_ = !title_.empty();
        blanks_ = 0;
      } else if (byte == ' ' || byte == 0) {
        if (!title_.empty() && ++blanks_ == 2) done_ = true;
      } else if (byte >= 0x20) {
        if (blanks_ == 1) title_ += ' ';
        blanks_ = 0;
        if (!title_.empty() && byte >= 'A' && byte <= 'Z') {
          title_ += static_cast<char>(byte - 'A' + 'a');
        } else {
          title_ += glyphUtf8(byte);
        }
      }
    }
  }
  std::string text() const { return title_.empty() ? "Checkbook listing" : title_; }

 private:
  std::string title_;
  int blanks_ = 0;
  bool done_ = false;
};

// The printer's bytes as UTF-8 text: each byte as its code-page-437 character, the line and
// page controls as they are.
void appendAsText(std::string& text, std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r' || byte == '\n' || byte == '\f' || byte == '\t' || byte == '\b' ||
        (byte >= 0x20 && byte < 0x7F)) {
      text += c;
    } else {
      text += glyphUtf8(byte);
    }
  }
}

// After its last page the listing ends with form feeds that would eject blank sheets, and
// line ends after them that would start another: the text stops at the last page's last line.
void dropClosingFormFeeds(std::string& text) {
  const std::size_t last = text.find_last_not_of("\f\r\n ");
  if (last == std::string::npos) return;
  text.erase(last + 1);
  text += "\r\n";
}

// A text job's options that put one listing page of 62 lines of 80 positions on one sheet of
// Letter or A4, unless the user's options choose otherwise.
constexpr std::pair<const char*, const char*> TEXT_OPTIONS[] = {{"cpi", "12"}, {"lpi", "8"}};

// The note of a listing sent as plain text, written once when the program ends, after the
// terminal is given back.
std::string plainTextNote;

void tellPlainTextNote() {
  if (plainTextNote.empty()) return;
  const std::string line = causeLine(plainTextNote);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

class SpoolerPort : public PrinterPort {
 public:
  explicit SpoolerPort(std::string destination) : destination_(std::move(destination)) {}
  ~SpoolerPort() override {
    if (dest_ != nullptr) cups_->freeDests(1, dest_);
    if (output_ >= 0) ::close(output_);
  }

  // The library and the scheduler: false, with the reason, when either is not there.
  bool reach(std::string& whyNot) {
    cups_ = cupsLibrary();
    if (cups_ == nullptr) {
      whyNot = std::string("the print spooler's library ") + CUPS_LIBRARY +
               " is not installed (apt install libcups2)";
      return false;
    }
    http_ = std::make_unique<Connection>(*cups_);
    if (http_->get() == nullptr) {
      http_.reset();
      whyNot = std::string("no print scheduler is running at ") + cups_->server() +
               " (start it: systemctl start cups)";
      return false;
    }
    return true;
  }

  // The destination, found and ready, and the drawing started. The connection is given up
  // here: the listing may take long, and the job is sent on a connection of its own.
  void choose() {
    const std::unique_ptr<Connection> http = std::move(http_);
    const std::size_t slash = destination_.find('/');
    const std::string name = destination_.substr(0, slash);
    const char* instance = slash == std::string::npos ? nullptr : destination_.c_str() + slash + 1;
    // With the user's options (lpoptions) for it, and the scheduler's state of it.
    dest_ = cups_->getNamedDest(http->get(), name.empty() ? nullptr : name.c_str(), instance);
    if (dest_ == nullptr) {
      if (destination_.empty()) {
        raiseHostError(DEVICE_UNAVAILABLE,
                       "the print spooler has no default destination (choose one: lpoptions -d "
                       "QUEUE; or set BOOKLIST_LPT1=lp:QUEUE or BOOKLIST_LPT1=pdf:FILE; "
                       "scripts/setup-cups-pdf makes a PDF printer)");
      }
      std::string known;
      cups_dest_t* dests = nullptr;
      const int count = cups_->getDests(http->get(), &dests);
      for (int i = 0; i < count; ++i) {
        known += (known.empty() ? "" : ", ") + destName(dests[i]);
      }
      cups_->freeDests(count, dests);
      raiseHostError(DEVICE_UNAVAILABLE,
                     subject() + ": no such print destination (" +
                         (known.empty() ? std::string("there is none; scripts/setup-cups-pdf "
                                                      "makes a PDF printer")
                                        : "there are: " + known) +
                         ")");
    }
    chosen_ = destName(*dest_);
    const char* state = option("printer-state");
    if (state != nullptr && std::string_view(state) == "5") {
      raiseHostError(DEVICE_UNAVAILABLE, subject() +
                                             ": the destination is stopped (start it: cupsenable " +
                                             std::string(dest_->name) + ")");
    }
    const char* accepting = option("printer-is-accepting-jobs");
    if (accepting != nullptr && std::string_view(accepting) == "false") {
      raiseHostError(DEVICE_UNAVAILABLE, subject() +
                                             ": the destination does not accept jobs (cupsaccept " +
                                             std::string(dest_->name) + ")");
    }
    // A drawing process that goes away fails a write to it.
    ignoreWriteSignals();
    output_ = ::memfd_create("booklist listing", MFD_CLOEXEC);
    if (output_ < 0) raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject());
    drawn_ = drawer_.start(output_, subject());
    if (!drawn_) {
      plainTextNote = subject() + ": " + drawer_.notInstalled() +
                      ", so the pages went to the spooler as plain text";
      static const bool noted = std::atexit(&tellPlainTextNote) == 0;
      (void)noted;
    }
    isOpen_ = true;
  }

  void open(const std::optional<FileIdentity>&) override {
    std::string whyNot;
    if (!reach(whyNot)) raiseHostError(DEVICE_UNAVAILABLE, subject() + ": " + whyNot);
    choose();
  }

  PortKind kind() const override { return PortKind::Stream; }

  std::size_t writeSome(std::string_view bytes) override {
    title_.take(bytes);
    if (drawn_) {
      drawer_.feed(bytes);
    } else {
      appendAsText(text_, bytes);
    }
    return bytes.size();
  }

  // Nothing is submitted before the end: the drawing goes, and the scheduler never sees a
  // job.
  void writeOnFatalSignal(std::string_view) noexcept override {
    PageDrawer::abandonOnFatalSignal();
  }

  void close() override {
    if (!isOpen_) return;
    isOpen_ = false;
    if (drawn_) {
      drawer_.finish();
    } else {
      dropClosingFormFeeds(text_);
      if (const int e = writeAll(output_, text_.data(), text_.size())) {
        raiseHostError(HostRequest::SPOOLER_SUBMIT, Errno{e}, subject());
      }
      text_.clear();
    }
    submit();
  }

 private:
  static std::string destName(const cups_dest_t& dest) {
    return dest.instance ? std::string(dest.name) + "/" + dest.instance : std::string(dest.name);
  }

  const char* option(const char* name) const {
    return cups_->getOption(name, dest_->num_options, dest_->options);
  }

  // "printer lp:office", "printer lp: (the default destination office)".
  std::string subject() const {
    if (!destination_.empty()) return "printer lp:" + destination_;
    if (!chosen_.empty()) return "printer lp: (the default destination " + chosen_ + ")";
    return "printer lp: (the default destination)";
  }

  [[noreturn]] void raiseRefused(const std::string& what) const {
    const char* message = cups_->lastErrorString();
    raiseHostFailure(HostRequest::SPOOLER_SUBMIT, subject(),
                     what + " (" + (message && *message ? message : "no reason given") + ")");
  }

  // The user's options for the destination (lpoptions), and the text job's own.
  int jobOptions(cups_option_t** options) const {
    int count = 0;
    for (int i = 0; i < dest_->num_options; ++i) {
      const cups_option_t& o = dest_->options[i];
      if (isJobOption(o.name)) count = cups_->addOption(o.name, o.value, count, options);
    }
    if (!drawn_) {
      for (const auto& [name, value] : TEXT_OPTIONS) {
        if (cups_->getOption(name, count, *options) == nullptr) {
          count = cups_->addOption(name, value, count, options);
        }
      }
    }
    return count;
  }

  void submit() {
    Connection http(*cups_);
    if (http.get() == nullptr) {
      raiseHostFailure(HostRequest::SPOOLER_SUBMIT, subject(),
                       "the print scheduler went away (start it: systemctl start cups)");
    }
    cups_dinfo_t* info = cups_->copyDestInfo(http.get(), dest_);
    cups_option_t* options = nullptr;
    const int optionCount = jobOptions(&options);
    const std::string title = title_.text();
    int job = 0;
    const ipp_status_t created =
        cups_->createDestJob(http.get(), dest_, info, &job, title.c_str(), optionCount, options);
    cups_->freeOptions(optionCount, options);
    try {
      if (created > IPP_STATUS_OK_EVENTS_COMPLETE) raiseRefused("the scheduler refused the job");
      const char* format = drawn_ ? CUPS_FORMAT_PDF : CUPS_FORMAT_TEXT;
      if (cups_->startDestDocument(http.get(), dest_, info, job, title.c_str(), format, 0, nullptr,
                                   1) != HTTP_STATUS_CONTINUE) {
        cancel(http.get(), job);
        raiseRefused("the scheduler refused the document");
      }
      sendDocument(http.get(), job);
      if (cups_->finishDestDocument(http.get(), dest_, info) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        raiseRefused("the scheduler did not take the document");
      }
    } catch (...) {
      cups_->freeDestInfo(info);
      throw;
    }
    cups_->freeDestInfo(info);
  }

  void sendDocument(http_t* http, int job) {
    static char chunk[SUBMIT_CHUNK];
    for (off_t at = 0;;) {
      const ssize_t n = retryInterrupted([&] { return ::pread(output_, chunk, sizeof chunk, at); });
      if (n < 0) {
        const int e = errno;
        cancel(http, job);
        raiseHostError(HostRequest::SPOOLER_SUBMIT, Errno{e}, subject());
      }
      if (n == 0) return;
      if (cups_->writeRequestData(http, chunk, static_cast<std::size_t>(n)) !=
          HTTP_STATUS_CONTINUE) {
        cancel(http, job);
        raiseRefused("the document could not be sent");
      }
      at += n;
    }
  }

  void cancel(http_t* http, int job) {
    if (job > 0) cups_->cancelDestJob(http, dest_, job);
  }

  std::string destination_;
  std::string chosen_;  // the destination found, by name
  const CupsLibrary* cups_ = nullptr;
  std::unique_ptr<Connection> http_;  // from reach() to choose()
  cups_dest_t* dest_ = nullptr;
  PageDrawer drawer_;
  bool drawn_ = false;  // pages drawn as PDF; else the listing goes as text
  bool isOpen_ = false;
  int output_ = -1;  // the document, in memory
  std::string text_;
  JobTitle title_;
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// libcups keeps a destination it copies while it submits a job (from cupsAddDest) beyond
// cupsFreeDestInfo; that is the library's, not a leak of the program's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcups.so.2\n";
}
// The run's standard error stays the program's own.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

std::unique_ptr<PrinterPort> makeSpoolerPort(std::string destination) {
  return std::make_unique<SpoolerPort>(std::move(destination));
}

std::unique_ptr<PrinterPort> openReachableSpooler(std::string& whyNot) {
  auto port = std::make_unique<SpoolerPort>("");
  if (!port->reach(whyNot)) return nullptr;
  port->choose();
  return port;
}

}  // namespace booklist
