/*
 * Loads the wanted picture and compares it with the panel's greys, giving a one-line description
 * of the mismatch.
 */
#include "app/screenshot_match.h"

#include "formats/elf.h"

namespace tarvo {

GreyImage read_panel_picture(const std::filesystem::path &file) {
    std::optional<GreyImage> picture = read_grey_png(file);
    if (!picture)
        throw LoadError(file.string() + ": not a PNG picture");
    // This check keeps the indexing in panel_difference() within `want.pixels`, which that
    // function does not test itself.
    if (picture->width != Panel::kWidth || picture->height != Panel::kHeight)
        throw LoadError(file.string() + ": a picture of " + std::to_string(picture->width) + " x " +
                        std::to_string(picture->height) + " pixels, not the panel's " + std::to_string(Panel::kWidth) +
                        " x " + std::to_string(Panel::kHeight));
    return *picture;
}

std::optional<std::string> panel_difference(const Panel::Picture &grey, const GreyImage &want) {
    std::size_t differing = 0, first = 0;
    // The count goes up only on a mismatch, and its old value is 0 just once, so `first` keeps the
    // earliest index.
    for (std::size_t i = 0; i < grey.size(); ++i)
        if (grey[i] != want.pixels[i] && differing++ == 0)
            first = i;
    if (differing == 0)
        return std::nullopt;
    // Pixels are stored row by row: with a width of w, index w + 3 is reported as (3, 1).
    return std::to_string(differing) + " pixel" + (differing == 1 ? "" : "s") + " differ, the first at (" +
           std::to_string(first % Panel::kWidth) + ", " + std::to_string(first / Panel::kWidth) + "): grey " +
           std::to_string(grey[first]) + ", want " + std::to_string(want.pixels[first]);
}

}  // namespace tarvo
