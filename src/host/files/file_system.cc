// The drives and files on a POSIX host; host/host_error.cc gives each errno its error
// number. Symbolic links below a drive's root are never followed, so no name can lead
// out of its drive; the root itself may be a link.
#include "host/files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "errors/run_error.h"
#include "host/calls/descriptor.h"
#include "host/calls/host_error.h"
#include "host/calls/interrupted.h"
#include "host/calls/read_at.h"
#include "host/calls/real_path.h"
#include "host/files/disk_image.h"
#include "host/process/process_host.h"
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

// "X:\A\B\NAME" taken apart. An empty fileName: the path ends in a separator.
struct HostPath {
  int drive = -1;
  std::vector<std::string> directories;
  std::string fileName;
};

// Picks, among the names of a directory offered one by one, the one a looked-up name means:
// the exact name when there is one, else the first case-insensitive match in byte order.
class EntryChoice {
 public:
  explicit EntryChoice(std::string_view name) : name_(name) {}
  // True once the exact name is found: nothing offered later can beat it.
  bool offer(std::string_view entryName) {
    if (entryName == name_) {
      best_ = std::string(entryName);
      exact_ = true;
    } else if (!exact_ && equalsIgnoringCase(entryName, name_) &&
               (!best_ || entryName < *best_)) {  // std::string compares as unsigned bytes
      best_ = std::string(entryName);
    }
    return exact_;
  }
  bool exact() const { return exact_; }
  const std::optional<std::string>& best() const { return best_; }

 private:
  std::string_view name_;
  std::optional<std::string> best_;
  bool exact_ = false;
};

// The entry of `dir` called `name`, as EntryChoice picks it. `step` says what a refused
// listing means.
std::optional<std::string> findEntry(int dir, const std::string& name, HostRequest step,
                                     const std::string& subject) {
  Descriptor listed(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed) raiseFileError(errno, step, subject);
  DIR* listing = ::fdopendir(listed.get());
  if (listing == nullptr) raiseFileError(errno, step, subject);
  listed.release();  // closedir closes it
  EntryChoice choice(name);
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entryName(entry->d_name);
    if (entryName == "." || entryName == "..") continue;
    if (choice.offer(entryName)) break;
  }
  const int err = choice.exact() ? 0 : errno;
  ::closedir(listing);
  if (err != 0) raiseFileError(err, step, subject);
  return choice.best();
}

// The entry of an image's directory called `name`, as EntryChoice picks it among the long
// names; when none matches, among the 8.3 names beside them, by which the old system knew
// those files ("1987FI~1" for "1987 files").
std::optional<ImageEntry> findImageEntry(const std::vector<ImageEntry>& entries,
                                         const std::string& name) {
  for (const auto field : {&ImageEntry::name, &ImageEntry::shortName}) {
    EntryChoice choice(name);
    for (const ImageEntry& entry : entries) {
      if (!(entry.*field).empty() && choice.offer(entry.*field)) break;
    }
    if (!choice.best()) continue;
    for (const ImageEntry& entry : entries) {
      if (entry.*field == *choice.best()) return entry;
    }
  }
  return std::nullopt;
}

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem(const DriveRoots& roots, std::string workingDirectory,
                  const DrivePartitions& partitions)
      : roots_(roots), partitions_(partitions), workingDirectory_(std::move(workingDirectory)) {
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
    if (imageOf(d) != nullptr) return std::string();  // an image's current directory is its root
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
    if (DiskImage* image = imageOf(path.drive)) return openOnImage(*image, path, file);
    const Descriptor dir = openDirectoryOf(path);
    if (path.fileName.empty()) raiseRunError(PATH_FILE_ACCESS_ERROR);  // names a directory
    const auto entry = findEntry(dir.get(), path.fileName, listingStep(path), subject(path));
    if (!entry) return OpenAnswer::FILE_MISSING;
    // No terminal is ever taken over, and a FIFO cannot block the open.
    const int flags = accessFlags(access) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Reading leaves the access time alone where the system lets it: O_NOATIME is for the
    // file's owner, and anyone else gets EPERM and opens without it.
    Descriptor opened(::openat(dir.get(), entry->c_str(), flags | O_NOATIME));
    if (!opened && errno == EPERM) opened = Descriptor(::openat(dir.get(), entry->c_str(), flags));
    if (!opened) {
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
    if (::fstat(opened.get(), &status) != 0)
      raiseFileError(errno, HostRequest::FILE_OPEN, subject(path));
    if (!S_ISREG(status.st_mode)) {
      raiseHostError(PATH_FILE_ACCESS_ERROR, subject(path) + ": is not a regular file");
    }
    file = keep({std::move(opened), nullptr, {}, subject(path)});
    return OpenAnswer::OPENED;
  }

  void create(std::string_view fullPath) override {
    const HostPath path = parse(fullPath);
    if (DiskImage* image = imageOf(path.drive)) {
      // A write-protected medium: nothing is ever created on it.
      if (findOnImage(*image, path)) return;
      raiseHostError(PERMISSION_DENIED, subject(path) +
                                            ": the drive is a disk image, read-only: the file "
                                            "is not on it and cannot be created");
    }
    const Descriptor dir = openDirectoryOf(path);
    if (path.fileName.empty()) raiseRunError(PATH_FILE_ACCESS_ERROR);
    if (findEntry(dir.get(), path.fileName, listingStep(path), subject(path))) return;
    // O_EXCL: an existing file is never truncated, whatever happened since the lookup.
    Descriptor created(::openat(dir.get(), path.fileName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!created) {
      if (errno == EEXIST) return;
      raiseFileError(errno, HostRequest::FILE_CREATE, subject(path));
    }
    if (const Errno failed = created.close(); failed.value != 0)
      raiseFileError(failed.value, HostRequest::FILE_CLOSE, subject(path));
  }

  std::int64_t length(FileHandle file) override {
    const OpenFile& opened = openFile(file, HostRequest::FILE_LENGTH);
    if (opened.onImage) return opened.onImage->length();
    struct stat status {};
    if (::fstat(opened.host.get(), &status) != 0)
      raiseFileError(errno, HostRequest::FILE_LENGTH, opened.subject);
    return static_cast<std::int64_t>(status.st_size);
  }

  FileIdentity identity(FileHandle file) override {
    const OpenFile& opened = openFile(file, HostRequest::FILE_OPEN);
    // A file on an image is the image itself to anything that could write into it.
    if (opened.onImage) return opened.image;
    struct stat status {};
    if (::fstat(opened.host.get(), &status) != 0)
      raiseFileError(errno, HostRequest::FILE_OPEN, opened.subject);
    return {status.st_dev, status.st_ino};
  }

  std::size_t readAt(FileHandle file, std::int64_t offset, std::span<char> buffer) override {
    const OpenFile& opened = openFile(file, HostRequest::FILE_READ);
    if (opened.onImage) return opened.onImage->readAt(offset, buffer);
    const std::int64_t done = booklist::readAt(opened.host.get(), offset, buffer);
    if (done < 0) raiseFileError(errno, HostRequest::FILE_READ, opened.subject);
    return static_cast<std::size_t>(done);
  }

  // The slot is free again whatever the close found; a file on an image hands nothing back.
  void close(FileHandle file) override {
    OpenFile closed = std::exchange(openFile(file, HostRequest::FILE_CLOSE), OpenFile{});
    if (const Errno failed = closed.host.close(); failed.value != 0)
      raiseFileError(failed.value, HostRequest::FILE_CLOSE, closed.subject);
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
    if (!root) raiseFileError(errno, HostRequest::DRIVE_ROOT, driveSubject(d));
    return root;
  }

  // The directory that holds the path's file, each component looked up only inside the
  // directory before it.
  Descriptor openDirectoryOf(const HostPath& path) const {
    Descriptor dir = openRoot(path.drive);
    HostRequest step = HostRequest::DRIVE_ROOT;
    for (const std::string& name : path.directories) {
      if (name == "." || name == "..") raiseRunError(PATH_NOT_FOUND);
      const auto entry = findEntry(dir.get(), name, step, subject(path));
      if (!entry) raiseRunError(PATH_NOT_FOUND);
      Descriptor next(
          ::openat(dir.get(), entry->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) raiseFileError(errno, HostRequest::DIRECTORY, subject(path));
      dir = std::move(next);
      step = HostRequest::DIRECTORY;
    }
    if (path.fileName == "." || path.fileName == "..") raiseRunError(PATH_FILE_ACCESS_ERROR);
    return dir;
  }

  // The image of drive `d` when its root is a regular file, opened at the first request;
  // nullptr for a folder, or a root that is not there (its requests raise 71).
  DiskImage* imageOf(int d) {
    const auto slot = static_cast<std::size_t>(d);
    if (images_[slot]) return images_[slot].get();
    struct stat status {};
    if (::stat(roots_[slot]->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    images_[slot] = openDiskImage(*roots_[slot], partitionOf(d), driveSubject(d));
    return images_[slot].get();
  }

  std::optional<int> partitionOf(int d) const {
    const auto& setting = partitions_[static_cast<std::size_t>(d)];
    if (!setting) return std::nullopt;
    int number = 0;
    const bool digits =
        !setting->empty() && setting->size() <= 3 &&
        std::all_of(setting->begin(), setting->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) number = std::stoi(*setting);
    if (number < 1) {
      raiseHostError(DISK_MEDIA_ERROR, driveSubject(d) + ": BOOKLIST_PARTITION_" + letter(d) + "=" +
                                           *setting + " is not a partition number (1, 2, ...)");
    }
    return number;
  }

  // The entry the path names on `image`; nothing when its file is missing. Raises 76 for a
  // missing directory, 75 when the path names a directory.
  std::optional<ImageEntry> findOnImage(DiskImage& image, const HostPath& path) {
    std::uint64_t dir = image.root();
    for (const std::string& name : path.directories) {
      if (name == "." || name == "..") raiseRunError(PATH_NOT_FOUND);
      const auto entry = findImageEntry(image.list(dir), name);
      if (!entry || !entry->directory) raiseRunError(PATH_NOT_FOUND);
      dir = entry->address;
    }
    if (path.fileName.empty() || path.fileName == "." || path.fileName == "..") {
      raiseRunError(PATH_FILE_ACCESS_ERROR);
    }
    auto entry = findImageEntry(image.list(dir), path.fileName);
    if (entry && entry->directory) {
      raiseHostError(PATH_FILE_ACCESS_ERROR, subject(path) + ": is a directory");
    }
    return entry;
  }

  // Any access opens: nothing is ever written, so a write-protected medium's file opens as
  // asked and reads normally.
  OpenAnswer openOnImage(DiskImage& image, const HostPath& path, FileHandle& file) {
    const auto entry = findOnImage(image, path);
    if (!entry) return OpenAnswer::FILE_MISSING;
    file = keep({Descriptor(), image.open(entry->address), image.identity(), subject(path)});
    return OpenAnswer::OPENED;
  }

  // An open file, held in its slot of `files_` until it is closed: a host file's descriptor,
  // or a file on an image with the image's identity.
  struct OpenFile {
    Descriptor host;
    std::unique_ptr<ImageFile> onImage;
    FileIdentity image;
    std::string subject;  // for the causes of its later requests
    bool isOpen() const { return host || onImage; }
  };

  // Puts `opened` in the first free slot; its number is the handle.
  FileHandle keep(OpenFile opened) {
    std::size_t slot = 0;
    while (slot < files_.size() && files_[slot].isOpen())
      ++slot;
    if (slot == files_.size()) files_.emplace_back();
    files_[slot] = std::move(opened);
    return FileHandle{static_cast<int>(slot)};
  }

  // The file `file` names; a handle never given out, or closed since, is a bad descriptor
  // in `request`.
  OpenFile& openFile(FileHandle file, HostRequest request) {
    const auto slot = static_cast<std::size_t>(file.id);
    if (file.id < 0 || slot >= files_.size() || !files_[slot].isOpen()) {
      raiseFileError(EBADF, request, "file handle " + std::to_string(file.id));
    }
    return files_[slot];
  }

  DriveRoots roots_;
  DrivePartitions partitions_;
  std::string workingDirectory_;
  std::array<std::unique_ptr<DiskImage>, DRIVE_COUNT> images_;
  // Every open file, by its handle. Last, so that whatever is still open is closed first when
  // the file system goes, before the images its files lie in.
  std::vector<OpenFile> files_;
};

}  // namespace

std::unique_ptr<FileSystem> makePosixFileSystem(const DriveRoots& roots,
                                                std::string workingDirectory,
                                                const DrivePartitions& partitions) {
  return std::make_unique<PosixFileSystem>(roots, std::move(workingDirectory), partitions);
}

std::unique_ptr<FileSystem> makeHostFileSystem(const ProcessHost& process) {
  DriveRoots roots;
  DrivePartitions partitions;
  std::string variable = "BOOKLIST_DRIVE_A";
  std::string partitionVariable = "BOOKLIST_PARTITION_A";
  for (int d = 0; d < DRIVE_COUNT; ++d) {
    variable.back() = static_cast<char>('A' + d);
    partitionVariable.back() = variable.back();
    if (auto value = process.variable(variable)) roots[static_cast<std::size_t>(d)] = *value;
    partitions[static_cast<std::size_t>(d)] = process.variable(partitionVariable);
  }
  // "." is the working directory itself, resolved only when a path is looked up.
  return makePosixFileSystem(roots, ".", partitions);
}

}  // namespace booklist
