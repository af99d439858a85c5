// The seven-segment display: an 8-bit latch on the external bus at 0x02140000, each bit one
// segment, lit by a 0.
//
// Bit meaning (as the firmware's digit patterns draw): 7 top bar, 6 upper right, 5 lower right,
// 3 bottom bar, 2 lower left, 0 upper left, 1 middle bar; bit 4 drives no segment. The latch is
// read back as written (the board's latch is write-only; the model is lenient) and powers up dark
// (0xff). A pattern that draws no hexadecimal digit is shown as such and reported once per
// pattern.
// Reading chosen: the latch sits on data lines 7..0, so a byte written at +0 (or a half-word or
// word) loads it and a byte at +1..+3 does not.
// Pure reads: the latch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/device.h"
#include "core/log.h"
#include "core/state_io.h"

namespace tarvo {

class SevenSegment : public Device {
public:
    explicit SevenSegment(DeviceLog log) : log_(std::move(log)), regs_(kRegisters) {}
    std::string_view name() const override { return "seven-segment display"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t) const override { return true; }

    static constexpr std::uint8_t kDark = 0xff;
    std::uint8_t pattern() const { return static_cast<std::uint8_t>(regs_[SEGS]); }
    bool dark() const { return pattern() == kDark; }
    // The hexadecimal digit the latch shows, or nothing when dark or not a digit's pattern.
    std::optional<unsigned> digit() const { return digit_of(pattern()); }
    static std::optional<unsigned> digit_of(std::uint8_t pattern);
    // The latch's segments, one bit each, by name.
    static std::span<const Field> segments() { return kRegisters[0].fields; }
    // `listener` hears the latch after every write and reset.
    void on_change(std::function<void(std::uint8_t pattern)> listener) { listener_ = std::move(listener); }

private:
    enum Reg { SEGS };
    static const RegisterInfo kRegisters[1];

    DeviceLog log_;
    RegisterFile regs_;
    std::function<void(std::uint8_t)> listener_;
};

}  // namespace tarvo
