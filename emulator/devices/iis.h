// The IIS interface: master of the bus to the codec, with 8-entry transmit and receive FIFOs of
// 16-bit samples, served by the CPU or by bridge DMA.
//
// Modelled: IISCON (start, prescaler enable, channel idles, DMA request enables; the FIFO-ready
// flags), IISMOD, IISPSR, IISFCON (FIFO enables and access modes; the counts), IISFIF (each
// access of any width moves one sample, which sits in the register's low half-word; an access
// reads or writes its own lanes of it, as on any register). Frames run while the interface is
// started, its prescaler enabled, in master mode and in a transfer mode other than 00, at
// fs = MCLK / (prescaler A + 1) / (256 or 384 by IISMOD bit 2): 31 250 a second at 64 MHz with
// IISPSR 0x77. Each transmit frame takes a left and a right sample from the FIFO (silence when
// it runs empty) and hands them to the codec, when the IIS pins (PC0..PC3) and CODECLK (PE8) are
// on their functions; IISMOD bit 5 set swaps the channels as the codec hears them. Each receive
// frame puts the codec's ADC frame into the receive FIFO. DMA requests are served at once while
// IISCON bit 5 (4) and IISFCON bit 11 (10) are set and the transmit FIFO has room (the receive
// FIFO holds data). Stopping the interface keeps the FIFOs as they are; a disabled FIFO is
// emptied. The IIS clock's gate is CLKCON bit 14: while off, frames and requests stop.
// Not modelled: slave mode, 8-bit channels and the bit clock (warned about once); the LR-channel
// flag (IISCON bit 8) reads 0.
//
// Frames are made in batches on the board clock (64 frames, about 2 ms), and every access to
// the IIS or BDMA registers but a pure read, every L3 byte, every port C or E change and every
// change of MCLK or of a clock gate first makes the frames already due, so the sample stream
// and everything the firmware can read are those of one frame at a time; an event also falls on the frame in
// which a DMA transfer with an end interrupt reaches its terminal count, so its handler runs at
// that frame. After a change of the frame period (MCLK, prescaler A, 256 or 384 fs) the next
// frame comes one new period after the change.
//
// Pure reads: IISMOD and IISPSR, which make no frames either: a loop that polls one of them
// and the RAM a receive DMA fills sees the units at the batch's event, with the fast-forward
// or without. IISCON and IISFCON show FIFO levels that move with the frames, and a read of
// IISFIF takes a sample.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/device.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "core/state_io.h"
#include "core/wiring.h"
#include "devices/codec.h"
#include "devices/ports.h"

namespace tarvo {

class Bdma;

// The word clock (IISLRCK) of running frames: each frame's left half first, low (high with
// IISMOD bit 5), then its right half, the frames following each other every `period` from
// `frame_start`.
struct WordClock {
    Time frame_start, period;
    bool left_high;
};

class Iis : public Device {
public:
    // IISFCON's FIFO enables (the model's other fields are in iis.cpp).
    static constexpr Field kRxFifoOn{"RXFIFO", 8, 1}, kTxFifoOn{"TXFIFO", 9, 1};

    // Frames run on `clock` from MCLK through `gate` (CLKCON bit 14); the IIS pins and CODECLK
    // are pins of `ports`. The DMA channels and the codec it talks to come with connect().
    Iis(Scheduler &clock, ClockGate gate, Ports &ports, DeviceLog log);
    // The peers on the IIS side: the bridge DMA that serves its requests and the codec on its
    // bus. Called once, as the board is put together, before anything runs.
    void connect(Bdma &dma, Codec &codec);

    std::string_view name() const override { return "IIS"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t offset) const override;

    // Makes every frame due at the present board time.
    void catch_up();
    // Frames a second the registers give now.
    std::uint32_t frame_rate() const;

    // ---- For the bridge DMA: one FIFO entry per call ----------------------------------------
    // Inline: the DMA moves every sample through them.
    void dma_write(std::uint16_t sample) {
        if (!kTxFifoOn.of(regs_[IISFCON]) || !tx_.push(sample))
            lose_dma_unit();
    }
    std::uint16_t dma_read() { return rx_.pop().value_or(0); }
    // A channel started or stopped, or its clock changed: requests are served again and the
    // clock rescheduled.
    void dma_changed();

    // ---- For the sound output, which records the time between frames as silence ----------------
    Time now() const { return clock_.now(); }
    // The board time the frames handed to the codec so far reach: a frame made at t carries the
    // frame period before t.
    Time delivered_until() const { return delivered_until_; }

    // The word clock as it runs now, or nothing while no frames run (a gated interface makes no
    // frames).
    std::optional<WordClock> word_clock() const;
    // `listener` hears of the word clock at every change of the frame clock.
    using WordClockListener = std::function<void(std::optional<WordClock>)>;
    void on_word_clock(WordClockListener listener) { word_clock_listener_ = std::move(listener); }

private:
    class Fifo {
    public:
        static constexpr unsigned kDepth = 8;
        unsigned count() const { return count_; }
        bool empty() const { return count_ == 0; }
        bool full() const { return count_ == kDepth; }
        bool push(std::uint16_t v) {
            if (full())
                return false;
            entries_[(head_ + count_++) % kDepth] = v;
            return true;
        }
        std::optional<std::uint16_t> pop() {
            if (empty())
                return std::nullopt;
            std::uint16_t v = entries_[head_];
            head_ = (head_ + 1) % kDepth;
            --count_;
            return v;
        }
        void clear() { head_ = count_ = 0; }
        TARVO_STATE_FIELDS(entries_, head_, count_)
        bool valid() const { return head_ < kDepth && count_ <= kDepth; }

    private:
        std::array<std::uint16_t, kDepth> entries_{};
        unsigned head_ = 0, count_ = 0;
    };

    enum Reg { IISCON, IISMOD, IISPSR, IISFCON, IISFIF };
    static const RegisterInfo kRegisters[5];

    std::uint32_t read_fifo(std::uint32_t offset, unsigned size);
    void write_fifo(std::uint16_t sample);
    [[gnu::cold]] void lose_dma_unit();
    bool clock_runs() const;
    bool transmitting() const;
    bool receiving() const;
    bool tx_dma_requests() const;
    bool rx_dma_requests() const;
    bool pins_routed() const;
    std::uint64_t cycles_per_frame() const;
    IisStream stream();
    // What each frame does, as the registers and pins are.
    struct FrameWork {
        bool transmit, swap, receive, capture, tx_dma, rx_dma;
    };
    FrameWork frame_work() const;
    void run_frame(const FrameWork &work);
    void serve_dma();
    void serve_dma(bool tx_requests, bool rx_requests);
    void deliver();
    void clock_changed();
    void update_clock();
    void schedule();
    void tell_word_clock() const;
    void frames_due();

    Scheduler &clock_;
    ClockGate gate_;
    Ports &ports_;
    DeviceLog log_;
    Bdma *dma_ = nullptr;
    Codec *codec_ = nullptr;
    RegisterFile regs_;
    Fifo tx_, rx_;
    // The clock as the interface last heard of it: the frames due before a change are made with
    // the clock they were due under.
    bool clocked_;
    std::uint32_t mclk_;
    bool running_ = false;  // the frame clock is scheduled
    Time next_frame_ = 0, period_ = 0, event_time_ = 0, delivered_until_ = 0;
    Scheduler::EventId event_ = 0;
    std::vector<StereoFrame> made_;  // frames for the codec, not yet handed over
    WordClockListener word_clock_listener_;
};

}  // namespace tarvo
