// The spooler port: CUPS' own API, loaded when a spooler target opens, so that a machine
// without CUPS runs everything else. The destination is found at the first printed byte;
// the pages are drawn by the page drawer into memory while the listing runs, and submitted
// as one job when the port closes.
#include "host/printer/spooler_port.h"
#include "host/calls/descriptor.h"

#include <cups/cups.h>
#include <limits.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/calls/host_error.h"
#include "host/calls/interrupted.h"
#include "host/calls/read_at.h"
#include "host/calls/runtime_library.h"
#include "host/calls/write_all.h"
#include "host/printer/page_drawer.h"
#include "host/printer/paper.h"
#include "host/process/fatal_signals.h"
#include "text/cp437.h"

namespace booklist {

namespace {

constexpr const char* CUPS_LIBRARY = "libcups.so.2";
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
  decltype(&cupsLastError) lastError;
  decltype(&httpSetTimeout) setTimeout;
  decltype(&httpError) error;
  decltype(&httpGetFd) getFd;
  decltype(&httpGetStatus) status;
  decltype(&httpStatus) statusText;
  decltype(&ippNewRequest) newRequest;
  decltype(&ippAddString) addString;
  decltype(&cupsDoRequest) doRequest;
  decltype(&ippFindAttribute) findAttribute;
  decltype(&ippGetString) getString;
  decltype(&ippDelete) deleteIpp;
  decltype(&cupsFindDestDefault) findDestDefault;
  decltype(&cupsGetDestMediaDefault) mediaDefault;
  decltype(&pwgMediaForPWG) mediaForPwg;
  decltype(&pwgMediaForLegacy) mediaForLegacy;
  decltype(&pwgMediaForPPD) mediaForPpd;
};

const CupsLibrary* loadCups() {
  RuntimeLibrary library(CUPS_LIBRARY);
  static CupsLibrary lib;
  library.bind(lib.server, "cupsServer");
  library.bind(lib.port, "ippPort");
  library.bind(lib.encryption, "cupsEncryption");
  library.bind(lib.connect, "httpConnect2");
  library.bind(lib.close, "httpClose");
  library.bind(lib.getDests, "cupsGetDests2");
  library.bind(lib.getNamedDest, "cupsGetNamedDest");
  library.bind(lib.freeDests, "cupsFreeDests");
  library.bind(lib.getOption, "cupsGetOption");
  library.bind(lib.addOption, "cupsAddOption");
  library.bind(lib.freeOptions, "cupsFreeOptions");
  library.bind(lib.copyDestInfo, "cupsCopyDestInfo");
  library.bind(lib.freeDestInfo, "cupsFreeDestInfo");
  library.bind(lib.createDestJob, "cupsCreateDestJob");
  library.bind(lib.startDestDocument, "cupsStartDestDocument");
  library.bind(lib.writeRequestData, "cupsWriteRequestData");
  library.bind(lib.finishDestDocument, "cupsFinishDestDocument");
  library.bind(lib.cancelDestJob, "cupsCancelDestJob");
  library.bind(lib.lastErrorString, "cupsLastErrorString");
  library.bind(lib.lastError, "cupsLastError");
  library.bind(lib.setTimeout, "httpSetTimeout");
  library.bind(lib.error, "httpError");
  library.bind(lib.getFd, "httpGetFd");
  library.bind(lib.status, "httpGetStatus");
  library.bind(lib.statusText, "httpStatus");
  library.bind(lib.newRequest, "ippNewRequest");
  library.bind(lib.addString, "ippAddString");
  library.bind(lib.doRequest, "cupsDoRequest");
  library.bind(lib.findAttribute, "ippFindAttribute");
  library.bind(lib.getString, "ippGetString");
  library.bind(lib.deleteIpp, "ippDelete");
  library.bind(lib.findDestDefault, "cupsFindDestDefault");
  library.bind(lib.mediaDefault, "cupsGetDestMediaDefault");
  library.bind(lib.mediaForPwg, "pwgMediaForPWG");
  library.bind(lib.mediaForLegacy, "pwgMediaForLegacy");
  library.bind(lib.mediaForPpd, "pwgMediaForPPD");
  return library.keep() ? &lib : nullptr;
}

// Loaded once, at the first spooler target, and kept.
const CupsLibrary* cupsLibrary() {
  static const CupsLibrary* const lib = loadCups();
  return lib;
}

// The scheduler's address as the library was given it: the socket's path, or the host and
// its port ("localhost:631", "[::1]:8631").
std::string schedulerAddress(const CupsLibrary& cups) {
  const std::string server = cups.server();
  if (server.starts_with('/')) return server;
  const bool bare6 = server.find(':') != std::string::npos && !server.starts_with('[');
  const std::string host = bare6 ? "[" + server + "]" : server;
  return host + ":" + std::to_string(cups.port());
}

// Whether the scheduler would run on this machine: a socket, or the loopback host.
bool isLocalScheduler(const CupsLibrary& cups) {
  const std::string_view server = cups.server();
  return server.starts_with('/') || server == "localhost" || server.starts_with("127.") ||
         server == "::1" || server == "[::1]";
}

bool exists(const char* path) {
  return ::access(path, F_OK) == 0;
}

// What helps when no scheduler runs at the address: installing it where it is not installed,
// else starting it through the service manager the machine runs; nothing for another
// machine's scheduler or where no service manager is known.
std::string startAdvice(const CupsLibrary& cups) {
  if (!isLocalScheduler(cups)) return "";
  if (!exists("/usr/sbin/cupsd")) return " (install it: apt install cups)";
  if (exists("/run/systemd/system")) return " (start it: systemctl start cups)";
  if (exists("/etc/init.d/cups")) return " (start it: service cups start)";
  return "";
}

// Where the script that sets up a PDF printer lies, beside the program: an installed tree
// has it among the package's examples, a build below the source tree has the source's.
// Empty when there is none, so that nothing points at what is not there.
std::string setupScript() {
  char exe[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return "";
  std::string folder(exe, static_cast<std::size_t>(length));
  folder.erase(folder.rfind('/') + 1);
  for (const char* place :
       {"../share/doc/booklist/examples/setup-cups-pdf", "../scripts/setup-cups-pdf"}) {
    char found[PATH_MAX];
    if (::realpath((folder + place).c_str(), found) != nullptr) return found;
  }
  return "";
}

// BEFORE "sudo bash SCRIPT" AFTER, when the script is there; else nothing.
std::string setupPointer(std::string_view before, std::string_view after) {
  const std::string script = setupScript();
  if (script.empty()) return "";
  return std::string(before) + "sudo bash " + script + std::string(after);
}

int keepWaiting(http_t*, void*) {
  return 1;
}
int stopWaiting(http_t*, void*) {
  return 0;
}

// A connection to the scheduler, closed when it goes. Every wait on it, the connection's own
// and each read and write of a request, lasts at most `timeout` (0: for ever).
class Connection {
 public:
  Connection(const CupsLibrary& cups, std::chrono::seconds timeout) : cups_(cups) {
    const int msec = timeout.count() > 0 ? static_cast<int>(timeout.count()) * 1000 : -1;
    http_ = cups.connect(cups.server(), cups.port(), nullptr, AF_UNSPEC, cups.encryption(), 1, msec,
                         nullptr);
    if (http_ == nullptr) return;
    if (timeout.count() > 0) {
      cups.setTimeout(http_, static_cast<double>(timeout.count()), &stopWaiting, nullptr);
    } else {
      cups.setTimeout(http_, 60.0, &keepWaiting, nullptr);
    }
  }
  ~Connection() {
    if (http_ != nullptr) cups_.close(http_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* get() const { return http_; }

 private:
  const CupsLibrary& cups_;
  http_t* http_ = nullptr;
};

// An IPP answer, deleted when it goes.
class Answer {
 public:
  Answer(const CupsLibrary& cups, ipp_t* ipp) : cups_(cups), ipp_(ipp) {}
  ~Answer() {
    if (ipp_ != nullptr) cups_.deleteIpp(ipp_);
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ipp_t* get() const { return ipp_; }
  // The first value of the text attribute `name`; empty when there is none.
  std::string text(const char* name) const {
    if (ipp_ == nullptr) return "";
    ipp_attribute_t* attr = cups_.findAttribute(ipp_, name, IPP_TAG_ZERO);
    const char* value = attr == nullptr ? nullptr : cups_.getString(attr, 0, nullptr);
    return value == nullptr ? "" : value;
  }

 private:
  const CupsLibrary& cups_;
  ipp_t* ipp_;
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

// The listing's pages as the printer's bytes lay them out: a form feed ends a page, and a
// page with nothing printed on it (what the last form feed leaves) is no page.
class PageCount {
 public:
  void take(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\f') {
        pages_ += inked_ ? 1 : 0;
        inked_ = false;
      } else if (c != ' ' && c != '\r' && c != '\n' && c != '\t' && c != '\b' && c != '\0') {
        inked_ = true;
      }
    }
  }
  int pages() const { return pages_ + (inked_ ? 1 : 0); }

 private:
  int pages_ = 0;
  bool inked_ = false;
};

// A whole number option's value; `otherwise` when it is not set or not a positive number.
int positiveOption(const char* value, int otherwise) {
  if (value == nullptr) return otherwise;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  return end != value && *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : otherwise;
}

// A CUPS destination's name or instance: at most 127 bytes, printable, and none of the
// characters that the scheduler keeps out of names.
bool isDestinationWord(std::string_view word) {
  if (word.empty() || word.size() > 127) return false;
  for (unsigned char c : word) {
    if (c <= ' ' || c == 0x7F || c == '/' || c == '\\' || c == '#' || c == '\'' || c == '"' ||
        c == ',')
      return false;
  }
  return true;
}

// The paper of a media size of the library, in points.
PaperSize paperOfMedia(const cups_size_t& size, std::string& name) {
  const double width = size.width * 72.0 / 2540.0;
  const double height = size.length * 72.0 / 2540.0;
  for (const PaperSize& known : {A4_PAPER, LETTER_PAPER}) {
    if (std::abs(width - known.widthPt) < 2 && std::abs(height - known.heightPt) < 2) return known;
  }
  name = size.media;
  return {width, height, name.c_str()};
}

class SpoolerPort : public PrinterPort {
 public:
  SpoolerPort(std::string destination, const PrinterSettings& settings)
      : destination_(std::move(destination)),
        timeout_(settings.timeout),
        paperLocale_(settings.paperLocale),
        drawer_(nullptr, settings.timeout, settings.paperLocale, settings.ownFontConfiguration) {}
  ~SpoolerPort() override {
    if (dest_ != nullptr) cups_->freeDests(1, dest_);
  }

  // The library and the scheduler: false, with the reason, when either is not there.
  // Raises 24 when the scheduler takes the connection but does not answer.
  bool reach(std::string& whyNot) {
    cups_ = cupsLibrary();
    if (cups_ == nullptr) {
      whyNot = std::string("the print spooler's library ") + CUPS_LIBRARY +
               " is not installed (apt install libcups2)";
      return false;
    }
    address_ = schedulerAddress(*cups_);
    askForHttp();
    errno = 0;
    http_ = std::make_unique<Connection>(*cups_, timeout_);
    if (http_->get() == nullptr) {
      const int e = errno;
      http_.reset();
      if (e == ETIMEDOUT || e == EAGAIN || e == EINPROGRESS) raiseNotAnswering();
      whyNot = "no print scheduler is running at " + address_ + startAdvice(*cups_);
      return false;
    }
    askScheduler(http_->get());
    return true;
  }

  // The destination, found and ready, and the drawing started. The connection is given up
  // here: the listing may take long, and the job is sent on a connection of its own.
  void choose() {
    const std::unique_ptr<Connection> http = std::move(http_);
    const std::size_t slash = destination_.find('/');
    const std::string name = destination_.substr(0, slash);
    const bool named = !destination_.empty();
    if (named &&
        (!isDestinationWord(name) ||
         (slash != std::string::npos && !isDestinationWord(destination_.substr(slash + 1))))) {
      raiseNoSuchDestination(http->get());
    }
    const char* instance = slash == std::string::npos ? nullptr : destination_.c_str() + slash + 1;
    // With the user's options (lpoptions) for it, and the scheduler's state of it.
    dest_ = cups_->getNamedDest(http->get(), named ? name.c_str() : nullptr, instance);
    if (dest_ == nullptr) {
      if (timedOut(http->get())) raiseNotAnswering();
      if (!named) {
        raiseHostError(DEVICE_UNAVAILABLE,
                       "the print spooler has no default destination (choose one: lpoptions -d "
                       "QUEUE; or set BOOKLIST_LPT1=lp:QUEUE or BOOKLIST_LPT1=pdf:FILE" +
                           setupPointer("; ", " makes a PDF printer") + ")");
      }
      raiseNoSuchDestination(http->get());
    }
    chosen_ = destName(*dest_);
    const char* state = option("printer-state");
    if (state != nullptr && std::string_view(state) == "5") {
      raiseHostError(DEVICE_UNAVAILABLE, subject() + ": the destination is stopped" +
                                             reason(http->get(), "Paused") +
                                             " (start it: cupsenable " + dest_->name + ")");
    }
    const char* accepting = option("printer-is-accepting-jobs");
    if (accepting != nullptr && std::string_view(accepting) == "false") {
      raiseHostError(DEVICE_UNAVAILABLE, subject() + ": the destination does not accept jobs" +
                                             reason(http->get(), "Rejecting Jobs") +
                                             " (cupsaccept " + dest_->name + ")");
    }
    const PaperSize paper = destinationPaper(http->get());
    // A drawing process that goes away fails a write to it.
    ignoreWriteSignals();
    output_ = Descriptor(::memfd_create("booklist listing", MFD_CLOEXEC));
    if (!output_) raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject());
    drawn_ = drawer_.start(output_.get(), subject(), paper);
    if (!drawn_) {
      notes_.push_back(subject() + ": " + drawer_.notInstalled() +
                       ", so the pages went to the spooler as plain text");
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
    pages_.take(bytes);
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

  std::vector<std::string> notes() const override { return notes_; }

  void close() override {
    if (!isOpen_) return;
    isOpen_ = false;
    if (drawn_) {
      drawer_.finish();
    } else {
      dropClosingFormFeeds(text_);
      if (const int e = writeAll(output_.get(), text_.data(), text_.size())) {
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

  std::string scheduler() const { return "the print scheduler at " + address_; }

  [[noreturn]] void raiseNotAnswering() const {
    raiseHostError(DEVICE_TIMEOUT, subject() + ": " + scheduler() +
                                       " is not answering (nothing in " +
                                       std::to_string(timeout_.count()) + " s)");
  }

  bool timedOut(http_t* http) const {
    const int e = cups_->error(http);
    return e == ETIMEDOUT || e == EWOULDBLOCK || e == EAGAIN;
  }

  // The last request on `http` got no IPP answer: 24 when none came in time, else `number`
  // with what came instead of one.
  [[noreturn]] void raiseNoIppAnswer(http_t* http, ErrorNumber number) const {
    if (timedOut(http)) raiseNotAnswering();
    const int e = cups_->error(http);
    const http_status_t status = cups_->status(http);
    std::string what;
    if (status >= HTTP_STATUS_CONTINUE && status != HTTP_STATUS_OK) {
      what = "answered HTTP " + std::to_string(static_cast<int>(status)) + " (" +
             cups_->statusText(status) + "), not IPP: it is no print scheduler, or a broken one";
    } else if (e == EPIPE || e == ECONNRESET || e == 0) {
      what = "closed the connection without an answer";
    } else {
      what = "answered with something that is not IPP: it is no print scheduler";
    }
    raiseHostError(number, subject() + ": " + scheduler() + " " + what);
  }

  // Whether what takes connections at the scheduler's address speaks HTTP at all (an SSH
  // server speaks first, and would be waited for as a scheduler that does not answer): the
  // first line it answers a plain request with. Raises 24 when no line comes in time, 68 when
  // it is no HTTP. A scheduler that is only reached through TLS is left to the library.
  void askForHttp() const {
    if (cups_->encryption() == HTTP_ENCRYPTION_ALWAYS) return;
    errno = 0;
    const Connection raw(*cups_, timeout_);
    if (raw.get() == nullptr) {
      if (errno == ETIMEDOUT) raiseNotAnswering();
      return;  // the library's own connection tells why
    }
    const int fd = cups_->getFd(raw.get());
    constexpr std::string_view REQUEST =
        "OPTIONS * HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    if (::send(fd, REQUEST.data(), REQUEST.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(REQUEST.size())) {
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    std::string line;
    while (line.find('\n') == std::string::npos && line.size() < 80) {
      int wait = -1;
      if (timeout_.count() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) raiseNotAnswering();
        wait = static_cast<int>(left.count());
      }
      pollfd ready{fd, POLLIN, 0};
      const int polled = retryInterrupted([&] { return ::poll(&ready, 1, wait); });
      if (polled == 0) raiseNotAnswering();
      char bytes[80];
      const ssize_t n =
          polled < 0 ? -1 : retryInterrupted([&] { return ::recv(fd, bytes, sizeof bytes, 0); });
      if (n <= 0) break;
      line.append(bytes, static_cast<std::size_t>(n));
    }
    if (line.empty()) {
      raiseHostError(DEVICE_UNAVAILABLE,
                     subject() + ": " + scheduler() + " closed the connection without an answer");
    }
    if (!line.starts_with("HTTP/")) {
      line.erase(std::min(line.find_first_of("\r\n"), std::size_t{60}));
      raiseHostError(DEVICE_UNAVAILABLE, subject() + ": " + scheduler() +
                                             " answers with something that is not IPP: \"" + line +
                                             "\"");
    }
  }

  // One request that every print scheduler answers, so that a scheduler that does not answer,
  // or something else at its address, is told as such.
  void askScheduler(http_t* http) const {
    ipp_t* request = cups_->newRequest(IPP_OP_CUPS_GET_DEFAULT);
    cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "printer-name");
    const Answer answer(*cups_, cups_->doRequest(http, request, "/"));
    if (answer.get() == nullptr) raiseNoIppAnswer(http, DEVICE_UNAVAILABLE);
  }

  [[noreturn]] void raiseNoSuchDestination(http_t* http) const {
    std::string known;
    cups_dest_t* dests = nullptr;
    const int count = cups_->getDests(http, &dests);
    for (int i = 0; i < count; ++i) {
      known += (known.empty() ? "" : ", ") + destName(dests[i]);
    }
    cups_->freeDests(count, dests);
    if (count == 0 && timedOut(http)) raiseNotAnswering();
    raiseHostError(DEVICE_UNAVAILABLE,
                   subject() + ": no such print destination (" +
                       (known.empty() ? "there is none" + setupPointer("; ", " makes a PDF printer")
                                      : "there are: " + known) +
                       ")");
  }

  // The scheduler's own words for the destination's state, as `: "WORDS"`; nothing when it
  // gives none, or only its usual word for that state.
  std::string reason(http_t* http, std::string_view usual) const {
    const char* uri = option("printer-uri-supported");
    if (uri == nullptr) return "";
    ipp_t* request = cups_->newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups_->addString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "printer-state-message");
    const Answer answer(*cups_, cups_->doRequest(http, request, "/"));
    if (answer.get() == nullptr && timedOut(http)) raiseNotAnswering();
    const std::string message = answer.text("printer-state-message");
    return message.empty() || message == usual ? "" : ": \"" + message + "\"";
  }

  // The destination's own paper: the user's media option for it (lpoptions) when it names a
  // size, else the destination's default media; the locale's where it names none.
  PaperSize destinationPaper(http_t* http) {
    cups_size_t size{};
    if (const char* media = option("media")) {
      const std::string first = std::string(media).substr(0, std::string_view(media).find(','));
      pwg_media_t* known = cups_->mediaForPwg(first.c_str());
      if (known == nullptr) known = cups_->mediaForLegacy(first.c_str());
      if (known == nullptr) known = cups_->mediaForPpd(first.c_str());
      if (known != nullptr && known->width > 0 && known->length > 0) {
        size.width = known->width;
        size.length = known->length;
        std::snprintf(size.media, sizeof size.media, "%s", known->pwg ? known->pwg : first.c_str());
        return paperOfMedia(size, paperName_);
      }
    }
    cups_dinfo_t* info = cups_->copyDestInfo(http, dest_);
    if (info == nullptr) {
      if (timedOut(http)) raiseNotAnswering();
      return paperFromLocale(paperLocale_);
    }
    const bool found = cups_->findDestDefault(http, dest_, info, "media") != nullptr &&
                       cups_->mediaDefault(http, dest_, info, CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
    cups_->freeDestInfo(info);
    if (!found || size.width <= 0 || size.length <= 0) return paperFromLocale(paperLocale_);
    return paperOfMedia(size, paperName_);
  }

  // How a failed request is told: the scheduler's own words where it said any, what befell
  // the connection where it did not.
  [[noreturn]] void raiseRefused(http_t* http, const std::string& what) const {
    if (timedOut(http)) raiseNotAnswering();
    const int e = cups_->error(http);
    const http_status_t status = cups_->status(http);
    if (e != 0) {
      raiseHostFailure(
          HostRequest::SPOOLER_SUBMIT, subject(),
          what + ": the connection to " + scheduler() + " was cut (" + errnoText(Errno{e}) + ")");
    }
    if (status >= HTTP_STATUS_BAD_REQUEST) {
      raiseHostFailure(HostRequest::SPOOLER_SUBMIT, subject(),
                       what + " (HTTP " + std::to_string(static_cast<int>(status)) + " " +
                           cups_->statusText(status) + ")");
    }
    const char* message = cups_->lastErrorString();
    const bool said = cups_->lastError() > IPP_STATUS_OK_EVENTS_COMPLETE && message && *message;
    raiseHostFailure(HostRequest::SPOOLER_SUBMIT, subject(),
                     what + " (" + (said ? message : "no reason given") + ")");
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

  // The sheets the job takes: its pages, so many on a side, one or two sides a sheet, in
  // every copy.
  int sheets(int optionCount, cups_option_t* options) const {
    const int up = positiveOption(cups_->getOption("number-up", optionCount, options), 1);
    const char* sides = cups_->getOption("sides", optionCount, options);
    const int perSheet =
        sides != nullptr && std::string_view(sides).starts_with("two-sided") ? 2 : 1;
    const int faces = (pages_.pages() + up - 1) / up;
    return (faces + perSheet - 1) / perSheet *
           positiveOption(cups_->getOption("copies", optionCount, options), 1);
  }

  void submit() {
    Connection http(*cups_, timeout_);
    if (http.get() == nullptr) {
      const int e = errno;
      if (e == ETIMEDOUT || e == EAGAIN || e == EINPROGRESS) raiseNotAnswering();
      raiseHostFailure(HostRequest::SPOOLER_SUBMIT, subject(),
                       "the print scheduler at " + address_ + " went away" + startAdvice(*cups_));
    }
    cups_dinfo_t* info = cups_->copyDestInfo(http.get(), dest_);
    if (info == nullptr) {
      if (cups_->lastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        raiseHostFailure(HostRequest::SPOOLER_SUBMIT, subject(),
                         "the destination " + chosen_ + " was deleted while the listing was drawn");
      }
      raiseRefused(http.get(), "the scheduler did not describe the destination");
    }
    cups_option_t* options = nullptr;
    const int optionCount = jobOptions(&options);
    const int sheetCount = sheets(optionCount, options);
    const std::string title = title_.text();
    int job = 0;
    const ipp_status_t created =
        cups_->createDestJob(http.get(), dest_, info, &job, title.c_str(), optionCount, options);
    cups_->freeOptions(optionCount, options);
    try {
      if (created == IPP_STATUS_ERROR_NOT_FOUND) {
        raiseHostFailure(HostRequest::SPOOLER_SUBMIT, subject(),
                         "the destination " + chosen_ + " was deleted while the listing was drawn");
      }
      if (created > IPP_STATUS_OK_EVENTS_COMPLETE) {
        raiseRefused(http.get(), "the scheduler refused the job");
      }
      const char* format = drawn_ ? CUPS_FORMAT_PDF : CUPS_FORMAT_TEXT;
      if (cups_->startDestDocument(http.get(), dest_, info, job, title.c_str(), format, 0, nullptr,
                                   1) != HTTP_STATUS_CONTINUE) {
        raiseRefused(http.get(), "the scheduler refused the document");
      }
      sendDocument(http.get());
      // A connection cut under the last bytes can leave the status of the request before.
      if (cups_->finishDestDocument(http.get(), dest_, info) > IPP_STATUS_OK_EVENTS_COMPLETE ||
          cups_->error(http.get()) != 0 || cups_->status(http.get()) != HTTP_STATUS_OK) {
        raiseRefused(http.get(), cups_->error(http.get()) != 0
                                     ? "the document could not be sent"
                                     : "the scheduler did not take the document");
      }
    } catch (...) {
      cancel(http.get(), job);
      cups_->freeDestInfo(info);
      throw;
    }
    cups_->freeDestInfo(info);
    notes_.push_back("request id is " + std::string(dest_->name) + "-" + std::to_string(job) +
                     " (" + chosen_ + ", " + std::to_string(sheetCount) +
                     (sheetCount == 1 ? " sheet)" : " sheets)"));
  }

  void sendDocument(http_t* http) {
    static char chunk[SUBMIT_CHUNK];
    for (std::int64_t at = 0;;) {
      const std::int64_t n = readAt(output_.get(), at, chunk);
      if (n < 0) {
        const int e = errno;
        raiseHostError(HostRequest::SPOOLER_SUBMIT, Errno{e}, subject());
      }
      if (n == 0) return;
      if (cups_->writeRequestData(http, chunk, static_cast<std::size_t>(n)) !=
          HTTP_STATUS_CONTINUE) {
        raiseRefused(http, "the document could not be sent");
      }
      at += n;
    }
  }

  // A job whose document did not get through is cancelled, so that nothing of it waits in
  // the queue: on its own connection while that works, else on a new one. A scheduler that
  // did not answer is not waited for again.
  void cancel(http_t* http, int job) {
    if (job <= 0 || timedOut(http)) return;
    if (cups_->error(http) == 0) {
      cups_->cancelDestJob(http, dest_, job);
      return;
    }
    const Connection fresh(*cups_, timeout_);
    if (fresh.get() != nullptr) cups_->cancelDestJob(fresh.get(), dest_, job);
  }

  std::string destination_;
  std::chrono::seconds timeout_;
  std::string paperLocale_;
  std::vector<std::string> notes_;  // how the pages went, the job they got
  std::string chosen_;              // the destination found, by name
  std::string address_;             // the scheduler's
  const CupsLibrary* cups_ = nullptr;
  std::unique_ptr<Connection> http_;  // from reach() to choose()
  cups_dest_t* dest_ = nullptr;
  std::string paperName_;  // of a paper that is neither A4 nor Letter
  PageDrawer drawer_;
  bool drawn_ = false;  // pages drawn as PDF; else the listing goes as text
  bool isOpen_ = false;
  Descriptor output_;  // the document, in memory
  std::string text_;
  JobTitle title_;
  PageCount pages_;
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

std::unique_ptr<PrinterPort> makeSpoolerPort(std::string destination,
                                             const PrinterSettings& settings) {
  return std::make_unique<SpoolerPort>(std::move(destination), settings);
}

std::unique_ptr<PrinterPort> openReachableSpooler(std::string& whyNot,
                                                  const PrinterSettings& settings) {
  auto port = std::make_unique<SpoolerPort>("", settings);
  if (!port->reach(whyNot)) return nullptr;
  port->choose();
  return port;
}

}  // namespace booklist
