// What the window and the terminal front ends share around the board: the run paced to the wall
// clock, pause, screenshots on request, and how the run ended.
//
// An interactive run goes on after the firmware enters its fatal-error loop (the digit and the
// LEDs keep blinking for the player to read) and after the monitor halts the board (the last
// picture stays), until the player quits or the run's end time comes; the exit status then
// says how the firmware stopped, as a headless run would. The firmware's own end (main
// returning, a semihosting exit) and SIGINT or SIGTERM end the run at once.
//
// With --gdb the debugger is served between frames: the board is paused while the debugger
// holds it (the status says so) and paced to the wall clock while the target runs, so the game
// is played under the debugger. Quitting the debugger (a kill) ends the run; after a detach the
// run goes on.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/session.h"
#include "app/stop_signals.h"
#include "gdb/gdb_server.h"
#include "ui/pacing.h"

namespace tarvo {

class InteractiveRun {
public:
    // Throws UsageError when --gdb's port cannot be listened on.
    explicit InteractiveRun(Session &session);

    Board &board() { return session_.board(); }
    const Options &options() const { return session_.options(); }

    // Runs the board for the slice the wall clock asks for. False
    // once the run's end time has passed (or the board halted in a run that has an end time),
    // the firmware ended the run, or a stop signal came.
    bool advance();
    void toggle_pause();
    bool paused() const { return pacer_.paused(); }
    // The board's clock goes on: neither paused nor halted.
    bool clock_moves() const { return !paused() && !halted_; }
    // One short line: "running" (before the speed is known), "100% speed", "paused", "halted",
    // "fatal error", "exited", "halted by the debugger", "waiting for GDB on 127.0.0.1:PORT".
    std::string status() const;
    // What going back can reach, in a few words: "back to 0.0 s, 12/256 MB" (the earliest
    // checkpoint, and the history's memory against its budget).
    std::string history() const;
    // Writes the panel as a PNG into the screenshot folder (--screenshot-dir, or see
    // default_screenshot_dir()), named after the board time; returns a line saying where it
    // went, or why it could not be written.
    std::string screenshot();
    // F5 and F9: the board to a state file beside the screenshots, and back to the last one
    // saved; each says what it did.
    std::string save_state();
    std::string load_state();
    // The wall time left before the next frame is due (zero if it is due already).
    std::chrono::milliseconds until_next_frame() const;
    // Completes the run's outputs and returns its exit status.
    int finish();

private:
    // Serves the debugger; false once it ended the run.
    bool serve_debugger();
    void run_board(Time slice);

    StopSignals signals_;
    std::filesystem::path last_state_;
    Session &session_;
    double pace_speed_;
    Pacer pacer_;
    Pacer::WallTime frame_start_;
    std::filesystem::path screenshot_dir_;
    bool halted_ = false;
    std::optional<GdbServer> debugger_;
    bool held_by_debugger_ = false, paused_for_debugger_ = false;
};

// The last `count` lines of the console text as a screen `width` columns wide shows them: long
// lines wrapped, no empty line after a final line end, control characters left out.
std::vector<std::string> console_tail(std::string_view text, std::size_t count, std::size_t width);

}  // namespace tarvo
