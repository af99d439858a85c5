// What the ARM7TDMI core asks of the board it sits on: the accesses its page table does not
// serve, the stops a debugger set, host services for SWIs, and word of the exceptions it enters.
// One small interface, called only off the core's fast paths.
#pragma once

#include <cstdint>
#include <optional>

#include "cpu/cpu.h"

namespace tarvo {

// What a host service makes of a SWI.
enum class SwiClaim {
    Firmware,  // not the host's: the firmware's SWI handler is entered
    Done,      // served: the CPU goes on after the SWI
    Retry,     // not yet servable: the run ends with the PC still at the SWI, to try it again
};

class CoreBus {
public:
    virtual ~CoreBus() = default;

    // An access of `size` bytes (1, 2 or 4, aligned) where the page table has no memory to
    // read or write: device registers, ROM writes, empty space, watched pages. nullopt (load)
    // or false (store): the access aborts.
    virtual std::optional<std::uint32_t> load(std::uint32_t address, unsigned size) = 0;
    virtual bool store(std::uint32_t address, std::uint32_t value, unsigned size) = 0;

    // Asked, while watchpoints are set, before an instruction makes any access of `size` bytes
    // at `address` off the page table (a watched page, or the bus): true stops the core before
    // the instruction, which has then changed nothing.
    virtual bool stop_before_access(std::uint32_t address, std::uint32_t size, bool write) = 0;

    // The instruction at `address` carries a mark (see Arm7tdmi::set_mark): true stops the core
    // before it.
    virtual bool stop_at(std::uint32_t address) = 0;

    // A taken branch went back to `target` (reported while loop heads are asked for): true
    // stops the core there, before the instruction at `target`.
    virtual bool loop_head(std::uint32_t target) = 0;

    // A SWI executed at `address` (in Thumb state when `thumb`).
    virtual SwiClaim swi(std::uint32_t address, bool thumb) = 0;

    // The core entered an exception by itself (undefined, SWI, aborts), for the instruction at
    // `at`; the registers are already the handler's.
    virtual void exception_entered(Exception e, std::uint32_t at) = 0;

    // An instruction is to be fetched from `address`, where there is no memory to run from: the
    // prefetch abort is entered next.
    virtual void no_code_at(std::uint32_t address) = 0;
};

}  // namespace tarvo
