#include "devices/iis.h"

#include <algorithm>

#include "board.h"
#include "devices/bdma.h"
#include "devices/clock_power.h"
#include "devices/ports.h"

namespace tarvo {

namespace {

constexpr std::uint32_t kFifoOffset = 0x10;
constexpr unsigned kClockBit = 14;
// Frames made per clock event when nothing needs a finer step: about 2 ms at 31 250 a second.
constexpr std::uint64_t kFramesPerEvent = 64;

// IISCON
constexpr std::uint32_t kStart = 1u << 0, kPrescaler = 1u << 1, kRxIdle = 1u << 2, kTxIdle = 1u << 3;
constexpr std::uint32_t kRxDma = 1u << 4, kTxDma = 1u << 5, kRxReady = 1u << 6, kTxReady = 1u << 7;
// IISMOD
constexpr std::uint32_t kSlave = 1u << 8, kLeftHigh = 1u << 5, kMsbJustified = 1u << 4;
constexpr std::uint32_t k16Bits = 1u << 3, k384fs = 1u << 2, kBitClock = 3u;
constexpr unsigned kModeReceive = 1, kModeTransmit = 2;
constexpr unsigned mode_of(std::uint32_t iismod) { return (iismod >> 6) & 3u; }
// IISFCON
constexpr std::uint32_t kTxDmaAccess = 1u << 11, kRxDmaAccess = 1u << 10;
constexpr std::uint32_t kTxFifoOn = 1u << 9, kRxFifoOn = 1u << 8;

}  // namespace

const RegisterInfo Iis::kRegisters[4] = {
    {0x00, "IISCON", 0x000, 0x03f},  // bits 8..6 are computed on read
    {0x04, "IISMOD", 0x000, 0x1ff},
    {0x08, "IISPSR", 0x000, 0x0ff},
    {0x0c, "IISFCON", 0x000, 0xf00},  // bits 7..0 are the FIFO counts
};

bool Iis::Fifo::push(std::uint16_t v) {
    if (full())
        return false;
    entries_[(head_ + count_++) % kDepth] = v;
    return true;
}

std::optional<std::uint16_t> Iis::Fifo::pop() {
    if (empty())
        return std::nullopt;
    std::uint16_t v = entries_[head_];
    head_ = (head_ + 1) % kDepth;
    --count_;
    return v;
}

Iis::Iis(Board &board) : board_(board), regs_(kRegisters) {
    // The frames due before a pin change are made with the pins as they were.
    board_.ports().on_write([this](Port port) {
        if (port == Port::C || port == Port::E)
            catch_up();
    });
}

void Iis::reset() {
    board_.scheduler().cancel(event_);
    event_ = 0;
    regs_.reset();
    tx_.clear();
    rx_.clear();
    running_ = false;
    made_.clear();
}

void Iis::warn_once(const std::string &message) {
    if (warned_.insert(message).second)
        board_.warn(message);
}

// ---- Registers ----------------------------------------------------------------------------------

std::uint32_t Iis::read(std::uint32_t offset, unsigned size) {
    catch_up();
    if ((offset & ~3u) == kFifoOffset) {
        auto sample = rx_.pop();
        if (!sample)
            warn_once("IIS: IISFIF read with the receive FIFO empty; read 0");
        return lane(sample.value_or(0), offset & ~3u, size);
    }
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    std::uint32_t value = regs_[i];
    if (i == IISCON)
        value |= (rx_.empty() ? 0 : kRxReady) | (tx_.full() ? 0 : kTxReady);
    else if (i == IISFCON)
        value |= tx_.count() << 4 | rx_.count();
    return lane(value, offset, size);
}

void Iis::write(std::uint32_t offset, std::uint32_t value, unsigned) {
    catch_up();
    if ((offset & ~3u) == kFifoOffset) {
        if (!(regs_[IISFCON] & kTxFifoOn))
            warn_once("IIS: IISFIF written with the transmit FIFO disabled; the sample is lost");
        else if (!tx_.push(static_cast<std::uint16_t>(value)))
            warn_once("IIS: IISFIF written with the transmit FIFO full; the sample is lost");
        return;
    }
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    regs_.store(i, value);
    if (!(regs_[IISFCON] & kTxFifoOn))
        tx_.clear();
    if (!(regs_[IISFCON] & kRxFifoOn))
        rx_.clear();
    update_clock();
}

// ---- The stream ---------------------------------------------------------------------------------

bool Iis::clock_runs() const {
    std::uint32_t con = regs_[IISCON], mod = regs_[IISMOD];
    return (con & kStart) && (con & kPrescaler) && !(mod & kSlave) && mode_of(mod) != 0;
}

bool Iis::transmitting() const {
    return clock_runs() && (mode_of(regs_[IISMOD]) & kModeTransmit) && !(regs_[IISCON] & kTxIdle);
}

bool Iis::receiving() const {
    return clock_runs() && (mode_of(regs_[IISMOD]) & kModeReceive) && !(regs_[IISCON] & kRxIdle);
}

bool Iis::tx_dma_requests() const {
    std::uint32_t fcon = regs_[IISFCON];
    return (regs_[IISCON] & kTxDma) && (fcon & kTxDmaAccess) && (fcon & kTxFifoOn);
}

bool Iis::rx_dma_requests() const {
    std::uint32_t fcon = regs_[IISFCON];
    return (regs_[IISCON] & kRxDma) && (fcon & kRxDmaAccess) && (fcon & kRxFifoOn);
}

// PC0..PC3 on IISLRCK, IISDO, IISDI, IISCLK (11) and PE8 on CODECLK (10).
bool Iis::pins_routed() const {
    const Ports &ports = board_.ports();
    for (unsigned pin = 0; pin < 4; ++pin)
        if (ports.function(Port::C, pin) != 3)
            return false;
    return ports.function(Port::E, 8) == 2;
}

// MCLK cycles per frame: prescaler A's divisor times 256 or 384.
std::uint64_t Iis::cycles_per_frame() const {
    std::uint64_t prescaler_a = ((regs_[IISPSR] >> 4) & 0xfu) + 1;
    return prescaler_a * ((regs_[IISMOD] & k384fs) ? 384 : 256);
}

std::uint32_t Iis::frame_rate() const {
    return static_cast<std::uint32_t>(board_.scheduler().mclk() / cycles_per_frame());
}

IisStream Iis::stream() {
    std::uint32_t mod = regs_[IISMOD];
    if (!(mod & k16Bits))
        warn_once("IIS: 8-bit channels are not modelled; samples pass as 16-bit values");
    if ((mod & kBitClock) != 1 && (mod & kBitClock) != 2)
        warn_once("IIS: a bit clock of 32 or 48 fs is needed for 16-bit channels (IISMOD bits 1..0 = " +
                  std::to_string(mod & kBitClock) + ")");
    double prescaler_b = (regs_[IISPSR] & 0xfu) + 1;
    return {frame_rate(), static_cast<double>(cycles_per_frame()) / prescaler_b, (mod & kMsbJustified) != 0};
}

void Iis::catch_up() {
    if (!running_)
        return;
    Time now = board_.scheduler().now();
    while (next_frame_ <= now) {
        run_frame();
        next_frame_ += period_;
    }
    deliver();
}

void Iis::run_frame() {
    if (!board_.clock_power().clocked(kClockBit))
        return;
    if (transmitting()) {
        StereoFrame f{static_cast<std::int16_t>(tx_.pop().value_or(0)),
                      static_cast<std::int16_t>(tx_.pop().value_or(0))};
        if (regs_[IISMOD] & kLeftHigh)
            std::swap(f.left, f.right);
        made_.push_back(f);
    }
    if (receiving()) {
        StereoFrame f = pins_routed() ? board_.codec().capture() : StereoFrame{};
        rx_.push(static_cast<std::uint16_t>(f.left));
        rx_.push(static_cast<std::uint16_t>(f.right));
    }
    serve_dma();
}

void Iis::serve_dma() {
    if (!board_.clock_power().clocked(kClockBit))
        return;
    Bdma &dma = board_.bdma();
    while (tx_dma_requests() && !tx_.full() && dma.serve(DmaRequest::IisTransmit)) {
    }
    while (rx_dma_requests() && !rx_.empty() && dma.serve(DmaRequest::IisReceive)) {
    }
}

void Iis::deliver() {
    if (made_.empty())
        return;
    if (pins_routed())
        board_.codec().play(made_, stream());
    else
        warn_once("IIS: the IIS pins (PC0..PC3) or CODECLK (PE8) are not on their functions; the codec hears nothing");
    made_.clear();
}

void Iis::dma_write(std::uint16_t sample) {
    if (!(regs_[IISFCON] & kTxFifoOn) || !tx_.push(sample))
        warn_once("IIS: a DMA unit found the transmit FIFO disabled or full; the sample is lost");
}

std::uint16_t Iis::dma_read() { return rx_.pop().value_or(0); }

void Iis::dma_changed() {
    serve_dma();
    if (running_)
        schedule();
}

// ---- The frame clock ----------------------------------------------------------------------------

void Iis::update_clock() {
    serve_dma();
    if ((regs_[IISCON] & kStart) && (regs_[IISMOD] & kSlave))
        warn_once("IIS: slave mode is not modelled (the codec drives no clocks); no frames run");
    if (!clock_runs()) {
        board_.scheduler().cancel(event_);
        event_ = 0;
        running_ = false;
        return;
    }
    Time period = board_.scheduler().cycles(cycles_per_frame());
    if (!running_ || period != period_) {
        running_ = true;
        period_ = period;
        next_frame_ = board_.scheduler().now() + period_;
    }
    schedule();
}

// The next event falls a batch of frames ahead, or on the frame in which a DMA transfer
// reaches a terminal count that raises its interrupt, so the handler runs at its frame.
void Iis::schedule() {
    std::uint64_t frames = kFramesPerEvent;
    for (auto request : {DmaRequest::IisTransmit, DmaRequest::IisReceive})
        if (auto units = board_.bdma().units_to_interrupt(request))
            frames = std::clamp<std::uint64_t>((*units + 1) / 2, 1, frames);
    Time when = next_frame_ + (frames - 1) * period_;
    if (event_ && when == event_time_)
        return;
    board_.scheduler().cancel(event_);
    event_time_ = when;
    event_ = board_.scheduler().at(when, [this] {
        event_ = 0;
        catch_up();
        period_ = board_.scheduler().cycles(cycles_per_frame());
        schedule();
    });
}

}  // namespace tarvo
