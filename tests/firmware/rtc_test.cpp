// The real-time clock module run in the emulated CPU: start-up date, transfers in and out of
// BCD, the clock running over day, month and year ends, and the tick interrupt.
#include <array>
#include <utility>
#include <vector>

#include "testbench.h"

#include "devices/interrupt_sources.h"

namespace tarvo::test {
namespace {

// Drives the firmware's clock routines through emulated calls and checks them from three sides:
// the register writes they make, the registers' contents, and a date record in emulated memory.
// The fixture runs rtc_init before each test, so a test begins at second zero of the start date.
// Dates pass between host and firmware as seven bytes in one shared record, and time moves only as
// the emulated CPU runs. Register traffic is captured by logging the bus around a single call and
// keeping the addresses from RTCCON to TICNT.
constexpr std::uint32_t RTCCON = 0x01d70040, RTCALM = 0x01d70050, ALMSEC = 0x01d70054, ALMMIN = 0x01d70058,
                        ALMHOUR = 0x01d7005c, ALMDAY = 0x01d70060, ALMMON = 0x01d70064, ALMYEAR = 0x01d70068,
                        RTCRST = 0x01d7006c, BCDSEC = 0x01d70070, BCDMIN = 0x01d70074, BCDHOUR = 0x01d70078,
                        BCDDAY = 0x01d7007c, BCDDATE = 0x01d70080, BCDMON = 0x01d70084, BCDYEAR = 0x01d70088,
                        TICNT = 0x01d7008c;
// Both lie outside the RTCCON to TICNT range, so writes to them never show up in the logged lists
// and have to be checked by reading the register.
constexpr std::uint32_t CLKCON = 0x01d80004, INTMSK = 0x01e0000c;
// A word in RAM holding the handler's address, hence read with read32 and not device_read.
constexpr std::uint32_t pISR_TICK = 0x0c7fff70;
// A set bit in INTMSK masks its source, and the global bit masks them all, so a tick gets through
// only with both clear.
constexpr std::uint32_t BIT_TICK = mask_of(IrqSource::Tick), BIT_GLOBAL = 1u << 26;

using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// rtc_time_t: sec, min, hour, mday, wday, mon, year.
struct Date {
    // The order is the record's byte order: get and put copy byte by byte, and the tests fill
    // dates by position. The day of the month comes before the day of the week.
    std::uint8_t sec, min, hour, mday, wday, mon, year;
    bool operator==(const Date &) const = default;
};

// Dates are compared as text so that a mismatch prints legibly. The longest possible result, with
// three digits in all seven fields, is 33 characters and fits the buffer.
std::string show(const Date &d) {
    char text[48];
    std::snprintf(text, sizeof text, "%02u-%02u-%02u (day %u) %02u:%02u:%02u", d.year, d.mon, d.mday, d.wday, d.hour,
                  d.min, d.sec);
    return text;
}

class RtcTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        board.call("rtc_init");
    }
    // One record serves both directions, so a get overwrites what the last put left there.
    std::uint32_t record() { return board.symbol("tb_rtc_time"); }
    Date get() {
        board.call("rtc_gettime", {record()});
        auto b = board.read_bytes(record(), 7);
        return {b[0], b[1], b[2], b[3], b[4], b[5], b[6]};
    }
    void put(const Date &d) {
        board.write_bytes(record(), {d.sec, d.min, d.hour, d.mday, d.wday, d.mon, d.year});
        board.call("rtc_puttime", {record()});
    }
    // The RTC register accesses a call makes, in order.
    std::vector<Access> accesses_during(const char *function, std::initializer_list<std::uint32_t> args) {
        // Emptying the log first and logging only around the call keeps set-up traffic and earlier
        // calls out of the result.
        board.bus().clear_log();
        board.bus().set_logging(true);
        board.call(function, args);
        board.bus().set_logging(false);
        std::vector<Access> found;
        for (const Access &a : board.bus().log())
            if (a.address >= RTCCON && a.address <= TICNT)
                found.push_back(a);
        return found;
    }
    // Reads are dropped, so a read-modify-write appears as just the value written back.
    Writes writes_during(const char *function, std::initializer_list<std::uint32_t> args) {
        Writes writes;
        for (const Access &a : accesses_during(function, args))
            if (a.write)
                writes.emplace_back(a.address, a.value);
        return writes;
    }
};

// SetUp has already run rtc_init once, so this logs a second run. The list is compared whole: an
// extra, missing or reordered write fails, and the date registers must fall between RTCCON = 1 and
// RTCCON = 0.
TEST_F(RtcTest, InitWritesTheStartDateWithWritesEnabledOnlyMeanwhile) {
    Writes writes = writes_during("rtc_init", {});
    EXPECT_EQ(writes, (Writes{{TICNT, 0},
                              {RTCALM, 0},
                              {RTCRST, 0},
                              {RTCCON, 1},
                              {BCDYEAR, 0x13},
                              {BCDMON, 0x01},
                              {BCDDAY, 0x01},
                              {BCDDATE, 0x03},
                              {BCDHOUR, 0},
                              {BCDMIN, 0},
                              {BCDSEC, 0},
                              {ALMYEAR, 0},
                              {ALMMON, 0},
                              {ALMDAY, 0},
                              {ALMHOUR, 0},
                              {ALMMIN, 0},
                              {ALMSEC, 0},
                              {RTCCON, 0}}));
    EXPECT_TRUE(board.device_read(CLKCON) & (1u << 11)) << "the RTC's clock is on";
}

// A seconds value of 0 can mean that a minute ended between two register reads, mixing old and new
// fields, so rtc_gettime reads the set again. SetUp leaves the clock at second 0, which triggers
// this.
TEST_F(RtcTest, ReadingAtSecondZeroReadsTwice) {
    std::vector<Access> reads;
    for (const Access &a : accesses_during("rtc_gettime", {record()}))
        if (!a.write)
            reads.push_back(a);
    ASSERT_EQ(reads.size(), 14u + 2u) << "seven registers twice, plus RTCCON read-modify-written twice";
    // The record is read directly because get() would call rtc_gettime once more.
    auto b = board.read_bytes(record(), 7);
    EXPECT_EQ(show({b[0], b[1], b[2], b[3], b[4], b[5], b[6]}), show({0, 0, 0, 1, 3, 1, 13}));
    EXPECT_EQ(board.device_read(RTCCON) & 1, 0u) << "writes disabled again";
}

TEST_F(RtcTest, TransfersConvertBcdBothWays) {
    // Each field has a different value, so swapped registers would show. In BCD the decimal digits
    // become the hex digits: 45 is stored as 0x45.
    put({45, 30, 12, 10, 4, 2, 21});
    EXPECT_EQ(board.device_read(BCDYEAR), 0x21u);
    EXPECT_EQ(board.device_read(BCDMON), 0x02u);
    EXPECT_EQ(board.device_read(BCDDAY), 0x10u) << "day of the month";
    EXPECT_EQ(board.device_read(BCDDATE), 0x04u) << "day of the week";
    EXPECT_EQ(board.device_read(BCDHOUR), 0x12u);
    EXPECT_EQ(board.device_read(BCDMIN), 0x30u);
    EXPECT_EQ(board.device_read(BCDSEC), 0x45u);
    EXPECT_EQ(board.device_read(RTCCON) & 1, 0u);
    EXPECT_EQ(show(get()), show({45, 30, 12, 10, 4, 2, 21}));
    put({59, 59, 23, 31, 7, 12, 99});
    EXPECT_EQ(board.device_read(BCDSEC), 0x59u);
    // 5 * 10 + 9 = 59, where the unconverted byte would give 89.
    EXPECT_EQ(get().sec, 59) << "0x59 reads as 59";
}

TEST_F(RtcTest, ClockRunsOverDayMonthAndYearEnds) {
    struct Case {
        Date set, one_second_later;
    };
    // Each start is at second 59, so one second carries into the minute at least. Years 20 and 21
    // differ only in the leap day, and the last day of 99 wraps the year to 0 and weekday 7 to 1.
    const Case cases[] = {
        {{59, 59, 23, 10, 3, 6, 21}, {0, 0, 0, 11, 4, 6, 21}},  // midnight
        {{59, 59, 23, 30, 5, 4, 21}, {0, 0, 0, 1, 6, 5, 21}},   // a 30-day month
        {{59, 59, 23, 28, 1, 2, 21}, {0, 0, 0, 1, 2, 3, 21}},   // February
        {{59, 59, 23, 28, 6, 2, 20}, {0, 0, 0, 29, 7, 2, 20}},  // February of a leap year
        {{59, 59, 23, 31, 7, 12, 99}, {0, 0, 0, 1, 1, 1, 0}},   // the year and the week
        {{59, 14, 9, 1, 1, 1, 0}, {0, 15, 9, 1, 1, 1, 0}},      // a minute
    };
    for (const Case &c : cases) {
        put(c.set);
        board.run_for(1 * kSecond);
        // Every expected time has second 0, so get() also goes through the repeated read here.
        EXPECT_EQ(show(get()), show(c.one_second_later)) << "from " << show(c.set);
    }
}

TEST_F(RtcTest, OpenStartsTheTickAndCloseStopsIt) {
    std::uint32_t handler = board.symbol("tb_rtc_tick_count");
    // All 27 mask bits start set, so any bit found clear below was cleared by rtc_open.
    board.device_write(INTMSK, 0x07ffffff);
    // 0xff is the enable bit 0x80 together with the count 127. It must be the last RTC write.
    EXPECT_EQ(writes_during("rtc_open", {handler, 127}).back(), std::make_pair(TICNT, 0xffu));
    EXPECT_EQ(board.read32(pISR_TICK), handler);
    EXPECT_EQ(board.device_read(INTMSK) & (BIT_GLOBAL | BIT_TICK), 0u);
    EXPECT_EQ(writes_during("rtc_close", {}), (Writes{{TICNT, 0}}));
    EXPECT_TRUE(board.device_read(INTMSK) & BIT_TICK);
    EXPECT_EQ(board.read32(pISR_TICK), board.symbol("isr_TICK_dummy"));
}

TEST_F(RtcTest, TickInterruptsEveryCountPlusOne128thsOfASecond) {
    struct Case {
        std::uint32_t count;
        Time run;
        std::uint32_t ticks;
    };
    // The period is (count + 1) / 128 s. Count 127 gives 1 s, and count 0 gives 128 ticks a
    // second. Count 63 gives 0.5 s, so just short of 2 s only the ticks at 0.5, 1.0 and 1.5 s have
    // come. The millisecond either way keeps the end of the run off a tick.
    const Case cases[] = {
        {127, 10 * kSecond + kMillisecond, 10},
        {0, 1 * kSecond + kMillisecond, 128},
        {63, 2 * kSecond - kMillisecond, 3},
    };
    // No source is named here, as rtc_open unmasks the tick itself.
    board.call("tb_irq_open", {0});
    for (const Case &c : cases) {
        // The counter lives in emulated memory and carries over from case to case unless zeroed.
        board.write32(board.symbol("tb_rtc_ticks"), 0);
        board.call("rtc_open", {board.symbol("tb_rtc_tick_count"), c.count});
        board.run_for(c.run);
        board.call("rtc_close");
        EXPECT_EQ(board.read32(board.symbol("tb_rtc_ticks")), c.ticks)
            << "count " << c.count << " over " << to_ms(c.run) << " ms";
    }
}

}  // namespace
}  // namespace tarvo::test
