#include "devices/watchdog.h"

#include <algorithm>

namespace tarvo {

namespace {

// WTCON: a reset and an interrupt at expiry, the divider (16, 32, 64, 128), the count enabled,
// the prescaler (divides by its value + 1).
constexpr Field kResetEnable{"RESET", 0, 1}, kInterrupt{"INTERRUPT", 2, 1}, kDivider{"DIVIDER", 3, 2},
    kEnable{"ENABLE", 5, 1}, kPrescaler{"PRESCALER", 8, 8};

constexpr Field kWtconFields[] = {kResetEnable, kInterrupt, kDivider, kEnable, kPrescaler};

}  // namespace

const RegisterInfo Watchdog::kRegisters[3] = {
    {0x0, "WTCON", 0x8021, 0x0000ff3d, 0, kWtconFields},
    {0x4, "WTDAT", 0x8000, 0x0000ffff},
    {0x8, "WTCNT", 0x8000, 0x0000ffff},
};

Watchdog::Watchdog(Scheduler &clock, ClockTree &clocks, IrqLine irq, std::function<void()> request_reset)
    : clock_(clock), clocks_(clocks), irq_(irq), request_reset_(std::move(request_reset)), regs_(kRegisters) {
    clocks_.on_change([this] { mclk_changed(); });
    reset();
}

void Watchdog::reset() {
    clock_.cancel(expiry_);
    expiry_ = 0;
    regs_.reset();
    // The reset value 0x8021 has the enable bit set, so this begins a countdown: prescaler 0x80
    // and divider 16 give 129 x 16 = 2064 cycles a count.
    start();
}

void Watchdog::save(StateWriter &out) const { out(regs_, started_, count_time_, timed_at_, clock_.place(expiry_)); }

void Watchdog::restore(StateReader &in) {
    std::optional<Scheduler::Place> expiry;
    in(regs_, started_, count_time_, timed_at_, expiry);
    in.require(count_time_ != 0 || !running(), "a watchdog counting in no time");
    clock_.rearm(expiry_, expiry, [this] { expire(); });
}

bool Watchdog::running() const { return kEnable.of(regs_[WTCON]); }

std::uint32_t Watchdog::count() const {
    if (!running())
        return regs_[WTCNT];
    Time elapsed = (clock_.now() - started_) / count_time_;
    // Capped at the register's value: a start from 0 still runs for one count, and must not wrap
    // below 0.
    return regs_[WTCNT] - static_cast<std::uint32_t>(std::min<Time>(elapsed, regs_[WTCNT]));
}

std::uint32_t Watchdog::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    return lane(i == WTCNT ? count() : regs_[i], offset, size);
}

void Watchdog::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    // Comes before the write because count() needs the old WTCON and the old count time.
    freeze();
    regs_.write(i, offset, value, size);
    start();
}

// Stops the count where it is now.
void Watchdog::freeze() {
    // started_ stays as it was, so while enabled a start() must follow, or count() would take the
    // same time off twice.
    regs_[WTCNT] = count();
    clock_.cancel(expiry_);
    expiry_ = 0;
}

// Counts on from regs_[WTCNT] when enabled, with the prescaler and divider of WTCON.
void Watchdog::start() {
    if (!running())
        return;
    std::uint32_t wtcon = regs_[WTCON];
    std::uint64_t prescaler = kPrescaler.of(wtcon);
    std::uint64_t divider = 16u << kDivider.of(wtcon);
    count_time_ = clock_.cycles((prescaler + 1) * divider);
    timed_at_ = clocks_.mclk();
    started_ = clock_.now();
    Time counts = std::max<std::uint32_t>(regs_[WTCNT], 1);
    expiry_ = clock_.after(counts * count_time_, [this] { expire(); });
}

void Watchdog::expire() {
    expiry_ = 0;
    regs_[WTCNT] = regs_[WTDAT];
    start();
    if (kInterrupt.of(regs_[WTCON]))
        irq_.pulse();
    if (kResetEnable.of(regs_[WTCON]))
        request_reset_();
}

// The board's clock already runs at the new MCLK: the counts from now on take their new time.
void Watchdog::mclk_changed() {
    if (!running() || clocks_.mclk() == timed_at_)
        return;
    freeze();
    start();
}

}  // namespace tarvo
