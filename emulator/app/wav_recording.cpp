/*
 * Feeds the frames the sound output emits through an amplifier and into a WAV writer. start()
 * opens the file before it registers the listener, so a file that cannot be opened leaves nothing
 * attached. From then on frames reach record() until finish() or the destructor calls close(),
 * which removes the listener.
 */
#include "app/wav_recording.h"

#include <string>

namespace tarvo {

WavRecording::WavRecording(Made, SoundOutput &output, std::filesystem::path file, double gain_db, DeviceLog log)
    : output_(output), file_(std::move(file)), gain_(gain_db), log_(std::move(log)) {}

// What the output carried before the present board time stays out of the file.
std::unique_ptr<WavRecording> WavRecording::start(SoundOutput &output, const std::filesystem::path &file,
                                                  double gain_db, DeviceLog log) {
    auto recording = std::make_unique<WavRecording>(Made{}, output, file, gain_db, std::move(log));
    output.carry_to_now();
    if (!recording->writer_.open(file, output.rate()))
        return nullptr;
    // The raw pointer stays good when the unique_ptr is handed back, since the object itself does
    // not move.
    recording->listening_ = output.add_output_listener([r = recording.get()](std::int16_t left, std::int16_t right) {
        r->record({left, right});
    });
    return recording;
}

WavRecording::~WavRecording() { close(); }

bool WavRecording::finish() {
    if (!listening_)
        return true;
    // Frames due by now must reach record() while the listener is still attached.
    output_.carry_to_now();
    if (close())
        return true;
    log_.warn_once("write " + file_.string(), file_.string() + ": writing the WAV file failed");
    return false;
}

bool WavRecording::close() {
    if (!listening_)
        return true;
    output_.remove_output_listener(*listening_);
    // With this cleared a second close() returns at once, so the destructor adds nothing after
    // finish().
    listening_.reset();
    return writer_.close(rate_.value_or(output_.rate()));
}

void WavRecording::record(StereoFrame frame) {
    frame = gain_(frame);
    std::uint32_t rate = output_.rate();
    if (!rate_)
        rate_ = rate;
    if (rate != *rate_)
        log_.warn_once("rate " + file_.string(), "the stream's rate changed from " + std::to_string(*rate_) + " to " +
                                                     std::to_string(rate) + " Hz while recording " + file_.string() +
                                                     "; the file keeps " + std::to_string(*rate_));
    writer_.put(frame.left, frame.right);
}

}  // namespace tarvo
