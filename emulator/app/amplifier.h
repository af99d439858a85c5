// An amplifier after the board's sound output, with its gain in dB, and a peak limiter: a frame
// that the gain would take past 1 dB under full scale lowers the gain at once, just enough, and
// the gain then comes back over about a quarter of a second, so loud passages are held there
// instead of clipping. At 0 dB the frames pass unchanged. The speaker has one (--speaker-gain),
// and so has a WAV recording (--wav-gain).
#pragma once

#include "devices/sound_output.h"

namespace tarvo {

class Amplifier {
public:
    static constexpr double kMinGainDb = -60, kMaxGainDb = 40;

    explicit Amplifier(double gain_db = 0);
    // Clamped to kMinGainDb..kMaxGainDb.
    void set_gain_db(double gain_db);
    double gain_db() const { return gain_db_; }
    StereoFrame operator()(StereoFrame in);

private:
    double gain_db_ = 0, gain_ = 1;
    double applied_ = 1;  // the gain in force: below gain_ while the limiter holds a peak down
};

}  // namespace tarvo
