// Skipping the loops the firmware only waits in changes nothing the firmware or the user can
// observe: the same runs with the fast-forward on and off give the same console bytes, pictures
// and sound, and every device event happens at the same board time and after the same number
// of instructions. The runs: a won and a lost game (contact bounce, both buttons, keys held),
// the test bench image, and the image that ends in the fatal-error loop.
#include "game_fixture.h"

#include <functional>

#include "core/input.h"
#include "devices/buttons.h"
#include "devices/keypad.h"

namespace tarvo::test {
namespace {

// Everything a run let out, in order.
struct Observed {
    std::string console;
    std::vector<std::uint64_t> pictures;  // a hash of the panel every 50 ms
    std::uint64_t sound_hash = 0, sound_frames = 0;
    struct Event {
        Time due, ran;
        std::uint64_t id, instructions;
        bool operator==(const Event &) const = default;
    };
    std::vector<Event> events;
    std::uint64_t instructions = 0, skipped = 0;
    Time end = 0;
};

std::uint64_t fnv(std::uint64_t hash, std::uint64_t value) { return (hash ^ value) * 0x100000001b3ull; }

std::uint64_t picture_hash(const Panel &panel) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t p : panel.pixels())
        h = fnv(h, p);
    return h;
}

class FastForwardTest : public ::testing::Test {
public:
    // Runs `scenario` on a fresh board and records what came out; `image` is loaded first.
    Observed observe(bool fast_forward, const char *image, const std::function<void(FastForwardTest &)> &scenario) {
        Observed out;
        board_.emplace();
        Board &b = *board_;
        b.load_elf(firmware_path(image));
        if (std::string(image) == "game.elf")
            b.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
        b.set_fast_forward(fast_forward);
        b.scheduler().set_observer([&](Time due, Scheduler::EventId id) {
            out.events.push_back({due, b.now(), id, b.instructions()});
        });
        b.sound().set_listener([&](std::int16_t l, std::int16_t r) {
            out.sound_hash = fnv(fnv(out.sound_hash, static_cast<std::uint16_t>(l)), static_cast<std::uint16_t>(r));
            ++out.sound_frames;
        });
        std::function<void()> shoot = [&] {
            out.pictures.push_back(picture_hash(b.panel()));
            b.scheduler().after(50 * kMillisecond, shoot);
        };
        b.scheduler().after(50 * kMillisecond, shoot);
        b.reset();
        current_ = &b;
        scenario(*this);
        b.sound().flush();
        out.console = b.console();
        out.instructions = b.instructions();
        out.skipped = b.skipped_instructions();
        out.end = b.now();
        b.scheduler().set_observer(nullptr);
        b.sound().set_listener(nullptr);
        return out;
    }

    // The same scenario both ways: identical outputs, and the fast-forward really skipped.
    void expect_same_both_ways(const char *image, const std::function<void(FastForwardTest &)> &scenario,
                               double min_skipped_share) {
        Observed fast = observe(true, image, scenario);
        Observed slow = observe(false, image, scenario);
        EXPECT_EQ(fast.console, slow.console);
        EXPECT_EQ(fast.pictures, slow.pictures) << "the panel differs";
        EXPECT_EQ(fast.sound_frames, slow.sound_frames);
        EXPECT_EQ(fast.sound_hash, slow.sound_hash) << "the sound differs";
        EXPECT_EQ(fast.instructions, slow.instructions);
        EXPECT_EQ(fast.end, slow.end);
        ASSERT_EQ(fast.events.size(), slow.events.size()) << "a different number of device events";
        for (std::size_t k = 0; k < fast.events.size(); ++k) {
            const auto &f = fast.events[k], &s = slow.events[k];
            ASSERT_EQ(f, s) << "event " << k << ": due " << f.due << " ran at " << f.ran << " after " << f.instructions
                            << " instructions, want due " << s.due << " at " << s.ran << " after " << s.instructions;
        }
        EXPECT_EQ(slow.skipped, 0u);
        EXPECT_GE(double(fast.skipped), min_skipped_share * double(fast.instructions))
            << "the fast-forward skipped too little to be tested here";
    }

    Board &b() { return *current_; }
    void hold(Input input, Time from, Time held) {
        b().scheduler().after(from, [this, input] { b().receive(pressed(input)); });
        b().scheduler().after(from + held, [this, input] { b().receive(released(input)); });
    }
    std::uint8_t byte_of(const char *name) { return b().read8(b().symbol(name)); }

    std::optional<Board> board_;
    Board *current_ = nullptr;
};

// Hard game, every crossing caught: the fireman steps on once the dummy lies on a bounce point.
void win(FastForwardTest &t) {
    t.b().keypad().set_bounce(true);
    t.b().buttons().set_bounce(true);
    t.hold(Input::Key3, 2 * kSecond, 120 * kMillisecond);
    t.hold(Input::PushLeft, 2600 * kMillisecond, 80 * kMillisecond);   // music on
    t.hold(Input::PushRight, 3100 * kMillisecond, 80 * kMillisecond);  // volume
    t.b().run_for(3500 * kMillisecond);
    for (int crossing = 0; crossing < 9; ++crossing)
        for (std::uint8_t landed : {3, 9, 16}) {
            ASSERT_EQ(t.b().run_until([&] { return t.byte_of("dummyPos") == landed; }, 2 * kSecond), Stop::Condition);
            t.b().receive(pressed(Input::KeyD));
            t.b().run_for(120 * kMillisecond);
            t.b().receive(released(Input::KeyD));
        }
    t.hold(Input::PushLeft, 500 * kMillisecond, 1500 * kMillisecond);  // held over the right one
    t.hold(Input::PushRight, 900 * kMillisecond, 100 * kMillisecond);
    t.b().run_for(4 * kSecond);
    ASSERT_EQ(t.byte_of("Finish"), 1);
    ASSERT_EQ(t.byte_of("gameOver"), 0) << "not a win";
}

// Medium game, nothing caught, keys pressed at odd times with bounce: a loss.
void loss(FastForwardTest &t) {
    t.b().keypad().set_bounce(true);
    t.hold(Input::Key2, 2 * kSecond, 150 * kMillisecond);
    for (int k = 0; k < 6; ++k)
        t.hold(k % 2 ? Input::KeyC : Input::KeyD, 3 * kSecond + k * 777 * kMillisecond, 90 * kMillisecond);
    t.b().buttons().set_bounce(true);
    t.hold(Input::PushRight, 4200 * kMillisecond, 60 * kMillisecond);
    ASSERT_EQ(t.b().run_until([&] { return t.byte_of("Finish") == 1; }, 60 * kSecond), Stop::Condition);
    t.b().run_for(3 * kSecond);
    ASSERT_EQ(t.byte_of("gameOver"), 1) << "not a loss";
}

TEST_F(FastForwardTest, AWonGameIsTheSameWithAndWithoutSkipping) { expect_same_both_ways("game.elf", win, 0.5); }

TEST_F(FastForwardTest, ALostGameIsTheSameWithAndWithoutSkipping) { expect_same_both_ways("game.elf", loss, 0.5); }

TEST_F(FastForwardTest, TheTestBenchAndTheFatalErrorImageAreTheSameWithAndWithoutSkipping) {
    expect_same_both_ways(
        "testbench.elf", [](FastForwardTest &t) { t.b().run_for(2 * kSecond); }, 0.0);
    expect_same_both_ways(
        "crash.elf", [](FastForwardTest &t) { t.b().run_for(3 * kSecond); }, 0.5);
}

}  // namespace
}  // namespace tarvo::test
