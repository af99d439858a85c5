/*
 * Streams spans of board time into a JSON trace file. The constructor opens the file, writes the
 * header and names both tracks, span() then appends one event per call, and finish() closes the
 * array and the file. They share out_, which finish() sets to null, so span() must come before it.
 */
#include "instruments/timeline.h"

#include <cerrno>
#include <cstring>

#include "formats/elf.h"

namespace tarvo {

namespace {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Microseconds with the picoseconds kept.
std::string microseconds(Time t) {
    char text[40];
    // The remainder is padded to six digits: 2,000,045 ps gives 2.000045, not 2.45.
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(t / kMicrosecond),
                  static_cast<unsigned long long>(t % kMicrosecond));
    return text;
}

}  // namespace

Timeline::Timeline(const std::filesystem::path &file) : file_(file), out_(std::fopen(file.c_str(), "w")) {
    if (!out_)
        throw LoadError(file.string() + ": cannot write: " + std::strerror(errno));
    std::fputs("{\"displayTimeUnit\":\"ns\",\"traceEvents\":[", out_);
    track_name(Track::Exceptions, "interrupts and exceptions");
    track_name(Track::QueuedHandlers, "event queue");
}

Timeline::~Timeline() {
    if (out_)
        std::fclose(out_);
}

void Timeline::track_name(Track track, const char *name) {
    std::fprintf(out_, "%s\n{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":%u,\"args\":{\"name\":%s}}",
                 first_ ? "" : ",", static_cast<unsigned>(track), json_string(name).c_str());
    first_ = false;
}

void Timeline::span(Track track, std::string_view name, Time begin, Time end) {
    // The leading comma needs an event before it, which the constructor's track names provide.
    std::fprintf(out_, ",\n{\"name\":%s,\"ph\":\"X\",\"pid\":1,\"tid\":%u,\"ts\":%s,\"dur\":%s}",
                 json_string(name).c_str(), static_cast<unsigned>(track), microseconds(begin).c_str(),
                 microseconds(end - begin).c_str());
}

bool Timeline::finish() {
    if (!out_)
        return true;
    std::fputs("\n]}\n", out_);
    bool ok = std::fflush(out_) == 0 && !std::ferror(out_);
    // fclose() stands first so that it runs even when the flush failed.
    ok = std::fclose(out_) == 0 && ok;
    out_ = nullptr;
    if (!ok)
        std::fprintf(stderr, "tarvo: %s: writing the timeline failed: %s\n", file_.c_str(), std::strerror(errno));
    return ok;
}

}  // namespace tarvo
