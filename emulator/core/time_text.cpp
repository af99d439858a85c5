/*
 * Turns a written time into picoseconds: the suffix overrides the plain unit, strtod reads the
 * rest, and failures come back as error text with time 0.
 */
#include "core/time_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace tarvo {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

ParsedTime parse_time(std::string_view text, PlainUnit plain) {
    Time unit = plain == PlainUnit::Seconds ? kSecond : kMillisecond;
    std::string_view number = text;
    // `ms` also ends in `s`, so it must be tested first; otherwise `5ms` would leave `5m` as the
    // number.
    if (ends_with(text, "ms")) {
        unit = kMillisecond;
        number.remove_suffix(2);
    } else if (ends_with(text, "s")) {
        unit = kSecond;
        number.remove_suffix(1);
    }
    const std::string digits(number);
    char *end = nullptr;
    // Only plain decimals: no sign, no leading blanks, no `inf`, `nan` or hexadecimal.
    bool decimal = !digits.empty() && (std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.') &&
                   digits.find_first_of("xX") == std::string::npos;
    double value = decimal ? std::strtod(digits.c_str(), &end) : 0;
    // `end` is still null when `decimal` is false, hence the order of the tests. Trailing text
    // such as the `q` of `1.5q` stops strtod early, and a lone `.` converts nothing.
    if (!decimal || *end != '\0') {
        const char *plain_name = plain == PlainUnit::Seconds ? "seconds" : "milliseconds";
        return {0, "`" + std::string(text) + "` is not a time (want e.g. 2s, 1500ms or plain " + plain_name + ")"};
    }
    double picoseconds = value * static_cast<double>(unit);
    // Checked before rounding, so an infinity from `1e999` never reaches llround.
    if (picoseconds > static_cast<double>(kLongestTime))
        return {0, "`" + std::string(text) + "` is longer than the longest run (100 days)"};
    return {static_cast<Time>(std::llround(picoseconds)), ""};
}

}  // namespace tarvo
