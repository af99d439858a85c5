// Placeholder of the sound output.
#pragma once

#include <filesystem>

namespace tarvo {

class Board;

class SoundOutput {
public:
    explicit SoundOutput(Board &) {}
    void reset() {}
    // Records everything the codec plays from now on into a WAV file, completed by finish().
    bool record_wav(const std::filesystem::path &) { return false; }
    void finish() {}
};

}  // namespace tarvo
