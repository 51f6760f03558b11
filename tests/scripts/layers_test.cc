// scripts/layers on a copy of the checkout: the tree as it is passes; then, with a breach of
// every kind planted at once, each in a file of its own, every breach is refused by the
// name of its file, and what is allowed (the system in host/ and pdf/, an include with a
// comment after it, an include the preprocessor skips, words in a comment) is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace booklist {
namespace {

namespace fs = std::filesystem;
using testkit::RunResult;
using testkit::TempDir;

struct Plant {
  const char* file;   // below src/
  const char* text;   // the whole file
  const char* named;  // what the check says of it
};

// Each file here is a breach of its own.
const Plant BREACHES[] = {
    // Includes, as the preprocessor reads them.
    {"console/planted_spaced.cc", "#  include <thread>\n", "includes <thread>"},
    {"export/planted_tight.cc", "#include<cstdio>\n", "includes <cstdio>"},
    {"yearfile/planted_relative.cc", "#include \"../console/console.h\"\n",
     "includes src/console/console.h"},
    {"yearfile/planted_up.cc", "#include \"console/console.h\"\n",
     "includes src/console/console.h"},
    {"numbers/planted_sched.cc", "#include <sched.h>\n", "includes <sched.h>"},
    {"listing/planted_fstream.cc",
     "#include <fstream>\nvoid plantedOpen() { std::ofstream out(\"notes\"); }\n",
     "includes <fstream>"},
    {"printout/planted.hpp", "#pragma once\n#include <unistd.h>\n", "includes <unistd.h>"},
    {"printout/planted_iostream.h", "#pragma once\n#include <iostream>\n", "includes <iostream>"},
    {"console/planted_unistd.cc", "#include <unistd.h>\n", "includes <unistd.h>"},
    {"text/planted_macro.cc", "#define PLANTED_HEADER <thread>\n#include PLANTED_HEADER\n",
     "includes <thread>"},
    // Calls of the system, as the object refers to them (declared by hand, no header named).
    {"program/planted_system.cc",
     "#include <cstdlib>\nint plantedRun() { return std::system(\"true\"); }\n", "uses system"},
    {"text/planted_environ.cc",
     "extern char** environ;\nchar** plantedEnvironment() { return environ; }\n", "uses environ"},
    {"program/planted_getenv.cc",
     "#include <cstdlib>\nconst char* plantedHome = std::getenv(\"HOME\");\n", "uses getenv"},
    {"numbers/planted_getenv.cc",
     "#include <stdlib.h>\nconst char* plantedValue = getenv (\"HOME\");\n", "uses getenv"},
    {"text/planted_usleep.cc",
     "extern \"C\" int usleep(unsigned);\nvoid plantedPause() { usleep(5); }\n", "uses usleep"},
    {"errors/planted_nanosleep.cc",
     "struct timespec;\nextern \"C\" int nanosleep(const timespec*, timespec*);\n"
     "void plantedNap(const timespec* t) { nanosleep(t, nullptr); }\n",
     "uses nanosleep"},
    {"program/planted_sleep.cc",
     "extern \"C\" unsigned sleep(unsigned);\nvoid plantedRest() { ::sleep(1); }\n", "uses sleep"},
    {"yearfile/planted_sleep_for.cc",
     "#include <chrono>\n#include <thread>\n"
     "void plantedWait() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }\n",
     "uses nanosleep"},
    {"listing/planted_open.cc",
     "extern \"C\" int open(const char*, int, ...);\n"
     "int plantedOpen() { return open(\"x\", 0); }\n",
     "uses open"},
    {"listing/planted_proc.cc", "const char* plantedStatus = \"/proc/self/status\";\n",
     "names a file of /proc"},
    // A system call in a host header, inlined into another folder.
    {"console/planted_inline.cc",
     "#include \"host/terminal/planted_write.h\"\n"
     "long plantedCall() { return booklist::plantedWrite(); }\n",
     "uses write (from src/host/terminal/planted_write.h)"},
    // The environment read inside host/, anywhere but the process host.
    {"host/printer/planted_getenv.cc",
     "#include <cstdlib>\nconst char* plantedTarget = std::getenv(\"BOOKLIST_LPT1\");\n",
     "reads the environment (getenv)"},
    {"pdf/planted_getenv.cc",
     "#include <cstdlib>\nconst char* plantedFonts = std::getenv(\"FONTCONFIG_FILE\");\n",
     "reads the environment (getenv)"},
    {"host/terminal/planted_environ.cc",
     "#include <unistd.h>\nchar** plantedEntries() { return environ; }\n",
     "reads the environment (environ)"},
    // A descriptor closed inside host/ by anything but the owned descriptor.
    {"host/files/planted_close.cc",
     "#include <unistd.h>\nvoid plantedClose(int fd) { ::close(fd); }\n",
     "closes a descriptor (close)"},
    // A file the compiler cannot read is not taken as clean.
    {"numbers/planted_broken.cc", "int plantedBroken( {\n", "the compiler could not read it"},
    // A class that another header defines already.
    {"program/planted_key.h",
     "#pragma once\nnamespace booklist {\nstruct Key {\n  int code;\n};\n}\n",
     "class booklist::Key is defined in more than one header"},
};

// Each file here is allowed.
const Plant ALLOWED[] = {
    {"host/terminal/planted_write.h",
     "#pragma once\n#include <unistd.h>\nnamespace booklist {\n"
     "inline long plantedWrite() { return ::write(1, \"\", 0); }\n}\n",
     ""},
    {"host/process/planted_thread.cc",
     "#include <chrono>\n#include <thread>\n"
     "void plantedWait() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }\n",
     ""},
    {"pdf/planted_stdio.cc", "#include <cstdio>\nvoid plantedSay() { std::puts(\"x\"); }\n", ""},
    {"console/planted_comment.cc",
     "#include \"text/cp437.h\"  // the glyphs\n#include <string> /* text */\n"
     "// never sleep_for here, nor getenv(\"HOME\"), nor /proc/self/status\n"
     "int plantedNothing();\n",
     ""},
    {"console/planted_skipped.cc", "#if 0\n#include <thread>\n#include <unistd.h>\n#endif\n", ""},
};

class Layers : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string source = testkit::sourceDir();
    for (const char* part : {"src", "cmake", "tools"})
      fs::copy(source + "/" + part, copy_.file(part), fs::copy_options::recursive);
    fs::copy(source + "/CMakeLists.txt", copy_.file("CMakeLists.txt"));
    fs::create_directory(copy_.file("scripts"));
    fs::copy(source + "/scripts/layers", copy_.file("scripts/layers"));
  }
  // The first run compiles the tree (about a minute of processor time): a bound far above it.
  RunResult check() {
    testkit::RunOptions options;
    options.program = "/bin/sh";
    options.input = "bash '" + copy_.file("scripts/layers") + "' 2>&1\n";
    options.env = {{"BOOKLIST_JOBS", "4"}};
    options.timeoutSeconds = 280;
    return testkit::runProcess(options);
  }
  void plant(const Plant& p) {
    testkit::writeFile(copy_.file(std::string("src/") + p.file), p.text);
  }
  TempDir copy_;
};

// The lines of `output` that name `file` of src/.
std::vector<std::string> linesNaming(const std::string& output, const char* file) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.find(std::string("src/") + file) != std::string::npos) lines.push_back(line);
  return lines;
}

TEST_F(Layers, TheTreePassesAndEachPlantedBreachIsRefusedByName) {
  const RunResult tree = check();
  ASSERT_EQ(tree.exitStatus, 0) << tree.output;

  for (const Plant& p : BREACHES)
    plant(p);
  for (const Plant& p : ALLOWED)
    plant(p);
  const RunResult planted = check();
  EXPECT_EQ(planted.exitStatus, 1) << planted.output;
  for (const Plant& p : BREACHES) {
    const std::vector<std::string> lines = linesNaming(planted.output, p.file);
    EXPECT_TRUE(std::any_of(
        lines.begin(), lines.end(),
        [&](const std::string& line) { return line.find(p.named) != std::string::npos; }))
        << p.file << ": " << p.named << "\n"
        << planted.output;
  }
  // A host header is named only as where an inlined call comes from.
  for (const Plant& p : ALLOWED)
    for (const std::string& line : linesNaming(planted.output, p.file))
      EXPECT_NE(line.find(std::string("(from src/") + p.file + ")"), std::string::npos) << line;
}

}  // namespace
}  // namespace booklist
