/*
 * Renders a tune by adding every note into a pair of floating-point channel buffers, then
 * converting the finished mix to 16 bits in one pass, since the scale depends on the peak of the
 * whole mix. For each frame, add_note multiplies a wave or noise value by the envelope and the
 * voice's pan gains. Buffer writes are unchecked, so every note must end within `frames`;
 * parse_tune guarantees this when given the same frame count.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio.h"

namespace tools {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kHarmonicCeilingHz = 6000.0;  // well under the 15625 Hz Nyquist limit
constexpr double kAttackSeconds = 0.004;
constexpr double kReleaseSeconds = 0.015;
constexpr double kVibratoHz = 5.5;
constexpr double kVibratoDepth = 0.015;        // of the frequency, about a quarter tone wide
constexpr double kVibratoOnsetSeconds = 0.15;  // vibrato swells in after the note starts

struct StereoMix {
    std::vector<double> left;
    std::vector<double> right;
};

// Sum of the wave's harmonics up to `harmonics`, each scaled as the ideal wave's series.
double wave_value(Wave wave, double phase, int harmonics) {
    if (wave == Wave::sine)
        return std::sin(phase);
    double sum = 0.0;
    // Both waves contain odd harmonics only. The triangle's signs alternate: k = 1, 3, 5 gives k /
    // 2 = 0, 1, 2, hence +, -, +.
    for (int k = 1; k <= harmonics; k += 2) {
        if (wave == Wave::square)
            sum += std::sin(k * phase) / k;
        else  // triangle
            sum += ((k / 2) % 2 == 0 ? 1.0 : -1.0) * std::sin(k * phase) / (k * k);
    }
    return wave == Wave::square ? sum * 4.0 / std::numbers::pi : sum * 8.0 / (std::numbers::pi * std::numbers::pi);
}

// A 16-bit Galois LFSR: deterministic white noise, the same on every machine.
class Noise {
public:
    double next() {
        // Negating the unsigned low bit gives 0 or all ones, so the mask is applied only when a 1
        // is shifted out. A nonzero state never reaches zero, where the sequence would stick.
        state_ = static_cast<std::uint16_t>((state_ >> 1) ^ (-(state_ & 1u) & 0xB400u));
        return (state_ & 1u) ? 1.0 : -1.0;
    }

private:
    std::uint16_t state_ = 0xACE1u;
};

// Rises from 0 at the first frame, falls to exactly 0 at the last one.
double envelope(int t, int length, double decay_seconds) {
    // Short notes shrink their ramps: at 31250 Hz the attack is 125 frames, but a 100-frame note
    // gets 25 for attack and 50 for release.
    double attack = std::min(kAttackSeconds * kFrameRate, length / 4.0);
    double release = std::min(kReleaseSeconds * kFrameRate, length / 2.0);
    double gain = std::min(1.0, t / attack) * std::min(1.0, (length - 1 - t) / release);
    if (decay_seconds > 0)
        gain *= std::exp(-t / (decay_seconds * kFrameRate));
    return gain;
}

double vibrato_factor(int t) {
    double seconds = static_cast<double>(t) / kFrameRate;
    double swell = std::min(1.0, seconds / kVibratoOnsetSeconds);
    return 1.0 + kVibratoDepth * swell * std::sin(kTwoPi * kVibratoHz * seconds);
}

void add_note(StereoMix &mix, const Voice &voice, const Note &note, Noise &noise) {
    // Pan -1, 0 and 1 give angles 0, pi/4 and pi/2: left only, about 0.707 on each side, right
    // only.
    double angle = (voice.pan + 1.0) * std::numbers::pi / 4.0;  // equal-power panning
    double gain_left = voice.level * std::cos(angle);
    double gain_right = voice.level * std::sin(angle);
    double top_frequency = note.frequency * (note.vibrato ? 1.0 + kVibratoDepth : 1.0);
    // Counting from the highest vibrato frequency keeps harmonics under the ceiling through the
    // whole swing; a steady 440 Hz gets 13. The inner max avoids dividing by a noise note's
    // frequency of 0, the outer one keeps the fundamental of very high notes.
    int harmonics = std::max(1, static_cast<int>(kHarmonicCeilingHz / std::max(top_frequency, 1.0)));
    double phase = 0.0;
    for (int t = 0; t < note.length; ++t) {
        double value = voice.wave == Wave::noise ? noise.next() : wave_value(voice.wave, phase, harmonics);
        value *= envelope(t, note.length, voice.decay_seconds);
        auto frame = static_cast<std::size_t>(note.start + t);
        mix.left[frame] += value * gain_left;
        mix.right[frame] += value * gain_right;
        double frequency = note.frequency * (note.vibrato ? vibrato_factor(t) : 1.0);
        // Phase is accumulated rather than computed from t, so it stays continuous while vibrato
        // changes the frequency.
        phase = std::fmod(phase + kTwoPi * frequency / kFrameRate, kTwoPi);
    }
}

std::vector<std::int16_t> scale_to_peak(const StereoMix &mix) {
    double peak = 0.0;
    for (std::size_t i = 0; i < mix.left.size(); ++i)
        peak = std::max({peak, std::abs(mix.left[i]), std::abs(mix.right[i])});
    // One scale for both channels preserves the stereo balance; 0 for a silent mix avoids dividing
    // by zero.
    double scale = peak > 0.0 ? kPeakSample / peak : 0.0;
    std::vector<std::int16_t> samples;
    samples.reserve(mix.left.size() * kChannels);
    for (std::size_t i = 0; i < mix.left.size(); ++i) {
        samples.push_back(static_cast<std::int16_t>(std::lround(mix.left[i] * scale)));
        samples.push_back(static_cast<std::int16_t>(std::lround(mix.right[i] * scale)));
    }
    return samples;
}

}  // namespace

std::vector<std::int16_t> render_tune(const Tune &tune, int frames) {
    StereoMix mix{std::vector<double>(static_cast<std::size_t>(frames)),
                  std::vector<double>(static_cast<std::size_t>(frames))};
    for (const Voice &voice : tune.voices) {
        // Each voice restarts the same noise sequence, so editing one voice leaves another's noise
        // unchanged. Successive hits within a voice continue the sequence.
        Noise noise;
        for (const Note &note : voice.notes)
            add_note(mix, voice, note, noise);
    }
    return scale_to_peak(mix);
}

}  // namespace tools
