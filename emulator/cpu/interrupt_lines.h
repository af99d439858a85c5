// The core's two interrupt inputs, nIRQ and nFIQ, as the interrupt controller drives them, and
// the acknowledge the core gives as it takes a request: the controller answers with the address
// the core goes to.
#pragma once

#include <cstdint>

namespace tarvo {

class InterruptLines {
public:
    // A request the core would see, ignoring its own I (F) bit.
    bool irq_request() const { return irq_request_; }
    bool fiq_request() const { return fiq_request_; }
    // Called as the core enters IRQ (FIQ).
    virtual std::uint32_t acknowledge_irq() = 0;
    virtual std::uint32_t acknowledge_fiq() = 0;

protected:
    ~InterruptLines() = default;
    bool irq_request_ = false, fiq_request_ = false;
};

}  // namespace tarvo
