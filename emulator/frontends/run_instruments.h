// The instruments a run's options ask for (--profile, --timeline, --coverage): made once the
// firmware is loaded, attached to the board for the whole run, and their files written, with
// the profile's table on standard error, when it ends.
#pragma once

#include <memory>

#include "board.h"
#include "frontends/options.h"
#include "instruments/profiler.h"
#include "instruments/timeline.h"

namespace tarvo {

class RunInstruments {
public:
    // Throws LoadError when an output cannot be opened.
    RunInstruments(Board &board, const Options &options);
    ~RunInstruments();
    RunInstruments(const RunInstruments &) = delete;
    RunInstruments &operator=(const RunInstruments &) = delete;

    // Writes every output; false (each failure said on standard error) when one failed.
    bool finish();

private:
    Board &board_;
    const Options &options_;
    std::unique_ptr<Timeline> timeline_;
    std::unique_ptr<Profiler> profiler_;
    bool finished_ = false;
};

}  // namespace tarvo
