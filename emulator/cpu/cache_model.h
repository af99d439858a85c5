// The S3C44B0X's unified cache as far as time goes: 16-byte lines, LRU replacement, four ways of
// 128 sets in the 8 KB mode and two in the 4 KB mode (the other half is then internal SRAM).
// The cache is write-through without write-allocate and memory keeps every byte, so the model
// holds only the tags and the LRU order: a read or fetch hits or fills a line, a write that hits
// keeps the line as it is.
//
// Left out: the tag and LRU arrays the firmware can read and write at 0x10002000 (writing them
// is how firmware invalidates the cache; the model starts empty whenever the cache is switched
// on instead).
#pragma once

#include <array>
#include <cstdint>

#include "core/state_io.h"

namespace tarvo {

class CacheModel {
public:
    static constexpr unsigned kSets = 128, kWays = 4, kLineBytes = 16;

    // Plain data: copied to keep a moment, assigned to go back.
    struct State {
        // Per set and way: the line's address / 16 + 1, or 0 while the way holds nothing.
        std::array<std::uint32_t, kSets * kWays> line{};
        // Per set and way: 0 for the way used last, up to ways - 1 for the least recently used.
        std::array<std::uint8_t, kSets * kWays> age{};
        bool operator==(const State &) const = default;
        TARVO_STATE_FIELDS(line, age)
    };

    // 0 (off), 2 (4 KB) or 4 (8 KB) ways.
    void configure(unsigned ways) { ways_ = ways; }
    unsigned ways() const { return ways_; }
    // Nothing cached, every set in its initial LRU order.
    static State empty();
    // A read or fetch at `address`: true on a hit; on a miss the line is filled into the least
    // recently used way.
    bool read(State &s, std::uint32_t address) const;

private:
    unsigned ways_ = 0;
};

}  // namespace tarvo
