// The debugger's costs, as numbers to watch (not a test):
// - the host time of a headless run of the game with one write watchpoint set on dummyPos,
//   against the same run without it;
// - the packets gdb-multiarch sends for one `next` over the keypad's polling loop (the menu's
//   keypad_getchar, which returns when a key comes 2.5 s of board time later).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "board/board.h"
#include "gdb/gdb_server.h"

using namespace tarvo;

namespace {

const std::string kFirmware = TARVO_FIRMWARE_DIR;

void load_game(Board &board) {
    board.load_elf(kFirmware + "/game.elf");
    board.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
    board.scheduler().at(2500 * kMillisecond, [&board] { board.receive(pressed(Input::Key2)); });
    board.scheduler().at(2600 * kMillisecond, [&board] { board.receive(released(Input::Key2)); });
}

double game_run_seconds(bool watch) {
    Board board;
    load_game(board);
    board.boot();
    if (watch)
        board.add_watchpoint(WatchKind::Write, board.symbol("dummyPos"), 1);
    auto t0 = std::chrono::steady_clock::now();
    while (board.now() < 10 * kSecond)
        if (board.run_for(10 * kMillisecond) == Stop::Watchpoint)
            board.step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The packets gdb-multiarch sends in a session that stops at the keypad read and, with
// `with_next`, steps over it; served in this process.
long session_packets(bool with_next) {
    Board board;
    History history(board);
    load_game(board);
    const std::uint16_t port = static_cast<std::uint16_t>(20000 + (getpid() * 2 + with_next) % 20000);
    GdbServer server(board, history, port, kNever, GdbStart::AtMain);
    std::string command = "gdb-multiarch -nx -batch -ex 'target remote 127.0.0.1:" + std::to_string(port) +
                          "' -ex 'break main.cpp:336' -ex continue " + (with_next ? "-ex next " : "") + "-ex kill " +
                          kFirmware + "/game.elf >/dev/null 2>&1";
    std::thread gdb([&command] { (void)std::system(command.c_str()); });
    while (!server.ending()) {
        server.poll(std::chrono::milliseconds(server.holds_board() ? 20 : 0));
        if (!server.holds_board() && !server.ending())
            server.run(5 * kMillisecond);
    }
    gdb.join();
    return static_cast<long>(server.packets());
}

}  // namespace

int main() {
    double plain = game_run_seconds(false), watched = game_run_seconds(true);
    std::printf("10 s of the game: %.2f host-s plain, %.2f host-s with a watchpoint on dummyPos (x%.2f)\n", plain,
                watched, watched / plain);
    std::printf("packets for one next over the keypad's polling loop: %ld\n",
                session_packets(true) - session_packets(false));
}
