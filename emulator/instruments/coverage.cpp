/*
 * Keeps one run counter per half-word from the lowest segment start to the highest segment end,
 * gaps included, and answers lookups by address or range from it.
 */
#include "instruments/coverage.h"

#include <algorithm>

namespace tarvo {

Coverage::Coverage(const ElfImage &image) {
    if (image.segments.empty())
        return;
    std::uint64_t begin = ~std::uint64_t{0}, end = 0;
    for (const auto &s : image.segments) {
        begin = std::min<std::uint64_t>(begin, s.address);
        end = std::max<std::uint64_t>(end, std::uint64_t{s.address} + s.bytes.size());
    }
    base_ = static_cast<std::uint32_t>(begin & ~std::uint64_t{1});
    // Rounds up so that an odd last byte has a counter: 5 bytes from an even base give (5 + 1) / 2
    // = 3.
    counts_.assign(static_cast<std::size_t>((end - base_ + 1) / 2), 0);
}

std::uint64_t Coverage::count_at(std::uint32_t address) const {
    std::uint32_t slot = (address - base_) >> 1;
    return address >= base_ && slot < counts_.size() ? counts_[slot] : 0;
}

std::uint64_t Coverage::most_in(std::uint32_t begin, std::uint32_t end) const {
    // 64-bit, so a span ending at the top of the address space does not wrap.
    std::uint64_t first = std::max(begin, base_),
                  last = std::min<std::uint64_t>(end, base_ + 2 * std::uint64_t{counts_.size()});
    std::uint64_t most = 0;
    for (std::uint64_t a = first; a < last; a += 2)
        most = std::max(most, counts_[static_cast<std::size_t>((a - base_) >> 1)]);
    return most;
}

}  // namespace tarvo
