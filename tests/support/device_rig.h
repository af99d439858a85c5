// A bench for device models without the CPU engine: the board's clock, its log, the clock and
// power model, the interrupt controller and a bus the model under test is attached to at its
// address from the board's map, plus a recorder for interrupt lines a test wants to watch alone.
// RAM for the bus masters and the I/O ports for the models on port pins are made on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_map.h"
#include "core/bus.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "core/wiring.h"
#include "devices/clock_power.h"
#include "devices/intc.h"
#include "devices/interrupt_sources.h"
#include "devices/ports.h"

namespace tarvo {

// Records every request on the lines it hands out, with the board time it came at.
class IrqRecorder : public IrqSink {
public:
    enum class Kind { Pulse, Raised, Lowered };
    struct Event {
        Time at;
        unsigned bit;
        Kind kind;
        bool operator==(const Event &) const = default;
    };

    explicit IrqRecorder(const Scheduler &clock) : clock_(clock) {}
    IrqLine line(IrqSource source) { return {this, bit_of(source)}; }
    void pulse(unsigned bit) override { events_.push_back({clock_.now(), bit, Kind::Pulse}); }
    void set_line(unsigned bit, bool active) override {
        events_.push_back({clock_.now(), bit, active ? Kind::Raised : Kind::Lowered});
    }
    const std::vector<Event> &events() const { return events_; }
    void clear() { events_.clear(); }

private:
    const Scheduler &clock_;
    std::vector<Event> events_;
};

// A field as the model's own register table names it (what --describe shows), for tests that
// drive a model through the names its table gives.
inline Field table_field(const Device &device, std::string_view reg, std::string_view field) {
    for (const RegisterInfo &r : device.registers())
        if (r.name == reg)
            for (const Field &f : r.fields)
                if (f.name == field)
                    return f;
    throw std::out_of_range(std::string(device.name()) + " has no field " + std::string(field) + " in " +
                            std::string(reg));
}

class DeviceRig {
public:
    DeviceRig() { clock.reset(); }

    DeviceLog device_log(const std::string &name) { return DeviceLog(log, name); }
    void attach(std::uint32_t base, std::uint32_t size, Device &device, std::uint32_t first_offset = 0) {
        bus.attach(base, size, device, first_offset);
    }
    std::uint32_t read(std::uint32_t address, unsigned size = 4) { return bus.read(address, size); }
    void write(std::uint32_t address, std::uint32_t value, unsigned size = 4) { bus.write(address, value, size); }
    // Runs the clock forward by `span`, each event at its own instant.
    void advance(Time span) { scheduler.run_until(scheduler.now() + span); }
    Time now() const { return scheduler.now(); }
    // MCLK at 64 MHz, as the firmware's start-up sets it.
    void run_at_64mhz() { write(map::PLLCON, 0x38021); }
    const std::vector<std::string> &warnings() const { return log.messages(); }

    // The board's RAM, zeroed, as the bus masters see it.
    RamView ram() {
        if (ram_.empty())
            ram_.resize(map::kRamSize);
        return {ram_, map::kRamBase};
    }
    // The I/O ports, attached at their address, their external interrupts wired to `intc`.
    Ports &ports() {
        if (!ports_) {
            ports_ = std::make_unique<Ports>(std::array{intc.line(IrqSource::Eint0), intc.line(IrqSource::Eint1),
                                                        intc.line(IrqSource::Eint2), intc.line(IrqSource::Eint3)},
                                             intc.line(IrqSource::Eint4567));
            attach(map::kPortsBase, 0x58, *ports_);
        }
        return *ports_;
    }

    Scheduler scheduler;
    Log log;
    bool idle_requested = false;
    ClockPower clock{scheduler, [this] { idle_requested = true; }, DeviceLog(log, "clock and power")};
    InterruptController intc{DeviceLog(log, "interrupt controller"), [] {}};
    IrqRecorder irqs{scheduler};
    Bus bus{[this] { return scheduler.now(); }, DeviceLog(log, "bus")};

private:
    std::vector<std::uint8_t> ram_;
    std::unique_ptr<Ports> ports_;
    bool attached_ = attach_core();
    bool attach_core() {
        bus.attach(map::kClockPowerBase, 0x10, clock);
        bus.attach(map::kIntcBase, 0x44, intc);
        return true;
    }
};

}  // namespace tarvo
