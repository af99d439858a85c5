// `tarvo-emu --describe`: the board as the emulator builds it, read from the parts themselves —
// the memory map, each device with the registers it models (reset value, writable and
// write-one-to-clear bits, fields, pure reads), and the chip's registers no model answers.
#pragma once

#include <string>

namespace tarvo {

class Board;

std::string describe_board(Board &board);

}  // namespace tarvo
