#include "devices/iis.h"

#include <algorithm>
#include <string>

#include "devices/bdma.h"

namespace tarvo {

namespace {

// Frames made per clock event when nothing needs a finer step: about 2 ms at 31 250 a second.
constexpr std::uint64_t kFramesPerEvent = 64;

// IISCON: the interface and its prescaler on, each side idle (its channel paused), each side's
// DMA requests, the FIFOs' ready flags and the channel on the line, computed on read.
constexpr Field kStart{"START", 0, 1}, kPrescalerOn{"PRESCALER", 1, 1}, kRxIdle{"RXIDLE", 2, 1},
    kTxIdle{"TXIDLE", 3, 1}, kRxDma{"RXDMA", 4, 1}, kTxDma{"TXDMA", 5, 1}, kRxReady{"RXREADY", 6, 1},
    kTxReady{"TXREADY", 7, 1}, kLrIndex{"LRINDEX", 8, 1};
// IISMOD: the bit clock (00 16 fs, 01 32 fs, 10 48 fs), 256 or 384 fs codec clock, 8 or 16-bit
// channels, IIS or MSB-justified, the left channel on a high or low word clock, the mode (01
// receive, 10 transmit, 11 both), master or slave.
constexpr Field kBitClock{"SCLK", 0, 2}, k384fs{"CODECLK", 2, 1}, k16Bits{"BITS", 3, 1}, kMsbJustified{"FORMAT", 4, 1},
    kLeftHigh{"LRPOL", 5, 1}, kMode{"MODE", 6, 2}, kSlave{"SLAVE", 8, 1};
constexpr unsigned kModeReceive = 1, kModeTransmit = 2;
// IISPSR: each prescaler divides by its value + 1.
constexpr Field kPrescalerB{"PRESCALER_B", 0, 4}, kPrescalerA{"PRESCALER_A", 4, 4};
// IISFCON: the FIFOs' counts (computed on read), enables (Iis::kRxFifoOn, kTxFifoOn) and
// access modes (1 DMA).
constexpr Field kRxCount{"RXCNT", 0, 4}, kTxCount{"TXCNT", 4, 4}, kRxDmaAccess{"RXMODE", 10, 1},
    kTxDmaAccess{"TXMODE", 11, 1};

constexpr Field kIisconFields[] = {kStart, kPrescalerOn, kRxIdle,  kTxIdle, kRxDma,
                                   kTxDma, kRxReady,     kTxReady, kLrIndex};
constexpr Field kIismodFields[] = {kBitClock, k384fs, k16Bits, kMsbJustified, kLeftHigh, kMode, kSlave};
constexpr Field kIispsrFields[] = {kPrescalerB, kPrescalerA};
constexpr Field kIisfconFields[] = {kRxCount, kTxCount, Iis::kRxFifoOn, Iis::kTxFifoOn, kRxDmaAccess, kTxDmaAccess};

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
    : clock_(clock), gate_(gate), ports_(ports), log_(std::move(log)), regs_(kRegisters), clocked_(gate_.running()),
      mclk_(gate_.mclk()) {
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
        value = kTxReady.in(kRxReady.in(value, !rx_.empty()), !tx_.full());
    else if (i == IISFCON)
        value = kTxCount.in(kRxCount.in(value, rx_.count()), tx_.count());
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
    if (!kTxFifoOn.of(regs_[IISFCON]))
        tx_.clear();
    if (!kRxFifoOn.of(regs_[IISFCON]))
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
    if (!kTxFifoOn.of(regs_[IISFCON]))
        log_.warn_once("tx off", "IISFIF written with the transmit FIFO disabled; the sample is lost");
    else if (!tx_.push(sample))
        log_.warn_once("tx full", "IISFIF written with the transmit FIFO full; the sample is lost");
}

// ---- The stream ---------------------------------------------------------------------------------

bool Iis::clock_runs() const {
    std::uint32_t con = regs_[IISCON], mod = regs_[IISMOD];
    return kStart.of(con) && kPrescalerOn.of(con) && !kSlave.of(mod) && kMode.of(mod) != 0;
}

bool Iis::transmitting() const {
    return clock_runs() && (kMode.of(regs_[IISMOD]) & kModeTransmit) && !kTxIdle.of(regs_[IISCON]);
}

bool Iis::receiving() const {
    return clock_runs() && (kMode.of(regs_[IISMOD]) & kModeReceive) && !kRxIdle.of(regs_[IISCON]);
}

bool Iis::tx_dma_requests() const {
    std::uint32_t fcon = regs_[IISFCON];
    return kTxDma.of(regs_[IISCON]) && kTxDmaAccess.of(fcon) && kTxFifoOn.of(fcon);
}

bool Iis::rx_dma_requests() const {
    std::uint32_t fcon = regs_[IISFCON];
    return kRxDma.of(regs_[IISCON]) && kRxDmaAccess.of(fcon) && kRxFifoOn.of(fcon);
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
    std::uint64_t prescaler_a = kPrescalerA.of(regs_[IISPSR]) + 1;
    return prescaler_a * (k384fs.of(regs_[IISMOD]) ? 384 : 256);
}

std::uint32_t Iis::frame_rate() const { return static_cast<std::uint32_t>(mclk_ / cycles_per_frame()); }

IisStream Iis::stream() {
    std::uint32_t mod = regs_[IISMOD];
    if (!k16Bits.of(mod))
        log_.warn_once("8-bit", "8-bit channels are not modelled; samples pass as 16-bit values");
    if (kBitClock.of(mod) != 1 && kBitClock.of(mod) != 2)
        log_.warn_once("bit clock", "a bit clock of 32 or 48 fs is needed for 16-bit channels (IISMOD bits 1..0 = " +
                                        std::to_string(kBitClock.of(mod)) + ")");
    double prescaler_b = kPrescalerB.of(regs_[IISPSR]) + 1;
    return {frame_rate(), static_cast<double>(cycles_per_frame()) / prescaler_b, kMsbJustified.of(mod) != 0};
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
    work.swap = kLeftHigh.of(regs_[IISMOD]);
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
        // Set before play(), so that a reader of delivered_until() during the call already sees
        // the end of this batch.
        delivered_until_ = next_frame_ - period_;  // the time of the last frame made
        codec_->play(made_, stream());
    } else {
        log_.warn_once("pins", "the IIS pins (PC0..PC3) or CODECLK (PE8) are not on their functions; the codec "
                               "hears nothing");
    }
    // The batch is dropped even when the pins were not routed, so those frames are not played
    // later.
    made_.clear();
}

void Iis::lose_dma_unit() {
    log_.warn_once("dma lost", "a DMA unit found the transmit FIFO disabled or full; the sample is lost");
}

// A channel that has just started may find room or data at once, and its count can bring the next
// interrupt nearer, so the pending event is placed again.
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
    if (kStart.of(regs_[IISCON]) && kSlave.of(regs_[IISMOD]))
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
    return WordClock{next_frame_ - period_, period_, kLeftHigh.of(regs_[IISMOD]) != 0};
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
