// A GDB remote-protocol stub for the emulated board: `gdb-multiarch` debugs the firmware as it
// runs in the emulator, with emulator-side breakpoints (memory is never patched).
//
// What is served: the ARM core registers r0-r12, sp, lr, pc and cpsr (remote numbers 0-16,
// described to the debugger by an org.gnu.gdb.arm.core target description), memory reads and
// writes, software breakpoints (Z0, and Z1 taken the same way), single step, continue, the
// interrupt byte, detach and kill. One thread of execution, reported as thread 1. vCont is not
// offered: the debugger resumes with c and s.
//
// Choices made:
// - The chip registers and external devices (0x01c00000-0x0bffffff) are read and written
//   through the bus in aligned words, halfwords or bytes, as a debugger probe on the real board
//   would: reading a register has its side effects (a FIFO pops, a flag clears). Other
//   addresses read and write as the CPU sees them (the open bus reads 0); where the CPU would
//   abort, the answer is E01. A memory write also drops the CPU engine's translation of that
//   range, so patched code is what runs.
// - A running target is run in slices of 5 ms of board time, without pacing to the wall clock;
//   between slices the stub looks for the interrupt byte.
// - The target stops with SIGTRAP at a breakpoint or after a step, SIGINT on the interrupt byte,
//   and SIGABRT when the firmware enters its fatal-error path or the monitor parks the board on
//   an unexpected exception.
// - When the run reaches its end time (--run-for) the target exits (W00) and the session ends.
// - qAttached answers 0 (the stub started the target), so quitting the debugger kills the
//   target and the run ends; a detach lets the run go on without the debugger.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "board.h"

namespace tarvo {

class GdbConnection;

enum class GdbEnding {
    Detached,      // the debugger detached: the run goes on without it
    Killed,        // the debugger killed the target, or went away
    RunEnded,      // the run reached its end time while the target ran
};

class GdbStub {
public:
    // `end`: the board time the run stops at (kNever: no end). `interrupted` is asked between
    // slices while the target runs, and stops it when it returns true.
    GdbStub(Board &board, Time end, std::function<bool()> interrupted);

    // Answers one packet (the payload, framing removed). nullopt for a packet with no reply.
    // Packets that resume the target return when it stops again.
    std::optional<std::string> handle(std::string_view packet);
    // Set by the packet that ends the debug session.
    std::optional<GdbEnding> ending() const { return ending_; }

private:
    std::string query(std::string_view packet);
    std::string read_registers();
    std::string write_registers(std::string_view hex);
    std::string read_register(std::string_view number);
    std::string write_register(std::string_view assignment);
    std::string read_memory(std::string_view range);
    std::string write_memory(std::string_view packet, bool binary);
    std::string breakpoint(std::string_view packet, bool on);
    std::string resume(std::string_view packet);
    std::string run_until_stop();
    std::string stop_reply(unsigned signal);
    std::string end_session(GdbEnding ending, std::string reply);

    Board &board_;
    Time end_;
    std::function<bool()> interrupted_;
    unsigned last_signal_;
    std::optional<GdbEnding> ending_;
};

// Answers the debugger's packets on `connection` until the session ends; a connection closed
// by the debugger counts as a kill.
GdbEnding serve_gdb(Board &board, Time end, GdbConnection &connection);

}  // namespace tarvo
