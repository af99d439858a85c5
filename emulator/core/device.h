// A memory-mapped device of the board, and the register table its registers are declared in.
//
// The bus hands a device offsets from its own base, so a model never knows where it is mapped.
//
// Pure reads: a read of a register is *pure* when it has no side effect and its value cannot
// depend on board time while nothing else happens (port data, configuration, a status that
// only an event can change). Only a model declares a read pure, through pure_read(); anything
// that skips or repeats the firmware's work relies on that declaration and never guesses. A
// model whose register changes with time alone (a running counter, a FIFO that drains) does not
// declare it pure.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarvo {

class StateWriter;
class StateReader;

// A named bit field of a register: `width` bits from bit `shift`. A model declares each field
// once and acts on its registers through it; its register table lists those same fields, so the
// board's description names the very bits the behaviour reads and writes.
struct Field {
    const char *name;
    std::uint8_t shift;
    std::uint8_t width;

    // The field's bits, in place.
    constexpr std::uint32_t mask() const { return (width >= 32 ? 0xffffffffu : (1u << width) - 1u) << shift; }
    // The field's value in `word`.
    constexpr std::uint32_t of(std::uint32_t word) const { return (word & mask()) >> shift; }
    // `word` with the field set to `value` (cut to the field's width).
    constexpr std::uint32_t in(std::uint32_t word, std::uint32_t value) const {
        return (word & ~mask()) | ((value << shift) & mask());
    }
};

// One register of a device: offset from the device's base, name, reset value, the bits a write
// stores (the others are read-only, or computed by the device on read), the bits a write of 1
// clears, and its named fields.
struct RegisterInfo {
    std::uint32_t offset;
    const char *name;
    std::uint32_t reset;
    std::uint32_t writable;
    std::uint32_t write_one_to_clear = 0;
    std::span<const Field> fields = {};
};

// A part of the board: built with its connections, reset with the board.
class Part {
public:
    virtual ~Part() = default;
    virtual std::string_view name() const = 0;
    // Back to the power-on state (a board reset).
    virtual void reset() {}
    // What the part holds, as data (core/state_io.h), and back: restoring replaces the present
    // state with no side effect (no line driven, no listener told: the peers are restored
    // too) and arms the part's pending events again at their places on the clock.
    virtual void save(StateWriter & /*out*/) const {}
    virtual void restore(StateReader & /*in*/) {}
};

// A part with registers the bus reaches.
class Device : public Part {
public:
    // `offset` is from the device's base; `size` is 1, 2 or 4 bytes.
    virtual std::uint32_t read(std::uint32_t offset, unsigned size) = 0;
    virtual void write(std::uint32_t offset, std::uint32_t value, unsigned size) = 0;
    // The registers the device has, for traces and the board's description.
    virtual std::span<const RegisterInfo> registers() const { return {}; }
    // For a device with no register table: how it answers, in a few lines for the board's
    // description.
    virtual std::string_view description() const { return {}; }
    // Whether a read at `offset` is pure (see above). No read is, unless the model says so.
    virtual bool pure_read(std::uint32_t /*offset*/) const { return false; }
};

// The bytes a sub-word access touches in a 32-bit register (little-endian lanes).
inline std::uint32_t lane_mask(std::uint32_t offset, unsigned size) {
    std::uint32_t bits = size >= 4 ? 0xffffffffu : ((1u << (size * 8u)) - 1u);
    return bits << ((offset & 3u) * 8u);
}

// What a sub-word read of a 32-bit register returns.
inline std::uint32_t lane(std::uint32_t word, std::uint32_t offset, unsigned size) {
    return (word & lane_mask(offset, size)) >> ((offset & 3u) * 8u);
}

// The word a sub-word write makes of a register holding `word`: the written lanes replaced.
inline std::uint32_t merge_lanes(std::uint32_t word, std::uint32_t offset, std::uint32_t value, unsigned size) {
    std::uint32_t mask = lane_mask(offset, size);
    return (word & ~mask) | ((value << ((offset & 3u) * 8u)) & mask);
}

// The values of a device's registers, in the order of its table.
class RegisterFile {
public:
    explicit RegisterFile(std::span<const RegisterInfo> table)
        : table_(table), values_(table.size()), index_(words_spanned(table), -1) {
        for (std::size_t i = table.size(); i-- > 0;)
            if (table[i].offset / 4 < index_.size())
                index_[table[i].offset / 4] = static_cast<std::int16_t>(i);
        reset();
    }

    void reset() {
        for (std::size_t i = 0; i < table_.size(); ++i)
            values_[i] = table_[i].reset;
    }
    std::span<const RegisterInfo> table() const { return table_; }
    // Index of the register holding `offset`, or -1.
    int index_of(std::uint32_t offset) const {
        if (offset / 4 < index_.size())
            return index_[offset / 4];
        for (std::size_t i = 0; i < table_.size(); ++i)
            if (table_[i].offset == (offset & ~3u))
                return static_cast<int>(i);
        return -1;
    }
    const RegisterInfo &info(int index) const { return table_[static_cast<std::size_t>(index)]; }
    std::uint32_t &operator[](int index) { return values_[static_cast<std::size_t>(index)]; }
    std::uint32_t operator[](int index) const { return values_[static_cast<std::size_t>(index)]; }

    // The whole word an access of `size` bytes at `offset` writes: the other lanes keep the
    // register's present value.
    std::uint32_t word_written(int index, std::uint32_t offset, std::uint32_t value, unsigned size) const {
        return merge_lanes((*this)[index], offset, value, size);
    }
    // Stores a whole word into the register's writable bits (a model's own update, or a
    // write already merged by word_written).
    void store(int index, std::uint32_t word) {
        auto &v = values_[static_cast<std::size_t>(index)];
        std::uint32_t mask = info(index).writable;
        v = (v & ~mask) | (word & mask);
    }
    // A bus write of `size` bytes at `offset` to the register at `index`, lanes merged.
    void write(int index, std::uint32_t offset, std::uint32_t value, unsigned size) {
        std::uint32_t mask = lane_mask(offset, size);
        std::uint32_t word = word_written(index, offset, value, size);
        // A write-one-to-clear bit in a lane not written is not written.
        const RegisterInfo &r = info(index);
        auto &v = values_[static_cast<std::size_t>(index)];
        v = (v & ~(r.writable & mask)) | (word & r.writable & mask);
        v &= ~(word & r.write_one_to_clear & mask);
    }
    // A bus read of `size` bytes at `offset`.
    std::uint32_t read(int index, std::uint32_t offset, unsigned size) const {
        return lane((*this)[index], offset, size);
    }
    // Every register's value, for saving and restoring.
    std::span<const std::uint32_t> values() const { return values_; }
    std::span<std::uint32_t> values() { return values_; }

private:
    std::span<const RegisterInfo> table_;
    std::vector<std::uint32_t> values_;
    // Each word of the window's first kiB: the index of the register there, or -1 (every access
    // looks a register up; the few registers further out are searched for).
    std::vector<std::int16_t> index_;
    static constexpr std::uint32_t kIndexedWords = 256;
    static std::size_t words_spanned(std::span<const RegisterInfo> table) {
        std::uint32_t last = 0;
        for (const RegisterInfo &r : table)
            if (r.offset / 4 < kIndexedWords)
                last = std::max(last, r.offset / 4 + 1);
        return last;
    }
};

}  // namespace tarvo
