// Unicorn (the TI925T model, an ARMv4T) as the reference the core is compared with, one
// instruction at a time. Unicorn enters no exceptions itself: a SWI or an undefined
// instruction is entered here by hand, the ARM7TDMI's way. Where Unicorn models a later core
// the differential test keeps clear of the case, and a directed test pins the ARM7TDMI's
// behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "cpu/cpu.h"

struct uc_struct;

namespace tarvo::test {

// Every register of every bank: r0..r15 as the current mode sees them, the CPSR, then the
// banked registers of each mode and the saved status words.
struct Registers {
    static constexpr unsigned kCount = 44;
    std::array<std::uint32_t, kCount> value{};
    bool operator==(const Registers &) const = default;
};
// "r3", "cpsr", "r13_svc", "spsr_irq", ...
const char *register_name(unsigned index);

Registers registers_of(const Cpu &cpu);
void load_registers(Cpu &cpu, const Registers &registers);

class UnicornOracle {
public:
    UnicornOracle();
    ~UnicornOracle();
    UnicornOracle(const UnicornOracle &) = delete;
    UnicornOracle &operator=(const UnicornOracle &) = delete;

    void map(std::uint32_t base, std::uint32_t size);
    void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void read(std::uint32_t address, std::span<std::uint8_t> bytes);

    Registers registers();
    void set_registers(const Registers &registers);

    enum class Outcome { Ran, Swi, Undefined, Failed };
    // Runs the instruction at the PC (Unicorn runs a Thumb BL pair as one); SWI and undefined
    // instructions are entered. Failed: Unicorn stopped with an error, see error().
    Outcome step();
    const std::string &error() const { return error_; }

private:
    std::uint32_t reg(int id);
    void set_reg(int id, std::uint32_t value);
    void enter(Exception e, std::uint32_t at, bool thumb);

    uc_struct *uc_ = nullptr;
    bool swi_ = false;
    std::string error_;
};

}  // namespace tarvo::test
