#include "core/input_script.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "board.h"
#include "core/elf.h"

namespace tarvo {

std::vector<InputEvent> parse_input_script(const std::string &text, const std::string &origin) {
    std::vector<InputEvent> events;
    std::istringstream in(text);
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        auto where = origin + ":" + std::to_string(number) + ": ";
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string ms_text, action, name, extra;
        if (!(fields >> ms_text))
            continue;
        if (!(fields >> action >> name) || (fields >> extra))
            throw LoadError(where + "want `<ms> press|release <name>`");
        char *end = nullptr;
        double ms = std::strtod(ms_text.c_str(), &end);
        if (*end != '\0' || !std::isfinite(ms) || ms < 0)
            throw LoadError(where + "`" + ms_text + "` is not a time in milliseconds");
        if (action != "press" && action != "release")
            throw LoadError(where + "`" + action + "` is neither press nor release");
        if (!Board::is_input_name(name))
            throw LoadError(where + "unknown key `" + name + "` (want key0..keyf, pb-left, pb-right)");
        events.push_back({static_cast<Time>(std::llround(ms * static_cast<double>(kMillisecond))), name,
                          action == "press"});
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

void schedule_input(Board &board, const std::vector<InputEvent> &events) {
    for (const auto &e : events)
        board.scheduler().at(e.at, [&board, e] { e.press ? board.press(e.name) : board.release(e.name); });
}

}  // namespace tarvo
