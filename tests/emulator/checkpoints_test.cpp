// Checkpoints of the whole board: the machine restored at any moment (a DMA transfer running, an
// interrupt pending, inside a block, a contact bouncing, a UART byte on the line) is the machine
// of the run that never stopped, and runs on to the same console, picture and digest; the history
// keeps to its memory budget, dense near the present; a state loads after a reset; a recording
// made while states are loaded replays to the same machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/input_schedule.h"
#include "board/board.h"
#include "core/address_map.h"
#include "core/hex.h"
#include "devices/bdma.h"
#include "devices/intc.h"
#include "devices/panel.h"
#include "formats/input_script.h"
#include "gdb/gdb_monitor.h"
#include "testbench.h"
#include "ui/interactive.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// The menu, then the medium game: its tick and its sound run from then on.
void start_game(Board &board) {
    board.run_for(2 * kSecond);
    board.receive(pressed(Input::Key2));
    board.run_for(120 * kMillisecond);
    board.receive(released(Input::Key2));
    board.run_for(300 * kMillisecond);
}

class CheckpointsTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir = fs::temp_directory_path() / ("tarvo-checkpoints-" + std::to_string(::getpid()));
};

// What a run shows from a moment on: its digest, console and picture 300 ms later.
struct Outcome {
    std::uint64_t digest;
    std::string console;
    Panel::Picture picture;
    bool operator==(const Outcome &) const = default;
};

Outcome run_on(Board &board, Time until) {
    board.run_for(until - board.now());
    return {board.state_digest(), board.console(), board.panel().pixels()};
}

TEST_F(CheckpointsTest, TheMachineRestoredAtAnyMomentIsTheMachineOfTheStraightRun) {
    struct Case {
        const char *moment;
        std::function<void(Board &)> reach;
    };
    const Case cases[] = {
        {"just after reset", [](Board &b) { b.run_to_instruction(3); }},
        {"a DMA transfer running",
         [](Board &b) {
             start_game(b);
             ASSERT_EQ(b.run_until([&b] { return b.bdma().serves(DmaRequest::IisTransmit); }, 5 * kSecond),
                       Stop::Condition);
             b.run_for(7 * kMillisecond);  // between two of the IIS's batches of frames
             ASSERT_TRUE(b.bdma().serves(DmaRequest::IisTransmit));
         }},
        {"an interrupt pending",
         [](Board &b) {
             start_game(b);
             ASSERT_EQ(b.run_until([&b] { return b.intc().irq_request(); }, kSecond), Stop::Condition);
         }},
        {"inside a block",
         [](Board &b) {
             start_game(b);
             b.run_to_instruction(b.instructions() + 12345);
         }},
        {"a key bouncing",
         [](Board &b) {
             start_game(b);
             b.receive(BounceSetting{true});
             b.receive(pressed(Input::Key4));
             b.run_for(kMillisecond);
         }},
        {"a UART byte on the line",
         [](Board &b) {
             start_game(b);
             b.receive(UartBytes{0, std::string("ab")});
             b.run_for(30 * kMicrosecond);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moment);
        KeptBoard straight, stopped, fresh;
        for (Board *b : {&straight, &stopped, &fresh})
            load_game(*b);
        // Checkpoints close together, so that going back restores one taken near the moment.
        stopped.history.set_checkpoint_interval(50 * kMillisecond);
        c.reach(straight);
        c.reach(stopped);
        const std::uint64_t digest = straight.state_digest();
        const Time end = straight.now() + 300 * kMillisecond;
        const Outcome want = run_on(straight, end);

        const auto state = dir / "moment.state";
        stopped.history.save_state(state);
        stopped.step();
        ASSERT_EQ(stopped.history.reverse_step(), History::Reverse::Done);
        EXPECT_EQ(stopped.state_digest(), digest) << "one step back comes to the machine as it was";
        EXPECT_TRUE(run_on(stopped, end) == want) << "forward again from there";
        stopped.history.load_state(state);
        EXPECT_EQ(stopped.state_digest(), digest) << "the state loaded on the board that ran past it";
        EXPECT_TRUE(run_on(stopped, end) == want) << "forward again from the state";
        fresh.history.load_state(state);
        EXPECT_EQ(fresh.state_digest(), digest) << "the state loaded on a fresh board";
        EXPECT_TRUE(run_on(fresh, end) == want) << "a fresh board from the state";
    }
}

TEST_F(CheckpointsTest, TheHistoryKeepsToItsBudgetDenseNearThePresent) {
    KeptBoard board;
    load_game(board);
    const std::size_t budget = 4u << 20;  // a third of what 40 s of checkpoints 0.1 s apart take
    board.history.set_memory(budget);
    board.history.set_checkpoint_interval(100 * kMillisecond);
    start_game(board);
    for (int second = 0; second < 40; ++second) {
        board.receive(pressed(static_cast<Input>(second % 16)));
        board.run_for(100 * kMillisecond);
        board.receive(released(static_cast<Input>(second % 16)));
        board.run_for(900 * kMillisecond);
        ASSERT_LE(board.history.checkpoints().bytes(), budget) << "at " << to_seconds(board.now()) << " s";
    }
    ASSERT_GT(board.history.checkpoints().count(), 4u) << board.history.checkpoints().summary();
    EXPECT_EQ(board.history.checkpoints().first()->at.instruction, 0u) << "the start of the history stays";
    // Walking back from the present: the gaps between checkpoints grow.
    std::vector<Time> times;
    for (const Checkpoint *c = board.history.checkpoints().at_or_before(board.instructions()); c;
         c = board.history.checkpoints().before(c->at.instruction))
        times.push_back(c->at.time);
    EXPECT_LT(times[0] - times[1], times[times.size() - 2] - times.back()) << board.history.checkpoints().summary();

    // Going back still lands exactly: the machine a straight run has at that instruction.
    board.step();
    const std::uint64_t here = board.instructions();
    ASSERT_EQ(board.history.reverse_step(), History::Reverse::Done);
    Board straight;
    load_game(straight);
    schedule_input(straight, parse_input_script(
                                 [&] {
                                     std::string script;
                                     for (const TimedInput &input : board.history.inputs())
                                         script += script_line(input) + "\n";
                                     return script;
                                 }(),
                                 "history"));
    straight.run_to_instruction(here - 1);
    EXPECT_EQ(board.state_digest(), straight.state_digest());
}

// The models the game leaves idle, each with events on the clock when the state is saved: the
// watchdog counting to its interrupt, the RTC's tick, a PWM timer reloading, bytes arriving on
// UART1. Loaded on a fresh board, every event comes at its time: the same requests pending and
// the same counts as on the board that saved the state.
TEST_F(CheckpointsTest, EveryModelsPendingEventsComeAtTheirTimesAfterALoad) {
    KeptBoard saved, loaded;
    for (Board *b : {&saved, &loaded})
        b->load_elf(firmware_path("testbench.elf"));
    saved.boot();
    struct Write {
        std::uint32_t address, value;
    };
    for (Write w : {Write{map::WTDAT, 700}, Write{map::WTCNT, 700}, Write{map::WTCON, 0x0124},
                    Write{map::TICNT, 0x80 | 3}, Write{map::TCFG0, 10}, Write{map::TCNTB0, 900}, Write{map::TCON, 0x2},
                    Write{map::TCON, 0x9}, Write{map::UBRDIV1, 3}, Write{map::UFCON1, 1}, Write{map::UCON1, 0x5}})
        saved.device_write(w.address, w.value);
    saved.receive(UartBytes{1, std::string("a line of bytes on its way")});
    saved.run_for(3 * kMillisecond);
    const auto state = dir / "models.state";
    saved.history.save_state(state);
    loaded.history.load_state(state);
    for (Board *b : {&saved, &loaded})
        b->run_for(40 * kMillisecond);
    EXPECT_EQ(loaded.state_digest(), saved.state_digest());
    for (std::uint32_t address : {map::INTPND, map::WTCNT, map::TCNTO0, map::UFSTAT1, map::URXH1, map::UTRSTAT1})
        EXPECT_EQ(hex(loaded.device_read(address)), hex(saved.device_read(address))) << "at " << hex(address);
}

// An input to come at an instruction count past a state's moment (as a recording of a debugger's
// write inside a block gives it) still comes on a board that loads the state.
TEST_F(CheckpointsTest, AnInputToComeAtAnInstructionComesAfterALoad) {
    KeptBoard saved, loaded;
    for (Board *b : {&saved, &loaded})
        b->load_elf(firmware_path("testbench.elf"));
    saved.boot();
    saved.run_for(kMillisecond);
    const auto state = dir / "before.state";
    saved.history.save_state(state);
    const std::uint64_t at = saved.instructions() + 1000;
    const std::uint32_t word = map::kRamBase + 0x10000;
    for (Board *b : {&saved, &loaded})
        b->receive_at(Moment{0, at, true}, MemoryWrite{word, {0x5a, 0xa5, 0x5a, 0xa5}});
    loaded.history.load_state(state);
    for (Board *b : {&saved, &loaded})
        b->run_for(kMillisecond);
    EXPECT_EQ(hex(loaded.read32(word)), "0xa55aa55a") << "the write came";
    EXPECT_EQ(loaded.state_digest(), saved.state_digest());
}

// What makes the time of what comes next rides with the machine: the memory controller's
// settings, the cache and the write buffer as SYSCFG turns them on, and what they hold. A fresh
// board starts with the monitor's settings; from the state it must run as the board that saved it.
TEST_F(CheckpointsTest, TheBusSettingsAndWhatTheBusHoldsComeBackWithTheMachine) {
    KeptBoard saved, loaded;
    for (Board *b : {&saved, &loaded})
        b->load_elf(firmware_path("testbench.elf"));
    saved.boot();
    saved.device_write(map::BANKCON6, 0x18001);  // a CAS latency of 3: every SDRAM access a cycle longer
    saved.device_write(map::SYSCFG, 0x6 | 0x8);  // the 8 KB cache and the write buffer
    saved.run_for(3 * kMillisecond);
    const auto state = dir / "bus.state";
    saved.history.save_state(state);
    loaded.history.load_state(state);
    EXPECT_EQ(loaded.state_digest(), saved.state_digest());
    for (Board *b : {&saved, &loaded})
        b->run_for(20 * kMillisecond);
    EXPECT_EQ(loaded.instructions(), saved.instructions()) << "as many instructions in the same board time";
    EXPECT_EQ(loaded.state_digest(), saved.state_digest());
    EXPECT_EQ(hex(loaded.device_read(map::BANKCON6)), hex(saved.device_read(map::BANKCON6)));
}

// A reset starts a new history; a state saved before it still loads, whole.
TEST_F(CheckpointsTest, AStateSavedBeforeAResetLoadsAfterIt) {
    KeptBoard board;
    load_game(board);
    start_game(board);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    EXPECT_NE(run_monitor_command(board, board.history, "savestate before.state").find(dir.string()),
              std::string::npos);
    const std::uint64_t digest = board.state_digest();
    const std::uint32_t pc = board.cpu().pc();
    board.run_for(kSecond);
    EXPECT_NE(run_monitor_command(board, board.history, "reset").find("board reset"), std::string::npos);
    board.run_for(500 * kMillisecond);
    const std::string reply = run_monitor_command(board, board.history, "loadstate before.state");
    fs::current_path(cwd);
    EXPECT_NE(reply.find("loadstate: the board is at"), std::string::npos) << reply;
    EXPECT_EQ(board.cpu().pc(), pc);
    EXPECT_EQ(board.state_digest(), digest);
}

// F5, keys, F9, keys: the recording made meanwhile never goes back in time, and replays from
// reset to the machine the live run has.
TEST_F(CheckpointsTest, ARecordingMadeWhileAStateIsLoadedReplaysToTheSameMachine) {
    Options options;
    options.elf = firmware_path("game.elf");
    options.assets = std::string(TARVO_ASSETS_DIR) + "/assets.map";
    options.screenshot_dir = dir;
    options.record = dir / "live.rec";
    Session session(options);
    InteractiveRun run(session);
    Board &live = session.board();
    start_game(live);
    ASSERT_EQ(run.save_state().rfind("state saved: ", 0), 0u);
    for (Input key : {Input::KeyD, Input::Key4}) {
        live.receive(pressed(key));
        live.run_for(150 * kMillisecond);
        live.receive(released(key));
        live.run_for(400 * kMillisecond);
    }
    ASSERT_EQ(run.load_state().rfind("state loaded: ", 0), 0u);
    live.receive(pressed(Input::Key6));
    live.run_for(150 * kMillisecond);
    live.receive(released(Input::Key6));
    live.run_for(400 * kMillisecond);

    std::ifstream in(dir / "live.rec");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<InputEvent> events = parse_input_script(text.str(), "live.rec");
    for (std::size_t k = 1; k < events.size(); ++k)
        EXPECT_LE(events[k - 1].at, events[k].at) << "line " << k + 3 << " of\n" << text.str();
    Board replay;
    load_game(replay);
    schedule_input(replay, events);
    replay.run_for(live.now() - replay.now());
    EXPECT_EQ(replay.state_digest(), live.state_digest()) << text.str();
}

}  // namespace
}  // namespace tarvo::test
