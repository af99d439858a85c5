// A set of address ranges that do not overlap, each [start, end) with the index of what lies
// there, for loaders that must refuse a piece landing on another: found in logarithmic time, so
// a file naming many pieces cannot make the check itself slow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>

namespace tarvo {

class AddressRanges {
public:
    // The index of a range that [start, end) overlaps, if any; an empty range overlaps nothing.
    std::optional<std::size_t> overlap(std::uint64_t start, std::uint64_t end) const {
        if (start >= end)
            return std::nullopt;
        auto next = ranges_.upper_bound(start);
        if (next != ranges_.end() && next->first < end)
            return next->second.index;
        if (next != ranges_.begin() && std::prev(next)->second.end > start)
            return std::prev(next)->second.index;
        return std::nullopt;
    }
    // Adds a range that overlaps none of the others.
    void add(std::uint64_t start, std::uint64_t end, std::size_t index) {
        if (start < end)
            ranges_.emplace(start, Range{end, index});
    }

private:
    struct Range {
        std::uint64_t end;
        std::size_t index;
    };
    std::map<std::uint64_t, Range> ranges_;
};

}  // namespace tarvo
