// Terminfo entries, looked for in the folders the terminfo library looks in and read whole.
#include "host/terminal/terminal_description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace booklist {

namespace {

constexpr std::size_t MAX_NAME_LENGTH = 128;

std::optional<std::string> readEntry(const std::string& path) {
  // Without blocking: a FIFO has no writer to wait for, a terminal no carrier.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string entry(MAX_TERMINFO_ENTRY_SIZE + 1, '\0');
  std::size_t got = 0;
  while (got < entry.size()) {
    const ssize_t n = read(fd, entry.data() + got, entry.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got > MAX_TERMINFO_ENTRY_SIZE) return std::nullopt;
  entry.resize(got);
  return entry;
}

// The folders to look in, in order.
std::vector<std::string> searchFolders() {
  std::vector<std::string> folders;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0')
    folders.emplace_back(own);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    folders.push_back(std::string(home) + "/.terminfo");
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
    std::string_view rest = dirs;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) folders.emplace_back(folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
    folders.emplace_back(system);
  return folders;
}

}  // namespace

std::optional<TerminalDescription> readTerminalDescription(const char* term) {
  if (term == nullptr || *term == '\0' || *term == '.' || std::strchr(term, '/') != nullptr ||
      std::strlen(term) > MAX_NAME_LENGTH)
    return std::nullopt;
  const std::string name = std::string(1, term[0]) + "/" + term;
  for (const std::string& folder : searchFolders()) {
    const std::optional<std::string> entry = readEntry(folder + "/" + name);
    if (entry) return parseTerminalDescription(*entry);
  }
  return std::nullopt;
}

}  // namespace booklist
