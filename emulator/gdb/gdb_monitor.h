// The debugger's `monitor` commands (qRcmd): what a probe's own console would offer, on the
// emulated board. `monitor help` lists them.
//
//   reset            board reset; the monitor runs and the target halts at main again
//   press KEY [TIME] KEY held down (key0..keyf, pb-left, pb-right, as in input scripts), and
//                    let go after TIME of board time when given (as 100ms or 0.1s)
//   release KEY      KEY let go
//   uart TEXT        TEXT into UART0's receiver (\n, \r, \t, \\ and \xHH escapes)
//   screenshot FILE  a PNG of the panel, FILE a plain name in the emulator's folder; an
//                    existing file or link of that name is neither overwritten nor followed,
//                    since a debugger's client is only known to be on this machine, not to be
//                    the emulator's own user
//   savestate FILE   the whole board to FILE, a new plain name as for screenshot
//   loadstate FILE   the board as FILE saved it: a plain name of a regular file, not a link
//   time             board time and instructions executed
//   devices          every device with its registers, and the value of each one reading does
//                    not disturb
//   trace on|off     the device-access trace (not available on this board yet)
//   profile start|stop|show  the profiler: cycles by function and call stack, interrupt
//                    handlers, the longest time with IRQ masked (see gdb_profile.h)
#pragma once

#include <string>
#include <string_view>

#include "board/board.h"
#include "gdb/gdb_profile.h"
#include "replay/history.h"

namespace tarvo {

// Runs `command` on `board` (with `history`, the board's) and returns the text it prints (ending
// in a line end). `profile` holds the profiler the debugger runs; without one, `profile` is not
// available.
std::string run_monitor_command(Board &board, History &history, std::string_view command,
                                MonitorProfile *profile = nullptr);

}  // namespace tarvo
