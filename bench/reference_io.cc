// The I/O floor of a listing, nothing else: one pread of 128 bytes per record from the
// year file, and as many output bytes as the real listing, written through a 64 KiB buffer.
//   reference_io YEAR_FILE OUTPUT_FILE RECORDS OUTPUT_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long RECORD_BYTES = 128;
constexpr long BUFFER_BYTES = 64 * 1024;

char buffer[BUFFER_BYTES];
long used = 0;

bool flushBuffer(int fd) {
  long done = 0;
  while (done < used) {
    const ssize_t n = write(fd, buffer + done, static_cast<std::size_t>(used - done));
    if (n <= 0) return false;
    done += n;
  }
  used = 0;
  return true;
}

// Appends `count` bytes taken from the record, as the layout of its line would.
bool append(int fd, const char* record, long count) {
  while (count > 0) {
    if (used == BUFFER_BYTES && !flushBuffer(fd)) return false;
    const long take = count < BUFFER_BYTES - used ? count : BUFFER_BYTES - used;
    for (long i = 0; i < take; ++i)
      buffer[used + i] = record[i % RECORD_BYTES];
    used += take;
    count -= take;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: reference_io YEAR_FILE OUTPUT_FILE RECORDS OUTPUT_BYTES\n");
    return 2;
  }
  const long records = std::strtol(argv[3], nullptr, 10);
  const long outputBytes = std::strtol(argv[4], nullptr, 10);
  const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (in < 0 || out < 0) {
    std::perror("reference_io: open");
    return 1;
  }
  char record[RECORD_BYTES] = {};
  long written = 0;
  for (long n = 0; n < records; ++n) {
    if (pread(in, record, RECORD_BYTES, n * RECORD_BYTES) != RECORD_BYTES) {
      std::memset(record, 0, sizeof record);
    }
    // Spread the output evenly over the records, so the writes interleave with the reads.
    const long upTo = outputBytes * (n + 1) / records;
    if (!append(out, record, upTo - written)) {
      std::perror("reference_io: write");
      return 1;
    }
    written = upTo;
  }
  if (records == 0 && !append(out, record, outputBytes)) return 1;
  if (!flushBuffer(out) || close(out) != 0 || close(in) != 0) {
    std::perror("reference_io: close");
    return 1;
  }
  return 0;
}
