// The real-time clock model on its own: the BCD calendar running on board time, the write
// enable, the alarm registers and the tick interrupt.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "device_rig.h"
#include "devices/rtc.h"

namespace tarvo {
namespace {

using namespace map;

// Runs the clock model on the rig's board time and reads it back through its registers. Calendar
// values are arrays in register order, which set() and get() move as a block, while the tick tests
// go through the events recorded on the interrupt line. The results depend on when things happen:
// calendar seconds follow whole seconds of board time, ticks count from the write that enables
// them.
constexpr unsigned kTickBit = bit_of(IrqSource::Tick);

// BCDSEC, BCDMIN, BCDHOUR, BCDDAY (day of the month), BCDDATE (day of the week), BCDMON, BCDYEAR.
using Calendar = std::array<std::uint32_t, 7>;

class RtcDeviceTest : public ::testing::Test {
protected:
    RtcDeviceTest() { rig.attach(kRtcBase, 0x50, rtc); }
    void advance(Time d) { rig.advance(d); }
    void set(const Calendar &c) {
        // RTCEN has to be set before the calendar registers take a write, and it is cleared again
        // so that a test starts with writes locked. The registers lie 4 bytes apart in the order
        // of Calendar.
        rig.write(RTCCON, 1);
        for (unsigned i = 0; i < 7; ++i)
            rig.write(BCDSEC + 4 * i, c[i]);
        rig.write(RTCCON, 0);
    }
    Calendar get() {
        Calendar c{};
        for (unsigned i = 0; i < 7; ++i)
            c[i] = rig.read(BCDSEC + 4 * i);
        return c;
    }
    // The tick pulses in the next `d`.
    std::vector<Time> ticks_in(Time d) {
        // Old events are dropped first, so only pulses within `d` count, including one that falls
        // exactly at its end.
        rig.irqs.clear();
        advance(d);
        std::vector<Time> ticks;
        for (const auto &e : rig.irqs.events())
            if (e.bit == kTickBit && e.kind == IrqRecorder::Kind::Pulse)
                ticks.push_back(e.at);
        return ticks;
    }
    DeviceRig rig;
    Rtc rtc{rig.scheduler, rig.irqs.line(IrqSource::Tick), rig.irqs.line(IrqSource::Rtc),
            rig.device_log("real-time clock")};
};

std::string show(const Calendar &c) {
    // The values are BCD, so printing them in hexadecimal gives the decimal digits: 0x59 shows as
    // 59.
    char text[40];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x (day %x) %02x:%02x:%02x", c[6], c[5], c[3], c[4], c[2], c[1],
                  c[0]);
    return text;
}

TEST_F(RtcDeviceTest, CalendarCountsSecondsWithCarries) {
    struct Case {
        Calendar set, one_second_later;
    };
    // The rows run at whole seconds of board time, so one second brings exactly one count.
    // 09:59:59 must become 10 and not 0x0a, weekday 7 wraps to 1, year 99 to 00, and a seconds
    // value of 75 goes to 00 with a carry into the minutes.
    const Case cases[] = {
        {{0x41, 0x12, 0x09, 0x15, 0x3, 0x06, 0x21}, {0x42, 0x12, 0x09, 0x15, 0x3, 0x06, 0x21}},
        {{0x59, 0x59, 0x09, 0x15, 0x3, 0x06, 0x21}, {0x00, 0x00, 0x10, 0x15, 0x3, 0x06, 0x21}},  // BCD carry
        {{0x59, 0x59, 0x23, 0x31, 0x1, 0x01, 0x21}, {0x00, 0x00, 0x00, 0x01, 0x2, 0x02, 0x21}},
        {{0x59, 0x59, 0x23, 0x30, 0x5, 0x09, 0x21}, {0x00, 0x00, 0x00, 0x01, 0x6, 0x10, 0x21}},
        {{0x59, 0x59, 0x23, 0x28, 0x1, 0x02, 0x21}, {0x00, 0x00, 0x00, 0x01, 0x2, 0x03, 0x21}},
        {{0x59, 0x59, 0x23, 0x28, 0x6, 0x02, 0x00}, {0x00, 0x00, 0x00, 0x29, 0x7, 0x02, 0x00}},  // 2000 is leap
        {{0x59, 0x59, 0x23, 0x29, 0x7, 0x02, 0x24}, {0x00, 0x00, 0x00, 0x01, 0x1, 0x03, 0x24}},
        {{0x59, 0x59, 0x23, 0x31, 0x7, 0x12, 0x99}, {0x00, 0x00, 0x00, 0x01, 0x1, 0x01, 0x00}},
        {{0x75, 0x00, 0x00, 0x01, 0x1, 0x01, 0x00}, {0x00, 0x01, 0x00, 0x01, 0x1, 0x01, 0x00}},  // not a count
    };
    for (const Case &c : cases) {
        set(c.set);
        advance(1 * kSecond);
        EXPECT_EQ(show(get()), show(c.one_second_later)) << "from " << show(c.set);
    }
}

TEST_F(RtcDeviceTest, SecondsFallOnWholeSecondsOfBoardTime) {
    // The calendar is set at 0.4 s, yet its first second falls at 1 s and not at 1.4 s: setting it
    // does not shift the beat.
    advance(400 * kMillisecond);
    set({0x00, 0x00, 0x00, 0x01, 0x1, 0x01, 0x00});
    advance(599 * kMillisecond);
    EXPECT_EQ(rig.read(BCDSEC), 0x00u) << "at 0.999 s";
    advance(1 * kMillisecond);
    EXPECT_EQ(rig.read(BCDSEC), 0x01u) << "at 1 s";
    advance(3600 * kSecond);
    EXPECT_EQ(show(get()), show({0x01, 0x00, 0x01, 0x01, 0x1, 0x01, 0x00})) << "an hour later";
}

TEST_F(RtcDeviceTest, WritesNeedRtcenButTheClockRunsAnyway) {
    set({0x30, 0x00, 0x00, 0x01, 0x1, 0x01, 0x00});
    rig.write(BCDSEC, 0x10);
    EXPECT_EQ(rig.read(BCDSEC), 0x30u) << "RTCCON bit 0 clear: write ignored";
    advance(2 * kSecond);
    EXPECT_EQ(rig.read(BCDSEC), 0x32u);
    // A second ignored write, to another register, must add no second warning; the list below
    // still names BCDSEC alone.
    rig.write(BCDMIN, 0x10);
    EXPECT_EQ(rig.warnings(),
              std::vector<std::string>{"real-time clock: write to BCDSEC ignored while RTCCON bit 0 (RTCEN) is clear"})
        << "reported once";
}

TEST_F(RtcDeviceTest, AlarmRegistersAreStored) {
    // RTCEN is not set first here, unlike for the calendar registers.
    rig.write(ALMSEC, 0x45);
    rig.write(ALMYEAR, 0x21);
    EXPECT_EQ(rig.read(ALMSEC), 0x45u);
    EXPECT_EQ(rig.read(ALMYEAR), 0x21u);
}

TEST_F(RtcDeviceTest, TickEveryCountPlusOne128thsWhileEnabled) {
    advance(3 * kMillisecond);
    // The count 15 gives (15 + 1) / 128 s = 125 ms. Enabled at 3 ms, the first tick falls at 128
    // ms, so the phase comes from the write and not from the whole seconds. Count 0 gives the
    // fastest rate, 128 a second.
    rig.write(TICNT, 0x80 | 15);  // every 1/8 s
    EXPECT_EQ(ticks_in(124 * kMillisecond).size(), 0u);
    EXPECT_EQ(ticks_in(1 * kMillisecond), std::vector<Time>{128 * kMillisecond}) << "125 ms after the write";
    EXPECT_EQ(ticks_in(1 * kSecond).size(), 8u);
    rig.write(TICNT, 15);
    EXPECT_EQ(ticks_in(1 * kSecond).size(), 0u) << "bit 7 clear";
    rig.write(TICNT, 0x80);
    EXPECT_EQ(ticks_in(1 * kSecond).size(), 128u);
}

}  // namespace
}  // namespace tarvo
