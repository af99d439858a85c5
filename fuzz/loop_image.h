// Random firmware images made of the loops a CPU waits and counts in, for comparing runs of the
// same image with and without the fast-forward and resumed from a saved state.
//
// An image is a main that sets up interrupts (PWM timers and the RTC tick at random periods, the
// controller vectored or not, one source sometimes as FIQ), then runs a few loops one after
// another and ends. Each loop is a body of random instructions (data processing with every
// shifter form, multiplies, loads of each size from RAM, ROM and device registers, LDM, MRS,
// forward branches, a few stores) closed as a wait on the interrupt count, on a word of RAM or
// on a device register, a software delay's counter of each shape (in RAM or in a device register), a counter
// loop, a loop nested in another, a Thumb loop, a loop that rewrites one of its own
// instructions, a wait in IDLE mode between interrupts, or a loop forever; any of them may
// straddle a page of the core's decoded code. The image ends with main returning, an undefined
// instruction the monitor reports, a semihosting exit, a branch to itself with the interrupts
// masked, or not at all. The IIS's receive DMA sometimes fills a part of RAM the loops read and
// poll, and the LCD controller sometimes shows that RAM on the panel. From outside, bytes reach
// UART0 at random moments (for the loops that read its registers and, when its receive
// interrupt is on, for the handler), and keys and buttons are pressed and released.
//
// Every choice is read from a string of bytes (a fuzzer's input, or random bytes from a seed);
// past its end every choice is the first one, so any string gives an image.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/outside_input.h"
#include "core/time.h"

namespace tarvo::loops {

struct LoopImage {
    std::vector<std::uint8_t> elf;    // a 32-bit ARM executable: code at kCode, data at kData
    bool semihosting = false;         // the image ends through a semihosting exit
    Time run = 0;                     // how long a run of it lasts
    Time save_at = 0;                 // when a run saves its state, to resume from there
    Time save_again_at = 0;           // when the resumed run saves its own, later
    bool resume_fast_forward = true;  // the resumed run's (the whole runs go with and without; the
                                      // run resumed from the resumed one's state the other way)
    // A moment each run stops at besides those they all stop at (the fast-forward's, the one
    // without, the resumed one's, the one resumed from that): where a run stops must not change it.
    std::array<Time, 4> pauses{};
    std::vector<std::pair<Time, std::string>> uart_input;  // bytes that reach UART0, and when
    std::vector<std::pair<Time, KeyChange>> presses;       // keys and buttons pressed and released
    std::string description;                               // the loops and interrupts, for a person reading a failure
};

inline constexpr std::uint32_t kCode = 0x0c100000;
inline constexpr std::uint32_t kData = 0x0c200000;

LoopImage make_loop_image(std::span<const std::uint8_t> choices);

}  // namespace tarvo::loops
