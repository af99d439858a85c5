// The emulator's map of the chip's addresses, the firmware's register header and the device
// models' own register tables are written independently; here they must agree, register by
// register, so none of the three can drift. The interrupt sources the models are wired to
// must be the header's interrupt bits, name by name.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "s3c44b0x.h"
#include "s3cev40.h"

#include "board/board.h"
#include "core/address_map.h"
#include "core/hex.h"
#include "devices/interrupt_sources.h"

namespace tarvo {
namespace {

struct FirmwareRegister {
    const char *name;
    std::uint32_t address;
};
constexpr FirmwareRegister kFirmwareRegisters[] = {
#include "firmware_registers.inc"
};

struct FirmwareBit {
    const char *name;
    std::uint32_t mask;
};
constexpr FirmwareBit kFirmwareInterruptBits[] = {
#include "firmware_interrupt_bits.inc"
};

std::map<std::string, std::uint32_t> host_map() {
    std::map<std::string, std::uint32_t> m;
    for (const auto &r : map::kRegisters)
        m[r.name] = r.address;
    return m;
}

TEST(AddressMap, EveryRegisterOfTheFirmwareHeaderIsInTheHostMapAtTheSameAddress) {
    auto host = host_map();
    ASSERT_GT(std::size(kFirmwareRegisters), 100u) << "the header's registers were not found";
    for (const auto &r : kFirmwareRegisters) {
        auto it = host.find(r.name);
        ASSERT_NE(it, host.end()) << r.name << " (" << hex(r.address) << ") is not in the host map";
        EXPECT_EQ(hex(it->second), hex(r.address)) << r.name;
    }
}

TEST(AddressMap, EveryRegisterOfTheHostMapIsInTheFirmwareHeader) {
    std::map<std::string, std::uint32_t> firmware;
    for (const auto &r : kFirmwareRegisters)
        firmware[r.name] = r.address;
    for (const auto &r : map::kRegisters)
        EXPECT_TRUE(firmware.count(r.name)) << r.name << " is in the host map but not in the firmware's header";
}

TEST(AddressMap, TheBoardsOwnDevicesSitWhereTheFirmwareLooksForThem) {
    EXPECT_EQ(hex(map::kSegsBase), hex(SEGS.address));
    EXPECT_EQ(hex(map::kKeypadBase), hex(KEYPAD_ADDR));
    EXPECT_EQ(hex(map::kRamBase), hex(RAM_START_ADDRESS));
    EXPECT_EQ(hex(map::kRomBase), hex(ROM_START_ADDRESS));
}

// A model names its registers as the manual does; a device with several instances (UART0 and
// UART1) names them without the instance's digit.
TEST(AddressMap, EveryRegisterOfEveryModelSitsWhereTheMapPutsItsName) {
    std::map<std::uint32_t, std::string> by_address;
    for (const auto &r : map::kRegisters)
        by_address[r.address] = r.name;
    Board board;
    unsigned checked = 0;
    for (const auto &window : board.bus().windows()) {
        if (window.base >= 0x02000000)
            continue;  // the board's own devices, outside the chip (checked above)
        for (const auto &reg : window.device->registers()) {
            if (reg.offset < window.first_offset || reg.offset - window.first_offset >= window.size)
                continue;
            std::uint32_t address = window.base + (reg.offset - window.first_offset);
            auto it = by_address.find(address);
            ASSERT_NE(it, by_address.end()) << window.device->name() << " " << reg.name << " at " << hex(address)
                                            << ": the map has no register there";
            EXPECT_EQ(it->second.rfind(reg.name, 0), 0u) << window.device->name() << ": " << reg.name << " at "
                                                         << hex(address) << ", the map says " << it->second;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

// The header's BIT_ constants are the sources plus GLOBAL, INTMSK's bit above them all.
TEST(AddressMap, EveryInterruptSourceIsTheFirmwaresBitOfTheSameName) {
    std::map<std::string, std::uint32_t> firmware;
    for (const auto &b : kFirmwareInterruptBits)
        firmware[b.name] = b.mask;
    for (const auto &s : kIrqSources) {
        auto it = firmware.find(s.name);
        ASSERT_NE(it, firmware.end()) << s.name << " has no BIT_" << s.name << " in the firmware's header";
        EXPECT_EQ(hex(it->second), hex(mask_of(s.source))) << "BIT_" << s.name;
        firmware.erase(it);
    }
    ASSERT_EQ(firmware.size(), 1u) << "BIT_" << firmware.begin()->first << " is no interrupt source";
    EXPECT_EQ(firmware.begin()->first, "GLOBAL");
    EXPECT_EQ(hex(firmware.begin()->second), hex(1u << kIrqSourceCount));
}

}  // namespace
}  // namespace tarvo
