// The listing's pages drawn by the PDF module in a process of its own: the printer's bytes go
// to it through a pipe and it writes the document into a descriptor it is given. A crash of
// the page libraries (a fault inside fontconfig, an abort from GLib under a memory limit) ends
// that process alone, and the program reports it as a device fault.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "host/calls/descriptor.h"
#include "host/printer/printer_wait.h"

struct BooklistPdfModule;
struct BooklistPdfPaper;
struct BooklistPdfFiles;

namespace booklist {

using PaperSize = BooklistPdfPaper;

// How the drawing process reads font files (the module's BooklistPdfFiles).
extern const BooklistPdfFiles FONT_FILES;

class PageDrawer {
 public:
  // `module` null: the PDF module installed with the program, loaded in the drawing process.
  // A drawing that takes no byte for `timeout` (0: no limit) is a printer that timed out.
  // Unless given, the paper is that of `paperLocale` (paperFromLocale).
  // `ownFontConfiguration`: the user's font configuration chooses the face.
  explicit PageDrawer(const BooklistPdfModule* module = nullptr,
                      std::chrono::seconds timeout = DEFAULT_PRINTER_TIMEOUT,
                      std::string paperLocale = "", bool ownFontConfiguration = false)
      : module_(module),
        timeout_(timeout),
        paperLocale_(std::move(paperLocale)),
        ownFontConfiguration_(ownFontConfiguration) {}
  // Ends a drawing process that is still running.
  ~PageDrawer();
  PageDrawer(const PageDrawer&) = delete;
  PageDrawer& operator=(const PageDrawer&) = delete;

  // Starts drawing on `paper` into `output` and waits until the fonts are chosen; false, with
  // nothing running, when there is no usable PDF module. Raises 68 when the drawing cannot
  // start, 25 (with the signal in the cause) when the drawing process dies. `subject` names
  // the target in a cause.
  bool start(int output, const std::string& subject, const PaperSize& paper);
  // The same without waiting: the drawing process loads its module and font while the
  // bytes come. Its start is taken when it is reported, at the latest at settle() or
  // finish(); no usable module is then 68 with notInstalled() as its cause. The paper is the
  // locale's unless given.
  void begin(int output, const std::string& subject);
  void begin(int output, const std::string& subject, const PaperSize& paper);
  // Waits until a drawing begun by begin() has started; raises what start() raises.
  void settle();
  // Why start() found no module, in a cause's words.
  std::string notInstalled() const;
  // Hands over the printer's next bytes; raises 25 when the document is lost, 24 when the
  // drawing takes no byte for the time-out (it is stopped, say).
  void feed(std::string_view bytes);
  // Waits until the drawing has reported its document done, while its process may still be
  // ending (what the document needs next can run meanwhile): every byte it wrote is then in
  // `output`. Raises 25 when the document is lost, 24 when the drawing is stopped or idle
  // for the time-out.
  void complete();
  // complete() if it has not run, then waits for the drawing process's end: raises what
  // complete() raises, 25 when the process did not end normally, and the drawing's own
  // failure, if it reported one.
  void finish();
  // Ends the drawing process at once; async-signal-safe.
  static void abandonOnFatalSignal() noexcept;

 private:
  bool takeStartReport();
  void takeStartReportIfThere();
  void awaitReport();
  [[noreturn]] void raiseTimedOut();
  [[noreturn]] void raiseLost();
  void stop() noexcept;

  const BooklistPdfModule* module_;
  std::chrono::seconds timeout_;
  std::string paperLocale_;
  bool ownFontConfiguration_;
  std::string subject_;
  bool moduleFound_ = false;
  bool started_ = false;    // the start report is taken
  bool completed_ = false;  // the finish report is taken
  int result_ = 0;          // the module's result in it
  pid_t child_ = -1;
  Descriptor bytesIn_;  // the printer's bytes, to the drawing process
  Descriptor report_;   // how the drawing went, from it
};

}  // namespace booklist
