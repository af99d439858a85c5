// The wires a device model is built with, as on the board's schematic: interrupt request lines
// into the interrupt controller, a clock through its CLKCON gate, a view of RAM for the devices
// that master the bus (DMA, the LCD's scan). A model gets exactly the connections it has and
// nothing else, so its header shows what it depends on and a test can build it alone with
// recorders in place of its peers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tarvo {

// Whatever takes interrupt requests: the interrupt controller, or a test's recorder.
class IrqSink {
public:
    virtual ~IrqSink() = default;
    // An edge-type request from source `bit`.
    virtual void pulse(unsigned bit) = 0;
    // A level-type request: while active, the source's pending bit stays set.
    virtual void set_line(unsigned bit, bool active) = 0;
};

// One interrupt request line: the controller it goes to and the source bit it drives.
struct IrqLine {
    IrqSink *sink = nullptr;
    unsigned bit = 0;
    void pulse() const { sink->pulse(bit); }
    void set(bool active) const { sink->set_line(bit, active); }
};

// Whatever gives the devices their clock: MCLK and the CLKCON gates.
class ClockTree {
public:
    virtual ~ClockTree() = default;
    virtual std::uint32_t mclk() const = 0;
    virtual bool clocked(unsigned gate_bit) const = 0;
    // `listener` runs after every change of MCLK or of any gate.
    virtual void on_change(std::function<void()> listener) = 0;
};

// A device's clock: MCLK through its CLKCON bit.
struct ClockGate {
    ClockTree *tree = nullptr;
    unsigned bit = 0;
    bool running() const { return tree->clocked(bit); }
    std::uint32_t mclk() const { return tree->mclk(); }
    // Tells the device of every change of MCLK or of its gate, at once.
    void on_change(std::function<void()> listener) const { tree->on_change(std::move(listener)); }
};

// RAM as a bus master sees it: a span of host memory at a board address.
struct RamView {
    std::span<std::uint8_t> bytes;
    std::uint32_t base = 0;
    // Host memory behind [address, address + count), or null when any of it lies outside.
    std::uint8_t *at(std::uint32_t address, std::size_t count = 1) const {
        if (address < base)
            return nullptr;
        std::uint64_t offset = address - base;
        if (count > bytes.size() || offset > bytes.size() - count)
            return nullptr;
        return bytes.data() + offset;
    }
};

}  // namespace tarvo
