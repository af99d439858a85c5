#include "devices/timers.h"

#include <string>

namespace tarvo {

namespace {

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
    // Three registers of four bytes per timer: 0x20 gives rel 20, so timer 1 and kind 2, its
    // observation. An offset below 0x0c would wrap, so callers rule it out first.
    std::uint32_t rel = offset - kFirstBufferOffset;
    return {rel / 12, static_cast<BufferKind>((rel % 12) / 4)};
}

// TCNTO0..5: the live counts.
bool is_observation(std::uint32_t offset) {
    return offset >= kFirstBufferOffset && buffer_slot(offset & ~3u).kind == BufferKind::Observation;
}

std::uint32_t count_buffer_offset(unsigned n) { return n < 5 ? kFirstBufferOffset + 12 * n : kTimer5Offset; }

// TCFG0: the prescalers of timers 0 and 1, 2 and 3, 4 and 5, and the dead zone's length.
constexpr Field kPrescalers[3] = {{"PRESCALER0", 0, 8}, {"PRESCALER1", 8, 8}, {"PRESCALER2", 16, 8}};
constexpr Field kDeadZoneLength{"DEADZONE", 24, 8};
// TCFG1: each timer's divider (0 1/2, 1 1/4, 2 1/8, 3 1/16, 4..7 the fifth input: 1/32, external
// on timers 4 and 5), and the timer whose DMA requests replace its interrupt (0 none, n timer n-1).
constexpr Field kDividers[Timers::kCount] = {{"MUX0", 0, 4},  {"MUX1", 4, 4},  {"MUX2", 8, 4},
                                             {"MUX3", 12, 4}, {"MUX4", 16, 4}, {"MUX5", 20, 4}};
constexpr Field kDmaTimer{"DMA", 24, 4};

// TCON: each timer's start, manual update, output inverter and auto reload, and timer 0's dead
// zone. Timer 5 has no inverter (an empty field): its auto reload sits where the others'
// inverter is.
struct TimerControl {
    Field start, update, invert, reload;
};
constexpr TimerControl kControls[Timers::kCount] = {
    {{"START0", 0, 1}, {"UPDATE0", 1, 1}, {"INVERT0", 2, 1}, {"RELOAD0", 3, 1}},
    {{"START1", 8, 1}, {"UPDATE1", 9, 1}, {"INVERT1", 10, 1}, {"RELOAD1", 11, 1}},
    {{"START2", 12, 1}, {"UPDATE2", 13, 1}, {"INVERT2", 14, 1}, {"RELOAD2", 15, 1}},
    {{"START3", 16, 1}, {"UPDATE3", 17, 1}, {"INVERT3", 18, 1}, {"RELOAD3", 19, 1}},
    {{"START4", 20, 1}, {"UPDATE4", 21, 1}, {"INVERT4", 22, 1}, {"RELOAD4", 23, 1}},
    {{"START5", 24, 1}, {"UPDATE5", 25, 1}, {}, {"RELOAD5", 26, 1}},
};
constexpr Field kDeadZone{"DEADZONE", 4, 1};

// What TCON says of one timer.
struct Control {
    bool start, update, reload;
};

Control control_of(std::uint32_t tcon, unsigned n) {
    const TimerControl &c = kControls[n];
    return {c.start.of(tcon) != 0, c.update.of(tcon) != 0, c.reload.of(tcon) != 0};
}

constexpr Field kTcfg0Fields[] = {kPrescalers[0], kPrescalers[1], kPrescalers[2], kDeadZoneLength};
constexpr Field kTcfg1Fields[] = {kDividers[0], kDividers[1], kDividers[2], kDividers[3],
                                  kDividers[4], kDividers[5], kDmaTimer};

// TCON's fields in bit order: timer 0's, the dead zone, then the other timers'.
constexpr auto kTconFields = [] {
    std::array<Field, 24> fields{};
    std::size_t k = 0;
    for (const TimerControl &c : kControls) {
        for (const Field &f : {c.start, c.update, c.invert, c.reload})
            if (f.width != 0)
                fields[k++] = f;
        if (&c == &kControls[0])
            fields[k++] = kDeadZone;
    }
    return fields;
}();
static_assert(kTconFields.back().name == kControls[5].reload.name, "every TCON field listed");

}  // namespace

const RegisterInfo Timers::kRegisters[20] = {
    {0x00, "TCFG0", 0, 0xffffffff, 0, kTcfg0Fields},
    {0x04, "TCFG1", 0, 0x0fffffff, 0, kTcfg1Fields},
    {0x08, "TCON", 0, 0x07ffff1f, 0, kTconFields},
    {0x0c, "TCNTB0", 0, 0xffff},
    {0x10, "TCMPB0", 0, 0xffff},
    {0x14, "TCNTO0", 0, 0},
    {0x18, "TCNTB1", 0, 0xffff},
    {0x1c, "TCMPB1", 0, 0xffff},
    {0x20, "TCNTO1", 0, 0},
    {0x24, "TCNTB2", 0, 0xffff},
    {0x28, "TCMPB2", 0, 0xffff},
    {0x2c, "TCNTO2", 0, 0},
    {0x30, "TCNTB3", 0, 0xffff},
    {0x34, "TCMPB3", 0, 0xffff},
    {0x38, "TCNTO3", 0, 0},
    {0x3c, "TCNTB4", 0, 0xffff},
    {0x40, "TCMPB4", 0, 0xffff},
    {0x44, "TCNTO4", 0, 0},
    {0x48, "TCNTB5", 0, 0xffff},
    {0x4c, "TCNTO5", 0, 0},
};

// Rounds up, so that ticks_in() of the result gives at least the ticks asked for and a count has
// reached 0 when its expiry is due.
Time Timers::Rate::duration(std::uint64_t ticks) const {
    unsigned __int128 ps = static_cast<unsigned __int128>(ticks) * divide * kSecond;
    return static_cast<Time>((ps + mclk - 1) / mclk);
}

std::uint64_t Timers::Rate::ticks_in(Time span) const {
    unsigned __int128 scaled = static_cast<unsigned __int128>(span) * mclk;
    return static_cast<std::uint64_t>(scaled / (static_cast<unsigned __int128>(divide) * kSecond));
}

Timers::Timers(Scheduler &clock, ClockGate gate, std::array<IrqLine, kCount> irqs, DeviceLog log)
    : clock_(clock), gate_(gate), irqs_(irqs), log_(std::move(log)), regs_(kRegisters) {
    gate_.on_change([this] { apply_rates(); });
    reset();
}

// The counters stop; each timer's rate is taken from the clock as it is now.
void Timers::reset() {
    // Cancel first: clearing timers_ discards the event ids, and a leftover event would still act
    // on the reset timer.
    for (auto &t : timers_)
        clock_.cancel(t.expiry);
    timers_ = {};
    regs_.reset();
    apply_rates();
}

void Timers::save(StateWriter &out) const {
    out(regs_, timers_);
    for (const Timer &t : timers_)
        out(clock_.place(t.expiry));
}

void Timers::restore(StateReader &in) {
    in(regs_, timers_);
    for (unsigned n = 0; n < kCount; ++n) {
        const Timer &t = timers_[n];
        in.require(t.rate.divide == 0 || t.rate.mclk != 0, "a timer ticking with no clock");
        in.require(!t.moving || t.rate.divide != 0, "a timer counting with no rate");
        // Every expiry due has been handled: one long past would be caught up period by period.
        in.require(!t.moving || expiry_time(t) >= clock_.now(), "a timer past its expiry");
        std::optional<Scheduler::Place> expiry;
        in(expiry);
        clock_.rearm(timers_[n].expiry, expiry, expiry_work(n));
    }
}

std::uint16_t Timers::count_buffer(unsigned n) const {
    return static_cast<std::uint16_t>(regs_[regs_.index_of(count_buffer_offset(n))]);
}

bool Timers::auto_reload(unsigned n) const { return control_of(regs_[TCON], n).reload; }

Timers::Rate Timers::rate_for(unsigned n) const {
    if (!gate_.running())
        return {};
    std::uint32_t prescaler = kPrescalers[n / 2].of(regs_[TCFG0]);
    std::uint32_t mux = kDividers[n].of(regs_[TCFG1]);
    std::uint32_t divider = mux < 4 ? 2u << mux : (n < 4 ? 32u : 0u);
    if (divider == 0)
        return {};
    return {gate_.mclk(), (prescaler + 1) * divider};
}

// A timer whose rate changed keeps its count and goes on from now at the new rate.
void Timers::apply_rates() {
    for (unsigned n = 0; n < kCount; ++n) {
        Rate rate = rate_for(n);
        if (rate == timers_[n].rate)
            continue;
        // Due expiries and the count must be worked out at the old rate before it is replaced;
        // resume() then anchors that count at the present.
        catch_up(n);
        freeze(n);
        timers_[n].rate = rate;
        resume(n);
    }
}

std::uint16_t Timers::count(unsigned n) {
    catch_up(n);
    return current_count(n);
}

std::uint16_t Timers::current_count(unsigned n) const {
    const Timer &t = timers_[n];
    if (!t.moving)
        return t.count;
    Time now = clock_.now();
    if (now < t.anchor)
        return 0;  // in the tick between reaching 0 and the reload
    std::uint64_t ticks = t.rate.ticks_in(now - t.anchor);
    return ticks >= t.anchor_count ? 0 : static_cast<std::uint16_t>(t.anchor_count - ticks);
}

// Handles every expiry due by now that its event has not handled yet (an access can come a few
// instructions after the instant, before the event runs).
void Timers::catch_up(unsigned n) {
    Timer &t = timers_[n];
    while (t.moving && expiry_time(t) <= clock_.now()) {
        clock_.cancel(t.expiry);
        t.expiry = 0;
        expire(n);
    }
}

void Timers::expire(unsigned n) {
    Timer &t = timers_[n];
    irqs_[n].pulse();
    if (auto_reload(n)) {
        t.anchor += t.rate.duration(t.anchor_count);
        t.anchor_count = count_buffer(n);
        // A reload of 0 reaches 0 again at the next tick, never twice in one instant.
        if (t.anchor_count == 0)
            t.anchor += t.rate.duration(1);
        schedule(n);
    } else {
        t.moving = t.running = false;
        t.count = 0;
    }
}

void Timers::schedule(unsigned n) {
    Timer &t = timers_[n];
    clock_.cancel(t.expiry);
    t.expiry = clock_.at(expiry_time(t), expiry_work(n));
}

Scheduler::Callback Timers::expiry_work(unsigned n) {
    return [this, n] {
        timers_[n].expiry = 0;
        catch_up(n);
    };
}

void Timers::freeze(unsigned n) {
    Timer &t = timers_[n];
    if (!t.moving)
        return;
    // The count must be taken while moving is still set, or current_count() would return the stale
    // stored one. running is left alone, so a timer halted only by its clock can resume.
    t.count = current_count(n);
    t.moving = false;
    clock_.cancel(t.expiry);
    t.expiry = 0;
}

void Timers::resume(unsigned n) {
    Timer &t = timers_[n];
    if (!t.running || t.moving || t.rate.divide == 0)
        return;
    Time now = clock_.now();
    if (t.count != 0) {
        t.anchor = now;
        t.anchor_count = t.count;
    } else if (auto_reload(n)) {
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
    for (unsigned n = 0; n < kCount; ++n)
        catch_up(n);
    std::uint32_t before = regs_[TCON];
    regs_.store(TCON, value);
    for (unsigned n = 0; n < kCount; ++n) {
        Timer &t = timers_[n];
        Control was = control_of(before, n), is = control_of(regs_[TCON], n);
        if (is.update) {
            freeze(n);
            t.running = false;
            t.count = count_buffer(n);
        } else if (!is.start) {
            freeze(n);
            t.running = false;
        } else if (!was.start || was.update) {
            t.running = true;
            resume(n);
        }
    }
}

// A new count buffer shows at once under a manual update, and is the next reload if one is due.
void Timers::write_count_buffer(unsigned n) {
    Timer &t = timers_[n];
    if (control_of(regs_[TCON], n).update) {
        t.count = count_buffer(n);
    } else if (t.moving && clock_.now() < t.anchor) {
        t.anchor_count = count_buffer(n);
        schedule(n);
    }
}

// Reading a live count can settle a due expiry, which pulses an interrupt line and changes the
// timer.
bool Timers::pure_read(std::uint32_t offset) const { return !is_observation(offset); }

std::uint32_t Timers::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    if (is_observation(offset))
        return lane(count(buffer_slot(offset & ~3u).timer), offset, size);
    return regs_.read(i, offset, size);
}

void Timers::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    std::uint32_t word = regs_.word_written(i, offset, value, size);
    if (i == TCON) {
        write_tcon(word);
    } else if (i == TCFG0 || i == TCFG1) {
        // No catch_up() is needed before this store: each timer holds its own copy of the rate,
        // and apply_rates() settles with that.
        regs_.store(i, word);
        apply_rates();
        report_unmodelled_inputs();
    } else if (BufferSlot slot = buffer_slot(offset & ~3u); slot.kind == BufferKind::Count) {
        // An expiry already due must reload the old buffer value, so it is handled before the
        // store.
        catch_up(slot.timer);
        regs_.store(i, word);
        write_count_buffer(slot.timer);
    } else {
        regs_.store(i, word);
    }
}

void Timers::report_unmodelled_inputs() {
    std::uint32_t tcfg1 = regs_[TCFG1];
    if (unsigned dma = kDmaTimer.of(tcfg1); dma >= 1 && dma <= kCount)
        log_.warn_once("dma",
                       "DMA requests of timer " + std::to_string(dma - 1) + " are not modelled; it interrupts instead",
                       LogKind::NotModelled);
    for (unsigned n = 4; n < kCount; ++n)
        if (kDividers[n].of(tcfg1) >= 4)
            log_.warn_once("external clock " + std::to_string(n),
                           "timer " + std::to_string(n) + "'s external clock input is not connected; it does not count",
                           LogKind::NotModelled);
}

}  // namespace tarvo
