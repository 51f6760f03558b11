// Test support: a private cupsd on a unix socket, with a queue whose PDFs land in a folder.
#include "support/cups_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace booklist::testkit {

namespace {

namespace fs = std::filesystem;

// Where Debian keeps the filters, backends and helpers that cupsd runs.
const char* systemServerBin() {
  for (const char* dir : {"/usr/lib/cups", "/usr/libexec/cups"}) {
    if (fs::is_directory(fs::path(dir) / "filter")) return dir;
  }
  return "/usr/lib/cups";
}

// The backend of the capture queue: it keeps the filtered job as DIR/job-N.pdf, where the
// device URI is capture:DIR, and the job's name as DIR/job-N.title. The PDF appears under its
// final name only once it is whole, after the name.
constexpr const char* CAPTURE_BACKEND = R"SH(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "PDF capture"'; exit 0; fi
dir=${DEVICE_URI#capture:}
part="$dir/.job-$1.part"
printf '%s' "$3" > "$dir/job-$1.title"
printf '%s' "$4" > "$dir/job-$1.copies"
if [ -n "$6" ]; then cat -- "$6"; else cat; fi > "$part" || exit 1
mv -- "$part" "$dir/job-$1.pdf"
)SH";

// The system's text filter with the plain ASCII character set: the PDF then uses the standard
// Courier font, whose text pdftotext can read back. (With the UTF-8 set the filter embeds a
// TrueType font without a Unicode map.) Page size, margins, cpi and lpi work as they do for
// every other queue.
std::string textFilterWrapper() {
  return std::string("#!/bin/sh\nCHARSET=us-ascii exec ") + systemServerBin() +
         "/filter/texttopdf \"$@\"\n";
}

// A PostScript printer description for a device that takes PDF: text/plain goes through
// texttopdf and pdftopdf, and the backend receives the PDF, copies made by pdftopdf as sheets
// of their own. Letter by default, A4 on request.
constexpr const char* CAPTURE_PPD = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "CAPTURE.PPD"
*Manufacturer: "booklist tests"
*Product: "(PDF capture)"
*ModelName: "PDF capture"
*ShortNickName: "PDF capture"
*NickName: "PDF capture"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsManualCopies: True
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Letter
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter/US Letter: "18 36 594 756"
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: Letter
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A4/A4: "595 842"
)PPD";

// Loopback only: the socket is the one way in; no browsing, sharing or web interface, and
// every operation is allowed to whoever can reach the socket.
std::string cupsdConf(const std::string& socket) {
  return "LogLevel debug\n"
         "Listen " +
         socket +
         "\n"
         "Browsing No\n"
         "BrowseLocalProtocols none\n"
         "WebInterface No\n"
         "DefaultShared No\n"
         "DefaultAuthType None\n"
         // A job whose filters fail is dropped rather than stopping the queue with the job
         // still pending, so that a waiting test learns at once that no PDF will come.
         "ErrorPolicy abort-job\n"
         // Each job's document as it was submitted stays in the spool, for a test to read.
         "PreserveJobFiles Yes\n"
         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
         "<Policy default>\n"
         "  JobPrivateAccess all\n  JobPrivateValues none\n"
         "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
         "  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
         "</Policy>\n";
}

std::string cupsFilesConf(const std::string& root) {
  return "ServerRoot " + root + "/conf\n" + "ServerBin " + root + "/bin\n" +
         "DataDir /usr/share/cups\n" + "RequestRoot " + root + "/spool\n" + "TempDir " + root +
         "/spool/tmp\n" + "CacheDir " + root + "/cache\n" + "StateDir " + root + "/state\n" +
         "AccessLog " + root + "/log/access_log\n" + "ErrorLog " + root + "/log/error_log\n" +
         "PageLog " + root + "/log/page_log\n" + "FileDevice No\n";
}

void writeExecutable(const fs::path& path, const std::string& text, fs::perms mode) {
  writeFile(path, text);
  fs::permissions(path, mode);
}

// The scheduler's programs directory: the system's, except for the capture backend and the
// text filter wrapper.
void makeServerBin(const fs::path& bin) {
  const fs::path system = systemServerBin();
  fs::create_directories(bin / "backend");
  fs::create_directories(bin / "filter");
  for (const auto& entry : fs::directory_iterator(system)) {
    const auto name = entry.path().filename();
    if (name != "backend" && name != "filter")
      fs::create_directory_symlink(entry.path(), bin / name);
  }
  for (const auto& entry : fs::directory_iterator(system / "filter")) {
    if (entry.path().filename() != "texttopdf") {
      fs::create_symlink(entry.path(), bin / "filter" / entry.path().filename());
    }
  }
  using fs::perms;
  // Mode 0700 makes a root cupsd run the backend as root, so that it may write into the test's
  // folder; filters run as the scheduler's user and need only read and execute.
  writeExecutable(bin / "backend" / "capture", CAPTURE_BACKEND, perms::owner_all);
  writeExecutable(bin / "filter" / "texttopdf", textFilterWrapper(),
                  perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                      perms::others_exec);
}

}  // namespace

std::string missingTools(std::initializer_list<const char*> tools) {
  std::string missing;
  for (const char* tool : tools) {
    if (runShell(std::string("command -v ") + tool + " >/dev/null").exitStatus != 0) {
      missing += (missing.empty() ? "" : " ") + std::string(tool);
    }
  }
  return missing;
}

std::string schedulerStartAdvice() {
  if (!fs::exists("/usr/sbin/cupsd")) return " (install it: apt install cups)";
  if (fs::is_directory("/run/systemd/system")) return " (start it: systemctl start cups)";
  if (fs::exists("/etc/init.d/cups")) return " (start it: service cups start)";
  return "";
}

std::string missingSpoolerTools() {
  std::string missing =
      missingTools({"cupsd", "lp", "lpadmin", "lpstat", "lpoptions", "cupsdisable", "cupsreject",
                    "pdftotext", "pdfinfo", "pdftoppm"});
  if (!fs::exists(fs::path(systemServerBin()) / "filter" / "texttopdf")) {
    missing += (missing.empty() ? "" : " ") + std::string("texttopdf");
  }
  return missing;
}

CupsServer::CupsServer(const std::string& root) : root_(root), socket_(root + "/cups.sock") {
  const fs::path top = root_;
  for (const char* dir : {"conf/ppd", "spool/tmp", "cache", "state", "log", "pdf"}) {
    fs::create_directories(top / dir);
  }
  // The scheduler's own user (lp when it runs as root) runs the filters, which must reach the
  // spool below ROOT: ROOT is open to all, and its parent, a test's private folder, searchable.
  fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(top.parent_path(), fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  makeServerBin(top / "bin");
  writeFile(top / "conf/cupsd.conf", cupsdConf(socket_));
  writeFile(top / "conf/cups-files.conf", cupsFilesConf(root_));
  writeFile(top / "capture.ppd", CAPTURE_PPD);

  const std::string conf = root_ + "/conf/cupsd.conf";
  const std::string files = root_ + "/conf/cups-files.conf";
  const std::string out = root_ + "/log/cupsd.out";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    setsid();
    if (freopen(out.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0) _exit(126);
    execlp("cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (runShell("lpstat -r | grep -qx 'scheduler is running'", clientEnvironment()).exitStatus !=
         0) {
    int status = 0;
    const bool ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      if (ended) pid_ = -1;
      const std::string log = errorLog() + (fs::exists(out) ? readFile(out) : "");
      stop();
      throw std::runtime_error("cupsd did not come up:\n" + log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  try {
    admin(std::string("-p ") + QUEUE + " -E -v capture:" + root_ + "/pdf -P " + root_ +
          "/capture.ppd");
    admin(std::string("-d ") + QUEUE);
  } catch (...) {
    stop();
    throw;
  }
}

CupsServer::~CupsServer() {
  stop();
}

void CupsServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

std::map<std::string, std::string> CupsServer::clientEnvironment() const {
  // HOME keeps the user's own lpoptions (a default printer of theirs) out of the test.
  // CUPS_SERVERROOT keeps the system's own lpoptions and client.conf out of it.
  return {{"CUPS_SERVER", socket_}, {"HOME", root_}, {"CUPS_SERVERROOT", root_ + "/client"}};
}

void CupsServer::admin(const std::string& arguments) const {
  const RunResult r = runShell("lpadmin " + arguments + " 2>&1", clientEnvironment());
  if (r.exitStatus != 0) {
    throw std::runtime_error("lpadmin " + arguments + " failed: " + r.output + "\n" + errorLog());
  }
}

void CupsServer::addQueue(const std::string& name, const std::string& paper) const {
  std::string ppd = CAPTURE_PPD;
  for (const char* key : {"*DefaultPageSize: ", "*DefaultPageRegion: ", "*DefaultImageableArea: ",
                          "*DefaultPaperDimension: "}) {
    const std::size_t at = ppd.find(key) + std::strlen(key);
    ppd.replace(at, ppd.find('\n', at) - at, paper);
  }
  const std::string path = root_ + "/" + name + ".ppd";
  writeFile(path, ppd);
  admin("-p " + name + " -E -v capture:" + root_ + "/pdf -P " + path);
  // The queue's default media as clients see it; the scheduler's own default paper otherwise.
  admin("-p " + name +
        " -o media-default=" + (paper == "A4" ? "iso_a4_210x297mm" : "na_letter_8.5x11in"));
}

std::vector<std::string> CupsServer::waitForPdfs(std::size_t count, int timeoutSeconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  auto found = [&] {
    std::vector<std::pair<long, std::string>> jobs;
    for (const auto& entry : fs::directory_iterator(root_ + "/pdf")) {
      const std::string name = entry.path().filename();
      if (name.starts_with("job-") && name.ends_with(".pdf")) {
        jobs.emplace_back(std::stol(name.substr(4)), entry.path());
      }
    }
    std::sort(jobs.begin(), jobs.end());
    std::vector<std::string> paths;
    for (auto& job : jobs)
      paths.push_back(job.second);
    return paths;
  };
  for (;;) {
    // A job leaves its PDF before it counts as finished, so once no job is pending every PDF
    // that will come is there.
    const bool pending = !runShell("lpstat -o", clientEnvironment()).output.empty();
    auto pdfs = found();
    if (pdfs.size() >= count || !pending || std::chrono::steady_clock::now() > deadline) {
      return pdfs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string CupsServer::jobDetail(const std::string& pdf, const std::string& what) {
  fs::path detail(pdf);
  detail.replace_extension("." + what);
  return fs::exists(detail) ? readFile(detail) : "";
}

std::vector<std::string> CupsServer::submittedDocuments() const {
  std::vector<std::string> documents;
  for (const auto& entry : fs::directory_iterator(root_ + "/spool")) {
    const std::string name = entry.path().filename();
    if (name.starts_with('d') && name.ends_with("-001")) documents.push_back(entry.path());
  }
  std::sort(documents.begin(), documents.end());
  return documents;
}

std::string CupsServer::socket() const {
  return socket_;
}

std::string CupsServer::errorLog() const {
  const std::string log = root_ + "/log/error_log";
  if (!fs::exists(log)) return "";
  std::string text = readFile(log);
  // The tail is what explains a failure; debug logs grow large.
  constexpr std::size_t TAIL = 8000;
  return text.size() > TAIL ? text.substr(text.size() - TAIL) : text;
}

namespace {

sockaddr_un unixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

// A listening unix socket at PATH, and the pipe that stops its thread.
int listenAt(const std::string& path, int stop[2]) {
  const sockaddr_un address = unixAddress(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
    throw std::runtime_error("listener at " + path + ": " + std::strerror(errno));
  }
  return fd;
}

}  // namespace

FakeScheduler::FakeScheduler(std::string path, Kind kind) : path_(std::move(path)), kind_(kind) {
  listener_ = listenAt(path_, stop_);
  thread_ = std::thread([this] { serve(); });
}

FakeScheduler::~FakeScheduler() {
  const char stop = 's';
  (void)!::write(stop_[1], &stop, 1);
  thread_.join();
  for (int fd : {listener_, stop_[0], stop_[1]})
    ::close(fd);
}

void FakeScheduler::serve() {
  constexpr std::string_view BANNER = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
  constexpr std::string_view ERROR_ANSWER =
      "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
      "Content-Length: 6\r\n\r\nbroken";
  struct Client {
    int fd;
    std::string request;  // what came since the last answer
  };
  std::vector<Client> clients;
  for (;;) {
    std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Client& c : clients)
      fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (kind_ == Kind::SshBanner) (void)!::send(fd, BANNER.data(), BANNER.size(), MSG_NOSIGNAL);
        clients.push_back({fd, ""});
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Client& c = clients[i - 2];
      char bytes[4096];
      const ssize_t n = ::recv(c.fd, bytes, sizeof bytes, 0);
      if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        continue;
      }
      c.request.append(bytes, static_cast<std::size_t>(n));
      // Each request's header is answered at once, whatever body follows it.
      if (kind_ == Kind::Http500 && c.request.find("\r\n\r\n") != std::string::npos) {
        c.request.clear();
        (void)!::send(c.fd, ERROR_ANSWER.data(), ERROR_ANSWER.size(), MSG_NOSIGNAL);
      }
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
  }
  for (const Client& c : clients)
    ::close(c.fd);
}

SchedulerProxy::SchedulerProxy(std::string path, std::string upstream, OnConnection on)
    : path_(std::move(path)), upstream_(std::move(upstream)), on_(std::move(on)) {
  listener_ = listenAt(path_, stop_);
  thread_ = std::thread([this] { serve(); });
}

SchedulerProxy::~SchedulerProxy() {
  const char stop = 's';
  (void)!::write(stop_[1], &stop, 1);
  thread_.join();
  for (int fd : {listener_, stop_[0], stop_[1]})
    ::close(fd);
}

void SchedulerProxy::serve() {
  struct Pair {
    int client;
    int server;  // -1: a silent connection
    bool watched;
    long fromClient = 0;
  };
  std::vector<Pair> pairs;
  auto closePair = [](Pair& p) {
    ::close(p.client);
    if (p.server >= 0) ::close(p.server);
    p.client = -1;
  };
  for (;;) {
    std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Pair& p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});  // a negative descriptor is left out by poll
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        const int number = ++connections_;
        const bool watched = number == on_.number;
        if (watched && on_.before) on_.before();
        int server = -1;
        if (!(watched && on_.silent)) {
          const sockaddr_un address = unixAddress(upstream_);
          server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(server);
            server = -1;
          }
        }
        pairs.push_back({client, server, watched});
      }
    }
    // Only the connections that were polled; one just taken waits for the next round.
    for (std::size_t i = 0; i < (fds.size() - 2) / 2; ++i) {
      Pair& p = pairs[i];
      for (const bool fromClient : {true, false}) {
        const pollfd& f = fds[2 + 2 * i + (fromClient ? 0 : 1)];
        if (p.client < 0 || f.fd < 0 || f.revents == 0) continue;
        char bytes[4096];
        std::size_t room = sizeof bytes;
        if (fromClient && p.watched && on_.cutAfter >= 0) {
          room = std::min<std::size_t>(room, static_cast<std::size_t>(on_.cutAfter - p.fromClient));
        }
        const ssize_t n = room == 0 ? 0 : ::recv(f.fd, bytes, room, 0);
        if (n <= 0) {
          closePair(p);
          continue;
        }
        if (fromClient) p.fromClient += n;
        const int to = fromClient ? p.server : p.client;
        if (to >= 0) (void)!::send(to, bytes, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        if (fromClient && p.watched && on_.cutAfter >= 0 && p.fromClient >= on_.cutAfter) {
          closePair(p);
        }
      }
    }
    std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
  }
  for (Pair& p : pairs)
    closePair(p);
}

}  // namespace booklist::testkit
