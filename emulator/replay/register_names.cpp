/*
 * Translates register names to numbers and back through one list, scanned from the target
 * description on first use; a register's number is its index there.
 */
#include "replay/register_names.h"

#include <vector>

#include "gdb/gdb_registers.h"

namespace tarvo {

namespace {

// The names in the order of the description, which is the order of the numbers.
const std::vector<std::string> &names() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        std::string_view xml = gdb_target_description();
        const std::string_view mark = "<reg name=\"";
        for (auto at = xml.find(mark); at != std::string_view::npos; at = xml.find(mark, at)) {
            // Moves to the name's first character: for r0 the closing quote is 2 further on, so
            // substr takes 2 characters.
            at += mark.size();
            out.emplace_back(xml.substr(at, xml.find('"', at) - at));
        }
        return out;
    }();
    return list;
}

}  // namespace

std::optional<unsigned> register_number(std::string_view name) {
    const auto &list = names();
    for (unsigned n = 0; n < list.size(); ++n)
        if (list[n] == name)
            return n;
    return std::nullopt;
}

std::string register_name(unsigned number) {
    const auto &list = names();
    // An out-of-range number yields a printable name, not an error: 500 in a shorter list gives
    // reg500.
    return number < list.size() ? list[number] : "reg" + std::to_string(number);
}

unsigned register_count() { return static_cast<unsigned>(names().size()); }

}  // namespace tarvo
