/*
 * Attaches the profiler and timeline a run asks for, then detaches them and writes their results
 * in finish(). It keeps references to the board and the options, so both must outlive it.
 */
#include "frontends/run_instruments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace tarvo {

RunInstruments::RunInstruments(Board &board, const Options &options) : board_(board), options_(options) {
    if (options.timeline)
        timeline_ = std::make_unique<Timeline>(*options.timeline);
    // A timeline alone needs the profiler too, because the profiler is what is handed the
    // timeline.
    if (options.profile || options.timeline) {
        profiler_ = std::make_unique<Profiler>(board.image(), board.cpu(), board.scheduler(), timeline_.get());
        board.add_observer(*profiler_);
    }
}

RunInstruments::~RunInstruments() {
    // Covers a run that ends without finish(): the board must not keep an observer about to be
    // destroyed.
    if (profiler_)
        board_.remove_observer(*profiler_);
}

bool RunInstruments::finish() {
    if (finished_)
        return true;
    finished_ = true;
    bool ok = true;
    if (profiler_) {
        board_.remove_observer(*profiler_);
        profiler_->finish();
    }
    if (timeline_)
        ok = timeline_->finish() && ok;
    if (options_.profile) {
        std::ofstream out(*options_.profile);
        profiler_->write_folded(out);
        // Closed before the test, so a failure in writing the last buffered bytes is seen as well.
        out.close();
        if (!out) {
            std::fprintf(stderr, "tarvo: %s: writing the profile failed: %s\n", options_.profile->c_str(),
                         std::strerror(errno));
            ok = false;
        }
        std::fputs(profiler_->summary().c_str(), stderr);
    }
    return ok;
}

}  // namespace tarvo
