// A debugger's watchpoints: the stretches of memory it watches for writes, reads or any access.
//
// The CPU stops before an instruction that would access a watched stretch, the way the core's
// debug logic takes a watchpoint: nothing of the instruction has happened, and no access is
// made twice (a resumed run completes the instruction without stopping again). The accesses of
// bus masters (DMA, the LCD's scan) are made by the host, never by the CPU, and do not trigger.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo {

enum class WatchKind { Write, Read, Access };

// What stopped the CPU: the watch's kind and the first watched byte the access touched.
struct WatchHit {
    WatchKind kind;
    std::uint32_t address;
};

class Watchpoints {
public:
    // Watches [address, address + length) for `kind`; false for an empty or wrapping range.
    bool add(WatchKind kind, std::uint32_t address, std::uint32_t length);
    // Removes the watch set with these arguments; false if there is none.
    bool remove(WatchKind kind, std::uint32_t address, std::uint32_t length);
    bool empty() const { return watches_.empty(); }

    // The watch an access of `size` bytes at `address` triggers, if any.
    std::optional<WatchHit> hit(std::uint32_t address, std::uint32_t size, bool write) const;

private:
    struct Watch {
        WatchKind kind;
        std::uint32_t address, length;
    };
    std::vector<Watch> watches_;
};

}  // namespace tarvo
