/*
 * Prices the core's memory traffic, multiplies and interrupt entries in cycles, using the memory
 * controller's settings. configure() reduces those settings to a table of regions with ready-made
 * costs and a map from each megabyte to its region, so it has to run before anything is priced.
 * The access, fetch and refill methods look up the region and add what depends on history: the
 * open SDRAM row, the cache contents and the writes still queued, all kept in s_. With a cache or
 * write buffer on, asking_ sends them down the slow_ paths, where `now` places each access in time
 * against the queued writes.
 */
#include "cpu/bus_timing.h"

#include <algorithm>
#include <bit>

namespace tarvo {

namespace {

// The width must stay below 32, or the shift that builds the mask is undefined.
constexpr std::uint32_t field(std::uint32_t value, unsigned shift, unsigned width) {
    return (value >> shift) & ((1u << width) - 1);
}

// BANKCON's two-bit set-up and hold times, its access time and its page-mode access time.
constexpr std::uint32_t kSetupCycles[4] = {0, 1, 2, 4};
constexpr std::uint32_t kAccessCycles[8] = {1, 2, 3, 4, 6, 8, 10, 14};
constexpr std::uint32_t kPageCycles[4] = {2, 3, 4, 6};

// Regions 0 to 7 are the external banks, so these indices carry on after them in regions_.
constexpr unsigned kRegisters = 8, kInternalSram = 9, kNothing = 10;
constexpr std::uint32_t kRegistersBase = 0x01c00000, kSramBase = 0x10000000;

// BANKSIZE.BK76MAP: the size of bank 6 and of bank 7.
std::uint32_t sdram_bank_bytes(std::uint32_t banksize) {
    switch (banksize & 7) {
    case 4:
        return 2u << 20;
    case 5:
        return 4u << 20;
    case 6:
        return 8u << 20;
    case 7:
        return 16u << 20;
    default:
        return 32u << 20;
    }
}

// MRSRB's CAS latency: 000 = 1, 010 = 2, 011 = 3 clocks.
std::uint32_t cas_latency(std::uint32_t mrsrb) {
    // Encodings other than 2 and 3 count as one clock.
    std::uint32_t cl = field(mrsrb, 4, 3);
    return cl == 2 || cl == 3 ? cl : 1;
}

// Transfers an access of `bytes` takes on a bus `width` bytes wide.
std::uint32_t transfers(unsigned bytes, unsigned width) { return std::max(1u, bytes / width); }

}  // namespace

BusTiming::Region BusTiming::bank_region(unsigned bank, std::uint32_t base, const MemorySettings &m) const {
    Region r;
    r.base = base;
    // Bank 0 takes its width from a constant; the others have their own four-bit group in BWSCON.
    // Codes 0, 1 and 2 mean 1, 2 and 4 bytes, and 3 is held to 4.
    std::uint32_t dw = bank == 0 ? kBank0Width : field(m.bwscon, 4 * bank, 2);
    unsigned width = 1u << std::min(dw, 2u);
    std::uint32_t con = m.bankcon[bank];
    bool sdram = bank >= 6 && field(con, 15, 2) == 3;
    // The cost of an access of `bytes` starting the sequence (N) or following it (S).
    std::uint32_t first, next, write_first;
    if (sdram) {
        r.kind = Kind::Sdram;
        r.select = static_cast<std::uint8_t>(bank - 6);
        std::uint32_t column_bits = 8 + std::min(field(con, 0, 2), 2u);
        // The address bits within one row: 9 column bits on a 16-bit bus give 9 + 1 = 10, a row of
        // 1024 bytes.
        r.row_shift = static_cast<std::uint8_t>(column_bits + std::countr_zero(width));
        // A quarter of the bank: 8 MB gives 23 - 2 = 21, so 2 MB each.
        r.internal_shift = static_cast<std::uint8_t>(std::countr_zero(sdram_bank_bytes(m.banksize)) - 2);
        // Opening a row is not included; the access methods add open_row() to this.
        first = cas_latency(bank == 6 ? m.mrsrb6 : m.mrsrb7) + 1;
        write_first = 1;
        next = 1;
    } else {
        r.kind = Kind::Bank;
        first = kSetupCycles[field(con, 13, 2)] + kSetupCycles[field(con, 11, 2)] + kAccessCycles[field(con, 8, 3)] +
                kSetupCycles[field(con, 6, 2)] + kSetupCycles[field(con, 4, 2)];
        write_first = first;
        // With page mode off, each further transfer costs as much as the first.
        next = field(con, 0, 2) ? kPageCycles[field(con, 2, 2)] : first;
    }
    // Slots 0, 1 and 2 are bytes, halfwords and words. A word on a 16-bit bus needs t = 2
    // transfers, so with first = 6 and no page mode it costs 6 + 6 = 12.
    for (unsigned slot = 0; slot < 3; ++slot) {
        std::uint32_t t = transfers(1u << slot, width);
        r.read_n[slot] = first + (t - 1) * next;
        r.write_n[slot] = write_first + (t - 1) * next;
    }
    r.read_s = r.write_s = transfers(4, width) * next;
    // Fetch costs are indexed by the Thumb flag: entry 0 is a 4-byte ARM fetch, entry 1 a 2-byte
    // Thumb fetch.
    r.fetch_s = {transfers(4, width) * next, transfers(2, width) * next};
    r.fetch_n = {r.read_n[2], r.read_n[1]};
    r.cacheable = true;
    r.buffered = true;
    return r;
}

void BusTiming::configure(TimingMode mode, const MemorySettings &m) {
    mode_ = mode;
    std::uint32_t sdram_bytes = sdram_bank_bytes(m.banksize);
    auto uniform = [](std::uint32_t cost) {
        Region r;
        r.fetch_s = r.fetch_n = {cost, cost};
        r.read_n = r.write_n = {cost, cost, cost};
        r.read_s = r.write_s = cost;
        return r;
    };
    for (unsigned bank = 0; bank < 8; ++bank) {
        // Bank 7 starts where bank 6 ends, so its base moves with the configured size.
        std::uint32_t base = bank < 6 ? bank * 0x02000000u : kBank6Base + (bank - 6) * sdram_bytes;
        regions_[bank] = bank_region(bank, base, m);
    }
    regions_[kRegisters] = uniform(2);
    regions_[kInternalSram] = uniform(1);
    regions_[kNothing] = uniform(1);
    // The fixed timing: four cycles an instruction, charged with its fetch; nothing else costs
    // anything.
    fixed_cost_ = mode == TimingMode::Fixed ? 4 : 0;
    // This has to follow the table's construction, since it overwrites the bank costs computed
    // above.
    if (mode == TimingMode::Fixed)
        regions_.fill(uniform(0));
    // The tests run in ascending address order, each relying on the ones before it. The registers
    // take the last 4 MB of bank 0's 32 MB, entries 28 to 31; a gap between bank 7 and the SRAM
    // stays kNothing.
    for (std::uint32_t mb = 0; mb < region_of_.size(); ++mb) {
        std::uint32_t address = mb << 20;
        unsigned region = kNothing;
        if (address < kRegistersBase)
            region = 0;
        else if (address < 0x02000000)
            region = kRegisters;
        else if (address < kBank6Base)
            region = address / 0x02000000;
        else if (address < kBank6Base + 2 * sdram_bytes && address < kSramBase)
            region = 6 + (address - kBank6Base) / sdram_bytes;
        else if (address >= kSramBase)
            region = kInternalSram;
        region_of_[mb] = static_cast<std::uint8_t>(region);
    }
    // Field values 0, 1 and 2 add that many cycles and 3 counts as 2. With both fields at 1,
    // row_closed_ is 3 and row_miss_ is 3 + 3 = 6.
    row_closed_ = 2 + std::min(field(m.bankcon[6], 2, 2), 2u);
    row_miss_ = row_closed_ + 2 + std::min(field(m.refresh, 20, 2), 2u);
    bool board = mode == TimingMode::Board;
    std::uint32_t cm = field(m.syscfg, 1, 2);
    unsigned ways = !board ? 0 : cm == 1 ? 2 : cm == 3 ? 4 : 0;
    // The modelled contents are emptied only when the number of ways changes, so rewriting other
    // settings keeps the cache warm.
    if (ways != cache_.ways()) {
        cache_.configure(ways);
        s_.cache = CacheModel::empty();
    }
    write_buffer_ = board && field(m.syscfg, 3, 1);
    if (!write_buffer_)
        settle();
    asking_ = ways || write_buffer_;
    const Region &dram = regions_[6];
    // Nonzero only in Board mode with cache and write buffer both off and bank 6 set up as SDRAM.
    dram_bytes_ = board && !asking_ && dram.kind == Kind::Sdram ? sdram_bytes : 0;
    hot_bytes_ = 0;
    dram_row_shift_ = dram.row_shift;
    dram_internal_shift_ = dram.internal_shift;
    dram_read_ = dram.read_n;
    dram_write_ = dram.write_n;
    // The same two fetches other_refill() adds up, again without the row charge.
    dram_refill_ = {dram.fetch_n[0] + dram.fetch_s[0], dram.fetch_n[1] + dram.fetch_s[1]};
    // Limits are 4 KB page numbers, start in the low half and exclusive end in the high half:
    // 0x20001000 leaves 0x01000000 to 0x01ffffff uncached.
    uncached_begin_ = {field(m.ncachbe0, 0, 16), field(m.ncachbe1, 0, 16)};
    uncached_end_ = {field(m.ncachbe0, 16, 16), field(m.ncachbe1, 16, 16)};
}

bool BusTiming::cached(const Region &r, std::uint32_t address) const {
    if (!cache_.ways() || !r.cacheable)
        return false;
    std::uint32_t page = address >> 12;
    // A range whose start equals its end matches no page, so it excludes nothing.
    for (unsigned k = 0; k < 2; ++k)
        if (uncached_begin_[k] <= page && page < uncached_end_[k])
            return false;
    return true;
}

std::uint32_t BusTiming::drain(std::uint64_t now) {
    if (s_.writes == 0)
        return 0;
    // Completion times ascend, so the last one tells when the queue runs dry; it must be read
    // before settle(). A last time of 120 at now = 100 gives a wait of 20.
    std::uint64_t last = s_.write_done[s_.writes - 1];
    settle();
    return last > now ? static_cast<std::uint32_t>(last - now) : 0;
}

// Queues a write and returns what the core itself pays. If one pending write ends at 110, a write
// of cost 6 issued at 100 runs from 110 to 116, yet the core is charged 1 cycle.
std::uint32_t BusTiming::buffered_write(std::uint32_t cost, std::uint64_t now) {
    auto pop = [this] {
        std::copy(s_.write_done.begin() + 1, s_.write_done.end(), s_.write_done.begin());
        s_.write_done.back() = 0;
        --s_.writes;
    };
    while (s_.writes && s_.write_done[0] <= now)
        pop();
    std::uint32_t stall = 0;
    if (s_.writes == s_.write_done.size()) {
        // Finished writes have just been popped, so the oldest time is later than now and the
        // difference cannot wrap. Popping it also frees the slot used below.
        stall = static_cast<std::uint32_t>(s_.write_done[0] - now);
        pop();
    }
    std::uint64_t start = std::max(now + stall, s_.writes ? s_.write_done[s_.writes - 1] : 0);
    s_.write_done[s_.writes++] = start + cost;
    return 1 + stall;
}

// The buffer stands between the core and the external banks: on-chip accesses never wait for it.
std::uint32_t BusTiming::external_wait(const Region &r, std::uint64_t now) {
    return r.kind == Kind::Fixed ? 0 : drain(now);
}

std::uint32_t BusTiming::memory_read(const Region &r, std::uint32_t address, std::uint32_t cost, std::uint64_t now) {
    std::uint32_t wait = external_wait(r, now);
    return wait + cost + (r.kind == Kind::Sdram ? open_row(r, address) : 0);
}

std::uint32_t BusTiming::line_fill(const Region &r, std::uint32_t address, std::uint64_t now) {
    // A fill starts at the line's first word, whichever word was asked for, and reads four words:
    // one non-sequential, three sequential.
    std::uint32_t start = address & ~(CacheModel::kLineBytes - 1);
    return memory_read(r, start, r.read_n[2] + 3 * r.read_s, now);
}

std::uint32_t BusTiming::other_access(std::uint32_t address, unsigned size, bool write, std::uint64_t now) {
    const Region &r = regions_[region_index(address)];
    if (asking_)
        return slow_access(r, address, size, write, now);
    std::uint32_t cost = write ? r.write_n[size_slot(size)] : r.read_n[size_slot(size)];
    return cost + (r.kind == Kind::Sdram ? open_row(r, address) : 0);
}

std::uint32_t BusTiming::slow_access(const Region &r, std::uint32_t address, unsigned size, bool write,
                                     std::uint64_t now) {
    unsigned slot = size_slot(size);
    if (write) {
        // The row charge is part of the queued cost, so it lengthens the time the buffer is busy
        // rather than stalling the core directly.
        std::uint32_t cost = r.write_n[slot] + (r.kind == Kind::Sdram ? open_row(r, address) : 0);
        if (write_buffer_ && r.buffered)
            return buffered_write(cost, now);
        return external_wait(r, now) + cost;
    }
    // A hit costs one cycle and does not wait for queued writes; only a miss reaches
    // memory_read(), which drains them first.
    if (cached(r, address))
        return cache_.read(s_.cache, address) ? 1 : line_fill(r, address, now);
    return memory_read(r, address, r.read_n[slot], now);
}

std::uint32_t BusTiming::fetch(std::uint32_t pc, bool thumb, std::uint64_t now) {
    const Region &r = regions_[region_index(pc)];
    if (cached(r, pc))
        return cache_.read(s_.cache, pc) ? 1 : line_fill(r, pc, now);
    // Charged as sequential, with no row opening; refills and slow_refetch() account for the
    // non-sequential part.
    return external_wait(r, now) + r.fetch_s[thumb];
}

std::uint32_t BusTiming::other_refill(std::uint32_t target, bool thumb, std::uint64_t now) {
    if (asking_)
        return slow_refill(target, thumb, now);
    const Region &r = regions_[region_index(target)];
    return r.fetch_n[thumb] + r.fetch_s[thumb] + (r.kind == Kind::Sdram ? open_row(r, target) : 0);
}

std::uint32_t BusTiming::slow_refill(std::uint32_t target, bool thumb, std::uint64_t now) {
    const Region &r = regions_[region_index(target)];
    std::uint32_t width = thumb ? 2 : 4;
    if (cached(r, target)) {
        std::uint32_t first = cache_.read(s_.cache, target) ? 1 : line_fill(r, target, now);
        // The second fetch is priced from the moment the first ends, and looks up its own region
        // and cache line.
        return first + fetch(target + width, thumb, now + first);
    }
    std::uint32_t first = memory_read(r, target, r.fetch_n[thumb], now);
    return first + fetch(target + width, thumb, now + first);
}

std::uint32_t BusTiming::slow_refetch(std::uint32_t next, bool thumb, std::uint64_t now) {
    const Region &r = regions_[region_index(next)];
    if (cached(r, next))
        return 0;
    // The following fetch() charges the sequential cost, so only the excess of a non-sequential
    // one is added here.
    return r.fetch_n[thumb] - r.fetch_s[thumb] + external_wait(r, now);
}

// Each word is priced at now plus the total so far, so queued writes shrink as the block proceeds.
// The region is looked up once, from the start address. Three uncached words from 32-bit SDRAM at
// CAS latency 2 cost 3 + 1 + 1 = 5, plus the row.
std::uint32_t BusTiming::slow_block(std::uint32_t start, unsigned words, bool write, std::uint64_t now) {
    const Region &r = regions_[region_index(start)];
    std::uint32_t total = 0;
    for (unsigned k = 0; k < words; ++k) {
        std::uint32_t address = start + 4 * k;
        std::uint64_t at = now + total;
        if (!write && cached(r, address)) {
            total += cache_.read(s_.cache, address) ? 1 : line_fill(r, address, at);
            continue;
        }
        std::uint32_t cost = k == 0 ? (write ? r.write_n[2] : r.read_n[2]) : (write ? r.write_s : r.read_s);
        if (k == 0 && r.kind == Kind::Sdram)
            cost += open_row(r, address);
        if (write && write_buffer_ && r.buffered)
            total += buffered_write(cost, at);
        else
            total += external_wait(r, at) + cost;
    }
    return total;
}

std::uint32_t BusTiming::multiplier(std::uint32_t rs, bool signed_rule) const {
    if (mode_ == TimingMode::Fixed)
        return 0;
    std::uint32_t m = 1;
    // Counts the low bytes of rs that matter, 1 to 4: 0x1234 gives 2. Under the signed rule
    // leading ones end the count too, so 0xffffff80 gives 1 instead of 4.
    for (unsigned top = 8; top < 32; top += 8, ++m) {
        std::uint32_t rest = rs >> top;
        if (rest == 0 || (signed_rule && rest == (~0u >> top)))
            break;
    }
    return m;
}

std::uint32_t BusTiming::interrupt_entry(std::uint32_t at, bool thumb, std::uint32_t vector, std::uint64_t now) {
    if (mode_ == TimingMode::Fixed)
        return 0;
    // The fetch at the interrupted address is paid for and thrown away; the refill at the vector
    // is in ARM state.
    std::uint32_t discarded = asking_ ? fetch(at, thumb, now) : regions_[region_index(at)].fetch_s[thumb];
    return discarded + refill(vector, false, now + discarded);
}

// Tells whether a pass of `cycles` cycles left the timing state equivalent to `before`. The result
// is how far the queued completion times move per pass, or nothing if the state differs.
std::optional<std::uint64_t> BusTiming::repeats(const State &before, std::uint64_t cycles, std::uint64_t start) const {
    if (s_.open_row != before.open_row || s_.writes != before.writes || !(s_.cache == before.cache))
        return std::nullopt;
    auto each_later_by = [&](std::uint64_t shift) {
        for (std::uint32_t k = 0; k < s_.writes; ++k)
            if (s_.write_done[k] != before.write_done[k] + shift)
                return false;
        return true;
    };
    if (each_later_by(cycles))
        return cycles;
    // An empty queue has already returned above, so writes - 1 cannot wrap here. Times that stayed
    // put are harmless if they had all passed by the start.
    if (before.write_done[before.writes - 1] <= start && each_later_by(0))
        return 0;
    return std::nullopt;
}

}  // namespace tarvo
