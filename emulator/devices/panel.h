// The board's 320 x 240 grey-scale panel: the picture the LCD controller last gave it.
//
// A pixel is a grey level, 0 white to 15 black, linear (the controller's dithering is not
// modelled: each level is shown as its own shade). The picture starts blank (all white).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "core/device.h"
#include "core/state_io.h"

namespace tarvo {

class Panel : public Part {
public:
    std::string_view name() const override { return "panel"; }
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    static constexpr unsigned kWidth = 320, kHeight = 240;
    using Picture = std::array<std::uint8_t, kWidth * kHeight>;

    // Grey levels, row-major, top row first.
    const Picture &pixels() const { return picture_; }
    // The level of pixel (x, y); 0 (white) off the panel.
    std::uint8_t level(unsigned x, unsigned y) const;
    // Frames the controller has scanned onto the panel so far.
    std::uint64_t frames() const { return frames_; }
    // The picture as 8-bit grey, 255 white to 0 black (level l as 255 - 17 l): what a PNG of it
    // holds.
    Picture grey() const;
    // Writes grey() as an 8-bit greyscale PNG; false if the file cannot be written.
    bool write_png(const std::filesystem::path &file) const;

    // Called by the LCD controller: one scanned frame, and the blank panel of a stopped output.
    void show(const Picture &picture);
    // One more scanned frame of the picture shown now.
    void show_again() { ++frames_; }
    void blank();

private:
    Picture picture_{};
    std::uint64_t frames_ = 0;
};

}  // namespace tarvo
