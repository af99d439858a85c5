// The push-button driver run in the emulated CPU against PG6/PG7 and EINT6/EINT7, on board time.
#include "testbench.h"

#include <string>

#include "devices/buttons.h"
#include "devices/interrupt_sources.h"

namespace tarvo::test {
namespace {

// Drives the firmware's push-button functions through emulated buttons and checks results,
// registers and elapsed board time. The fixture runs pbs_init first. Timed tests schedule the
// press and release before the blocking firmware call, and the scan test sets the button levels
// directly. The interrupt tests go through tb_irq_open, pbs_open and, in one, pbs_close, and read
// the outcome from tb_input_count and tb_input_seen. Button interrupts are pending at two levels,
// EXTINTPND for the single line and INTPND for the shared source.
constexpr std::uint32_t PCONG = 0x01d20040, PUPG = 0x01d20048, EXTINT = 0x01d20050, EXTINTPND = 0x01d20054,
                        TCON = 0x01d50008, INTMSK = 0x01e0000c, INTPND = 0x01e00004;
constexpr std::uint32_t BIT_PB = mask_of(IrqSource::Eint4567), BIT_GLOBAL = 1u << 26;
// A button's code is its port bit, PG6 or PG7, and neither equals a failure or timeout result.
constexpr std::uint32_t LEFT = 0x40, RIGHT = 0x80, FAILURE = 0xff, TIMEOUT = 0xfe;
constexpr std::uint32_t pISR_PB = 0x0c7fff74;

// How far a measured time may be from the ideal: the software delay's calibration and the few
// instructions around each wait.
constexpr double kSlackMs = 3;

class PbsTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        board.call("pbs_init");
    }
    // Button `name` goes down `from` after now and comes up again `held` later.
    void push(Input button, Time from, Time held) {
        // Both events are timed from this call, so it has to come before the firmware call that
        // waits for them.
        board.scheduler().after(from, [this, button] { board.receive(pressed(button)); });
        board.scheduler().after(from + held, [this, button] { board.receive(released(button)); });
    }
    // Calls `function` and says how long it ran, in ms of board time.
    std::uint32_t timed_call(const char *function, std::initializer_list<std::uint32_t> args, double &ms) {
        Time start = board.now();
        std::uint32_t result = board.call(function, args);
        ms = to_ms(board.now() - start);
        return result;
    }
    std::uint32_t handled() { return board.read32(board.symbol("tb_input_count")); }
    std::uint8_t seen(unsigned n) { return board.read8(board.symbol("tb_input_seen") + n); }
};

TEST_F(PbsTest, InitSetsBothPinsToFallingEdgeInterruptsWithPullUps) {
    // The presets show which bits change: PCONG gains bits 15..12, PUPG loses bits 7 and 6, and
    // the top byte of EXTINT goes from 0xff to 0x22 while the rest stays.
    board.device_write(PCONG, 0x0055);
    board.device_write(PUPG, 0xff);
    board.device_write(EXTINT, 0xff345677);
    board.bus().set_logging(true);
    board.call("pbs_init");
    EXPECT_EQ(hex32(board.device_read(PCONG)), hex32(0xf055));
    EXPECT_EQ(hex32(board.device_read(PUPG)), hex32(0x3f));
    EXPECT_EQ(hex32(board.device_read(EXTINT)), hex32(0x22345677)) << "EINT0..5 fields unchanged";
    bool timers_reset = false;
    for (const auto &a : board.bus().log())
        timers_reset = timers_reset || (a.write && a.address == TCON && a.value == 0x2222202);
    EXPECT_TRUE(timers_reset) << "then timers_init";
}

TEST_F(PbsTest, ScanAndPressedReadTheButtonBits) {
    struct Case {
        bool left, right;
        std::uint32_t scan, pressed;
    };
    // With both buttons down the scan reports the left one.
    const Case cases[] = {
        {false, false, FAILURE, 0}, {true, false, LEFT, 1}, {false, true, RIGHT, 1}, {true, true, LEFT, 1}};
    for (const auto &c : cases) {
        board.buttons().set_button(0, c.left);
        board.buttons().set_button(1, c.right);
        EXPECT_EQ(board.call("pb_scan"), c.scan) << "left " << c.left << ", right " << c.right;
        EXPECT_EQ(board.call("pb_pressed"), c.pressed) << "left " << c.left << ", right " << c.right;
    }
}

TEST_F(PbsTest, GetcharReturnsTheFirstButtonOnceBothAreUpPlusTheReleaseDelay) {
    // Right is down from 20 to 1520 ms and left from 1020 to 1520 ms. The result is the button
    // that was down first, although a scan during the overlap would give LEFT, and the release
    // delay brings the return to about 1620 ms.
    push(Input::PushRight, 20 * kMillisecond, 1500 * kMillisecond);
    push(Input::PushLeft, 1020 * kMillisecond, 500 * kMillisecond);
    double ms = 0;
    EXPECT_EQ(timed_call("pb_getchar", {}, ms), RIGHT);
    EXPECT_NEAR(ms, 1520 + 100, kSlackMs);
}

TEST_F(PbsTest, APressShorterThanTheDebounceDelayReadsAsFailure) {
    for (bool bounce : {false, true}) {
        board.buttons().set_bounce(bounce);
        // Up again at 22 ms, before the debounce delay ends at 40 ms, so no button is found; with
        // the release delay the call returns at about 140 ms.
        push(Input::PushLeft, 10 * kMillisecond, 12 * kMillisecond);
        double ms = 0;
        EXPECT_EQ(timed_call("pb_getchar", {}, ms), FAILURE) << "bounce " << bounce;
        EXPECT_NEAR(ms - 10, 130, kSlackMs) << "30 ms debounce, then the 100 ms release delay";
    }
}

TEST_F(PbsTest, WithBounceOnePressGivesOneRead) {
    board.buttons().set_bounce(true);
    push(Input::PushLeft, 10 * kMillisecond, 200 * kMillisecond);
    EXPECT_EQ(board.call("pb_getchar"), LEFT);
    // Begins as soon as the first call has returned, so any chatter left over from the release
    // would show up as something other than TIMEOUT.
    EXPECT_EQ(board.call("pb_timeout_getchar", {500}), TIMEOUT) << "the release chatter is no second press";
}

TEST_F(PbsTest, GetchartimeStoresTheHoldTimeInMs) {
    push(Input::PushRight, 20 * kMillisecond, 250 * kMillisecond);
    double ms = 0;
    EXPECT_EQ(timed_call("pb_getchartime", {board.symbol("tb_input_ms")}, ms), RIGHT);
    EXPECT_NEAR(board.read16(board.symbol("tb_input_ms")), 250, 2);
    // Down at 20 ms, up at 270 ms, plus 100 ms of release delay: 350 ms from the press. The stored
    // time leaves that delay out.
    EXPECT_NEAR(ms - 20, 350, kSlackMs);
}

TEST_F(PbsTest, TimeoutGetcharGivesUpWhenTheBudgetRunsOut) {
    struct Case {
        const char *what;
        std::uint32_t budget_ms;
        Time press, held;  // held 0: no press
        std::uint32_t want;
        double returns_ms;
    };
    // The budget runs from the call, not from the press. The second button would come up at 700
    // ms, so the call ends at 500 ms; the third comes up at 300 ms and the release delay makes 400
    // ms. A budget of 0 is treated as 1 ms.
    const Case cases[] = {
        {"no press: no release delay", 500, 0, 0, TIMEOUT, 500},
        {"held past the budget", 500, 100 * kMillisecond, 600 * kMillisecond, TIMEOUT, 500},
        {"released within it", 500, 100 * kMillisecond, 200 * kMillisecond, LEFT, 400},
        {"no budget asked: 1 ms", 0, 0, 0, TIMEOUT, 1},
    };
    for (const auto &c : cases) {
        if (c.held)
            push(Input::PushLeft, c.press, c.held);
        double ms = 0;
        EXPECT_EQ(timed_call("pb_timeout_getchar", {c.budget_ms}, ms), c.want) << c.what;
        EXPECT_NEAR(ms, c.returns_ms, kSlackMs) << c.what;
        // Lets the second case's button come up, 200 ms after its call gave up, so that it isn't
        // still down in the next case.
        board.run_for(1 * kSecond);
    }
}

TEST_F(PbsTest, OpenRunsTheHandlerOnACleanPressButNotForAStaleFlag) {
    board.call("tb_irq_open", {0});
    board.receive(pressed(Input::PushLeft));
    board.receive(released(Input::PushLeft));
    // Makes sure there is something stale to clear; otherwise the check for no handler run would
    // pass for the wrong reason.
    ASSERT_EQ(board.device_read(EXTINTPND), 0x4u) << "a stale EINT6 flag";
    board.call("pbs_open", {board.symbol("tb_pb_isr")});
    EXPECT_EQ(board.read32(pISR_PB), board.symbol("tb_pb_isr"));
    EXPECT_EQ(board.device_read(INTMSK) & (BIT_GLOBAL | BIT_PB), 0u);
    // Time for a leftover request to reach the handler, if pbs_open had not cleared it.
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(handled(), 0u) << "the stale flag was cleared";
    // The other button than the stale one, so RIGHT in tb_input_seen can only come from this
    // press. The run goes on past the release at 51 ms, which must not raise a second interrupt.
    push(Input::PushRight, 1 * kMillisecond, 50 * kMillisecond);
    board.run_for(100 * kMillisecond);
    ASSERT_EQ(handled(), 1u) << "one press, no release";
    EXPECT_EQ(seen(0), RIGHT);
    // Both levels must be clear after the handler has run, or the same press could be served
    // again.
    EXPECT_EQ(board.device_read(EXTINTPND), 0u);
    EXPECT_EQ(board.device_read(INTPND) & BIT_PB, 0u);
}

TEST_F(PbsTest, AfterCloseNothingOfTheCallersRuns) {
    board.call("tb_irq_open", {0});
    board.call("pbs_open", {board.symbol("tb_pb_isr")});
    board.call("pbs_close");
    EXPECT_EQ(board.read32(pISR_PB), board.symbol("isr_PB_dummy"));
    // Only the buttons' source is masked again, so other interrupts keep working.
    EXPECT_EQ(board.device_read(INTMSK) & (BIT_GLOBAL | BIT_PB), BIT_PB) << "the global bit untouched";
    push(Input::PushLeft, 1 * kMillisecond, 50 * kMillisecond);
    board.run_for(100 * kMillisecond);
    EXPECT_EQ(handled(), 0u);
    EXPECT_FALSE(board.fatal_entered()) << "nor the default handler: the source is masked";
}

}  // namespace
}  // namespace tarvo::test
