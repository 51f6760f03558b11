// The system's spooler (CUPS) as a printer: the listing drawn as pages, as a pdf: target
// draws them, and submitted to a print destination as one PDF job.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "host/printer/printer_port.h"

namespace booklist {

// A port that submits to `destination` ("QUEUE" or "QUEUE/INSTANCE"; empty: the default
// destination). Nothing of CUPS is loaded before the port opens. Each wait for the scheduler
// (the connection, each request, each write) lasts at most `timeout` (0: for ever), and one
// that lasts longer is a device time-out (24).
std::unique_ptr<PrinterPort> makeSpoolerPort(std::string destination,
                                             const PrinterSettings& settings);

// The default destination's port, open, when the scheduler can be reached; otherwise null,
// with the reason in `whyNot` (no CUPS library, no scheduler running). A spooler writes no
// file, so there is no year file to guard.
// A scheduler that takes the connection but does not answer, or that answers with something
// that is not IPP, is no reason to print elsewhere: it raises 24 or 68.
std::unique_ptr<PrinterPort> openReachableSpooler(std::string& whyNot,
                                                  const PrinterSettings& settings);

}  // namespace booklist
