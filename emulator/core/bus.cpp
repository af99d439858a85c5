#include "core/bus.h"

#include <cstdio>

namespace tarvo {

void Bus::attach(std::uint32_t base, std::uint32_t size, Device &device) {
    ranges_.push_back({base, size, &device});
}

Device *Bus::device_at(std::uint32_t address) const {
    for (const auto &r : ranges_)
        if (address - r.base < r.size)
            return r.device;
    return nullptr;
}

std::uint32_t Bus::read(std::uint32_t address, unsigned size) {
    Device *d = device_at(address);
    std::uint32_t value = 0;
    if (d)
        value = d->read(address, size);
    else
        warn_unclaimed(address, false);
    if (logging_)
        log_.push_back({clock_(), address, value, static_cast<std::uint8_t>(size), false});
    return value;
}

void Bus::write(std::uint32_t address, std::uint32_t value, unsigned size) {
    if (logging_)
        log_.push_back({clock_(), address, value, static_cast<std::uint8_t>(size), true});
    if (Device *d = device_at(address))
        d->write(address, value, size);
    else
        warn_unclaimed(address, true);
}

void Bus::warn_unclaimed(std::uint32_t address, bool write) {
    if (!warned_.insert(address).second)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "%s of 0x%08x: nothing answers there (reads 0, writes ignored)",
                  write ? "write" : "read", address);
    warn_(text);
}

}  // namespace tarvo
