// A GDB remote-protocol stub for the emulated board: `gdb-multiarch` debugs the firmware as it
// runs in the emulator, with emulator-side breakpoints and watchpoints (memory is never patched).
//
// What is served: the registers of cpu/cpu_registers.h (the core's and every mode's banked ones),
// memory reads and writes, the memory map, breakpoints (Z0, and Z1 taken the same way),
// watchpoints (Z2 write, Z3 read, Z4 access, of any length), continue, single step and range
// step (c, s, C, S and vCont with c, C, s, S and r), the interrupt byte, `monitor` commands
// (gdb_monitor.h), detach and kill. One thread of execution, reported as thread 1.
//
// The stub is a function of packets to replies: no sockets here, so tests and fuzzers drive it
// directly. A packet that resumes the target either runs it to its stop at once (handle()) or,
// for a front end that runs the board on its own clock, leaves it running for run() to advance
// a slice at a time (answer(), then run()).
//
// Choices made:
// - The chip registers and external devices (0x01c00000-0x0bffffff) are read and written
//   through the bus in aligned words, halfwords or bytes, as a debugger probe on the real board
//   would: reading a register has its side effects (a FIFO pops, a flag clears). Other
//   addresses read and write as the CPU sees them (the open bus reads 0); where the CPU would
//   abort, the answer is E01. Patched code is what runs: the CPU sees every write over code.
// - The target stops with SIGTRAP at a breakpoint, a watchpoint (the reply names the kind and
//   the first watched byte accessed) or after a step, SIGINT on the interrupt byte (also when it
//   came while the target was stopping for another reason, or between packets), and SIGABRT
//   when the firmware enters its fatal-error path or the monitor parks the board on an
//   unexpected exception. A signal given with C or S is not delivered (the board has none).
// - A range step runs exception handlers entered on the way to their return, as part of the
//   step; a single step enters a due interrupt the way the core would and reports where the
//   CPU went.
// - When the run reaches its end time (--run-for) the target exits (W00) and the session ends.
// - qAttached answers 0 when the stub started the target (quitting the debugger kills it) and 1
//   when the debugger attached to a running board (quitting detaches).
// - A packet longer than the announced PacketSize is answered E01, a register write with a
//   status word of no real mode E02.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "board/board.h"
#include "gdb/gdb_profile.h"
#include "replay/history.h"

namespace tarvo {

enum class GdbEnding {
    Detached,  // the debugger detached: the run goes on without it
    Killed,    // the debugger killed the target, or went away
    RunEnded,  // the run reached its end time while the target ran
};

class GdbStub {
public:
    // `end`: the board time the run stops at (kNever: no end). `interrupted` is asked while the
    // target runs and when it stops, and stops it when it returns true. `attached`: the
    // debugger came to a board already running.
    GdbStub(Board &board, History &history, Time end, std::function<bool()> interrupted, bool attached = false);
    // The breakpoints and watchpoints the session set and left go with it: a client that went
    // away without removing them leaves the board as it found it.
    ~GdbStub();
    GdbStub(const GdbStub &) = delete;
    GdbStub &operator=(const GdbStub &) = delete;

    // Answers one packet (the payload, framing removed). nullopt for a packet with no reply.
    // Packets that resume the target return when it stops again.
    std::optional<std::string> handle(std::string_view packet);

    // The same in two halves: the reply now, or nullopt with the target left running().
    std::optional<std::string> answer(std::string_view packet);
    bool running() const { return action_.has_value(); }
    // Runs the resumed target for at most `budget` of board time; its stop reply, once stopped.
    std::optional<std::string> run(Time budget);

    // Set by the packet that ends the debug session.
    std::optional<GdbEnding> ending() const { return ending_; }
    // Packets answered so far.
    std::uint64_t packets() const { return packets_; }
    // False once the client asked for no acknowledgements (QStartNoAckMode) and was answered.
    bool acknowledging() const { return acknowledging_; }

private:
    struct Action {
        enum class Kind { Continue, Step, Range } kind;
        std::uint32_t begin = 0, end = 0;  // a range step's range
        bool first_step = true;            // a range step steps once wherever the CPU is
    };

    std::optional<std::string> dispatch(std::string_view packet);
    std::string query(std::string_view packet);
    std::string read_registers();
    std::string write_registers(std::string_view hex);
    std::string read_register(std::string_view number);
    std::string write_register(std::string_view assignment);
    std::string read_memory(std::string_view range);
    std::string write_memory(std::string_view packet, bool binary);
    std::string breakpoint(std::string_view packet, bool on);
    std::string reverse(bool step);
    std::string monitor(std::string_view hex_command);
    std::optional<std::string> resume(std::string_view packet);
    std::optional<std::string> resume_vcont(std::string_view actions);
    std::optional<std::string> start(Action action, std::string_view address);
    Stop advance(Time budget);
    std::optional<std::string> stopped(Stop stop);
    std::string stop_reply(unsigned signal);
    std::string watch_reply();
    std::string end_session(GdbEnding ending, std::string reply);

    Board &board_;
    History &history_;
    struct Point {
        char type;  // '0' a breakpoint, '2'..'4' a watchpoint
        std::uint32_t address, length;
        auto operator<=>(const Point &) const = default;
    };
    std::set<Point> points_;
    Time end_;
    std::function<bool()> interrupted_;
    bool attached_;
    unsigned last_signal_;
    std::optional<Action> action_;
    bool fatal_before_ = false;
    std::optional<GdbEnding> ending_;
    std::uint64_t packets_ = 0;
    bool acknowledging_ = true;
    MonitorProfile profile_{board_};  // the debugger's `monitor profile`
};

// The payload of a qXfer:memory-map:read reply: ROM, RAM, the cache's SRAM and the device space.
std::string_view gdb_memory_map();

}  // namespace tarvo
