/*
 * Maps inputs to their script names and back through one table indexed by the enum's value.
 */
#include "core/input.h"

#include <array>

namespace tarvo {

namespace {

// Must keep the order of `Input`: entry 10 is `KeyA`, entry 16 `PushLeft`.
constexpr std::array<std::string_view, kInputCount> kNames = {
    "key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7",    "key8",
    "key9", "keya", "keyb", "keyc", "keyd", "keye", "keyf", "pb-left", "pb-right",
};

}  // namespace

std::string_view input_name(Input input) { return kNames[static_cast<unsigned>(input)]; }

std::optional<Input> parse_input_name(std::string_view name) {
    // Matches exactly, so "KEY0" gives nothing.
    for (unsigned n = 0; n < kInputCount; ++n)
        if (kNames[n] == name)
            return static_cast<Input>(n);
    return std::nullopt;
}

}  // namespace tarvo
