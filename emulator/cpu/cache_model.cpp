/*
 * Looks up and updates a tag store the caller owns; read() relies on the distinct ages empty()
 * gives the ways of each set.
 */
#include "cpu/cache_model.h"

namespace tarvo {

CacheModel::State CacheModel::empty() {
    State s;
    for (unsigned set = 0; set < kSets; ++set)
        for (unsigned way = 0; way < kWays; ++way)
            s.age[set * kWays + way] = static_cast<std::uint8_t>(way);
    return s;
}

bool CacheModel::read(State &s, std::uint32_t address) const {
    std::uint32_t line = address / kLineBytes + 1;
    unsigned set = (address / kLineBytes) % kSets;
    std::uint32_t *lines = &s.line[set * kWays];
    std::uint8_t *age = &s.age[set * kWays];
    unsigned way = 0, oldest = 0;
    while (way < ways_ && lines[way] != line) {
        if (age[way] > age[oldest])
            oldest = way;
        ++way;
    }
    bool hit = way < ways_;
    if (!hit)
        lines[way = oldest] = line;
    // The way used moves to the front; those it passes age by one.
    for (unsigned w = 0; w < ways_; ++w)
        if (age[w] < age[way])
            ++age[w];
    // Reset last, since the loop compares with the old age: ages 0, 1, 2, 3 become 1, 2, 0, 3 when
    // way 2 is used.
    age[way] = 0;
    return hit;
}

}  // namespace tarvo
