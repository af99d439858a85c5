#include "devices/intc.h"

#include <string>

namespace tarvo {

namespace {

// INTMSK: above the sources' bits, the one that masks them all.
constexpr Field kGlobalMask{"GLOBAL", 26, 1};

// INTCON: FIQ and IRQ disabled by a 1, non-vectored IRQ by a 1.
constexpr Field kFiqDisabled{"FIQ", 0, 1}, kIrqDisabled{"IRQ", 1, 1}, kNonVectored{"V", 2, 1};
// I_PMST: the master groups' priorities, and every group's fixed mode.
constexpr Field kMasterPriorities{"PRIORITY", 0, 8}, kFixedModes{"FIXED", 8, 5};

constexpr Field kIntconFields[] = {kFiqDisabled, kIrqDisabled, kNonVectored};
constexpr Field kPmstFields[] = {kMasterPriorities, kFixedModes};
constexpr Field kIntmskFields[] = {kGlobalMask};

// Master group of a source (0 mGA .. 3 mGD, 4 the fixed RTC group, 5 the fixed ADC group) and
// its slot in the group (0..3 programmable sGA..sGD, 4 and 5 the fixed sGKA and sGKB).
struct Placement {
    unsigned group;
    unsigned slot;
};

Placement place(unsigned bit) {
    if (bit == bit_of(IrqSource::Rtc))
        return {4, 0};
    if (bit == bit_of(IrqSource::Adc))
        return {5, 0};
    unsigned from_eint0 = bit_of(IrqSource::Eint0) - bit;
    return {from_eint0 / 6, from_eint0 % 6};
}

}  // namespace

// INTPND and the in-service registers are the controller's own state (no bit is writable);
// I_CSLV and I_CMST read the priorities in force, which are those of I_PSLV and I_PMST;
// I_ISPC and F_ISPC are write-only and read 0.
const RegisterInfo InterruptController::kRegisters[12] = {
    {0x00, "INTCON", 0x7, 0x7, 0, kIntconFields},
    {0x04, "INTPND", 0, 0},
    {0x08, "INTMOD", 0, kAllIrqSources},
    {0x0c, "INTMSK", 0x07ffffff, kAllIrqSources | kGlobalMask.mask(), 0, kIntmskFields},
    {0x10, "I_PSLV", 0x1b1b1b1b, 0xffffffff},
    {0x14, "I_PMST", 0x1f1b, 0x1fff, 0, kPmstFields},
    {0x18, "I_CSLV", 0, 0},
    {0x1c, "I_CMST", 0, 0},
    {0x20, "I_ISPR", 0, 0},
    {0x24, "I_ISPC", 0, 0},
    {0x3c, "F_ISPR", 0, 0},
    {0x40, "F_ISPC", 0, 0},
};

InterruptController::InterruptController(DeviceLog log, std::function<void()> changed)
    : log_(std::move(log)), changed_(std::move(changed)), regs_(kRegisters) {}

void InterruptController::reset() {
    regs_.reset();
    lines_ = 0;
    irq_request_ = fiq_request_ = false;
    if (update_listener_)
        update_listener_();
}

void InterruptController::save(StateWriter &out) const { out(regs_, lines_, irq_request_, fiq_request_); }

void InterruptController::restore(StateReader &in) { in(regs_, lines_, irq_request_, fiq_request_); }

std::uint32_t InterruptController::vector_of(unsigned bit) {
    if (bit == bit_of(IrqSource::Rtc))
        return 0xa0;
    if (bit == bit_of(IrqSource::Adc))
        return 0xc0;
    Placement p = place(bit);
    return 0x20 + 0x20 * p.group + 4 * p.slot;
}

std::uint32_t InterruptController::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    if (i == I_CSLV)
        i = I_PSLV;
    else if (i == I_CMST)
        i = I_PMST;
    return i < 0 ? 0 : regs_.read(i, offset, size);
}

void InterruptController::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    std::uint32_t word = regs_.word_written(i, offset, value, size);
    std::uint32_t written = merge_lanes(0, offset, value, size);
    std::uint32_t mask_before = regs_[INTMSK];
    regs_.store(i, word);
    if (i == INTMSK)
        report_unmodelled(mask_before & ~regs_[INTMSK] & kAllIrqSources);
    if (i == I_PMST && (regs_[I_PMST] & kFixedModes.mask()) != kFixedModes.mask())
        log_.warn_once("rotate", "rotating priority is not modelled; fixed order used", LogKind::NotModelled);
    // The clear registers act on the bits written as 1 only.
    if (i == I_ISPC) {
        regs_[I_ISPR] &= ~written;
        clear_pending(written & ~regs_[INTMOD]);
    } else if (i == F_ISPC) {
        regs_[F_ISPR] &= ~written;
        clear_pending(written & regs_[INTMOD]);
    }
    update();
}

void InterruptController::report_unmodelled(std::uint32_t unmasked) const {
    for (unsigned bit = 0; bit < kIrqSourceCount; ++bit)
        if (unmasked & ~modelled_ & (1u << bit))
            log_.warn_once(std::string("unmask ") + irq_source_name(bit),
                           std::string("INTMSK unmasks ") + irq_source_name(bit) + " (bit " + std::to_string(bit) +
                               "), which nothing on this board raises",
                           LogKind::NotModelled);
}

void InterruptController::clear_pending(std::uint32_t bits) {
    regs_[INTPND] = (regs_[INTPND] & ~(bits & kAllIrqSources)) | lines_;
}

void InterruptController::pulse(unsigned bit) {
    if (observer_)
        observer_(bit, true, true);
    regs_[INTPND] |= (1u << bit) & kAllIrqSources;
    update();
}

void InterruptController::set_line(unsigned bit, bool active) {
    std::uint32_t b = (1u << bit) & kAllIrqSources;
    if (observer_ && ((lines_ & b) != 0) != active)
        observer_(bit, false, active);
    if (active) {
        lines_ |= b;
        regs_[INTPND] |= b;
    } else {
        lines_ &= ~b;
    }
    update();
}

std::uint32_t InterruptController::requests(bool fiq) const {
    std::uint32_t mask = regs_[INTMSK], mode = regs_[INTMOD];
    if (kGlobalMask.of(mask))
        return 0;
    return regs_[INTPND] & ~mask & (fiq ? mode : ~mode) & kAllIrqSources;
}

// Lower is served first: the master group's rank, then the slot's rank inside the group.
unsigned InterruptController::rank(unsigned bit) const {
    Placement p = place(bit);
    std::uint32_t pmst = regs_[I_PMST], pslv = regs_[I_PSLV];
    unsigned group_rank = p.group < 4 ? (kMasterPriorities.of(pmst) >> (6 - 2 * p.group)) & 3u : p.group;
    unsigned slot_rank = p.slot;
    if (p.group < 4 && p.slot < 4) {
        unsigned byte = (pslv >> (24 - 8 * p.group)) & 0xffu;
        slot_rank = (byte >> (6 - 2 * p.slot)) & 3u;
    }
    return group_rank * 8 + slot_rank;
}

std::optional<unsigned> InterruptController::highest(std::uint32_t reqs) const {
    std::optional<unsigned> best;
    for (unsigned bit = 0; bit < kIrqSourceCount; ++bit)
        if ((reqs & (1u << bit)) && (!best || rank(bit) < rank(*best)))
            best = bit;
    return best;
}

std::uint32_t InterruptController::acknowledge_irq() {
    auto bit = highest(requests(false));
    if (!bit)
        return 0x18;
    regs_[I_ISPR] = 1u << *bit;
    return kNonVectored.of(regs_[INTCON]) ? 0x18 : vector_of(*bit);
}

std::uint32_t InterruptController::acknowledge_fiq() {
    if (auto bit = highest(requests(true)))
        regs_[F_ISPR] = 1u << *bit;
    return 0x1c;
}

void InterruptController::update() {
    irq_request_ = !kIrqDisabled.of(regs_[INTCON]) && requests(false) != 0;
    fiq_request_ = !kFiqDisabled.of(regs_[INTCON]) && requests(true) != 0;
    changed_();
    if (update_listener_)
        update_listener_();
}

}  // namespace tarvo
