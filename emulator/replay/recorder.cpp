/*
 * Keeps one stdio stream for a text recording, opened by the constructor and closed by finish(),
 * or by the destructor if that was not called. Each input becomes one flushed line, and a restart
 * empties the file and writes header and inputs again. A line that cannot be written sets failed_,
 * which finish() turns into its result.
 */
#include "replay/recorder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "formats/elf.h"
#include "formats/input_script.h"

namespace tarvo {

InputRecorder::InputRecorder(const std::filesystem::path &file) : path_(file) {
    out_ = std::fopen(file.c_str(), "w");
    if (!out_)
        throw LoadError(file.string() + ": cannot write the recording: " + std::strerror(errno));
    write_header();
}

void InputRecorder::write_header() {
    std::fputs("# tarvo recording: every input from outside at the moment it reached the board.\n"
               "# Replay it with --input on the same firmware and assets.\n",
               out_);
}

void InputRecorder::restart(const std::vector<TimedInput> &inputs) {
    struct stat st {};
    if (!out_ || std::fflush(out_) != 0 || fstat(fileno(out_), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // Truncating leaves the stream's position where it was, so without the seek the header would
    // land past a gap of zero bytes.
    if (ftruncate(fileno(out_), 0) != 0 || std::fseek(out_, 0, SEEK_SET) != 0) {
        failed_ = true;
        return;
    }
    write_header();
    for (const TimedInput &input : inputs)
        write(input);
}

InputRecorder::~InputRecorder() {
    if (out_)
        std::fclose(out_);
}

void InputRecorder::write(const TimedInput &input) {
    if (!out_)
        return;
    std::string line = script_line(input) + "\n";
    if (std::fputs(line.c_str(), out_) < 0 || std::fflush(out_) != 0)
        failed_ = true;
}

bool InputRecorder::finish() {
    if (!out_)
        return !failed_;
    failed_ |= std::fclose(out_) != 0;
    // A null stream keeps the destructor from closing it twice.
    out_ = nullptr;
    if (failed_)
        std::fprintf(stderr, "tarvo: %s: writing the recording failed\n", path_.c_str());
    return !failed_;
}

}  // namespace tarvo
