// Emulation speed: board seconds emulated per host second, for a CPU-bound loop and for the same
// loop under a 10 kHz interrupt load. A number to watch, not a test.
#include <chrono>
#include <cstdio>
#include <functional>

#include "board.h"
#include "devices/intc.h"

using namespace tarvo;

namespace {

struct Measure {
    double board_seconds, host_seconds, instructions;
};

Measure count_loop(Board &board, std::uint32_t rounds) {
    Time start = board.now();
    std::uint64_t instructions = board.instructions();
    auto t0 = std::chrono::steady_clock::now();
    board.call("tb_count_to", {rounds}, 600 * kSecond);
    auto t1 = std::chrono::steady_clock::now();
    return {to_seconds(board.now() - start), std::chrono::duration<double>(t1 - t0).count(),
            static_cast<double>(board.instructions() - instructions)};
}

void report(const char *what, const Measure &m) {
    std::printf("%-34s %6.2f board-s per host-s  (%5.1f M instructions per host-s, %.2f board-s)\n", what,
                m.board_seconds / m.host_seconds, m.instructions / m.host_seconds / 1e6, m.board_seconds);
}

}  // namespace

int main() {
    Board board;
    board.load_elf(std::string(TARVO_FIRMWARE_DIR) + "/testbench.elf");
    board.boot();
    board.device_write(0x01d80000, 0x38021);  // PLLCON: 64 MHz, as the firmware sets it
    constexpr std::uint32_t kRounds = 20'000'000;
    report("CPU-bound loop:", count_loop(board, kRounds));

    board.write32(0x0c7fff54, board.symbol("tb_irq_record"));  // pISR_TIMER0
    board.call("tb_irq_open", {1u << 13});
    std::function<void()> tick = [&] {
        board.intc().pulse(13);
        board.scheduler().after(100 * kMicrosecond, tick);
    };
    board.scheduler().after(100 * kMicrosecond, tick);
    report("same loop, 10 kHz interrupts:", count_loop(board, kRounds));
    std::printf("interrupts handled: %u\n", board.read32(board.symbol("tb_irq_count")));
}
