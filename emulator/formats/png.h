// 8-bit greyscale PNG files: written for screenshots, read back by tests that compare pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace tarvo {

struct GreyImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> pixels;  // row-major, top row first, 0 black to 255 white

    std::uint8_t at(unsigned x, unsigned y) const { return pixels[std::size_t{y} * width + x]; }
};

// Writes width x height pixels (row-major, top row first) as an 8-bit greyscale PNG. False if
// the file cannot be written or `pixels` holds fewer than width x height values.
bool write_grey_png(const std::filesystem::path &file, unsigned width, unsigned height,
                    std::span<const std::uint8_t> pixels);

// The same PNG as bytes in memory; empty if `pixels` holds fewer than width x height values.
std::vector<std::uint8_t> grey_png_bytes(unsigned width, unsigned height, std::span<const std::uint8_t> pixels);

// Reads a PNG file as 8-bit grey (a colour file is converted); nothing if it cannot be read or
// is not a PNG.
std::optional<GreyImage> read_grey_png(const std::filesystem::path &file);

}  // namespace tarvo
