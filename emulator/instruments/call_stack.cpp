#include "instruments/call_stack.h"

#include <algorithm>

#include "cpu/psr.h"

namespace tarvo {

namespace {

// BL in ARM state (a condition, not the unconditional space), or the second half of Thumb's BL.
bool is_branch_with_link(std::uint32_t word, bool thumb) {
    if (thumb)
        return (word & 0xf800) == 0xf800;
    return (word & 0x0f000000) == 0x0b000000 && (word >> 28) != 0xf;
}

// The ARM instructions that return from an exception, the status word back from the saved one:
// a data-processing instruction with S into the PC (`movs pc, lr`, `subs pc, lr, #4`) and an LDM
// of the PC with the ^ mark.
bool restores_status(std::uint32_t word, bool thumb) {
    if (thumb || (word >> 28) == 0xf)
        return false;
    bool data_processing = (word & 0x0c100000) == 0x00100000 && ((word >> 12) & 0xf) == 15 &&
                           (word & 0x02000090) != 0x00000090;  // not a multiply or extra load/store
    bool load_multiple = (word & 0x0e508000) == 0x08508000;
    return data_processing || load_multiple;
}

}  // namespace

std::uint32_t PathTree::child(std::uint32_t parent, std::uint32_t label) {
    std::uint64_t key = std::uint64_t{parent} << 32 | label;
    auto [it, added] = children_.try_emplace(key, static_cast<std::uint32_t>(nodes_.size()));
    if (added)
        nodes_.push_back({parent, label});
    return it->second;
}

std::vector<std::uint32_t> PathTree::labels(std::uint32_t node) const {
    std::vector<std::uint32_t> out;
    for (; node != kRoot; node = nodes_[node].parent)
        out.push_back(nodes_[node].label);
    std::reverse(out.begin(), out.end());
    return out;
}

CallStack::CallStack(const FunctionTable &functions, std::optional<std::uint32_t> dispatcher, Listener listener)
    : functions_(functions), dispatcher_(dispatcher), listener_(std::move(listener)) {}

std::uint32_t CallStack::node_at(std::uint32_t pc) {
    if (pc >= range_.begin && pc < range_.end && range_path_ == top_path())
        return range_node_;
    range_ = functions_.at(pc);
    range_path_ = top_path();
    range_node_ = paths_.child(range_path_, range_.label);
    if (!frames_.empty() && frames_.back().kind == FrameKind::Exception && !frames_.back().handler &&
        functions_.is_function(range_.label))
        frames_.back().handler = range_.label;
    return range_node_;
}

std::uint32_t CallStack::executed(std::uint32_t pc, bool thumb, std::uint32_t word, const Cpu &cpu, Stamp now) {
    settle();
    if (expected_pc_ && *expected_pc_ != pc)
        pop_to(0, now);
    std::uint32_t node = node_at(pc);
    std::uint32_t size = thumb ? 2 : 4, next = cpu.pc();
    if (next != pc + size)  // only a jump can call, return or trap
        pending_ = Flow{pc,
                        size,
                        next,
                        cpu.r(14),
                        cpsr_,
                        cpu.cpsr(),
                        is_branch_with_link(word, thumb),
                        restores_status(word, thumb),
                        now};
    expected_pc_ = next;
    cpsr_ = cpu.cpsr();
    return node;
}

// An exception a trapping instruction entered explains that instruction's jump; an interrupt
// comes after the last instruction's jump, which still counts.
void CallStack::exception(Exception e, std::uint32_t at, const Cpu &cpu, Stamp now) {
    if (pending_ && pending_->pc == at && e != Exception::Irq && e != Exception::Fiq)
        pending_.reset();
    settle();
    std::uint32_t size = cpu.spsr() & psr::kT ? 2 : 4;
    std::uint32_t label = functions_.exception_label(e);
    push(Frame{FrameKind::Exception, at, at + size,
               paths_.child(paths_.child(top_path(), functions_.at(at).label), label), label, std::nullopt, now});
    expected_pc_ = cpu.pc();
    cpsr_ = cpu.cpsr();
}

void CallStack::settle() {
    if (!pending_)
        return;
    Flow flow = *pending_;
    pending_.reset();
    follow(flow);
}

void CallStack::close(Stamp now) {
    settle();
    pop_to(0, now);
    expected_pc_.reset();
}

void CallStack::follow(const Flow &flow) {
    if (returned(flow))
        return;
    std::uint32_t after = flow.pc + flow.size;
    if ((flow.lr_after & ~1u) != after)
        return;  // a jump, not a call
    std::uint32_t caller = functions_.at(flow.pc).label;
    bool queued = dispatcher_ && caller == *dispatcher_ && !flow.direct;
    push(Frame{queued ? FrameKind::QueuedHandler : FrameKind::Call, after, after, paths_.child(top_path(), caller),
               functions_.at(flow.next).label, std::nullopt, flow.at});
}

// A jump to the return address of a frame on the stack leaves it and the frames above it; an
// exception is left only by a jump that also brings back a status word (one of the returns from
// an exception, or any instruction that changed it on the way).
bool CallStack::returned(const Flow &flow) {
    bool status_back = flow.restores_status || flow.cpsr_after != flow.cpsr_before;
    for (std::size_t i = frames_.size(); i-- > 0;) {
        const Frame &f = frames_[i];
        bool back = f.kind == FrameKind::Exception
                        ? (flow.next == f.return_to || flow.next == f.return_next) && status_back
                        : flow.next == f.return_to;
        if (back) {
            pop_to(i, flow.at);
            return true;
        }
    }
    return false;
}

void CallStack::push(Frame frame) {
    if (frames_.size() >= kMaxDepth)
        return;
    frames_.push_back(frame);
    if (frame.kind != FrameKind::Call && listener_)
        listener_(frames_.back(), true, frame.entered);
}

void CallStack::pop_to(std::size_t depth, Stamp at) {
    while (frames_.size() > depth) {
        Frame frame = frames_.back();
        frames_.pop_back();
        if (frame.kind != FrameKind::Call && listener_)
            listener_(frame, false, at);
    }
}

}  // namespace tarvo
