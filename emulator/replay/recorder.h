// `--record FILE`: every input from outside, written as the input-script line that replays it, as
// it reaches the board. The file is flushed line by line, so a run that is killed keeps what it
// recorded.
#pragma once

#include <cstdio>
#include <filesystem>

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
    // Closes the file; false (said on standard error) if a line could not be written.
    bool finish();

private:
    std::filesystem::path path_;
    std::FILE *out_ = nullptr;
    bool failed_ = false;
};

}  // namespace tarvo
