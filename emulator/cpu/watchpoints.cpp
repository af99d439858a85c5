/*
 * Keeps the watched ranges in the order they were added and reports the first that an access
 * overlaps in a direction its kind covers. Range ends are 64-bit, so one at the top of the address
 * space does not wrap to 0.
 */
#include "cpu/watchpoints.h"

#include <algorithm>

namespace tarvo {

namespace {

bool triggers(WatchKind kind, bool write) {
    switch (kind) {
    case WatchKind::Write:
        return write;
    case WatchKind::Read:
        return !write;
    case WatchKind::Access:
        return true;
    }
    return false;
}

}  // namespace

bool Watchpoints::add(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    // A range may end exactly at 2^32: 0xfffffffc with length 4 passes, with length 5 it fails.
    if (length == 0 || std::uint64_t{address} + length > (std::uint64_t{1} << 32))
        return false;
    watches_.push_back({kind, address, length});
    return true;
}

bool Watchpoints::remove(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    // Duplicates are stored separately, so one call removes one of them.
    auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch &w) {
        return w.kind == kind && w.address == address && w.length == length;
    });
    if (it == watches_.end())
        return false;
    watches_.erase(it);
    return true;
}

std::optional<WatchHit> Watchpoints::hit(std::uint32_t address, std::uint32_t size, bool write) const {
    std::uint64_t end = std::uint64_t{address} + size;
    for (const auto &w : watches_) {
        std::uint64_t watch_end = std::uint64_t{w.address} + w.length;
        // Both ranges exclude their end: 4 bytes at 0x100 miss a watch at 0x104.
        if (address < watch_end && end > w.address && triggers(w.kind, write))
            return WatchHit{w.kind, std::max(address, w.address)};
    }
    return std::nullopt;
}

}  // namespace tarvo
