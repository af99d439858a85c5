// The digest of a run of bytes is 64-bit FNV-1a of its length's eight bytes and then each byte,
// whatever stretches of zeros it holds: save states and their fixtures keep the values it made.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/digest.h"

namespace tarvo::test {
namespace {

std::uint64_t fnv1a(const std::vector<std::uint8_t> &bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto step = [&hash](std::uint8_t b) { hash = (hash ^ b) * 0x100000001b3ull; };
    for (int k = 0; k < 8; ++k)
        step(static_cast<std::uint8_t>(std::uint64_t{bytes.size()} >> (8 * k)));
    for (std::uint8_t b : bytes)
        step(b);
    return hash;
}

TEST(Digest, BytesHashAsFnv1aWhereverTheZerosLie) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> set;  // the bytes that are not zero
    };
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {63, {}},
        {64, {}},
        {65, {64}},
        {128, {0}},
        {128, {63}},
        {128, {64}},
        {128, {127}},
        {4096 + 3, {}},
        {4096 + 3, {4098}},
        {4096, {1, 2000, 4095}},
        {3 * 4096, {5000}},
    };
    for (const Case &c : cases) {
        std::vector<std::uint8_t> bytes(c.size);
        for (std::size_t at : c.set)
            bytes[at] = static_cast<std::uint8_t>(0x5a + at);
        EXPECT_EQ(Digest().add(bytes).value(), fnv1a(bytes)) << c.size << " bytes, " << c.set.size() << " set";
    }
    std::vector<std::uint8_t> every(300);
    for (std::size_t k = 0; k < every.size(); ++k)
        every[k] = static_cast<std::uint8_t>(k * 37 + 1);
    EXPECT_EQ(Digest().add(every).value(), fnv1a(every));
}

}  // namespace
}  // namespace tarvo::test
