// The real-time clock model on its own: the BCD calendar running on board time, the write
// enable, the alarm registers and the tick interrupt.
#include <gtest/gtest.h>

#include <array>

#include "board.h"
#include "devices/rtc.h"

namespace tarvo {
namespace {

constexpr std::uint32_t RTCCON = 0x01d70040, ALMSEC = 0x01d70054, ALMYEAR = 0x01d70068, BCDSEC = 0x01d70070,
                        TICNT = 0x01d7008c, INTPND = 0x01e00004, I_ISPC = 0x01e00024;
constexpr std::uint32_t kTickBit = 1u << 20;

// BCDSEC, BCDMIN, BCDHOUR, BCDDAY (day of the month), BCDDATE (day of the week), BCDMON, BCDYEAR.
using Calendar = std::array<std::uint32_t, 7>;

class RtcDeviceTest : public ::testing::Test {
protected:
    void advance(Time d) { board.scheduler().run_until(board.now() + d); }
    void set(const Calendar &c) {
        board.device_write(RTCCON, 1);
        for (unsigned i = 0; i < 7; ++i)
            board.device_write(BCDSEC + 4 * i, c[i]);
        board.device_write(RTCCON, 0);
    }
    Calendar get() {
        Calendar c{};
        for (unsigned i = 0; i < 7; ++i)
            c[i] = board.device_read(BCDSEC + 4 * i);
        return c;
    }
    // The tick interrupts in `d`, counted one by one.
    unsigned ticks_in(Time d) {
        unsigned ticks = 0;
        Scheduler &s = board.scheduler();
        Time target = s.now() + d;
        while (s.next_due() <= target) {
            s.advance_to(s.next_due());
            s.run_due();
            if (board.device_read(INTPND) & kTickBit) {
                ++ticks;
                board.device_write(I_ISPC, kTickBit);
            }
        }
        s.advance_to(target);
        return ticks;
    }
    Board board;
};

std::string show(const Calendar &c) {
    char text[40];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x (day %x) %02x:%02x:%02x", c[6], c[5], c[3], c[4], c[2], c[1],
                  c[0]);
    return text;
}

TEST_F(RtcDeviceTest, CalendarCountsSecondsWithCarries) {
    struct Case {
        Calendar set, one_second_later;
    };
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
    advance(400 * kMillisecond);
    set({0x00, 0x00, 0x00, 0x01, 0x1, 0x01, 0x00});
    advance(599 * kMillisecond);
    EXPECT_EQ(board.device_read(BCDSEC), 0x00u) << "at 0.999 s";
    advance(1 * kMillisecond);
    EXPECT_EQ(board.device_read(BCDSEC), 0x01u) << "at 1 s";
    advance(3600 * kSecond);
    EXPECT_EQ(show(get()), show({0x01, 0x00, 0x01, 0x01, 0x1, 0x01, 0x00})) << "an hour later";
}

TEST_F(RtcDeviceTest, WritesNeedRtcenButTheClockRunsAnyway) {
    set({0x30, 0x00, 0x00, 0x01, 0x1, 0x01, 0x00});
    board.device_write(BCDSEC, 0x10);
    EXPECT_EQ(board.device_read(BCDSEC), 0x30u) << "RTCCON bit 0 clear: write ignored";
    advance(2 * kSecond);
    EXPECT_EQ(board.device_read(BCDSEC), 0x32u);
    ASSERT_FALSE(board.warnings().empty());
    EXPECT_NE(board.warnings().back().find("BCDSEC"), std::string::npos) << board.warnings().back();
}

TEST_F(RtcDeviceTest, AlarmRegistersAreStored) {
    board.device_write(ALMSEC, 0x45);
    board.device_write(ALMYEAR, 0x21);
    EXPECT_EQ(board.device_read(ALMSEC), 0x45u);
    EXPECT_EQ(board.device_read(ALMYEAR), 0x21u);
}

TEST_F(RtcDeviceTest, TickEveryCountPlusOne128thsWhileEnabled) {
    board.device_write(TICNT, 0x80 | 15);  // every 1/8 s
    EXPECT_EQ(ticks_in(124 * kMillisecond), 0u);
    EXPECT_EQ(ticks_in(1 * kMillisecond), 1u) << "at 125 ms";
    EXPECT_EQ(ticks_in(1 * kSecond), 8u);
    board.device_write(TICNT, 15);
    EXPECT_EQ(ticks_in(1 * kSecond), 0u) << "bit 7 clear";
    board.device_write(TICNT, 0x80);
    EXPECT_EQ(ticks_in(1 * kSecond), 128u);
}

}  // namespace
}  // namespace tarvo
