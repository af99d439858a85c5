/*
 * Writes a snapshot of the machine as text lines followed by raw bytes, and reads it back while
 * refusing damaged input. Writing builds the whole body in memory, so that the hash in the closing
 * line covers everything above it. Reading checks that hash first; then one string stream walks
 * the header lines, and its position tells where the inputs and the machine's bytes begin. Both
 * functions rely on the same order of lines, so a field added to one needs the same place in the
 * other.
 */
#include "formats/state_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/digest.h"
#include "core/load_file.h"
#include "core/time_text.h"
#include "formats/elf.h"
#include "formats/input_script.h"

namespace tarvo {

namespace {

// The trailing space belongs to it, so the version number starts right at kMagic.size().
const std::string kMagic = "tarvo-state ";

std::string hex64(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::string check_line(std::string_view body) { return "check " + hex64(Digest().add(body).value()) + "\n"; }

// Reads the header's lines in order: `<key> <number>`.
class Header {
public:
    // Keeps a reference to the stream, which must outlive it; the caller moves the same stream
    // between calls.
    Header(std::istringstream &in, std::string file) : in_(in), file_(std::move(file)) {}
    std::uint64_t number(const char *key, int base) {
        std::string line;
        std::getline(in_, line);
        std::string want = std::string(key) + " ";
        std::uint64_t value = 0;
        const char *first = line.data() + want.size(), *last = line.data() + line.size();
        // The number has to fill the rest of the line: for `time 12x` parsing stops at the x,
        // short of `last`, and after `time ` nothing is left to parse. Both throw, as does a
        // missing line, which getline leaves empty.
        if (!line.starts_with(want) || std::from_chars(first, last, value, base).ptr != last || first == last)
            throw LoadError(file_ + ": damaged save state: want a `" + key + "` line, got `" + line + "`");
        return value;
    }
    void word(const char *key) {
        std::string line;
        if (!std::getline(in_, line) || line != key)
            throw LoadError(file_ + ": damaged save state: want a line `" + key + "`");
    }

private:
    std::istringstream &in_;
    std::string file_;
};

// The check is no seal (anyone can compute it again), so what the moment asks of a load is
// bounded here: a time within the longest run, and an instruction count its time could hold.
void check_moment(const Moment &at, const std::string &file) {
    if (at.time > kLongestTime)
        throw LoadError(file + ": damaged save state: its time, " + std::to_string(at.time) +
                        " ps, is past the longest run (100 days)");
    // Only a moment inside a block has its count bounded. At 1,000,000 ps the bound is 1,000,000 /
    // 500 + 65,536 = 67,536 instructions.
    if (at.inside_block && at.instruction > at.time / kShortestInstruction + kInstructionSlack)
        throw LoadError(file + ": damaged save state: " + std::to_string(at.instruction) +
                        " instructions cannot run in " + std::to_string(at.time) + " ps");
}

// The file's text without its check line, once the check matches.
std::string checked_body(const std::string &text, const std::string &file) {
    if (!text.starts_with(kMagic))
        throw LoadError(file + ": not a save state of this emulator");
    // Stays 0 when no number can be parsed, which the comparison refuses like any other wrong
    // version.
    unsigned version = 0;
    std::from_chars(text.data() + kMagic.size(), text.data() + text.size(), version);
    if (version != kStateFormatVersion)
        throw LoadError(file + ": a save state of format version " + std::to_string(version) +
                        "; this emulator reads version " + std::to_string(kStateFormatVersion));
    // Searched from the back, as the machine's bytes may hold the same word by chance. Comparing
    // the whole tail also refuses bytes added after the check line.
    auto at = text.rfind("check ");
    if (at == std::string::npos || text.substr(at) != check_line(std::string_view(text).substr(0, at)))
        throw LoadError(file + ": damaged save state: its check does not match its contents");
    return text.substr(0, at);
}

}  // namespace

void write_state_file(const std::filesystem::path &file, const SavedState &state) {
    std::string body = kMagic + std::to_string(kStateFormatVersion) + "\n";
    body += "identity " + hex64(state.identity) + "\n";
    body += "time " + std::to_string(state.at.time) + "\n";
    body += "instruction " + std::to_string(state.at.instruction) + "\n";
    body += std::string("inside ") + (state.at.inside_block ? "1" : "0") + "\n";
    body += "digest " + hex64(state.digest) + "\n";
    body += "inputs\n";
    for (const auto &input : state.inputs)
        body += script_line(input) + "\n";
    body += "end\n";
    body += "machine " + std::to_string(state.machine.size()) + "\n";
    body.append(state.machine.begin(), state.machine.end());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << body << check_line(body);
    // Closing flushes what is still buffered, so the test below sees a failure of those last bytes
    // too.
    out.close();
    if (!out)
        throw LoadError(file.string() + ": cannot write the save state: " + std::strerror(errno));
}

SavedState read_state_file(const std::filesystem::path &file) {
    auto bytes = load_file(file, "save state", kMaxStateBytes);
    std::string body = checked_body(std::string(bytes.begin(), bytes.end()), file.string());
    std::istringstream lines(body);
    std::string first;
    std::getline(lines, first);
    Header header(lines, file.string());
    SavedState state;
    state.identity = header.number("identity", 16);
    state.at.time = header.number("time", 10);
    state.at.instruction = header.number("instruction", 10);
    state.at.inside_block = header.number("inside", 10) != 0;
    check_moment(state.at, file.string());
    state.digest = header.number("digest", 16);
    header.word("inputs");
    auto from = static_cast<std::size_t>(lines.tellg());
    // Starts one byte back, on the newline that ends `inputs`, so that an empty list matches as
    // well: `end` is then from - 1 and the script below has length 0.
    auto end = body.find("\nend\nmachine ", from - 1);
    if (end == std::string::npos)
        throw LoadError(file.string() + ": damaged save state: its inputs have no `end`");
    state.inputs = timed_inputs(parse_input_script(body.substr(from, end + 1 - from), file.string() + " (inputs)"));
    // Skips the five characters of `\nend\n` to land on the `machine` line.
    lines.seekg(static_cast<std::streamoff>(end + 5));
    std::uint64_t count = header.number("machine", 10);
    auto machine = static_cast<std::size_t>(lines.tellg());
    // The check line is already gone from `body`, so the machine must reach exactly to its end.
    if (count != body.size() - machine)
        throw LoadError(file.string() + ": damaged save state: its machine holds " +
                        std::to_string(body.size() - machine) + " bytes, not " + std::to_string(count));
    state.machine.assign(body.begin() + static_cast<std::ptrdiff_t>(machine), body.end());
    return state;
}

}  // namespace tarvo
