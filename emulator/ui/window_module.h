// The window front end is a module of its own, tarvo-window.so, the only part of the emulator
// that links SDL2 and the libraries it brings (X11, Wayland, the sound servers): run_window()
// loads it only when a window is to open, so that every other run starts without them. The
// module is looked for beside the program (the build tree) and then in the installed layout's
// library folder (see default_files.h); it finds the rest of the emulator in the program, which
// exports its symbols for it.
//
// Without a display (DISPLAY and WAYLAND_DISPLAY unset, and no SDL_VIDEODRIVER asked for), with
// no module, or when the module cannot open a window, the run says why in one line and goes on
// as run_without_window() does.
#pragma once

#include <string>

namespace tarvo {

class Session;

// The module's entry point: the window's run, as run_window() returns it.
extern "C" int tarvo_window_run(Session &session);
inline constexpr const char *kWindowEntry = "tarvo_window_run";

// Says on standard error that there is no window and why, then runs the board in the terminal
// when run from one, otherwise headless.
int run_without_window(Session &session, const std::string &why);

}  // namespace tarvo
