#include "devices/system_config.h"

namespace tarvo {

namespace {

// SYSCFG: stall, cache mode, write buffer, read stall, and DA, which turns the data abort of an
// access where nothing is mapped off.
constexpr Field kCacheMode{"CM", 1, 2}, kNoDataAbort{"DA", 5, 1};
constexpr Field kSyscfgFields[] = {{"SE", 0, 1}, kCacheMode, {"WE", 3, 1}, {"RSE", 4, 1}, kNoDataAbort};
// Each area: start and end, in 4 KB units.
constexpr Field kNoncacheableFields[] = {{"START", 0, 16}, {"END", 16, 16}};
constexpr Field kSbusconFields[] = {{"PRIORITY", 0, 8}, {"FIX", 31, 1}};

}  // namespace

// The order must match the enum Reg, which indexes regs_: data_abort_enabled() and cache_mode()
// would test the wrong register if SYSCFG moved.
const RegisterInfo SystemConfig::kRegisters[4] = {
    {0x00000, "SYSCFG", 0x1, 0x3f, 0, kSyscfgFields},
    {0x00004, "NCACHBE0", 0x0, 0xffffffff, 0, kNoncacheableFields},
    {0x00008, "NCACHBE1", 0x0, 0xffffffff, 0, kNoncacheableFields},
    {0x40000, "SBUSCON", 0x80001b1b, 0xffffffff, 0, kSbusconFields},
};

bool SystemConfig::data_abort_enabled() const { return !kNoDataAbort.of(regs_[SYSCFG]); }

std::uint32_t SystemConfig::cache_mode() const { return kCacheMode.of(regs_[SYSCFG]); }

void SystemConfig::save(StateWriter &out) const { out(regs_); }

void SystemConfig::restore(StateReader &in) { in(regs_); }

std::uint32_t SystemConfig::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    return i < 0 ? 0 : regs_.read(i, offset, size);
}

void SystemConfig::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    regs_.write(i, offset, value, size);
    if (changed_)
        changed_();
}

}  // namespace tarvo
