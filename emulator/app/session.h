// What every front end does around the board: check every file the options name, load the
// firmware and assets, attach the console, the input script, the serial lines, semihosting, the
// scheduled screenshots, the sound recording, the recording of inputs and the save states, load
// a saved state, the waveforms, and finish the outputs when the run ends.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>

#include "app/options.h"
#include "app/run_instruments.h"
#include "app/serial.h"
#include "app/wav_recording.h"
#include "board/board.h"
#include "board/waveforms.h"
#include "formats/png.h"
#include "replay/history.h"
#include "replay/recorder.h"

namespace tarvo {

class Session {
public:
    // Throws LoadError or UsageError for bad files or options, before anything is written.
    explicit Session(const Options &options);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Board &board() { return board_; }
    History &history() { return history_; }
    const Options &options() const { return options_; }
    // The board time the run ends at (kNever if it runs until stopped).
    Time end_time() const { return end_; }
    // After the firmware stopped: prints why on standard error and returns the exit status. The
    // digit named is the one shown now, or else `digit_seen` (shown earlier in its blink).
    int stopped_status(std::optional<unsigned> digit_seen = std::nullopt);
    // Says on standard error when the CPU ended the run in a branch to itself it cannot leave.
    void say_if_stopped_for_good();
    // After the run: when the firmware itself (main returning, a semihosting exit) or a signal
    // ended it, says so on standard error if there is something to say, and returns the exit
    // status that ending gives.
    std::optional<int> ending_status();
    // Whether the serial lines read standard input (then nothing else may).
    bool reads_stdin() const { return serial_->reads_stdin(); }
    // Writes the final screenshot, completes the sound file and flushes the console.
    void finish();
    // An output could not be written during the run or at its end (each said so on standard
    // error): the run then ends with kExitFault rather than as if all was well.
    bool write_failed() const { return write_failed_; }
    // The panel at the end differed from --screenshot-matches (said so on standard error).
    bool panel_differs() const { return panel_differs_; }

private:
    void write_screenshot(const std::filesystem::path &file);
    void compare_panel();
    void start_history();
    void write_state(const std::filesystem::path &file);
    void load_state(const std::filesystem::path &file);

    Options options_;
    Board board_;
    History history_{board_};
    std::unique_ptr<WavRecording> wav_;  // made after the board it listens to, so gone before it
    std::unique_ptr<SerialLinks> serial_;
    std::FILE *uart_out_ = nullptr;
    std::FILE *trace_out_ = nullptr;
    std::optional<InputRecorder> recorder_;
    std::FILE *vcd_out_ = nullptr;
    std::unique_ptr<Waveforms> waveforms_;
    std::unique_ptr<RunInstruments> instruments_;
    Time end_ = kNever;
    bool write_failed_ = false;
    std::optional<GreyImage> wanted_panel_;
    bool panel_differs_ = false;
};

int run_headless(Session &session);
// Boots the board to the image's entry point, waits for GDB on 127.0.0.1:PORT and serves it;
// after a detach the run goes on headless. Returns the exit status (2 with a message when the
// port cannot be listened on).
int run_gdb(Session &session, std::uint16_t port);

}  // namespace tarvo
