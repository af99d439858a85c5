/*
 * Keeps the last picture and a frame count, and turns grey levels into 8-bit shades for PNG
 * output.
 */
#include "devices/panel.h"

#include "formats/png.h"

namespace tarvo {

std::uint8_t Panel::level(unsigned x, unsigned y) const {
    return x < kWidth && y < kHeight ? picture_[std::size_t{y} * kWidth + x] : 0;
}

void Panel::show(const Picture &picture) {
    picture_ = picture;
    ++frames_;
}

void Panel::save(StateWriter &out) const { out(picture_, frames_); }

void Panel::restore(StateReader &in) { in(picture_, frames_); }

void Panel::blank() { picture_.fill(0); }

Panel::Picture Panel::grey() const {
    Picture grey;
    // The mask keeps the result within 0 to 255: level 1 gives 238, level 15 gives 0.
    for (std::size_t i = 0; i < picture_.size(); ++i)
        grey[i] = static_cast<std::uint8_t>(255 - 17 * (picture_[i] & 0xf));
    return grey;
}

bool Panel::write_png(const std::filesystem::path &file) const { return write_grey_png(file, kWidth, kHeight, grey()); }

}  // namespace tarvo
