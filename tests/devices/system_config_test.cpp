// The system configuration on its own: SYSCFG's data-abort bit and cache mode, and SBUSCON seen
// through its own window of the bus.
#include <gtest/gtest.h>

#include "core/hex.h"
#include "device_rig.h"
#include "devices/system_config.h"

namespace tarvo {
namespace {

using namespace map;

// Attaches one SystemConfig object to two windows of the bus and checks that register writes show
// up in its accessors and read back correctly. The windows share the object but not their
// registers.
class SystemConfigTest : public ::testing::Test {
protected:
    SystemConfigTest() {
        rig.attach(kSysConfigBase, 0x10, config);
        // The same object again; the last argument sets this window's accesses apart from those of
        // the first.
        rig.attach(kBusConfigBase, 0x4, config, 0x40000);
    }
    DeviceRig rig;
    SystemConfig config;
};

TEST_F(SystemConfigTest, DataAbortsStayOnUntilSyscfgBit5IsSet) {
    EXPECT_EQ(rig.read(SYSCFG), 0x1u) << "reset";
    EXPECT_TRUE(config.data_abort_enabled()) << "reset";
    // Bit 5 set turns aborts off, and bits 2..1 are the cache mode: 0x22 gives no aborts and mode
    // 1, 0x1f gives aborts and mode 3.
    struct {
        std::uint32_t syscfg;
        bool aborts;
        std::uint32_t cache_mode;
    } cases[] = {{0x20, false, 0}, {0x00, true, 0}, {0x1f, true, 3}, {0x22, false, 1}, {0xffffffff, false, 3}};
    for (const auto &c : cases) {
        rig.write(SYSCFG, c.syscfg);
        EXPECT_EQ(config.data_abort_enabled(), c.aborts) << "SYSCFG written " << hex(c.syscfg);
        EXPECT_EQ(config.cache_mode(), c.cache_mode) << "SYSCFG written " << hex(c.syscfg);
    }
    // The last row wrote all ones, and only six bits were kept.
    EXPECT_EQ(rig.read(SYSCFG), 0x3fu) << "bits 31..6 do not exist";
}

TEST_F(SystemConfigTest, SbusconLivesInItsOwnWindow) {
    EXPECT_EQ(rig.read(SBUSCON), 0x80001b1bu) << "reset";
    rig.write(SBUSCON, 0x8000001b);
    rig.write(NCACHBE1, 0x20001000);
    EXPECT_EQ(rig.read(SBUSCON), 0x8000001bu);
    EXPECT_EQ(rig.read(NCACHBE1), 0x20001000u);
    EXPECT_EQ(rig.read(SYSCFG), 0x1u) << "SYSCFG untouched by either";
    EXPECT_EQ(rig.read(NCACHBE0), 0u) << "NCACHBE0 untouched by either";
    // SBUSCON was changed above, so the reset has a value to restore.
    config.reset();
    EXPECT_EQ(rig.read(SBUSCON), 0x80001b1bu) << "after a reset";
}

}  // namespace
}  // namespace tarvo
