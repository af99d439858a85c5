// The time the ARM7TDMI's bus cycles take on the S3C44B0X: what each fetch and data access
// costs, in MCLK cycles, by the region it reaches and its width, as the memory controller's
// registers, SYSCFG's cache and write buffer and NCACHBE0/1 set them up.
//
// Modelled:
// - ROM/SRAM banks (BANKCON0-5, and 6/7 with MT = 00): a transfer takes Tacs + Tcos + Tacc +
//   Tcoh + Tcah cycles; with page mode (PMC) a sequential transfer takes Tacp.
// - SDRAM banks (BANKCON6/7 with MT = 11): a transfer to the open row takes CL + 1 cycles when
//   it starts an access and 1 cycle when it follows in sequence; a row that is not open costs
//   Trcd more, and Trp more again when another row of its internal bank was open. Each chip
//   select has four internal banks (the two address bits under the bank's size) with one open
//   row each; a row is a column's worth of halfwords (BANKCON's SCAN). Writes save the CAS
//   latency.
// - Bus width (BWSCON): a word on a 16-bit bank is two transfers, on an 8-bit bank four; a
//   halfword on an 8-bit bank two. Bank 0's width comes from the board's OM pins (16 bits).
// - The on-chip registers take 2 cycles an access, internal SRAM 1.
// - The cache (CacheModel) when SYSCFG.CM turns it on: a hit takes 1 cycle, a miss fills the
//   whole 16-byte line (one non-sequential and three sequential words) before the word is
//   used. Cacheable: everything below the chip's registers and the external banks, except
//   NCACHBE0/1's ranges (start <= address / 4 KB < end).
// - The write buffer (SYSCFG.WE): a write to an external bank retires in 1 cycle while one of
//   its 4 entries is free and drains in the background at its bank's write cost; any other
//   access to an external bank (a fetch or read that the cache does not serve) waits until the
//   buffer has drained. On-chip accesses (registers, internal SRAM) never wait for it.
// - Per instruction, as the core charges it: the fetch as the instruction starts (sequential,
//   the page's cost), each data access as it is made, the internal cycles, and after a jump the
//   non-sequential fetch at the target and the sequential one after it. After a store the next
//   fetch is non-sequential; it finds the code's row open (code and data sit in different
//   internal banks of the SDRAM: only non-sequential accesses open rows).
//
// Left out: the refresh's share of the bus (REFRESH is stored and read back; at the monitor's
// setting a refresh takes Trc = 4 cycles of every 1051, 0.4 %, and charging it would make every
// pass of a waiting loop different), the LCD's and the DMA's share of the bus, nWAIT, the
// merged I-S cycles, sequential accesses that cross an SDRAM row, and the cache's tag RAM as
// memory.
//
// The fixed timing (TimingMode::Fixed) is the old model: every instruction costs 4 cycles, its
// fetch included, and nothing else costs anything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "cpu/cache_model.h"

namespace tarvo {

enum class TimingMode { Board, Fixed };

// The registers the timing reads, as the firmware (or the monitor) left them.
struct MemorySettings {
    std::uint32_t bwscon = 0;
    std::array<std::uint32_t, 8> bankcon{0x700, 0x700, 0x700, 0x700, 0x700, 0x700, 0x18008, 0x18008};
    std::uint32_t refresh = 0xac0000, banksize = 0, mrsrb6 = 0, mrsrb7 = 0;
    std::uint32_t syscfg = 1, ncachbe0 = 0, ncachbe1 = 0;
};

class BusTiming {
public:
    // The bank 0 width the board's OM pins give, as BWSCON.DW0 reads it: 16 bits.
    static constexpr std::uint32_t kBank0Width = 1;
    // A sequential fetch that must be asked for each time (cache or write buffer on).
    static constexpr std::uint32_t kAsk = ~0u;

    // Plain data: copied to keep a moment, assigned to go back.
    struct State {
        // Per chip select (banks 6 and 7) and internal bank: the open row + 1, or 0 (none).
        std::array<std::uint32_t, 8> open_row{};
        // The cycle (on the core's count) at which each buffered write is done, oldest first.
        std::array<std::uint64_t, 4> write_done{};
        std::uint32_t writes = 0;
        CacheModel::State cache;
        bool operator==(const State &) const = default;
        TARVO_STATE_FIELDS(open_row, write_done, writes, cache)
    };

    BusTiming() { configure(TimingMode::Board, MemorySettings{}); }

    void configure(TimingMode mode, const MemorySettings &settings);
    TimingMode mode() const { return mode_; }

    // --- costs, in cycles; `now` is the core's cycle count
    // A sequential fetch of the instruction at `pc` when it is the same for the whole 4 KB page
    // (kAsk when it is not).
    std::uint32_t page_fetch(std::uint32_t pc, bool thumb) const {
        return asking_ ? kAsk : regions_[region_index(pc)].fetch_s[thumb] + fixed_cost_;
    }
    std::uint32_t fetch(std::uint32_t pc, bool thumb, std::uint64_t now);
    // The fetches after a jump to `target`: non-sequential, then sequential.
    std::uint32_t refill(std::uint32_t target, bool thumb, std::uint64_t now) {
        return fixed_cost_ ? 0 : board_refill(target, thumb, now);
    }
    // The same under the board's timing, which the caller knows is the mode.
    std::uint32_t board_refill(std::uint32_t target, bool thumb, std::uint64_t now) {
        // Most jumps land in the RAM.
        if (target - kBank6Base < dram_bytes_) [[likely]]
            return dram_refill_[thumb] + dram_row(target - kBank6Base);
        return other_refill(target, thumb, now);
    }
    // What a non-sequential fetch at `next` costs more than a sequential one (after a store),
    // when the same for the whole 4 KB page (kAsk when it is not). The fetch finds its row open:
    // the code's row stays open in its internal bank while the data's opens in another.
    std::uint32_t page_refetch(std::uint32_t pc, bool thumb) const {
        const Region &r = regions_[region_index(pc)];
        return asking_ ? kAsk : r.fetch_n[thumb] - r.fetch_s[thumb];
    }
    std::uint32_t refetch(std::uint32_t next, bool thumb, std::uint64_t now) {
        if (fixed_cost_)
            return 0;
        if (asking_)
            return slow_refetch(next, thumb, now);
        const Region &r = regions_[region_index(next)];
        return r.fetch_n[thumb] - r.fetch_s[thumb];
    }
    // One non-sequential data access of `size` bytes.
    std::uint32_t access(std::uint32_t address, unsigned size, bool write, std::uint64_t now) {
        return fixed_cost_ ? 0 : board_access(address, size, write, now);
    }
    // The same under the board's timing, which the caller knows is the mode.
    [[gnu::always_inline]] std::uint32_t board_access(std::uint32_t address, unsigned size, bool write,
                                                      std::uint64_t now) {
        const auto &cost = write ? dram_write_ : dram_read_;
        // Most accesses go to the row the last one in the RAM found open, or else to the RAM.
        if (address - hot_begin_ < hot_bytes_) [[likely]]
            return cost[size_slot(size)];
        if (address - kBank6Base < dram_bytes_) [[likely]]
            return cost[size_slot(size)] + data_row(address - kBank6Base);
        return other_access(address, size, write, now);
    }
    // A block of `words` words from `start` upward (LDM, STM): one non-sequential access, then
    // sequential ones.
    std::uint32_t block(std::uint32_t start, unsigned words, bool write, std::uint64_t now) {
        if (fixed_cost_)
            return 0;
        if (asking_)
            return slow_block(start, words, write, now);
        const Region &r = regions_[region_index(start)];
        std::uint32_t first = write ? r.write_n[2] : r.read_n[2];
        if (r.kind == Kind::Sdram)
            first += open_row(r, start);
        return first + (words - 1) * (write ? r.write_s : r.read_s);
    }
    // An internal cycle.
    static constexpr std::uint32_t kInternalCycle = 1;
    std::uint32_t internal() const { return fixed_cost_ ? 0 : kInternalCycle; }
    // The internal cycles of a multiply by `rs`: one per significant byte, the top bytes all
    // zero (or, `signed_rule`, all sign) ending it early.
    std::uint32_t multiplier(std::uint32_t rs, bool signed_rule) const;
    // Entering an interrupt before the instruction at `at`: its discarded fetch, then the
    // vector's.
    std::uint32_t interrupt_entry(std::uint32_t at, bool thumb, std::uint32_t vector, std::uint64_t now);
    // Board time passed without the core (idle, a skipped wait): the write buffer has drained.
    void settle() { s_.writes = 0, s_.write_done = {}; }
    // Passes that repeated the state were credited: the buffered writes are `cycles` later.
    void advance(std::uint64_t cycles) {
        for (std::uint32_t k = 0; k < s_.writes; ++k)
            s_.write_done[k] += cycles;
    }
    // Power-on: no row open, nothing cached or buffered.
    void clear() {
        State s;
        s.cache = CacheModel::empty();
        set_state(s);
    }

    const State &state() const { return s_; }
    void set_state(const State &state) {
        s_ = state;
        hot_bytes_ = 0;
    }
    // Whether the state now is `before` again, after a pass of `cycles` that started at cycle
    // `start`: then the pass costs the same when repeated. The answer is how much later each
    // such pass leaves the buffered writes: `cycles`, or 0 when every one was done before the
    // pass began and the pass left them as they were (they no longer cost anything).
    std::optional<std::uint64_t> repeats(const State &before, std::uint64_t cycles, std::uint64_t start) const;

private:
    enum class Kind : std::uint8_t { Fixed, Bank, Sdram };
    struct alignas(64) Region {
        Kind kind = Kind::Fixed;
        std::uint8_t select = 0;  // SDRAM: 0 for bank 6, 1 for bank 7
        std::uint8_t row_shift = 0, internal_shift = 0;
        std::uint32_t base = 0;
        std::array<std::uint32_t, 2> fetch_s{}, fetch_n{};  // ARM, Thumb
        std::array<std::uint32_t, 3> read_n{}, write_n{};   // byte, halfword, word
        std::uint32_t read_s = 0, write_s = 0;              // a word in sequence
        bool cacheable = false;
        bool buffered = false;  // writes go through the write buffer (when it is on)
    };
    static constexpr unsigned kRegions = 11;  // banks 0-7, registers, internal SRAM, nothing
    static constexpr std::uint32_t kBank6Base = 0x0c000000;
    static unsigned size_slot(unsigned size) { return size >> 1; }
    unsigned region_index(std::uint32_t address) const { return region_of_[address >> 20]; }

    Region bank_region(unsigned bank, std::uint32_t base, const MemorySettings &m) const;
    std::uint32_t other_access(std::uint32_t address, unsigned size, bool write, std::uint64_t now);
    std::uint32_t slow_access(const Region &r, std::uint32_t address, unsigned size, bool write, std::uint64_t now);
    std::uint32_t slow_block(std::uint32_t start, unsigned words, bool write, std::uint64_t now);
    std::uint32_t slow_refill(std::uint32_t target, bool thumb, std::uint64_t now);
    std::uint32_t slow_refetch(std::uint32_t next, bool thumb, std::uint64_t now);
    // Extra cycles of opening the row `address` lies in.
    std::uint32_t open_row(const Region &r, std::uint32_t address) {
        std::uint32_t offset = address - r.base;
        return row_change(s_.open_row[r.select * 4 + ((offset >> r.internal_shift) & 3)], (offset >> r.row_shift) + 1);
    }
    // The same in bank 6, as SDRAM, at `offset` into it.
    std::uint32_t dram_row(std::uint32_t offset) {
        return row_change(s_.open_row[(offset >> dram_internal_shift_) & 3], (offset >> dram_row_shift_) + 1);
    }
    // The same for a data access, whose row becomes the hot one.
    std::uint32_t data_row(std::uint32_t offset) {
        std::uint32_t extra = dram_row(offset);
        hot_slot_ = (offset >> dram_internal_shift_) & 3;
        hot_bytes_ = 1u << dram_row_shift_;
        hot_begin_ = kBank6Base + (offset & ~(hot_bytes_ - 1));
        return extra;
    }
    // `row` (+ 1) opened in an internal bank whose open row (+ 1, or 0) is `open`; the hot row
    // is forgotten when that was its bank.
    std::uint32_t row_change(std::uint32_t &open, std::uint32_t row) {
        if (open == row) [[likely]]
            return 0;
        std::uint32_t extra = open ? row_miss_ : row_closed_;
        open = row;
        if (&open == &s_.open_row[hot_slot_])
            hot_bytes_ = 0;
        return extra;
    }
    std::uint32_t other_refill(std::uint32_t target, bool thumb, std::uint64_t now);
    bool cached(const Region &r, std::uint32_t address) const;
    std::uint32_t line_fill(const Region &r, std::uint32_t address, std::uint64_t now);
    std::uint32_t drain(std::uint64_t now);
    std::uint32_t external_wait(const Region &r, std::uint64_t now);
    std::uint32_t buffered_write(std::uint32_t cost, std::uint64_t now);
    std::uint32_t memory_read(const Region &r, std::uint32_t address, std::uint32_t cost, std::uint64_t now);

    TimingMode mode_ = TimingMode::Board;
    bool asking_ = false, write_buffer_ = false;
    std::uint32_t fixed_cost_ = 0;                                    // what an instruction costs whatever it does
    std::uint32_t row_miss_ = 0, row_closed_ = 0;                     // SDRAM: Trp + Trcd, Trcd
    std::array<std::uint32_t, 2> uncached_begin_{}, uncached_end_{};  // NCACHBE, in 4 KB units
    std::array<Region, kRegions> regions_{};
    std::array<std::uint8_t, 4096> region_of_{};  // by address / 1 MB
    CacheModel cache_;
    State s_;
    // Bank 6 as SDRAM while nothing needs asking (no cache, no write buffer): the inline paths
    // cost its accesses themselves. Its size, or 0 when every access goes the long way.
    std::uint32_t dram_bytes_ = 0;
    std::uint32_t dram_row_shift_ = 0, dram_internal_shift_ = 0;
    std::array<std::uint32_t, 3> dram_read_{}, dram_write_{};  // byte, halfword, word
    std::array<std::uint32_t, 2> dram_refill_{};               // ARM, Thumb
    // The row of bank 6 a data access opened or found open last, while no access has changed
    // its internal bank's row since: [hot_begin_, hot_begin_ + hot_bytes_), and its slot.
    std::uint32_t hot_begin_ = 0, hot_bytes_ = 0, hot_slot_ = 0;
};

}  // namespace tarvo
