/*
 * Carries out the text commands a debugger user sends to the emulator and returns the reply as
 * text. run_monitor_command() splits off the first word and passes the rest to a helper that acts
 * on the Board or the History. Bad arguments and expected failures come back as messages, so a
 * mistyped command does not end the session. Commands that take a file share one check of the name
 * and work through ClientFile, and those that write also share the clean-up after a failure.
 */
#include "gdb/gdb_monitor.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "core/file_checks.h"
#include "core/hex.h"
#include "core/input.h"
#include "core/time_text.h"
#include "devices/panel.h"
#include "devices/uart.h"

namespace tarvo {

namespace {

// Shown for `help` and for an empty command. Nothing ties this text to the tests in
// run_monitor_command(), so a change to a command has to be made in both places.
constexpr std::string_view kHelp =
    "reset            board reset, halted at main again (also `reset halt`, `reset init`, `reset run`)\n"
    "halt             the target is halted whenever the debugger talks to it: says where\n"
    "resume           the board runs on at the debugger's next continue or step\n"
    "press KEY [TIME] hold KEY down (key0..keyf, pb-left, pb-right), for TIME of board time if given\n"
    "release KEY      let KEY go\n"
    "uart TEXT        TEXT into UART0's receiver (\\n \\r \\t \\\\ \\xHH escapes)\n"
    "screenshot FILE  PNG of the panel, FILE a new plain file name in the emulator's folder\n"
    "savestate FILE   the whole board to FILE (a new plain file name, as for screenshot)\n"
    "loadstate FILE   the board as FILE saved it (a plain file name in the emulator's folder)\n"
    "time             board time and instructions executed\n"
    "history          what going back can reach: inputs and checkpoints held, their memory\n"
    "devices          every device's registers and the values that can be read undisturbed\n"
    "trace on|off     the device-access trace (a command-line option: --trace)\n"
    "profile start|stop|show  cycles by function and call stack, the interrupt handlers and the\n"
    "                 longest time with IRQ masked, over the board time run between start and stop\n"
    "help             this list\n";

// Returns a view into the caller's text, valid only as long as that text. Text made of blanks
// alone gives an empty view.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// TEXT with its escapes read, or nullopt for an escape that means nothing.
std::optional<std::string> unescape_text(std::string_view text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\\') {
            out.push_back(text[k]);
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (++k == text.size())
            return std::nullopt;
        switch (text[k]) {
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 'x': {
            // k stands on the `x`, and exactly two hex digits must follow: `\x41` gives 4 << 4 | 1
            // = 0x41, the letter A. The bounds tests come first, so a short escape such as `\x4`
            // at the end of the text is refused without reading past it.
            auto high = k + 1 < text.size() ? hex_digit(text[k + 1]) : std::nullopt;
            auto low = k + 2 < text.size() ? hex_digit(text[k + 2]) : std::nullopt;
            if (!high || !low)
                return std::nullopt;
            out.push_back(static_cast<char>(*high << 4 | *low));
            // Steps over the two digits; the loop's own increment then moves to the next
            // character.
            k += 2;
            break;
        }
        default:
            // One bad escape refuses the whole text, so uart() delivers either all of it or
            // nothing.
            return std::nullopt;
        }
    }
    return out;
}

std::string reset(Board &board) {
    // A boot that fails with a runtime_error becomes the reply instead of leaving the command as
    // an exception.
    try {
        board.boot();
    } catch (const std::runtime_error &e) {
        return std::string("reset: ") + e.what() + "\n";
    }
    return "board reset; halted at main (" + hex(board.cpu().pc()) + ")\n";
}

// KEY, and for a press an optional TIME after which the key is let go.
std::string set_input(Board &board, std::string_view args, bool down) {
    // With no space in the arguments find() gives npos, and the name is the whole text.
    std::string_view name = args.substr(0, args.find(' '));
    std::string_view hold = trim(args.substr(name.size()));
    auto input = parse_input_name(name);
    if (!input)
        return "unknown key `" + std::string(name) + "` (want key0..keyf, pb-left, pb-right)\n";
    // A bare number counts as milliseconds, so `press key3 200` holds the key for 200 ms. An empty
    // time is parsed as well, but its result is ignored below.
    ParsedTime time = parse_time(hold, PlainUnit::Milliseconds);
    // Checked before the board is touched: a bad time, or any time given to `release`, leaves the
    // key as it was.
    if (!hold.empty() && (!down || !time))
        return down ? "press: " + time.error + "\n" : "release takes a key alone\n";
    board.receive(KeyChange{*input, down});
    std::string said = std::string(input_name(*input)) + (down ? " pressed" : " released");
    if (hold.empty())
        return said + "\n";
    Input key = *input;
    // The release is an event on the board's own scheduler, so it follows board time and not the
    // wall clock. It runs after this function has returned, which is why the key is captured by
    // value.
    board.scheduler().after(time.time, [&board, key] { board.receive(released(key)); });
    return said + " for " + std::string(hold) + "\n";
}

std::string uart(Board &board, std::string_view text) {
    // The command's arguments were trimmed before they came here, so a blank at either end of the
    // text has to be written as `\x20`.
    auto bytes = unescape_text(text);
    if (!bytes)
        return "uart: a `\\` starts \\n, \\r, \\t, \\\\ or \\xHH\n";
    board.uart0().receive(*bytes);
    // Counts bytes after the escapes are read: `ok\n` as typed is 3 bytes.
    return std::to_string(bytes->size()) + " bytes into UART0\n";
}

// A client of the debugger port may be any local user: it names files in the emulator's own
// folder only, never through a link, and never one that holds something already when it writes.
bool plain_name(std::string_view name) {
    std::filesystem::path file(name);
    // Refuses `shots/a.png` for its folder, and `.`, `..` and hidden files for their leading dot.
    // The empty test must stay ahead of front(), which needs at least one character.
    return !name.empty() && !file.has_parent_path() && name.front() != '.' && file == file.filename();
}

std::string written(const std::filesystem::path &name) {
    // The full path tells the user where the file went, as the emulator's folder may not be the
    // debugger's. The error_code form reports a failed lookup without a filesystem_error.
    std::error_code ec;
    return std::filesystem::absolute(name, ec).string() + "\n";
}

// `write` puts the output in the file at the path it is given; false (or a LoadError) if it
// could not.
std::string write_new_file(std::string_view command, std::string_view name,
                           const std::function<bool(const std::filesystem::path &)> &write) {
    std::string said = std::string(command) + ": ";
    if (!plain_name(name))
        return said + "want a plain file name (no folder), got `" + std::string(name) + "`\n";
    // The name is claimed before anything is written; when that fails, the reply carries the
    // reason ClientFile gives.
    ClientFile file = ClientFile::create(std::string(name));
    if (!file)
        return said + std::string(name) + " " + file.error() + "\n";
    try {
        if (write(file.path()))
            return said + written(std::string(name));
    } catch (const LoadError &) {
    }
    // Reached when the writer returns false and when it throws a LoadError. Removing the file
    // frees the name for another try, since these commands accept only new names.
    file.remove_created();
    return said + "cannot write " + std::string(name) + "\n";
}

std::string save_state(History &history, std::string_view name) {
    return write_new_file("savestate", name, [&history](const std::filesystem::path &file) {
        // This call's outcome isn't tested, so only a LoadError can mark the save as failed.
        history.save_state(file);
        return true;
    });
}

std::string screenshot(Board &board, std::string_view name) {
    return write_new_file("screenshot", name,
                          [&board](const std::filesystem::path &file) { return board.panel().write_png(file); });
}

std::string load_state(Board &board, History &history, std::string_view name) {
    if (!plain_name(name))
        return "loadstate: want a plain file name (no folder), got `" + std::string(name) + "`\n";
    // Unlike the writing commands, this one needs a file that already exists.
    ClientFile file = ClientFile::open(std::string(name));
    if (!file)
        return "loadstate: " + std::string(name) + " " + file.error() + "\n";
    try {
        history.load_state(file.path());
    } catch (const LoadError &e) {
        // The reader names the descriptor it was given; the client knows the file by its name.
        std::string why = e.what();
        std::string opened = file.path().string();
        // Only a leading path is replaced: if the path is P and the user typed s1, "P: bad header"
        // becomes "s1: bad header". Other messages pass unchanged.
        if (why.starts_with(opened))
            why = std::string(name) + why.substr(opened.size());
        return "loadstate: " + why + "\n";
    }
    // GDB caches register values and can't know that the board was replaced, so the reply names
    // the command that makes it read them again.
    return "loadstate: the board is at " + std::to_string(to_seconds(board.now())) +
           " s (maint flush register-cache)\n";
}

std::string time(Board &board) {
    char text[96];
    // The cast makes the count match %llu whatever integer type instructions() returns.
    std::snprintf(text, sizeof text, "board time %.6f s, %llu instructions\n", to_seconds(board.now()),
                  static_cast<unsigned long long>(board.instructions()));
    return text;
}

// Lists the registers window by window, so a device mapped through several windows appears once
// for each.
std::string devices(Board &board) {
    std::string out;
    for (const auto &w : board.bus().windows()) {
        out += std::string(w.device->name()) + " at " + hex(w.base) + "-" + hex(w.base + w.size - 1) + "\n";
        for (const auto &r : w.device->registers()) {
            // A window may show only part of a device, starting at first_offset. With first_offset
            // 0x20 and size 0x10, offset 0x24 is shown at base + 4 and 0x30 is left out. The first
            // test also keeps the unsigned subtraction from wrapping.
            if (r.offset < w.first_offset || r.offset - w.first_offset >= w.size)
                continue;
            std::uint32_t address = w.base + (r.offset - w.first_offset);
            out += "  " + hex(address) + " " + r.name + " ";
            // pure_read() is asked before read(), because listing the registers must not change
            // the board; some device reads have side effects, such as taking a received byte.
            out += w.device->pure_read(r.offset) ? hex(w.device->read(r.offset, 4)) : "(reading it has effects)";
            out += "\n";
        }
    }
    return out;
}

}  // namespace

// `profile` may be null, and the profile command then answers that it isn't available. Commands
// that take no argument test that `rest` is empty, so `time now` falls through to the
// unknown-command reply.
std::string run_monitor_command(Board &board, History &history, std::string_view command, MonitorProfile *profile) {
    command = trim(command);
    std::string_view word = command.substr(0, command.find(' '));
    std::string_view rest = trim(command.substr(word.size()));
    if (word == "help" || word.empty())
        return std::string(kHelp);
    // The names of OpenOCD's monitor, which IDE launch templates send: the board is halted
    // whenever the debugger talks to it, and runs when it continues.
    if (word == "reset" && (rest.empty() || rest == "halt" || rest == "init" || rest == "run"))
        return reset(board);
    if (word == "halt" && rest.empty())
        return "halted at " + hex(board.cpu().pc()) + "\n";
    // Changes nothing on the board; the reply only explains when it will run.
    if (word == "resume" && rest.empty())
        return "the board runs on at the next continue or step (it is halted while the debugger talks to it)\n";
    // Both words share one helper, and the comparison passed as the last argument tells it which
    // was meant.
    if (word == "press" || word == "release")
        return set_input(board, rest, word == "press");
    if (word == "uart")
        return uart(board, rest);
    if (word == "screenshot")
        return screenshot(board, rest);
    if (word == "savestate")
        return save_state(history, rest);
    if (word == "loadstate")
        return load_state(board, history, rest);
    if (word == "time" && rest.empty())
        return time(board);
    if (word == "history" && rest.empty())
        return history.summary() + "\n";
    if (word == "devices" && rest.empty())
        return devices(board);
    if (word == "profile")
        return profile ? profile->command(rest) : "profile: not available here\n";
    // Tracing can't be switched from here, so both forms answer with the command-line option; any
    // other argument is an unknown command.
    if (word == "trace" && (rest == "on" || rest == "off"))
        return "trace: start the emulator with --trace KINDS[:FILE] (io, irq, exc, unimp, guest)\n";
    // Quotes the whole trimmed command, arguments included, since the word may be known and only
    // its arguments wrong.
    return "unknown command `" + std::string(command) + "` (monitor help lists them)\n";
}

}  // namespace tarvo
