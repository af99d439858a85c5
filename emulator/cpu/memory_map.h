// What the CPU sees at each address: the ROM holding the monitor, the RAM, the cache's internal
// SRAM, the banks and chip registers answered by the bus, and the space where nothing is.
//
// ROM, RAM and SRAM are host memory the core reads and writes directly; the rest comes here.
// ROM ignores the firmware's writes, as on the board (nothing is written; a warning once). Where
// nothing is, an access raises a data abort while SYSCFG enables them, and otherwise reads 0 and
// ignores writes (a warning once per region); the choice is made at each access, so SYSCFG and a
// reset take effect at once. Fetching an instruction from anywhere but ROM, RAM or SRAM enters
// the prefetch abort.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/bus.h"
#include "core/log.h"
#include "core/wiring.h"
#include "core/zeroed_memory.h"

namespace tarvo {

class MemoryMap {
public:
    // `data_abort_enabled` tells, at the time of an access, whether an access where nothing is
    // raises a data abort.
    MemoryMap(Bus &bus, std::function<bool()> data_abort_enabled, DeviceLog log);
    MemoryMap(const MemoryMap &) = delete;
    MemoryMap &operator=(const MemoryMap &) = delete;

    // The regions of the address space, in order, with what answers each.
    struct Region {
        std::uint32_t base;
        std::uint64_t size;
        const char *what;
    };
    static std::span<const Region> regions();

    std::span<std::uint8_t> rom() { return rom_; }
    RamView ram() { return {ram_, kRamBase()}; }
    std::span<std::uint8_t> sram() { return sram_; }
    // RAM as host memory, or null outside it.
    std::uint8_t *ram_at(std::uint32_t address, std::size_t count = 1) { return ram().at(address, count); }
    // ROM, RAM or SRAM as host memory, or null unless all of [address, address + count) is
    // in one of them (for the host's own reads and writes, which have no effect on the CPU).
    std::uint8_t *memory_at(std::uint32_t address, std::size_t count);

    // ---- The CPU's accesses the core does not make in host memory by itself ---------------------
    // `size` is 1, 2 or 4 at an aligned address. nullopt (load) or false (store): a data abort.
    std::optional<std::uint32_t> load(std::uint32_t address, unsigned size);
    bool store(std::uint32_t address, std::uint32_t value, unsigned size);
    // Whether a load there touches a device, and whether its device declares the read pure
    // (with no bus log to see it). Memory reads are pure.
    bool pure_load(std::uint32_t address) const;

private:
    static std::uint32_t kRamBase();
    bool nothing_there(std::uint32_t address, bool write);
    // The warnings given so far: one for ROM writes, one per top address byte for reads and for
    // writes where nothing is.
    static constexpr std::size_t kRomWrite = 0, kReadsAt = 1, kWritesAt = kReadsAt + 256;
    bool first_warning(std::size_t which);
    std::bitset<kWritesAt + 256> warned_;

    Bus &bus_;
    std::function<bool()> data_abort_enabled_;
    DeviceLog log_;
    ZeroedMemory rom_, ram_, sram_;
};

}  // namespace tarvo
