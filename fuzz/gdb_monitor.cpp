// The debugger's monitor commands on any text a client could send, in a folder of their own
// that holds what a hostile client would aim at: a dangling link, a link to a state, a file
// that must stay as it is, a FIFO (which no command may wait on) and a good state. No command
// may write outside the folder or through a link, nor change the kept file; what an input
// creates is removed after it, so every input finds the same folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "board/board.h"
#include "gdb/gdb_monitor.h"
#include "testbench_board.h"

namespace fs = std::filesystem;

namespace {

const std::string kKept = "kept as it is\n";

std::string contents(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Folder {
    fs::path dir;
    fs::path target;  // where the dangling link points: nothing may appear there
    std::set<fs::path> fixtures;

    Folder(tarvo::Board &board, tarvo::History &history) {
        char name[] = "/tmp/tarvo-fuzz-monitor-XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        dir = name;
        target = dir.string() + "-outside";
        fs::current_path(dir);
        std::ofstream("kept") << kKept;
        fs::create_symlink(target, "dangling");
        board.boot();
        history.save_state("good.state");
        fs::create_symlink(dir / "good.state", "linked.state");
        if (mkfifo("fifo", 0600) != 0)
            std::abort();
        for (const auto &entry : fs::directory_iterator(dir))
            fixtures.insert(entry.path());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Checks what the input left, and removes what it created.
    void clean() const {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec)) || contents(dir / "kept") != kKept ||
            !fs::is_symlink(fs::symlink_status(dir / "dangling", ec)))
            std::abort();
        for (const auto &entry : fs::directory_iterator(dir))
            if (!fixtures.count(entry.path()))
                fs::remove_all(entry.path(), ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tarvo::Board &b = testbench_board();
    tarvo::History &history = testbench_history();
    static const Folder folder(b, history);
    b.boot();
    tarvo::run_monitor_command(b, history, std::string_view(reinterpret_cast<const char *>(data), size));
    folder.clean();
    return 0;
}
