// The IIS interface: master of the bus to the codec, with 8-entry transmit and receive FIFOs of
// 16-bit samples, served by the CPU or by bridge DMA.
//
// Modelled: IISCON (start, prescaler enable, channel idles, DMA request enables; the FIFO-ready
// flags), IISMOD, IISPSR, IISFCON (FIFO enables and access modes; the counts), IISFIF (each
// access of any width moves one sample). Frames run while the interface is started, its
// prescaler enabled, in master mode and in a transfer mode other than 00, at
// fs = MCLK / (prescaler A + 1) / (256 or 384 by IISMOD bit 2): 31 250 a second at 64 MHz with
// IISPSR 0x77. Each transmit frame takes a left and a right sample from the FIFO (silence when
// it runs empty) and hands them to the codec, when the IIS pins (PC0..PC3) and CODECLK (PE8) are
// on their functions; IISMOD bit 5 set swaps the channels as the codec hears them. Each
// receive frame puts the codec's ADC frame into the receive FIFO. DMA requests are served at
// once while IISCON bit 5 (4) and IISFCON bit 11 (10) are set and the transmit FIFO has room
// (the receive FIFO holds data). Stopping the interface keeps the FIFOs as they are; a disabled
// FIFO is emptied. The IIS clock's gate is CLKCON bit 14: while off, frames and requests stop.
// Not modelled: slave mode, 8-bit channels and the bit clock (warned about once); the LR-channel
// flag (IISCON bit 8) reads 0.
//
// Frames are made in batches on the board clock (64 frames, about 2 ms), and every access to
// the IIS or BDMA registers, every L3 byte and every port C or E change first makes the frames
// already due, so the sample stream and everything the firmware can read are those of one
// frame at a time; an event also falls on the frame in which a DMA transfer with an end
// interrupt reaches its terminal count, so its handler runs at that frame. A change of MCLK or
// of a clock gate is seen from the next frame made, which may be up to a batch late.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/scheduler.h"
#include "devices/codec.h"

namespace tarvo {

class Board;

class Iis : public Device {
public:
    explicit Iis(Board &board);
    std::string_view name() const override { return "IIS"; }
    std::uint32_t read(std::uint32_t address, unsigned size) override;
    void write(std::uint32_t address, std::uint32_t value, unsigned size) override;
    void reset() override;

    // Makes every frame due at the present board time.
    void catch_up();
    // Frames a second the registers give now.
    std::uint32_t frame_rate() const;

    // ---- For the bridge DMA: one FIFO entry per call ----------------------------------------
    void dma_write(std::uint16_t sample);
    std::uint16_t dma_read();
    // A channel started or stopped: requests are served again and the clock rescheduled.
    void dma_changed();

private:
    class Fifo {
    public:
        static constexpr unsigned kDepth = 8;
        unsigned count() const { return count_; }
        bool empty() const { return count_ == 0; }
        bool full() const { return count_ == kDepth; }
        bool push(std::uint16_t v);
        std::optional<std::uint16_t> pop();
        void clear() { head_ = count_ = 0; }

    private:
        std::array<std::uint16_t, kDepth> entries_{};
        unsigned head_ = 0, count_ = 0;
    };

    enum Reg { IISCON, IISMOD, IISPSR, IISFCON };
    static const RegisterInfo kRegisters[4];

    bool clock_runs() const;
    bool transmitting() const;
    bool receiving() const;
    bool tx_dma_requests() const;
    bool rx_dma_requests() const;
    bool pins_routed() const;
    std::uint64_t cycles_per_frame() const;
    IisStream stream();
    void run_frame();
    void serve_dma();
    void deliver();
    void update_clock();
    void schedule();
    void warn_once(const std::string &message);

    Board &board_;
    RegisterFile regs_;
    Fifo tx_, rx_;
    bool running_ = false;  // the frame clock is scheduled
    Time next_frame_ = 0, period_ = 0, event_time_ = 0;
    Scheduler::EventId event_ = 0;
    std::vector<StereoFrame> made_;  // frames for the codec, not yet handed over
    std::set<std::string> warned_;
};

}  // namespace tarvo
