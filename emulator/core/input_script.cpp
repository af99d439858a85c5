/*
 * Turns script text into a list of input events whose times never decrease. Each line loses its
 * comment, then is either a `bounce` directive, which changes a setting for the events after it,
 * or an event, which `parse_event` hands on to the UART branch or reads as a key press or release.
 * The first bad line ends the reading with a `LoadError` that starts with its origin and line
 * number, so no partial list is returned.
 */
#include "core/input_script.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

#include "core/elf.h"
#include "core/hex.h"
#include "core/load_file.h"
#include "core/time_text.h"
#include "devices/buttons.h"
#include "devices/keypad.h"

namespace tarvo {

// ---- Scripts ----------------------------------------------------------------------------------

namespace {

// A `bounce on|off` line: its setting, or nothing if the line is not one.
std::optional<bool> bounce_directive(const std::string &first, std::istringstream &fields, const std::string &where) {
    if (first != "bounce")
        return std::nullopt;
    std::string setting, extra;
    // `fields` already stands past the first word. Reading `extra` must fail, or the line has a
    // word too many.
    if (!(fields >> setting) || (fields >> extra) || (setting != "on" && setting != "off"))
        throw LoadError(where + "want `bounce on` or `bounce off`");
    return setting == "on";
}

// The line without its comment: from a `#` that is not inside a quoted text.
std::string without_comment(const std::string &line) {
    bool quoted = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
        // Skips the escaped character, so `\"` does not end the text. In `5 uart "a\"#b" # note`
        // the first `#` is kept and the line is cut at the second.
        if (quoted && line[k] == '\\')
            ++k;
        else if (line[k] == '"')
            quoted = !quoted;
        else if (!quoted && line[k] == '#')
            return line.substr(0, k);
    }
    return line;
}

// The bytes of a quoted text with its escapes; nothing but blanks may follow it.
std::string quoted_text(std::string_view rest, const std::string &where) {
    const std::string want = "want `<time> uart \"text\"`";
    std::size_t open = rest.find_first_not_of(" \t");
    if (open == std::string_view::npos || rest[open] != '"')
        throw LoadError(where + want);
    std::string bytes;
    std::size_t k = open + 1;
    // `k` stops on the closing quote, or at the end of the text if there is none; the check after
    // the loop relies on this.
    for (; k < rest.size() && rest[k] != '"'; ++k) {
        if (rest[k] != '\\') {
            bytes.push_back(rest[k]);
            continue;
        }
        char e = ++k < rest.size() ? rest[k] : '\0';
        switch (e) {
        case 'n': bytes.push_back('\n'); break;
        case 'r': bytes.push_back('\r'); break;
        case '"':
        case '\\': bytes.push_back(e); break;
        case 'x': {
            // `k` is on the `x` here. For `\x41` the digits 4 and 1 give 4 << 4 | 1 = 65, the
            // letter A, and `k += 2` leaves it on the last digit for the loop to step past.
            auto high = k + 1 < rest.size() ? hex_digit(rest[k + 1]) : std::nullopt;
            auto low = k + 2 < rest.size() ? hex_digit(rest[k + 2]) : std::nullopt;
            if (!high || !low)
                throw LoadError(where + "`\\x` wants two hexadecimal digits");
            bytes.push_back(static_cast<char>(*high << 4 | *low));
            k += 2;
            break;
        }
        default:
            throw LoadError(where + "unknown escape `\\" + std::string(1, e) +
                            "` (want \\n, \\r, \\xNN, \\\" or \\\\)");
        }
    }
    if (k >= rest.size())
        throw LoadError(where + "the text has no closing quote");
    // A carriage return is accepted because `getline` leaves it on the lines of a CRLF file.
    if (rest.find_first_not_of(" \t\r", k + 1) != std::string_view::npos)
        throw LoadError(where + want);
    return bytes;
}

// `uart`, `uart0` or `uart1`: the UART's number, or nothing if the word names none.
std::optional<unsigned> uart_named(const std::string &word) {
    if (word == "uart" || word == "uart0")
        return 0u;
    if (word == "uart1")
        return 1u;
    return std::nullopt;
}

Time event_time(const std::string &time_text, const std::string &where) {
    ParsedTime at = parse_time(time_text, PlainUnit::Milliseconds);
    if (!at)
        throw LoadError(where + at.error);
    return at.time;
}

InputEvent parse_uart_event(const std::string &time_text, const std::string &action, std::string_view rest,
                            const std::string &where) {
    Time at = event_time(time_text, where);
    auto uart = uart_named(action);
    if (!uart)
        throw LoadError(where + "`" + action + "` is not a UART (want uart, uart0 or uart1)");
    // `Key0` only fills the input field; what this event carries is the text.
    return {at, Input::Key0, false, false, UartText{*uart, quoted_text(rest, where)}};
}

InputEvent parse_event(const std::string &time_text, std::istringstream &fields, const std::string &content,
                       const std::string &where) {
    std::string action, name, extra;
    fields >> action;
    // Tests the prefix only, so that `uart2` is refused as an unknown UART rather than as a bad
    // key action.
    if (action.starts_with("uart")) {
        // The stream splits at blanks and would break up the quoted text, so the rest is cut from
        // the line itself. In `250 uart "a b"` the time ends at 3, the action is found at 4 and is
        // 4 long, so the rest starts at 8. Searching from after the time keeps the match off the
        // time's own characters.
        std::size_t after_action = content.find(action, content.find(time_text) + time_text.size()) + action.size();
        return parse_uart_event(time_text, action, std::string_view(content).substr(after_action), where);
    }
    if (!(fields >> name) || (fields >> extra))
        throw LoadError(where + "want `<time> press|release <name>` or `bounce on|off`");
    Time at = event_time(time_text, where);
    if (action != "press" && action != "release")
        throw LoadError(where + "`" + action + "` is neither press nor release");
    auto input = parse_input_name(name);
    if (!input)
        throw LoadError(where + "unknown key `" + name + "` (want key0..keyf, pb-left, pb-right)");
    // The bounce flag is a placeholder here and in `parse_uart_event`: `parse_input_script` sets
    // it from the directive in force.
    return {at, *input, action == "press", false, std::nullopt};
}

// Milliseconds as a script writes them: "250", "250.5".
std::string ms_text(Time t) {
    char text[32];
    // `%.10g` drops trailing zeros and keeps ten significant digits, so longer times are rounded
    // in messages.
    std::snprintf(text, sizeof text, "%.10g", to_ms(t));
    return text;
}

}  // namespace

std::vector<InputEvent> parse_input_script(const std::string &text, const std::string &origin) {
    std::vector<InputEvent> events;
    // Bounce is off until a directive turns it on, and each setting holds until the next one.
    bool bounce = false;
    unsigned last_event_line = 0;
    std::istringstream in(text);
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        auto where = origin + ":" + std::to_string(number) + ": ";
        std::string content = without_comment(line);
        std::istringstream fields(content);
        std::string first;
        // Blank lines and lines with only a comment end here, but still count in `number`.
        if (!(fields >> first))
            continue;
        if (auto setting = bounce_directive(first, fields, where)) {
            bounce = *setting;
            continue;
        }
        InputEvent event = parse_event(first, fields, content, where);
        // Equal times are allowed, and such events keep the order of the script.
        if (!events.empty() && event.at < events.back().at)
            throw LoadError(where + ms_text(event.at) + " ms is before the event on line " +
                            std::to_string(last_event_line) + " (" + ms_text(events.back().at) +
                            " ms): times never go backwards");
        event.bounce = bounce;
        events.push_back(std::move(event));
        // Kept apart from the event count, since blank lines, comments and directives also take up
        // line numbers.
        last_event_line = number;
    }
    return events;
}

// A script of more than this is no script: the reader refuses it rather than filling memory.
constexpr std::uint64_t kMaxScriptBytes = 16u << 20;

std::vector<InputEvent> read_input_script(const std::filesystem::path &path) {
    auto bytes = load_file(path, "input script", kMaxScriptBytes);
    // The path serves as the origin, so a fault on the third line is reported as "path:3: ...".
    return parse_input_script(std::string(bytes.begin(), bytes.end()), path.string());
}

}  // namespace tarvo
