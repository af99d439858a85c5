// The switch contacts with their bounce, on their own and as the firmware reads them through the
// keypad's matrix and the push buttons' pins.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "device_rig.h"
#include "devices/buttons.h"
#include "devices/contacts.h"
#include "devices/keypad.h"

namespace tarvo {
namespace {

using namespace map;

// Two contacts with index 0 and 1 on a bare scheduler, with no rig around them. The callback
// counts state changes, so a test can tell a repeated request from a real change and count the
// toggles of a bounce. The scheduler and the counter are declared before the contacts because the
// contacts are constructed with both.
class ContactsTest : public ::testing::Test {
protected:
    Scheduler scheduler;
    unsigned changes = 0;
    Contacts contacts{scheduler, 2, [this] { ++changes; }};
};

TEST_F(ContactsTest, ACleanChangeIsOneChange) {
    contacts.set(1, true);
    EXPECT_TRUE(contacts.closed(1));
    EXPECT_FALSE(contacts.closed(0));
    EXPECT_TRUE(contacts.any_closed());
    contacts.set(1, true);
    EXPECT_EQ(changes, 1u) << "asking again for the same state changes nothing";
    // With bounce off the change is complete at once, so nothing may be left waiting on the
    // scheduler.
    EXPECT_EQ(scheduler.next_due(), kNever);
}

TEST_F(ContactsTest, ABouncingChangeTogglesOnThePatternAndRestsWhereItWasGoing) {
    contacts.set_bounce(true);
    for (bool closing : {true, false}) {
        // The clock runs on from the closing pass into the opening one, so each pass measures its
        // toggles from its own start.
        Time start = scheduler.now();
        changes = 0;
        contacts.set(0, closing);
        EXPECT_EQ(contacts.closed(0), closing) << "first touch";
        for (std::size_t k = 0; k < kBounceToggles.size(); ++k) {
            // The pattern holds offsets from the moment of the change. The first touch already
            // shows the new state, so toggle 0 undoes it, toggle 1 restores it, and so on: even
            // toggles show the old state, odd ones the new.
            scheduler.run_until(start + kBounceToggles[k]);
            EXPECT_EQ(contacts.closed(0), k % 2 == 1 ? closing : !closing) << "toggle " << k;
        }
        // The first touch counts as a change too, hence the 1 added to the number of toggles.
        EXPECT_EQ(changes, 1 + kBounceToggles.size());
        // The firmware tests below rely on this bound: they look for the resting state 5.1 ms
        // after a change.
        EXPECT_LE(kBounceToggles.back(), 5 * kMillisecond);
        EXPECT_EQ(scheduler.next_due(), kNever) << "rests after the last toggle";
    }
}

TEST_F(ContactsTest, ANewChangeCancelsTheChatterInProgress) {
    contacts.set_bounce(true);
    contacts.set(0, true);
    // One step past toggle 1 the contact is closed again, with any later toggles still to come.
    scheduler.run_until(kBounceToggles[1] + 1);
    // Bounce goes off first so that the release adds no events of its own. An empty scheduler then
    // means the toggles of the press were dropped.
    contacts.set_bounce(false);
    contacts.set(0, false);
    EXPECT_EQ(scheduler.next_due(), kNever);
    EXPECT_FALSE(contacts.closed(0));
}

TEST_F(ContactsTest, ResetRestsEachContactWhereTheUserPutIt) {
    contacts.set_bounce(true);
    contacts.set(0, true);
    // Toggle 0 leaves the contact open although it was set closed, so the reset has to go by the
    // requested state and not by the momentary one.
    scheduler.run_until(kBounceToggles[0]);
    ASSERT_FALSE(contacts.closed(0));
    contacts.reset();
    EXPECT_TRUE(contacts.closed(0));
    EXPECT_EQ(scheduler.next_due(), kNever);
}

// ---- As the firmware reads them -----------------------------------------------------------------

// The keypad and the buttons on one rig; each case is one switch of theirs and how a read shows it.
class SwitchBench {
public:
    // The keypad is read over the bus, so it needs an address window on the rig. The buttons are
    // read through a port register and need none.
    SwitchBench() { rig.attach(kKeypadBase, 0x20, keypad); }

    // The rig comes first because the keypad and the buttons are built on its scheduler and ports,
    // and it is destroyed after them.
    DeviceRig rig;
    Keypad keypad{rig.scheduler, rig.ports(), rig.device_log("keypad")};
    Buttons buttons{rig.scheduler, rig.ports()};
};

// Wraps one switch in functions over a bench, so the same tests can drive a key on the bus and a
// button on a port pin without knowing which they have.
struct Switch {
    const char *name;
    std::function<void(SwitchBench &, bool down)> set;
    std::function<void(SwitchBench &, bool on)> set_bounce;
    std::function<void(SwitchBench &)> reset;
    // Whether the firmware reads it down now.
    std::function<bool(SwitchBench &)> reads_down;
};
// GoogleTest finds this by its name and prints the switch's name for the parameter instead of its
// raw bytes.
void PrintTo(const Switch &s, std::ostream *out) { *out << s.name; }

// Key 9 is in row 2 (offset 0x16), on data bit 2, and pulls the key-down line PG1 low too.
const Switch kSwitches[] = {
    {"key9", [](SwitchBench &b, bool down) { b.keypad.set_key(9, down); },
     [](SwitchBench &b, bool on) { b.keypad.set_bounce(on); }, [](SwitchBench &b) { b.keypad.reset(); },
     [](SwitchBench &b) {
         // The row is active low: a clear bit 2 means the key is down.
         bool in_row = !(b.rig.read(kKeypadBase + 0x16, 1) & 0x4);
         EXPECT_EQ(!b.rig.ports().level(Port::G, 1), in_row) << "the key-down line agrees with the row";
         return in_row;
     }},
    {"pb_left", [](SwitchBench &b, bool down) { b.buttons.set_button(0, down); },
     [](SwitchBench &b, bool on) { b.buttons.set_bounce(on); }, [](SwitchBench &b) { b.buttons.reset(); },
     [](SwitchBench &b) { return !(b.rig.read(PDATG) & 0x40); }},
};

class SwitchReadTest : public ::testing::TestWithParam<Switch> {
protected:
    // Offsets count from the start of the test, not from the previous step, so they must not
    // decrease within a test.
    void at(Time offset) { b.rig.scheduler.run_until(start + offset); }

    SwitchBench b;
    const Switch &s = GetParam();
    // Declared after the bench because it reads the bench's clock.
    Time start = b.rig.now();
};

TEST_P(SwitchReadTest, ABouncingPressAndReleaseChatterInWhatTheFirmwareReads) {
    s.set_bounce(b, true);
    s.set(b, true);
    EXPECT_TRUE(s.reads_down(b)) << "first touch";
    at(450 * kMicrosecond);
    EXPECT_FALSE(s.reads_down(b)) << "bounced open";
    // Past the 5 ms bound on the pattern, so the chatter of the press is over.
    at(5100 * kMicrosecond);
    EXPECT_TRUE(s.reads_down(b)) << "rests down";
    s.set(b, false);
    EXPECT_FALSE(s.reads_down(b)) << "first touch of the release";
    // The release was made at 5100 us, so this is 500 us into its own chatter.
    at(5600 * kMicrosecond);
    EXPECT_TRUE(s.reads_down(b)) << "the release bounces too";
    // Again 5100 us after the change: 5100 + 5100 = 10200.
    at(10200 * kMicrosecond);
    EXPECT_FALSE(s.reads_down(b)) << "rests up";
}

TEST_P(SwitchReadTest, AResetCutsTheChatterShortAndKeepsWhatIsHeld) {
    s.set_bounce(b, true);
    s.set(b, true);
    at(450 * kMicrosecond);
    ASSERT_FALSE(s.reads_down(b)) << "bounced open";
    s.reset(b);
    EXPECT_TRUE(s.reads_down(b)) << "still held across the reset";
    EXPECT_EQ(b.rig.scheduler.next_due(), kNever) << "no chatter left on the clock";
}

// Runs both tests for each switch. GoogleTest accepts only letters, digits and underscores in
// these generated names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(KeypadAndButtons, SwitchReadTest, ::testing::ValuesIn(kSwitches),
                         [](const ::testing::TestParamInfo<Switch> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo
