// Input: the switch contacts the keypad and the push buttons are made of, and input scripts that
// press and release them at board times.
//
// Script syntax, one item per line; `#` starts a comment that runs to the end of the line, and
// blank lines are skipped:
//
//     <time> press <name>    the contact closes at <time> after reset: plain milliseconds
//                            (decimals allowed) or with a unit, `1.5s`, `1500ms`
//     <time> release <name>  the contact opens again
//     bounce on              the events on the lines below chatter for a few ms when they change
//     bounce off             ... and no longer do (the default)
//     <time> uart "text"     UART0 receives the text from <time> on, at its line's rate;
//                            `uart0` and `uart1` name the UART; escapes \n, \r, \xNN, \" and a
//                            doubled backslash
//
// Names: key0..key9, keya..keyf, pb-left, pb-right. Times count from reset on the board's clock
// and never go backwards: each event line is at or after the one above it, so the script reads
// in the order it happens (events at one time happen in line order). `bounce` applies by
// position, to the event lines after it. A bad line is reported as `<file>:<line>: <what is
// wrong>`. A `#` inside a quoted text is part of the text.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "core/time.h"

namespace tarvo {

class Board;

// The chatter of a contact that bounces: from its first touch it toggles at these offsets and
// then rests where it was going (an even count of toggles), about 5 ms in all. The same pattern
// on closing and on opening, so every run is repeatable.
inline constexpr std::array<Time, 6> kBounceToggles = {
    400 * kMicrosecond, 1000 * kMicrosecond, 1900 * kMicrosecond,
    3000 * kMicrosecond, 3800 * kMicrosecond, 5000 * kMicrosecond,
};

// A set of switch contacts. Each is open or closed; a change takes effect at once, or, with
// bounce on, starts the chatter above on the board's clock. `changed` runs after every change
// of any contact's level. The contacts are outside the chip, so what the user holds survives a
// board reset; reset() only cuts a chatter short.
class Contacts {
public:
    Contacts(Scheduler &scheduler, std::size_t count, std::function<void()> changed);
    Contacts(const Contacts &) = delete;
    Contacts &operator=(const Contacts &) = delete;
    ~Contacts();

    // The user closes (true) or opens a contact; asking for the state it is going to does nothing.
    void set(std::size_t index, bool closed);
    // The contact's level at this instant (it may be chattering).
    bool closed(std::size_t index) const { return contacts_.at(index).level; }
    bool any_closed() const;
    std::size_t size() const { return contacts_.size(); }
    // Bounce applies to the changes made from now on.
    void set_bounce(bool on) { bounce_ = on; }
    bool bounce() const { return bounce_; }
    // Cancels every chatter in progress; each contact rests where the user put it.
    void reset();

private:
    struct Contact {
        bool target = false;  // where the user put it
        bool level = false;   // where it is now
        std::vector<Scheduler::EventId> chatter;
    };
    void cancel_chatter(Contact &contact);

    Scheduler &scheduler_;
    std::vector<Contact> contacts_;
    std::function<void()> changed_;
    bool bounce_ = false;
};

// The bytes of a `uart` line and the UART they go to.
struct UartText {
    unsigned uart = 0;
    std::string bytes;
    bool operator==(const UartText &) const = default;
};

struct InputEvent {
    Time at;
    std::string name;
    bool press;
    bool bounce = false;  // the change chatters
    std::optional<UartText> uart;  // a `uart` line, which presses nothing
};

// Throws LoadError naming the file and line of a bad line.
std::vector<InputEvent> read_input_script(const std::filesystem::path &path);
std::vector<InputEvent> parse_input_script(const std::string &text, const std::string &origin);
// Puts the events on the board's clock (relative to reset, so call it right after a reset).
// Each event sets the keypad's and the buttons' bounce as its line asked, then presses or
// releases; a `uart` line hands its bytes to the board's UART input.
void schedule_input(Board &board, const std::vector<InputEvent> &events);

}  // namespace tarvo
