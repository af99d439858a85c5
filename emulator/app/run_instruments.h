// The instruments a run's options ask for (--profile, --timeline, --coverage): made once the
// firmware is loaded, attached to the board for the whole run, and their files written, with
// the profile's table on standard error, when it ends.
#pragma once

#include <memory>

#include "app/options.h"
#include "board/board.h"
#include "instruments/coverage.h"
#include "instruments/line_table.h"
#include "instruments/profiler.h"
#include "instruments/timeline.h"

namespace tarvo {

class RunInstruments {
public:
    // `elf` is the firmware the board runs. Throws LoadError when an output cannot be opened or
    // the ELF's line table cannot be read.
    RunInstruments(Board &board, const Options &options, const std::filesystem::path &elf);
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
    LineTable lines_;
    std::unique_ptr<Coverage> coverage_;
    bool finished_ = false;
    bool write_profile();
    bool write_coverage();
    std::string test_;
};

}  // namespace tarvo
