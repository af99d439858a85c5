/*
 * Builds the coverage, timeline and profiler objects a run asks for, attaches the first and last
 * to the board as observers, and writes what they gathered at the end. The profiler is handed the
 * timeline's raw pointer, so the timeline is made first. finish() detaches before it writes; the
 * destructor detaches too, which covers a run that never got to finish().
 */
#include "app/run_instruments.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "instruments/lcov.h"

namespace tarvo {

namespace {

// The test's name in the tracefile: the firmware's file name, as lcov allows it.
std::string test_name(const std::filesystem::path &elf) {
    // For example "build/my-game.v2.elf" has the stem "my-game.v2" and becomes "my_game_v2".
    std::string name = elf.stem().string();
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

bool written(std::ofstream &out, const std::filesystem::path &file, const char *what) {
    // Closing flushes the buffer, so a full disk may show only here; a failed open also leaves the
    // stream false.
    out.close();
    if (out)
        return true;
    std::fprintf(stderr, "tarvo: %s: writing the %s failed: %s\n", file.c_str(), what, std::strerror(errno));
    return false;
}

}  // namespace

RunInstruments::RunInstruments(Board &board, const Options &options, const std::filesystem::path &elf)
    : board_(board), options_(options) {
    if (options.coverage) {
        lines_ = read_elf_line_table(elf);
        coverage_ = std::make_unique<Coverage>(board.image());
        board.add_observer(*coverage_);
        test_ = test_name(elf);
    }
    if (options.timeline)
        timeline_ = std::make_unique<Timeline>(*options.timeline);
    // A timeline alone needs a profiler too; with a profile alone the timeline pointer is null.
    if (options.profile || options.timeline) {
        profiler_ = std::make_unique<Profiler>(board.image(), board.cpu(), board.scheduler(), timeline_.get());
        board.add_observer(*profiler_);
    }
}

RunInstruments::~RunInstruments() {
    if (profiler_)
        board_.remove_observer(*profiler_);
    if (coverage_)
        board_.remove_observer(*coverage_);
}

bool RunInstruments::finish() {
    // A repeated call returns true whatever the first one returned.
    if (finished_)
        return true;
    finished_ = true;
    bool ok = true;
    if (profiler_) {
        board_.remove_observer(*profiler_);
        profiler_->finish();
    }
    // The call stands before `&& ok`, so an earlier failure does not skip the later outputs.
    if (timeline_)
        ok = timeline_->finish() && ok;
    if (options_.profile)
        ok = write_profile() && ok;
    if (coverage_)
        ok = write_coverage() && ok;
    return ok;
}

bool RunInstruments::write_profile() {
    std::ofstream out(*options_.profile);
    profiler_->write_folded(out);
    std::fputs(profiler_->summary().c_str(), stderr);
    return written(out, *options_.profile, "profile");
}

bool RunInstruments::write_coverage() {
    board_.remove_observer(*coverage_);
    std::ofstream out(*options_.coverage);
    write_lcov(out, lines_, board_.image(), *coverage_, test_);
    return written(out, *options_.coverage, "coverage");
}

}  // namespace tarvo
