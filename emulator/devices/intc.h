// Interrupt controller: pending, mask and mode registers, priorities, in-service registers,
// vectored and non-vectored IRQ, and FIQ.
//
// Modelled: INTPND set by a source whether or not it is masked; INTMSK bit 26 masks everything;
// INTMOD routes a source to FIQ; I_ISPC/F_ISPC clear pending and in-service bits; level-type
// sources (a line held active) set their pending bit again right after a clear; the fixed-mode
// priority of I_PMST/I_PSLV. I_PSLV reading chosen: the 2-bit field of slave s (sGA in bits 7..6
// of its group's byte, sGD in bits 1..0) holds its rank, 0 highest; I_PMST bits 7..0 the same for
// the master groups. Not modelled: rotating priority (reported once if selected).
#pragma once

#include <cstdint>
#include <optional>

#include "core/device.h"

namespace tarvo {

class Board;

class InterruptController : public Device {
public:
    explicit InterruptController(Board &board);
    std::string_view name() const override { return "interrupt controller"; }
    std::uint32_t read(std::uint32_t address, unsigned size) override;
    void write(std::uint32_t address, std::uint32_t value, unsigned size) override;
    void reset() override;

    // An edge-type request from source `bit` (0..25).
    void pulse(unsigned bit);
    // A level-type request line: while active, the pending bit stays set.
    void set_line(unsigned bit, bool active);

    // An IRQ (FIQ) request the core would see, ignoring the core's own I (F) bit.
    bool irq_request() const;
    bool fiq_request() const;
    // Called as the core enters IRQ (FIQ): marks the winning source in service and returns the
    // address the core goes to (0x18, or the source's vector in vectored mode; 0x1c for FIQ).
    std::uint32_t acknowledge_irq();
    std::uint32_t acknowledge_fiq();

    std::uint32_t pending() const { return pending_; }
    std::uint32_t mask() const { return mask_; }
    // Vector address of a source in vectored mode.
    static std::uint32_t vector_of(unsigned bit);

private:
    std::uint32_t requests(bool fiq) const;
    std::optional<unsigned> highest(std::uint32_t requests) const;
    unsigned rank(unsigned bit) const;
    void clear_pending(std::uint32_t bits);
    void update();

    Board &board_;
    std::uint32_t intcon_ = 0, pending_ = 0, mode_ = 0, mask_ = 0, pslv_ = 0, pmst_ = 0;
    std::uint32_t ispr_ = 0, fispr_ = 0, lines_ = 0;
    bool warned_rotate_ = false;
};

}  // namespace tarvo
