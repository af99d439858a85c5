#include "devices/iis.h"

#include <algorithm>
#include <string>

#include "devices/bdma.h"

namespace tarvo {

namespace {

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
constexpr unsigned kTxCountShift = 4;

constexpr Field kIisconFields[] = {
    {"START", 0, 1}, {"PRESCALER", 1, 1}, {"RXIDLE", 2, 1},  {"TXIDLE", 3, 1},  {"RXDMA", 4, 1},
    {"TXDMA", 5, 1}, {"RXREADY", 6, 1},   {"TXREADY", 7, 1}, {"LRINDEX", 8, 1},
};
constexpr Field kIismodFields[] = {
    {"SCLK", 0, 2},  {"CODECLK", 2, 1}, {"BITS", 3, 1},  {"FORMAT", 4, 1},
    {"LRPOL", 5, 1}, {"MODE", 6, 2},    {"SLAVE", 8, 1},
};
constexpr Field kIispsrFields[] = {{"PRESCALER_B", 0, 4}, {"PRESCALER_A", 4, 4}};
constexpr Field kIisfconFields[] = {
    {"RXCNT", 0, 4},  {"TXCNT", 4, 4},   {"RXFIFO", 8, 1},
    {"TXFIFO", 9, 1}, {"RXMODE", 10, 1}, {"TXMODE", 11, 1},
};

}  // namespace

// IISCON bits 8..6 and the IISFCON counts are computed on read; IISFIF is the FIFOs' port.
const RegisterInfo Iis::kRegisters[5] = {
    {0x00, "IISCON", 0x000, 0x03f, 0, kIisconFields},
    {0x04, "IISMOD", 0x000, 0x1ff, 0, kIismodFields},
    {0x08, "IISPSR", 0x000, 0x0ff, 0, kIispsrFields},
    {0x0c, "IISFCON", 0x000, 0xf00, 0, kIisfconFields},
    {0x10, "IISFIF", 0x000, 0x000},
};

Iis::Iis(Scheduler &clock, ClockGate gate, Ports &ports, DeviceLog log)
    : clock_(clock), gate_(gate), ports_(ports), log_(std::move(log)), regs_(kRegisters),
      clocked_(gate_.running()), mclk_(gate_.mclk()) {
    // The frames due before a pin change are made with the pins as they were.
    ports_.on_write([this](Port port) {
        if (port == Port::C || port == Port::E)
            catch_up();
    });
    gate_.on_change([this] { clock_changed(); });
}

void Iis::connect(Bdma &dma, Codec &codec) {
    dma_ = &dma;
    codec_ = &codec;
}

void Iis::reset() {
    clock_.cancel(event_);
    event_ = 0;
    regs_.reset();
    tx_.clear();
    rx_.clear();
    running_ = false;
    made_.clear();
    clocked_ = gate_.running();
    mclk_ = gate_.mclk();
    tell_word_clock();
}

void Iis::save(StateWriter &out) const {
    out(regs_, tx_, rx_, clocked_, mclk_, running_, next_frame_, period_, event_time_, delivered_until_, made_,
        clock_.place(event_));
}

void Iis::restore(StateReader &in) {
    std::optional<Scheduler::Place> frames;
    in(regs_, tx_, rx_, clocked_, mclk_, running_, next_frame_, period_, event_time_, delivered_until_, made_, frames);
    in.require(tx_.valid() && rx_.valid(), "an IIS FIFO over its depth");
    in.require(!running_ || period_ != 0, "an IIS frame clock of no period");
    // The frames due are made at least once a batch: one long past would be made frame by frame.
    in.require(!running_ || next_frame_ + kFramesPerEvent * period_ > clock_.now(), "IIS frames long overdue");
    clock_.rearm(event_, frames, [this] { frames_due(); });
}

bool Iis::pure_read(std::uint32_t offset) const {
    int i = regs_.index_of(offset);
    return i == IISMOD || i == IISPSR;
}

// ---- Registers ----------------------------------------------------------------------------------

// IISMOD and IISPSR hold what the firmware wrote: their reads make no frames, as a pure read
// changes nothing.
std::uint32_t Iis::read(std::uint32_t offset, unsigned size) {
    if (!pure_read(offset))
        catch_up();
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    if (i == IISFIF)
        return read_fifo(offset, size);
    std::uint32_t value = regs_[i];
    if (i == IISCON)
        value |= (rx_.empty() ? 0 : kRxReady) | (tx_.full() ? 0 : kTxReady);
    else if (i == IISFCON)
        value |= tx_.count() << kTxCountShift | rx_.count();
    return lane(value, offset, size);
}

void Iis::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    catch_up();
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    if (i == IISFIF)
        return write_fifo(static_cast<std::uint16_t>(merge_lanes(0, offset, value, size)));
    regs_.write(i, offset, value, size);
    if (!(regs_[IISFCON] & kTxFifoOn))
        tx_.clear();
    if (!(regs_[IISFCON] & kRxFifoOn))
        rx_.clear();
    update_clock();
}

std::uint32_t Iis::read_fifo(std::uint32_t offset, unsigned size) {
    auto sample = rx_.pop();
    if (!sample)
        log_.warn_once("rx empty", "IISFIF read with the receive FIFO empty; read 0");
    return lane(sample.value_or(0), offset, size);
}

void Iis::write_fifo(std::uint16_t sample) {
    if (!(regs_[IISFCON] & kTxFifoOn))
        log_.warn_once("tx off", "IISFIF written with the transmit FIFO disabled; the sample is lost");
    else if (!tx_.push(sample))
        log_.warn_once("tx full", "IISFIF written with the transmit FIFO full; the sample is lost");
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
    for (unsigned pin = 0; pin < 4; ++pin)
        if (ports_.function(Port::C, pin) != 3)
            return false;
    return ports_.function(Port::E, 8) == 2;
}

// MCLK cycles per frame: prescaler A's divisor times 256 or 384.
std::uint64_t Iis::cycles_per_frame() const {
    std::uint64_t prescaler_a = ((regs_[IISPSR] >> 4) & 0xfu) + 1;
    return prescaler_a * ((regs_[IISMOD] & k384fs) ? 384 : 256);
}

std::uint32_t Iis::frame_rate() const { return static_cast<std::uint32_t>(mclk_ / cycles_per_frame()); }

IisStream Iis::stream() {
    std::uint32_t mod = regs_[IISMOD];
    if (!(mod & k16Bits))
        log_.warn_once("8-bit", "8-bit channels are not modelled; samples pass as 16-bit values");
    if ((mod & kBitClock) != 1 && (mod & kBitClock) != 2)
        log_.warn_once("bit clock", "a bit clock of 32 or 48 fs is needed for 16-bit channels (IISMOD bits 1..0 = " +
                                        std::to_string(mod & kBitClock) + ")");
    double prescaler_b = (regs_[IISPSR] & 0xfu) + 1;
    return {frame_rate(), static_cast<double>(cycles_per_frame()) / prescaler_b, (mod & kMsbJustified) != 0};
}

// The registers, the pins and the clock stay as they are while the frames due are made (DMA
// moves units and raises interrupts, and changes none of them): what a frame does is worked out
// once. The next frame's time stays up to date in the loop, since a DMA channel that stops
// schedules the next event from it.
void Iis::catch_up() {
    if (!running_)
        return;
    Time now = clock_.now();
    if (next_frame_ <= now) {
        FrameWork work = frame_work();
        while (next_frame_ <= now) {
            if (clocked_)
                run_frame(work);
            next_frame_ += period_;
        }
    }
    deliver();
}

Iis::FrameWork Iis::frame_work() const {
    FrameWork work{};
    work.transmit = transmitting();
    work.swap = regs_[IISMOD] & kLeftHigh;
    work.receive = receiving();
    work.capture = work.receive && pins_routed();
    work.tx_dma = tx_dma_requests();
    work.rx_dma = rx_dma_requests();
    return work;
}

void Iis::run_frame(const FrameWork &work) {
    if (work.transmit) {
        StereoFrame f{static_cast<std::int16_t>(tx_.pop().value_or(0)),
                      static_cast<std::int16_t>(tx_.pop().value_or(0))};
        if (work.swap)
            std::swap(f.left, f.right);
        made_.push_back(f);
    }
    if (work.receive) {
        StereoFrame f = work.capture ? codec_->capture() : StereoFrame{};
        rx_.push(static_cast<std::uint16_t>(f.left));
        rx_.push(static_cast<std::uint16_t>(f.right));
    }
    serve_dma(work.tx_dma, work.rx_dma);
}

void Iis::serve_dma() {
    if (clocked_)
        serve_dma(tx_dma_requests(), rx_dma_requests());
}

void Iis::serve_dma(bool tx_requests, bool rx_requests) {
    // Each unit fills (empties) one entry, unless it stops its channel, which serves the FIFOs
    // again before serve() returns: so the loops look at the FIFOs again then.
    while (tx_requests && !tx_.full() && dma_->serve(DmaRequest::IisTransmit, Fifo::kDepth - tx_.count())) {
    }
    while (rx_requests && !rx_.empty() && dma_->serve(DmaRequest::IisReceive, rx_.count())) {
    }
}

void Iis::deliver() {
    if (made_.empty())
        return;
    if (pins_routed()) {
        delivered_until_ = next_frame_ - period_;  // the time of the last frame made
        codec_->play(made_, stream());
    } else {
        log_.warn_once("pins", "the IIS pins (PC0..PC3) or CODECLK (PE8) are not on their functions; the codec "
                               "hears nothing");
    }
    made_.clear();
}

void Iis::lose_dma_unit() {
    log_.warn_once("dma lost", "a DMA unit found the transmit FIFO disabled or full; the sample is lost");
}

void Iis::dma_changed() {
    serve_dma();
    if (running_)
        schedule();
}

// ---- The frame clock ----------------------------------------------------------------------------

// The frames due so far are made with the clock they were due under; then the frame clock
// follows the new one.
void Iis::clock_changed() {
    catch_up();
    clocked_ = gate_.running();
    mclk_ = gate_.mclk();
    update_clock();
}

void Iis::update_clock() {
    serve_dma();
    if ((regs_[IISCON] & kStart) && (regs_[IISMOD] & kSlave))
        log_.warn_once("slave", "slave mode is not modelled (the codec drives no clocks); no frames run");
    if (!clock_runs()) {
        clock_.cancel(event_);
        event_ = 0;
        running_ = false;
        tell_word_clock();
        return;
    }
    Time period = clock_.cycles(cycles_per_frame());
    if (!running_ || period != period_) {
        running_ = true;
        period_ = period;
        next_frame_ = clock_.now() + period_;
    }
    schedule();
    tell_word_clock();
}

std::optional<WordClock> Iis::word_clock() const {
    if (!running_ || !clocked_)
        return std::nullopt;
    return WordClock{next_frame_ - period_, period_, (regs_[IISMOD] & kLeftHigh) != 0};
}

void Iis::tell_word_clock() const {
    if (word_clock_listener_)
        word_clock_listener_(word_clock());
}

// The next event falls a batch of frames ahead, or on the frame in which a DMA transfer
// reaches a terminal count that raises its interrupt, so the handler runs at its frame.
void Iis::schedule() {
    std::uint64_t frames = kFramesPerEvent;
    for (auto request : {DmaRequest::IisTransmit, DmaRequest::IisReceive})
        if (auto units = dma_->units_to_interrupt(request))
            frames = std::clamp<std::uint64_t>((*units + 1) / 2, 1, frames);
    Time when = next_frame_ + (frames - 1) * period_;
    if (event_ && when == event_time_)
        return;
    clock_.cancel(event_);
    event_time_ = when;
    event_ = clock_.at(when, [this] { frames_due(); });
}

void Iis::frames_due() {
    event_ = 0;
    catch_up();
    schedule();
}

}  // namespace tarvo
