// Breakpoints and watchpoints a debugger sets anywhere, device registers included, never change
// the run: the echo image answering its UART, with any set of points given by Z packets and every
// stop continued, ends with the console, the instruction count, the registers of every mode and
// the RAM of the run that had none.
//
// The input is read 6 bytes a point: the packet type (Z0..Z4), one of a few places (UART0's
// data and status registers, the timers, the interrupt controller, the ports, the image's code
// and data, empty space) with an offset from it, and a length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cstring>
#include <memory>

#include "board/board.h"
#include "core/address_map.h"
#include "cpu/cpu_registers.h"
#include "gdb/gdb_stub.h"
#include "replay/checkpoints.h"

namespace {

using namespace tarvo;

constexpr Time kRun = 5 * kMillisecond;
constexpr unsigned kMaxPoints = 8, kMaxStops = 400;

// A fresh board with the echo image, a line of text on its way in.
void start(Board &board) {
    board.load_elf(std::string(TARVO_FIRMWARE_DIR) + "/serial_echo.elf");
    board.boot();
    board.receive(UartBytes{0, std::string("echo me\n")});
}

Board &without_points() {
    static Board *reference = [] {
        auto *board = new Board;
        start(*board);
        board->run_for(kRun);
        return board;
    }();
    return *reference;
}

bool same_registers(Board &a, Board &b) {
    for (unsigned n = 0; n < cpu_register_count(); ++n)
        if (read_cpu_register(a.cpu(), n) != read_cpu_register(b.cpu(), n))
            return false;
    return true;
}

std::string packet(char type, std::uint32_t address, unsigned length, bool on) {
    char text[40];
    std::snprintf(text, sizeof text, "%c%c,%x,%x", on ? 'Z' : 'z', type, address, length);
    return text;
}

}  // namespace

// The board the points are set on, as new for each input: its RAM cleared and the image loaded
// again, then the power-on reset and the boot. One serves many inputs (making a board costs
// more than the run); its console goes on from input to input, so what is compared is this
// run's part, as is the instruction count, and a board is made anew before the console could
// drop its oldest bytes.
struct Reused {
    Board &board;
    History &history;
    std::size_t console_before;
    std::uint64_t instructions_before;
};

Reused as_new() {
    static std::unique_ptr<Board> board;
    static std::unique_ptr<History> history;
    if (!board || board->console().size() > ConsoleWindow::kKept) {
        history.reset();
        board = std::make_unique<Board>();
        history = std::make_unique<History>(*board);
    }
    Reused reused{*board, *history, board->console().size(), board->instructions()};
    // RAM cleared; a page still zero (most are) is left unwritten.
    std::uint8_t *ram = board->ram_at(map::kRamBase, map::kRamSize);
    for (std::size_t at = 0; at < map::kRamSize; at += kPageSize)
        if (!all_zero(ram + at, kPageSize))
            std::memset(ram + at, 0, kPageSize);
    start(*board);
    return reused;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Board &want = without_points();
    auto [board, history, console_before, instructions_before] = as_new();
    const std::uint32_t places[] = {map::UTXH0 & ~0xffu,           map::kTimersBase, map::kIntcBase, map::kPortsBase,
                                    board.symbol("main") & ~0xffu, 0x0c7fff00,       0x30000000};
    const Time end = board.now() + kRun;
    GdbStub stub(board, history, end, [] { return false; });
    std::string off[kMaxPoints];
    unsigned points = 0;
    for (std::size_t at = 0; at + 6 <= size && points < kMaxPoints; at += 6) {
        char type = static_cast<char>('0' + data[at] % 5);
        std::uint32_t address = places[data[at + 1] % std::size(places)] + (data[at + 2] | (data[at + 3] & 0x0f) << 8);
        unsigned length = type < '2' ? 4 : 1 + data[at + 4] % 8;
        if (stub.handle(packet(type, address, length, true)) == "OK")
            off[points++] = packet(type, address, length, false);
    }
    // Continue from every stop, as a debugger would, up to a bound; then the points go.
    for (unsigned stops = 0; board.now() < end && stops < kMaxStops; ++stops)
        if (stub.handle("c").value_or("").rfind("T05", 0) != 0)
            break;
    for (unsigned k = 0; k < points; ++k)
        stub.handle(off[k]);
    if (board.now() < end)
        board.run_for(end - board.now());
    const std::size_t ram = map::kRamSize;
    const std::string console = board.console().substr(console_before);
    const std::uint64_t instructions = board.instructions() - instructions_before;
    if (console != want.console() || instructions != want.instructions() || !same_registers(board, want) ||
        std::memcmp(board.ram_at(map::kRamBase, ram), want.ram_at(map::kRamBase, ram), ram)) {
        std::fprintf(stderr, "the points changed the run: %llu instructions against %llu, console `%s` against `%s`\n",
                     static_cast<unsigned long long>(instructions),
                     static_cast<unsigned long long>(want.instructions()), console.c_str(), want.console().c_str());
        std::abort();
    }
    return 0;
}
