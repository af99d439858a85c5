// The lcov tracefile from a line table and the counts of a run: a line counts the most any of
// its instructions ran, a function how often its first instruction ran, and code the link left
// out (kept at address 0 by the table) is no line of the image.
#include <gtest/gtest.h>

#include <sstream>

#include "instruments/lcov.h"

namespace tarvo::test {
namespace {

TEST(LcovTest, LinesCountTheirMostRunInstructionAndCodeLeftOutIsNoLine) {
    ElfImage image;
    image.segments.push_back({0x0c100000, std::vector<std::uint8_t>(0x40)});
    image.names = {{0x0c100000, "f(int, int)"}, {0x0c100010, "g"}};
    LineTable lines;
    lines.files = {"/src/a.cpp", "/src/gone.cpp"};
    lines.ranges = {{0x0c100000, 0x0c100008, 0, 3},
                    {0x0c100008, 0x0c100010, 0, 4},
                    {0x0c100010, 0x0c100014, 0, 9},
                    {0x00000000, 0x00000010, 1, 7}};
    Coverage coverage(image);
    auto run = [&](std::uint32_t pc, int times) {
        for (int i = 0; i < times; ++i)
            coverage.executed(pc, false, 0, 4);
    };
    run(0x0c100000, 1);
    run(0x0c100004, 5);  // a loop inside line 3
    run(0x0c100008, 1);
    std::ostringstream out;
    write_lcov(out, lines, image, coverage, "t");
    EXPECT_EQ(out.str(), "TN:t\nSF:/src/a.cpp\n"
                         "FN:3,f\nFN:9,g\nFNDA:1,f\nFNDA:0,g\nFNF:2\nFNH:1\n"
                         "DA:3,5\nDA:4,1\nDA:9,0\nLF:3\nLH:2\nend_of_record\n");
}

}  // namespace
}  // namespace tarvo::test
