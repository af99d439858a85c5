// Every model's register table, as the board's description and the trace read it: each field
// lies inside its 32-bit register and names bits no other field of that register names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "board/board.h"
#include "core/hex.h"

namespace tarvo {
namespace {

// Walks the bus windows of a whole board and checks the register tables of the devices behind
// them, collecting a mask of the bits taken so far in a register to find overlaps. A second test
// checks the field arithmetic that this relies on.
TEST(RegisterTables, EveryFieldFitsItsRegisterAndNoTwoFieldsOverlap) {
    Board board;
    std::set<const Device *> seen;
    for (const auto &window : board.bus().windows()) {
        // A device may sit behind several windows; its table is checked once.
        if (!seen.insert(window.device).second)
            continue;
        for (const RegisterInfo &reg : window.device->registers()) {
            std::string where = std::string(window.device->name()) + " " + reg.name;
            std::uint32_t taken = 0;
            std::set<std::string> names;
            for (const Field &f : reg.fields) {
                // Stops the test here, because the name is appended to a string next and a null
                // pointer there would be undefined.
                ASSERT_TRUE(f.name && *f.name) << where << ": a field with no name";
                std::string field = where + "." + f.name;
                EXPECT_GE(f.width, 1u) << field;
                EXPECT_LE(f.shift + f.width, 32u) << field << " [" << f.shift + f.width - 1 << ":" << +f.shift << "]";
                EXPECT_EQ(taken & f.mask(), 0u) << field << " overlaps another field in " << hex(taken & f.mask());
                EXPECT_TRUE(names.insert(f.name).second) << field << " is named twice";
                taken |= f.mask();
            }
        }
    }
    EXPECT_GT(seen.size(), 10u) << "the board's devices were not found";
}

TEST(RegisterTables, AFieldReadsAndWritesOnlyItsOwnBits) {
    constexpr Field f{"F", 4, 3};
    EXPECT_EQ(hex(f.mask()), hex(0x70u));
    EXPECT_EQ(f.of(0xfffffff5), 7u);
    EXPECT_EQ(f.of(0x00000025), 2u);
    EXPECT_EQ(hex(f.in(0xffffffff, 0)), hex(0xffffff8fu));
    EXPECT_EQ(hex(f.in(0, 0xff)), hex(0x70u)) << "a value wider than the field is cut to it";
    // Width 32 is the edge case: shifting a 32-bit one by 32 to build the mask would be undefined.
    constexpr Field whole{"W", 0, 32};
    EXPECT_EQ(hex(whole.mask()), hex(0xffffffffu));
    EXPECT_EQ(whole.of(0x89abcdef), 0x89abcdefu);
}

}  // namespace
}  // namespace tarvo
