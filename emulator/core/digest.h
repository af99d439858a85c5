// Hashes of what decides a run and of where it stands: 64-bit FNV-1a, fed words and bytes.
// Enough to tell two runs or two images apart; no defence against a forger.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/elf.h"

namespace tarvo {

class Digest {
public:
    Digest &add(std::uint64_t word) {
        for (int k = 0; k < 8; ++k, word >>= 8)
            hash_ = (hash_ ^ (word & 0xff)) * kPrime;
        return *this;
    }
    Digest &add(std::span<const std::uint8_t> bytes) {
        add(bytes.size());
        for (std::uint8_t b : bytes)
            hash_ = (hash_ ^ b) * kPrime;
        return *this;
    }
    Digest &add(std::string_view text) {
        return add(std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
    }
    std::uint64_t value() const { return hash_; }

private:
    static constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// The image as loaded: its entry point and every segment with its address.
inline std::uint64_t image_identity(const ElfImage &image) {
    Digest d;
    d.add(image.entry);
    for (const auto &seg : image.segments)
        d.add(seg.address).add(seg.bytes);
    return d.value();
}

// `identity` with an asset file loaded at `address`.
inline std::uint64_t asset_identity(std::uint64_t identity, std::uint32_t address, std::span<const std::uint8_t> bytes) {
    return Digest().add(identity).add(address).add(bytes).value();
}

}  // namespace tarvo
