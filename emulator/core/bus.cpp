/*
 * Sends each access to the device whose window covers the address, as an offset that device
 * understands. Reads, writes and queries all find the window through window_at, which depends on
 * the list that attach builds. Where windows overlap, the one attached first is normally found,
 * unless the other was the last one used.
 */
#include "core/bus.h"

#include "core/hex.h"

namespace tarvo {

void Bus::attach(std::uint32_t base, std::uint32_t size, Device &device, std::uint32_t first_offset) {
    windows_.push_back({base, size, &device, first_offset});
    // last_ points into windows_, whose elements may have moved when the vector grew.
    last_ = nullptr;
}

// Accesses come in runs to one device (a poll, a FIFO fill): the last window found is tried first.
const Bus::Window *Bus::window_at(std::uint32_t address) const {
    // One unsigned comparison checks both ends: an address below the base wraps to a huge
    // difference.
    if (last_ && address - last_->base < last_->size)
        return last_;
    for (const auto &w : windows_)
        if (address - w.base < w.size)
            return last_ = &w;
    return nullptr;
}

bool Bus::pure_read(std::uint32_t address) const {
    const Window *w = window_at(address);
    return w && w->device->pure_read(address - w->base + w->first_offset);
}

Device *Bus::device_at(std::uint32_t address) const {
    const Window *r = window_at(address);
    return r ? r->device : nullptr;
}

std::uint32_t Bus::read(std::uint32_t address, unsigned size) {
    const Window *r = window_at(address);
    std::uint32_t value = 0;
    if (r)
        value = r->device->read(address - r->base + r->first_offset, size);
    else
        warn_unclaimed(address, false);
    if (logging_)
        accesses_.push_back({clock_(), address, value, static_cast<std::uint8_t>(size), false});
    if (observer_)
        observer_(r, address, value, size, false);
    return value;
}

void Bus::write(std::uint32_t address, std::uint32_t value, unsigned size) {
    // Recorded before the device acts, so accesses it causes in turn are logged after this one.
    if (logging_)
        accesses_.push_back({clock_(), address, value, static_cast<std::uint8_t>(size), true});
    const Window *r = window_at(address);
    if (observer_)
        observer_(r, address, value, size, true);
    if (r)
        r->device->write(address - r->base + r->first_offset, value, size);
    else
        warn_unclaimed(address, true);
}

void Bus::warn_unclaimed(std::uint32_t address, bool write) {
    std::string kind = write ? "write" : "read";
    // The key keeps only address >> 20, so reads at 0x01d00004 and 0x01d04004 share one warning.
    log_.warn_once(kind + hex(address >> 20, 3),
                   kind + " of " + hex(address) + ": nothing answers there (reads 0, writes ignored)");
}

}  // namespace tarvo
