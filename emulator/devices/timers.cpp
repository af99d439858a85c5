#include "devices/timers.h"

#include "board.h"
#include "devices/clock_power.h"
#include "devices/intc.h"

namespace tarvo {

namespace {

constexpr unsigned kTimersClockBit = 3;  // CLKCON
constexpr std::uint32_t kStart = 1u << 0;
constexpr std::uint32_t kManualUpdate = 1u << 1;
constexpr std::uint32_t kAutoReload = 1u << 3;
constexpr std::uint32_t kFirstBufferOffset = 0x0c;
constexpr std::uint32_t kTimer5Offset = 0x48;  // TCNTB5; timer 5 has no compare buffer

enum class BufferKind { Count, Compare, Observation };
struct BufferSlot {
    unsigned timer;
    BufferKind kind;
};

// The timer and the kind of a register at or above TCNTB0.
BufferSlot buffer_slot(std::uint32_t offset) {
    if (offset >= kTimer5Offset)
        return {5, offset == kTimer5Offset ? BufferKind::Count : BufferKind::Observation};
    std::uint32_t rel = offset - kFirstBufferOffset;
    return {rel / 12, static_cast<BufferKind>((rel % 12) / 4)};
}

std::uint32_t count_buffer_offset(unsigned n) { return n < 5 ? kFirstBufferOffset + 12 * n : kTimer5Offset; }

}  // namespace

const RegisterInfo Timers::kRegisters[] = {
    {0x00, "TCFG0", 0, 0xffffffff},  {0x04, "TCFG1", 0, 0x0fffffff},  {0x08, "TCON", 0, 0x07ffff1f},
    {0x0c, "TCNTB0", 0, 0xffff},     {0x10, "TCMPB0", 0, 0xffff},     {0x14, "TCNTO0", 0, 0},
    {0x18, "TCNTB1", 0, 0xffff},     {0x1c, "TCMPB1", 0, 0xffff},     {0x20, "TCNTO1", 0, 0},
    {0x24, "TCNTB2", 0, 0xffff},     {0x28, "TCMPB2", 0, 0xffff},     {0x2c, "TCNTO2", 0, 0},
    {0x30, "TCNTB3", 0, 0xffff},     {0x34, "TCMPB3", 0, 0xffff},     {0x38, "TCNTO3", 0, 0},
    {0x3c, "TCNTB4", 0, 0xffff},     {0x40, "TCMPB4", 0, 0xffff},     {0x44, "TCNTO4", 0, 0},
    {0x48, "TCNTB5", 0, 0xffff},     {0x4c, "TCNTO5", 0, 0},
};

Time Timers::Rate::duration(std::uint64_t ticks) const {
    unsigned __int128 ps = static_cast<unsigned __int128>(ticks) * divide * kSecond;
    return static_cast<Time>((ps + mclk - 1) / mclk);
}

std::uint64_t Timers::Rate::ticks_in(Time span) const {
    unsigned __int128 scaled = static_cast<unsigned __int128>(span) * mclk;
    return static_cast<std::uint64_t>(scaled / (static_cast<unsigned __int128>(divide) * kSecond));
}

Timers::Timers(Board &board) : board_(board), regs_(kRegisters) {}

void Timers::reset() {
    for (auto &t : timers_)
        board_.scheduler().cancel(t.expiry);
    timers_ = {};
    regs_.reset();
}

std::uint16_t Timers::count_buffer(unsigned n) const {
    return static_cast<std::uint16_t>(regs_[regs_.index_of(count_buffer_offset(n))]);
}

// Timer 5 has no inverter: its auto-reload bit sits where the others' inverter is.
std::uint32_t Timers::tcon_bits(unsigned n) const {
    std::uint32_t bits = (regs_[TCON] >> tcon_shift(n)) & 0xf;
    if (n == 5)
        bits = (bits & (kStart | kManualUpdate)) | ((bits & 0x4) ? kAutoReload : 0);
    return bits;
}

Timers::Rate Timers::rate_for(unsigned n) const {
    if (!board_.clock_power().clocked(kTimersClockBit))
        return {};
    std::uint32_t prescaler = (regs_[TCFG0] >> (8 * (n / 2))) & 0xff;
    std::uint32_t mux = (regs_[TCFG1] >> (4 * n)) & 0xf;
    std::uint32_t divider = mux < 4 ? 2u << mux : (n < 4 ? 32u : 0u);
    if (divider == 0)
        return {};
    return {board_.scheduler().mclk(), (prescaler + 1) * divider};
}

void Timers::clock_changed() { apply_rates(); }

// A timer whose rate changed keeps its count and goes on from now at the new rate.
void Timers::apply_rates() {
    for (unsigned n = 0; n < kCount; ++n) {
        Rate rate = rate_for(n);
        if (rate == timers_[n].rate)
            continue;
        catch_up(n);
        freeze(n);
        timers_[n].rate = rate;
        resume(n);
    }
}

std::uint16_t Timers::count(unsigned n) {
    apply_rates();
    catch_up(n);
    return current_count(n);
}

std::uint16_t Timers::current_count(unsigned n) const {
    const Timer &t = timers_[n];
    if (!t.moving)
        return t.count;
    Time now = board_.scheduler().now();
    if (now < t.anchor)
        return 0;  // in the tick between reaching 0 and the reload
    std::uint64_t ticks = t.rate.ticks_in(now - t.anchor);
    return ticks >= t.anchor_count ? 0 : static_cast<std::uint16_t>(t.anchor_count - ticks);
}

// Handles every expiry due by now that its event has not handled yet (an access can come a few
// instructions after the instant, before the event runs).
void Timers::catch_up(unsigned n) {
    Timer &t = timers_[n];
    while (t.moving && expiry_time(t) <= board_.scheduler().now()) {
        board_.scheduler().cancel(t.expiry);
        t.expiry = 0;
        expire(n);
    }
}

void Timers::expire(unsigned n) {
    Timer &t = timers_[n];
    board_.intc().pulse(interrupt_bit(n));
    if (tcon_bits(n) & kAutoReload) {
        t.anchor += t.rate.duration(t.anchor_count);
        t.anchor_count = count_buffer(n);
        schedule(n);
    } else {
        t.moving = t.running = false;
        t.count = 0;
    }
}

void Timers::schedule(unsigned n) {
    Timer &t = timers_[n];
    board_.scheduler().cancel(t.expiry);
    t.expiry = board_.scheduler().at(expiry_time(t), [this, n] {
        timers_[n].expiry = 0;
        apply_rates();
        catch_up(n);
    });
}

void Timers::freeze(unsigned n) {
    Timer &t = timers_[n];
    if (!t.moving)
        return;
    t.count = current_count(n);
    t.moving = false;
    board_.scheduler().cancel(t.expiry);
    t.expiry = 0;
}

void Timers::resume(unsigned n) {
    Timer &t = timers_[n];
    if (!t.running || t.moving || t.rate.divide == 0)
        return;
    Time now = board_.scheduler().now();
    if (t.count != 0) {
        t.anchor = now;
        t.anchor_count = t.count;
    } else if (tcon_bits(n) & kAutoReload) {
        t.anchor = now + t.rate.duration(1);
        t.anchor_count = count_buffer(n);
    } else {
        t.running = false;
        return;
    }
    t.moving = true;
    schedule(n);
}

void Timers::write_tcon(std::uint32_t value) {
    std::array<std::uint32_t, kCount> before{};
    for (unsigned n = 0; n < kCount; ++n) {
        catch_up(n);
        before[n] = tcon_bits(n);
    }
    regs_.store(TCON, value);
    for (unsigned n = 0; n < kCount; ++n) {
        Timer &t = timers_[n];
        std::uint32_t bits = tcon_bits(n);
        if (bits & kManualUpdate) {
            freeze(n);
            t.running = false;
            t.count = count_buffer(n);
        } else if (!(bits & kStart)) {
            freeze(n);
            t.running = false;
        } else if (!(before[n] & kStart) || (before[n] & kManualUpdate)) {
            t.running = true;
            resume(n);
        }
    }
}

// A new count buffer shows at once under a manual update, and is the next reload if one is due.
void Timers::write_count_buffer(unsigned n) {
    Timer &t = timers_[n];
    if (tcon_bits(n) & kManualUpdate) {
        t.count = count_buffer(n);
    } else if (t.moving && board_.scheduler().now() < t.anchor) {
        t.anchor_count = count_buffer(n);
        schedule(n);
    }
}

std::uint32_t Timers::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    if (offset >= kFirstBufferOffset) {
        BufferSlot slot = buffer_slot(offset & ~3u);
        if (slot.kind == BufferKind::Observation)
            return lane(count(slot.timer), offset, size);
    }
    return lane(regs_[i], offset, size);
}

void Timers::write(std::uint32_t offset, std::uint32_t value, unsigned) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    apply_rates();
    if (i == TCON) {
        write_tcon(value);
    } else if (i == TCFG0 || i == TCFG1) {
        regs_.store(i, value);
        apply_rates();
    } else if (BufferSlot slot = buffer_slot(offset & ~3u); slot.kind == BufferKind::Count) {
        catch_up(slot.timer);
        regs_.store(i, value);
        write_count_buffer(slot.timer);
    } else {
        regs_.store(i, value);
    }
}

}  // namespace tarvo
