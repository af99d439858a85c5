#include "formats/png.h"

#include <png.h>

#include <cstdio>
#include <system_error>

namespace tarvo {

namespace {

// A png_image whose resources are released whatever way the function leaves.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage &) = delete;
    PngImage &operator=(const PngImage &) = delete;
};

}  // namespace

bool write_grey_png(const std::filesystem::path &file, unsigned width, unsigned height,
                    std::span<const std::uint8_t> pixels) {
    if (width == 0 || height == 0 || pixels.size() < std::size_t{width} * height)
        return false;
    PngImage png;
    png.image.width = width;
    png.image.height = height;
    png.image.format = PNG_FORMAT_GRAY;
    // The file is opened here rather than by png_image_write_to_file, which removes whatever it
    // failed to write, a device such as /dev/full too: only a partly written plain file goes.
    std::FILE *out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    bool written =
        png_image_write_to_stdio(&png.image, out, 0, pixels.data(), static_cast<png_int_32>(width), nullptr) != 0;
    written = std::fflush(out) == 0 && !std::ferror(out) && written;
    written = std::fclose(out) == 0 && written;
    std::error_code ec;
    if (!written && std::filesystem::is_regular_file(file, ec))
        std::filesystem::remove(file, ec);
    return written;
}

std::vector<std::uint8_t> grey_png_bytes(unsigned width, unsigned height, std::span<const std::uint8_t> pixels) {
    if (width == 0 || height == 0 || pixels.size() < std::size_t{width} * height)
        return {};
    PngImage png;
    png.image.width = width;
    png.image.height = height;
    png.image.format = PNG_FORMAT_GRAY;
    // The first call asks only for the size the PNG takes.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, pixels.data(), static_cast<png_int_32>(width),
                                   nullptr))
        return {};
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png.image, bytes.data(), &size, 0, pixels.data(), static_cast<png_int_32>(width),
                                   nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

std::optional<GreyImage> read_grey_png(const std::filesystem::path &file) {
    PngImage png;
    if (!png_image_begin_read_from_file(&png.image, file.c_str()))
        return std::nullopt;
    png.image.format = PNG_FORMAT_GRAY;
    GreyImage grey{png.image.width, png.image.height, {}};
    grey.pixels.resize(PNG_IMAGE_SIZE(png.image));
    if (!png_image_finish_read(&png.image, nullptr, grey.pixels.data(), static_cast<png_int_32>(grey.width), nullptr))
        return std::nullopt;
    return grey;
}

}  // namespace tarvo
