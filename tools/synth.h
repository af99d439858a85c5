#pragma once
// Renders a tune into interleaved stereo samples at the board's frame rate.
//
// Every note fades in over a few milliseconds and out to exactly zero at its last frame, so a
// rendered tune starts and ends in silence and loops without a click. Pitched waves are built
// from their harmonics below a fixed ceiling, which keeps them free of aliasing at 31250 Hz.
// The mix is scaled so that its peak is kPeakSample (-6 dBFS); a silent tune stays silent.

#include <cstdint>
#include <vector>

#include "tune.h"

namespace tools {

std::vector<std::int16_t> render_tune(const Tune &tune, int frames);

}  // namespace tools
