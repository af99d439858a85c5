#include "cpu/memory_map.h"

#include <cstring>

#include "core/address_map.h"
#include "core/hex.h"

namespace tarvo {

namespace {

// Regions with no memory behind them, answered by the bus: the rest of bank 0, the chip
// registers, the external banks 1..5, bank 6 above the RAM, bank 7, and the cache's tag area.
struct Span {
    std::uint32_t base, size;
};
constexpr Span kBusRegions[] = {
    {0x00200000, 0x01a00000}, {0x01c00000, 0x00400000}, {0x02000000, 0x0a000000},
    {0x0c800000, 0x01800000}, {0x0e000000, 0x02000000}, {0x10002000, 0x00003000},
};
// Everything above: nothing is there.
constexpr std::uint32_t kNothingBase = 0x10005000;
constexpr std::uint64_t kNothingSize = (std::uint64_t{1} << 32) - kNothingBase;

// The chip registers first: nearly every access that comes here is one.
bool on_bus(std::uint32_t address) {
    if (address - kBusRegions[1].base < kBusRegions[1].size)
        return true;
    for (const Span &s : kBusRegions)
        if (address - s.base < s.size)
            return true;
    return false;
}

}  // namespace

std::uint32_t MemoryMap::kRamBase() { return map::kRamBase; }

std::span<const MemoryMap::Region> MemoryMap::regions() {
    static constexpr Region kRegions[] = {
        {map::kRomBase, map::kRomSize, "ROM (the monitor; read-only)"},
        {0x00200000, 0x01a00000, "bank 0 above the ROM: the bus, nothing answers"},
        {0x01c00000, 0x00400000, "chip registers"},
        {0x02000000, 0x0a000000, "banks 1..5: the board's devices (seven-segment latch, keypad)"},
        {map::kRamBase, map::kRamSize, "RAM (SDRAM, bank 6)"},
        {0x0c800000, 0x01800000, "bank 6 above the RAM: nothing answers"},
        {0x0e000000, 0x02000000, "bank 7: nothing answers"},
        {map::kSramBase, map::kSramSize, "internal SRAM (the cache's memory)"},
        {0x10002000, 0x00003000, "the cache's tag area: nothing answers"},
        {kNothingBase, kNothingSize, "no memory: a data abort, or reads 0 with SYSCFG's DA bit set"},
    };
    return kRegions;
}

MemoryMap::MemoryMap(Bus &bus, std::function<bool()> data_abort_enabled, DeviceLog log)
    : bus_(bus), data_abort_enabled_(std::move(data_abort_enabled)), log_(std::move(log)), rom_(map::kRomSize),
      ram_(map::kRamSize), sram_(map::kSramSize) {}

std::uint8_t *MemoryMap::memory_at(std::uint32_t address, std::size_t count) {
    for (auto view : {RamView{rom_, map::kRomBase}, RamView{ram_, map::kRamBase}, RamView{sram_, map::kSramBase}})
        if (auto *p = view.at(address, count))
            return p;
    return nullptr;
}

std::optional<std::uint32_t> MemoryMap::load(std::uint32_t address, unsigned size) {
    if (on_bus(address))
        return bus_.read(address, size);
    if (const std::uint8_t *p = memory_at(address, size)) {
        std::uint32_t value = 0;
        std::memcpy(&value, p, size);
        return value;
    }
    if (nothing_there(address, false))
        return std::nullopt;
    return 0;
}

bool MemoryMap::store(std::uint32_t address, std::uint32_t value, unsigned size) {
    if (on_bus(address)) {
        bus_.write(address, value, size);
        return true;
    }
    if (address - map::kRomBase < map::kRomSize) {
        if (first_warning(kRomWrite))
            log_.warn_once("rom", "write to ROM at " + hex(address) + " ignored (the ROM is read-only)");
        return true;
    }
    if (std::uint8_t *p = memory_at(address, size)) {
        std::memcpy(p, &value, size);
        return true;
    }
    return !nothing_there(address, true);
}

bool MemoryMap::pure_load(std::uint32_t address) const {
    if (address - map::kRomBase < map::kRomSize || address - map::kRamBase < map::kRamSize ||
        address - map::kSramBase < map::kSramSize)
        return true;
    return on_bus(address) && !bus_.logging() && bus_.pure_read(address);
}

// True when the access aborts.
bool MemoryMap::nothing_there(std::uint32_t address, bool write) {
    if (data_abort_enabled_())
        return true;
    if (first_warning((write ? kWritesAt : kReadsAt) + (address >> 24))) {
        std::string kind = write ? "write" : "read";
        log_.warn_once(kind + hex(address >> 24, 2),
                       kind + " of " + hex(address) + ": no memory there (reads 0, writes ignored, data aborts off)");
    }
    return false;
}

// A firmware may repeat a stray access millions of times: its warning is formatted only once.
bool MemoryMap::first_warning(std::size_t which) {
    bool first = !warned_[which];
    warned_[which] = true;
    return first;
}

}  // namespace tarvo
