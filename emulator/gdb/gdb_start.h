// Where the board is when a debug session starts.
#pragma once

namespace tarvo {

enum class GdbStart {
    AtMain,   // halted at the image's entry point, the monitor already run
    AtReset,  // halted at the reset vector, before the monitor
    Running,  // the board runs; a debugger that connects stops it
};

}  // namespace tarvo
