// The recording printer port.
#include "support/recording_port.h"

#include <algorithm>

#include "errors/run_error.h"

namespace booklist::testkit {

// Keeps what the port calls were given so that a test can read it back, and raises the errors it
// was told to raise. Open and close are counted before their error is raised, so a failed attempt
// counts too.
void RecordingPort::open(const std::optional<FileIdentity>& yearFile) {
  ++opens;
  openedWith = yearFile;
  if (openError_) raiseRunError(*openError_);
}

std::size_t RecordingPort::writeSome(std::string_view bytes) {
  requests.push_back(bytes.size());
  std::size_t take = bytes.size();
  if (writeLimit_ != 0) take = std::min(take, writeLimit_);
  // With a fault at offset 10 and 8 bytes delivered, a request for 5 takes 2; the next finds 10
  // delivered and raises.
  if (failOffset_) {
    if (delivered.size() >= *failOffset_) raiseRunError(failError_);
    take = std::min(take, *failOffset_ - delivered.size());  // a short write up to the fault
  }
  delivered.append(bytes.substr(0, take));
  return take;
}

void RecordingPort::writeOnFatalSignal(std::string_view bytes) noexcept {
  signalBytes.append(bytes);
}

void RecordingPort::close() {
  ++closes;
  if (closeError_) raiseRunError(*closeError_);
}

}  // namespace booklist::testkit
