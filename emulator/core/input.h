// The board's inputs from outside: the sixteen keypad keys and the two push buttons.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

namespace tarvo {

// Keys in the order of their hexadecimal digit, then the push buttons.
enum class Input : std::uint8_t {
    Key0, Key1, Key2, Key3, Key4, Key5, Key6, Key7,
    Key8, Key9, KeyA, KeyB, KeyC, KeyD, KeyE, KeyF,
    PushLeft, PushRight,
};
inline constexpr unsigned kInputCount = 18;
inline constexpr unsigned kKeypadKeys = 16;

constexpr bool is_key(Input input) { return static_cast<unsigned>(input) < kKeypadKeys; }
// The key's digit (0..15), or the button's index (0 left, 1 right).
constexpr unsigned index_of(Input input) {
    return is_key(input) ? static_cast<unsigned>(input) : static_cast<unsigned>(input) - kKeypadKeys;
}

// "key0".."keyf", "pb-left", "pb-right": the names scripts and messages use.
std::string_view input_name(Input input);
std::optional<Input> parse_input_name(std::string_view name);
inline std::ostream &operator<<(std::ostream &out, Input input) { return out << input_name(input); }

}  // namespace tarvo
