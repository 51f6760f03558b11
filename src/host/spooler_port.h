// The system's spooler (CUPS) as a printer: the listing drawn as pages, as a pdf: target
// draws them, and submitted to a print destination as one PDF job.
#pragma once

#include <memory>
#include <string>

#include "host/printer_port.h"

namespace booklist {

// A port that submits to `destination` ("QUEUE" or "QUEUE/INSTANCE"; empty: the default
// destination). Nothing of CUPS is loaded before the port opens.
std::unique_ptr<PrinterPort> makeSpoolerPort(std::string destination);

// The default destination's port, open, when the scheduler can be reached; otherwise null,
// with the reason in `whyNot` (no CUPS library, no scheduler running). A spooler writes no
// file, so there is no year file to guard.
std::unique_ptr<PrinterPort> openReachableSpooler(std::string& whyNot);

}  // namespace booklist
