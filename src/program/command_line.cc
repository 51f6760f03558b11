// --help (-h), --version, and the refusal of every other argument.
#include "program/command_line.h"

#include "errors/run_error.h"

namespace booklist {

namespace {

// Turns the program's arguments into an exit status and two texts, one for each standard stream,
// and writes nothing itself. answerCommandLine decides by the first argument and leaves the
// wording of both refusals to the helpers above it. The caller sends the texts out and stops with
// the status, or starts the listing when no answer comes back.
constexpr std::string_view HELP_TEXT =
    "Usage: booklist\n"
    "       booklist --help | -h | --version\n"
    "\n"
    "Prints the paper listing of one year of a checkbook. It asks for the year and\n"
    "the drive letter, then prints every record of <drive>:<year>CKBK.DAT, 55 to a\n"
    "page.\n"
    "\n"
    "Settings come from the environment (a variable set to the empty string is\n"
    "unset):\n"
    "  BOOKLIST_DRIVE_A ... BOOKLIST_DRIVE_Z\n"
    "                          the host folder that is the root of that drive letter,\n"
    "                          or the disk image (raw, VHD, VMDK) that is its medium\n"
    "  BOOKLIST_PARTITION_A ... BOOKLIST_PARTITION_Z\n"
    "                          the partition of a disk image that is the drive\n"
    "  BOOKLIST_LPT1           the printer: lp:QUEUE, pdf:PATH, |COMMAND or a path\n"
    "                          (default: the spooler's default destination)\n"
    "  BOOKLIST_PRINTER_TIMEOUT\n"
    "                          seconds a printer may take no byte (default 60;\n"
    "                          0: no limit)\n"
    "  NO87                    a text shown before the opening screen\n"
    "  TERM                    dumb: plain input and output, no screen control\n"
    "  TERMINFO, TERMINFO_DIRS where the terminal's description is looked for\n"
    "  LC_ALL, LC_PAPER, LANG  the paper of a pdf: listing (Letter or A4)\n"
    "  FONTCONFIG_FILE, FONTCONFIG_PATH\n"
    "                          a font configuration of your own: it chooses the face\n"
    "  CUPS_SERVER             the spooler's scheduler (lp: and the default printer)\n"
    "  LPDEST, PRINTER         the spooler's default destination\n"
    "  HOME                    ~/.cups/lpoptions (spooler options), ~/.terminfo\n"
    "\n"
    "Exit status: 0 listed (or ended at the year question), 2 a bad argument,\n"
    "the error's number after an error (53 File not found, 25 Device fault, ...),\n"
    "130 a break (Ctrl+C), 128+N ended by signal N.\n"
    "\n"
    "The manual: man booklist\n";

CommandLineAnswer refusal(std::string_view argument) {
  // The output text stays empty, so a script that captures standard output gets nothing from a
  // refusal.
  return {EXIT_USAGE, "",
          "booklist: unknown argument '" + printableText(argument) +
              "' (booklist --help lists what it takes)\n"};
}

// --help, -h and --version stand alone: anything after one of them is refused as such, even
// an argument that would be known on its own.
CommandLineAnswer secondArgument(std::string_view first, std::string_view second) {
  // `first` is quoted as it stands because it has already matched one of the three known options;
  // `second` can hold any bytes, so it goes through printableText.
  return {EXIT_USAGE, "",
          "booklist: " + std::string(first) + " takes no other argument ('" +
              printableText(second) + "' is a second one)\n"};
}

}  // namespace

std::string_view programVersion() {
  // The view owns no characters, so BOOKLIST_VERSION must name text that outlives every use of the
  // result.
  return BOOKLIST_VERSION;
}

std::optional<CommandLineAnswer> answerCommandLine(std::span<const std::string_view> arguments) {
  // Must come before front(), which is undefined on an empty span.
  if (arguments.empty()) return std::nullopt;
  const std::string_view first = arguments.front();
  const bool help = first == "--help" || first == "-h";
  if (help || first == "--version") {
    // Tested before either answer is built, and only the second argument is named: `--version -h
    // x` reports `-h` and exits with 2.
    if (arguments.size() > 1) return secondArgument(first, arguments[1]);
    if (help) return CommandLineAnswer{EXIT_ANSWERED, std::string(HELP_TEXT), ""};
    return CommandLineAnswer{EXIT_ANSWERED, "booklist " + std::string(programVersion()) + "\n", ""};
  }
  // Matching is exact and later arguments are not looked at: `1985 --help` is refused for `1985`,
  // and `--HELP` is unknown too.
  return refusal(first);
}

}  // namespace booklist
