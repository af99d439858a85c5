#pragma once
// The common frame of the tools' main(): the body runs, and any ToolError becomes
// "tools: <message>" on standard error with exit status 2; so does any other failure, running
// out of memory included ("tools: out of memory"), so no failed run ends in an abort or status 0.

#include <functional>

namespace tools {

int run_tool(const std::function<void()> &body);

}  // namespace tools
