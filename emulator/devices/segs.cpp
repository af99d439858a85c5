/*
 * Keeps the latch in a single register, passes its pattern to the listener after a write or reset,
 * and looks written patterns up in the digit table to report shapes that are no digit.
 */
#include "devices/segs.h"

#include "core/hex.h"

namespace tarvo {

namespace {

// The segments each digit 0..F lights (0 = lit); B and D come out as b and d.
constexpr std::uint8_t kDigitPatterns[16] = {
    0x12, 0x9f, 0x31, 0x15, 0x9c, 0x54, 0x50, 0x1f, 0x10, 0x14, 0x18, 0xd0, 0x72, 0x91, 0x70, 0x78,
};

constexpr Field kSegsFields[] = {{"UPPER_LEFT", 0, 1},  {"MIDDLE", 1, 1},      {"LOWER_LEFT", 2, 1}, {"BOTTOM", 3, 1},
                                 {"LOWER_RIGHT", 5, 1}, {"UPPER_RIGHT", 6, 1}, {"TOP", 7, 1}};

}  // namespace

const RegisterInfo SevenSegment::kRegisters[1] = {
    {0x0, "SEGS", kDark, 0xff, 0, kSegsFields},
};

// All eight bits must match, bit 4 included: 0x12 gives 0, while 0x02 gives nothing.
std::optional<unsigned> SevenSegment::digit_of(std::uint8_t pattern) {
    for (unsigned d = 0; d < 16; ++d)
        if (kDigitPatterns[d] == pattern)
            return d;
    return std::nullopt;
}

void SevenSegment::save(StateWriter &out) const { out(regs_); }

// The listener is not called here; pattern() gives the restored latch.
void SevenSegment::restore(StateReader &in) { in(regs_); }

std::uint32_t SevenSegment::read(std::uint32_t offset, unsigned size) { return regs_.read(SEGS, offset, size); }

void SevenSegment::reset() {
    regs_.reset();
    if (listener_)
        listener_(pattern());
}

void SevenSegment::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    regs_.write(SEGS, offset, value, size);
    if (listener_)
        listener_(pattern());
    // Dark is tested apart because 0xff is not in the table. An optional holding 0 still counts as
    // true, so digit 0 returns here too.
    if (dark() || digit())
        return;
    log_.warn_once(hex(pattern(), 2), "pattern " + hex(pattern(), 2) + " draws no digit");
}

}  // namespace tarvo
