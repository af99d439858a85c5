// A timeline of the run as trace-event JSON (the format Perfetto, chrome://tracing and
// Speedscope open): one complete event a span, on a track of its kind, in board time
// (microseconds from reset). Events are written as they end, so the file grows with the run and
// nothing is held back.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/time.h"

namespace tarvo {

class Timeline {
public:
    enum class Track : unsigned { Exceptions = 1, QueuedHandlers = 2 };

    // Throws LoadError when the file cannot be written.
    explicit Timeline(const std::filesystem::path &file);
    ~Timeline();
    Timeline(const Timeline &) = delete;
    Timeline &operator=(const Timeline &) = delete;

    void span(Track track, std::string_view name, Time begin, Time end);
    // Ends the file; false (said on standard error) when writing it failed.
    bool finish();

private:
    void track_name(Track track, const char *name);
    std::filesystem::path file_;
    std::FILE *out_;
    bool first_ = true;
};

}  // namespace tarvo
