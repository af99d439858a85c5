#include "core/input_script.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/elf.h"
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
    if (!(fields >> setting) || (fields >> extra) || (setting != "on" && setting != "off"))
        throw LoadError(where + "want `bounce on` or `bounce off`");
    return setting == "on";
}

InputEvent parse_event(const std::string &time_text, std::istringstream &fields, const std::string &where) {
    std::string action, name, extra;
    if (!(fields >> action >> name) || (fields >> extra))
        throw LoadError(where + "want `<time> press|release <name>` or `bounce on|off`");
    ParsedTime at = parse_time(time_text, PlainUnit::Milliseconds);
    if (!at)
        throw LoadError(where + at.error);
    if (action != "press" && action != "release")
        throw LoadError(where + "`" + action + "` is neither press nor release");
    auto input = parse_input_name(name);
    if (!input)
        throw LoadError(where + "unknown key `" + name + "` (want key0..keyf, pb-left, pb-right)");
    return {at.time, *input, action == "press"};
}

// Milliseconds as a script writes them: "250", "250.5".
std::string ms_text(Time t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", to_ms(t));
    return text;
}

}  // namespace

std::vector<InputEvent> parse_input_script(const std::string &text, const std::string &origin) {
    std::vector<InputEvent> events;
    bool bounce = false;
    unsigned last_event_line = 0;
    std::istringstream in(text);
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        auto where = origin + ":" + std::to_string(number) + ": ";
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string first;
        if (!(fields >> first))
            continue;
        if (auto setting = bounce_directive(first, fields, where)) {
            bounce = *setting;
            continue;
        }
        InputEvent event = parse_event(first, fields, where);
        if (!events.empty() && event.at < events.back().at)
            throw LoadError(where + ms_text(event.at) + " ms is before the event on line " +
                            std::to_string(last_event_line) + " (" + ms_text(events.back().at) +
                            " ms): times never go backwards");
        event.bounce = bounce;
        events.push_back(std::move(event));
        last_event_line = number;
    }
    return events;
}

std::vector<InputEvent> read_input_script(const std::filesystem::path &path) {
    std::ifstream in(path);
    if (!in)
        throw LoadError(path.string() + ": cannot open the input script");
    std::stringstream text;
    text << in.rdbuf();
    return parse_input_script(text.str(), path.string());
}

}  // namespace tarvo
