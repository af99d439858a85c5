// The interactive front ends a session runs in.
#pragma once

#include "app/session.h"

namespace tarvo {

int run_window(Session &session);    // a window with sound (when built with SDL2)
int run_terminal(Session &session);  // the panel in half-block characters

}  // namespace tarvo
