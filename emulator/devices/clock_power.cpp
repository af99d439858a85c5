#include "devices/clock_power.h"

#include "board.h"
#include "devices/timers.h"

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

ClockPower::ClockPower(Board &board) : board_(board), regs_(kRegisters) {}

void ClockPower::reset() {
    regs_.reset();
    board_.scheduler().set_mclk(mclk());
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

void ClockPower::write(std::uint32_t offset, std::uint32_t value, unsigned) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    regs_.store(i, value);
    if (i == PLLCON || i == CLKSLOW)
        board_.scheduler().set_mclk(mclk());
    // The timers count on MCLK and stop with their gate: they follow a change at once.
    board_.timers().clock_changed();
    if (i == CLKCON && (value & kSleepOrStop) && !warned_stop_) {
        warned_stop_ = true;
        board_.warn("clock and power: SL_IDLE/STOP requested; treated as IDLE");
    }
    if (i == CLKCON && (value & (kIdle | kSleepOrStop)))
        board_.request_idle();
}

}  // namespace tarvo
