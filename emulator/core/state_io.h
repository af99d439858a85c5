// A part's state as bytes and back, for checkpoints and save states.
//
// Every part writes what it holds with `out(a, b, c)` and reads it back with `in(a, b, c)`, the
// same members in the same order. Numbers, enumerations, bools, arrays, vectors, deques,
// strings, optionals and register files are understood; a struct of several members names them
// once with TARVO_STATE_FIELDS. The bytes may come from a file anyone can write: the reader
// never reads past its end, never allocates more than the bytes left could hold, turns any byte
// into a valid bool, and a model checks the rest of what it relies on with `in.require`.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/device.h"

namespace tarvo {

// Numbers kept side by side in memory go as one block of bytes.
template <typename T>
inline constexpr bool kPlainNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;
template <typename Sequence>
inline constexpr bool kPlainBlock =
    std::ranges::contiguous_range<Sequence> &&kPlainNumber<std::ranges::range_value_t<Sequence>>;

// The members of a struct the state readers and writers go through, in order.
#define TARVO_STATE_FIELDS(...)                                                                                        \
    auto state_fields() { return std::tie(__VA_ARGS__); }                                                              \
    auto state_fields() const { return std::tie(__VA_ARGS__); }

// A state that cannot be read: cut short, or holding what no model could have.
struct StateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class StateWriter {
public:
    template <typename... T>
    void operator()(const T &...values) {
        (put(values), ...);
    }
    const std::vector<std::uint8_t> &bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void raw(const void *p, std::size_t n) {
        if (n == 0)
            return;
        auto *b = static_cast<const std::uint8_t *>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    template <typename T>
    void put(const T &v) {
        if constexpr (std::is_same_v<T, bool>) {
            std::uint8_t b = v ? 1 : 0;
            raw(&b, 1);
        } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            raw(&v, sizeof v);
        } else if constexpr (requires { v.state_fields(); }) {
            std::apply([&](const auto &...m) { (put(m), ...); }, v.state_fields());
        } else {
            put_sequence(v);
        }
    }
    template <typename T, std::size_t N>
    void put(const std::array<T, N> &a) {
        if constexpr (kPlainNumber<T>) {
            raw(a.data(), sizeof a);
        } else {
            for (const T &e : a)
                put(e);
        }
    }
    template <typename T>
    void put(const std::optional<T> &o) {
        put(o.has_value());
        if (o)
            put(*o);
    }
    void put(const RegisterFile &r) { put_sequence(r.values()); }
    template <typename Sequence>
    void put_sequence(const Sequence &s) {
        put(static_cast<std::uint64_t>(s.size()));
        if constexpr (kPlainBlock<Sequence>) {
            raw(std::ranges::data(s), s.size() * sizeof *std::ranges::data(s));
        } else {
            for (const auto &e : s)
                put(e);
        }
    }

    std::vector<std::uint8_t> bytes_;
};

class StateReader {
public:
    explicit StateReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    template <typename... T>
    void operator()(T &...values) {
        (get(values), ...);
    }
    // Refuses the state unless `holds`: `what` says what was wrong.
    void require(bool holds, const char *what) const {
        if (!holds)
            throw StateError(what);
    }
    bool at_end() const { return at_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - at_; }

private:
    void raw(void *p, std::size_t n) {
        require(n <= left(), "it ends too soon");
        if (n == 0)
            return;
        std::memcpy(p, bytes_.data() + at_, n);
        at_ += n;
    }
    template <typename T>
    void get(T &v) {
        if constexpr (std::is_same_v<T, bool>) {
            std::uint8_t b = 0;
            raw(&b, 1);
            v = b != 0;
        } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            raw(&v, sizeof v);
        } else if constexpr (requires { v.state_fields(); }) {
            std::apply([&](auto &...m) { (get(m), ...); }, v.state_fields());
        } else {
            get_sequence(v);
        }
    }
    template <typename T, std::size_t N>
    void get(std::array<T, N> &a) {
        if constexpr (kPlainNumber<T>) {
            raw(a.data(), sizeof a);
        } else {
            for (T &e : a)
                get(e);
        }
    }
    template <typename T>
    void get(std::optional<T> &o) {
        bool has = false;
        get(has);
        o.reset();
        if (has)
            get(o.emplace());
    }
    void get(RegisterFile &r) {
        std::uint64_t n = count();
        require(n == r.values().size(), "a register file of another size");
        raw(r.values().data(), r.values().size_bytes());
    }
    // Every element takes a byte at least, so a count is never more than the bytes left.
    std::uint64_t count() {
        std::uint64_t n = 0;
        get(n);
        require(n <= left(), "it ends too soon");
        return n;
    }
    template <typename Sequence>
    void get_sequence(Sequence &s) {
        s.clear();
        if constexpr (kPlainBlock<Sequence>) {
            std::uint64_t n = count();
            require(n <= left() / sizeof(std::ranges::range_value_t<Sequence>), "it ends too soon");
            s.resize(n);
            raw(std::ranges::data(s), n * sizeof(std::ranges::range_value_t<Sequence>));
            return;
        }
        for (std::uint64_t n = count(); n > 0; --n) {
            typename Sequence::value_type e{};
            get(e);
            s.push_back(std::move(e));
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace tarvo
