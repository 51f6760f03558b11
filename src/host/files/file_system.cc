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

// Image files have handles of their own, below -1, so that no descriptor is taken for one.
constexpr int FIRST_IMAGE_HANDLE = -2;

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
    openSubject_ = subject(path);
    file.id = opened.release();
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
    if (ImageFile* opened = imageFile(file)) return opened->length();
    struct stat status {};
    if (::fstat(file.id, &status) != 0)
      raiseFileError(errno, HostRequest::FILE_LENGTH, openSubject_);
    return static_cast<std::int64_t>(status.st_size);
  }

  FileIdentity identity(FileHandle file) override {
    // A file on an image is the image itself to anything that could write into it.
    if (imageFile(file) != nullptr) return imageFiles_[imageSlot(file)].image;
    struct stat status {};
    if (::fstat(file.id, &status) != 0) raiseFileError(errno, HostRequest::FILE_OPEN, openSubject_);
    return {status.st_dev, status.st_ino};
  }

  std::size_t readAt(FileHandle file, std::int64_t offset, std::span<char> buffer) override {
    if (ImageFile* opened = imageFile(file)) return opened->readAt(offset, buffer);
    const std::int64_t done = booklist::readAt(file.id, offset, buffer);
    if (done < 0) raiseFileError(errno, HostRequest::FILE_READ, openSubject_);
    return static_cast<std::size_t>(done);
  }

  void close(FileHandle file) override {
    if (file.id <= FIRST_IMAGE_HANDLE) {  // a file on an image: nothing to hand back
      if (imageFile(file) != nullptr) imageFiles_[imageSlot(file)].file.reset();
      return;
    }
    if (const Errno failed = Descriptor(file.id).close(); failed.value != 0)
      raiseFileError(failed.value, HostRequest::FILE_CLOSE, openSubject_);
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
    std::unique_ptr<ImageFile> opened = image.open(entry->address);
    std::size_t slot = 0;
    while (slot < imageFiles_.size() && imageFiles_[slot].file)
      ++slot;
    if (slot == imageFiles_.size()) imageFiles_.emplace_back();
    imageFiles_[slot] = {std::move(opened), image.identity()};
    file.id = FIRST_IMAGE_HANDLE - static_cast<int>(slot);
    return OpenAnswer::OPENED;
  }

  static std::size_t imageSlot(FileHandle file) {
    return static_cast<std::size_t>(FIRST_IMAGE_HANDLE - file.id);
  }
  ImageFile* imageFile(FileHandle file) {
    if (file.id > FIRST_IMAGE_HANDLE) return nullptr;
    const std::size_t slot = imageSlot(file);
    return slot < imageFiles_.size() ? imageFiles_[slot].file.get() : nullptr;
  }

  struct OpenImageFile {
    std::unique_ptr<ImageFile> file;
    FileIdentity image;
  };

  DriveRoots roots_;
  DrivePartitions partitions_;
  std::string workingDirectory_;
  std::string openSubject_;  // the open file's, for the causes of its later requests
  // The open files come last, so they go before the images they lie in.
  std::array<std::unique_ptr<DiskImage>, DRIVE_COUNT> images_;
  std::vector<OpenImageFile> imageFiles_;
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
