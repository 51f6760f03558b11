// Image drives as their user meets them: images made by mkfs.fat, mtools, sfdisk and
// qemu-img, listed by the built program and exported by booklist-export, each condition
// with its number, and the image's bytes and time unchanged after every run.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "export/export_fixture.h"
#include "support/checkbook_run.h"

namespace booklist::testkit {
namespace {

// Converts between the units of the tools: sfdisk and the --offset of mkfs.fat count sectors,
// mtools counts an "@@" offset in bytes, and the size given to mkfs.fat is in KiB.
constexpr int SECTOR = 512;
// Where the FAT partition of the partitioned disks begins, in sectors.
constexpr int SECOND_PARTITION = 6144;

// The same example checkbook underlies the stored golden listing, so a change to the generator's
// example needs a new example_1987.prn as well.
std::string exampleBytes() {
  return tools::yearFileBytes(tools::exampleCheckbook());
}

std::string goldenListing() {
  return readFile(sourceDir() + "/tests/e2e/data/example_1987.prn");
}

// What is missing to build and read images here; empty when nothing is.
std::string missingTools() {
  // Each missing tool is added with a space before it, so the list can directly follow "not
  // installed:" in the skip message. strace is not asked for here, because one test alone needs it
  // and checks for it itself.
  std::string missing;
  for (const char* tool : {"mkfs.fat", "mcopy", "mmd", "sfdisk", "qemu-img"}) {
    if (runShell(std::string("command -v ") + tool + " >/dev/null").exitStatus != 0) {
      missing += std::string(" ") + tool;
    }
  }
  // Asked of the loader's cache, not loaded here: the test process stays without it.
  if (runShell("/sbin/ldconfig -p | grep -q 'libtsk\\.so\\.19 '").exitStatus != 0) {
    missing += " libtsk19";
  }
  return missing;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave the helper and the test would go on.
#define SKIP_WITHOUT_IMAGE_TOOLS()                                  \
  if (const std::string missing = missingTools(); !missing.empty()) \
  GTEST_SKIP() << "not installed:" << missing << " (scripts/setup installs them)"

// ASSERT_EQ needs a void function and returns from this one alone. Callers that build an image
// carry on after a failed command, which is why the table tests look at HasFatalFailure() before
// they use the result.
void shell(const std::string& command) {
  const RunResult r = runShell(command + " 2>&1");
  ASSERT_EQ(r.exitStatus, 0) << command << "\n" << r.output;
}

// The files of an image, host file names first; a name with "/" lies in that directory.
using Files = std::map<std::string, std::string>;

// Copies `files` onto the FAT file system at `mtoolsImage` ("disk.img" or "disk.img@@3M").
void copyOnto(const TempDir& dir, const std::string& mtoolsImage, const Files& files) {
  int n = 0;
  // The map hands out names in sorted order, so files reach the image in that order whatever the
  // order of the initializer.
  for (const auto& [name, bytes] : files) {
    // The host copy gets a plain numbered name (source0, source1), so the name wanted on the image
    // may hold a space or a "/" without the host having to form the same path.
    const std::string source = dir.file("source" + std::to_string(n++));
    writeFile(source, bytes);
    // For "1987 files/1987CKBK.DAT" this makes "::1987 files" first. A second file in the same
    // directory finds it already there, hence -D s (skip) and "|| true"; if the directory really
    // could not be made, the mcopy below fails instead. mmd makes just the last level, so a deeper
    // path would need its parents to exist.
    if (const auto slash = name.rfind('/'); slash != std::string::npos) {
      shell("mmd -D s -i " + shellQuoted(mtoolsImage) + " " +
            shellQuoted("::" + name.substr(0, slash)) + " || true");
    }
    shell("mcopy -i " + shellQuoted(mtoolsImage) + " " + source + " " + shellQuoted("::" + name));
  }
}

// A 1.44 MB floppy, FAT12, with `files`.
std::string floppy(const TempDir& dir, const Files& files) {
  const std::string image = dir.file("floppy.img");
  // 1440 is in KiB, giving 1474560 bytes. -C creates the file and refuses one that exists, so a
  // TempDir can hold one floppy made by this helper.
  shell("mkfs.fat -C -F 12 " + image + " 1440 >/dev/null");
  copyOnto(dir, image, files);
  return image;
}

// A FAT32 file system filling an unpartitioned 40 MB image.
std::string fat32(const TempDir& dir, const Files& files) {
  const std::string image = dir.file("fat32.img");
  // One sector per cluster is needed at this size: FAT32 starts at 65525 clusters, and 40960 KiB
  // are 81920 sectors. Two sectors per cluster would leave fewer than 40960 clusters, too few for
  // FAT32.
  shell("mkfs.fat -C -F 32 -s 1 " + image + " 40960 >/dev/null");
  copyOnto(dir, image, files);
  return image;
}

// A 40 MB disk with a DOS partition table: partition 1 of Linux data (no FAT), partition 2
// FAT16 with `files`.
std::string partitionedDisk(const TempDir& dir, const Files& files) {
  const std::string image = dir.file("disk.img");
  shell("truncate -s 40M " + image);
  // Partition 1 covers sectors 2048 to 6143, so the second can begin at 6144. It has no size and
  // takes the rest of the disk.
  shell("printf 'label: dos\\nstart=2048, size=4096, type=83\\nstart=" +
        std::to_string(SECOND_PARTITION) + ", type=6\\n' | sfdisk -q " + image);
  // The disk has 81920 sectors; 81920 - 6144 = 75776 remain, and two sectors make a KiB, so the
  // file system gets 37888 KiB and ends with the disk.
  const int kib = (40 * 1024 * 1024 / SECTOR - SECOND_PARTITION) / 2;
  shell("mkfs.fat -F 16 --offset " + std::to_string(SECOND_PARTITION) + " " + image + " " +
        std::to_string(kib) + " >/dev/null");
  // Sector 6144 is byte 3145728, the offset mtools expects.
  copyOnto(dir, image + "@@" + std::to_string(SECOND_PARTITION * SECTOR), files);
  return image;
}

// A 40 MB disk whose DOS table holds partition 1 (Linux data) and an extended partition 2
// with two logical FAT16 partitions, 5 (empty) and 6 (with `files`).
std::string extendedDisk(const TempDir& dir, const Files& files) {
  const std::string image = dir.file("extended.img");
  shell("truncate -s 40M " + image);
  // Logical partitions are numbered from 5 whatever the count of primary ones, so this disk has 1,
  // 2, 5 and 6. Partition 5 ends before sector 30720; the gap up to 32768 leaves room for the
  // table sector that precedes the second logical partition.
  shell(
      "printf 'label: dos\\nstart=2048, size=4096, type=83\\nstart=8192, type=5\\n"
      "start=10240, size=20480, type=6\\nstart=32768, type=6\\n' | sfdisk -q " +
      image);
  // The two 10240s differ in unit: the first is the start in sectors, the second the size in KiB,
  // which is the 20480 sectors of partition 5. This file system stays empty, so a run that picks
  // it finds no year file.
  shell("mkfs.fat -F 16 --offset 10240 " + image + " 10240 >/dev/null");
  // (81920 - 32768) / 2 = 24576 KiB, up to the end of the disk.
  shell("mkfs.fat -F 16 --offset 32768 " + image + " " +
        std::to_string((40 * 1024 * 1024 / SECTOR - 32768) / 2) + " >/dev/null");
  copyOnto(dir, image + "@@" + std::to_string(32768 * SECTOR), files);
  return image;
}

// `raw` converted by qemu-img to `format` (vpc is VHD, vmdk).
std::string converted(const TempDir& dir, const std::string& raw, const std::string& format) {
  const std::string image = dir.file("converted." + format);
  shell("qemu-img convert -O " + format + " " + raw + " " + image);
  return image;
}

// Runs the program on drive A `image` (answers 1987 and A unless told), and checks that the image
// is as it was.
RunResult listImage(Checkbook& book, const std::string& image,
                    std::map<std::string, std::string> env = {},
                    const std::string& answers = "1987\nA\n") {
  // Taken before the run and compared after it, so every test that goes through this helper also
  // checks that the image is untouched, whether the run succeeds or ends with an error.
  const FileStamp before = FileStamp::of(image);
  // emplace leaves an existing entry alone, so a caller's own BOOKLIST_DRIVE_A would win over
  // `image`.
  env.emplace("BOOKLIST_DRIVE_A", image);
  const RunResult r = book.run(answers, std::move(env));
  EXPECT_TRUE(FileStamp::of(image) == before) << image << " was changed";
  return r;
}

TEST(ImageDrive, ListsTheYearFileOfEveryKindOfImageByteForByte) {
  SKIP_WITHOUT_IMAGE_TOOLS();
  const std::string bytes = exampleBytes();
  // `make` is a function so that an image is built when its turn comes, in the TempDir of its own
  // case, and not while the table is set up.
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> make;
    std::map<std::string, std::string> env = {};
  };
  const std::vector<Case> cases = {
      {"FAT12 floppy, a lower-case long name",
       [&](const TempDir& d) {
         return floppy(d, {{"1987ckbk.dat", bytes}});
       }},
      {"FAT12 floppy, the name in upper case beside other files",
       [&](const TempDir& d) {
         return floppy(d, {{"1986CKBK.DAT", "x"}, {"1987CKBK.DAT", bytes}, {"readme.txt", "y"}});
       }},
      {"FAT32, a long name",
       [&](const TempDir& d) {
         return fat32(d, {{"1987Ckbk.Dat", bytes}});
       }},
      {"partitioned, FAT16 in the second partition",
       [&](const TempDir& d) {
         // No partition is named here, so the program has to pass over partition 1, which holds no
         // FAT, and find the second by itself.
         return partitionedDisk(d, {{"1987ckbk.dat", bytes}});
       }},
      {"partitioned, the partition chosen",
       [&](const TempDir& d) {
         return partitionedDisk(d, {{"1987CKBK.DAT", bytes}});
       },
       {{"BOOKLIST_PARTITION_A", "2"}}},
      {"a logical partition, chosen by the number fdisk gives it",
       [&](const TempDir& d) {
         // Partition 5 is FAT16 too and comes first, so the year file in 6 is reached by naming
         // it; the same disk without the variable ends with 70 in the table of conditions below.
         return extendedDisk(d, {{"1987CKBK.DAT", bytes}});
       },
       {{"BOOKLIST_PARTITION_A", "6"}}},
      {"VHD of the floppy",
       [&](const TempDir& d) {
         return converted(d, floppy(d, {{"1987ckbk.dat", bytes}}), "vpc");
       }},
      {"VHD of the partitioned disk",
       [&](const TempDir& d) {
         return converted(d, partitionedDisk(d, {{"1987ckbk.dat", bytes}}), "vpc");
       }},
      {"VMDK of the partitioned disk",
       [&](const TempDir& d) {
         return converted(d, partitionedDisk(d, {{"1987ckbk.dat", bytes}}), "vmdk");
       }},
      {"VMDK of the FAT32 image",
       [&](const TempDir& d) {
         return converted(d, fat32(d, {{"1987CKBK.DAT", bytes}}), "vmdk");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, since the helpers use fixed file names and mkfs.fat -C will
    // not overwrite an image left by the case before.
    TempDir dir;
    const std::string image = c.make(dir);
    // A failed command in shell() ended that helper alone; without this the program would run on a
    // half-built image and report a misleading mismatch.
    if (HasFatalFailure()) return;
    // With nullptr the book's folder holds no year file, so the listing can come from nowhere but
    // the image.
    Checkbook book(nullptr);
    const RunResult r = listImage(book, image, c.env);
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    EXPECT_EQ(r.output, dialogue("1987", "A"));
    EXPECT_EQ(readFile(book.printer), goldenListing());
  }
}

TEST(ImageDrive, TheImageIsOnlyEverOpenedForReading) {
  SKIP_WITHOUT_IMAGE_TOOLS();
  if (runShell("command -v strace >/dev/null").exitStatus != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  const std::string bytes = exampleBytes();
  for (const char* format : {"raw", "vpc", "vmdk"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    const std::string raw = floppy(dir, {{"1988CKBK.DAT", bytes}});
    const std::string image = std::string(format) == "raw" ? raw : converted(dir, raw, format);
    const std::string trace = dir.file("trace");
    const std::string wrapper = dir.file("traced");
    // The script stands in for the program: exec lets strace take the shell's place, -f follows
    // child processes, and "$@" hands on the arguments unchanged. The trace goes to its own file,
    // so it does not mix with the program's standard error.
    writeFile(wrapper, "#!/bin/sh\nexec strace -f -e trace=open,openat,creat,truncate -o '" +
                           trace + "' '" + binaryPath() + "' \"$@\"\n");
    // runProcess starts the script as a program, so it needs the execute bit.
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
    // The year file is missing: the run goes as far as a creation would.
    Checkbook book(nullptr);
    // The leak checker of a sanitizer build cannot run under a tracer.
    RunOptions o = book.options("1987\nA\n",
                                {{"BOOKLIST_DRIVE_A", image}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    o.program = wrapper;
    const FileStamp before = FileStamp::of(image);
    const RunResult r = runProcess(o);
    EXPECT_EQ(r.exitStatus, 70) << r.errors;
    EXPECT_TRUE(FileStamp::of(image) == before);
    int opens = 0;
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);) {
      // Opens of libraries, the printer and other files are in the trace too and may well be for
      // writing; lines that name the image are the ones that count.
      if (line.find(image) == std::string::npos) continue;
      ++opens;
      EXPECT_NE(line.find("O_RDONLY"), std::string::npos) << line;
      // O_RDONLY alone would not be enough, as it can stand beside O_CREAT or O_TRUNC. creat and
      // truncate are looked for by call name because they carry no open flags.
      for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "creat(", "truncate("}) {
        EXPECT_EQ(line.find(flag), std::string::npos) << line;
      }
    }
    // Without this an empty trace, or one that names the image differently, would pass with
    // nothing checked.
    EXPECT_GT(opens, 0);
  }
}

TEST(ImageDrive, ReadsADirectoryBelowTheRootByItsNameOrItsShortName) {
  SKIP_WITHOUT_IMAGE_TOOLS();
  TempDir dir;
  // mtools gives "1987 files" the 8.3 name 1987FI~1, by which the old system knew it.
  const std::string image = floppy(
      dir, {{"1987/xckbk.dat", exampleBytes()}, {"1987 files/1987CKBK.DAT", exampleBytes()}});
  // The answer is what precedes CKBK.DAT in the path: "1987\X" leads to 1987\XCKBK.DAT, stored as
  // 1987/xckbk.dat, and "1987fi~1\1987" to 1987CKBK.DAT in "1987 files". Both also need the match
  // to ignore case.
  for (const std::string year : {"1987\\X", "1987fi~1\\1987"}) {
    SCOPED_TRACE(year);
    Checkbook book(nullptr);
    const RunResult listed = listImage(book, image, {}, year + "\nA\n");
    EXPECT_EQ(listed.exitStatus, 0) << listed.errors;
    EXPECT_EQ(listed.output, dialogue(year, "A"));
    // One word of the listing is enough here; the golden file belongs to the plain answer 1987.
    EXPECT_NE(readFile(book.printer).find("PAYCHECK"), std::string::npos);
  }
}

TEST(ImageDrive, EachConditionOfTheMediumHasItsNumber) {
  SKIP_WITHOUT_IMAGE_TOOLS();
  const std::string bytes = exampleBytes();
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> make;
    std::map<std::string, std::string> env;
    int status;
    const char* text;
    const char* step;
    const char* cause;  // a part of the line on standard error
  };
  // The first cluster of a file copied first onto a fresh floppy is cluster 2; its FAT12
  // entry (bytes 3 and 4 of each FAT) set free ends the chain after one cluster.
  auto brokenChain = [&](const TempDir& d) {
    const std::string image = floppy(d, {{"1987CKBK.DAT", bytes}});
    std::string disk = readFile(image);
    // The first FAT follows the single boot sector at byte 512, the second lies nine sectors on at
    // 5120. Both copies are changed, so a reader that falls back on the second meets the same
    // break.
    for (const int fat : {SECTOR, SECTOR + 9 * SECTOR}) {
      disk[static_cast<std::size_t>(fat + 3)] = 0;
      // A FAT12 entry has 12 bits: entry 2 fills byte 3 and the low half of byte 4. The high half
      // belongs to entry 3 and is kept.
      disk[static_cast<std::size_t>(fat + 4)] &= static_cast<char>(0xF0);
    }
    writeFile(image, disk);
    return image;
  };
  // Cut inside the year file's data: its clusters follow the root directory.
  auto truncated = [&](const TempDir& d) {
    const std::string image = floppy(d, {{"1987CKBK.DAT", bytes}});
    // Boot sector, two FATs of 9 sectors and 14 sectors of root directory take 33 sectors, 16896
    // bytes. Cutting at 20000 leaves the directory whole and 3104 bytes of data, so the file is
    // found but cannot be read to its end.
    shell("truncate -s 20000 " + image);
    return image;
  };
  // A missing file or an unusable medium is reported at step 0010. The two rows with damaged data
  // get as far as 0013, because their directory entry is intact and the damage shows when the
  // contents are read.
  const std::vector<Case> cases = {
      {"the year file missing on a floppy",
       [&](const TempDir& d) {
         return floppy(d, {{"1988CKBK.DAT", bytes}});
       },
       {},
       70,
       "Permission denied",
       "0010",
       "read-only"},
      {"the year file deleted",
       [&](const TempDir& d) {
         const std::string image = floppy(d, {{"1987CKBK.DAT", bytes}});
         // mdel marks the directory entry as deleted and leaves the data behind, so this checks
         // that a deleted file counts as missing and is not recovered.
         shell("mdel -i " + image + " ::1987CKBK.DAT");
         return image;
       },
       {},
       70,
       "Permission denied",
       "0010",
       "read-only"},
      {"the year file missing on a VHD",
       [&](const TempDir& d) { return converted(d, floppy(d, {}), "vpc"); },
       {},
       70,
       "Permission denied",
       "0010",
       "read-only"},
      {"random bytes",
       [&](const TempDir& d) {
         // The size of a real floppy, so that the contents and not the length are what is refused.
         // The fixed seed gives the same bytes on every run, and the top byte of the state is used
         // because the low bits of such a generator repeat quickly.
         std::string noise(1474560, '\0');
         unsigned state = 12345;
         for (char& c : noise) {
           state = state * 1103515245u + 12345u;
           c = static_cast<char>(state >> 24);
         }
         writeFile(d.file("noise.img"), noise);
         return d.file("noise.img");
       },
       {},
       72,
       "Disk-media error",
       "0010",
       "no FAT file system"},
      {"a file too short to be an image",
       [&](const TempDir& d) {
         writeFile(d.file("short.img"), "abc");
         return d.file("short.img");
       },
       {},
       72,
       "Disk-media error",
       "0010",
       "too few"},
      {"a partition without FAT chosen",
       [&](const TempDir& d) {
         return partitionedDisk(d, {{"1987CKBK.DAT", bytes}});
       },
       {{"BOOKLIST_PARTITION_A", "1"}},
       72,
       "Disk-media error",
       "0010",
       "partition 1 holds no FAT"},
      {"a partition the disk does not have",
       [&](const TempDir& d) {
         return partitionedDisk(d, {{"1987CKBK.DAT", bytes}});
       },
       {{"BOOKLIST_PARTITION_A", "3"}},
       72,
       "Disk-media error",
       "0010",
       "the disk has partitions 1, 2"},
      {"the first FAT partition, which does not hold the year file",
       [&](const TempDir& d) {
         // With no partition named, the empty partition 5 is taken and the search does not go on
         // to 6, so the year file counts as missing (70) although the disk has one.
         return extendedDisk(d, {{"1987CKBK.DAT", bytes}});
       },
       {},
       70,
       "Permission denied",
       "0010",
       "read-only"},
      {"the extended partition, which only holds others",
       [&](const TempDir& d) {
         // Partition 2 exists in the table but holds no file system of its own, so it is treated
         // as absent and the message lists 1, 5 and 6.
         return extendedDisk(d, {{"1987CKBK.DAT", bytes}});
       },
       {{"BOOKLIST_PARTITION_A", "2"}},
       72,
       "Disk-media error",
       "0010",
       "the disk has partitions 1, 5, 6"},
      {"a partition that is no number",
       [&](const TempDir& d) {
         return partitionedDisk(d, {{"1987CKBK.DAT", bytes}});
       },
       {{"BOOKLIST_PARTITION_A", "two"}},
       72,
       "Disk-media error",
       "0010",
       "not a partition number"},
      {"a partition asked of a floppy",
       [&](const TempDir& d) {
         return floppy(d, {{"1987CKBK.DAT", bytes}});
       },
       {{"BOOKLIST_PARTITION_A", "1"}},
       72,
       "Disk-media error",
       "0010",
       "no partition table"},
      {"a truncated image", truncated, {}, 57, "Device I/O error", "0013", "cannot be read"},
      {"a broken cluster chain",
       brokenChain,
       {},
       57,
       "Device I/O error",
       "0013",
       "cluster chain ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string image = c.make(dir);
    if (HasFatalFailure()) return;
    Checkbook book(nullptr);
    const RunResult r = listImage(book, image, c.env);
    EXPECT_EQ(r.exitStatus, c.status) << r.errors;
    // The report follows the complete dialogue: the image is not looked at until both questions
    // are answered, so even a bad drive setting leaves the prompts as they are.
    EXPECT_EQ(r.output, dialogue("1987", "A") + report(c.text, c.step));
    EXPECT_NE(r.errors.find(c.cause), std::string::npos) << r.errors;
    EXPECT_FALSE(fileExists(book.yearFile));  // nothing created on the folder beside it
  }
}

TEST(ImageDrive, AMissingOrUnreadableImageIsADriveNotReady) {
  SKIP_WITHOUT_IMAGE_TOOLS();
  TempDir dir;
  Checkbook book(nullptr);
  // Uses book.run directly, as there is no image to stamp. A missing image is 71, unlike a year
  // file missing on a good image, which is 70.
  const RunResult missing = book.run("1987\nA\n", {{"BOOKLIST_DRIVE_A", dir.file("gone.img")}});
  EXPECT_EQ(missing.exitStatus, 71) << missing.errors;
  EXPECT_EQ(missing.output, dialogue("1987", "A") + report("Disk not ready", "0010"));
  EXPECT_FALSE(fileExists(dir.file("gone.img")));
  writeFile(dir.file("empty.img"), "");  // what an imaging run that read nothing leaves
  const RunResult empty = book.run("1987\nA\n", {{"BOOKLIST_DRIVE_A", dir.file("empty.img")}});
  EXPECT_EQ(empty.exitStatus, 71) << empty.errors;
  // The empty file must still be empty: the run may not write a file system or a year file into
  // it.
  EXPECT_EQ(readFile(dir.file("empty.img")), "");
  if (geteuid() == 0) return;  // root reads a file whatever its mode
  const std::string image = floppy(dir, {{"1987CKBK.DAT", exampleBytes()}});
  shell("chmod 000 " + image);
  const RunResult unreadable = book.run("1987\nA\n", {{"BOOKLIST_DRIVE_A", image}});
  EXPECT_EQ(unreadable.exitStatus, 71) << unreadable.errors;
}

TEST(ImageDrive, WithoutTheLibraryAnImageIsNotReadyAndEverythingElseWorks) {
  SKIP_WITHOUT_IMAGE_TOOLS();
  TempDir dir;
  const std::string bytes = exampleBytes();
  const std::string image = floppy(dir, {{"1987CKBK.DAT", bytes}});
  // A file of the library's name that is no library, found first: the load fails as on a
  // machine without the package.
  TempDir noLibrary;
  writeFile(noLibrary.file("libtsk.so.19"), "");
  // This book does have the year file in its folder, which serves as drive B for the run that must
  // still work.
  Checkbook book(&bytes);
  const RunResult fromImage =
      listImage(book, image,
                {{"LD_LIBRARY_PATH", noLibrary.path()}, {"BOOKLIST_DRIVE_B", book.drive.path()}});
  EXPECT_EQ(fromImage.exitStatus, 71);
  EXPECT_EQ(fromImage.output, dialogue("1987", "A") + report("Disk not ready", "0010"));
  EXPECT_NE(fromImage.errors.find("apt install libtsk19"), std::string::npos) << fromImage.errors;
  // Drive A still names the image while B is answered, so the missing library must matter when an
  // image is read and not merely when one is configured.
  const RunResult fromFolder = book.run("1987\nB\n", {{"LD_LIBRARY_PATH", noLibrary.path()},
                                                      {"BOOKLIST_DRIVE_A", image},
                                                      {"BOOKLIST_DRIVE_B", book.drive.path()}});
  EXPECT_EQ(fromFolder.exitStatus, 0) << fromFolder.errors;
  EXPECT_EQ(readFile(book.printer), goldenListing());
}

TEST(ImageDrive, ThePrinterIsNeverTheImageByAnyName) {
  SKIP_WITHOUT_IMAGE_TOOLS();
  TempDir dir;
  const std::string image = floppy(dir, {{"1987CKBK.DAT", exampleBytes()}});
  ASSERT_EQ(symlink(image.c_str(), dir.file("printer-link").c_str()), 0);
  // A hard link has a path of its own and nothing to resolve, so comparing names or resolved paths
  // misses it; the files themselves have to be compared.
  ASSERT_EQ(link(image.c_str(), dir.file("printer-hard").c_str()), 0);
  for (const std::string& printer :
       {image, dir.file("printer-link"), dir.file("printer-hard"), "pdf:" + image}) {
    SCOPED_TRACE(printer);
    Checkbook book(nullptr);
    // Opening the printer for output could already empty the image, so the stamp check inside
    // listImage matters here as much as the number 68.
    const RunResult r = listImage(book, image, {{"BOOKLIST_LPT1", printer}});
    EXPECT_EQ(r.exitStatus, 68) << r.errors;
    EXPECT_NE(r.output.find("Device unavailable"), std::string::npos) << r.output;
  }
}

TEST(ImageDrive, ExportReadsADrivePathLikeTheFolderCopy) {
  SKIP_WITHOUT_IMAGE_TOOLS();
  TempDir dir;
  const std::string bytes = exampleBytes();
  writeFile(dir.file("1987CKBK.DAT"), bytes);
  const std::string image = converted(dir, partitionedDisk(dir, {{"1987ckbk.dat", bytes}}), "vpc");
  const FileStamp before = FileStamp::of(image);
  // The export of the plain folder copy is the reference, and the ASSERT below stops the test if
  // it is unusable, since the comparisons would then mean nothing.
  const RunResult fromFolder = runExportBinary(shellQuoted(dir.file("1987CKBK.DAT")));
  ASSERT_EQ(fromFolder.exitStatus, 0) << fromFolder.errors;
  // Three spellings of one file: no separator, a backslash with lower case, and a forward slash.
  // The image stores the name in lower case, so the first and third also need case to be ignored.
  for (const char* name : {"A:1987CKBK.DAT", "a:\\1987ckbk.dat", "A:/1987CKBK.DAT"}) {
    SCOPED_TRACE(name);
    const RunResult r = runShell(shellQuoted(exportBinary()) + " " + shellQuoted(name),
                                 {{"BOOKLIST_DRIVE_A", image}, {"LANG", "C.UTF-8"}});
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    EXPECT_EQ(r.output, fromFolder.output);
  }
  // The exporter answers with exit status 2 and the system's text, not with the 70 and "Permission
  // denied" that the listing program gives for the same condition.
  const RunResult missing =
      runShell(shellQuoted(exportBinary()) + " A:1988CKBK.DAT", {{"BOOKLIST_DRIVE_A", image}});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.errors, "booklist-export: A:1988CKBK.DAT: No such file or directory\n");
  // Here the drive is the year file itself, an ordinary file with no file system in it, so it is
  // refused as a medium.
  const RunResult noise = runShell(shellQuoted(exportBinary()) + " A:1987CKBK.DAT",
                                   {{"BOOKLIST_DRIVE_A", dir.file("1987CKBK.DAT")}});
  EXPECT_EQ(noise.exitStatus, 2);
  EXPECT_NE(noise.errors.find("Disk-media error"), std::string::npos) << noise.errors;
  // ">>" matters: with ">" the shell would empty the image before the exporter starts. Appending
  // leaves it whole until the program writes, so the unchanged stamp shows that the exporter
  // refused first.
  const RunResult intoImage =
      runShell(shellQuoted(exportBinary()) + " A:1987CKBK.DAT >>" + shellQuoted(image),
               {{"BOOKLIST_DRIVE_A", image}});
  EXPECT_EQ(intoImage.exitStatus, 2);
  EXPECT_TRUE(FileStamp::of(image) == before);
}

}  // namespace
}  // namespace booklist::testkit
