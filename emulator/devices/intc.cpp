#include "devices/intc.h"

#include "board.h"

namespace tarvo {

namespace {

constexpr std::uint32_t kSources = 0x03ffffff;
constexpr std::uint32_t kGlobal = 1u << 26;

enum Offset : std::uint32_t {
    INTCON = 0x00, INTPND = 0x04, INTMOD = 0x08, INTMSK = 0x0c, I_PSLV = 0x10, I_PMST = 0x14,
    I_CSLV = 0x18, I_CMST = 0x1c, I_ISPR = 0x20, I_ISPC = 0x24, F_ISPR = 0x3c, F_ISPC = 0x40,
};

// Master group of a source (0 mGA .. 3 mGD, 4 the fixed RTC group, 5 the fixed ADC group) and
// its slot in the group (0..3 programmable sGA..sGD, 4 and 5 the fixed sGKA and sGKB).
struct Placement {
    unsigned group;
    unsigned slot;
};

Placement place(unsigned bit) {
    if (bit == 1)
        return {4, 0};
    if (bit == 0)
        return {5, 0};
    unsigned group = (25 - bit) / 6;
    return {group, (25 - bit) % 6};
}

}  // namespace

InterruptController::InterruptController(Board &board) : board_(board) { reset(); }

void InterruptController::reset() {
    intcon_ = 0x7;
    pending_ = 0;
    mode_ = 0;
    mask_ = 0x07ffffff;
    pslv_ = 0x1b1b1b1b;
    pmst_ = 0x1f1b;
    ispr_ = fispr_ = lines_ = 0;
}

std::uint32_t InterruptController::vector_of(unsigned bit) {
    if (bit == 1)
        return 0xa0;
    if (bit == 0)
        return 0xc0;
    Placement p = place(bit);
    return 0x20 + 0x20 * p.group + 4 * p.slot;
}

std::uint32_t InterruptController::read(std::uint32_t offset, unsigned size) {
    std::uint32_t value = 0;
    switch (offset & ~3u) {
    case INTCON: value = intcon_; break;
    case INTPND: value = pending_; break;
    case INTMOD: value = mode_; break;
    case INTMSK: value = mask_; break;
    case I_PSLV: case I_CSLV: value = pslv_; break;
    case I_PMST: case I_CMST: value = pmst_; break;
    case I_ISPR: value = ispr_; break;
    case F_ISPR: value = fispr_; break;
    default: break;  // I_ISPC and F_ISPC are write-only
    }
    return lane(value, offset, size);
}

void InterruptController::write(std::uint32_t offset, std::uint32_t value, unsigned) {
    switch (offset & ~3u) {
    case INTCON: intcon_ = value & 0x7; break;
    case INTMOD: mode_ = value & kSources; break;
    case INTMSK: mask_ = value & (kSources | kGlobal); break;
    case I_PSLV: pslv_ = value; break;
    case I_PMST:
        pmst_ = value & 0x1fff;
        if ((pmst_ & 0x1f00) != 0x1f00 && !warned_rotate_) {
            warned_rotate_ = true;
            board_.warn("interrupt controller: rotating priority is not modelled; fixed order used");
        }
        break;
    case I_ISPC:
        ispr_ &= ~value;
        clear_pending(value & ~mode_);
        break;
    case F_ISPC:
        fispr_ &= ~value;
        clear_pending(value & mode_);
        break;
    default: break;  // INTPND and the current-priority registers are read-only
    }
    update();
}

void InterruptController::clear_pending(std::uint32_t bits) {
    pending_ &= ~(bits & kSources);
    pending_ |= lines_;
}

void InterruptController::pulse(unsigned bit) {
    pending_ |= (1u << bit) & kSources;
    update();
}

void InterruptController::set_line(unsigned bit, bool active) {
    std::uint32_t b = (1u << bit) & kSources;
    if (active) {
        lines_ |= b;
        pending_ |= b;
    } else {
        lines_ &= ~b;
    }
    update();
}

std::uint32_t InterruptController::requests(bool fiq) const {
    if (mask_ & kGlobal)
        return 0;
    return pending_ & ~mask_ & (fiq ? mode_ : ~mode_) & kSources;
}

bool InterruptController::irq_request() const { return !(intcon_ & 0x2) && requests(false) != 0; }
bool InterruptController::fiq_request() const { return !(intcon_ & 0x1) && requests(true) != 0; }

// Lower is served first: the master group's rank, then the slot's rank inside the group.
unsigned InterruptController::rank(unsigned bit) const {
    Placement p = place(bit);
    unsigned group_rank = p.group < 4 ? (pmst_ >> (6 - 2 * p.group)) & 3u : p.group;
    unsigned slot_rank = p.slot;
    if (p.group < 4 && p.slot < 4) {
        unsigned byte = (pslv_ >> (24 - 8 * p.group)) & 0xffu;
        slot_rank = (byte >> (6 - 2 * p.slot)) & 3u;
    }
    return group_rank * 8 + slot_rank;
}

std::optional<unsigned> InterruptController::highest(std::uint32_t reqs) const {
    std::optional<unsigned> best;
    for (unsigned bit = 0; bit < 26; ++bit)
        if ((reqs & (1u << bit)) && (!best || rank(bit) < rank(*best)))
            best = bit;
    return best;
}

std::uint32_t InterruptController::acknowledge_irq() {
    auto bit = highest(requests(false));
    if (!bit)
        return 0x18;
    ispr_ = 1u << *bit;
    bool vectored = !(intcon_ & 0x4);
    return vectored ? vector_of(*bit) : 0x18;
}

std::uint32_t InterruptController::acknowledge_fiq() {
    if (auto bit = highest(requests(true)))
        fispr_ = 1u << *bit;
    return 0x1c;
}

void InterruptController::update() { board_.interrupts_changed(); }

}  // namespace tarvo
