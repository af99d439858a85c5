// What the CPU sees at each address: the ROM holding the monitor, the RAM, the cache's internal
// SRAM, the banks and chip registers answered by the bus, and the space where nothing is.
//
// ROM ignores writes, as on the board (a warning once). Where nothing is, an access raises a
// data abort while SYSCFG enables them, and otherwise reads 0 and ignores writes (a warning
// once per region); the choice is made at each access, so SYSCFG and a reset take effect at
// once. All of it is one fixed set of engine regions: no access ever adds one. Fetching an
// instruction from anywhere but ROM, RAM or SRAM enters the prefetch abort.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/bus.h"
#include "core/log.h"
#include "core/wiring.h"
#include "cpu/cpu.h"

namespace tarvo {

class Executor;

class MemoryMap {
public:
    // `data_abort_enabled` tells, at the time of an access, whether an access where nothing is
    // raises a data abort.
    MemoryMap(Cpu &cpu, Bus &bus, Executor &executor, std::function<bool()> data_abort_enabled, DeviceLog log);
    MemoryMap(const MemoryMap &) = delete;
    MemoryMap &operator=(const MemoryMap &) = delete;
    ~MemoryMap();

    // The regions of the address space, in order, with what answers each.
    struct Region {
        std::uint32_t base;
        std::uint64_t size;
        const char *what;
    };
    static std::span<const Region> regions();

    std::span<std::uint8_t> rom() { return rom_; }
    RamView ram() { return {ram_, kRamBase()}; }
    // RAM as host memory, or null outside it.
    std::uint8_t *ram_at(std::uint32_t address, std::size_t count = 1) { return ram().at(address, count); }
    // ROM, RAM or SRAM as host memory, or null unless all of [address, address + count) is
    // in one of them (for the host's own reads and writes, which have no effect on the CPU).
    std::uint8_t *memory_at(std::uint32_t address, std::size_t count);

    // ---- Called by the engine --------------------------------------------------------------
    std::uint32_t read_bus(std::uint32_t address, unsigned size);
    void write_bus(std::uint32_t address, std::uint32_t value, unsigned size) { bus_.write(address, value, size); }
    std::uint32_t read_nothing(std::uint32_t address, unsigned size);
    void write_nothing(std::uint32_t address, unsigned size);
    void rom_written(std::uint32_t address, unsigned size);
    struct EngineRegion;

private:
    static std::uint32_t kRamBase();
    void map();
    void nothing_there(std::uint32_t address, unsigned size, bool write);

    Cpu &cpu_;
    Bus &bus_;
    Executor &executor_;
    std::function<bool()> data_abort_enabled_;
    DeviceLog log_;
    std::vector<std::uint8_t> rom_, ram_, sram_;
    std::vector<std::unique_ptr<EngineRegion>> regions_;
};

}  // namespace tarvo
