// Disk images through The Sleuth Kit's library (libtsk), loaded at the first image drive so
// that a machine without it runs everything else. The library opens every image read-only;
// its failures become error numbers here, and only here.
#include "host/files/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tsk/libtsk.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "errors/run_error.h"
#include "host/calls/descriptor.h"
#include "host/calls/host_error.h"
#include "host/calls/runtime_library.h"

namespace booklist {

namespace {

// The calls of libtsk the drive makes, bound at run time.
struct TskLibrary {
  decltype(&tsk_img_open_utf8) imgOpen;
  decltype(&tsk_img_close) imgClose;
  decltype(&tsk_vs_open) vsOpen;
  decltype(&tsk_vs_close) vsClose;
  decltype(&tsk_vs_part_get) vsPartGet;
  decltype(&tsk_fs_open_img) fsOpen;
  decltype(&tsk_fs_close) fsClose;
  decltype(&tsk_fs_dir_open_meta) dirOpen;
  decltype(&tsk_fs_dir_getsize) dirSize;
  decltype(&tsk_fs_dir_get_name) dirName;
  decltype(&tsk_fs_dir_close) dirClose;
  decltype(&tsk_fs_file_open_meta) fileOpen;
  decltype(&tsk_fs_file_read) fileRead;
  decltype(&tsk_fs_file_close) fileClose;
  decltype(&tsk_error_get) errorText;
  decltype(&tsk_error_get_errno) errorCode;
  decltype(&tsk_error_reset) errorReset;
};

const TskLibrary* loadTsk() {
  RuntimeLibrary library(IMAGE_LIBRARY);
  static TskLibrary lib;
  library.bind(lib.imgOpen, "tsk_img_open_utf8");
  library.bind(lib.imgClose, "tsk_img_close");
  library.bind(lib.vsOpen, "tsk_vs_open");
  library.bind(lib.vsClose, "tsk_vs_close");
  library.bind(lib.vsPartGet, "tsk_vs_part_get");
  library.bind(lib.fsOpen, "tsk_fs_open_img");
  library.bind(lib.fsClose, "tsk_fs_close");
  library.bind(lib.dirOpen, "tsk_fs_dir_open_meta");
  library.bind(lib.dirSize, "tsk_fs_dir_getsize");
  library.bind(lib.dirName, "tsk_fs_dir_get_name");
  library.bind(lib.dirClose, "tsk_fs_dir_close");
  library.bind(lib.fileOpen, "tsk_fs_file_open_meta");
  library.bind(lib.fileRead, "tsk_fs_file_read");
  library.bind(lib.fileClose, "tsk_fs_file_close");
  library.bind(lib.errorText, "tsk_error_get");
  library.bind(lib.errorCode, "tsk_error_get_errno");
  library.bind(lib.errorReset, "tsk_error_reset");
  return library.keep() ? &lib : nullptr;
}

// Loaded once, at the first image drive, and kept.
const TskLibrary* tskLibrary() {
  static const TskLibrary* const lib = loadTsk();
  return lib;
}

// The error number of the library's last failure: a sector it could not read is a hardware
// failure, an image it could not open a drive that is not ready, anything else a medium it
// does not know.
ErrorNumber errorNumberOf(std::uint32_t code) {
  switch (code) {
    case TSK_ERR_IMG_NOFILE:
    case TSK_ERR_IMG_OPEN:
    case TSK_ERR_IMG_STAT:
      return DISK_NOT_READY;
    case TSK_ERR_IMG_SEEK:
    case TSK_ERR_IMG_READ:
    case TSK_ERR_IMG_READ_OFF:
    case TSK_ERR_VS_READ:
    case TSK_ERR_FS_READ:
    case TSK_ERR_FS_READ_OFF:
    case TSK_ERR_FS_BLK_NUM:
    case TSK_ERR_FS_INODE_COR:
    case TSK_ERR_FS_CORRUPT:
      return DEVICE_IO_ERROR;
    default:
      return DISK_MEDIA_ERROR;
  }
}

[[noreturn]] void raiseTskError(const TskLibrary& tsk, const std::string& subject,
                                std::string_view what) {
  const std::uint32_t code = tsk.errorCode();
  std::string cause = subject + ": " + std::string(what);
  const char* text = code != 0 ? tsk.errorText() : nullptr;
  if (text != nullptr && *text != '\0') cause += " (" + std::string(text) + ")";
  tsk.errorReset();
  raiseHostError(code != 0 ? errorNumberOf(code) : DEVICE_IO_ERROR, std::move(cause));
}

template <typename T, auto CLOSE>
struct Closer {
  const TskLibrary* tsk = nullptr;
  void operator()(T* p) const {
    if (p != nullptr) (tsk->*CLOSE)(p);
  }
};
using ImageHandle = std::unique_ptr<TSK_IMG_INFO, Closer<TSK_IMG_INFO, &TskLibrary::imgClose>>;
using VolumesHandle = std::unique_ptr<TSK_VS_INFO, Closer<TSK_VS_INFO, &TskLibrary::vsClose>>;
using FsHandle = std::unique_ptr<TSK_FS_INFO, Closer<TSK_FS_INFO, &TskLibrary::fsClose>>;
using DirHandle = std::unique_ptr<TSK_FS_DIR, Closer<TSK_FS_DIR, &TskLibrary::dirClose>>;
using FileHandleTsk = std::unique_ptr<TSK_FS_FILE, Closer<TSK_FS_FILE, &TskLibrary::fileClose>>;

class TskFile final : public ImageFile {
 public:
  TskFile(const TskLibrary& tsk, FileHandleTsk file, std::string subject)
      : tsk_(tsk), file_(std::move(file)), subject_(std::move(subject)) {}

  std::int64_t length() const override { return file_->meta->size; }

  std::size_t readAt(std::int64_t offset, std::span<char> buffer) override {
    const std::int64_t size = length();
    if (offset >= size || buffer.empty()) return 0;
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), size - offset));
    const ssize_t got =
        tsk_.fileRead(file_.get(), offset, buffer.data(), wanted, TSK_FS_FILE_READ_FLAG_NONE);
    if (got < 0) raiseTskError(tsk_, subject_, "a sector cannot be read");
    // The library ends a file early, without a word, where its cluster chain ends before
    // its length: those bytes are lost, not absent.
    if (static_cast<std::size_t>(got) != wanted) {
      raiseHostError(DEVICE_IO_ERROR,
                     subject_ + ": the file's cluster chain ends before its length (byte " +
                         std::to_string(offset + got) + " of " + std::to_string(size) + ")");
    }
    return wanted;
  }

 private:
  const TskLibrary& tsk_;
  FileHandleTsk file_;
  std::string subject_;
};

class TskImage final : public DiskImage {
 public:
  TskImage(const TskLibrary& tsk, ImageHandle image, FsHandle fs, FileIdentity identity,
           std::string subject)
      : tsk_(tsk),
        image_(std::move(image)),
        fs_(std::move(fs)),
        identity_(identity),
        subject_(std::move(subject)) {}
  ~TskImage() override {
    fs_.reset();  // the file system before the image it lies in
    image_.reset();
  }

  std::uint64_t root() const override { return fs_->root_inum; }

  std::vector<ImageEntry> list(std::uint64_t address) override {
    const DirHandle dir(tsk_.dirOpen(fs_.get(), address), {&tsk_});
    if (!dir) raiseTskError(tsk_, subject_, "a directory cannot be read");
    std::vector<ImageEntry> entries;
    const std::size_t count = tsk_.dirSize(dir.get());
    for (std::size_t i = 0; i < count; ++i) {
      const TSK_FS_NAME* name = tsk_.dirName(dir.get(), i);
      if (name == nullptr || name->name == nullptr) continue;
      if (!(name->flags & TSK_FS_NAME_FLAG_ALLOC)) continue;  // deleted
      const bool directory = name->type == TSK_FS_NAME_TYPE_DIR;
      // The library's own entries ($MBR, $FAT1, $OrphanFiles) are virtual.
      if (!directory && name->type != TSK_FS_NAME_TYPE_REG) continue;
      const std::string_view text(name->name);
      if (text == "." || text == "..") continue;
      std::string shortName = name->shrt_name != nullptr ? name->shrt_name : "";
      if (shortName == text) shortName.clear();
      entries.push_back({std::string(text), std::move(shortName), directory, name->meta_addr});
    }
    return entries;
  }

  std::unique_ptr<ImageFile> open(std::uint64_t address) override {
    FileHandleTsk file(tsk_.fileOpen(fs_.get(), nullptr, address), {&tsk_});
    if (!file || file->meta == nullptr) raiseTskError(tsk_, subject_, "a file cannot be read");
    return std::make_unique<TskFile>(tsk_, std::move(file), subject_);
  }

  FileIdentity identity() const override { return identity_; }

 private:
  const TskLibrary& tsk_;
  ImageHandle image_;
  FsHandle fs_;
  FileIdentity identity_;
  std::string subject_;
};

// Which host file `path` is; the image must be a regular file that this process can read,
// and an empty one holds no medium at all, like a drive with no disk in it.
FileIdentity identityOfImage(const std::string& path, const std::string& subject) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) raiseHostError(HostRequest::DRIVE_ROOT, Errno{errno}, subject);
  struct stat status {};
  const int statResult = ::fstat(fd.get(), &status);
  const int err = errno;
  fd.close();
  if (statResult != 0) raiseHostError(HostRequest::DRIVE_ROOT, Errno{err}, subject);
  if (!S_ISREG(status.st_mode)) raiseHostError(DISK_NOT_READY, subject + ": is not a disk image");
  if (status.st_size == 0) raiseHostError(DISK_NOT_READY, subject + ": the image is empty");
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// The format of the image from its signature: a VHD ends with its footer (a dynamic one
// also begins with a copy of it), a VMDK begins with its sparse header or its descriptor;
// anything else is raw. The library's own guess is not used: it also tries its AFF reader,
// which opens the file for writing (and takes a VMDK for its own), and a reader that is
// tried and refuses leaves its memory behind.
TSK_IMG_TYPE_ENUM formatOf(const std::string& path, const std::string& subject) {
  constexpr std::string_view VHD_COOKIE = "conectix";
  constexpr std::string_view VMDK_SPARSE = "KDMV";
  constexpr std::string_view VMDK_ESX_SPARSE = "COWD";
  constexpr std::string_view VMDK_DESCRIPTOR = "# Disk DescriptorFile";
  constexpr std::size_t VHD_FOOTER = 512;
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) raiseHostError(HostRequest::DRIVE_ROOT, Errno{errno}, subject);
  char head[32] = {};
  char foot[8] = {};
  const off_t size = ::lseek(fd.get(), 0, SEEK_END);
  const ssize_t headBytes = ::pread(fd.get(), head, sizeof head, 0);
  const ssize_t footBytes = size >= static_cast<off_t>(VHD_FOOTER)
                                ? ::pread(fd.get(), foot, sizeof foot, size - VHD_FOOTER)
                                : 0;
  const int err = errno;
  fd.close();
  if (size < 0 || headBytes < 0 || footBytes < 0) {
    raiseHostError(HostRequest::FILE_READ, Errno{err}, subject);
  }
  const std::string_view start(head, static_cast<std::size_t>(headBytes));
  const std::string_view end(foot, static_cast<std::size_t>(footBytes));
  if (end == VHD_COOKIE || start.starts_with(VHD_COOKIE)) return TSK_IMG_TYPE_VHD_VHD;
  if (start.starts_with(VMDK_SPARSE) || start.starts_with(VMDK_ESX_SPARSE) ||
      start.starts_with(VMDK_DESCRIPTOR)) {
    return TSK_IMG_TYPE_VMDK_VMDK;
  }
  return TSK_IMG_TYPE_RAW;
}

ImageHandle openImage(const TskLibrary& tsk, const std::string& path, const std::string& subject) {
  const char* names[] = {path.c_str()};
  tsk.errorReset();
  ImageHandle image(tsk.imgOpen(1, names, formatOf(path, subject), 0), {&tsk});
  if (!image) raiseTskError(tsk, subject, "the image cannot be opened");
  return image;
}

}  // namespace

std::unique_ptr<DiskImage> openDiskImage(const std::string& path, std::optional<int> partition,
                                         const std::string& subject) {
  const FileIdentity identity = identityOfImage(path, subject);
  const TskLibrary* tsk = tskLibrary();
  if (tsk == nullptr) {
    raiseHostError(DISK_NOT_READY, subject + ": reading disk images needs The Sleuth Kit's " +
                                       "library " + IMAGE_LIBRARY + ", which is not installed " +
                                       "(apt install " + IMAGE_LIBRARY_PACKAGE + ")");
  }
  ImageHandle image = openImage(*tsk, path, subject);

  // Less than a boot sector holds no file system at all; its read would look like a
  // failure of the medium.
  if (image->size < image->sector_size) {
    raiseHostError(DISK_MEDIA_ERROR, subject + ": " + std::to_string(image->size) +
                                         " bytes are too few for a disk image");
  }

  // A partitioned disk: its partitions in the order they lie on it, numbered as fdisk and
  // the kernel number them (a DOS table's primary slots 1 to 4, its logical partitions from
  // 5 on; a GPT's entries from 1). A floppy or a partition image has no table, and its file
  // system begins at the start.
  struct Partition {
    int number;
    TSK_OFF_T start;
  };
  std::vector<Partition> partitions;
  const VolumesHandle volumes(tsk->vsOpen(image.get(), 0, TSK_VS_TYPE_DETECT), {tsk});
  tsk->errorReset();
  if (volumes) {
    int logical = 0;
    for (TSK_PNUM_T i = 0; i < volumes->part_count; ++i) {
      const TSK_VS_PART_INFO* part = tsk->vsPartGet(volumes.get(), i);
      if (part == nullptr || !(part->flags & TSK_VS_PART_FLAG_ALLOC)) continue;
      int number = static_cast<int>(partitions.size()) + 1;
      if (part->table_num > 0) {
        number = 5 + logical++;  // in an extended partition's chain of tables
      } else if (part->slot_num >= 0) {
        number = static_cast<int>(part->slot_num) + 1;
      }
      partitions.push_back({number, static_cast<TSK_OFF_T>(part->start) * volumes->block_size});
    }
  }
  std::vector<TSK_OFF_T> starts;
  for (const Partition& part : partitions) {
    if (!partition || part.number == *partition) starts.push_back(part.start);
  }
  if (partition && starts.empty()) {
    std::string numbers;
    for (const Partition& part : partitions)
      numbers += (numbers.empty() ? "" : ", ") + std::to_string(part.number);
    raiseHostError(DISK_MEDIA_ERROR,
                   subject + ": partition " + std::to_string(*partition) + " was asked for, but " +
                       (partitions.empty() ? std::string("the image has no partition table")
                                           : "the disk has partitions " + numbers));
  }
  if (starts.empty()) starts.push_back(0);

  for (const TSK_OFF_T start : starts) {
    FsHandle fs(tsk->fsOpen(image.get(), start, TSK_FS_TYPE_FAT_DETECT), {tsk});
    if (fs) {
      return std::make_unique<TskImage>(*tsk, std::move(image), std::move(fs), identity, subject);
    }
    const std::uint32_t code = tsk->errorCode();
    // A sector that cannot be read is a failure of the medium, not a file system of
    // another kind, and looking further would hide it.
    if (errorNumberOf(code) == DEVICE_IO_ERROR) {
      raiseTskError(*tsk, subject, "the file system cannot be read");
    }
    tsk->errorReset();
  }
  raiseHostError(DISK_MEDIA_ERROR,
                 subject + (partition ? ": partition " + std::to_string(*partition) +
                                            " holds no FAT file system"
                                      : std::string(": no FAT file system found in the image")));
}

}  // namespace booklist
