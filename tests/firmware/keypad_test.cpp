// The keypad driver run in the emulated CPU against the key matrix, the key-down line on PG1 and
// EINT1, on board time.
#include "testbench.h"

#include <string>
#include <vector>

#include "devices/interrupt_sources.h"
#include "devices/keypad.h"

namespace tarvo::test {
namespace {

// Calls the firmware's keypad functions by symbol name in the emulated CPU and checks what they
// return, which registers they touch and how much board time they take. The fixture runs
// keypad_init before the test body. A firmware call holds the test until it returns, so key events
// are put on the board's scheduler beforehand, while the scan test sets the matrix directly. The
// interrupt tests call tb_irq_open before keypad_open, then let the board run and read the
// handler's results from the firmware variables tb_input_count and tb_input_seen.
constexpr std::uint32_t CLKCON = 0x01d80004, PCONB = 0x01d20008, PCONG = 0x01d20040, PUPG = 0x01d20048,
                        EXTINT = 0x01d20050, TCON = 0x01d50008, INTMSK = 0x01e0000c, INTPND = 0x01e00004;
constexpr std::uint32_t KEYPAD_ADDR = 0x06000000, PDATG = 0x01d20044;
constexpr std::uint32_t BIT_KEYPAD = mask_of(IrqSource::Eint1), BIT_GLOBAL = 1u << 26;
// Both lie above the highest key code, 0xf, so a result can't be mistaken for a key.
constexpr std::uint32_t FAILURE = 0xff, TIMEOUT = 0xfe;
constexpr std::uint32_t pISR_KEYPAD = 0x0c7fff80;

// How far a measured time may be from the ideal: the software delay's calibration and the few
// instructions around each wait.
constexpr double kSlackMs = 3;

class KeypadTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        board.call("keypad_init");
    }
    // Key `name` goes down `from` after now and comes up again `held` later.
    void keystroke(Input key, Time from, Time held) {
        // Both delays count from this call, not from each other, and the lambdas copy the key
        // because they run after this function has returned.
        board.scheduler().after(from, [this, key] { board.receive(pressed(key)); });
        board.scheduler().after(from + held, [this, key] { board.receive(released(key)); });
    }
    // Calls `function` and says how long it ran, in ms of board time.
    std::uint32_t timed_call(const char *function, std::initializer_list<std::uint32_t> args, double &ms) {
        // The time includes the wait for the key, so callers subtract the moment of the press.
        Time start = board.now();
        std::uint32_t result = board.call(function, args);
        ms = to_ms(board.now() - start);
        return result;
    }
    void set_keys(const std::vector<unsigned> &codes) {
        // Releasing every key first makes `codes` the complete set of keys down, whatever the last
        // case left.
        for (unsigned code = 0; code < Keypad::kKeys; ++code)
            board.keypad().set_key(code, false);
        for (unsigned code : codes)
            board.keypad().set_key(code, true);
    }
    std::uint16_t stored_ms() { return board.read16(board.symbol("tb_input_ms")); }
    std::uint32_t handled() { return board.read32(board.symbol("tb_input_count")); }
    std::uint8_t seen(unsigned n) { return board.read8(board.symbol("tb_input_seen") + n); }
};

TEST_F(KeypadTest, InitSetsChipSelectKeyDownPinAndItsFallingEdgeInOrder) {
    // The presets have other bits set, to show that each register is modified and not overwritten:
    // EXTINT goes from 0x12345677 to 0x12345627, so only the field in bits 6..4 changes, and PUPG
    // loses only bit 1.
    board.device_write(PCONB, 0x0ff);
    board.device_write(PCONG, 0x5501);
    board.device_write(PUPG, 0xff);
    board.device_write(EXTINT, 0x12345677);
    // Switched on after the presets, so that the log holds only what keypad_init does.
    board.bus().set_logging(true);
    board.call("keypad_init");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    for (const auto &a : board.bus().log())
        if (a.write && (a.address == CLKCON || a.address == PCONB || a.address == PCONG || a.address == PUPG ||
                        a.address == EXTINT))
            writes.emplace_back(a.address, a.value);
    // The loop below reads up to writes[4], hence at least five entries.
    ASSERT_GE(writes.size(), 5u);
    EXPECT_EQ(writes[0].first, CLKCON) << "GPIO powered first";
    EXPECT_TRUE(writes[0].second & (1u << 10));
    const std::pair<std::uint32_t, std::uint32_t> want[] = {
        {PCONB, 0x1ff}, {PCONG, 0x550d}, {PUPG, 0xfd}, {EXTINT, 0x12345627}};
    for (std::size_t k = 0; k < std::size(want); ++k) {
        EXPECT_EQ(hex32(writes[k + 1].first), hex32(want[k].first)) << "write " << k + 1;
        EXPECT_EQ(hex32(writes[k + 1].second), hex32(want[k].second)) << "write " << k + 1;
    }
    bool timers_reset = false;
    for (const auto &a : board.bus().log())
        timers_reset = timers_reset || (a.write && a.address == TCON && a.value == 0x2222202);
    EXPECT_TRUE(timers_reset) << "then timers_init";
}

TEST_F(KeypadTest, ScanReturnsTheLowestCodeDownWhateverBits7To4Hold) {
    struct Case {
        std::vector<unsigned> keys;
        std::uint32_t want;
    };
    // With two keys down the lower code wins, whichever is listed first: {0xd, 0x3} gives 0x3.
    std::vector<Case> cases = {
        {{}, FAILURE}, {{0x0, 0xf}, 0x0}, {{0x5, 0x6}, 0x5}, {{0xd, 0x3}, 0x3}, {{0xb, 0xc}, 0xb}, {{0xf, 0xe}, 0xe},
    };
    for (unsigned code = 0; code < Keypad::kKeys; ++code)
        cases.push_back({{code}, code});
    // All ones, all zeros and a mix: a scan that let bits 7..4 into its comparison would change
    // its answer from one round to the next.
    for (std::uint8_t undriven : {0xf, 0x0, 0xa}) {
        board.keypad().set_undriven_bits(undriven);
        for (const auto &c : cases) {
            set_keys(c.keys);
            EXPECT_EQ(board.call("keypad_scan"), c.want)
                << c.keys.size() << " keys down, first " << (c.keys.empty() ? -1 : int(c.keys[0]))
                << ", data bits 7..4 = " << int(undriven);
            EXPECT_EQ(board.call("keypad_pressed"), c.keys.empty() ? 0u : 1u);
        }
    }
}

TEST_F(KeypadTest, ScanReadsEachRowOnceInOrderAndNotTheKeyDownLine) {
    board.bus().set_logging(true);
    EXPECT_EQ(board.call("keypad_scan"), FAILURE);
    std::vector<std::uint32_t> reads;
    for (const auto &a : board.bus().log()) {
        EXPECT_NE(a.address, PDATG);
        if (!a.write)
            reads.push_back(a.address);
        EXPECT_EQ(a.size, 1u) << "byte reads of " << hex32(a.address);
    }
    // Each address has exactly one of bits 4..1 at 0: 0x1c bit 1, 0x1a bit 2, 0x16 bit 3, 0x0e bit
    // 4. With no key down the scan has to go through all four rows.
    EXPECT_EQ(reads, (std::vector<std::uint32_t>{KEYPAD_ADDR + 0x1c, KEYPAD_ADDR + 0x1a, KEYPAD_ADDR + 0x16,
                                                 KEYPAD_ADDR + 0x0e}));
}

TEST_F(KeypadTest, GetcharReturnsTheKeyOnceReleasedPlusTheReleaseDelay) {
    // Down at 50 ms, up at 2050 ms, so the call returns at about 2150 ms, which is 2100 ms after
    // the press.
    keystroke(Input::Key7, 50 * kMillisecond, 2 * kSecond);
    double ms = 0;
    EXPECT_EQ(timed_call("keypad_getchar", {}, ms), 7u);
    EXPECT_NEAR(ms - 50, 2100, kSlackMs) << "from the press: 2 s held + 100 ms";
}

TEST_F(KeypadTest, AKeyReleasedBeforeTheDebounceDelayReadsAsFailure) {
    for (bool bounce : {false, true}) {
        board.keypad().set_bounce(bounce);
        // The key is up again at 22 ms, but the debounce delay ends at 40 ms, so the scan finds
        // nothing. The release delay still follows, and the call returns at about 140 ms.
        keystroke(Input::Key2, 10 * kMillisecond, 12 * kMillisecond);
        double ms = 0;
        EXPECT_EQ(timed_call("keypad_getchar", {}, ms), FAILURE) << "bounce " << bounce;
        EXPECT_NEAR(ms - 10, 130, kSlackMs) << "30 ms debounce, then the 100 ms release delay";
    }
}

TEST_F(KeypadTest, WithBounceOnePressGivesOneRead) {
    board.keypad().set_bounce(true);
    keystroke(Input::KeyC, 10 * kMillisecond, 300 * kMillisecond);
    double ms = 0;
    EXPECT_EQ(timed_call("keypad_getchar", {}, ms), 0xcu);
    EXPECT_NEAR(ms - 10, 400, kSlackMs);
    // Starts right after the first call returned, so chatter still being taken for a press would
    // give a key or FAILURE here instead of TIMEOUT.
    EXPECT_EQ(board.call("keypad_timeout_getchar", {500}), TIMEOUT) << "the release chatter is no second press";
}

TEST_F(KeypadTest, GetchartimeStoresTheHoldTimeInMs) {
    struct Case {
        Time held;
        std::uint16_t stored;
    };
    // The second hold is longer than the stored count can show: 65535 tenths of a millisecond are
    // 6553 ms. The stored value stops there, but the call still waits out the full 8 s, as the
    // elapsed time below checks.
    const Case cases[] = {{250 * kMillisecond, 250}, {8 * kSecond, 6553}};
    for (const auto &c : cases) {
        keystroke(Input::Key9, 20 * kMillisecond, c.held);
        double ms = 0;
        EXPECT_EQ(timed_call("keypad_getchartime", {board.symbol("tb_input_ms")}, ms), 9u);
        EXPECT_NEAR(stored_ms(), c.stored, 2) << "held " << to_ms(c.held) << " ms";
        EXPECT_NEAR(ms - 20, to_ms(c.held) + 100, kSlackMs);
    }
}

TEST_F(KeypadTest, TimeoutGetcharGivesUpWhenTheBudgetRunsOut) {
    struct Case {
        const char *what;
        Time press, held;  // held 0: no key
        std::uint32_t want;
        double returns_ms;
    };
    // The budget covers the press and the hold together. In the second case the key would come up
    // at 1700 ms, so the call gives up at 1000 ms; in the third it comes up at 500 ms and the
    // release delay makes 600 ms.
    const Case cases[] = {
        {"no key: no release delay", 0, 0, TIMEOUT, 1000},
        {"held past the budget", 200 * kMillisecond, 1500 * kMillisecond, TIMEOUT, 1000},
        {"released within it", 200 * kMillisecond, 300 * kMillisecond, 0x4, 600},
    };
    for (const auto &c : cases) {
        if (c.held)
            keystroke(Input::Key4, c.press, c.held);
        double ms = 0;
        EXPECT_EQ(timed_call("keypad_timeout_getchar", {1000}, ms), c.want) << c.what;
        EXPECT_NEAR(ms, c.returns_ms, kSlackMs) << c.what;
        // Lets the key of the second case come up, 700 ms after the call gave up, before the next
        // case starts.
        board.run_for(1 * kSecond);
    }
}

// The budget in tenths of a millisecond must fit 16 bits: 0 would never start and 6554 and more
// would wrap to a short (32768: zero) count, so the budget is kept within 1 ... 6553 ms.
TEST_F(KeypadTest, TimeoutGetcharKeepsItsBudgetWithin1To6553Ms) {
    struct Case {
        std::uint32_t ms;
        double returns_ms;
    };
    // Unlimited, 6554 ms would be 65540 tenths, which wraps to 4, less than half a millisecond.
    const Case cases[] = {{0, 1}, {6554, 6553}, {32768, 6553}};
    for (const auto &c : cases) {
        double ms = 0;
        EXPECT_EQ(timed_call("keypad_timeout_getchar", {c.ms}, ms), TIMEOUT) << "ms = " << c.ms;
        EXPECT_NEAR(ms, c.returns_ms, kSlackMs) << "ms = " << c.ms;
    }
}

TEST_F(KeypadTest, OpenRunsTheHandlerOnACleanPressButNotForAStaleRequest) {
    board.call("tb_irq_open", {0});
    board.receive(pressed(Input::Key1));
    board.receive(released(Input::Key1));
    // Without a request already waiting, the later check that the handler did not run would prove
    // nothing.
    ASSERT_TRUE(board.device_read(INTPND) & BIT_KEYPAD) << "a stale EINT1 request";
    board.call("keypad_open", {board.symbol("tb_keypad_isr")});
    EXPECT_EQ(board.read32(pISR_KEYPAD), board.symbol("tb_keypad_isr"));
    // A 0 bit lets the interrupt through, so both the source and the global mask must be open.
    EXPECT_EQ(board.device_read(INTMSK) & (BIT_GLOBAL | BIT_KEYPAD), 0u);
    // Gives a request that was left pending the time to reach the handler.
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(handled(), 0u) << "the stale request was cleared";
    // A different key from the stale one, so the code seen below can only come from this press.
    // The 100 ms run covers the release at 51 ms too, which must not count as a second interrupt.
    keystroke(Input::Key6, 1 * kMillisecond, 50 * kMillisecond);
    board.run_for(100 * kMillisecond);
    ASSERT_EQ(handled(), 1u) << "one press, no release";
    EXPECT_EQ(seen(0), 0x6u) << "the handler scanned the key";
}

TEST_F(KeypadTest, AfterCloseNothingOfTheCallersRuns) {
    board.call("tb_irq_open", {0});
    board.call("keypad_open", {board.symbol("tb_keypad_isr")});
    board.call("keypad_close");
    EXPECT_EQ(board.read32(pISR_KEYPAD), board.symbol("isr_KEYPAD_dummy"));
    // Only the keypad's own bit is masked again; other sources may still depend on the global one.
    EXPECT_EQ(board.device_read(INTMSK) & (BIT_GLOBAL | BIT_KEYPAD), BIT_KEYPAD) << "the global bit untouched";
    keystroke(Input::Key6, 1 * kMillisecond, 50 * kMillisecond);
    board.run_for(100 * kMillisecond);
    EXPECT_EQ(handled(), 0u);
    EXPECT_FALSE(board.fatal_entered()) << "nor the default handler: the source is masked";
}

}  // namespace
}  // namespace tarvo::test
