// The firmware's call stack as the instructions it runs show it, for the profiler.
//
// Calls: a jump after which the link register holds the address right after the jumping
// instruction (BL, the Thumb BL pair, `mov lr, pc` followed by `bx rN` or `mov pc, rN`).
// Returns: a jump to the return address of a frame on the stack (BX LR, POP or LDM into the PC,
// MOV PC, LR); the frames above it are dropped with it, so code that leaves a function by
// another way than its return (a long jump, a handler that never returns) costs no more than
// the frames it left behind. Exceptions: a frame of their own on the stack they interrupted,
// left by the jump back to the instruction they were entered at (or the one after it) that
// restores the status word. A run that jumps where the last instruction did not lead (a reset,
// a debugger's or a test's write of the PC) starts an empty stack.
//
// Each distinct stack is a node of a path tree: its parent is the stack without its last
// function, so the cycles counted per node are the folded stacks flame graphs show.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/time.h"
#include "cpu/cpu.h"
#include "instruments/function_table.h"

namespace tarvo {

class PathTree {
public:
    static constexpr std::uint32_t kRoot = 0;
    PathTree() : nodes_{{kRoot, 0}} {}
    std::uint32_t child(std::uint32_t parent, std::uint32_t label);
    std::uint32_t parent(std::uint32_t node) const { return nodes_[node].parent; }
    std::uint32_t label(std::uint32_t node) const { return nodes_[node].label; }
    std::size_t size() const { return nodes_.size(); }
    // The labels from the outermost frame to `node`'s own.
    std::vector<std::uint32_t> labels(std::uint32_t node) const;

private:
    struct Node {
        std::uint32_t parent, label;
    };
    std::vector<Node> nodes_;
    std::unordered_map<std::uint64_t, std::uint32_t> children_;
};

// Where a run stands: its board time and the cycles its instructions took so far.
struct Stamp {
    Time time = 0;
    std::uint64_t cycles = 0;
};

class CallStack {
public:
    // Deeper stacks than this keep their frames, but further calls count as jumps.
    static constexpr std::size_t kMaxDepth = 256;

    enum class FrameKind { Call, QueuedHandler, Exception };
    struct Frame {
        FrameKind kind;
        std::uint32_t return_to;               // the instruction after the call; an exception's own
        std::uint32_t return_next;             // an exception's: the instruction after its own
        std::uint32_t path;                    // the stack up to this frame, the caller included
        std::uint32_t label;                   // a handler's function; an exception's label
        std::optional<std::uint32_t> handler;  // an exception's: the first function it ran
        Stamp entered;
    };
    // Told when a queued handler or an exception is entered and when it is left.
    using Listener = std::function<void(const Frame &frame, bool entered, Stamp at)>;

    // `dispatcher`: the function whose calls through a pointer run the queued handlers.
    CallStack(const FunctionTable &functions, std::optional<std::uint32_t> dispatcher, Listener listener);

    // The stack node of the instruction at `pc` (the function holding it, on the frames below).
    std::uint32_t node_at(std::uint32_t pc);
    // The instruction `word` at `pc` ran; `cpu` holds the registers after it, `now` the time
    // after it. Returns the stack node it ran in.
    std::uint32_t executed(std::uint32_t pc, bool thumb, std::uint32_t word, const Cpu &cpu, Stamp now);
    // The CPU entered `e` for the instruction at `at`; `cpu` holds the handler's registers.
    void exception(Exception e, std::uint32_t at, const Cpu &cpu, Stamp now);
    // Before counting anything more: the last instruction's jump is taken into account.
    void settle();
    // Every frame still open is left at `now` (the run ends).
    void close(Stamp now);

    const PathTree &paths() const { return paths_; }
    const std::vector<Frame> &frames() const { return frames_; }

private:
    // The last instruction, kept until it is known whether an exception explains its jump.
    struct Flow {
        std::uint32_t pc, size, next, lr_after, cpsr_before, cpsr_after;
        bool direct;           // a BL: the target is in the instruction, not in a register
        bool restores_status;  // an exception's return: the status word from the saved one
        Stamp at;
    };
    void follow(const Flow &flow);
    bool returned(const Flow &flow);
    void push(Frame frame);
    void pop_to(std::size_t depth, Stamp at);
    std::uint32_t top_path() const { return frames_.empty() ? PathTree::kRoot : frames_.back().path; }

    const FunctionTable &functions_;
    std::optional<std::uint32_t> dispatcher_;
    Listener listener_;
    PathTree paths_;
    std::vector<Frame> frames_;
    std::optional<Flow> pending_;
    std::optional<std::uint32_t> expected_pc_;  // where the last instruction or entry led
    std::uint32_t cpsr_ = 0;                    // the status word after it
    // The last node asked for: the function range it covers on the current stack.
    FunctionTable::Range range_{1, 0, 0};
    std::uint32_t range_path_ = ~0u, range_node_ = 0;
};

}  // namespace tarvo
