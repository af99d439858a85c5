// A recording of what the board's sound output carries, frames and silence, into a WAV file,
// through an amplifier of its own (see Amplifier; at 0 dB the file holds the codec's exact
// output). It starts at the board time it is made at and lasts as long as the board time it
// covers, within a frame. The header takes the rate of the first frame recorded; a later change
// of rate is warned about once and the file keeps its first rate. A board reset does not stop a
// recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/amplifier.h"
#include "core/log.h"
#include "devices/sound_output.h"
#include "formats/wav.h"

namespace tarvo {

class WavRecording {
    struct Made {
        explicit Made() = default;
    };

public:
    // Records into `file` from now on; nullptr if the file cannot be written. Warnings go to
    // `log`. The recording must not outlive `output`.
    static std::unique_ptr<WavRecording> start(SoundOutput &output, const std::filesystem::path &file, double gain_db,
                                               DeviceLog log);
    // Only start() makes one: its listener holds its address.
    WavRecording(Made, SoundOutput &output, std::filesystem::path file, double gain_db, DeviceLog log);
    // Completes a recording that finish() did not, without carrying the output further and
    // without reporting a failure, since the board's log may be gone already (an exit that skips
    // finish()).
    ~WavRecording();
    WavRecording(const WavRecording &) = delete;
    WavRecording &operator=(const WavRecording &) = delete;

    // Carries the output up to the present board time, then completes the header and closes the
    // file; false (with a warning) if writing it failed.
    bool finish();

private:
    void record(StereoFrame frame);
    // Stops listening; the header takes the first frame's rate, or the output's if none came.
    bool close();

    SoundOutput &output_;
    const std::filesystem::path file_;
    Amplifier gain_;
    DeviceLog log_;
    WavWriter writer_;
    std::optional<SoundOutput::ListenerId> listening_;
    std::optional<std::uint32_t> rate_;  // of the first frame recorded
};

}  // namespace tarvo
