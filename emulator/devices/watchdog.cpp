#include "devices/watchdog.h"

#include <algorithm>

#include "board.h"
#include "devices/intc.h"

namespace tarvo {

namespace {
constexpr std::uint32_t kEnable = 1u << 5, kInterrupt = 1u << 2, kResetEnable = 1u << 0;
constexpr unsigned kWdtSource = 15;
}  // namespace

const RegisterInfo Watchdog::kRegisters[3] = {
    {0x0, "WTCON", 0x8021, 0x0000ff3d},
    {0x4, "WTDAT", 0x8000, 0x0000ffff},
    {0x8, "WTCNT", 0x8000, 0x0000ffff},
};

Watchdog::Watchdog(Board &board) : board_(board), regs_(kRegisters) { reset(); }

void Watchdog::reset() {
    board_.scheduler().cancel(expiry_);
    expiry_ = 0;
    regs_.reset();
    start();
}

bool Watchdog::running() const { return regs_[WTCON] & kEnable; }

std::uint32_t Watchdog::count() const {
    if (!running())
        return regs_[WTCNT];
    Time elapsed = (board_.scheduler().now() - started_) / count_time_;
    return regs_[WTCNT] - static_cast<std::uint32_t>(std::min<Time>(elapsed, regs_[WTCNT]));
}

std::uint32_t Watchdog::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    return lane(i == WTCNT ? count() : regs_[i], offset, size);
}

void Watchdog::write(std::uint32_t offset, std::uint32_t value, unsigned) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    freeze();
    regs_.store(i, value);
    start();
}

// Stops the count where it is now.
void Watchdog::freeze() {
    regs_[WTCNT] = count();
    board_.scheduler().cancel(expiry_);
    expiry_ = 0;
}

// Counts on from regs_[WTCNT] when enabled, with the prescaler and divider of WTCON.
void Watchdog::start() {
    if (!running())
        return;
    std::uint32_t wtcon = regs_[WTCON];
    std::uint64_t prescaler = (wtcon >> 8) & 0xff;
    std::uint64_t divider = 16u << ((wtcon >> 3) & 0x3);
    count_time_ = board_.scheduler().cycles((prescaler + 1) * divider);
    started_ = board_.scheduler().now();
    Time counts = std::max<std::uint32_t>(regs_[WTCNT], 1);
    expiry_ = board_.scheduler().after(counts * count_time_, [this] { expire(); });
}

void Watchdog::expire() {
    expiry_ = 0;
    regs_[WTCNT] = regs_[WTDAT];
    start();
    if (regs_[WTCON] & kInterrupt)
        board_.intc().pulse(kWdtSource);
    if (regs_[WTCON] & kResetEnable)
        board_.request_reset();
}

}  // namespace tarvo
