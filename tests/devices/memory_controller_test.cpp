// The memory controller on its own: its registers' reset values and writable bits, BWSCON's pins,
// word of every write, and the settings the bus timing reads; then on the board: the values the
// monitor leaves, and a write by the firmware changing what an access costs.
#include <gtest/gtest.h>

#include "board/board.h"
#include "core/hex.h"
#include "device_rig.h"
#include "devices/memory_controller.h"

namespace tarvo {
namespace {

using namespace map;

class MemoryControllerTest : public ::testing::Test {
protected:
    MemoryControllerTest() { rig.attach(kMemConBase, 0x34, controller); }
    DeviceRig rig;
    unsigned writes = 0;
    MemoryController controller{[this] { ++writes; }};
};

TEST_F(MemoryControllerTest, RegistersResetStoreTheirWritableBitsAndReadBack) {
    struct {
        const char *name;
        std::uint32_t address, reset, all_ones_read;
    } cases[] = {
        // BWSCON: ENDIAN (little) and DW0 (16 bits) are the board's pins, bit 3 does not exist.
        {"BWSCON", BWSCON, 0x00000002, 0xfffffff2},     {"BANKCON0", BANKCON0, 0x00000700, 0x00007fff},
        {"BANKCON5", BANKCON5, 0x00000700, 0x00007fff}, {"BANKCON6", BANKCON6, 0x00018008, 0x0001ffff},
        {"BANKCON7", BANKCON7, 0x00018008, 0x0001ffff}, {"REFRESH", REFRESH, 0x00ac0000, 0x00ff07ff},
        {"BANKSIZE", BANKSIZE, 0x00000000, 0x00000017}, {"MRSRB6", MRSRB6, 0x00000000, 0x000003ff},
        {"MRSRB7", MRSRB7, 0x00000000, 0x000003ff},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hex(rig.read(c.address)), hex(c.reset)) << c.name << " at reset";
        rig.write(c.address, 0xffffffff);
        EXPECT_EQ(hex(rig.read(c.address)), hex(c.all_ones_read)) << c.name << " written with all ones";
        rig.write(c.address, 0);
        EXPECT_EQ(hex(rig.read(c.address)), hex(c.address == BWSCON ? 0x2 : 0)) << c.name << " written with zero";
    }
    EXPECT_EQ(writes, 2 * std::size(cases)) << "every write is told";
    controller.reset();
    EXPECT_EQ(hex(rig.read(BANKCON6)), hex(0x18008)) << "after a reset";
}

TEST_F(MemoryControllerTest, TheTimingReadsEveryRegisterAsWritten) {
    rig.write(BWSCON, 0x12345670);
    for (unsigned bank = 0; bank < 8; ++bank)
        rig.write(BANKCON0 + 4 * bank, 0x100 + bank);
    rig.write(REFRESH, 0x80041b);
    rig.write(BANKSIZE, 0x16);
    rig.write(MRSRB6, 0x20);
    rig.write(MRSRB7, 0x30);
    MemorySettings m;
    m.syscfg = 0x7;
    controller.settings(m);
    EXPECT_EQ(hex(m.bwscon), hex(0x12345672));
    for (unsigned bank = 0; bank < 8; ++bank)
        EXPECT_EQ(hex(m.bankcon[bank]), hex(0x100 + bank)) << "BANKCON" << bank;
    EXPECT_EQ(hex(m.refresh), hex(0x80041b));
    EXPECT_EQ(hex(m.banksize), hex(0x16));
    EXPECT_EQ(hex(m.mrsrb6), hex(0x20));
    EXPECT_EQ(hex(m.mrsrb7), hex(0x30));
    EXPECT_EQ(hex(m.syscfg), hex(0x7)) << "SYSCFG is the system configuration's";
}

TEST(MemoryControllerOnTheBoard, TheMonitorLeavesTheStartUpValuesAndAWriteChangesTheSpeed) {
    Board board;
    EXPECT_EQ(hex(board.device_read(BWSCON)), hex(0x11111112));
    EXPECT_EQ(hex(board.device_read(BANKCON6)), hex(0x18000)) << "SDRAM, Trcd 2, 8 columns";
    EXPECT_EQ(hex(board.device_read(REFRESH)), hex(0x80041b));
    EXPECT_EQ(hex(board.device_read(BANKSIZE)), hex(0x16));
    EXPECT_EQ(hex(board.device_read(MRSRB6)), hex(0x20)) << "CAS latency 2";
    // An ARM fetch from the flash: two 16-bit transfers at BANKCON0's access time.
    EXPECT_EQ(board.bus_timing().page_fetch(0, false), 28u) << "Tacc = 14";
    board.device_write(BANKCON0, 0x0400);
    EXPECT_EQ(board.bus_timing().page_fetch(0, false), 12u) << "Tacc = 6";
    board.device_write(SYSCFG, 0x6);
    EXPECT_EQ(board.bus_timing().page_fetch(0, false), BusTiming::kAsk) << "cache on: each fetch is looked up";
    board.reset();
    EXPECT_EQ(board.bus_timing().page_fetch(0, false), 28u) << "a reset brings the monitor's values back";
    board.set_timing(TimingMode::Fixed);
    EXPECT_EQ(board.bus_timing().page_fetch(0, false), 4u) << "fixed: four cycles an instruction";
}

}  // namespace
}  // namespace tarvo
