// The drives and files on a POSIX host, and the one place where errno becomes an error
// number. Symbolic links below a drive's root are never followed, so no name can lead
// out of its drive; the root itself may be a link.
#include "host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "errors/run_error.h"
#include "host/ascii_case.h"

namespace booklist {

namespace {

// The file behind the open year file's descriptor; one is open at a time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};
std::optional<FileIdentity> openYearFile;

// The request a host error was met in: the same errno means different things in each.
enum class HostStep { DRIVE_ROOT, DIRECTORY, OPEN, CREATE, LENGTH, READ, CLOSE };

int errorNumberFor(int err, HostStep step) {
  if (err == EIO) return DEVICE_IO_ERROR;
  if (err == EMFILE || err == ENFILE) return PATH_FILE_ACCESS_ERROR;
  switch (step) {
    case HostStep::DRIVE_ROOT:
      return DISK_NOT_READY;
    case HostStep::DIRECTORY:
      // ELOOP: a symbolic link, which is not followed and so is no directory.
      if (err == ENOENT || err == ENOTDIR || err == ELOOP) return PATH_NOT_FOUND;
      return PATH_FILE_ACCESS_ERROR;
    case HostStep::CREATE:
      if (err == EROFS) return PERMISSION_DENIED;
      if (err == ENOSPC || err == EDQUOT) return TOO_MANY_FILES;
      if (err == ENOENT || err == ENOTDIR) return PATH_NOT_FOUND;
      return PATH_FILE_ACCESS_ERROR;
    case HostStep::LENGTH:
      return BAD_RECORD_NUMBER;
    case HostStep::OPEN:
    case HostStep::READ:
    case HostStep::CLOSE:
      return PATH_FILE_ACCESS_ERROR;
  }
  return PATH_FILE_ACCESS_ERROR;
}

[[noreturn]] void raiseHostError(int err, HostStep step) {
  raiseRunError(errorNumberFor(err, step));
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

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

std::optional<std::string> canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// "X:\A\B\NAME" taken apart. An empty fileName: the path ends in a separator.
struct HostPath {
  int drive = -1;
  std::vector<std::string> directories;
  std::string fileName;
};

// The entry of `dir` called `name`: the exact name when there is one, else the first
// case-insensitive match in byte order. `step` says what a refused listing means.
std::optional<std::string> findEntry(int dir, const std::string& name, HostStep step) {
  const int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) raiseHostError(errno, step);
  DIR* listing = ::fdopendir(listFd);
  if (listing == nullptr) {
    const int err = errno;
    ::close(listFd);
    raiseHostError(err, step);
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
  if (err != 0) raiseHostError(err, step);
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
    const auto entry = findEntry(dir.fd, path.fileName, listingStep(path));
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
      if (const auto answer = answerFor(err)) return *answer;
      raiseHostError(err, HostStep::OPEN);
    }
    struct stat status {};
    if (::fstat(opened.fd, &status) != 0) raiseHostError(errno, HostStep::OPEN);
    if (!S_ISREG(status.st_mode)) raiseRunError(PATH_FILE_ACCESS_ERROR);
    openYearFile = FileIdentity{status.st_dev, status.st_ino};
    file.id = std::exchange(opened.fd, -1);
    return OpenAnswer::OPENED;
  }

  void create(std::string_view fullPath) override {
    const HostPath path = parse(fullPath);
    const Descriptor dir = openDirectoryOf(path);
    if (path.fileName.empty()) raiseRunError(PATH_FILE_ACCESS_ERROR);
    if (findEntry(dir.fd, path.fileName, listingStep(path))) return;
    // O_EXCL: an existing file is never truncated, whatever happened since the lookup.
    const int fd = ::openat(dir.fd, path.fileName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) return;
      raiseHostError(errno, HostStep::CREATE);
    }
    if (::close(fd) != 0 && errno != EINTR) raiseHostError(errno, HostStep::CLOSE);
  }

  std::int64_t length(FileHandle file) override {
    struct stat status {};
    if (::fstat(file.id, &status) != 0) raiseHostError(errno, HostStep::LENGTH);
    return static_cast<std::int64_t>(status.st_size);
  }

  std::size_t readAt(FileHandle file, std::int64_t offset, std::span<char> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::pread(file.id, buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      if (n < 0) {
        if (errno == EINTR) continue;
        raiseHostError(errno, HostStep::READ);
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  void close(FileHandle file) override {
    openYearFile.reset();
    // After EINTR the descriptor is gone on Linux: nothing is left to retry.
    if (::close(file.id) != 0 && errno != EINTR) raiseHostError(errno, HostStep::CLOSE);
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
    if (path.drive < 0) raiseRunError(DEVICE_UNAVAILABLE);
    std::string component;
    for (const char c : fullPath.substr(2)) {
      if (!isSeparator(c)) {
        component += c;
      } else if (!component.empty()) {  // repeated separators count as one
        path.directories.push_back(std::move(component));
        component.clear();
      }
    }
    path.fileName = std::move(component);
    return path;
  }

  static HostStep listingStep(const HostPath& path) {
    return path.directories.empty() ? HostStep::DRIVE_ROOT : HostStep::DIRECTORY;
  }

  Descriptor openRoot(int d) const {
    Descriptor root(
        ::open(roots_[static_cast<std::size_t>(d)]->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) raiseHostError(errno, HostStep::DRIVE_ROOT);
    return root;
  }

  // The directory that holds the path's file, each component looked up only inside the
  // directory before it.
  Descriptor openDirectoryOf(const HostPath& path) const {
    Descriptor dir = openRoot(path.drive);
    HostStep step = HostStep::DRIVE_ROOT;
    for (const std::string& name : path.directories) {
      if (name == "." || name == "..") raiseRunError(PATH_NOT_FOUND);
      const auto entry = findEntry(dir.fd, name, step);
      if (!entry) raiseRunError(PATH_NOT_FOUND);
      Descriptor next(
          ::openat(dir.fd, entry->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.fd < 0) raiseHostError(errno, HostStep::DIRECTORY);
      dir = std::move(next);
      step = HostStep::DIRECTORY;
    }
    if (path.fileName == "." || path.fileName == "..") raiseRunError(PATH_FILE_ACCESS_ERROR);
    return dir;
  }

  DriveRoots roots_;
  std::string workingDirectory_;
};

}  // namespace

bool isOpenYearFile(int descriptor) {
  struct stat status {};
  return openYearFile && ::fstat(descriptor, &status) == 0 &&
         status.st_dev == openYearFile->device && status.st_ino == openYearFile->inode;
}

std::unique_ptr<FileSystem> makePosixFileSystem(const DriveRoots& roots,
                                                std::string workingDirectory) {
  return std::make_unique<PosixFileSystem>(roots, std::move(workingDirectory));
}

std::unique_ptr<FileSystem> makeHostFileSystem() {
  DriveRoots roots;
  std::string variable = "BOOKLIST_DRIVE_A";
  for (int d = 0; d < DRIVE_COUNT; ++d) {
    variable.back() = static_cast<char>('A' + d);
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') roots[static_cast<std::size_t>(d)] = value;
  }
  std::vector<char> cwd(PATH_MAX + 1);
  const bool known = ::getcwd(cwd.data(), cwd.size()) != nullptr;
  return makePosixFileSystem(roots, known ? std::string(cwd.data()) : std::string("."));
}

}  // namespace booklist
