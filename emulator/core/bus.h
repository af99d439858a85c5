// The board's address map outside plain memory: chip registers and the devices on the external
// bus, dispatched by address, with an optional log of every access for tests. Addresses that no
// device claims read as 0 and ignore writes, with one warning per address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/log.h"
#include "core/time.h"

namespace tarvo {

struct Access {
    Time time;
    std::uint32_t address;
    std::uint32_t value;
    std::uint8_t size;
    bool write;
    bool operator==(const Access &) const = default;
};

class Bus {
public:
    Bus(std::function<Time()> clock, DeviceLog log) : clock_(std::move(clock)), log_(std::move(log)) {}

    // Maps `device` at [base, base + size); it sees offsets from `first_offset` up (a device
    // seen through two windows gives the second one its own offsets).
    void attach(std::uint32_t base, std::uint32_t size, Device &device, std::uint32_t first_offset = 0);
    std::uint32_t read(std::uint32_t address, unsigned size);
    void write(std::uint32_t address, std::uint32_t value, unsigned size);
    Device *device_at(std::uint32_t address) const;

    // Where each device is seen: base and size on the bus, and the offset its window starts at.
    struct Window {
        std::uint32_t base;
        std::uint32_t size;
        Device *device;
        std::uint32_t first_offset;
    };
    const std::vector<Window> &windows() const { return windows_; }

    // Whether a read at `address` is pure (see device.h): never where nothing answers.
    bool pure_read(std::uint32_t address) const;

    void set_logging(bool on) { logging_ = on; }
    // Someone sees every access (the log or an observer): nothing may skip one.
    bool logging() const { return logging_ || observer_; }
    // `observer` hears of every access: the window it went to (null where nothing answers),
    // the address, value, size and direction.
    using Observer =
        std::function<void(const Window *, std::uint32_t address, std::uint32_t value, unsigned size, bool write)>;
    void set_observer(Observer observer) { observer_ = std::move(observer); }
    const std::vector<Access> &log() const { return accesses_; }
    void clear_log() { accesses_.clear(); }

private:
    const Window *window_at(std::uint32_t address) const;
    void warn_unclaimed(std::uint32_t address, bool write);

    std::function<Time()> clock_;
    DeviceLog log_;
    std::vector<Window> windows_;
    mutable const Window *last_ = nullptr;
    Observer observer_;
    bool logging_ = false;
    std::vector<Access> accesses_;
};

}  // namespace tarvo
