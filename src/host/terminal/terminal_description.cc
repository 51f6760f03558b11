// Terminfo entries, looked for in the folders the terminfo library looks in and read whole.
#include "host/terminal/terminal_description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/calls/descriptor.h"

namespace booklist {

namespace {

constexpr std::size_t MAX_NAME_LENGTH = 128;

// Gives the whole file or nullopt; a failed open, a non-regular file and an oversized one look the
// same to the caller, which then tries its next folder.
std::optional<std::string> readEntry(const std::string& path) {
  // Without blocking: a FIFO has no writer to wait for, a terminal no carrier.
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat status {};
  // The check is made on the open descriptor, not the path, so the file checked is the very one
  // read below.
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // One byte more than the limit: a file that is too long fills the extra byte and is refused
  // below, without relying on the size fstat gave.
  std::string entry(MAX_TERMINFO_ENTRY_SIZE + 1, '\0');
  std::size_t got = 0;
  while (got < entry.size()) {
    const ssize_t n = read(fd.get(), entry.data() + got, entry.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > MAX_TERMINFO_ENTRY_SIZE) return std::nullopt;
  entry.resize(got);
  return entry;
}

}  // namespace

std::vector<std::string> terminfoFolders(const std::optional<std::string>& terminfo,
                                         const std::optional<std::string>& home,
                                         const std::optional<std::string>& terminfoDirs) {
  std::vector<std::string> folders;
  if (terminfo) folders.push_back(*terminfo);
  if (home) folders.push_back(*home + "/.terminfo");
  if (terminfoDirs) {
    std::string_view rest = *terminfoDirs;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      // With no colon left, npos makes this the whole remainder. "/a::/b" gives "/a" and "/b"; the
      // empty piece between is skipped.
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

std::vector<std::string> terminfoFolders(const ProcessHost& process) {
  return terminfoFolders(process.variable("TERMINFO"), process.variable("HOME"),
                         process.variable("TERMINFO_DIRS"));
}

std::optional<TerminalDescription> readTerminalDescription(
    std::string_view term, const std::vector<std::string>& folders) {
  // The empty test must come first, since front() needs a character. A NUL would cut the path
  // short at c_str().
  if (term.empty() || term.front() == '.' || term.find('/') != std::string_view::npos ||
      term.find('\0') != std::string_view::npos || term.size() > MAX_NAME_LENGTH)
    return std::nullopt;
  // Entries are filed under their first character: "xterm" becomes "x/xterm".
  const std::string name = std::string(1, term.front()) + "/" + std::string(term);
  for (const std::string& folder : folders) {
    const std::optional<std::string> entry = readEntry(folder + "/" + name);
    // The first folder with a readable file decides, even when its contents do not parse.
    if (entry) return parseTerminalDescription(*entry);
  }
  return std::nullopt;
}

}  // namespace booklist
