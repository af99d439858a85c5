/*
 * Picks the front end for a run. run_window() checks that a display is configured, then loads the
 * window module and calls its entry point with the session. If either step fails, the reason goes
 * to run_without_window(), which prints it and runs the terminal or headless front end instead.
 * The result of the front end that ran is returned to the caller.
 */
#include "ui/window_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/default_files.h"
#include "app/session.h"
#include "ui/front_ends.h"

namespace tarvo {

namespace {

#ifdef TARVO_HAVE_SDL2

// An empty variable counts as unset, so DISPLAY="" does not pass for a display.
bool set(const char *variable) {
    const char *value = std::getenv(variable);
    return value && *value;
}

// The module once it is loaded, or why it could not be. It stays loaded until the program
// ends: SDL leaves threads and handlers behind that would outlive an unloaded module.
using Entry = int (*)(Session &);
Entry load_module(std::string &why) {
    const auto candidates = window_module_candidates();
    for (const std::filesystem::path &module : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(module, ec))
            continue;
        // RTLD_NOW resolves the module's symbols here, so one the program does not export fails
        // the load with a message instead of ending the run at a later call.
        void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            why = std::string("cannot load ") + dlerror();
            return nullptr;
        }
        if (auto entry = reinterpret_cast<Entry>(dlsym(handle, kWindowEntry)))
            return entry;
        why = module.string() + " is not the window module (it has no " + kWindowEntry + ")";
        return nullptr;
    }
    why = "its module is missing: no " + candidates.front().string() + " nor " + candidates.back().string();
    return nullptr;
}

#endif

}  // namespace

// Input and output must both be a terminal; with either redirected the run is headless.
int run_without_window(Session &session, const std::string &why) {
    bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    std::fprintf(stderr, "tarvo: no window (%s): %s\n", why.c_str(),
                 terminal ? "the board goes to the terminal instead" : "running headless instead");
    if (session.options().window_shot)
        std::fprintf(stderr, "tarvo: no window, so no window screenshot\n");
    return terminal ? run_terminal(session) : run_headless(session);
}

int run_window(Session &session) {
#ifdef TARVO_HAVE_SDL2
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
        return run_without_window(session, "there is no display: DISPLAY and WAYLAND_DISPLAY are not set");
    std::string why;
    if (Entry entry = load_module(why))
        return entry(session);
    return run_without_window(session, why);
#else
    return run_without_window(session, "this build has none: SDL2 was not found when it was configured");
#endif
}

}  // namespace tarvo
