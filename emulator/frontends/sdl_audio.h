// The codec's sound through the host's audio device (SDL), opened at the stream's own rate
// (31250 frames a second with the game's set-up): SDL converts to whatever the device wants.
//
// Frames come from the board as it runs and are handed to the device once per loop of the front
// end. The device's queue is kept short: when it runs dry (at the start, after a pause) a little
// silence goes first so that playback does not stutter, and when the board has run ahead of the
// device by more than a fraction of a second the newest frames are dropped. A host without a
// sound device plays nothing and says so in one line; the run goes on.
#pragma once

#ifdef TARVO_HAVE_SDL2

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace tarvo {

class SoundOutput;

class SdlAudio {
public:
    explicit SdlAudio(SoundOutput &sound);
    ~SdlAudio();
    SdlAudio(const SdlAudio &) = delete;
    SdlAudio &operator=(const SdlAudio &) = delete;

    // Queues the frames the board produced since the last call.
    void flush();

private:
    bool open(std::uint32_t rate);
    void close();
    std::uint32_t bytes_for(double seconds) const;

    SoundOutput &sound_;
    SDL_AudioDeviceID device_ = 0;
    std::uint32_t rate_ = 0;
    bool subsystem_ = false;    // SDL's audio is initialised
    bool unavailable_ = false;  // no device: everything is dropped
    std::vector<std::int16_t> pending_;  // interleaved left, right
};

}  // namespace tarvo

#endif
