#include "devices/clock_power.h"


namespace tarvo {

namespace {
constexpr std::uint32_t kFin = 8000000;
constexpr std::uint32_t kIdle = 1u << 2;
constexpr std::uint32_t kSleepOrStop = 0x3;
}  // namespace

const RegisterInfo ClockPower::kRegisters[4] = {
    {0x0, "PLLCON", 0x38080, 0x000ff3f3},
    {0x4, "CLKCON", 0x7ff8, 0x00007fff},
    {0x8, "CLKSLOW", 0x9, 0x0000003f},
    {0xc, "LOCKTIME", 0xfff, 0x00000fff},
};

ClockPower::ClockPower(Scheduler &clock, std::function<void()> idle, DeviceLog log)
    : clock_(clock), idle_(std::move(idle)), log_(std::move(log)), regs_(kRegisters) {}

// Every device is reset with the clock, so only the board's clock hears of the new MCLK.
void ClockPower::reset() {
    regs_.reset();
    clock_.set_mclk(mclk());
}

// MCLK is the board clock's, which is restored with it.
void ClockPower::save(StateWriter &out) const { out(regs_); }

void ClockPower::restore(StateReader &in) { in(regs_); }

void ClockPower::changed() {
    clock_.set_mclk(mclk());
    for (auto &listener : listeners_)
        listener();
}

std::uint32_t ClockPower::mclk() const {
    std::uint32_t slow = regs_[CLKSLOW];
    if (slow & 0x10) {
        std::uint32_t div = slow & 0xf;
        return div ? kFin / (2 * div) : kFin;
    }
    std::uint32_t pll = regs_[PLLCON];
    std::uint64_t mdiv = (pll >> 12) & 0xff, pdiv = (pll >> 4) & 0x3f, sdiv = pll & 0x3;
    return static_cast<std::uint32_t>((mdiv + 8) * kFin / ((pdiv + 2) << sdiv));
}

std::uint32_t ClockPower::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    return i < 0 ? 0 : lane(regs_[i], offset, size);
}

void ClockPower::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    std::uint32_t word = regs_.word_written(i, offset, value, size);
    regs_.store(i, word);
    // Every clocked device follows a change of MCLK or of its gate at once.
    changed();
    if (i == CLKCON && (word & kSleepOrStop))
        log_.warn_once("stop", "SL_IDLE/STOP requested; treated as IDLE", LogKind::NotModelled);
    if (i == CLKCON && (word & (kIdle | kSleepOrStop)))
        idle_();
}

}  // namespace tarvo
