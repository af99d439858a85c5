#pragma once
// The one error type of the asset tools: a message a person can act on, already naming the
// file (and line) at fault. The tools print it after "tools: " and exit with status 2.

#include <stdexcept>
#include <string>

namespace tools {

class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "FILE:LINE: what" — the position of a bad input line.
inline ToolError error_at(const std::string &file, int line, const std::string &what) {
    return ToolError(file + ":" + std::to_string(line) + ": " + what);
}

// "FILE: what" — a fault of the file as a whole.
inline ToolError error_in(const std::string &file, const std::string &what) { return ToolError(file + ": " + what); }

}  // namespace tools
