// Hashes of what decides a run and of where it stands: 64-bit FNV-1a, fed words and bytes.
// Enough to tell two runs or two images apart; no defence against a forger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "formats/elf.h"

namespace tarvo {

inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// The prime to the power `n` (modulo 2^64): what `n` zero bytes multiply the hash by.
constexpr std::uint64_t fnv_prime_power(std::ptrdiff_t n) {
    std::uint64_t p = 1;
    for (std::ptrdiff_t k = 0; k < n; ++k)
        p *= kFnvPrime;
    return p;
}

class Digest {
public:
    Digest &add(std::uint64_t word) {
        for (int k = 0; k < 8; ++k, word >>= 8)
            hash_ = (hash_ ^ (word & 0xff)) * kPrime;
        return *this;
    }
    // A zero byte only multiplies by the prime, so a run of zeros (most of a board's memory) is
    // one multiplication by the prime's power: the same value as byte by byte, at memory speed.
    Digest &add(std::span<const std::uint8_t> bytes) {
        add(bytes.size());
        const std::uint8_t *at = bytes.data(), *end = at + bytes.size();
        for (; end - at >= kBlock; at += kBlock) {
            if (at[0] == 0 && std::memcmp(at, at + 1, kBlock - 1) == 0)
                hash_ *= kPrimeToBlock;
            else
                add_runs(at, at + kBlock);
        }
        add_runs(at, end);
        return *this;
    }
    Digest &add(std::string_view text) {
        return add(std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
    }
    std::uint64_t value() const { return hash_; }

private:
    static constexpr std::uint64_t kPrime = kFnvPrime;
    // Zeros are looked for a page at a time, then in runs of a cache line.
    static constexpr std::ptrdiff_t kBlock = 4096, kRun = 64;
    static constexpr std::uint64_t kPrimeToBlock = fnv_prime_power(kBlock), kPrimeToRun = fnv_prime_power(kRun);
    static bool zero_run(const std::uint8_t *bytes) {
        std::uint64_t any = 0;
        for (std::ptrdiff_t k = 0; k < kRun; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + k, 8);
            any |= word;
        }
        return any == 0;
    }
    void add_runs(const std::uint8_t *at, const std::uint8_t *end) {
        for (; end - at >= kRun; at += kRun) {
            if (zero_run(at))
                hash_ *= kPrimeToRun;
            else
                add_bytes(at, at + kRun);
        }
        add_bytes(at, end);
    }
    void add_bytes(const std::uint8_t *at, const std::uint8_t *end) {
        for (; at != end; ++at)
            hash_ = (hash_ ^ *at) * kPrime;
    }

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
inline std::uint64_t asset_identity(std::uint64_t identity, std::uint32_t address,
                                    std::span<const std::uint8_t> bytes) {
    return Digest().add(identity).add(address).add(bytes).value();
}

}  // namespace tarvo
