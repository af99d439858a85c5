// What the board tells its user about the firmware's doings: guest errors (the firmware used a
// device wrongly) and things the board does not model. Each device reports through its own
// DeviceLog, once per kind of event; the board-wide Log keeps a bounded list, so a firmware that
// repeats a mistake a million times cannot fill the host's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

enum class LogKind {
    GuestError,   // the firmware did something the chip does not allow or ignores
    NotModelled,  // the chip would do something this board does not emulate
};

class Log {
public:
    // Messages kept (and printed) before the rest are only counted.
    static constexpr std::size_t kKept = 200;

    // Records a message; `key` makes it once-only (an empty key: always recorded).
    void report(LogKind kind, const std::string &key, const std::string &message);
    const std::vector<std::string> &messages() const { return messages_; }
    // Messages dropped after kKept were reached.
    std::size_t suppressed() const { return suppressed_; }
    void set_print(bool on) { print_ = on; }
    // Every message as it is reported (after the once-only filter, before the bound).
    void set_observer(std::function<void(LogKind, const std::string &)> observer) { observer_ = std::move(observer); }
    // Prints how many messages were suppressed, if any (when printing is on).
    void print_summary() const;

private:
    std::vector<std::string> messages_;
    std::set<std::string> keys_;
    std::size_t suppressed_ = 0;
    bool print_ = false;
    std::function<void(LogKind, const std::string &)> observer_;
};

// A device's handle on the board's log: messages come out as "<device>: <text>".
class DeviceLog {
public:
    DeviceLog(Log &log, std::string device) : log_(&log), device_(std::move(device)) {}
    // Reported the first time `key` is seen for this device; later ones are dropped.
    void warn_once(std::string_view key, const std::string &text, LogKind kind = LogKind::GuestError) const;
    const std::string &device() const { return device_; }

private:
    Log *log_;
    std::string device_;
};

}  // namespace tarvo
