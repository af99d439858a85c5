// The debugger stub on any bytes a client could send: framed as received (partial packets,
// bad checksums, interrupts, overlong packets), each whole packet answered by a stub serving the
// test bench image, with every run bounded in board time. One board serves all inputs; each
// input starts from a reset.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/board.h"
#include "gdb/gdb_connection.h"
#include "gdb/gdb_stub.h"
#include "testbench_board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tarvo::Board &b = testbench_board();
    b.boot();
    tarvo::GdbConnection connection{tarvo::UniqueFd()};
    connection.take(std::string_view(reinterpret_cast<const char *>(data), size));
    // Runs end at once: a continue may run the target for a millisecond of board time at most.
    tarvo::GdbStub stub(b, testbench_history(), b.now() + tarvo::kMillisecond, [] { return false; });
    for (int packets = 0; packets < 64; ++packets) {
        auto packet = connection.next_packet();
        if (!packet)
            break;
        if (!packet->too_long)
            stub.handle(packet->payload);
        if (stub.ending())
            break;
    }
    return 0;
}
