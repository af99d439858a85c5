// The window front end is not built yet: runs headless instead.
#include <cstdio>

#include "frontends/session.h"

namespace tarvo {

int run_window(Session &session) {
    std::fprintf(stderr, "tarvo: no window front end yet; running headless\n");
    return run_headless(session);
}

int run_terminal(Session &session) {
    std::fprintf(stderr, "tarvo: no terminal front end yet; running headless\n");
    return run_headless(session);
}

}  // namespace tarvo
