// The naming rules of year-file names: device words, the component states of the path,
// "." and ".." steps, refused characters and the length limit.
#include "yearfile/name_checks.h"

#include <array>
#include <string>
#include <utility>

#include "errors/run_error.h"
#include "text/ascii_case.h"
#include "text/digits.h"
#include "text/drive_path.h"

namespace booklist {

namespace {

constexpr std::array<std::string_view, 9> DEVICE_WORDS{
    "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE",
};
constexpr std::size_t DEVICE_COLON = 4;  // a device word is followed by ":" as fifth character
// "X:" and the root separator: a ".." step cannot take the path below this.
constexpr std::size_t ROOT_END = 3;

bool isWildcard(char c) {
  return c == '*' || c == '?';
}
bool isRefused(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code < 0x20 || code >= 0x7F) return true;
  return std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

[[noreturn]] void badFileName() {
  raiseRunError(BAD_FILE_NAME);
}

std::optional<std::string_view> deviceWordOf(std::string_view name) {
  if (name.size() <= DEVICE_COLON || name[DEVICE_COLON] != ':') return std::nullopt;
  for (const std::string_view word : DEVICE_WORDS) {
    if (equalsIgnoringCase(name.substr(0, DEVICE_COLON), word)) return word;
  }
  return std::nullopt;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

bool allDigits(std::string_view text) {
  for (const char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Printer options: nothing but blanks, or the word BIN with blanks around it.
bool isPrinterOptionList(std::string_view options) {
  const std::string_view word = trimBlanks(options);
  return word.empty() || equalsIgnoringCase(word, "BIN");
}

// A serial port's options: a speed in digits, then only commas and known options (parity,
// data bits, stop bits, handshake timeouts, line feeds, parity check, ASCII or binary).
bool isSerialOptionList(std::string_view options) {
  constexpr std::array<std::string_view, 16> KNOWN{
      "", "N", "E", "O", "S", "M", "5", "6", "7", "8", "1", "1.5", "2", "RS", "LF", "PE",
  };
  std::size_t comma = options.find(',');
  const std::string_view speed = trimBlanks(options.substr(0, comma));
  if (speed.empty() || !allDigits(speed)) return false;
  while (comma != std::string_view::npos) {
    options.remove_prefix(comma + 1);
    comma = options.find(',');
    const std::string_view item = trimBlanks(options.substr(0, comma));
    bool known = equalsIgnoringCase(item, "ASC") || equalsIgnoringCase(item, "BIN");
    for (const std::string_view k : KNOWN)
      known = known || equalsIgnoringCase(item, k);
    for (const std::string_view timed : {"CS", "DS", "CD"}) {
      known = known || (item.size() >= 2 && equalsIgnoringCase(item.substr(0, 2), timed) &&
                        allDigits(item.substr(2)));
    }
    if (!known) return false;
  }
  return true;
}

ResolvedName openDevice(std::string_view word, std::string_view options) {
  if (word == "KYBD" || word == "CONS") raiseRunError(BAD_FILE_MODE);
  if (word == "PIPE") raiseRunError(DEVICE_UNAVAILABLE);
  if (word.starts_with("COM") && !isSerialOptionList(options)) badFileName();
  if (word.starts_with("LPT") && !isPrinterOptionList(options)) badFileName();
  return {ResolvedName::Kind::DEVICE, std::string(word)};
}

enum class ComponentState { START, SINGLE_DOT, DOUBLE_DOT, COUNTING };

// Ends a "." or ".." component whose text (and separator, if one was appended) closes the
// path: "." goes; ".." goes together with the component before it.
void dropDotComponent(std::string& path, ComponentState state, bool separatorAppended) {
  const std::size_t dots = state == ComponentState::SINGLE_DOT ? 1 : 2;
  path.resize(path.size() - dots - (separatorAppended ? 1 : 0));
  if (state == ComponentState::SINGLE_DOT) return;
  std::size_t end = path.size();  // just after the separator before ".."
  while (end > ROOT_END && isPathSeparator(path[end - 1]))
    --end;
  if (end <= ROOT_END) badFileName();  // ".." would climb above the root
  while (!isPathSeparator(path[end - 1]))
    --end;
  path.resize(end);
}

// "X:" and, for a name that does not start at the root, the current directory of drive X
// with its closing separator.
std::string pathStart(char drive, std::string_view rest, const DriveFacts& drives) {
  std::string path{drive, ':'};
  if (rest.empty() || !isPathSeparator(rest.front())) {
    const auto directory = drives.currentDirectory(drive);
    if (!directory)
      raiseRunError(DEVICE_UNAVAILABLE, std::string("drive ") + drive + ": no such drive");
    path += '\\';
    path += *directory;
    if (path.back() != '\\') path += '\\';
  }
  return path;
}

// A path that grows by one character of a name at a time, each checked against the rules
// of its component: "." and ".." steps, the name part of eight and the extension,
// refused characters and the length limit.
class ComponentWalk {
 public:
  explicit ComponentWalk(std::string start) : path_(std::move(start)) {}

  void take(char c) {
    path_ += asciiUpper(c);
    if (path_.size() > MAX_PATH_LENGTH) badFileName();
    if (c == '.') {
      takeDot();
    } else if (isPathSeparator(c)) {
      takeSeparator();
    } else {
      takeNameCharacter(c);
    }
  }

  std::string finish() {
    // A name that ends in "." or ".." steps like one followed by a separator, so that no
    // such component reaches the host.
    if (state_ == ComponentState::SINGLE_DOT || state_ == ComponentState::DOUBLE_DOT) {
      dropDotComponent(path_, state_, false);
    }
    if (wildcard_) badFileName();
    // Also covers a "." inserted as the last character and a long current directory.
    if (path_.size() > MAX_PATH_LENGTH) badFileName();
    return std::move(path_);
  }

 private:
  void takeDot() {
    switch (state_) {
      case ComponentState::START:
        state_ = ComponentState::SINGLE_DOT;
        extension_ = true;
        break;
      case ComponentState::SINGLE_DOT:
        state_ = ComponentState::DOUBLE_DOT;
        break;
      case ComponentState::DOUBLE_DOT:
        badFileName();  // three dots
      case ComponentState::COUNTING:
        if (extension_) badFileName();  // a second dot in one component
        extension_ = true;
        ++count_;
        break;
    }
  }

  void takeSeparator() {
    if (state_ == ComponentState::SINGLE_DOT || state_ == ComponentState::DOUBLE_DOT) {
      dropDotComponent(path_, state_, true);
    }
    state_ = ComponentState::START;
    extension_ = false;
    count_ = 0;
  }

  void takeNameCharacter(char c) {
    if (isRefused(c)) badFileName();
    wildcard_ = wildcard_ || isWildcard(c);
    switch (state_) {
      case ComponentState::DOUBLE_DOT:
        badFileName();
      case ComponentState::SINGLE_DOT:  // a name such as .X
        state_ = ComponentState::COUNTING;
        count_ = 2;
        extension_ = true;
        break;
      case ComponentState::START:
        state_ = ComponentState::COUNTING;
        count_ = 1;
        break;
      case ComponentState::COUNTING:
        ++count_;
        break;
    }
    if (!extension_ && count_ == 9) {
      // The ninth character of a name part starts its extension.
      path_.insert(path_.size() - 1, 1, '.');
      extension_ = true;
    }
  }

  std::string path_;
  ComponentState state_ = ComponentState::START;
  bool extension_ = false;  // the component has passed its dot
  int count_ = 0;           // characters of the component so far
  bool wildcard_ = false;
};

}  // namespace

ResolvedName resolveYearFileName(std::string_view name, const DriveFacts& drives) {
  if (const auto word = deviceWordOf(name)) return openDevice(*word, name.substr(DEVICE_COLON + 1));

  char drive = drives.currentDrive;
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    drive = asciiUpper(name[0]);
    rest = name.substr(2);
  }
  ComponentWalk walk(pathStart(drive, rest, drives));
  for (const char c : rest)
    walk.take(c);
  return {ResolvedName::Kind::DISK_FILE, walk.finish()};
}

}  // namespace booklist
