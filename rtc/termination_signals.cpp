#include "rtc/termination_signals.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace rtc {
namespace {

// Lock-free, so safe to set from the handler and to read from the worker thread.
std::atomic<int> g_signal{0};

extern "C" void onTerminateSignal(int sig) {
    g_signal.store(sig);
}

}  // namespace

void catchTerminationSignals() {
    std::signal(SIGINT, onTerminateSignal);
    std::signal(SIGTERM, onTerminateSignal);
}

int takeTerminationSignal() {
    return g_signal.exchange(0);
}

void endBySignal(int sig) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);  // only if the default action did not end the process
}

}  // namespace rtc
