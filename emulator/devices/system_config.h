// System configuration: SYSCFG (stall, cache mode, write buffer, read stall, data-abort enable),
// the two non-cacheable areas and the system-bus priorities of SBUSCON.
//
// Modelled: every register is stored and read back; SYSCFG's DA bit decides what an access
// outside every bank does. Not modelled: the cache is transparent to the emulator (its mode and
// the non-cacheable areas change nothing), and the bus arbitration SBUSCON sets up. SBUSCON lies
// 0x40000 above SYSCFG: the bus shows it to this model through a second window.
// Pure reads: every register (configuration only).
#pragma once

#include <cstdint>

#include "core/device.h"
#include "core/state_io.h"

namespace tarvo {

class SystemConfig : public Device {
public:
    SystemConfig() : regs_(kRegisters) {}
    std::string_view name() const override { return "system configuration"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override { regs_.reset(); }
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t) const override { return true; }

    // With DA clear (the reset state) an access where nothing is mapped raises a data abort.
    bool data_abort_enabled() const { return !(regs_[SYSCFG] & (1u << 5)); }
    std::uint32_t cache_mode() const { return (regs_[SYSCFG] >> 1) & 3u; }

private:
    enum Reg { SYSCFG, NCACHBE0, NCACHBE1, SBUSCON };
    static const RegisterInfo kRegisters[4];
    RegisterFile regs_;
};

}  // namespace tarvo
