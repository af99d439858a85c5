/*
 * Points SIGINT and SIGTERM at a handler that stores the signal's number, and puts the saved
 * handlers back on destruction.
 */
#include "app/stop_signals.h"

namespace tarvo {

namespace {

volatile std::sig_atomic_t g_caught = 0;
void note_signal(int signal) { g_caught = signal; }

constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};

}  // namespace

StopSignals::StopSignals() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // System calls a signal interrupts are restarted where possible rather than failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (unsigned i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
    for (unsigned i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &previous_[i], nullptr);
}

int StopSignals::caught() { return g_caught; }

}  // namespace tarvo
