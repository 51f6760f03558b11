// The port of a pdf: target and the document it draws: the place of the document's name, and
// the document drawn from the printer's bytes by the PDF module in a process of its own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/calls/descriptor.h"
#include "host/files/file_system.h"
#include "host/printer/printer_port.h"
#include "host/printer/printer_wait.h"

struct BooklistPdfModule;

namespace booklist {

// Where a pdf: document goes: the folder its name resolves in, open, and the name in it.
struct PdfPlace {
  Descriptor folder;
  std::string name;
};
// The place of `path`, its links followed; raises 68 when its folder cannot be opened.
PdfPlace openPdfPlace(const std::string& path, const std::string& subject);

// The PDF document of a pdf: target, drawn by the PDF module from the printer's bytes on
// the locale's paper. The printer port finds its place and guards it.
class PdfDocument {
 public:
  virtual ~PdfDocument() = default;
  // Begins the document that becomes `name` in `folder` (a descriptor the document takes
  // over) when complete; raises 68 when there is no PDF module, the name is refused (a
  // directory, a device, an unwritable file) or the temporary file beside it cannot be made.
  // `subject` names the target in a cause; `yearFile` is never replaced.
  virtual void begin(Descriptor folder, const std::string& name, const std::string& subject,
                     const std::optional<FileIdentity>& yearFile) = 0;
  // The same for `path`, placed by openPdfPlace, with no year file to guard.
  void begin(const std::string& path, const std::string& subject);
  // Raises 25 when a write of the document failed (the document is lost).
  virtual void feed(std::string_view bytes) = 0;
  // Removes what was written; async-signal-safe.
  virtual void abandon() noexcept = 0;
  // Raises a failure of the drawing's start, once it is known.
  virtual void settle() {}
  // Completes the document and puts it in place; raises 25 when it is lost.
  virtual void finish(const std::string& subject) = 0;
};

// The port of pdf:PATH: a PdfDocument at PATH's place, guarded against the year file, on
// the paper of the settings' locale. A drawing that takes no byte for the settings'
// time-out fails with 24.
std::unique_ptr<PrinterPort> makePdfPrinterPort(std::string path, const PrinterSettings& settings);

// A document drawn by `module` on the paper of `paperLocale` (paperFromLocale), its face
// chosen by the user's font configuration when `ownFontConfiguration`; module null: the PDF
// module installed with the program, loaded in the drawing process at begin().
std::unique_ptr<PdfDocument> makePdfDocument(const BooklistPdfModule* module = nullptr,
                                             std::chrono::seconds timeout = DEFAULT_PRINTER_TIMEOUT,
                                             std::string paperLocale = "",
                                             bool ownFontConfiguration = false);

}  // namespace booklist
