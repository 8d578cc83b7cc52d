#pragma once
// SIGINT and SIGTERM: the handler only notes the signal; the manager's worker thread takes
// it and ends the process in order.

namespace rtc {

void catchTerminationSignals();
// The signal noted since the last call, or 0.
int takeTerminationSignal();
// Ends the process the way sig asks by default.
[[noreturn]] void endBySignal(int sig);

}  // namespace rtc
