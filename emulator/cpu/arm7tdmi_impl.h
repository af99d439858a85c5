// The inside of the ARM7TDMI core, shared by the run loop (arm7tdmi.cpp) and the two
// instruction sets (arm_execute.cpp, thumb_execute.cpp).
//
// Every instruction is decoded once into a handler, kept per 4 KB page of code together with the
// word it was decoded from. A handler gets the instruction word and its address, with r[15]
// holding the pipeline's view of the PC (address + 8 in ARM state, + 4 in Thumb state) unless
// it is an ARM handler that does without (see kArm), and returns the address of the next
// instruction. Anything out of the ordinary (a stop, an exception, a change of state, an exit
// request) sets `limit` to zero, which ends the inner loop after the instruction; the run loop
// then looks at `stop`.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "cpu/arm7tdmi.h"

namespace tarvo::arm7 {

static_assert(std::endian::native == std::endian::little, "guest memory is read in host order");

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

struct Core;
using Handler = u32 (*)(Core &, u32 insn, u32 pc);

Handler decode_arm(u32 insn);
Handler decode_thumb(u32 insn);

// A decoded instruction. `flags` is zero on the fast path: the loop compares raw and flags in
// one go against the word in memory.
struct Decoded {
    u32 raw;
    u32 flags;
    Handler run;
};
static_assert(sizeof(Decoded) == 16);
inline constexpr u32 kStale = 1;   // decode again before running
inline constexpr u32 kMarked = 2;  // ask CoreBus::stop_at first

inline constexpr u32 kPageBits = 12;
inline constexpr u32 kPageSize = 1u << kPageBits;
inline constexpr u32 kPageMask = kPageSize - 1;
// All memory the board maps lies below 0x10002000 (internal SRAM is the highest); the page
// table covers that, everything above goes to the bus.
inline constexpr u32 kPages = 0x10002;
inline constexpr u32 kArmSlots = kPageSize / 4, kThumbSlots = kPageSize / 2;

struct CodePage {
    std::unique_ptr<Decoded[]> arm, thumb;  // allocated on the first fetch in that state
};

template <unsigned N>
inline u32 host_load(const u8 *p) {
    if constexpr (N == 4) {
        u32 v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (N == 2) {
        u16 v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return *p;
    }
}

template <unsigned N>
inline void host_store(u8 *p, u32 v) {
    if constexpr (N == 4) {
        std::memcpy(p, &v, 4);
    } else if constexpr (N == 2) {
        u16 h = static_cast<u16>(v);
        std::memcpy(p, &h, 2);
    } else {
        *p = static_cast<u8>(v);
    }
}

// A single load or store: the size and, for loads, the extension.
enum class Access : unsigned {
    StoreWord,
    StoreHalf,
    StoreByte,
    LoadSignedByte,
    LoadWord,
    LoadHalf,
    LoadByte,
    LoadSignedHalf
};
constexpr bool is_load(Access k) { return k >= Access::LoadSignedByte; }

struct Core {
    Core(Cpu &cpu, CoreBus &bus, u64 &executed, bool &exit_requested);

    CoreState &s;
    u64 count = 0;  // instructions done in this run before the one running now
    u64 limit = 0;  // the inner loop runs while the count is below it
    // Time: the cycles spent since the core was made (see BusTiming for what costs what). An
    // instruction starts only while they are below the limit; its fetch is charged as it
    // starts, each access as it is made, the internal cycles and the refill after a jump as
    // they come. The fetches of the instructions a chain of handlers runs (from `lazy_base` on)
    // are counted rather than added one by one: each costs the page's `lazy_cost`, and
    // `cycles` holds the rest (see now()).
    u64 cycles = 0;
    u64 cycle_limit = ~u64{0};
    u64 lazy_base = 1;
    u32 lazy_cost = 0;   // the page's sequential fetch, or 0 while fetches are asked for
    u32 lazy_shift = 0;  // log2 of lazy_cost, rounded up
    u64 started = 0;     // the cycles when the instruction running now started (asked fetches)
    // A sequential fetch in the loop's code page, and what a non-sequential one costs more,
    // or BusTiming::kAsk.
    u32 fetch_cost = 0, refetch_cost = 0;
    // Handlers go on to the next instruction themselves while the count is below this: at most
    // the limit, a short way past the count (so that a chain of them stays short), and no
    // further than the fetches alone may go before the cycle limit, lowered by every other
    // cycle charged on the way (so it may fall below the count). 0 while fetches are asked for
    // (the loop asks).
    std::int64_t chain_end = 0;
    // The page of code the inner loop is in: its address, host memory and decoded entries.
    u32 code_base = 0;
    const u8 *code_host = nullptr;
    const Decoded *code_slots = nullptr;
    Cpu &cpu;
    CoreBus &bus;
    u64 &executed;
    bool &exit_requested;
    bool timed = false;       // the board's timing (the fixed one charges fetches alone)
    bool watching = false;    // some page is watched: off-table accesses are asked first
    bool loop_heads = false;  // taken branches back are reported
    bool undone = false;      // the instruction stopped before doing anything: not counted
    std::optional<CoreStop> stop;
    std::optional<Arm7tdmi::StepRange> range;
    bool outside_range(u32 pc) const;

    // Host memory by page: `fetch` for instructions, `read` and `write` for data (null where
    // the page is watched, or for `write` read-only).
    std::array<u8 *, kPages> fetch{}, read{}, write{};
    std::array<bool, kPages> writable{};
    std::array<u16, kPages> watch_count{};
    u32 watched_pages = 0;  // pages with a count
    u32 watches_above = 0;  // watches reaching above the table
    std::array<std::unique_ptr<CodePage>, kPages> code;
    std::unordered_map<u32, unsigned> marks;
    BusTiming timing;

    // The run loop ends after the current instruction.
    void attend() { limit = chain_end = 0; }
    // Ends the run before the current instruction, which has changed nothing (nor spent time).
    u32 halt(CoreStop why, u32 pc) {
        stop = why;
        undone = true;
        cycles = fetch_cost != BusTiming::kAsk ? now() - fetch_cost : started;
        lazy_base = count + 1;
        attend();
        return pc;
    }

    // --- time
    // The cycles spent, the fetch of the instruction running now included (between two
    // instructions, and outside a run, lazy_base is count + 1).
    u64 now() const { return cycles + lazy_cost * (count + 1 - lazy_base); }
    // The fetch of an instruction the loop starts.
    template <bool kThumb>
    void start_instruction(u32 pc) {
        if (fetch_cost != BusTiming::kAsk) [[likely]] {
            cycles += fetch_cost;
        } else {
            started = cycles;
            cycles += timing.fetch(pc, kThumb, cycles);
        }
    }
    // How far the instruction the loop started now may chain, `chain` instructions at most.
    void bound_chain(u64 chain) {
        if (lazy_cost == 0) {
            chain_end = 0;
            return;
        }
        u64 room = cycle_limit > cycles ? cycle_limit - cycles : 0;
        u64 fetches = room ? ((room - 1) >> lazy_shift) + 1 : 0;
        chain_end = static_cast<std::int64_t>(std::min({limit, count + chain, lazy_base + std::min(fetches, chain)}));
    }
    // The chain's fetches added, once the loop has the instruction back.
    void settle_fetches() {
        cycles += lazy_cost * (count + 1 - lazy_base);
        lazy_base = count + 2;
    }
    // Cycles of the instruction running now beyond its fetch (always none under the fixed
    // timing). The chain's bound comes down by as many instructions: since each costs at least
    // a cycle, that many cycles cannot have room for more.
    [[gnu::always_inline]] void charge(u32 n) {
        if (n == 0)
            return;
        add_cycles(n);
    }
    void add_cycles(u32 n) {
        cycles += n;
        chain_end -= n;
    }
    template <Access K>
    void charge_access(u32 address);
    void charge_internal(u32 n = 1) { charge(n * timing.internal()); }
    // After a data access the next fetch, at `next`, is non-sequential.
    void charge_refetch(u32 next) { charge(refetch(next, cycles)); }
    u32 refetch(u32 next, u64 at) {
        return refetch_cost != BusTiming::kAsk ? refetch_cost : timing.refetch(next, thumb(), at);
    }
    // A block transfer of the words of `list` from `start`, and what follows it: the internal
    // cycle of a load, the non-sequential fetch after a store.
    void charge_block(u32 start, u32 list, bool to_write);
    bool halted() const { return undone; }

    bool thumb() const { return s.cpsr & psr::kT; }
    // The address of the instruction running now, from the pipeline's PC in r[15].
    u32 current() const { return s.r[15] - (thumb() ? 4 : 8); }

    // --- data accesses
    // The single accesses by kind: `quick` only on the page table (false, nothing done, where
    // the page is not on it), `access` anywhere (false: aborted, or halted()). kPlain: a plain
    // load or store, whose internal cycle or next fetch (at `next`) is charged with the access.
    template <Access K, bool kPlain = false>
    bool quick(u32 address, u32 &value, u32 next = 0);
    template <Access K>
    bool access(u32 address, u32 &value);

    // Host memory for `bytes` bytes from `address` when they lie in one page on the fast path.
    u8 *block_memory(u32 address, u32 bytes, bool to_write) const {
        u32 page = address >> kPageBits;
        if (page >= kPages || (address & kPageMask) + bytes > kPageSize)
            return nullptr;
        u8 *p = to_write ? write[page] : read[page];
        return p ? p + (address & kPageMask) : nullptr;
    }
    bool on_table(u32 address, bool to_write) const {
        u32 page = address >> kPageBits;
        return page < kPages && (to_write ? write[page] : read[page]);
    }
    // Asks about the accesses of an instruction that makes several (LDM, STM, SWP) before any of
    // them; false: the run stops before it. Then `transfer` makes each access without asking.
    bool may_access(const u32 *addresses, unsigned count, unsigned size, bool to_write);
    template <unsigned N>
    bool transfer_read(u32 address, u32 &value) {
        if (const u8 *p = block_memory(address, N, false)) {
            value = host_load<N>(p);
            return true;
        }
        return bus_read(address, N, value);
    }
    template <unsigned N>
    bool transfer_write(u32 address, u32 value) {
        if (u8 *p = block_memory(address, N, true)) {
            host_store<N>(p, value);
            return true;
        }
        return bus_write(address, N, value);
    }

    // Every call to the bus: the bus sees the count of instructions done and r[15] = `shown`
    // (the instruction's own address, as while the core waits on an access); an exit it
    // requests ends the run after the instruction.
    template <class Call>
    auto ask_bus(u32 shown, Call &&call) {
        u32 saved = s.r[15];
        s.r[15] = shown;
        executed = count;
        struct Restore {
            Core &c;
            u32 saved;
            ~Restore() {
                c.s.r[15] = saved;
                if (c.exit_requested)
                    c.attend();
            }
        } restore{*this, saved};
        return call();
    }

    // Single accesses off the page table (device registers, mostly): asked about first only
    // while something is watched.
    bool read_slow(u32 address, unsigned size, u32 &value) {
        if (watching && !may_access(&address, 1, size, false))
            return false;
        charge(timing.access(address, size, false, cycles));
        return bus_read(address, size, value);
    }
    bool write_slow(u32 address, unsigned size, u32 value) {
        if (watching && !may_access(&address, 1, size, true))
            return false;
        charge(timing.access(address, size, true, cycles));
        return bus_write(address, size, value);
    }
    bool bus_read(u32 address, unsigned size, u32 &value);
    bool bus_write(u32 address, unsigned size, u32 value);

    // --- control flow
    // A taken branch to `target` from the instruction at `pc`.
    u32 branch(u32 target, u32 pc) { return thumb() ? branch_in<true>(target, pc) : branch_in<false>(target, pc); }
    // The same where the state is known.
    template <bool kThumb>
    u32 branch_in(u32 target, u32 pc) {
        if (timed)
            add_cycles(timing.board_refill(target, kThumb, cycles));
        if (loop_heads && target <= pc) [[unlikely]]
            report_loop_head(target);
        return target;
    }
    void report_loop_head(u32 target);
    // Writes the status word; a change of state (ARM/Thumb) ends the inner loop, and unmasking
    // IRQ or FIQ ends the run, so that a pending interrupt is taken at the next boundary.
    void set_cpsr(u32 value) {
        if ((value ^ s.cpsr) & psr::kT)
            attend();
        if (s.cpsr & ~value & (psr::kI | psr::kF)) {
            exit_requested = true;
            attend();
        }
        cpu.set_cpsr(value);
    }
    // The exception return of data processing and LDM^ to the PC: CPSR from SPSR, then the PC
    // aligned for the state it restores.
    u32 return_from_exception(u32 target, u32 pc);

    // Exceptions the instruction at `at` raises; each returns the handler's address.
    u32 raise(Exception e, u32 at);
    u32 undefined(u32 at) {
        charge_internal();
        return raise(Exception::Undefined, at);
    }
    u32 data_abort(u32 at) { return raise(Exception::DataAbort, at); }
    u32 software_interrupt(u32 at);
    // The fetch at `at` found no memory: the abort's vector, or nothing when a mark stops the
    // run there first.
    std::optional<u32> prefetch_abort(u32 at);

    // --- the decode cache
    // The page's entries for ARM or Thumb state, allocated on the first fetch.
    Decoded *slots(u32 page, bool thumb_state);
    bool is_marked(u32 address) const { return !marks.empty() && marks.count(address); }
    void forget(u32 address, u64 size);
    // The entry did not match the word (or carries flags): decode again, ask about the mark.
    // False: the run stops before the instruction.
    bool refresh(Decoded &d, u32 insn, u32 pc, Handler (*decode)(u32));
};

// What an access of kind K at `address` makes of the ARM7TDMI's low address bits: the size
// and aligned address it reaches memory with, and what a load makes of the value read. A word
// load rotates; an odd halfword load rotates by 8, an odd signed one reads the byte; stores
// drop the low bits.
template <Access K>
constexpr unsigned size_of(u32 address) {
    switch (K) {
    case Access::StoreWord:
    case Access::LoadWord:
        return 4;
    case Access::StoreHalf:
    case Access::LoadHalf:
        return 2;
    case Access::LoadSignedHalf:
        return address & 1 ? 1 : 2;
    default:
        return 1;
    }
}

template <Access K>
constexpr u32 loaded(u32 raw, u32 address) {
    switch (K) {
    case Access::LoadWord:
        return std::rotr(raw, static_cast<int>(address & 3) * 8);
    case Access::LoadHalf:
        return std::rotr(raw, static_cast<int>(address & 1) * 8);
    case Access::LoadSignedByte:
        return static_cast<u32>(static_cast<std::int8_t>(raw));
    case Access::LoadSignedHalf:
        return address & 1 ? static_cast<u32>(static_cast<std::int8_t>(raw))
                           : static_cast<u32>(static_cast<std::int16_t>(raw));
    default:
        return raw;
    }
}

template <Access K>
inline void Core::charge_access(u32 address) {
    charge(timing.access(address, size_of<K>(address), !is_load(K), cycles));
}

template <Access K, bool kPlain>
[[gnu::always_inline]] inline bool Core::quick(u32 address, u32 &value, u32 next) {
    u32 page = address >> kPageBits;
    if (page >= kPages) [[unlikely]]
        return false;
    u8 *p = is_load(K) ? read[page] : write[page];
    if (!p) [[unlikely]]
        return false;
    unsigned size = size_of<K>(address);
    p += address & kPageMask & ~(size - 1);
    if constexpr (is_load(K)) {
        u32 raw = size == 4 ? host_load<4>(p) : size == 2 ? host_load<2>(p) : host_load<1>(p);
        value = loaded<K>(raw, address);
    } else if (size == 4) {
        host_store<4>(p, value);
    } else if (size == 2) {
        host_store<2>(p, value);
    } else {
        host_store<1>(p, value);
    }
    if (timed) {
        u32 cost = timing.board_access(address, size, !is_load(K), cycles);
        if constexpr (kPlain)
            cost += is_load(K) ? BusTiming::kInternalCycle : refetch(next, cycles + cost);
        add_cycles(cost);
    }
    return true;
}

template <Access K>
inline bool Core::access(u32 address, u32 &value) {
    if (quick<K>(address, value))
        return true;
    unsigned size = size_of<K>(address);
    u32 aligned = address & ~(size - 1);
    if constexpr (is_load(K)) {
        u32 raw;
        if (!read_slow(aligned, size, raw))
            return false;
        value = loaded<K>(raw, address);
        return true;
    } else {
        return write_slow(aligned, size, size == 4 ? value : value & ((1u << 8 * size) - 1));
    }
}

// Condition codes: bit f of kConditions[cond] says whether cond passes with flags f = CPSR[31:28].
inline constexpr std::array<u16, 16> kConditions = [] {
    std::array<u16, 16> table{};
    for (unsigned f = 0; f < 16; ++f) {
        bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
        bool pass[16] = {z,       !z,     c,      !c,           n,           !n,   v,    !v, c && !z,
                         !c || z, n == v, n != v, !z && n == v, z || n != v, true, false};
        for (unsigned cond = 0; cond < 16; ++cond)
            if (pass[cond])
                table[cond] |= static_cast<u16>(1u << f);
    }
    return table;
}();

inline bool condition_passes(u32 cond, u32 cpsr) { return (kConditions[cond] >> psr::flags_of(cpsr)) & 1; }

// The decoded entry of the instruction at `offset` in a page: 16 bytes for every 4 (ARM) or 2
// (Thumb) bytes of code, the offset scaled as addressing does.
template <bool kThumb, class Entry>
inline Entry &slot_at(Entry *slots, u32 offset) {
    using Byte = std::conditional_t<std::is_const_v<Entry>, const char, char>;
    return *reinterpret_cast<Entry *>(reinterpret_cast<Byte *>(slots) + offset * (kThumb ? 8 : 4));
}

// The end of a handler that runs the next instruction itself, when that is in the loop's page
// and decoded as it stands: the loop then costs no call and return, and each handler's jump to
// the next one is predicted on its own. Anything else goes back to the loop, which counts the
// instruction just done. (An ARM instruction's condition and r[15] are its handler's business:
// see kArm.)
template <bool kThumb>
[[gnu::always_inline]] inline u32 go_on(Core &c, u32 pc) {
    u64 next = c.count + 1;
    u32 offset = pc - c.code_base;
    if (static_cast<std::int64_t>(next) >= c.chain_end || offset >= kPageSize) [[unlikely]]
        return pc;
    u32 insn = kThumb ? host_load<2>(c.code_host + offset) : host_load<4>(c.code_host + offset);
    const Decoded &d = slot_at<kThumb>(c.code_slots, offset);
    if (((u64{d.flags} << 32) | d.raw) != insn) [[unlikely]]
        return pc;
    c.count = next;
    if constexpr (kThumb)
        c.s.r[15] = pc + 4;
    return d.run(c, insn, pc);
}

// Handler H, then on to the next instruction.
template <Handler H, bool kThumb>
u32 going_on(Core &c, u32 insn, u32 pc) {
    return go_on<kThumb>(c, H(c, insn, pc));
}
template <Handler H>
inline constexpr Handler kArmChained = &going_on<H, false>;
template <Handler H>
inline constexpr Handler kThumbChained = &going_on<H, true>;

// ARM handler H behind its instruction's condition: a failed one does nothing and goes on to
// the next instruction.
template <Handler H>
u32 conditional(Core &c, u32 insn, u32 pc) {
    if (!condition_passes(insn >> 28, c.s.cpsr))
        return go_on<false>(c, pc + 4);
    return H(c, insn, pc);
}
// ARM handler H with r[15] set to the pipeline's PC first.
template <Handler H>
u32 with_pipeline_pc(Core &c, u32 insn, u32 pc) {
    c.s.r[15] = pc + 8;
    return H(c, insn, pc);
}
// ARM handler H as the decoder hands it out: the check of the condition only for an instruction
// that does not always run (few do), and r[15] set first unless (kPc false) the instruction
// names no register that is the PC and the handler sets r[15] itself wherever the bus or an
// exception may see it.
template <Handler H, bool kConditional, bool kPc = true>
inline constexpr Handler kArm =
    kConditional ? (kPc ? &conditional<&with_pipeline_pc<H>> : &conditional<H>) : (kPc ? &with_pipeline_pc<H> : H);

// The barrel shifter. `carry` comes in as CPSR.C (0 or 1) and leaves as the shifter's carry.
enum Shift : unsigned { kLsl, kLsr, kAsr, kRor };

inline u32 arithmetic_shift(u32 m, u32 amount) { return static_cast<u32>(static_cast<std::int32_t>(m) >> amount); }

// By an immediate as ARM encodes it: amount 0 means LSL #0, LSR #32, ASR #32 or RRX.
inline u32 shift_by_immediate(unsigned type, u32 m, u32 amount, u32 &carry) {
    switch (type) {
    case kLsl:
        if (amount == 0)
            return m;
        carry = (m >> (32 - amount)) & 1;
        return m << amount;
    case kLsr:
        if (amount == 0) {
            carry = m >> 31;
            return 0;
        }
        carry = (m >> (amount - 1)) & 1;
        return m >> amount;
    case kAsr:
        if (amount == 0) {
            carry = m >> 31;
            return arithmetic_shift(m, 31);
        }
        carry = (m >> (amount - 1)) & 1;
        return arithmetic_shift(m, amount);
    default:
        if (amount == 0) {
            u32 v = (carry << 31) | (m >> 1);
            carry = m & 1;
            return v;
        }
        carry = (m >> (amount - 1)) & 1;
        return std::rotr(m, static_cast<int>(amount));
    }
}

// By the bottom byte of a register: 0 leaves value and carry, 32 and more shift everything out
// (ROR by a multiple of 32 leaves the value with C = bit 31).
inline u32 shift_by_register(unsigned type, u32 m, u32 amount, u32 &carry) {
    amount &= 0xff;
    if (amount == 0)
        return m;
    switch (type) {
    case kLsl:
        if (amount < 32) {
            carry = (m >> (32 - amount)) & 1;
            return m << amount;
        }
        carry = amount == 32 ? m & 1 : 0;
        return 0;
    case kLsr:
        if (amount < 32) {
            carry = (m >> (amount - 1)) & 1;
            return m >> amount;
        }
        carry = amount == 32 ? m >> 31 : 0;
        return 0;
    case kAsr:
        if (amount < 32) {
            carry = (m >> (amount - 1)) & 1;
            return arithmetic_shift(m, amount);
        }
        carry = m >> 31;
        return arithmetic_shift(m, 31);
    default:
        amount &= 31;
        carry = (amount ? m >> (amount - 1) : m >> 31) & 1;
        return std::rotr(m, static_cast<int>(amount));
    }
}

// a + b and a - b with the carry (for a subtraction: no borrow) and the overflow, as the host's
// flags give them.
inline u32 add(u32 a, u32 b, u32 &carry, u32 &overflow) {
    u32 result;
    std::int32_t ignored;
    carry = __builtin_add_overflow(a, b, &result);
    overflow = __builtin_add_overflow(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), &ignored);
    return result;
}
inline u32 subtract(u32 a, u32 b, u32 &carry, u32 &overflow) {
    u32 result;
    std::int32_t ignored;
    carry = !__builtin_sub_overflow(a, b, &result);
    overflow = __builtin_sub_overflow(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), &ignored);
    return result;
}

// a + b + carry_in, with the carry and overflow of the sum (ADC; SBC is a + ~b + carry_in).
inline u32 add_with_carry(u32 a, u32 b, u32 carry_in, u32 &carry, u32 &overflow) {
    u64 sum = u64{a} + b + carry_in;
    u32 result = static_cast<u32>(sum);
    carry = static_cast<u32>(sum >> 32);
    overflow = (~(a ^ b) & (a ^ result)) >> 31;
    return result;
}

// The CPSR with N, Z, C and V of an arithmetic result, or N, Z and C of a logical one.
inline u32 arithmetic_flags(u32 cpsr, u32 result, u32 carry, u32 overflow) {
    return (cpsr & ~psr::kFlags) | (result & psr::kN) | (result == 0 ? psr::kZ : 0) | carry << psr::kCBit |
           overflow << psr::kVBit;
}
inline u32 logical_flags(u32 cpsr, u32 result, u32 carry) {
    return (cpsr & ~(psr::kN | psr::kZ | psr::kC)) | (result & psr::kN) | (result == 0 ? psr::kZ : 0) |
           carry << psr::kCBit;
}

// Flags N and Z of a result, in place.
inline u32 nz_of(u32 result) { return (result & psr::kN) | (result == 0 ? psr::kZ : 0); }

// The registers in a list of up to 16 (std::popcount is a library call without a -m flag).
inline u32 register_count(u32 list) {
    list = list - ((list >> 1) & 0x5555);
    list = (list & 0x3333) + ((list >> 2) & 0x3333);
    list = (list + (list >> 4)) & 0x0f0f;
    return (list + (list >> 8)) & 0x1f;
}

inline void Core::charge_block(u32 start, u32 list, bool to_write) {
    charge(timing.block(start, register_count(list), to_write, cycles));
    if (to_write)
        charge_refetch(s.r[15] - (thumb() ? 2 : 4));
    else
        charge_internal();
}

// The block transfer shared by ARM LDM/STM and Thumb PUSH/POP/LDMIA/STMIA: `list` of registers
// (never empty here: an empty list has become {r15} with `bytes` = 64), from `start` upward.
struct Block {
    u32 base_register, list, start, bytes, written_back;
    bool write_back, user_bank;
    u32 pc_stored;  // what an STM stores for r15
};
// Anywhere: false when the run stops before the instruction; `aborted` when an access aborted
// (the registers then follow the ARM7TDMI's abort rules); `pc` holds a loaded r15.
bool store_block(Core &c, const Block &b, bool &aborted);
bool load_block(Core &c, const Block &b, bool &aborted, std::optional<u32> &pc);

// The common case at once: in one page on the table, the current bank. False, with nothing
// done, otherwise.
inline bool quick_store_block(Core &c, const Block &b) {
    u8 *p = c.block_memory(b.start & ~3u, register_count(b.list) * 4, true);
    if (!p || b.user_bank)
        return false;
    c.charge_block(b.start & ~3u, b.list, true);
    u8 *first = p;
    for (u32 left = b.list & 0x7fff; left; left &= left - 1, p += 4)
        host_store<4>(p, c.s.r[std::countr_zero(left)]);
    if (b.list & 0x8000)
        host_store<4>(p, b.pc_stored);
    // The base is stored as it was only when it is the first register the STM stores.
    u32 below_base = b.list & ((1u << b.base_register) - 1);
    if (b.write_back && below_base && (b.list & (1u << b.base_register)))
        host_store<4>(first + 4 * register_count(below_base), b.written_back);
    if (b.write_back)
        c.s.r[b.base_register] = b.written_back;
    return true;
}

inline bool quick_load_block(Core &c, const Block &b, std::optional<u32> &pc) {
    const u8 *p = c.block_memory(b.start & ~3u, register_count(b.list) * 4, false);
    if (!p || b.user_bank)
        return false;
    c.charge_block(b.start & ~3u, b.list, false);
    // A loaded base wins over the written-back one.
    if (b.write_back)
        c.s.r[b.base_register] = b.written_back;
    for (u32 left = b.list & 0x7fff; left; left &= left - 1, p += 4)
        c.s.r[std::countr_zero(left)] = host_load<4>(p);
    if (b.list & 0x8000)
        pc = host_load<4>(p);
    return true;
}

}  // namespace tarvo::arm7

namespace tarvo {

struct Arm7tdmi::Impl : arm7::Core {
    Impl(Cpu &cpu, CoreBus &bus, Arm7tdmi &owner) : Core(cpu, bus, owner.executed_, owner.exit_) {}
};

}  // namespace tarvo
