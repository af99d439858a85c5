// Calls into the firmware from the host, the way a caller in the firmware would: the ARM
// procedure call standard's first four arguments in r0..r3, the rest on the stack, and a return
// address where the run stops.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/time.h"

namespace tarvo {

class Cpu;
class Executor;
class MemoryMap;

struct FirmwareCall {
    std::uint32_t address;    // the function
    std::uint32_t return_to;  // an address the CPU reaches only by returning from it
    std::string what;         // its name, for messages
};

// Runs `call` with up to 8 word arguments and returns r0. The CPU's registers are saved around
// the call, so a running program carries on afterwards as it was; the status word is left as
// the function set it. Throws std::runtime_error if it does not return within `timeout`.
std::uint32_t call_firmware(Cpu &cpu, Executor &executor, MemoryMap &memory, Time now, const FirmwareCall &call,
                            std::initializer_list<std::uint32_t> args, Time timeout);

}  // namespace tarvo
