/*
 * Collects the board's frames in pending_ through a listener and passes them to SDL's queue in
 * flush(), reopening the device when the stream's rate changes. Once unavailable_ is set, nothing
 * is gathered or queued for the rest of the run.
 */
#ifdef TARVO_HAVE_SDL2

#include "frontends/sdl_audio.h"

#include <cstdio>

#include "devices/sound_output.h"

namespace tarvo {

namespace {

constexpr double kLeadIn = 0.06;     // silence put first when the device's queue is empty
constexpr double kMaxQueued = 0.25;  // queued beyond this, new frames are dropped
constexpr unsigned kFrameBytes = 2 * sizeof(std::int16_t);

}  // namespace

SdlAudio::SdlAudio(SoundOutput &sound) : sound_(sound) {
    subsystem_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!subsystem_ || !open(sound_.rate())) {
        std::fprintf(stderr, "tarvo: no sound device (%s): playing silently\n", SDL_GetError());
        unavailable_ = true;
        return;
    }
    sound_.set_listener([this](std::int16_t left, std::int16_t right) {
        pending_.push_back(left);
        pending_.push_back(right);
    });
}

SdlAudio::~SdlAudio() {
    // The listener holds `this`, so it is removed before anything else is torn down.
    sound_.set_listener({});
    close();
    if (subsystem_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::open(std::uint32_t rate) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    // With no callback set, SDL plays from its queue; the null result format makes it convert to
    // the device's own.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0)
        return false;
    rate_ = rate;
    // SDL opens devices paused, so this starts playback.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudio::close() {
    if (device_ != 0)
        SDL_CloseAudioDevice(device_);
    device_ = 0;
}

std::uint32_t SdlAudio::bytes_for(double seconds) const {
    // Cut to whole frames before scaling, so left and right stay paired: 0.25 s at 31250 is 7812
    // frames, or 31248 bytes.
    return static_cast<std::uint32_t>(seconds * rate_) * kFrameBytes;
}

void SdlAudio::flush() {
    if (unavailable_ || pending_.empty())
        return;
    // Closing the device discards what it still had queued at the old rate.
    if (sound_.rate() != rate_) {
        close();
        if (!open(sound_.rate())) {
            std::fprintf(stderr, "tarvo: the sound device refused %u frames a second (%s): playing silently\n",
                         sound_.rate(), SDL_GetError());
            unavailable_ = true;
            sound_.set_listener({});  // nothing will play: stop gathering frames
            pending_.clear();
            return;
        }
    }
    std::uint32_t queued = SDL_GetQueuedAudioSize(device_);
    if (queued == 0) {
        std::vector<std::uint8_t> silence(bytes_for(kLeadIn), 0);
        SDL_QueueAudio(device_, silence.data(), static_cast<std::uint32_t>(silence.size()));
    }
    // The batch is queued or dropped whole, so the queue can pass the limit by up to one batch.
    if (queued < bytes_for(kMaxQueued))
        SDL_QueueAudio(device_, pending_.data(), static_cast<std::uint32_t>(pending_.size() * sizeof(std::int16_t)));
    pending_.clear();
}

}  // namespace tarvo

#endif
