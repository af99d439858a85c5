// The ARM7TDMI core: an interpreter of ARMv4T (ARM and Thumb state, seven modes, no
// coprocessor) as the ARM7TDMI implements it.
//
// Memory: a page table of host pointers serves ROM, RAM and internal SRAM directly; everything
// else (device registers, ROM writes, empty space, pages a watchpoint watches) goes to the
// CoreBus. Decoded instructions are kept per address and dropped when their memory holds
// another instruction, so code that writes over code behaves as on the chip.
//
// Running: run() executes whole instructions until its budget is spent or something asks it to
// stop; interrupts are entered by the caller between runs, so they are taken at instruction
// boundaries. Marks, watched pages, range steps and loop-head reports cost something only where
// they are set.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "cpu/bus_timing.h"
#include "cpu/core_bus.h"
#include "cpu/cpu.h"

namespace tarvo {

// Why a run ended. In every case r[15] is the next instruction to run, and no instruction is
// half done.
enum class CoreStop {
    Budget,     // the budget of instructions or cycles was spent
    Exit,       // request_exit() was called during the last instruction
    Mark,       // CoreBus::stop_at stopped the core before a marked instruction
    Watch,      // CoreBus::stop_before_access stopped it before an instruction's access
    LoopHead,   // CoreBus::loop_head stopped it at the target of a branch back
    LeftRange,  // the next instruction is outside the step range, in the range's mode
    HostWait,   // a SWI the host will serve later (SwiClaim::Retry): the PC is at the SWI
};

class Arm7tdmi {
public:
    Arm7tdmi(Cpu &cpu, CoreBus &bus);
    ~Arm7tdmi();
    Arm7tdmi(const Arm7tdmi &) = delete;
    Arm7tdmi &operator=(const Arm7tdmi &) = delete;

    // Host memory the core reads (and writes, when `writable`) directly at [base, base + size).
    // `base` and the size are multiples of 4 KB; the memory outlives the core.
    void map(std::uint32_t base, std::span<std::uint8_t> memory, bool writable);

    struct Run {
        std::uint64_t instructions;  // executed in this run (a SWI retried counts once)
        CoreStop stop;
    };
    // Executes at most `budget` instructions, each started only while the cycles spent in this
    // run are below `cycle_budget`.
    Run run(std::uint64_t budget, std::uint64_t cycle_budget = ~std::uint64_t{0});
    // Instructions the current run has completed so far (for the bus, during an access: the
    // instruction making it is not counted yet).
    std::uint64_t executed() const { return executed_; }
    // The run going on ends after the instruction running now (from the bus, during an access).
    void request_exit() { exit_ = true; }

    // The MCLK cycles the core has spent since it was made. During an access, they count the
    // instruction making it up to the end of that access (its fetch and its accesses so far).
    std::uint64_t cycles() const;
    // Cycles spent outside an instruction (entering an interrupt, a wait credited at once).
    void spend(std::uint64_t cycles);
    void set_cycles(std::uint64_t cycles);
    // What the bus cycles cost (configured by the board).
    BusTiming &timing();
    const BusTiming &timing() const;

    // A mark on the instruction at `address` (ARM or Thumb): CoreBus::stop_at is asked before
    // it runs. Marks are counted, so two owners may mark one address.
    void set_mark(std::uint32_t address, bool on);
    bool marked(std::uint32_t address) const;
    // Pages holding [address, address + length) leave the page table (or come back): their
    // accesses go through the CoreBus, where watchpoints see them. Counted, like marks.
    void watch_pages(std::uint32_t address, std::uint32_t length, bool on);
    // While set, a run stops (LeftRange) before an instruction outside [begin, end) when the
    // core is in `mode`.
    struct StepRange {
        std::uint32_t begin, end, mode;
    };
    void set_step_range(std::optional<StepRange> range) { range_ = range; }
    // While on, every taken branch to an address at or below its own is told to
    // CoreBus::loop_head.
    void set_loop_heads(bool on) { loop_heads_ = on; }

private:
    struct Impl;
    Cpu &cpu_;
    std::unique_ptr<Impl> impl_;
    std::uint64_t executed_ = 0;
    bool exit_ = false, loop_heads_ = false;
    std::optional<StepRange> range_;
};

}  // namespace tarvo
