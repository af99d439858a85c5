// The core's run loop, page table, decode cache and marks, and the paths off the page table:
// the bus, watched pages, aborts and the block transfers with the ARM7TDMI's abort rules.
#include <algorithm>
#include <stdexcept>

#include "cpu/arm7tdmi_impl.h"

namespace tarvo {

namespace arm7 {

// The last two arguments are references to the owning Arm7tdmi's own fields: the count that
// ask_bus stores is what Arm7tdmi::executed() returns, and a request_exit() made during a bus call
// is noticed as that call returns. Those fields are initialised after impl_, so nothing here may
// read them yet.
Core::Core(Cpu &cpu_, CoreBus &bus_, u64 &executed_, bool &exit_requested_)
    : s(cpu_.state()), cpu(cpu_), bus(bus_), executed(executed_), exit_requested(exit_requested_) {}

namespace {

std::unique_ptr<Decoded[]> fresh_slots(unsigned count) {
    auto slots = std::make_unique<Decoded[]>(count);
    // make_unique leaves raw zero and run null. Without the stale flag a zero word in memory would
    // match such an entry and the loop would call a null handler.
    for (unsigned n = 0; n < count; ++n)
        slots[n].flags = kStale;
    return slots;
}

void make_stale(std::unique_ptr<Decoded[]> &slots, unsigned first, unsigned end) {
    if (slots)
        for (unsigned n = first; n < end; ++n)
            slots[n].flags |= kStale;
}

}  // namespace

// An empty result from the bus is an abort: false comes back and `value` is left untouched.
bool Core::bus_read(u32 address, unsigned size, u32 &value) {
    std::optional<u32> loaded = ask_bus(current(), [&] { return bus.load(address, size); });
    if (!loaded)
        return false;
    value = *loaded;
    return true;
}

bool Core::bus_write(u32 address, unsigned size, u32 value) {
    return ask_bus(current(), [&] { return bus.store(address, value, size); });
}

// An access on the page table needs no question, since a watched page has null data pointers and
// so is off it. Asking about all the accesses before the first is made lets halt() end the run
// with the instruction not begun; the 0 given to it is only its unused return value.
bool Core::may_access(const u32 *addresses, unsigned count, unsigned size, bool to_write) {
    if (!watching)
        return true;
    for (unsigned n = 0; n < count; ++n) {
        if (on_table(addresses[n], to_write))
            continue;
        if (ask_bus(current(), [&] { return bus.stop_before_access(addresses[n], size, to_write); })) {
            halt(CoreStop::Watch, 0);
            return false;
        }
    }
    return true;
}

void Core::report_loop_head(u32 target) {
    // The bus is told of a finished branch: with 9 instructions done before it, executed() reads
    // 10 during the call. The count then goes back because the run loop counts the branch itself.
    ++count;  // the branch has run
    bool stop_here = ask_bus(target, [&] { return bus.loop_head(target); });
    --count;
    if (stop_here) {
        stop = CoreStop::LoopHead;
        attend();
    }
}

u32 Core::return_from_exception(u32 target, u32 pc) {
    // User and system mode have no SPSR to return with (unpredictable): the state stays.
    if (bank_of(s.cpsr) != kBankUsr)
        set_cpsr(cpu.spsr());
    // The mask depends on the state just restored, so the CPSR has to be written first: a target
    // of 0x8003 becomes 0x8002 in Thumb state and 0x8000 in ARM state.
    return branch(target & (thumb() ? ~1u : ~3u), pc);
}

// After enter() r[15] holds the handler's address. The handler runs in ARM state, and the inner
// loop may be the Thumb one, so attend() ends it; as `stop` stays unset, run() carries on at the
// handler.
u32 Core::raise(Exception e, u32 at) {
    cpu.enter(e, at);
    charge(timing.refill(s.r[15], false, cycles));
    ask_bus(s.r[15], [&] { bus.exception_entered(e, at); });
    attend();
    return s.r[15];
}

u32 Core::software_interrupt(u32 at) {
    // Read before the bus call, so that the step past a served SWI has the width of the SWI
    // itself.
    bool thumb_state = thumb();
    switch (ask_bus(at, [&] { return bus.swi(at, thumb_state); })) {
    case SwiClaim::Firmware:
        return raise(Exception::Swi, at);
    case SwiClaim::Done:
        return at + (thumb_state ? 2 : 4);
    case SwiClaim::Retry:
        break;
    }
    return halt(CoreStop::HostWait, at);
}

// ARM and Thumb entries are kept apart because the same bytes decode differently in each state.
// Entries are marked stale rather than freed, so the pointer the run loop holds stays good. `page`
// must be below kPages.
Decoded *Core::slots(u32 page, bool thumb_state) {
    auto &p = code[page];
    if (!p)
        p = std::make_unique<CodePage>();
    auto &slots = thumb_state ? p->thumb : p->arm;
    if (!slots)
        slots = fresh_slots(thumb_state ? kThumbSlots : kArmSlots);
    return slots.get();
}

void Core::forget(u32 address, u64 size) {
    u64 end = std::min<u64>(u64{address} + size, u64{kPages} << kPageBits);
    for (u64 at = address; at < end;) {
        u32 page = static_cast<u32>(at >> kPageBits);
        u64 page_end = std::min<u64>(u64{page + 1} << kPageBits, end);
        if (auto &p = code[page]) {
            // Both ends round outward to whole entries. Forgetting 4 bytes at 0x1ffe takes ARM
            // entry 1023 and Thumb entry 2047 of page 1, then entry 0 of both kinds in page 2.
            u32 first = static_cast<u32>(at & kPageMask), last = static_cast<u32>(page_end - (u64{page} << kPageBits));
            make_stale(p->arm, first / 4, (last + 3) / 4);
            make_stale(p->thumb, first / 2, (last + 1) / 2);
        }
        at = page_end;
    }
}

bool Core::refresh(Decoded &d, u32 insn, u32 pc, Handler (*decode)(u32)) {
    // An entry that is only marked still matches its word and keeps its handler. A stale one gets
    // new flags from the table of marks, which is how set_mark takes effect.
    if (d.raw != insn || (d.flags & kStale)) {
        d.raw = insn;
        d.run = decode(insn);
        d.flags = is_marked(pc) ? kMarked : 0;
    }
    // A marked entry keeps its flag, so the loop's comparison fails and the bus is asked each time
    // the instruction comes up.
    if (!(d.flags & kMarked))
        return true;
    bool stop_here = ask_bus(pc, [&] { return bus.stop_at(pc); });
    if (stop_here)
        stop = CoreStop::Mark;
    return !stop_here;
}

std::optional<u32> Core::prefetch_abort(u32 at) {
    if (is_marked(at) && ask_bus(at, [&] { return bus.stop_at(at); })) {
        stop = CoreStop::Mark;
        return std::nullopt;
    }
    ask_bus(at, [&] { bus.no_code_at(at); });
    return raise(Exception::PrefetchAbort, at);
}

bool Core::outside_range(u32 pc) const {
    // The subtraction is unsigned, so one comparison covers both ends: with a range of 0x100 to
    // 0x110, a PC of 0xfc gives 0xfffffffc, far above 0x10. Code in another mode, such as an
    // exception handler, runs on without ending the step.
    return range && pc - range->begin >= range->end - range->begin && psr::mode_of(s.cpsr) == psr::mode_of(range->mode);
}

bool store_block(Core &c, const Block &b, bool &aborted) {
    u32 values[16], addresses[16];
    unsigned count = 0;
    // The base is stored as it was only when it is the first register the STM stores.
    bool stores_new_base = b.write_back && (b.list & ((1u << b.base_register) - 1));
    // Example for the base: STMIA r1!, {r0, r1} stores the written-back r1, since r0 comes before
    // it, while STMIA r1!, {r1, r2} stores the old one.
    u32 address = b.start & ~3u;
    for (unsigned r = 0; r < 16; ++r) {
        if (!(b.list & (1u << r)))
            continue;
        u32 v = r == 15 ? b.pc_stored : b.user_bank ? c.cpu.banked(psr::kUsr, r) : c.s.r[r];
        if (r == b.base_register && stores_new_base)
            v = b.written_back;
        values[count] = v;
        addresses[count++] = address;
        address += 4;
    }
    // Up to here only local arrays have been filled, so a stop leaves registers, memory and time
    // as they were.
    if (!c.may_access(addresses, count, 4, true))
        return false;
    c.charge_block(addresses[0], b.list, true);
    // An abort does not end the transfer: every write is still made.
    aborted = false;
    for (unsigned k = 0; k < count; ++k)
        if (!c.transfer_write<4>(addresses[k], values[k]))
            aborted = true;
    if (b.write_back)
        c.s.r[b.base_register] = b.written_back;
    return true;
}

bool load_block(Core &c, const Block &b, bool &aborted, std::optional<u32> &pc) {
    u32 values[16], addresses[16];
    unsigned registers[16];
    unsigned count = 0;
    u32 address = b.start & ~3u;
    for (unsigned r = 0; r < 16; ++r) {
        if (!(b.list & (1u << r)))
            continue;
        registers[count] = r;
        addresses[count++] = address;
        address += 4;
    }
    if (!c.may_access(addresses, count, 4, false))
        return false;
    c.charge_block(addresses[0], b.list, false);
    // After an abort the reads go on (each is made once) but load no register.
    aborted = false;
    // Example: LDMIA r0!, {r0, r1, r2} aborting on its third read gives 2, so r0 and r1 are
    // loaded, and r0 is then set to the written-back address at the end.
    unsigned loaded = count;  // the registers read before the first abort
    for (unsigned k = 0; k < count; ++k) {
        values[k] = 0;
        if (!c.transfer_read<4>(addresses[k], values[k]) && !aborted) {
            aborted = true;
            loaded = k;
        }
    }
    CoreState &s = c.s;
    u32 original_base = s.r[b.base_register];
    if (b.write_back)
        s.r[b.base_register] = b.written_back;
    // A loaded base wins over the written-back one.
    for (unsigned k = 0; k < loaded; ++k) {
        unsigned r = registers[k];
        // A loaded PC is handed to the caller instead of being written to r[15] here.
        if (r == 15)
            pc = values[k];
        else if (b.user_bank)
            c.cpu.set_banked(psr::kUsr, r, values[k]);
        else
            s.r[r] = values[k];
    }
    // An aborted LDM leaves the base written back (or as it was), whatever it loaded.
    if (aborted)
        s.r[b.base_register] = b.write_back ? b.written_back : original_base;
    return true;
}

namespace {

// The two instruction sets as the loop sees them.
struct ArmState {
    static constexpr bool kThumb = false;
    static constexpr u32 kWidth = 4, kPipeline = 8;
    static constexpr Handler (*kDecode)(u32) = decode_arm;
    static u32 fetch(const u8 *p) { return host_load<4>(p); }
};

struct ThumbState {
    static constexpr bool kThumb = true;
    static constexpr u32 kWidth = 2, kPipeline = 4;
    static constexpr Handler (*kDecode)(u32) = decode_thumb;
    static u32 fetch(const u8 *p) { return host_load<2>(p); }
};

// The inner loop: one instruction set, until the limit or something needing attention. It
// returns the count of instructions done. Most handlers run on to the next instruction
// themselves (go_on); the loop takes over at a new page, a fresh decode, a mark, and every
// kChain instructions, which bounds the stack of a chain of handlers that the compiler did not
// make jumps.
template <class State, bool kRange>
[[gnu::noinline]] u64 run_state(Core &c, u64 done) {
    // With a step range the chain is one instruction long, because outside_range is checked only
    // here in the loop.
    constexpr u64 kChain = kRange ? 1 : 1024;
    CoreState &s = c.s;
    u32 pc = s.r[15] & ~(State::kWidth - 1);
    u32 base = pc + kPageSize;  // no page yet
    const u8 *host = nullptr;
    Decoded *slots = nullptr;
    c.code_base = base;
    c.count = done;
    c.lazy_base = c.count + 1;
    // attend() sets the limit to zero, so this test also ends the loop after a stop, an exception
    // or a change of state.
    while (c.count < c.limit && c.cycles < c.cycle_limit) {
        if constexpr (kRange) {
            if (c.outside_range(pc)) {
                c.stop = CoreStop::LeftRange;
                break;
            }
        }
        u32 offset = pc - base;
        // The offset is unsigned, so a PC below the page wraps to a large value and is caught as
        // well.
        if (offset >= kPageSize) [[unlikely]] {
            u32 page = pc >> kPageBits;
            host = page < kPages ? c.fetch[page] : nullptr;
            if (!host) {
                // The abort counts as one instruction, and the loop ends because its vector is ARM
                // code; on a mark nothing is counted.
                std::optional<u32> vector = c.prefetch_abort(pc);
                if (vector) {
                    pc = *vector;
                    ++c.count;
                }
                break;
            }
            base = pc & ~kPageMask;
            offset = pc - base;
            slots = c.slots(page, State::kThumb);
            c.code_base = base;
            c.code_host = host;
            c.code_slots = slots;
            c.fetch_cost = c.timing.page_fetch(pc, State::kThumb);
            c.refetch_cost = c.timing.page_refetch(pc, State::kThumb);
            // A page whose fetches must be asked for gets a lazy cost of 0, which makes
            // bound_chain forbid chaining there.
            c.lazy_cost = c.fetch_cost == BusTiming::kAsk ? 0 : c.fetch_cost;
            // Rounding up keeps the chain's bound cautious: a cost of 3 gives a shift of 2, so
            // fetches are reckoned at 4 cycles.
            c.lazy_shift = c.lazy_cost > 1 ? std::bit_width(c.lazy_cost - 1) : 0;
        }
        u32 insn = State::fetch(host + offset);
        Decoded &d = slot_at<State::kThumb>(slots, offset);
        // The flags form the upper half of the comparison, so any flag, or a word overwritten
        // since it was decoded, leaves the fast path.
        if (((u64{d.flags} << 32) | d.raw) != insn) [[unlikely]] {
            if (!c.refresh(d, insn, pc, State::kDecode))
                break;
        }
        s.r[15] = pc + State::kPipeline;
        // The fetch is charged before the chain is bounded, because the bound is worked out from
        // the cycles left.
        c.start_instruction<State::kThumb>(pc);
        c.bound_chain(kChain);
        pc = d.run(c, insn, pc);
        // Must come before the count moves on. If the count was 10 and three instructions ran, it
        // is now 12 and lazy_base 11: two fetches are added, the first having been charged at the
        // start.
        c.settle_fetches();
        ++c.count;
    }
    s.r[15] = pc;
    c.lazy_base = c.count + 1;
    // The loop counts a halted instruction like any other, so it is taken off again here.
    return c.count - c.undone;
}

}  // namespace

}  // namespace arm7

using namespace arm7;

Arm7tdmi::Arm7tdmi(Cpu &cpu, CoreBus &bus) : cpu_(cpu), impl_(std::make_unique<Impl>(cpu, bus, *this)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
Arm7tdmi::~Arm7tdmi() = default;

void Arm7tdmi::map(std::uint32_t base, std::span<std::uint8_t> memory, bool writable) {
    if ((base & kPageMask) || (memory.size() & kPageMask) || u64{base} + memory.size() > u64{kPages} << kPageBits)
        throw std::invalid_argument("the core maps whole 4 KB pages below 0x10002000");
    Impl &c = *impl_;
    for (u64 offset = 0; offset < memory.size(); offset += kPageSize) {
        u32 page = static_cast<u32>((base + offset) >> kPageBits);
        u8 *host = memory.data() + offset;
        c.fetch[page] = host;
        c.writable[page] = writable;
        // Watched pages stay off the data tables through a new mapping; instruction fetches still
        // use the host memory directly.
        c.read[page] = c.watch_count[page] ? nullptr : host;
        c.write[page] = c.watch_count[page] || !writable ? nullptr : host;
    }
    c.forget(base, memory.size());
}

Arm7tdmi::Run Arm7tdmi::run(std::uint64_t budget, std::uint64_t cycle_budget) {
    Impl &c = *impl_;
    executed_ = 0;
    exit_ = false;
    c.loop_heads = loop_heads_;
    c.timed = c.timing.mode() == TimingMode::Board;
    c.range = range_;
    c.stop.reset();
    // The sum saturates, as the default cycle budget would otherwise wrap past zero.
    c.cycle_limit = cycle_budget > ~u64{0} - c.cycles ? ~u64{0} : c.cycles + cycle_budget;
    u64 done = 0;
    while (done < budget && !c.stop && !exit_ && c.cycles < c.cycle_limit) {
        c.undone = false;
        // Set anew on each pass, since attend() may have zeroed it. `done` is the run's total,
        // passed in and returned, not the share of one pass.
        c.limit = budget;
        if (cpu_.thumb())
            done = range_ ? run_state<ThumbState, true>(c, done) : run_state<ThumbState, false>(c, done);
        else
            done = range_ ? run_state<ArmState, true>(c, done) : run_state<ArmState, false>(c, done);
    }
    executed_ = done;
    // A recorded stop outranks an exit. Exit is also the answer when the program unmasks IRQ or
    // FIQ, because set_cpsr requests one.
    return {done, c.stop ? *c.stop : exit_ ? CoreStop::Exit : CoreStop::Budget};
}

std::uint64_t Arm7tdmi::cycles() const { return impl_->now(); }

void Arm7tdmi::spend(std::uint64_t cycles) { impl_->cycles += cycles; }

void Arm7tdmi::set_cycles(std::uint64_t cycles) { impl_->cycles = cycles; }

BusTiming &Arm7tdmi::timing() { return impl_->timing; }

const BusTiming &Arm7tdmi::timing() const { return impl_->timing; }

void Arm7tdmi::set_mark(std::uint32_t address, bool on) {
    Impl &c = *impl_;
    auto found = c.marks.find(address);
    // Only the last owner's removal erases the mark; while others remain, or if none was set,
    // nothing needs decoding again.
    if (on)
        ++c.marks[address];
    else if (found != c.marks.end() && --found->second == 0)
        c.marks.erase(found);
    else
        return;
    // The whole word is forgotten, one ARM and two Thumb entries, so that refresh works out their
    // flags again. An entry left with zero flags would run straight past a new mark.
    c.forget(address & ~3u, 4);
}

bool Arm7tdmi::marked(std::uint32_t address) const { return impl_->is_marked(address); }

void Arm7tdmi::watch_pages(std::uint32_t address, std::uint32_t length, bool on) {
    Impl &c = *impl_;
    if (length == 0)
        return;
    // The last page is inclusive and computed in 64 bits: 4 bytes at 0x1ffe cover pages 1 and 2,
    // and a range ending at the top of the address space does not wrap.
    u64 first = address >> kPageBits, last = (u64{address} + length - 1) >> kPageBits;
    // Above the table every access goes to the bus anyway: such a watch only switches the
    // asking on.
    if (last >= kPages) {
        if (on)
            ++c.watches_above;
        else if (c.watches_above > 0)
            --c.watches_above;
    }
    for (u64 page = first; page <= last && page < kPages; ++page) {
        u16 &count = c.watch_count[page];
        if (on) {
            // The total moves only when a page's own count leaves or returns to zero, so
            // overlapping watches count a page once.
            c.watched_pages += count == 0;
            ++count;
        } else if (count > 0) {
            --count;
            c.watched_pages -= count == 0;
        }
        // The fetch table keeps the host pointer during a watch, and the data pointers are
        // restored from it when the last watch goes.
        u8 *host = c.fetch[page];
        c.read[page] = count ? nullptr : host;
        c.write[page] = count || !c.writable[page] ? nullptr : host;
    }
    c.watching = c.watched_pages + c.watches_above > 0;
}

}  // namespace tarvo
