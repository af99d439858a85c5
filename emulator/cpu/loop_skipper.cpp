#include "cpu/loop_skipper.h"

namespace tarvo {

namespace {

constexpr int kRegisterIds[] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,   UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10,  UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR,
};
constexpr std::size_t kCpsr = 16;
constexpr std::uint32_t kThumb = 1u << 5;
constexpr std::uint32_t kFlags = 0xf0000000;
constexpr std::uint32_t kMaxWait = 1u << 16;

}  // namespace

LoopSkipper::LoopSkipper(Cpu &cpu, std::function<bool(std::uint32_t, std::uint32_t)> hooked)
    : cpu_(cpu), hooked_(std::move(hooked)) {
    path_.reserve(kMaxBlocks);
}

LoopSkipper::Registers LoopSkipper::snapshot() const {
    Registers r{};
    void *targets[kRegisters];
    for (std::size_t k = 0; k < kRegisters; ++k)
        targets[k] = &r[k];
    uc_reg_read_batch(cpu_.engine(), const_cast<int *>(kRegisterIds), targets, static_cast<int>(kRegisters));
    return r;
}

std::optional<LoopSkipper::Loop> LoopSkipper::at_block(std::uint32_t address, std::uint32_t size, bool backward) {
    if (watching_) {
        if (address == head_)
            return finish();
        if (path_.size() == kMaxBlocks)
            fail();
        else
            path_.push_back({address, size});
        return std::nullopt;
    }
    if (!backward)
        return std::nullopt;
    Backoff &b = backoff(address);
    if (b.head == address && b.wait > 0) {
        --b.wait;
        return std::nullopt;
    }
    start(address);
    path_.push_back({address, size});
    return std::nullopt;
}

void LoopSkipper::start(std::uint32_t head) {
    watching_ = true;
    pure_ = true;
    head_ = head;
    path_.clear();
    counter_.reset();
    before_ = snapshot();
}

void LoopSkipper::fail() {
    watching_ = false;
    Backoff &b = backoff(head_);
    if (b.head != head_)
        b = Backoff{head_, 0, 1};
    b.wait = b.next;
    b.next = b.next < kMaxWait ? 2 * b.next : kMaxWait;
}

bool LoopSkipper::words(const Block &block, std::vector<std::uint32_t> &out) const {
    std::size_t first = out.size();
    out.resize(first + block.size / 4);
    return block.size % 4 == 0 &&
           uc_mem_read(cpu_.engine(), block.address, out.data() + first, block.size) == UC_ERR_OK;
}

// Back at the head after one pass: decides whether the passes to come are all the same.
std::optional<LoopSkipper::Loop> LoopSkipper::finish() {
    watching_ = false;
    Registers after = snapshot();
    if (!pure_ || (after[kCpsr] & kThumb)) {
        fail();
        return std::nullopt;
    }
    for (const Block &b : path_) {
        if (hooked_(b.address, b.address + b.size)) {
            fail();
            return std::nullopt;
        }
    }
    if (auto loop = idle_loop(after))
        return loop;
    if (auto loop = counter_loop(after))
        return loop;
    fail();
    return std::nullopt;
}

std::optional<LoopSkipper::Loop> LoopSkipper::idle_loop(const Registers &after) {
    if (after != before_)
        return std::nullopt;
    std::vector<std::uint32_t> code;
    for (const Block &b : path_)
        if (!words(b, code))
            return std::nullopt;
    for (std::uint32_t insn : code)
        if (!register_only(insn))
            return std::nullopt;
    return Loop{code.size(), std::nullopt};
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

// One block stepping a word by one: the pass moved the counter register by the step, the word
// holds the same, and nothing else changed but the flags.
std::optional<LoopSkipper::Loop> LoopSkipper::counter_loop(const Registers &after) {
    if (path_.size() != 1)
        return std::nullopt;
    std::vector<std::uint32_t> code;
    if (!words(path_[0], code))
        return std::nullopt;
    auto shape = match_counter_loop(code);
    if (!shape)
        return std::nullopt;
    for (std::size_t k = 0; k < kRegisters; ++k) {
        bool expected = k == shape->counter ? after[k] == before_[k] + static_cast<std::uint32_t>(shape->step)
                        : k == kCpsr        ? (after[k] & ~kFlags) == (before_[k] & ~kFlags)
                                            : after[k] == before_[k];
        if (!expected)
            return std::nullopt;
    }
    std::uint32_t address = after[shape->base] + shape->offset;
    std::uint32_t count = 0;
    if (uc_mem_read(cpu_.engine(), address, &count, 4) != UC_ERR_OK || count != after[shape->counter])
        return std::nullopt;
    std::uint32_t limit = shape->limit_register ? after[*shape->limit_register] : shape->limit_value;
    auto exit = exit_pass(*shape, count, limit);
    if (!exit || *exit == 0)
        return std::nullopt;
    counter_ = shape;
    counter_address_ = address;
    counter_limit_ = limit;
    return Loop{code.size(), *exit - 1};
}

void LoopSkipper::apply_counter(std::uint32_t passes) {
    std::uint32_t count = cpu_.r(counter_->counter) + passes * static_cast<std::uint32_t>(counter_->step);
    uc_mem_write(cpu_.engine(), counter_address_, &count, 4);
    cpu_.set_r(counter_->counter, count);
    cpu_.set_cpsr((cpu_.cpsr() & ~kFlags) | compare_flags(count, counter_limit_));
}

}  // namespace tarvo
