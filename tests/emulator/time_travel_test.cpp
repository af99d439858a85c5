// Exact positions and going back: a run to an instruction count lands where single steps land;
// a step back and a step forward come back to the same place; a reverse continue stops at the
// previous breakpoint hit with the machine as it was then; a debugger's write at a breakpoint
// replays at its instruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input_schedule.h"
#include "board/board.h"
#include "cpu/cpu_registers.h"
#include "devices/panel.h"
#include "formats/input_script.h"
#include "testbench.h"

namespace tarvo {
namespace {

using test::KeptBoard;
using test::load_game;

std::vector<std::uint32_t> registers(Board &board) {
    std::vector<std::uint32_t> out;
    for (unsigned n = 0; n < cpu_register_count(); ++n)
        out.push_back(read_cpu_register(board.cpu(), n).value_or(0));
    return out;
}

// The menu, then the medium game: its tick runs from then on.
void start_game(Board &board) {
    board.run_for(2 * kSecond);
    board.receive(pressed(Input::Key2));
    board.run_for(120 * kMillisecond);
    board.receive(released(Input::Key2));
    board.run_for(500 * kMillisecond);
}

TEST(ExactPosition, ARunToAnInstructionLandsWhereSingleStepsLand) {
    for (std::uint64_t count : {1ull, 2ull, 777ull, 20000ull, 20001ull}) {
        SCOPED_TRACE("instruction " + std::to_string(count));
        Board run, stepped;
        for (Board *b : {&run, &stepped}) {
            b->load_elf(test::firmware_path("testbench.elf"));
            b->reset();
        }
        ASSERT_EQ(run.run_to_instruction(count), Stop::Breakpoint);
        while (stepped.instructions() < count)
            stepped.step();
        EXPECT_EQ(run.instructions(), count);
        EXPECT_EQ(stepped.instructions(), count);
        EXPECT_EQ(registers(run), registers(stepped));
        EXPECT_EQ(run.now(), stepped.now());
        EXPECT_EQ(run.state_digest(), stepped.state_digest()) << "the machines differ";
    }
}

TEST(ExactPosition, TheRunOnFromAnyStopIsTheRunThatNeverStopped) {
    Board straight, stopped;
    for (Board *b : {&straight, &stopped})
        load_game(*b);
    const Time end = 5 * kSecond;
    for (Board *b : {&straight, &stopped})
        start_game(*b);
    straight.run_for(end - straight.now());
    // Stops at exact instructions, steps and breakpoints on the way.
    for (std::uint64_t k = 1; k < 40; ++k) {
        stopped.run_to_instruction(stopped.instructions() + k * k * 97);
        stopped.step();
        stopped.step();
    }
    stopped.set_breakpoint(stopped.symbol("isr_tick"), true);
    for (int k = 0; k < 20; ++k)
        ASSERT_EQ(stopped.run_for(end - stopped.now()), Stop::Breakpoint);
    stopped.set_breakpoint(stopped.symbol("isr_tick"), false);
    stopped.run_for(end - stopped.now());
    EXPECT_EQ(stopped.console(), straight.console());
    EXPECT_EQ(stopped.instructions(), straight.instructions());
    EXPECT_EQ(stopped.state_digest(), straight.state_digest());
    EXPECT_EQ(stopped.now(), straight.now());
    EXPECT_EQ(registers(stopped), registers(straight));
    auto a = stopped.read_bytes(0x0c000000, 8u << 20), b2 = straight.read_bytes(0x0c000000, 8u << 20);
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k] != b2[k]) {
            ADD_FAILURE() << "ram " << std::hex << 0x0c000000 + k;
            break;
        }
    EXPECT_EQ(stopped.panel().pixels() == straight.panel().pixels(), true);
}

// Thumb code entered by BX with no symbol to say it is there: every instruction counts one,
// wherever the runs stop, so an early stop changes nothing later.
TEST(ExactPosition, ThumbCodeWithoutSymbolsCountsTheSameWhereverARunStops) {
    // add r0, pc, #1; bx r0; then in Thumb: adds r1, #1; adds r2, #1; b (the adds r1).
    const std::uint32_t code[] = {0xe28f0001, 0xe12fff10, 0x32013101, 0x0000e7fc};
    Board straight, stopped;
    for (Board *b : {&straight, &stopped}) {
        for (std::uint32_t k = 0; k < std::size(code); ++k)
            b->write32(0x0c100000 + 4 * k, code[k]);
        b->cpu().set_cpsr(psr::kSvc | psr::kMasks);
        b->cpu().set_pc(0x0c100000);
    }
    stopped.run_for(3 * kMillisecond);
    stopped.step();
    stopped.run_to_instruction(stopped.instructions() + 3);
    for (Board *b : {&straight, &stopped})
        b->run_for(10 * kMillisecond - b->now());
    EXPECT_TRUE(straight.cpu().thumb());
    EXPECT_EQ(stopped.instructions(), straight.instructions());
    EXPECT_EQ(stopped.cpu().r(1), straight.cpu().r(1));
    EXPECT_EQ(stopped.state_digest(), straight.state_digest());
}

TEST(GoingBack, AStepBackThenAStepForwardComesBackToTheSamePlace) {
    KeptBoard board;
    load_game(board);
    EXPECT_EQ(board.history.reverse_step(), History::Reverse::NoHistory) << "nothing before the reset";
    board.run_for(2500 * kMillisecond);
    board.step();
    const std::uint64_t here = board.instructions();
    const auto regs = registers(board);
    const std::string console = board.console();
    ASSERT_EQ(board.history.reverse_step(), History::Reverse::Done);
    EXPECT_EQ(board.instructions(), here - 1);
    EXPECT_EQ(board.console(), console.substr(0, board.console().size())) << "the console as it was then";
    board.step();
    EXPECT_EQ(board.instructions(), here);
    EXPECT_EQ(registers(board), regs);
    EXPECT_EQ(board.console(), console);
}

TEST(GoingBack, AReverseContinueStopsAtThePreviousHitWithTheMachineAsItWasThen) {
    KeptBoard board;
    load_game(board);
    const std::uint32_t tick = board.symbol("isr_tick");
    start_game(board);
    board.set_breakpoint(tick, true);
    std::uint64_t last_hit = 0, last_digest = 0;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(board.run_for(kSecond), Stop::Breakpoint);
        last_hit = board.instructions();
        last_digest = board.state_digest();
    }
    board.set_breakpoint(tick, false);
    board.run_for(300 * kMillisecond);  // past it, and past the next ticks, with no breakpoint
    board.set_breakpoint(tick, true);
    std::uint64_t later_hit = 0;
    ASSERT_EQ(board.run_for(kSecond), Stop::Breakpoint);
    later_hit = board.instructions();
    board.run_for(kMillisecond);

    ASSERT_EQ(board.history.reverse_continue(), History::Reverse::Done);
    EXPECT_EQ(board.instructions(), later_hit) << "the last hit before now";
    ASSERT_EQ(board.history.reverse_continue(), History::Reverse::Done);
    EXPECT_LT(board.instructions(), later_hit);
    EXPECT_GT(board.instructions(), last_hit) << "a hit between the two, while the breakpoint was out";
    while (board.instructions() > last_hit)
        ASSERT_EQ(board.history.reverse_continue(), History::Reverse::Done);
    EXPECT_EQ(board.instructions(), last_hit);
    EXPECT_EQ(board.cpu().pc(), tick);
    EXPECT_EQ(board.state_digest(), last_digest) << "memory, registers and devices as they were then";
    board.set_breakpoint(tick, false);
}

// Stopped at the third write of a global and stepped over it, as a debugger does: going back,
// the first watched access met is that third write, and the stop there is a watchpoint's.
TEST(GoingBack, AReverseContinueOverAWatchedWriteStopsBeforeThatWrite) {
    KeptBoard board;
    load_game(board);
    start_game(board);
    const std::uint32_t fifo = board.symbol("fifo");  // the event queue, written at every tick
    ASSERT_TRUE(board.add_watchpoint(WatchKind::Write, fifo, 4));
    std::uint64_t third = 0;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(board.run_for(kSecond), Stop::Watchpoint);
        third = board.instructions();
    }
    const std::uint64_t digest = board.state_digest();
    board.step();
    ASSERT_EQ(board.history.reverse_continue(), History::Reverse::Done);
    EXPECT_EQ(board.instructions(), third) << "before the third write, not the second";
    EXPECT_EQ(board.state_digest(), digest);
    ASSERT_TRUE(board.watch_hit().has_value()) << "reported as the watchpoint's stop";
    EXPECT_GE(board.watch_hit()->address, fifo);
    // Going on from there completes the write and stops at the next one.
    ASSERT_EQ(board.run_for(kSecond), Stop::Watchpoint);
    EXPECT_GT(board.instructions(), third);
}

TEST(GoingBack, AReverseContinueWithNoHitBeforeStandsAtTheStart) {
    KeptBoard board;
    load_game(board);
    board.run_for(500 * kMillisecond);
    EXPECT_EQ(board.history.reverse_continue(), History::Reverse::NoHistory);
    EXPECT_EQ(board.instructions(), 0u);
    EXPECT_EQ(board.console(), "");
}

// A debugger stops the game at a breakpoint and writes memory and a register; the
// recording of that session, replayed on a fresh board, comes to the same machine.
TEST(Recording, ADebuggersWritesReplayAtTheirInstruction) {
    KeptBoard live;
    load_game(live);
    std::string script;
    live.history.set_input_observer([&](const TimedInput &input) { script += script_line(input) + "\n"; });
    start_game(live);
    live.receive(pressed(Input::KeyD));
    live.set_breakpoint(live.symbol("isr_tick"), true);
    ASSERT_EQ(live.run_for(kSecond), Stop::Breakpoint);
    live.step();
    ASSERT_TRUE(live.debugger_write_memory(live.symbol("count"), {0x34, 0x12}));
    ASSERT_TRUE(live.debugger_write_register(*cpu_register_number("r4"), 0x1234));
    EXPECT_FALSE(live.debugger_write_register(*cpu_register_number("cpsr"), 0x0)) << "no such mode";
    EXPECT_FALSE(live.debugger_write_memory(0x20000000, {1, 2, 3})) << "not memory, not one register";
    live.set_breakpoint(live.symbol("isr_tick"), false);
    live.run_for(150 * kMillisecond);
    live.receive(released(Input::KeyD));
    live.run_for(2 * kSecond);
    EXPECT_NE(script.find(" poke 0x"), std::string::npos) << script;

    Board replay;
    load_game(replay);
    schedule_input(replay, parse_input_script(script, "recording"));
    replay.run_for(live.now() - replay.now());
    EXPECT_EQ(replay.console(), live.console());
    EXPECT_EQ(replay.state_digest(), live.state_digest());
}

}  // namespace
}  // namespace tarvo
