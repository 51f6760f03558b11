// Reading the command line, opening every year file before the first byte goes out, and
// writing the bookings record by record.
#include "export/export_command.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "export/booking.h"
#include "export/formats.h"
#include "host/export_host.h"
#include "yearfile/check_record.h"

namespace booklist {

namespace {

constexpr std::string_view PROGRAM = "booklist-export";
constexpr std::string_view USAGE =
    "usage: booklist-export [--format csv|qif|journal|beancount] [--year YYYY] "
    "[--account NAME] YEARFILE...\n";
constexpr std::string_view HELP =
    "Writes the records of checkbook year files (YYYYCKBK.DAT) to standard output.\n"
    "\n"
    "  --format FORMAT  csv (the default), qif, journal (ledger, hledger) or beancount\n"
    "  --year YYYY      the year of every file, in place of the year in its name\n"
    "  --account NAME   the bank account of journal and beancount (Assets:Checking)\n"
    "  --help           this text\n"
    "  --version        the program's version\n";
constexpr std::size_t OUTPUT_BATCH = 64 * 1024;
constexpr std::size_t RECORDS_PER_READ = 512;

struct Settings {
  ExportForm form;
  std::optional<int> year;
  std::vector<std::string> files;
};

class Complaints {
 public:
  void say(std::string_view subject, std::string_view text) {
    std::string line(PROGRAM);
    line += ": ";
    if (!subject.empty()) {
      line += subject;
      line += ": ";
    }
    line += text;
    line += '\n';
    std::string ignored;
    error_.write(line, ignored);  // nowhere left to say that standard error failed
  }
  // A command line that cannot be run: one line, the way to the usage in it.
  int usage(std::string_view text) {
    say("", std::string(text) + " (booklist-export --help gives the usage)");
    return EXPORT_FAILED;
  }

 private:
  StandardStream error_{STANDARD_ERROR};
};

std::optional<int> yearNamed(std::string_view text) {
  int year = 0;
  if (text.size() != 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::from_chars(text.data(), text.data() + text.size(), year);
  if (year == 0) return std::nullopt;
  return year;
}

// Reads the options into `settings`; nullopt to go on, else the status to end with.
std::optional<int> readArguments(std::span<const std::string_view> arguments, Settings& settings,
                                 Complaints& complaints) {
  bool optionsEnd = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (optionsEnd || !argument.starts_with("-") || argument == "-") {
      settings.files.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnd = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string_view> value;
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    if (name == "--help" || name == "--version") {
      if (value) return complaints.usage(std::string(name) + " takes no value");
      std::string text = name == "--help" ? std::string(USAGE) + std::string(HELP)
                                          : std::string(PROGRAM) + " " + BOOKLIST_VERSION + "\n";
      std::string cause;
      return StandardStream(STANDARD_OUTPUT).write(text, cause) ? EXPORT_OK : EXPORT_FAILED;
    }
    if (name != "--format" && name != "--year" && name != "--account") {
      return complaints.usage("unknown option " + std::string(name));
    }
    if (!value) {
      if (i + 1 == arguments.size()) return complaints.usage(std::string(name) + " needs a value");
      value = arguments[++i];
    }
    if (name == "--format") {
      const std::optional<Format> format = formatNamed(*value);
      if (!format) return complaints.usage("unknown format '" + std::string(*value) + "'");
      settings.form.format = *format;
    } else if (name == "--year") {
      settings.year = yearNamed(*value);
      if (!settings.year)
        return complaints.usage("the year must be four digits, not '" + std::string(*value) + "'");
    } else {
      settings.form.account = *value;
    }
  }
  if (settings.files.empty()) return complaints.usage("no year file given");
  if (const auto problem = accountProblem(settings.form.format, settings.form.account)) {
    return complaints.usage("--account " + settings.form.account + ": " + *problem);
  }
  return std::nullopt;
}

struct OpenYearFile {
  std::string name;
  int year;
  ReadOnlyFile file;
};

// Opens every file and checks it whole: nothing is written before all of them are good.
std::optional<std::vector<OpenYearFile>> openAll(const Settings& settings, Complaints& complaints) {
  const std::optional<FileIdentity> output = StandardStream(STANDARD_OUTPUT).regularFile();
  std::vector<OpenYearFile> opened;
  bool good = true;
  for (const std::string& name : settings.files) {
    const std::optional<int> year = settings.year ? settings.year : yearOfFileName(name);
    if (!year) {
      complaints.say(name, "no year in the name (YYYYCKBK.DAT): give it with --year");
      good = false;
      continue;
    }
    std::string cause;
    std::optional<ReadOnlyFile> file = ReadOnlyFile::open(name, cause);
    if (!file) {
      complaints.say(name, cause);
      good = false;
      continue;
    }
    if (file->size() % RECORD_LENGTH != 0) {
      complaints.say(name, std::to_string(file->size()) +
                               " bytes are not whole 128-byte records (the last one is short)");
      good = false;
      continue;
    }
    if (output && *output == file->identity()) {
      complaints.say(name, "is standard output: the export would write into the year file");
      good = false;
      continue;
    }
    opened.push_back({name, *year, std::move(*file)});
  }
  if (!good) return std::nullopt;
  return opened;
}

class Export {
 public:
  Export(const ExportForm& form, Complaints& complaints) : form_(form), complaints_(complaints) {
    out_.reserve(OUTPUT_BATCH + 4096);
  }

  void begin() { appendOpening(form_, out_); }

  // Writes the bookings of every record of `file`; false when the export must stop.
  bool writeFile(const OpenYearFile& file) {
    std::vector<char> block(RECORDS_PER_READ * RECORD_LENGTH);
    const std::int64_t records = file.file.size() / RECORD_LENGTH;
    CheckRecord record;
    for (std::int64_t first = 0; first < records;
         first += static_cast<std::int64_t>(RECORDS_PER_READ)) {
      const auto count =
          static_cast<std::size_t>(std::min<std::int64_t>(RECORDS_PER_READ, records - first));
      std::string cause;
      const std::optional<std::size_t> got =
          file.file.readAt(first * RECORD_LENGTH, {block.data(), count * RECORD_LENGTH}, cause);
      if (!got || *got != count * RECORD_LENGTH) {
        complaints_.say(file.name, got ? "the file became shorter while it was read" : cause);
        return false;
      }
      for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(block.data() + i * RECORD_LENGTH, RECORD_LENGTH, record.bytes.data());
        book(file, first + static_cast<std::int64_t>(i) + 1, record);
        if (out_.size() >= OUTPUT_BATCH && !flush()) return false;
      }
    }
    return true;
  }

  bool flush() {
    std::string cause;
    const bool written = output_.write(out_, cause);
    out_.clear();
    if (!written) complaints_.say("standard output", cause);
    return written;
  }

  bool leftOut() const { return leftOut_; }

 private:
  void book(const OpenYearFile& file, std::int64_t number, const CheckRecord& record) {
    const BookingResult result = bookingOf(record, file.year);
    const std::string where = "record " + std::to_string(number);
    if (!result.booking) {
      leftOut_ = true;
      complaints_.say(file.name,
                      where + ": the amount is " +
                          (result.reason == Unbookable::INFINITE ? "infinite" : "not a number") +
                          ": left out");
      return;
    }
    if (!result.booking->monthKnown) {
      complaints_.say(file.name, where + ": the month '" + result.booking->monthText +
                                     "' is no month: dated " + std::to_string(file.year) +
                                     "-01-01");
    }
    appendBooking(form_, *result.booking, out_);
  }

  const ExportForm& form_;
  Complaints& complaints_;
  StandardStream output_{STANDARD_OUTPUT};
  std::string out_;
  bool leftOut_ = false;
};

}  // namespace

int runExport(std::span<const std::string_view> arguments) {
  Complaints complaints;
  Settings settings;
  if (const std::optional<int> status = readArguments(arguments, settings, complaints)) {
    return *status;
  }
  const std::optional<std::vector<OpenYearFile>> files = openAll(settings, complaints);
  if (!files) return EXPORT_FAILED;
  settings.form.firstYear =
      std::min_element(files->begin(), files->end(), [](const auto& a, const auto& b) {
        return a.year < b.year;
      })->year;

  Export exporter(settings.form, complaints);
  exporter.begin();
  for (const OpenYearFile& file : *files) {
    if (!exporter.writeFile(file)) return EXPORT_FAILED;
  }
  if (!exporter.flush()) return EXPORT_FAILED;
  return exporter.leftOut() ? EXPORT_UNBOOKABLE : EXPORT_OK;
}

}  // namespace booklist
