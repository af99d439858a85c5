// The ARM7TDMI's program status registers: the condition flags, the interrupt masks, the state
// bit and the processor modes, named once for the core, the debugger and the board.
#pragma once

#include <cstdint>

namespace tarvo::psr {

// The condition flags' bit numbers: N Z C V are the top four bits, N the highest.
inline constexpr unsigned kNBit = 31, kZBit = 30, kCBit = 29, kVBit = 28;
inline constexpr std::uint32_t kN = 1u << kNBit;  // negative
inline constexpr std::uint32_t kZ = 1u << kZBit;  // zero
inline constexpr std::uint32_t kC = 1u << kCBit;  // carry
inline constexpr std::uint32_t kV = 1u << kVBit;  // overflow
inline constexpr std::uint32_t kFlags = kN | kZ | kC | kV;
inline constexpr std::uint32_t kI = 1u << 7;      // IRQ disabled
inline constexpr std::uint32_t kF = 1u << 6;      // FIQ disabled
inline constexpr std::uint32_t kT = 1u << 5;      // Thumb state
inline constexpr std::uint32_t kMasks = kI | kF;  // both interrupts disabled
inline constexpr std::uint32_t kModeMask = 0x1f;
// The control byte: the masks, the state bit and the mode (what MSR's c field writes).
inline constexpr std::uint32_t kControl = 0xff;

inline constexpr std::uint32_t kUsr = 0x10;
inline constexpr std::uint32_t kFiq = 0x11;
inline constexpr std::uint32_t kIrq = 0x12;
inline constexpr std::uint32_t kSvc = 0x13;
inline constexpr std::uint32_t kAbt = 0x17;
inline constexpr std::uint32_t kUnd = 0x1b;
inline constexpr std::uint32_t kSys = 0x1f;

// The seven modes the core has, user mode first.
inline constexpr std::uint32_t kModes[] = {kUsr, kFiq, kIrq, kSvc, kAbt, kUnd, kSys};

// The status word after reset: SVC mode, IRQ and FIQ masked, ARM state.
inline constexpr std::uint32_t kReset = kSvc | kMasks;

constexpr std::uint32_t mode_of(std::uint32_t value) { return value & kModeMask; }

// `value` with its mode replaced by `mode`.
constexpr std::uint32_t with_mode(std::uint32_t value, std::uint32_t mode) { return (value & ~kModeMask) | mode; }

// Whether `value` holds one of the seven modes the core has.
constexpr bool valid_mode(std::uint32_t value) {
    for (std::uint32_t mode : kModes)
        if (mode_of(value) == mode)
            return true;
    return false;
}

// The flags N Z C V as a number 0..15, N the high bit (what a condition code is looked up by).
constexpr std::uint32_t flags_of(std::uint32_t value) { return value >> kVBit; }

// The carry flag as 0 or 1.
constexpr std::uint32_t carry_of(std::uint32_t value) { return value >> kCBit & 1; }

// The mode's short name, as the assembler and the debugger write it.
constexpr const char *mode_name(std::uint32_t value) {
    switch (value & kModeMask) {
    case kUsr:
        return "usr";
    case kFiq:
        return "fiq";
    case kIrq:
        return "irq";
    case kSvc:
        return "svc";
    case kAbt:
        return "abt";
    case kUnd:
        return "und";
    case kSys:
        return "sys";
    default:
        return "a reserved";
    }
}

}  // namespace tarvo::psr
