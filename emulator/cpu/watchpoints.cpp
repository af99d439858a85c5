/*
 * Each add() installs one engine memory hook, and every hook lands in on_access(), which compares
 * the access with the watches in the order they were added. A match gets its instruction address
 * from locate_, is let through if a pass is pending for that address, and otherwise goes to hit_,
 * which decides whether the engine stops. The old bytes of a stopped store wait in stopped_store_
 * until undo_stopped_store() writes them back, so that call belongs after the engine has stopped
 * and before it runs again.
 */
#include "cpu/watchpoints.h"

#include <algorithm>

namespace tarvo {

namespace {

// The widest single access the core makes: a word (LDM and STM make one per register).
constexpr std::uint32_t kWidestAccess = 4;

void access_hook(uc_engine *, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void *watchpoints) {
    static_cast<Watchpoints *>(watchpoints)
        ->on_access(type == UC_MEM_WRITE, static_cast<std::uint32_t>(address), static_cast<unsigned>(size));
}

bool triggers(WatchKind kind, bool write) {
    switch (kind) {
    case WatchKind::Write: return write;
    case WatchKind::Read: return !write;
    case WatchKind::Access: return true;
    }
    return false;
}

// Hooks only see translated code compiled after they were added: everything is translated again.
void retranslate_all(uc_engine *uc) { uc_ctl_flush_tlb(uc); }

}  // namespace

Watchpoints::Watchpoints(Cpu &cpu, std::function<bool(const WatchHit &, std::uint32_t)> hit, Locate locate)
    : cpu_(cpu), hit_(std::move(hit)), locate_(std::move(locate)) {}

// The hooks hold a raw pointer to this object, so they have to go before it does.
Watchpoints::~Watchpoints() {
    for (const auto &w : watches_)
        uc_hook_del(cpu_.engine(), w.hook);
}

bool Watchpoints::add(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    // Summed in 64 bits, so a range may end exactly at 4 GiB: 0xfffffffc with length 4 is
    // accepted, with length 5 refused.
    if (length == 0 || std::uint64_t{address} + length > (std::uint64_t{1} << 32))
        return false;
    // The engine matches a hook on the address an access starts at: a word that starts up to
    // three bytes below the range still touches it.
    std::uint64_t begin = address >= kWidestAccess - 1 ? address - (kWidestAccess - 1) : 0;
    // The engine's end is inclusive: a one-byte watch at 0x1002 hooks 0x0fff to 0x1002.
    std::uint64_t end = std::uint64_t{address} + length - 1;
    uc_hook hook;
    check_uc(uc_hook_add(cpu_.engine(), &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                         reinterpret_cast<void *>(access_hook), this, begin, end),
             "installing a watchpoint");
    watches_.push_back({kind, address, length, hook});
    retranslate_all(cpu_.engine());
    return true;
}

bool Watchpoints::remove(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    // The same watch added twice has two entries, and one call removes one of them.
    auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch &w) {
        return w.kind == kind && w.address == address && w.length == length;
    });
    if (it == watches_.end())
        return false;
    // The handle lives in the entry, so the hook is deleted before the entry is erased.
    uc_hook_del(cpu_.engine(), it->hook);
    watches_.erase(it);
    retranslate_all(cpu_.engine());
    return true;
}

void Watchpoints::on_access(bool write, std::uint32_t address, unsigned size) {
    // The hooked range is wider than the watch, so the overlap is tested again here: a halfword at
    // 0x1000 ends at 0x1002 and misses a watch that begins there.
    std::uint64_t end = std::uint64_t{address} + size;
    for (const auto &w : watches_) {
        std::uint64_t watch_end = std::uint64_t{w.address} + w.length;
        if (address >= watch_end || end <= w.address || !triggers(w.kind, write))
            continue;
        std::uint32_t pc = locate_(address, size, write);
        if (passing_ == pc) {
            passing_.reset();
            return;
        }
        if (!hit_({w.kind, std::max(address, w.address)}, pc))
            return;
        // The write hook runs before the store lands, so this read still gets the old bytes. If it
        // fails, nothing is recorded for this store.
        if (write) {
            Store store{address, std::vector<std::uint8_t>(size)};
            if (uc_mem_read(cpu_.engine(), address, store.before.data(), size) == UC_ERR_OK)
                stopped_store_ = std::move(store);
        }
        uc_emu_stop(cpu_.engine());
        return;
    }
}

void Watchpoints::undo_stopped_store() {
    if (!stopped_store_)
        return;
    uc_mem_write(cpu_.engine(), stopped_store_->address, stopped_store_->before.data(), stopped_store_->before.size());
    stopped_store_.reset();
}

}  // namespace tarvo
