#include "core/log.h"

#include <cstdio>

namespace tarvo {

void Log::report(LogKind kind, const std::string &key, const std::string &message) {
    if (!key.empty()) {
        if (keys_.count(key))
            return;
        // The set of keys is bounded too: a key made of an address cannot grow it for ever.
        if (keys_.size() < 64 * kKept)
            keys_.insert(key);
    }
    if (observer_)
        observer_(kind, message);
    if (messages_.size() >= kKept) {
        ++suppressed_;
        return;
    }
    messages_.push_back(message);
    if (print_)
        std::fprintf(stderr, "tarvo: warning: %s\n", message.c_str());
}

void Log::print_summary() const {
    if (print_ && suppressed_)
        std::fprintf(stderr, "tarvo: warning: %zu more warnings suppressed\n", suppressed_);
}

void DeviceLog::warn_once(std::string_view key, const std::string &text, LogKind kind) const {
    log_->report(kind, device_ + "\x1f" + std::string(key), device_ + ": " + text);
}

}  // namespace tarvo
