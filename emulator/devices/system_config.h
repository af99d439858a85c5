// System configuration: SYSCFG (cache mode, write buffer, data-abort enable), the two
// non-cacheable areas and the system-bus priorities. Stored and read back; the cache is
// transparent to the emulator. SYSCFG's DA bit decides what an access outside every bank does.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace tarvo {

class SystemConfig : public Device {
public:
    SystemConfig() : regs_(kRegisters) {}
    std::string_view name() const override { return "system configuration"; }
    std::uint32_t read(std::uint32_t address, unsigned size) override;
    void write(std::uint32_t address, std::uint32_t value, unsigned size) override;
    void reset() override { regs_.reset(); }

    // With DA clear (the reset state) an access where nothing is mapped raises a data abort.
    bool data_abort_enabled() const { return !(regs_[SYSCFG] & (1u << 5)); }
    std::uint32_t cache_mode() const { return (regs_[SYSCFG] >> 1) & 3u; }

private:
    enum Reg { SYSCFG, NCACHBE0, NCACHBE1, SBUSCON };
    static const RegisterInfo kRegisters[4];
    RegisterFile regs_;
};

}  // namespace tarvo
