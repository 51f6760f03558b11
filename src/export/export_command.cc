// Reading the command line, opening every year file before the first byte goes out, and
// writing the bookings record by record.
#include "export/export_command.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "errors/run_error.h"
#include "export/booking.h"
#include "export/formats.h"
#include "host/files/export_host.h"
#include "yearfile/check_record.h"

namespace booklist {

namespace {

// Runs the export command: reads the arguments, opens and checks the year files, then streams
// their records as bookings in the chosen format. Data goes from file blocks through bookingOf
// into one text buffer, which is sent to standard output in batches, while complaints go to
// standard error. Faults in the arguments or the files end the run before any booking is written.
// Later faults make the result incomplete, and a record that cannot be booked is skipped without
// stopping the rest.
constexpr std::string_view PROGRAM = "booklist-export";
constexpr std::string_view USAGE =
    "usage: booklist-export [--format csv|qif|journal|beancount|ofx] [--year YYYY] "
    "[--account NAME] [--income NAME] YEARFILE...\n";
constexpr std::string_view HELP =
    "Writes the records of checkbook year files (YYYYCKBK.DAT) to standard output.\n"
    "\n"
    "  --format FORMAT  csv (the default), qif, journal (ledger, hledger), beancount or ofx\n"
    "  --year YYYY      the year of every file, in place of the year in its name\n"
    "  --account NAME   the bank account of journal, beancount and ofx (Assets:Checking)\n"
    "  --income NAME    the other side of deposits in journal and beancount (Income:Unknown)\n"
    "  --help           this text\n"
    "  --version        the program's version\n"
    "A YEARFILE of - is standard input (with --year).\n";
// A threshold, not a limit: the buffer is sent once it has reached this size, so it can exceed it
// by part of a booking.
constexpr std::size_t OUTPUT_BATCH = 64 * 1024;
constexpr std::size_t RECORDS_PER_READ = 512;
constexpr std::string_view STANDARD_INPUT_NAME = "-";
constexpr int FIRST_YEAR = 1987;  // the first year booklist lists
constexpr int LAST_YEAR = 9999;   // the last of four digits

struct Settings {
  ExportForm form;
  std::optional<int> year;
  std::vector<std::string> files;
};

// Formats the error lines of the command and hands them to the host, which must outlive this
// object.
class Complaints {
 public:
  explicit Complaints(ExportHost& host) : host_(host) {}
  // File names and the command line's values come from outside: their control bytes are
  // shown as \xNN, so that none acts on the terminal.
  void say(std::string_view subject, std::string_view text) {
    std::string line(PROGRAM);
    line += ": ";
    if (!subject.empty()) {
      line += printableText(subject);
      line += ": ";
    }
    line += printableText(text);
    line += '\n';
    host_.writeError(line);
  }
  // A command line that cannot be run: one line, the way to the usage in it.
  int usage(std::string_view text) {
    say("", std::string(text) + " (booklist-export --help gives the usage)");
    return EXPORT_FAILED;
  }

 private:
  ExportHost& host_;
};

bool yearInRange(int year) {
  return year >= FIRST_YEAR && year <= LAST_YEAR;
}

std::string yearRangeText(std::string_view year) {
  return "the year " + std::string(year) + " is out of range (" + std::to_string(FIRST_YEAR) +
         " to " + std::to_string(LAST_YEAR) + ")";
}

// The value of --year: four digits in the program's range; nullopt with `problem` set else.
std::optional<int> yearNamed(std::string_view text, std::string& problem) {
  int year = 0;
  if (text.size() != 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    problem = "the year must be four digits, not '" + std::string(text) + "'";
    return std::nullopt;
  }
  // The checks above leave exactly four digits, so the conversion cannot fail, overflow or meet a
  // sign.
  std::from_chars(text.data(), text.data() + text.size(), year);
  if (!yearInRange(year)) {
    problem = yearRangeText(text);
    return std::nullopt;
  }
  return year;
}

// Reads the options into `settings`; nullopt to go on, else the status to end with.
std::optional<int> readArguments(std::span<const std::string_view> arguments, Settings& settings,
                                 ExportHost& host, Complaints& complaints) {
  bool optionsEnd = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // A lone "-" counts as a file, not an option, and after "--" even a name that starts with a
    // dash does.
    if (optionsEnd || !argument.starts_with("-") || argument == STANDARD_INPUT_NAME) {
      settings.files.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnd = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string_view> value;
    // Only the first "=" splits, so "--account=A=B" gives the value "A=B".
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    // Answered at once: later arguments are not looked at, and the missing-file check below is not
    // reached.
    if (name == "--help" || name == "--version") {
      if (value) return complaints.usage(std::string(name) + " takes no value");
      std::string text = name == "--help" ? std::string(USAGE) + std::string(HELP)
                                          : std::string(PROGRAM) + " " + BOOKLIST_VERSION + "\n";
      std::string cause;
      return host.writeOutput(text, cause) ? EXPORT_OK : EXPORT_FAILED;
    }
    // Tested before a value is fetched, so an unknown option is reported as unknown and not as
    // lacking a value.
    if (name != "--format" && name != "--year" && name != "--account" && name != "--income") {
      return complaints.usage("unknown option " + std::string(name));
    }
    if (!value) {
      if (i + 1 == arguments.size()) return complaints.usage(std::string(name) + " needs a value");
      // The next argument is taken whatever it looks like: "--year --format" tries "--format" as
      // the year and is refused.
      value = arguments[++i];
    }
    // A repeated option overwrites the earlier value, so the last one counts.
    if (name == "--format") {
      const std::optional<Format> format = formatNamed(*value);
      if (!format) return complaints.usage("unknown format '" + std::string(*value) + "'");
      settings.form.format = *format;
    } else if (name == "--year") {
      std::string problem;
      settings.year = yearNamed(*value, problem);
      if (!settings.year) return complaints.usage(problem);
    } else if (name == "--account") {
      settings.form.account = *value;
    } else {
      settings.form.income = *value;
    }
  }
  if (settings.files.empty()) return complaints.usage("no year file given");
  const ExportForm& form = settings.form;
  // Checked only after the loop because the rules depend on the format, and --format may come
  // after --account.
  if (const auto problem = accountProblem(form.format, form.account)) {
    return complaints.usage("--account " + form.account + ": " + *problem);
  }
  const bool withIncome = form.format == Format::JOURNAL || form.format == Format::BEANCOUNT;
  if (withIncome) {
    // OTHER_ACCOUNT is accepted as income even when accountProblem objects to it.
    if (const auto problem = accountProblem(form.format, form.income);
        problem && form.income != OTHER_ACCOUNT) {
      return complaints.usage("--income " + form.income + ": " + *problem);
    }
    if (form.income == form.account)
      return complaints.usage("--income " + form.income + ": it is the bank account itself");
  }
  return std::nullopt;
}

// Owns the open file from the check to the last read, so the file that was checked is the one
// exported.
struct OpenYearFile {
  std::string name;  // as complaints name it
  int year;
  int fileOfYear;  // 1 for the first file of its year, 2 for the next, ...
  std::unique_ptr<ExportFile> file;
};

std::unique_ptr<ExportFile> openYearFile(ExportHost& host, const std::string& name,
                                         std::string& cause) {
  if (name == STANDARD_INPUT_NAME) return host.openStandardInput(cause);
  return host.open(name, cause);
}

// Opens every file and checks it whole: nothing is written before all of them are good.
std::optional<std::vector<OpenYearFile>> openAll(const Settings& settings, ExportHost& host,
                                                 Complaints& complaints) {
  const std::optional<FileIdentity> output = host.outputFile();
  std::vector<OpenYearFile> opened;
  // A refused file only clears this flag and the loop goes on, so one run names the first problem
  // of each bad file.
  bool good = true;
  for (const std::string& argument : settings.files) {
    const bool standardInput = argument == STANDARD_INPUT_NAME;
    const std::string name = standardInput ? "standard input" : argument;
    // --year wins over the name: with --year 1990, 1988CKBK.DAT is exported as 1990.
    const std::optional<int> year = settings.year   ? settings.year
                                    : standardInput ? std::nullopt
                                                    : yearOfFileName(name);
    if (!year) {
      complaints.say(name, standardInput
                               ? "it has no name to take the year from: give it with --year"
                               : "no year in the name (YYYYCKBK.DAT): give it with --year");
      good = false;
      continue;
    }
    // This catches years taken from names, such as 1986CKBK.DAT; a --year value has passed the
    // same test already.
    if (!yearInRange(*year)) {
      complaints.say(name, yearRangeText(std::to_string(*year)));
      good = false;
      continue;
    }
    std::string cause;
    std::unique_ptr<ExportFile> file = openYearFile(host, argument, cause);
    if (!file) {
      complaints.say(name, cause);
      good = false;
      continue;
    }
    // 300 bytes leave 300 % 128 = 44 and are refused. An empty file passes and adds no bookings.
    if (file->size() % RECORD_LENGTH != 0) {
      complaints.say(name, std::to_string(file->size()) +
                               " bytes are not whole 128-byte records (the last one is short)");
      good = false;
      continue;
    }
    // When the host gives no identity for the output, this test is skipped.
    if (output && *output == file->identity()) {
      complaints.say(name, "is standard output: the export would write into the year file");
      good = false;
      continue;
    }
    // Compares identities instead of names, so different spellings of a path do not matter.
    const auto same = std::find_if(opened.begin(), opened.end(), [&](const OpenYearFile& o) {
      return o.file->identity() == file->identity();
    });
    if (same != opened.end()) {
      complaints.say(name, "is the same file as " + same->name + ": it would be exported twice");
      good = false;
      continue;
    }
    // Counted before this file joins the list, or it would count itself. Files of 1990, 1991 and
    // 1990 get 1, 1 and 2.
    const auto fileOfYear =
        1 + std::count_if(opened.begin(), opened.end(),
                          [&](const OpenYearFile& o) { return o.year == *year; });
    // The file is moved away here, so every use of it has to come earlier.
    opened.push_back({name, *year, static_cast<int>(fileOfYear), std::move(file)});
  }
  if (!good) return std::nullopt;
  return opened;
}

// Turns the opened files into output text. The calls must run in order: begin, writeFile for each
// file, end, then flush, since begin and end only add to the buffer. The form, host and complaints
// are held by reference and must outlive the object.
class Export {
 public:
  Export(const ExportForm& form, ExportHost& host, Complaints& complaints)
      : form_(form), host_(host), complaints_(complaints) {
    // The extra room lets the booking that crosses the threshold usually fit without a
    // reallocation; a longer one just makes the string grow.
    out_.reserve(OUTPUT_BATCH + 4096);
  }

  void begin() { appendOpening(form_, out_); }
  // The closing gets the balance over all files, so this must follow the last writeFile.
  void end() { appendClosing(form_, balance_, out_); }

  // Writes the bookings of every record of `file`; false when the export must stop.
  bool writeFile(const OpenYearFile& file) {
    std::vector<char> block(RECORDS_PER_READ * RECORD_LENGTH);
    const std::int64_t records = file.file->size() / RECORD_LENGTH;
    CheckRecord record;
    for (std::int64_t first = 0; first < records;
         first += static_cast<std::int64_t>(RECORDS_PER_READ)) {
      // The last block may be smaller: 1300 records are read as 512, 512 and 276.
      const auto count =
          static_cast<std::size_t>(std::min<std::int64_t>(RECORDS_PER_READ, records - first));
      std::string cause;
      const std::optional<std::size_t> got =
          file.file->readAt(first * RECORD_LENGTH, {block.data(), count * RECORD_LENGTH}, cause);
      // Fewer bytes than asked for also count as failure, as the tail of the block would hold
      // stale data. The host's cause is used only when the read itself failed.
      if (!got || *got != count * RECORD_LENGTH) {
        complaints_.say(file.name, got ? "the file became shorter while it was read" : cause);
        incomplete_ = true;
        return false;
      }
      for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(block.data() + i * RECORD_LENGTH, RECORD_LENGTH, record.bytes.data());
        // Record numbers start at 1 in each file: the first record of the second block is 512 + 0
        // + 1 = 513.
        book(file, first + static_cast<std::int64_t>(i) + 1, record);
        if (out_.size() >= OUTPUT_BATCH && !flush()) return false;
      }
    }
    return true;
  }

  bool flush() {
    std::string cause;
    const bool written = host_.writeOutput(out_, cause);
    // Cleared after a failure too, so no batch is sent twice.
    out_.clear();
    // A reader that closed the pipe wants no more: the export ends quietly, as cat does.
    if (!written && !host_.outputClosedByReader()) complaints_.say("standard output", cause);
    // Keeps an earlier failure: a later successful write does not reset it.
    incomplete_ = incomplete_ || !written;
    return written;
  }

  bool incomplete() const { return incomplete_; }

 private:
  // Adds one record to the buffer and the balance. A record without a usable amount enters neither
  // and marks the export incomplete; an unknown month brings a complaint only, and the record is
  // still booked.
  void book(const OpenYearFile& file, std::int64_t number, const CheckRecord& record) {
    BookingResult result = bookingOf(record, file.year);
    const std::string where = "record " + std::to_string(number);
    if (!result.booking) {
      incomplete_ = true;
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
    Booking& booking = *result.booking;
    // bookingOf sees a single record and leaves these two at their defaults, so they are filled in
    // before the booking is formatted.
    booking.recordNumber = number;
    booking.fileOfYear = file.fileOfYear;
    balance_.add(booking, true);
    appendBooking(form_, booking, out_);
  }

  const ExportForm& form_;
  ExportHost& host_;
  Complaints& complaints_;
  std::string out_;
  MoneySum balance_;  // the bank account's change over the export
  bool incomplete_ = false;
};

}  // namespace

// Returns the exit status: EXPORT_FAILED when the arguments or files are refused,
// EXPORT_INCOMPLETE when a record was left out or reading or writing failed, else EXPORT_OK.
int runExport(std::span<const std::string_view> arguments, ExportHost& host) {
  Complaints complaints(host);
  Settings settings;
  if (const std::optional<int> status = readArguments(arguments, settings, host, complaints)) {
    return *status;
  }
  const std::optional<std::vector<OpenYearFile>> files = openAll(settings, host, complaints);
  if (!files) return EXPORT_FAILED;
  // The list cannot be empty here, as readArguments refuses a command line without files and
  // openAll succeeds only if each one opened. Files of 1991, 1989 and 1990 give 1989 as the first
  // year and 1991 as the last.
  settings.form.firstYear =
      std::min_element(files->begin(), files->end(), [](const auto& a, const auto& b) {
        return a.year < b.year;
      })->year;
  settings.form.lastYear =
      std::max_element(files->begin(), files->end(), [](const auto& a, const auto& b) {
        return a.year < b.year;
      })->year;

  // Built after both years are set, because begin writes the opening from this form.
  Export exporter(settings.form, host, complaints);
  exporter.begin();
  for (const OpenYearFile& file : *files) {
    // An export stopped here gets no closing part.
    if (!exporter.writeFile(file)) return EXPORT_INCOMPLETE;
  }
  exporter.end();
  if (!exporter.flush()) return EXPORT_INCOMPLETE;
  // Asked last, so that left-out records count even though every write succeeded.
  return exporter.incomplete() ? EXPORT_INCOMPLETE : EXPORT_OK;
}

}  // namespace booklist
