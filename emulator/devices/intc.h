// Interrupt controller: pending, mask and mode registers, priorities, in-service registers,
// vectored and non-vectored IRQ, and FIQ.
//
// Modelled: INTPND set by a source whether or not it is masked; INTMSK bit 26 masks everything;
// INTMOD routes a source to FIQ; I_ISPC/F_ISPC clear pending and in-service bits; level-type
// sources (a line held active) set their pending bit again right after a clear; the fixed-mode
// priority of I_PMST/I_PSLV. I_PSLV reading chosen: the 2-bit field of slave s (sGA in bits 7..6
// of its group's byte, sGD in bits 1..0) holds its rank, 0 highest; I_PMST bits 7..0 the same for
// the master groups. Not modelled: rotating priority (reported once if selected). Unmasking a
// source that nothing on the board can raise is reported once per source.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/device.h"
#include "core/log.h"
#include "core/state_io.h"
#include "core/wiring.h"
#include "cpu/interrupt_lines.h"
#include "devices/interrupt_sources.h"

namespace tarvo {

class InterruptController : public Device, public IrqSink, public InterruptLines {
public:
    // `changed` runs after every change of what the controller requests from the core.
    InterruptController(DeviceLog log, std::function<void()> changed);
    std::string_view name() const override { return "interrupt controller"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    // Every register reads without side effects, and only a request or a write changes one.
    bool pure_read(std::uint32_t) const override { return true; }

    // An edge-type request from the source at `bit` (devices/interrupt_sources.h).
    void pulse(unsigned bit) override;
    // A level-type request line: while active, the pending bit stays set.
    void set_line(unsigned bit, bool active) override;
    void pulse(IrqSource source) { pulse(bit_of(source)); }
    // A source's line.
    IrqLine line(IrqSource source) { return {this, bit_of(source)}; }
    // `observer` hears of every request: the source, and whether it was an edge (a pulse) or
    // a level line going active or inactive.
    using Observer = std::function<void(unsigned bit, bool edge, bool active)>;
    void set_observer(Observer observer) { observer_ = std::move(observer); }
    // `listener` runs after every change that may move INTPND or the requests to the core.
    void on_update(std::function<void()> listener) { update_listener_ = std::move(listener); }

    // Called as the core enters IRQ (FIQ): marks the winning source in service and returns the
    // address the core goes to (0x18, or the source's vector in vectored mode; 0x1c for FIQ).
    // The requests (irq_request(), fiq_request()) are kept up to date by update().
    std::uint32_t acknowledge_irq() override;
    std::uint32_t acknowledge_fiq() override;

    std::uint32_t pending() const { return regs_[INTPND]; }
    // The sources in service (I_ISPR, or F_ISPR for FIQ): taken, and not yet cleared.
    std::uint32_t in_service(bool fiq) const { return regs_[fiq ? F_ISPR : I_ISPR]; }
    std::uint32_t mask() const { return regs_[INTMSK]; }
    // Vector address of a source in vectored mode.
    static std::uint32_t vector_of(unsigned bit);
    // The sources some model raises (all, unless told otherwise).
    void set_modelled_sources(std::uint32_t sources) { modelled_ = sources; }

private:
    enum Reg { INTCON, INTPND, INTMOD, INTMSK, I_PSLV, I_PMST, I_CSLV, I_CMST, I_ISPR, I_ISPC, F_ISPR, F_ISPC };
    static const RegisterInfo kRegisters[12];

    std::uint32_t requests(bool fiq) const;
    std::optional<unsigned> highest(std::uint32_t requests) const;
    unsigned rank(unsigned bit) const;
    void clear_pending(std::uint32_t bits);
    void report_unmodelled(std::uint32_t unmasked) const;
    void update();

    DeviceLog log_;
    std::function<void()> changed_;
    Observer observer_;
    std::function<void()> update_listener_;
    RegisterFile regs_;
    std::uint32_t lines_ = 0;  // sources whose level-type line is active
    std::uint32_t modelled_ = ~0u;
};

}  // namespace tarvo
