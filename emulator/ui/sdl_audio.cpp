#include "ui/sdl_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace tarvo {

namespace {

// The device takes 20 ms at a time: a whole number of milliseconds, which SDL's timer-driven
// drivers (dummy, disk) need to keep the stream's pace.
constexpr std::uint32_t kCallbacksPerSecond = 50;

// What the sound library writes on standard error while the device opens (ALSA's lines about a
// card that is not there): kept, and given back only when the device did open.
class StderrCapture {
public:
    StderrCapture() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        read_end_ = fds[0];
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
    }
    ~StderrCapture() { finish(); }
    // Standard error back as it was; what was written meanwhile.
    std::string finish() {
        std::string text;
        if (saved_ < 0)
            return text;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        char bytes[4096];
        for (ssize_t n; (n = ::read(read_end_, bytes, sizeof bytes)) > 0;)
            text.append(bytes, static_cast<std::size_t>(n));
        ::close(read_end_);
        return text;
    }

private:
    int saved_ = -1, read_end_ = -1;
};

}  // namespace

SdlAudio::SdlAudio(SoundOutput &sound, double speaker_gain_db) : sound_(sound), speaker_(speaker_gain_db) {
    StderrCapture noise;
    subsystem_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    bool opened = subsystem_ && open(sound_.rate());
    std::string said = noise.finish();
    if (!opened) {
        std::fprintf(stderr, "tarvo: no sound device (%s): playing silently\n", SDL_GetError());
        return;
    }
    std::fputs(said.c_str(), stderr);
    listening_ = sound_.add_output_listener([this](std::int16_t left, std::int16_t right) {
        pending_.push_back(speaker_({left, right}));
    });
}

SdlAudio::~SdlAudio() {
    stop_listening();
    close();
    if (subsystem_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::open(std::uint32_t rate) {
    queue_.emplace(rate);
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(rate / kCallbacksPerSecond);
    want.callback = &SdlAudio::fill;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0)
        return false;
    rate_ = rate;
    paused_ = false;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudio::stop_listening() {
    if (listening_)
        sound_.remove_output_listener(*listening_);
    listening_.reset();
}

void SdlAudio::close() {
    if (device_ != 0)
        SDL_CloseAudioDevice(device_);
    device_ = 0;
}

// On SDL's audio thread. The device's buffer holds interleaved 16-bit left and right samples,
// as StereoFrames lie in memory.
void SdlAudio::fill(void *self, Uint8 *stream, int bytes) {
    static_assert(sizeof(StereoFrame) == 2 * sizeof(std::int16_t));
    auto &audio = *static_cast<SdlAudio *>(self);
    audio.played_.resize(static_cast<std::size_t>(bytes) / sizeof(StereoFrame));
    audio.queue_->pull(audio.played_);
    std::memcpy(stream, audio.played_.data(), audio.played_.size() * sizeof(StereoFrame));
}

void SdlAudio::flush(bool running) {
    if (!available())
        return;
    sound_.flush();
    if (sound_.rate() != rate_) {
        close();
        if (!open(sound_.rate())) {
            std::fprintf(stderr, "tarvo: the sound device refused %u frames a second (%s): playing silently\n",
                         sound_.rate(), SDL_GetError());
            stop_listening();  // nothing will play: stop gathering frames
            pending_.clear();
            return;
        }
    }
    if (running == paused_) {
        if (running)
            queue_->restart();
        paused_ = !running;
        SDL_PauseAudioDevice(device_, paused_);
    }
    queue_->push(pending_);
    pending_.clear();
}

}  // namespace tarvo
