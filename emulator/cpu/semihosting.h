// ARM semihosting: the host services a test image asks for through SWI 0x123456 (ARM state) or
// SWI 0xAB (Thumb state), with the operation in r0 and its argument (a value or a pointer to a
// parameter block) in r1, the result coming back in r0.
//
// Served: SYS_WRITEC (0x03), SYS_WRITE0 (0x04) and SYS_WRITE (0x05) to the console (handles 1
// and 2), SYS_READC (0x07: the next byte the console's UART has received), SYS_CLOCK (0x10:
// centiseconds of board time), SYS_TIME (0x11: seconds of board time), SYS_EXIT (0x18) and
// SYS_EXIT_EXTENDED (0x20), which end the run with a status. An unknown operation returns -1.
// Every pointer is checked against RAM: one that points elsewhere returns -1 and is reported.
// Chosen readings: SYS_READC waits (the CPU stays on its SWI while board time passes) until a
// byte has arrived; SYS_WRITE to another handle writes nothing and returns its length, the
// count not written; SYS_EXIT's r1 holds the reason itself, as in AArch32 semihosting.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/log.h"
#include "core/scheduler.h"
#include "core/wiring.h"
#include "cpu/cpu.h"
#include "cpu/executor.h"

namespace tarvo {

// The reason SYS_EXIT gives for a program that ended normally.
inline constexpr std::uint32_t kAdpStoppedApplicationExit = 0x20026;

class Semihosting {
public:
    // What the host offers the firmware.
    struct Host {
        std::function<void(std::string_view)> write;             // to the console
        std::function<std::optional<std::uint8_t>()> read_byte;  // the next input byte, if one has come
        std::function<void(std::uint32_t status)> exit;          // ends the run with this status
    };

    Semihosting(Cpu &cpu, RamView ram, const Scheduler &clock, Host host, DeviceLog log);

    // Serves the SWI at `address` if it is a semihosting call (see SwiClaim).
    SwiClaim claim(std::uint32_t address, bool thumb);

private:
    bool is_semihosting_call(std::uint32_t address, bool thumb) const;
    SwiClaim serve(std::uint32_t operation, std::uint32_t argument);
    std::optional<std::uint32_t> word_at(std::uint32_t address) const;
    std::optional<std::string_view> string_at(std::uint32_t address) const;
    void write(std::uint32_t argument);
    void exit_extended(std::uint32_t argument);
    void bad_pointer(const char *operation, std::uint32_t address);
    void set_result(std::uint32_t value) { cpu_.set_r(0, value); }

    Cpu &cpu_;
    RamView ram_;
    const Scheduler &clock_;
    Host host_;
    DeviceLog log_;
};

}  // namespace tarvo
