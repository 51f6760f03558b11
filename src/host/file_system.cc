// The drives and files on a POSIX host; host/host_error.cc gives each errno its error
// number. Symbolic links below a drive's root are never followed, so no name can lead
// out of its drive; the root itself may be a link.
#include "host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "errors/run_error.h"
#include "host/host_error.h"
#include "host/interrupted.h"
#include "host/process_host.h"
#include "host/real_path.h"
#include "text/ascii_case.h"
#include "text/drive_path.h"

namespace booklist {

namespace {

// A failure met in `request` on the drive that `subject` names ("drive A: /mnt/old").
[[noreturn]] void raiseFileError(int err, HostRequest request, const std::string& subject) {
  raiseHostError(request, Errno{err}, subject);
}

// The refusals of an open that the reader answers itself (creation, access fallback).
std::optional<OpenAnswer> answerFor(int err) {
  switch (err) {
    case ENOENT:  // removed between the lookup and the open
      return OpenAnswer::FILE_MISSING;
    case EACCES:
    case EPERM:
    case EROFS:    // an existing file on a read-only medium still opens read-only
    case ETXTBSY:  // a running program's file: not for writing
      return OpenAnswer::ACCESS_REFUSED;
    default:
      return std::nullopt;
  }
}

int accessFlags(FileAccess access) {
  switch (access) {
    case FileAccess::READ_WRITE:
      return O_RDWR;
    case FileAccess::WRITE_ONLY:
      return O_WRONLY;
    case FileAccess::READ_ONLY:
      return O_RDONLY;
  }
  return O_RDONLY;
}

// Owns a descriptor for the length of one request.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int d) : fd(d) {}
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// "X:\A\B\NAME" taken apart. An empty fileName: the path ends in a separator.
struct HostPath {
  int drive = -1;
  std::vector<std::string> directories;
  std::string fileName;
};

// The entry of `dir` called `name`: the exact name when there is one, else the first
// case-insensitive match in byte order. `step` says what a refused listing means.
std::optional<std::string> findEntry(int dir, const std::string& name, HostRequest step,
                                     const std::string& subject) {
  const int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) raiseFileError(errno, step, subject);
  DIR* listing = ::fdopendir(listFd);
  if (listing == nullptr) {
    const int err = errno;
    ::close(listFd);
    raiseFileError(err, step, subject);
  }
  std::optional<std::string> best;
  bool exact = false;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entryName(entry->d_name);
    if (entryName == "." || entryName == "..") continue;
    if (entryName == name) {
      best = std::string(entryName);
      exact = true;
      break;
    }
    // std::string compares as unsigned bytes: "first in byte order".
    if (equalsIgnoringCase(entryName, name) && (!best || entryName < *best)) {
      best = std::string(entryName);
    }
  }
  const int err = exact ? 0 : errno;
  ::closedir(listing);
  if (err != 0) raiseFileError(err, step, subject);
  return best;
}

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem(const DriveRoots& roots, std::string workingDirectory)
      : roots_(roots), workingDirectory_(std::move(workingDirectory)) {
    bool any = false;
    for (const auto& root : roots_)
      any = any || root.has_value();
    if (!any) roots_.fill(workingDirectory_);
  }

  char currentDrive() override {
    const auto cwd = canonical(workingDirectory_);
    int first = -1;
    for (int d = 0; d < DRIVE_COUNT; ++d) {
      if (!roots_[static_cast<std::size_t>(d)]) continue;
      if (first < 0) first = d;
      const auto root = canonical(*roots_[static_cast<std::size_t>(d)]);
      if (cwd && root && below(*root, *cwd)) return letter(d);
    }
    return letter(first < 0 ? 0 : first);
  }

  std::optional<std::string> currentDirectory(char drive) override {
    const int d = driveIndex(drive);
    if (d < 0) return std::nullopt;
    openRoot(d);  // a drive that is not ready has no current directory
    const auto root = canonical(*roots_[static_cast<std::size_t>(d)]);
    if (!root) raiseRunError(DISK_NOT_READY);
    const auto cwd = canonical(workingDirectory_);
    if (!cwd || !below(*root, *cwd)) return std::string();
    std::string relative = cwd->substr(*root == "/" ? 1 : root->size());
    if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    for (char& c : relative) {
      if (c == '/') c = '\\';
    }
    return relative;
  }

  OpenAnswer open(std::string_view fullPath, FileAccess access, FileHandle& file) override {
    const HostPath path = parse(fullPath);
    const Descriptor dir = openDirectoryOf(path);
    if (path.fileName.empty()) raiseRunError(PATH_FILE_ACCESS_ERROR);  // names a directory
    const auto entry = findEntry(dir.fd, path.fileName, listingStep(path), subject(path));
    if (!entry) return OpenAnswer::FILE_MISSING;
    // No terminal is ever taken over, and a FIFO cannot block the open.
    const int flags = accessFlags(access) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Reading leaves the access time alone where the system lets it: O_NOATIME is for the
    // file's owner, and anyone else gets EPERM and opens without it.
    Descriptor opened(::openat(dir.fd, entry->c_str(), flags | O_NOATIME));
    if (opened.fd < 0 && errno == EPERM)
      opened = Descriptor(::openat(dir.fd, entry->c_str(), flags));
    if (opened.fd < 0) {
      const int err = errno;
      const auto answer = answerFor(err);
      // Refused even for reading: nothing less can be asked for, so this is the error, and
      // its cause is the system's refusal.
      if (answer && !(*answer == OpenAnswer::ACCESS_REFUSED && access == FileAccess::READ_ONLY)) {
        return *answer;
      }
      raiseFileError(err, HostRequest::FILE_OPEN, subject(path));
    }
    struct stat status {};
    if (::fstat(opened.fd, &status) != 0)
      raiseFileError(errno, HostRequest::FILE_OPEN, subject(path));
    if (!S_ISREG(status.st_mode)) {
      raiseHostError(PATH_FILE_ACCESS_ERROR, subject(path) + ": is not a regular file");
    }
    openSubject_ = subject(path);
    file.id = std::exchange(opened.fd, -1);
    return OpenAnswer::OPENED;
  }

  void create(std::string_view fullPath) override {
    const HostPath path = parse(fullPath);
    const Descriptor dir = openDirectoryOf(path);
    if (path.fileName.empty()) raiseRunError(PATH_FILE_ACCESS_ERROR);
    if (findEntry(dir.fd, path.fileName, listingStep(path), subject(path))) return;
    // O_EXCL: an existing file is never truncated, whatever happened since the lookup.
    const int fd = ::openat(dir.fd, path.fileName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) return;
      raiseFileError(errno, HostRequest::FILE_CREATE, subject(path));
    }
    if (::close(fd) != 0 && errno != EINTR) {
      raiseFileError(errno, HostRequest::FILE_CLOSE, subject(path));
    }
  }

  std::int64_t length(FileHandle file) override {
    struct stat status {};
    if (::fstat(file.id, &status) != 0)
      raiseFileError(errno, HostRequest::FILE_LENGTH, openSubject_);
    return static_cast<std::int64_t>(status.st_size);
  }

  FileIdentity identity(FileHandle file) override {
    struct stat status {};
    if (::fstat(file.id, &status) != 0) raiseFileError(errno, HostRequest::FILE_OPEN, openSubject_);
    return {status.st_dev, status.st_ino};
  }

  std::size_t readAt(FileHandle file, std::int64_t offset, std::span<char> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = retryInterrupted([&] {
        return ::pread(file.id, buffer.data() + done, buffer.size() - done,
                       static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      });
      if (n < 0) raiseFileError(errno, HostRequest::FILE_READ, openSubject_);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  void close(FileHandle file) override {
    // After EINTR the descriptor is gone on Linux: nothing is left to retry.
    if (::close(file.id) != 0 && errno != EINTR) {
      raiseFileError(errno, HostRequest::FILE_CLOSE, openSubject_);
    }
  }

 private:
  static char letter(int d) { return static_cast<char>('A' + d); }

  // True when `path` is `root` or lies below it; both canonical.
  static bool below(const std::string& root, const std::string& path) {
    if (root == "/") return true;
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
  }

  int driveIndex(char drive) const {
    const char upper = asciiUpper(drive);
    if (upper < 'A' || upper > 'Z') return -1;
    const int d = upper - 'A';
    return roots_[static_cast<std::size_t>(d)] ? d : -1;
  }

  HostPath parse(std::string_view fullPath) const {
    HostPath path;
    if (fullPath.size() >= 2 && fullPath[1] == ':') path.drive = driveIndex(fullPath[0]);
    if (path.drive < 0) {
      const char named = fullPath.empty() ? '?' : asciiUpper(fullPath[0]);
      raiseHostError(DEVICE_UNAVAILABLE, std::string("drive ") + named +
                                             ": no such drive (BOOKLIST_DRIVE_" + named +
                                             " is not set)");
    }
    std::string component;
    for (const char c : fullPath.substr(2)) {
      if (!isPathSeparator(c)) {
        component += c;
      } else if (!component.empty()) {  // repeated separators count as one
        path.directories.push_back(std::move(component));
        component.clear();
      }
    }
    path.fileName = std::move(component);
    return path;
  }

  // "drive A: /mnt/old", for the cause of a failure on that drive.
  std::string driveSubject(int d) const {
    return std::string("drive ") + letter(d) + ": " + *roots_[static_cast<std::size_t>(d)];
  }
  // The drive and the host name of the path below its root.
  std::string subject(const HostPath& path) const {
    std::string text = driveSubject(path.drive);
    for (const std::string& name : path.directories)
      text += "/" + name;
    if (!path.fileName.empty()) text += "/" + path.fileName;
    return text;
  }

  static HostRequest listingStep(const HostPath& path) {
    return path.directories.empty() ? HostRequest::DRIVE_ROOT : HostRequest::DIRECTORY;
  }

  Descriptor openRoot(int d) const {
    Descriptor root(
        ::open(roots_[static_cast<std::size_t>(d)]->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) raiseFileError(errno, HostRequest::DRIVE_ROOT, driveSubject(d));
    return root;
  }

  // The directory that holds the path's file, each component looked up only inside the
  // directory before it.
  Descriptor openDirectoryOf(const HostPath& path) const {
    Descriptor dir = openRoot(path.drive);
    HostRequest step = HostRequest::DRIVE_ROOT;
    for (const std::string& name : path.directories) {
      if (name == "." || name == "..") raiseRunError(PATH_NOT_FOUND);
      const auto entry = findEntry(dir.fd, name, step, subject(path));
      if (!entry) raiseRunError(PATH_NOT_FOUND);
      Descriptor next(
          ::openat(dir.fd, entry->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.fd < 0) raiseFileError(errno, HostRequest::DIRECTORY, subject(path));
      dir = std::move(next);
      step = HostRequest::DIRECTORY;
    }
    if (path.fileName == "." || path.fileName == "..") raiseRunError(PATH_FILE_ACCESS_ERROR);
    return dir;
  }

  DriveRoots roots_;
  std::string workingDirectory_;
  std::string openSubject_;  // the open file's, for the causes of its later requests
};

}  // namespace

std::unique_ptr<FileSystem> makePosixFileSystem(const DriveRoots& roots,
                                                std::string workingDirectory) {
  return std::make_unique<PosixFileSystem>(roots, std::move(workingDirectory));
}

std::unique_ptr<FileSystem> makeHostFileSystem(const ProcessHost& process) {
  DriveRoots roots;
  std::string variable = "BOOKLIST_DRIVE_A";
  for (int d = 0; d < DRIVE_COUNT; ++d) {
    variable.back() = static_cast<char>('A' + d);
    if (auto value = process.variable(variable)) roots[static_cast<std::size_t>(d)] = *value;
  }
  // "." is the working directory itself, resolved only when a path is looked up.
  return makePosixFileSystem(roots, ".");
}

}  // namespace booklist
