// The registers of the system devices as the bus sees them: a byte or half-word write replaces
// only the lanes it addresses and a read returns only its own lanes, as on the chip's 32-bit
// registers; and a register each model declares pure keeps its value while board time runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hex.h"
#include "device_rig.h"
#include "devices/ports.h"
#include "devices/rtc.h"
#include "devices/segs.h"
#include "devices/system_config.h"
#include "devices/timers.h"
#include "devices/uart.h"
#include "devices/watchdog.h"

namespace tarvo {
namespace {

using namespace map;

// Attaches seven register models to one rig and checks them through accesses of different widths.
// One test sets a register to a known word, overwrites some of its lanes and compares both the
// whole word and the lanes written. The other takes a snapshot of the registers the models list,
// sorts them by pure_read(), lets board time run and reads them again. Failure messages name a
// register by its entry in kRegisters, or by its hex address when it has none.
std::string register_name(std::uint32_t address) {
    for (const auto &r : kRegisters)
        if (r.address == address)
            return r.name;
    return hex(address);
}

// The rig stands first because the models below are initialised with its scheduler, clock gates
// and interrupt lines. The constructor body attaches the models once every member has been built.
class SystemRegistersTest : public ::testing::Test {
protected:
    SystemRegistersTest() {
        rig.attach(kSysConfigBase, 0x10, config);
        // The same config object answers in this second window too, so both windows share its
        // state.
        rig.attach(kBusConfigBase, 0x4, config, 0x40000);
        rig.attach(kPortsBase, 0x58, ports);
        rig.attach(kTimersBase, 0x50, timers);
        rig.attach(kWatchdogBase, 0x0c, watchdog);
        rig.attach(kRtcBase, 0x50, rtc);
        rig.attach(kUart0Base, 0x30, uart0);
        rig.attach(kSegsBase, 0x4, segs);
    }
    DeviceRig rig;
    SystemConfig config;
    Ports ports{{rig.irqs.line(IrqSource::Eint0), rig.irqs.line(IrqSource::Eint1), rig.irqs.line(IrqSource::Eint2),
                 rig.irqs.line(IrqSource::Eint3)},
                rig.irqs.line(IrqSource::Eint4567)};
    Timers timers{rig.scheduler,
                  rig.clock.gate(3),
                  {rig.irqs.line(IrqSource::Timer0), rig.irqs.line(IrqSource::Timer1), rig.irqs.line(IrqSource::Timer2),
                   rig.irqs.line(IrqSource::Timer3), rig.irqs.line(IrqSource::Timer4),
                   rig.irqs.line(IrqSource::Timer5)},
                  rig.device_log("PWM timers")};
    Watchdog watchdog{rig.scheduler, rig.clock, rig.irqs.line(IrqSource::Wdt), [] {}};
    Rtc rtc{rig.scheduler, rig.irqs.line(IrqSource::Tick), rig.irqs.line(IrqSource::Rtc),
            rig.device_log("real-time clock")};
    Uart uart0{rig.scheduler,
               rig.clock.gate(8),
               {rig.irqs.line(IrqSource::Urxd0), rig.irqs.line(IrqSource::Utxd0), rig.irqs.line(IrqSource::Uerr01)},
               nullptr,
               rig.device_log("UART0")};
    SevenSegment segs{rig.device_log("seven-segment display")};

    struct Mapped {
        std::uint32_t base;
        const Device &device;
    };
    // Pairs each model with the base its register offsets are added to. config is listed once,
    // under kSysConfigBase, though it is attached twice. The entries refer to the members above
    // and are not copies.
    const std::vector<Mapped> devices{{kSysConfigBase, config},  {kPortsBase, ports}, {kTimersBase, timers},
                                      {kWatchdogBase, watchdog}, {kRtcBase, rtc},     {kUart0Base, uart0},
                                      {kSegsBase, segs}};
};

TEST_F(SystemRegistersTest, AWriteReplacesOnlyTheLanesItAddresses) {
    // `before` is the starting word, then `value` goes out as `size` bytes at `offset`. In the
    // first row 0xaa at +1 replaces bits 8 to 15 of 0x11223344, giving 0x1122aa44; in the second
    // 0xbeef at +2 replaces the upper half.
    struct {
        std::uint32_t address, before;
        std::uint32_t offset, value;
        unsigned size;
        std::uint32_t after;
    } cases[] = {
        {NCACHBE0, 0x11223344, 1, 0xaa, 1, 0x1122aa44}, {NCACHBE0, 0x11223344, 2, 0xbeef, 2, 0xbeef3344},
        {SBUSCON, 0x80001b1b, 3, 0x00, 1, 0x00001b1b},  {SYSCFG, 0x00000000, 0, 0x20, 1, 0x00000020},
        {PCONC, 0x5ff555ff, 2, 0xaaaa, 2, 0xaaaa55ff},  {EXTINT, 0x22000220, 3, 0x44, 1, 0x44000220},
        {TCFG0, 0x00000000, 1, 0x12, 1, 0x00001200},    {TCON, 0x00000000, 2, 0x02, 1, 0x00020000},
        {TCNTB3, 0x00001234, 1, 0xab, 1, 0x0000ab34},   {WTDAT, 0x00008000, 1, 0x12, 1, 0x00001200},
        {ALMYEAR, 0x00000021, 1, 0x55, 1, 0x00000021},  // an 8-bit register: nothing in lane 1
        {RTCALM, 0x00000000, 0, 0x41, 1, 0x00000041},   {UBRDIV0, 0x00000022, 1, 0x01, 1, 0x00000122},
        {UFCON0, 0x000000f1, 0, 0x01, 1, 0x00000001},
    };
    for (const auto &c : cases) {
        std::string what = register_name(c.address) + " " + hex(c.before) + ", " + std::to_string(c.size) +
                           " byte(s) " + hex(c.value) + " at +" + std::to_string(c.offset);
        // The rows share one rig, and NCACHBE0 comes up twice, so each row sets its own starting
        // value.
        rig.write(c.address, c.before);
        rig.write(c.address + c.offset, c.value, c.size);
        EXPECT_EQ(hex(rig.read(c.address)), hex(c.after)) << what;
        // lane() cuts the expected bytes out of the whole word, so ALMYEAR's byte at +1 must read
        // 0 and not the 0x55 just written there.
        EXPECT_EQ(hex(rig.read(c.address + c.offset, c.size)), hex(lane(c.after, c.offset, c.size)))
            << what << ", read back at its own lanes";
    }
}

TEST_F(SystemRegistersTest, ARegisterDeclaredPureKeepsItsValueWhileTimeRuns) {
    // Everything that runs on its own: timer 0 reloading, the watchdog and the real-time clock
    // from power-on, the UART sending.
    rig.write(TCFG0, 199);
    rig.write(TCFG1, 4);
    rig.write(TCNTB0, 97);
    rig.write(TCON, 0xa);
    // The 0xa before it loads the count by a manual update; 0x9 drops the update bit and starts
    // the timer with auto-reload, so it does not stop at its first expiry.
    rig.write(TCON, 0x9);
    rig.write(ULCON0, 0x3);
    rig.write(UBRDIV0, 34);
    // The character is still being sent as the snapshot is taken and long gone 1.5 s later, which
    // is what changes UTRSTAT0.
    rig.write(UTXH0, 'a', 1);
    struct Seen {
        std::uint32_t address, value;
    };
    std::vector<Seen> pure, running;
    for (const Mapped &m : devices)
        for (const RegisterInfo &r : m.device.registers())
            (m.device.pure_read(r.offset) ? pure : running).push_back({m.base + r.offset, rig.read(m.base + r.offset)});
    // Longer than a second, so that BCDSEC steps at least once.
    rig.advance(1500 * kMillisecond);
    for (const Seen &s : pure)
        EXPECT_EQ(hex(rig.read(s.address)), hex(s.value)) << register_name(s.address) << " is declared pure";
    std::vector<std::string> changed;
    // Names are gathered in the order of `devices`, then of each model's register list, and the
    // expected list below depends on that order.
    for (const Seen &s : running)
        if (rig.read(s.address) != s.value)
            changed.push_back(register_name(s.address));
    EXPECT_EQ(changed, (std::vector<std::string>{"TCNTO0", "WTCNT", "BCDSEC", "UTRSTAT0"}))
        << "the reads not declared pure that time changed here";
}

}  // namespace
}  // namespace tarvo
