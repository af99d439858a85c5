// A debugger's watchpoints: the CPU stops at an instruction that writes, reads or accesses a
// watched stretch of memory, before the instruction has taken effect, the way the core's debug
// logic takes a watchpoint (the debugger then steps the instruction with its watchpoints out, and
// sees the value change). A step, by contrast, completes the instruction and reports the access.
//
// Each watch has an engine memory hook bounded to its own range, so accesses elsewhere cost
// nothing extra; the accesses of bus masters (DMA, the LCD's scan) are made by the host, never
// through the engine, and do not trigger. The engine knows only the block an access is in: the
// instruction that made it is found from the block's code and the registers (see
// cpu/arm_access.h). A hit stops the engine inside the access: a load has not loaded yet, and a
// store's bytes, already in memory, are put back once the engine is out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cpu/cpu.h"

namespace tarvo {

enum class WatchKind { Write, Read, Access };

// What stopped the CPU: the watch's kind and the first watched byte the access touched.
struct WatchHit {
    WatchKind kind;
    std::uint32_t address;
};

class Watchpoints {
public:
    // `hit` is told of each access to a watched range while an instruction runs, with the
    // instruction's address; it returns whether the CPU stops there. `locate` finds the
    // instruction that accesses `size` bytes at an address (the engine's PC is its block's).
    using Locate = std::function<std::uint32_t(std::uint32_t address, unsigned size, bool write)>;
    Watchpoints(Cpu &cpu, std::function<bool(const WatchHit &, std::uint32_t pc)> hit, Locate locate);
    ~Watchpoints();
    Watchpoints(const Watchpoints &) = delete;
    Watchpoints &operator=(const Watchpoints &) = delete;

    // Watches [address, address + length) for `kind`; false for an empty or wrapping range.
    bool add(WatchKind kind, std::uint32_t address, std::uint32_t length);
    // Removes the watch set with these arguments; false if there is none.
    bool remove(WatchKind kind, std::uint32_t address, std::uint32_t length);
    bool empty() const { return watches_.empty(); }

    // Once the engine has stopped at a hit: a store's bytes as they were before it.
    void undo_stopped_store();
    // The instruction at `pc` completes without stopping the next time it runs, if it runs in
    // the first block the CPU starts: a run resumed where a hit stopped it goes on from there.
    void pass_at(std::uint32_t pc) { passing_ = pc, passing_blocks_ = 1; }
    // A block starts: a pass not taken in the block it was meant for lapses.
    void on_block() {
        if (passing_ && passing_blocks_-- == 0)
            passing_.reset();
    }

    // ---- Called by the engine's hooks ----------------------------------------------------------
    void on_access(bool write, std::uint32_t address, unsigned size);

private:
    struct Watch {
        WatchKind kind;
        std::uint32_t address, length;
        uc_hook hook;
    };
    Cpu &cpu_;
    std::function<bool(const WatchHit &, std::uint32_t)> hit_;
    Locate locate_;
    std::vector<Watch> watches_;
    struct Store {
        std::uint32_t address;
        std::vector<std::uint8_t> before;
    };
    std::optional<Store> stopped_store_;
    std::optional<std::uint32_t> passing_;
    unsigned passing_blocks_ = 0;
};

}  // namespace tarvo
