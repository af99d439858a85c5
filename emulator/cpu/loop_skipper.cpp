#include "cpu/loop_skipper.h"

#include <cstring>

namespace tarvo {

namespace {

constexpr std::size_t kCpsr = 16;
constexpr std::uint32_t kMaxWait = 1u << 16;

}  // namespace

LoopSkipper::LoopSkipper(Cpu &cpu, RamView ram, std::function<bool(std::uint32_t)> marked)
    : cpu_(cpu), ram_(ram), marked_(std::move(marked)) {
    addresses_.reserve(kMaxPass);
    code_.reserve(kMaxPass);
}

LoopSkipper::Registers LoopSkipper::snapshot() const {
    Registers r{};
    for (unsigned n = 0; n < 16; ++n)
        r[n] = cpu_.r(n);
    r[kCpsr] = cpu_.cpsr();
    return r;
}

bool LoopSkipper::worth_watching(std::uint32_t head) {
    Backoff &b = backoff(head);
    if (b.head == head && b.wait > 0) {
        --b.wait;
        return false;
    }
    return true;
}

void LoopSkipper::start(std::uint32_t head) {
    watching_ = true;
    pure_ = true;
    head_ = head;
    addresses_.clear();
    code_.clear();
    counter_.reset();
    before_ = snapshot();
}

bool LoopSkipper::add(std::uint32_t address, std::uint32_t insn) {
    if (code_.size() == kMaxPass || cpu_.thumb()) {
        fail();
        return false;
    }
    addresses_.push_back(address);
    code_.push_back(insn);
    return true;
}

void LoopSkipper::abandon() { watching_ = false; }

void LoopSkipper::fail() {
    watching_ = false;
    Backoff &b = backoff(head_);
    if (b.head != head_)
        b = Backoff{head_, 0, 1};
    b.wait = b.next;
    b.next = b.next < kMaxWait ? 2 * b.next : kMaxWait;
}

// Back at the head after one pass: decides whether the passes to come are all the same.
std::optional<LoopSkipper::Loop> LoopSkipper::finish() {
    watching_ = false;
    Registers after = snapshot();
    bool marked = false;
    for (std::uint32_t address : addresses_)
        marked = marked || marked_(address);
    if (pure_ && !marked && !code_.empty() && !(after[kCpsr] & psr::kT)) {
        if (auto loop = idle_loop(after))
            return loop;
        if (auto loop = counter_loop(after))
            return loop;
    }
    fail();
    return std::nullopt;
}

std::optional<LoopSkipper::Loop> LoopSkipper::idle_loop(const Registers &after) const {
    if (after != before_)
        return std::nullopt;
    for (std::uint32_t insn : code_)
        if (!register_only(insn))
            return std::nullopt;
    return Loop{code_.size(), std::nullopt};
}

namespace {

// The pass (1, 2, ...) after which the loop falls through, counted from a count of `c` at its
// head; nothing when this reading of the loop cannot tell.
std::optional<std::uint32_t> exit_pass(const CounterLoop &loop, std::uint32_t c, std::uint32_t limit) {
    using Until = CounterLoop::Until;
    if (loop.until == Until::Equal)
        return loop.step > 0 ? limit - c : c - limit;
    if (loop.until == Until::AtLeast && loop.step > 0 && c < limit)
        return limit - c;
    if (loop.until == Until::Below && loop.step < 0 && c >= limit && limit > 0)
        return c - limit + 1;
    return std::nullopt;
}

}  // namespace

// The delay's six instructions in a row stepping a word of RAM by one: the pass moved the counter
// register by the step, the word holds the same, and nothing else changed but the flags. A
// counter that is a device register is not a delay: its reads and writes are the device's.
std::optional<LoopSkipper::Loop> LoopSkipper::counter_loop(const Registers &after) {
    for (std::size_t k = 0; k < addresses_.size(); ++k)
        if (addresses_[k] != head_ + 4 * k)
            return std::nullopt;
    auto shape = match_counter_loop(code_);
    if (!shape)
        return std::nullopt;
    for (std::size_t k = 0; k < kRegisters; ++k) {
        bool expected = k == shape->counter ? after[k] == before_[k] + static_cast<std::uint32_t>(shape->step)
                        : k == kCpsr        ? (after[k] & ~psr::kFlags) == (before_[k] & ~psr::kFlags)
                                            : after[k] == before_[k];
        if (!expected)
            return std::nullopt;
    }
    std::uint32_t address = after[shape->base] + shape->offset;
    const std::uint8_t *word = address % 4 == 0 ? ram_.at(address, 4) : nullptr;
    std::uint32_t count = 0;
    if (!word || (std::memcpy(&count, word, 4), count != after[shape->counter]))
        return std::nullopt;
    std::uint32_t limit = shape->limit_register ? after[*shape->limit_register] : shape->limit_value;
    auto exit = exit_pass(*shape, count, limit);
    if (!exit || *exit == 0)
        return std::nullopt;
    counter_ = shape;
    counter_address_ = address;
    counter_limit_ = limit;
    return Loop{code_.size(), *exit - 1};
}

void LoopSkipper::apply_counter(std::uint32_t passes) {
    std::uint32_t count = cpu_.r(counter_->counter) + passes * static_cast<std::uint32_t>(counter_->step);
    std::memcpy(ram_.at(counter_address_, 4), &count, 4);
    cpu_.set_r(counter_->counter, count);
    cpu_.set_cpsr((cpu_.cpsr() & ~psr::kFlags) | compare_flags(count, counter_limit_));
}

}  // namespace tarvo
