// The save-state reader on any file: the bytes as the file's contents, read through the path of
// an in-memory file. A state it takes is written again and read back to the same header, and
// its moment is always one a load can reach in bounded time.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/elf.h"
#include "core/time_text.h"
#include "replay/state_file.h"

namespace {

struct MemoryFile {
    int fd = memfd_create("state", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    void hold(const std::uint8_t *data, std::size_t size) {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
            std::abort();
    }
};

void require(bool holds) {
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static MemoryFile in, out;
    in.hold(data, size);
    tarvo::SavedState state;
    try {
        state = tarvo::read_state_file(in.path);
    } catch (const tarvo::LoadError &) {
        return 0;
    }
    require(state.at.time <= tarvo::kLongestTime);
    require(!state.at.inside_block ||
            state.at.instruction <= state.at.time / tarvo::kShortestInstruction + tarvo::kInstructionSlack);
    tarvo::write_state_file(out.path, state);
    tarvo::SavedState again = tarvo::read_state_file(out.path);
    require(again.identity == state.identity && again.at == state.at && again.digest == state.digest);
    return 0;
}
