// The terminals whose modes the program holds.
#include "host/terminal/tty_holds.h"

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <array>
#include <optional>

namespace booklist {

namespace {

// The terminal device behind `fd`: /dev/tty names the controlling terminal, so it is looked
// through (TIOCGDEV) to the terminal itself.
std::optional<unsigned long> ttyDevice(int fd) {
  unsigned int device = 0;
  if (ioctl(fd, TIOCGDEV, &device) == 0) return device;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  return static_cast<unsigned long>(st.st_rdev);
}

// The screen and one printer: two holds at most at a time; a few more cost nothing.
std::array<std::optional<unsigned long>, 4> held{};

}  // namespace

bool holdTty(int fd) {
  const std::optional<unsigned long> device = ttyDevice(fd);
  if (!device) return false;
  for (const auto& slot : held) {
    if (slot == device) return false;
  }
  for (auto& slot : held) {
    if (!slot) {
      slot = device;
      return true;
    }
  }
  return true;  // more terminals than slots: each gives its own modes back
}

void releaseTty(int fd) {
  const std::optional<unsigned long> device = ttyDevice(fd);
  for (auto& slot : held) {
    if (device && slot == device) slot.reset();
  }
}

}  // namespace booklist
