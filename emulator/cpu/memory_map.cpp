#include "cpu/memory_map.h"

#include <algorithm>
#include <cstring>

#include "core/address_map.h"
#include "core/hex.h"
#include "cpu/executor.h"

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

}  // namespace

// An engine MMIO region: where it starts and whether the bus or nothing answers it.
struct MemoryMap::EngineRegion {
    MemoryMap *map;
    std::uint32_t base;
    bool bus;
};

namespace {

std::uint64_t region_read(uc_engine *, std::uint64_t offset, unsigned size, void *user) {
    auto *r = static_cast<MemoryMap::EngineRegion *>(user);
    std::uint32_t address = r->base + static_cast<std::uint32_t>(offset);
    return r->bus ? r->map->read_bus(address, size) : r->map->read_nothing(address, size);
}

void region_write(uc_engine *, std::uint64_t offset, unsigned size, std::uint64_t value, void *user) {
    auto *r = static_cast<MemoryMap::EngineRegion *>(user);
    std::uint32_t address = r->base + static_cast<std::uint32_t>(offset);
    if (r->bus)
        r->map->write_bus(address, static_cast<std::uint32_t>(value), size);
    else
        r->map->write_nothing(address, size);
}

bool rom_write_hook(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t, void *map) {
    static_cast<MemoryMap *>(map)->rom_written(static_cast<std::uint32_t>(address), static_cast<unsigned>(size));
    return true;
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

MemoryMap::MemoryMap(Cpu &cpu, Bus &bus, Executor &executor, std::function<bool()> data_abort_enabled, DeviceLog log)
    : cpu_(cpu), bus_(bus), executor_(executor), data_abort_enabled_(std::move(data_abort_enabled)),
      log_(std::move(log)), rom_(map::kRomSize, 0), ram_(map::kRamSize, 0), sram_(map::kSramSize, 0) {
    map();
}

MemoryMap::~MemoryMap() = default;

void MemoryMap::map() {
    uc_engine *uc = cpu_.engine();
    check_uc(uc_mem_map_ptr(uc, map::kRomBase, map::kRomSize, UC_PROT_READ | UC_PROT_EXEC, rom_.data()), "mapping ROM");
    check_uc(uc_mem_map_ptr(uc, map::kRamBase, map::kRamSize, UC_PROT_ALL, ram_.data()), "mapping RAM");
    check_uc(uc_mem_map_ptr(uc, map::kSramBase, map::kSramSize, UC_PROT_ALL, sram_.data()), "mapping internal SRAM");
    auto add = [&](std::uint32_t base, std::uint64_t size, bool bus) {
        regions_.push_back(std::make_unique<EngineRegion>(EngineRegion{this, base, bus}));
        void *user = regions_.back().get();
        check_uc(uc_mmio_map(uc, base, size, region_read, user, region_write, user), "mapping the device space");
    };
    for (const auto &r : kBusRegions)
        add(r.base, r.size, true);
    add(kNothingBase, kNothingSize, false);
    uc_hook hook;
    check_uc(uc_hook_add(uc, &hook, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void *>(rom_write_hook), this,
                         std::uint64_t{map::kRomBase}, std::uint64_t{map::kRomBase + map::kRomSize - 1}),
             "installing the ROM's write guard");
}

// The engine has already stored the bytes when it tells of the write: they are put back before
// the CPU goes on past the end of the block it is in.
void MemoryMap::rom_written(std::uint32_t address, unsigned size) {
    std::uint32_t offset = address - map::kRomBase;
    std::size_t count = std::min<std::size_t>(size, rom_.size() - offset);
    std::vector<std::uint8_t> kept(rom_.begin() + offset, rom_.begin() + offset + count);
    executor_.at_block_end([this, offset, kept = std::move(kept)] {
        std::copy(kept.begin(), kept.end(), rom_.begin() + offset);
        executor_.drop_translations(map::kRomBase + offset, kept.size());
    });
    log_.warn_once("rom", "write to ROM at " + hex(address) + " ignored (the ROM is read-only)");
}

// A loop that reads a device is only skipped while its reads are pure and no log is to see them.
std::uint32_t MemoryMap::read_bus(std::uint32_t address, unsigned size) {
    executor_.device_read(!bus_.logging() && bus_.pure_read(address));
    return bus_.read(address, size);
}

std::uint8_t *MemoryMap::memory_at(std::uint32_t address, std::size_t count) {
    for (auto view : {RamView{rom_, map::kRomBase}, RamView{ram_, map::kRamBase}, RamView{sram_, map::kSramBase}})
        if (auto *p = view.at(address, count))
            return p;
    return nullptr;
}

void MemoryMap::nothing_there(std::uint32_t address, unsigned size, bool write) {
    if (data_abort_enabled_()) {
        executor_.data_abort(address, size, write);
        return;
    }
    std::string kind = write ? "write" : "read";
    log_.warn_once(kind + hex(address >> 24, 2),
                   kind + " of " + hex(address) + ": no memory there (reads 0, writes ignored, data aborts off)");
}

std::uint32_t MemoryMap::read_nothing(std::uint32_t address, unsigned size) {
    executor_.device_read(false);
    nothing_there(address, size, false);
    return 0;
}

void MemoryMap::write_nothing(std::uint32_t address, unsigned size) { nothing_there(address, size, true); }

}  // namespace tarvo
