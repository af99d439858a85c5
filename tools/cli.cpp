/*
 * Runs a tool's body and returns 0 when it finishes, or prints the exception's message and returns
 * 2.
 */
#include "cli.h"

#include <iostream>
#include <new>

#include "tool_error.h"

namespace tools {

int run_tool(const std::function<void()> &body) {
    try {
        body();
        return 0;
    } catch (const ToolError &error) {
        std::cerr << "tools: " << error.what() << "\n";
    } catch (const std::bad_alloc &) {
        // bad_alloc is a std::exception too, so its handler must precede the general one.
        std::cerr << "tools: out of memory\n";
    } catch (const std::exception &error) {
        std::cerr << "tools: " << error.what() << "\n";
    }
    return 2;
}

}  // namespace tools
