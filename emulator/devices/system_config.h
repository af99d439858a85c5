// System configuration: SYSCFG (stall, cache mode, write buffer, read stall, data-abort enable),
// the two non-cacheable areas and the system-bus priorities of SBUSCON.
//
// Modelled: every register is stored and read back; SYSCFG's DA bit decides what an access
// outside every bank does; each write is told to the board, whose timing of the bus follows the
// cache mode, the write buffer and the non-cacheable areas (cpu/bus_timing.h: the cache changes
// only time, never what is read). Not modelled: the bus arbitration SBUSCON sets up. SBUSCON lies
// 0x40000 above SYSCFG: the bus shows it to this model through a second window.
// Pure reads: every register (configuration only).
#pragma once

#include <cstdint>
#include <functional>

#include "core/device.h"
#include "core/state_io.h"
#include "cpu/bus_timing.h"

namespace tarvo {

class SystemConfig : public Device {
public:
    // `changed` runs after every write.
    explicit SystemConfig(std::function<void()> changed = nullptr) : regs_(kRegisters), changed_(std::move(changed)) {}
    std::string_view name() const override { return "system configuration"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override { regs_.reset(); }
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t) const override { return true; }

    // With DA clear (the reset state) an access where nothing is mapped raises a data abort.
    bool data_abort_enabled() const;
    std::uint32_t cache_mode() const;
    // SYSCFG and the non-cacheable areas, into what the timing reads.
    void settings(MemorySettings &into) const {
        into.syscfg = regs_[SYSCFG], into.ncachbe0 = regs_[NCACHBE0], into.ncachbe1 = regs_[NCACHBE1];
    }

private:
    enum Reg { SYSCFG, NCACHBE0, NCACHBE1, SBUSCON };
    static const RegisterInfo kRegisters[4];
    RegisterFile regs_;
    std::function<void()> changed_;
};

}  // namespace tarvo
