// The board's address map outside plain memory: chip registers and the devices on the external
// bus, dispatched by address, with an optional log of every access for tests. Addresses that no
// device claims read as 0 and ignore writes, with one warning per address.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/device.h"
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
    explicit Bus(std::function<Time()> clock, std::function<void(const std::string &)> warn)
        : clock_(std::move(clock)), warn_(std::move(warn)) {}

    void attach(std::uint32_t base, std::uint32_t size, Device &device);
    std::uint32_t read(std::uint32_t address, unsigned size);
    void write(std::uint32_t address, std::uint32_t value, unsigned size);
    Device *device_at(std::uint32_t address) const;

    void set_logging(bool on) { logging_ = on; }
    const std::vector<Access> &log() const { return log_; }
    void clear_log() { log_.clear(); }

private:
    struct Range {
        std::uint32_t base;
        std::uint32_t size;
        Device *device;
    };
    void warn_unclaimed(std::uint32_t address, bool write);

    std::function<Time()> clock_;
    std::function<void(const std::string &)> warn_;
    std::vector<Range> ranges_;
    std::set<std::uint32_t> warned_;
    bool logging_ = false;
    std::vector<Access> log_;
};

}  // namespace tarvo
