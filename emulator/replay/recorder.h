// `--record FILE`: every input from outside, written as the input-script line that replays it, as
// it reaches the board. The file is flushed line by line, so a run that is killed keeps what it
// recorded.
#pragma once

#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/outside_input.h"

namespace tarvo {

class InputRecorder {
public:
    // Throws LoadError when the file cannot be written.
    explicit InputRecorder(const std::filesystem::path &file);
    ~InputRecorder();
    InputRecorder(const InputRecorder &) = delete;
    InputRecorder &operator=(const InputRecorder &) = delete;

    void write(const TimedInput &input);
    // The recording made anew from `inputs`, once the board's history was cut back to them (a
    // state loaded, a step back): its times never go backwards, and it replays to where the
    // board stands. A recording that is not a regular file (a pipe) cannot be rewritten and
    // goes on as it is.
    void restart(const std::vector<TimedInput> &inputs);
    // Closes the file; false (said on standard error) if a line could not be written.
    bool finish();

private:
    void write_header();

    std::filesystem::path path_;
    std::FILE *out_ = nullptr;
    bool failed_ = false;
};

}  // namespace tarvo
