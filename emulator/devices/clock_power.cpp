#include "devices/clock_power.h"

namespace tarvo {

namespace {

constexpr std::uint32_t kFin = 8000000;
// PLLCON: MCLK = (MDIV + 8) x Fin / ((PDIV + 2) x 2^SDIV).
constexpr Field kMdiv{"MDIV", 12, 8}, kPdiv{"PDIV", 4, 6}, kSdiv{"SDIV", 0, 2};
// CLKCON: the power modes; IDLE stops the core, SL_IDLE every clock but the LCD's, STOP all.
constexpr Field kStop{"STOP", 0, 1}, kSlIdle{"SL_IDLE", 1, 1}, kIdle{"IDLE", 2, 1};
// CLKSLOW: MCLK from Fin / (2 x SLOW_VAL) (Fin itself for 0) while SLOW_BIT is set.
constexpr Field kSlowVal{"SLOW_VAL", 0, 4}, kSlowBit{"SLOW_BIT", 4, 1};
constexpr Field kPllconFields[] = {kMdiv, kPdiv, kSdiv};
constexpr Field kClkconFields[] = {kStop, kSlIdle, kIdle};
constexpr Field kClkslowFields[] = {kSlowVal, kSlowBit};

}  // namespace

const RegisterInfo ClockPower::kRegisters[4] = {
    {0x0, "PLLCON", 0x38080, 0x000ff3f3, 0, kPllconFields},
    {0x4, "CLKCON", 0x7ff8, 0x00007fff, 0, kClkconFields},
    {0x8, "CLKSLOW", 0x9, 0x0000003f, 0, kClkslowFields},
    {0xc, "LOCKTIME", 0xfff, 0x00000fff},
};

ClockPower::ClockPower(Scheduler &clock, std::function<void()> idle, DeviceLog log)
    : clock_(clock), idle_(std::move(idle)), log_(std::move(log)), regs_(kRegisters) {}

// Every device is reset with the clock, so only the board's clock hears of the new MCLK.
void ClockPower::reset() {
    // The registers come first, because mclk() computes from them.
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
    if (kSlowBit.of(slow)) {
        std::uint32_t div = kSlowVal.of(slow);
        return div ? kFin / (2 * div) : kFin;
    }
    std::uint32_t pll = regs_[PLLCON];
    std::uint64_t mdiv = kMdiv.of(pll), pdiv = kPdiv.of(pll), sdiv = kSdiv.of(pll);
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
    bool stop = kStop.of(word) || kSlIdle.of(word);
    if (i == CLKCON && stop)
        log_.warn_once("stop", "SL_IDLE/STOP requested; treated as IDLE", LogKind::NotModelled);
    if (i == CLKCON && (stop || kIdle.of(word)))
        idle_();
}

}  // namespace tarvo
