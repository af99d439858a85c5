// SIGINT and SIGTERM during a run: the handler only notes the signal, and the run loop looks
// between slices of board time, so the run ends cleanly (the screenshot, the WAV and the
// console written) with status 128 + the signal's number.
#pragma once

#include <signal.h>

#include <array>
#include <csignal>

namespace tarvo {

class StopSignals {
public:
    // Catches both signals for the object's lifetime; the handlers found are put back after.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The signal caught so far in this process, or 0.
    static int caught();

private:
    std::array<struct sigaction, 2> previous_{};
};

}  // namespace tarvo
