// The save-state reader and loader on any file. The bytes are read as they come, and once more
// sealed with a check of their own (the check is no seal: anyone can compute it), so that
// mutations get past it into the header, the inputs and the machine. A state the reader takes is
// written again and read back to the same contents, and its moment is always one a load can
// reach; loaded on the test bench's board, a state is either taken whole (the machine restored
// has the digest it says) or refused with the board left as it was.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/digest.h"
#include "core/time_text.h"
#include "formats/elf.h"
#include "formats/state_file.h"
#include "testbench_board.h"

namespace {

struct MemoryFile {
    int fd = memfd_create("state", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    void hold(std::string_view bytes) {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            std::abort();
    }
};

void require(bool holds) {
    if (!holds)
        std::abort();
}

// The bytes with their own check line, in place of the one they end with, if any.
std::string sealed(std::string_view bytes) {
    std::string body(bytes.substr(0, std::min(bytes.size(), bytes.rfind("check "))));
    char check[32];
    std::snprintf(check, sizeof check, "check %016llx\n",
                  static_cast<unsigned long long>(tarvo::Digest().add(std::string_view(body)).value()));
    return body + check;
}

void read_and_load(MemoryFile &in, MemoryFile &out) {
    tarvo::SavedState state;
    try {
        state = tarvo::read_state_file(in.path);
    } catch (const tarvo::LoadError &) {
        return;
    }
    require(state.at.time <= tarvo::kLongestTime);
    require(!state.at.inside_block ||
            state.at.instruction <= state.at.time / tarvo::kShortestInstruction + tarvo::kInstructionSlack);
    tarvo::write_state_file(out.path, state);
    tarvo::SavedState again = tarvo::read_state_file(out.path);
    require(again.identity == state.identity && again.at == state.at && again.digest == state.digest &&
            again.machine == state.machine && again.inputs.size() == state.inputs.size());

    tarvo::Board &board = testbench_board();
    const std::uint64_t before = board.state_digest();
    try {
        testbench_history().load_state(in.path);
    } catch (const tarvo::LoadError &) {
        require(board.state_digest() == before);
        return;
    }
    require(board.state_digest() == state.digest && board.moment() == state.at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static MemoryFile in, out;
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    in.hold(bytes);
    read_and_load(in, out);
    in.hold(sealed(bytes));
    read_and_load(in, out);
    return 0;
}
