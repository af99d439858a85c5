#include "app/amplifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvo {

namespace {

constexpr double kFullScale = std::numeric_limits<std::int16_t>::max();
// The limiter holds peaks 1 dB under full scale, which leaves room for the overshoot of a
// resampler after it (SDL converting to the device's rate).
const double kCeiling = kFullScale * std::pow(10.0, -1.0 / 20);
// The limiter's gain comes back by this fraction of the way each frame: a time constant of
// 8000 frames, a quarter of a second at the game's rate.
constexpr double kRelease = 1.0 / 8000;

std::int16_t amplified(std::int16_t sample, double gain) {
    double v = std::round(sample * gain);
    return static_cast<std::int16_t>(std::clamp(v, -kFullScale - 1, kFullScale));
}

}  // namespace

Amplifier::Amplifier(double gain_db) {
    set_gain_db(gain_db);
    applied_ = gain_;
}

void Amplifier::set_gain_db(double gain_db) {
    gain_db_ = std::clamp(gain_db, kMinGainDb, kMaxGainDb);
    gain_ = std::pow(10.0, gain_db_ / 20.0);
}

// The gain comes back slowly after a peak, and follows a lowered setting at once.
StereoFrame Amplifier::operator()(StereoFrame in) {
    applied_ = std::min(applied_ + (gain_ - applied_) * kRelease, gain_);
    if (gain_db_ == 0 && applied_ == 1)
        return in;
    double peak = std::max(std::abs(static_cast<double>(in.left)), std::abs(static_cast<double>(in.right)));
    if (peak * applied_ > kCeiling)
        applied_ = kCeiling / peak;
    return {amplified(in.left, applied_), amplified(in.right, applied_)};
}

}  // namespace tarvo
