// The board's sound on the host's audio device (SDL), through the speaker: the amplifier after
// the codec, whose volume the player sets (see Amplifier). The device is opened at the stream's
// own rate (31250 frames a second with the game's set-up) and SDL converts to whatever the
// device wants.
//
// The device is fed what the board's output carries, one frame per frame period of board time,
// silences included, so it plays at the board's pace; the frames wait in an AudioQueue (see
// there for the lead, underruns and drift), which the device's callback empties on SDL's audio
// thread. While the board's clock stands still (paused, halted) the device is paused too, so
// that the wait is not an underrun. A host without a sound device plays nothing and says so in
// one line; the run goes on.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/amplifier.h"
#include "devices/sound_output.h"
#include "ui/audio_queue.h"

namespace tarvo {

class SdlAudio {
public:
    SdlAudio(SoundOutput &sound, double speaker_gain_db);
    ~SdlAudio();
    SdlAudio(const SdlAudio &) = delete;
    SdlAudio &operator=(const SdlAudio &) = delete;

    // Hands the device what the output carried since the last call; `running` says whether the
    // board's clock moves.
    void flush(bool running);
    bool available() const { return device_ != 0; }
    double speaker_gain_db() const { return speaker_.gain_db(); }
    // Turns the speaker's volume by `step_db`, within the amplifier's range.
    void turn_speaker(double step_db) { speaker_.set_gain_db(speaker_.gain_db() + step_db); }
    unsigned underruns() const { return queue_ ? queue_->underruns() : 0; }

private:
    bool open(std::uint32_t rate);
    void close();
    static void fill(void *self, Uint8 *stream, int bytes);
    void stop_listening();

    SoundOutput &sound_;
    std::optional<SoundOutput::ListenerId> listening_;
    Amplifier speaker_;
    SDL_AudioDeviceID device_ = 0;
    std::uint32_t rate_ = 0;
    bool subsystem_ = false;  // SDL's audio is initialised
    bool paused_ = false;
    std::optional<AudioQueue> queue_;
    std::vector<StereoFrame> pending_;  // carried by the output, not yet queued
    std::vector<StereoFrame> played_;   // the callback's frames, before they are copied out
};

}  // namespace tarvo
