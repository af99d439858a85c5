// What an instrument (a profiler, a coverage collector) hears of a run, instruction by
// instruction. While one is attached the executor runs the core one instruction at a time and
// tells it each one with the MCLK cycles the clock moved across it; with none attached nothing of
// this is paid. Observing changes nothing in the run: the same instructions at the same instants.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

namespace tarvo {

class InstructionObserver {
public:
    virtual ~InstructionObserver() = default;

    // The instruction `word` at `pc` ran (in Thumb state when `thumb`, the half-word in the low
    // bits) and took `cycles` of MCLK; the CPU's registers are those after it.
    virtual void executed(std::uint32_t pc, bool thumb, std::uint32_t word, std::uint64_t cycles) = 0;
    // The CPU entered `e` for the instruction at `at` (the interrupted one for IRQ and FIQ, the
    // trapping one otherwise); the registers are the handler's. Told after executed() of a
    // trapping instruction, and before the handler's first instruction; `cycles` is what the
    // entry itself took on the clock, beyond its instruction.
    virtual void exception(Exception e, std::uint32_t at, std::uint64_t cycles) = 0;
    // `instructions` of a loop the CPU only waited in were credited without running, taking
    // `cycles`: the CPU stands where it stood, at the loop's head.
    virtual void credited(std::uint64_t instructions, std::uint64_t cycles) = 0;
};

}  // namespace tarvo
