#include "cpu/firmware_call.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/hex.h"
#include "cpu/cpu.h"
#include "cpu/executor.h"
#include "cpu/memory_map.h"

namespace tarvo {

std::uint32_t call_firmware(Cpu &cpu, Executor &executor, MemoryMap &memory, Time now, const FirmwareCall &call,
                            std::initializer_list<std::uint32_t> args, Time timeout) {
    if (args.size() > 8)
        throw std::invalid_argument("call " + call.what + ": at most 8 arguments");
    std::uint32_t saved[16];
    for (unsigned n = 0; n < 16; ++n)
        saved[n] = cpu.r(n);
    std::uint32_t saved_cpsr = cpu.cpsr();
    std::uint32_t sp = saved[13];
    std::vector<std::uint32_t> values(args);
    // Arguments beyond the fourth go on the stack, the fifth lowest; keep 8-byte alignment.
    if (values.size() > 4) {
        sp -= 4 * static_cast<std::uint32_t>(values.size() - 4);
        sp &= ~7u;
        for (std::size_t k = 4; k < values.size(); ++k) {
            std::uint32_t word = values[k];
            std::uint8_t *slot = memory.memory_at(sp + 4 * static_cast<std::uint32_t>(k - 4), 4);
            if (!slot)
                throw std::runtime_error("call " + call.what + ": the stack at " + hex(sp) + " is not memory");
            std::memcpy(slot, &word, 4);
        }
    }
    for (std::size_t k = 0; k < values.size() && k < 4; ++k)
        cpu.set_r(static_cast<unsigned>(k), values[k]);
    cpu.set_r(13, sp);
    cpu.set_r(14, call.return_to);
    cpu.branch_exchange(call.address);
    executor.forget_last_stop();
    Stop stop = executor.run(now + timeout, nullptr, call.return_to & ~1u);
    if (stop != Stop::Breakpoint || cpu.pc() != (call.return_to & ~1u))
        throw std::runtime_error("call " + call.what + " did not return within " + std::to_string(to_seconds(timeout)) +
                                 " s of board time (pc " + hex(cpu.pc()) + ")");
    // The status word stays as the function left it (a function may enable interrupts on
    // purpose); the registers come back when the mode is still the caller's.
    std::uint32_t result = cpu.r(0);
    // The caller resumes in its own state, ARM or Thumb.
    if (psr::mode_of(cpu.cpsr()) == psr::mode_of(saved_cpsr))
        for (unsigned n = 0; n < 15; ++n)
            cpu.set_r(n, saved[n]);
    cpu.branch_exchange(saved[15] | ((saved_cpsr & psr::kT) ? 1u : 0u));
    return result;
}

}  // namespace tarvo
