// The board's inputs from outside: the sixteen keypad keys and the two push buttons.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

namespace tarvo {

// Keys in the order of their hexadecimal digit, then the push buttons.
enum class Input : std::uint8_t {
    Key0,
    Key1,
    Key2,
    Key3,
    Key4,
    Key5,
    Key6,
    Key7,
    Key8,
    Key9,
    KeyA,
    KeyB,
    KeyC,
    KeyD,
    KeyE,
    KeyF,
    PushLeft,
    PushRight,
};
inline constexpr unsigned kInputCount = 18;
inline constexpr unsigned kKeypadKeys = 16;

// Every input, in order.
inline constexpr std::array<Input, kInputCount> kInputs = {
    Input::Key0, Input::Key1, Input::Key2, Input::Key3, Input::Key4,     Input::Key5,
    Input::Key6, Input::Key7, Input::Key8, Input::Key9, Input::KeyA,     Input::KeyB,
    Input::KeyC, Input::KeyD, Input::KeyE, Input::KeyF, Input::PushLeft, Input::PushRight,
};
static_assert(kInputs.back() == Input::PushRight);

// One value for each input, looked up by the input.
template <typename T>
class PerInput {
public:
    T &operator[](Input input) { return values_[static_cast<std::size_t>(input)]; }
    const T &operator[](Input input) const { return values_[static_cast<std::size_t>(input)]; }
    bool operator==(const PerInput &) const = default;

private:
    std::array<T, kInputCount> values_{};
};

constexpr bool is_key(Input input) { return static_cast<unsigned>(input) < kKeypadKeys; }
// The key's digit (0..15), or the button's index (0 left, 1 right).
constexpr unsigned index_of(Input input) {
    return is_key(input) ? static_cast<unsigned>(input) : static_cast<unsigned>(input) - kKeypadKeys;
}
// The key of digit `digit` (0..15).
constexpr Input key_of(unsigned digit) { return static_cast<Input>(digit & 15u); }

// "key0".."keyf", "pb-left", "pb-right": the names scripts and messages use.
std::string_view input_name(Input input);
std::optional<Input> parse_input_name(std::string_view name);
inline std::ostream &operator<<(std::ostream &out, Input input) { return out << input_name(input); }

}  // namespace tarvo
