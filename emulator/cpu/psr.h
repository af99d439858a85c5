// The ARM7TDMI's program status registers: the condition flags, the interrupt masks, the state
// bit and the processor modes, named once for the core, the debugger and the board.
#pragma once

#include <cstdint>

namespace tarvo::psr {

inline constexpr std::uint32_t kN = 1u << 31;  // negative
inline constexpr std::uint32_t kZ = 1u << 30;  // zero
inline constexpr std::uint32_t kC = 1u << 29;  // carry
inline constexpr std::uint32_t kV = 1u << 28;  // overflow
inline constexpr std::uint32_t kFlags = kN | kZ | kC | kV;
inline constexpr std::uint32_t kI = 1u << 7;   // IRQ disabled
inline constexpr std::uint32_t kF = 1u << 6;   // FIQ disabled
inline constexpr std::uint32_t kT = 1u << 5;   // Thumb state
inline constexpr std::uint32_t kModeMask = 0x1f;

inline constexpr std::uint32_t kUsr = 0x10;
inline constexpr std::uint32_t kFiq = 0x11;
inline constexpr std::uint32_t kIrq = 0x12;
inline constexpr std::uint32_t kSvc = 0x13;
inline constexpr std::uint32_t kAbt = 0x17;
inline constexpr std::uint32_t kUnd = 0x1b;
inline constexpr std::uint32_t kSys = 0x1f;

// The status word after reset: SVC mode, IRQ and FIQ masked, ARM state.
inline constexpr std::uint32_t kReset = kSvc | kI | kF;

// Whether `value` holds one of the seven modes the core has.
constexpr bool valid_mode(std::uint32_t value) {
    switch (value & kModeMask) {
    case kUsr:
    case kFiq:
    case kIrq:
    case kSvc:
    case kAbt:
    case kUnd:
    case kSys: return true;
    default: return false;
    }
}

constexpr std::uint32_t mode_of(std::uint32_t value) { return value & kModeMask; }

// The mode's short name, as the assembler and the debugger write it.
constexpr const char *mode_name(std::uint32_t value) {
    switch (value & kModeMask) {
    case kUsr: return "usr";
    case kFiq: return "fiq";
    case kIrq: return "irq";
    case kSvc: return "svc";
    case kAbt: return "abt";
    case kUnd: return "und";
    case kSys: return "sys";
    default: return "a reserved";
    }
}

}  // namespace tarvo::psr
