#include "cli.h"

#include <iostream>

#include "tool_error.h"

namespace tools {

int run_tool(const std::function<void()>& body)
{
    try {
        body();
        return 0;
    } catch (const ToolError& error) {
        std::cerr << "tools: " << error.what() << "\n";
        return 2;
    }
}

}  // namespace tools
