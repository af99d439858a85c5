// A memory-mapped device of the board, and the register table its registers are declared in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarvo {

class Device {
public:
    virtual ~Device() = default;
    virtual std::string_view name() const = 0;
    // `address` is the full bus address; `size` is 1, 2 or 4 bytes.
    virtual std::uint32_t read(std::uint32_t address, unsigned size) = 0;
    virtual void write(std::uint32_t address, std::uint32_t value, unsigned size) = 0;
    // Back to the power-on state (a board reset).
    virtual void reset() {}
};

// One register of a device: offset from the device's base, name, reset value, and the bits a
// write may change (the others are read-only, or computed by the device on read).
struct RegisterSpec {
    std::uint32_t offset;
    const char *name;
    std::uint32_t reset;
    std::uint32_t writable;
};

// The values of a device's registers, in the order of its table.
class RegisterFile {
public:
    explicit RegisterFile(std::span<const RegisterSpec> specs) : specs_(specs), values_(specs.size()) { reset(); }

    void reset() {
        for (std::size_t i = 0; i < specs_.size(); ++i)
            values_[i] = specs_[i].reset;
    }
    // Index of the register at `offset` (word-aligned), or -1.
    int index_of(std::uint32_t offset) const {
        for (std::size_t i = 0; i < specs_.size(); ++i)
            if (specs_[i].offset == (offset & ~3u))
                return static_cast<int>(i);
        return -1;
    }
    const RegisterSpec &spec(int index) const { return specs_[static_cast<std::size_t>(index)]; }
    std::uint32_t &operator[](int index) { return values_[static_cast<std::size_t>(index)]; }
    std::uint32_t operator[](int index) const { return values_[static_cast<std::size_t>(index)]; }
    // Stores a written value into its writable bits only.
    void store(int index, std::uint32_t value) {
        auto &v = values_[static_cast<std::size_t>(index)];
        std::uint32_t mask = spec(index).writable;
        v = (v & ~mask) | (value & mask);
    }

private:
    std::span<const RegisterSpec> specs_;
    std::vector<std::uint32_t> values_;
};

// The bytes a sub-word read of a 32-bit register returns (little-endian lanes).
inline std::uint32_t lane(std::uint32_t word, std::uint32_t address, unsigned size) {
    unsigned shift = (address & 3u) * 8u;
    std::uint32_t mask = size >= 4 ? 0xffffffffu : ((1u << (size * 8u)) - 1u);
    return (word >> shift) & mask;
}

}  // namespace tarvo
