// `monitor profile start|stop|show`: the profiler (instruments/profiler.h) over the board time
// the debugger lets run between start and stop. Show prints the same table a run with --profile
// ends with, for the profile so far.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "board/board.h"
#include "instruments/profiler.h"

namespace tarvo {

class MonitorProfile {
public:
    explicit MonitorProfile(Board &board) : board_(board) {}
    ~MonitorProfile();
    MonitorProfile(const MonitorProfile &) = delete;
    MonitorProfile &operator=(const MonitorProfile &) = delete;

    // `args`: start, stop or show. Returns the text to print.
    std::string command(std::string_view args);

private:
    Board &board_;
    std::unique_ptr<Profiler> profiler_;
    bool running_ = false;
};

}  // namespace tarvo
