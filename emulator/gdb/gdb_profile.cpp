/*
 * Puts a fresh profiler on the board as an observer at start and takes it off at stop, but keeps
 * it so that show can still print the finished profile.
 */
#include "gdb/gdb_profile.h"

namespace tarvo {

MonitorProfile::~MonitorProfile() {
    if (running_)
        board_.remove_observer(*profiler_);
}

std::string MonitorProfile::command(std::string_view args) {
    if (args == "start") {
        bool again = profiler_ != nullptr;
        // The old profiler has to leave the board before the assignment below destroys it; after a
        // stop it has already left.
        if (running_)
            board_.remove_observer(*profiler_);
        profiler_ = std::make_unique<Profiler>(board_.image(), board_.cpu(), board_.scheduler());
        board_.add_observer(*profiler_);
        running_ = true;
        return again ? "profile: started afresh (the last profile is dropped)\n"
                     : "profile: started; it counts while the board runs (continue, step)\n";
    }
    if (args == "stop") {
        if (!running_)
            return "profile: not running (monitor profile start)\n";
        board_.remove_observer(*profiler_);
        profiler_->finish();
        running_ = false;
        return "profile: stopped; monitor profile show prints it\n";
    }
    // Works while the profiler is still running as well as after stop.
    if (args == "show") {
        if (!profiler_)
            return "profile: none yet (monitor profile start, then let the board run)\n";
        return profiler_->summary();
    }
    return "profile: want start, stop or show\n";
}

}  // namespace tarvo
