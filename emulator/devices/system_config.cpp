#include "devices/system_config.h"

namespace tarvo {

// SBUSCON is seen through a second window of the bus, at offset 0x40000.
const RegisterInfo SystemConfig::kRegisters[4] = {
    {0x00000, "SYSCFG", 0x1, 0x3f},
    {0x00004, "NCACHBE0", 0x0, 0xffffffff},
    {0x00008, "NCACHBE1", 0x0, 0xffffffff},
    {0x40000, "SBUSCON", 0x80001b1b, 0xffffffff},
};

std::uint32_t SystemConfig::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    return i < 0 ? 0 : lane(regs_[i], offset, size);
}

void SystemConfig::write(std::uint32_t offset, std::uint32_t value, unsigned) {
    int i = regs_.index_of(offset);
    if (i >= 0)
        regs_.store(i, value);
}

}  // namespace tarvo
