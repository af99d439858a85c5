// The waveforms of the board's lines (--vcd): the VCD writer's ordering of changes told at the
// present, ahead of it and by clocks; a key press with the EINT1 request it raises and the scan
// that reads it; UART characters bit by bit at the line's rate; the IIS word clock; the choice
// of signals; and a run that is the same with waveforms as without.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "board/board.h"
#include "board/waveforms.h"
#include "command.h"
#include "core/address_map.h"
#include "devices/clock_power.h"
#include "devices/uart.h"
#include "formats/vcd.h"
#include "testbench.h"
#include "vcd_reader.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// A file in memory that a writer fills and a test then reads.
class MemoryFile {
public:
    MemoryFile() : file_(open_memstream(&text_, &size_)) {}
    ~MemoryFile() {
        std::fclose(file_);
        std::free(text_);
    }
    std::FILE *get() { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(text_, size_);
    }

private:
    char *text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE *file_;
};

// ---- The writer -------------------------------------------------------------------------------

TEST(VcdWriter, WritesEachChangeOnceInTimeOrderWhateverWayItWasTold) {
    MemoryFile out;
    VcdWriter vcd(out.get());
    auto a = vcd.declare("top.x", "a", 1, 0);
    auto b = vcd.declare("top.y", "b", 4, 3);
    auto c = vcd.declare("top.y", "c", 1, 0);
    vcd.start(100);
    vcd.set_ahead(a, 1, 130);  // a character's bits, told as it starts
    vcd.set_ahead(a, 0, 160);
    vcd.set(b, 5, 110);
    vcd.set_clock(c, VcdClock{100, 20}, 110);  // joined in the second half of a period
    vcd.set(b, 5, 115);                        // no change: nothing written
    vcd.set(a, 1, 150);                        // replaces what was told ahead from 150 on
    vcd.set_clock(c, std::nullopt, 155);
    vcd.set(b, 9, 140);  // before what is written already: at the first time not written
    vcd.finish(170);

    VcdFile file = read_vcd(out.text());
    EXPECT_EQ(file.timescale, "1ps");
    EXPECT_EQ(file.widths[file.codes["top.y.b"]], 4u);
    EXPECT_EQ(file.of("top.x.a"), (std::vector<VcdValue>{{100, 0}, {130, 1}}));
    EXPECT_EQ(file.of("top.y.b"), (std::vector<VcdValue>{{100, 3}, {110, 5}, {155, 9}}));
    EXPECT_EQ(file.of("top.y.c"), (std::vector<VcdValue>{{100, 0}, {110, 1}, {120, 0}, {130, 1}, {140, 0}, {150, 1}}));
    EXPECT_EQ(file.start, 100u);
    EXPECT_EQ(file.end, 170u) << "the file lasts to the end of the run";
}

TEST(VcdWriter, AClockJoinedMidPeriodTakesThatHalfsLevelThenTogglesOnItsHalves) {
    struct Case {
        const char *what;
        Time now;
        bool first_high;
        std::vector<VcdValue> want;
    };
    const Case cases[] = {
        {"on a period's start", 0, false, {{0, 0}, {10, 1}, {20, 0}, {30, 1}}},
        {"in a first half", 5, false, {{0, 0}, {10, 1}, {20, 0}, {30, 1}}},
        {"in a second half", 15, false, {{0, 0}, {15, 1}, {20, 0}, {30, 1}}},
        {"in a first half that is high", 5, true, {{0, 0}, {5, 1}, {10, 0}, {20, 1}, {30, 0}}},
    };
    for (const Case &c : cases) {
        MemoryFile out;
        VcdWriter vcd(out.get());
        auto clock = vcd.declare("top", "clock", 1, 0);
        vcd.start(0);
        vcd.set_clock(clock, VcdClock{0, 20, c.first_high}, c.now);
        vcd.finish(35);
        EXPECT_EQ(read_vcd(out.text()).of("top.clock"), c.want) << c.what;
    }
}

// ---- The board's lines ---------------------------------------------------------------------------

// A board with waveforms on, and the file they make.
class Waves {
public:
    Waves(Board &board, const char *selection)
        : waveforms_(std::make_unique<Waveforms>(board, out_.get(), selection)) {}
    VcdFile finish() {
        waveforms_->finish();
        return read_vcd(out_.text());
    }

private:
    MemoryFile out_;
    std::unique_ptr<Waveforms> waveforms_;
};

// The bytes a UART line carried, read as a receiver at `bit` a bit would (8N1), each edge
// checked to fall on a bit boundary of its character.
std::string decode_8n1(const std::vector<VcdValue> &line, Time bit) {
    std::string bytes;
    std::size_t i = 1;
    auto level_at = [&line](Time t) {
        auto after = std::upper_bound(line.begin(), line.end(), t, [](Time x, const VcdValue &v) { return x < v.at; });
        return after == line.begin() || std::prev(after)->value != 0;
    };
    while (i < line.size()) {
        if (line[i].value != 0) {
            ADD_FAILURE() << "the line rose at " << line[i].at << " ps with no character on it";
            return bytes;
        }
        Time start = line[i].at;
        std::uint8_t byte = 0;
        for (unsigned b = 0; b < 8; ++b)
            byte |= static_cast<std::uint8_t>(level_at(start + (2 * b + 3) * bit / 2) << b);
        EXPECT_TRUE(level_at(start + 19 * bit / 2)) << "stop bit of character " << bytes.size();
        for (++i; i < line.size() && line[i].at < start + 10 * bit; ++i)
            EXPECT_EQ((line[i].at - start) % bit, 0u) << "an edge off the bit clock in character " << bytes.size();
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

TEST(BoardWaves, AKeyPressShowsOnTheKeypadLinesWithTheEint1RequestAndTheScanThatReadsIt) {
    KeptBoard board;
    board.load_elf(firmware_path("keys.elf"));
    board.reset();
    Waves waves(board, "");
    board.receive_at(Moment{600 * kMillisecond}, pressed(Input::Key5));
    board.receive_at(Moment{800 * kMillisecond}, released(Input::Key5));
    board.run_until([&] { return board.console().ends_with("key 5\n"); }, 2 * kSecond);
    board.run_for(1 * kMillisecond);  // the last character's stop bit
    VcdFile vcd = waves.finish();
    ASSERT_EQ(board.history.inputs().size(), 2u);
    const Time down = board.history.inputs()[0].at.time, up = board.history.inputs()[1].at.time;

    EXPECT_EQ(vcd.of("board.keypad.keys"), (std::vector<VcdValue>{{0, 0}, {down, 1u << 5}, {up, 0}}));
    EXPECT_EQ(vcd.of("board.keypad.nkey_down"), (std::vector<VcdValue>{{0, 1}, {down, 0}, {up, 1}}));
    auto eint1 = vcd.of("board.irq.EINT1");
    ASSERT_GE(eint1.size(), 2u);
    EXPECT_EQ(eint1[1], (VcdValue{down, 1})) << "EINT1 is requested as the key-down line falls";
    // Key 5 is in row 1, column 1: the read that drives row 1 alone finds data bit 2 low.
    bool found = false;
    for (const VcdValue &rows : vcd.of("board.keypad.rows"))
        if (rows.value == 0b1101 && rows.at > down && rows.at < up)
            found = found || vcd.at("board.keypad.columns", rows.at) == 0b1011;
    EXPECT_TRUE(found) << "no read of row 1 found key 5's column low while it was down";

    // Every character of the console, bit by bit at 115200 baud (UBRDIV0 0x22 at 64 MHz).
    ASSERT_EQ(board.device_read(map::UBRDIV0), 0x22u);
    ASSERT_EQ(board.clock_power().mclk(), 64'000'000u);
    EXPECT_EQ(decode_8n1(vcd.of("board.uart0.tx"), 560 * kSecond / 64'000'000), board.console());
}

// Going back runs the board again up to the instruction before: the waveforms come out as those
// of a run that never went back.
TEST(BoardWaves, GoingBackLeavesTheWaveformsAsAStraightRunWritesThem) {
    auto run = [](bool back) {
        KeptBoard board;
        board.load_elf(firmware_path("keys.elf"));
        board.reset();
        MemoryFile out;
        Waveforms waves(board, out.get());
        board.receive_at(Moment{600 * kMillisecond}, pressed(Input::Key5));
        board.receive_at(Moment{800 * kMillisecond}, released(Input::Key5));
        board.run_for(700 * kMillisecond);
        if (back) {
            EXPECT_EQ(board.history.reverse_step(), History::Reverse::Done);
        }
        board.run_for(1 * kSecond - board.now());
        waves.finish();
        return out.text();
    };
    std::string straight = run(false);
    EXPECT_EQ(run(true), straight);
    EXPECT_EQ(read_vcd(straight).at("board.keypad.keys", 700 * kMillisecond), 1u << 5);
}

// A state loaded puts the devices back as they were without telling their listeners: the
// waveforms read every line again, so a key held in the run given up is not left down.
TEST(BoardWaves, AStateLoadedShowsTheLinesAsTheStateHasThem) {
    const fs::path state = fs::path(::testing::TempDir()) / "waves_before_the_press.state";
    KeptBoard board;
    board.load_elf(firmware_path("keys.elf"));
    board.reset();
    MemoryFile out;
    Waveforms waves(board, out.get());
    board.run_for(500 * kMillisecond);
    board.history.save_state(state);
    board.receive_at(Moment{600 * kMillisecond}, pressed(Input::Key5));
    board.run_for(200 * kMillisecond);
    board.history.load_state(state);
    board.run_for(50 * kMillisecond);
    waves.finish();
    VcdFile vcd = read_vcd(out.text());
    EXPECT_EQ(vcd.at("board.keypad.keys", 610 * kMillisecond), 1u << 5);
    ASSERT_FALSE(vcd.of("board.keypad.keys").empty());
    EXPECT_EQ(vcd.of("board.keypad.keys").back().value, 0u) << "key 5 still shown down after the state was loaded";
    EXPECT_EQ(vcd.of("board.keypad.nkey_down").back().value, 1u);
    fs::remove(state);
}

class BoardLineWaves : public TestbenchTest {};

TEST_F(BoardLineWaves, TheLedsTheDigitsBarsAndTheButtonsShowAsTheyAre) {
    Waves waves(board, "leds,segments,buttons");
    board.device_write(map::PCONB, 0x1ff);        // PB9 and PB10 outputs
    board.device_write(map::PDATB, 1u << 10);     // PB9 low: the left LED lit
    board.device_write(map::kSegsBase, 0x12, 1);  // the digit 0: every bar but the middle one
    board.receive(pressed(Input::PushRight));
    VcdFile vcd = waves.finish();
    const Time t = board.now();
    struct Want {
        const char *signal;
        std::uint64_t before, after;
    };
    const Want wants[] = {
        {"leds.left", 0, 1},    {"leds.right", 0, 0},          {"segments.latch", 0xff, 0x12},
        {"segments.top", 0, 1}, {"segments.upper_left", 0, 1}, {"segments.middle", 0, 0},
        {"buttons.left", 0, 0}, {"buttons.right", 0, 1},
    };
    for (const Want &w : wants) {
        auto values = vcd.of(std::string("board.") + w.signal);
        ASSERT_FALSE(values.empty()) << w.signal;
        EXPECT_EQ(values.front(), (VcdValue{vcd.start, w.before})) << w.signal << " at the start";
        EXPECT_EQ(vcd.at(std::string("board.") + w.signal, t), w.after) << w.signal;
    }
    EXPECT_FALSE(vcd.has("board.keypad.keys")) << "the keypad was not chosen";
}

class UartWaves : public TestbenchTest {};

TEST_F(UartWaves, EachLineControlFramesACharacterAsItsBitsAtTheLinesRateOnTxAndRx) {
    struct Case {
        const char *line;
        std::uint32_t ulcon;
        const char *levels;  // of the byte 0x4b (four 1s): start, data LSB first, parity, stop
    };
    const Case cases[] = {
        {"8N1", 0x03, "0 11010010 1"},
        {"7E2", 0x2e, "0 1101001 0 11"},
        {"5O1", 0x20, "0 11010 0 1"},
        {"8O1", 0x23, "0 11010010 1 1"},
        {"8, parity always 1", 0x33, "0 11010010 1 1"},
        {"6, parity always 0", 0x39, "0 110100 0 1"},
    };
    const std::uint32_t mclk = board.clock_power().mclk();  // the reset clock: main has not set the PLL
    ASSERT_EQ(kSecond % mclk, 0u);
    const Time bit = 64 * (kSecond / mclk);  // UBRDIV 3: 16 x 4 MCLK cycles
    for (const Case &c : cases) {
        Waves waves(board, "uart1");
        board.device_write(map::ULCON1, c.ulcon);
        board.device_write(map::UBRDIV1, 3);
        const Time start = board.now();
        board.device_write(map::UTXH1, 0x4b, 1);
        board.receive(UartBytes{1, std::string("\x4b")});
        board.run_for(20 * bit);
        VcdFile vcd = waves.finish();
        std::vector<VcdValue> want{{vcd.start, 1}};
        char level = '1';
        Time at = start;
        for (const char *l = c.levels; *l; ++l) {
            if (*l == ' ')
                continue;
            if (*l != level)
                want.push_back({at, static_cast<std::uint64_t>((level = *l) - '0')});
            at += bit;
        }
        EXPECT_EQ(vcd.of("board.uart1.tx"), want) << c.line << " on TX";
        EXPECT_EQ(vcd.of("board.uart1.rx"), want) << c.line << " on RX";
        EXPECT_FALSE(vcd.has("board.uart0.tx")) << "only UART1 was chosen";
        ASSERT_TRUE(board.uart1().take_byte()) << c.line;
    }
}

class IisWaves : public TestbenchTest {};

TEST_F(IisWaves, TheWordClockTogglesEveryHalfFrameWhileFramesRunAndOnlyWhenAsked) {
    expect_warnings();  // the IIS pins are left off their functions: the codec hears nothing
    {
        Waves waves(board, "");
        EXPECT_FALSE(waves.finish().has("board.iis.lrck")) << "the word clock is off by default";
    }
    board.device_write(map::IISPSR, 0x77);  // prescaler A 7: a frame every 8 x 256 MCLK cycles
    board.device_write(map::IISMOD, 0x89);  // transmit, 16-bit channels, 32 fs bit clock
    const Time half = 8 * 256 / 2 * (kSecond / board.clock_power().mclk());
    // The levels from `start` to `stop`: each frame's left half low; seen from `from` on.
    auto toggles = [half](Time start, Time stop, Time from) {
        std::vector<VcdValue> want{{from, 0}};
        for (Time t = start + half, level = 1; t < stop; t += half, level ^= 1)
            if (t <= from)
                want[0].value = level;
            else
                want.push_back({t, level});
        return want;
    };
    {
        Waves waves(board, "iis.lrck");
        const Time from = board.now(), start = from + 1 * kMicrosecond;
        board.run_for(1 * kMicrosecond);
        board.device_write(map::IISCON, 0x3);  // prescaler on, interface started
        board.run_for(2 * kMillisecond);
        const Time stop = board.now();
        board.device_write(map::IISCON, 0x0);
        board.run_for(1 * kMillisecond);
        EXPECT_EQ(waves.finish().of("board.iis.lrck"), toggles(start, stop, from))
            << "each frame's left half low, and nothing once stopped";
    }
    const Time start = board.now();
    board.device_write(map::IISCON, 0x3);
    board.run_for(1 * kMillisecond);
    Waves late(board, "iis");
    const Time joined = board.now();
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(late.finish().of("board.iis.lrck"), toggles(start, board.now() + 1, joined))
        << "waveforms started while the frames run";
}

// ---- Choosing the signals --------------------------------------------------------------------------

TEST(WaveSelection, NamesScopesAndSignalsInAnyCaseAndRefusesWhatItDoesNotKnow) {
    auto names = Waveforms::signal_names();
    auto chosen = [&](const char *selection) {
        std::vector<std::string> out;
        auto flags = Waveforms::select(selection);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (flags[i])
                out.push_back(names[i]);
        return out;
    };
    EXPECT_EQ(chosen("leds"), (std::vector<std::string>{"leds.left", "leds.right"}));
    EXPECT_EQ(chosen("uart0.TX,irq.eint1"), (std::vector<std::string>{"irq.EINT1", "uart0.tx"}));
    EXPECT_EQ(chosen("all").size(), names.size());
    auto by_default = chosen("");
    EXPECT_EQ(by_default.size(), names.size() - 1);
    EXPECT_EQ(std::count(by_default.begin(), by_default.end(), "iis.lrck"), 0);

    for (const char *bad : {"bogus", "uart0.txx", "leds,,irq", "leds.", "uart2"}) {
        try {
            Waveforms::select(bad);
            ADD_FAILURE() << "`" << bad << "` was taken";
        } catch (const std::invalid_argument &e) {
            std::string message = e.what();
            EXPECT_TRUE(message.starts_with("unknown signal") || message.starts_with("an empty")) << message;
        }
    }
}

TEST(WaveSelection, TheOptionTakesTheFileUpToTheLastColon) {
    Options o = parse_options({"--vcd", "a:b.vcd:keypad"});
    EXPECT_EQ(o.vcd, fs::path("a:b.vcd"));
    EXPECT_EQ(o.vcd_signals, "keypad");
    o = parse_options({"--vcd=w.vcd"});
    EXPECT_EQ(o.vcd, fs::path("w.vcd"));
    EXPECT_EQ(o.vcd_signals, "");
    o = parse_options({"--vcd", "a:b.vcd:"});
    EXPECT_EQ(o.vcd, fs::path("a:b.vcd")) << "an empty list after the last colon: the default signals";
    EXPECT_THROW(parse_options({"--vcd", ":leds"}), UsageError);
}

// ---- Whole runs ---------------------------------------------------------------------------------

// The game played for a while with everything listened to, the word clock included, and
// without: the same run, instruction for instruction.
TEST(BoardWaves, ARunIsTheSameWithWaveformsAsWithout) {
    auto play = [](bool waves) {
        KeptBoard board;
        board.load_elf(firmware_path("game.elf"));
        board.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
        board.reset();
        std::optional<Waves> w;
        if (waves)
            w.emplace(board, "all");
        board.receive_at(Moment{2000 * kMillisecond}, pressed(Input::Key1));
        board.receive_at(Moment{2100 * kMillisecond}, released(Input::Key1));
        board.receive_at(Moment{2600 * kMillisecond}, pressed(Input::KeyD));
        board.receive_at(Moment{2700 * kMillisecond}, released(Input::KeyD));
        board.run_for(3 * kSecond);
        if (w) {
            VcdFile vcd = w->finish();
            EXPECT_GT(vcd.of("board.iis.lrck").size(), 1000u) << "the game's music runs the word clock";
        }
        return std::make_pair(board.state_digest(), board.console());
    };
    auto without = play(false), with = play(true);
    EXPECT_EQ(with.first, without.first) << "the board's digest";
    EXPECT_EQ(with.second, without.second) << "the console";
}

// The game's tick: TIMER0 every 10 ms once a game is under way, each request raising IRQ until
// the handler clears it. The request is seen at the first instruction boundary after the
// timer's underflow: under the fixed timing every underflow falls on one, under the board's
// timing it is up to an instruction's cycles later.
TEST(BoardWaves, EachTickShowsAsATimer0RequestWithTheIrqItRaisesUntilItsHandlerClearsIt) {
    for (TimingMode timing : {TimingMode::Fixed, TimingMode::Board}) {
        SCOPED_TRACE(timing == TimingMode::Fixed ? "fixed timing" : "board timing");
        const Time slack = timing == TimingMode::Fixed ? 0 : 2 * kMicrosecond;
        KeptBoard board;
        board.set_timing(timing);
        board.load_elf(firmware_path("game.elf"));
        board.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
        board.reset();
        Waves waves(board, "irq");
        board.receive_at(Moment{2000 * kMillisecond}, pressed(Input::Key1));
        board.receive_at(Moment{2100 * kMillisecond}, released(Input::Key1));
        board.run_for(2500 * kMillisecond);
        VcdFile vcd = waves.finish();
        auto timer0 = vcd.of("board.irq.TIMER0"), irq = vcd.of("board.irq.IRQ");
        ASSERT_GT(timer0.size(), 20u) << "no ticks";
        EXPECT_EQ(irq, timer0) << "IRQ rises and falls with each TIMER0 request, and with nothing else";
        for (std::size_t i = 3; i < timer0.size(); i += 2) {
            Time period = timer0[i].at - timer0[i - 2].at;
            EXPECT_LE(std::max(period, 10 * kMillisecond) - std::min(period, 10 * kMillisecond), slack)
                << "the tick's period: " << period << " ps";
        }
    }
}

TEST(WavesCommandLine, ARunWritesTheWaveformsOfItsScriptAndUnknownSignalsAreRefused) {
    fs::path dir = fs::temp_directory_path() / ("tarvo-vcd-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "keys.txt") << "600 press key5\n800 release key5\n";
    const std::string emulator = std::string(TARVO_EMULATOR) + " --headless --elf " + firmware_path("keys.elf") +
                                 " --run-for 1 --input " + (dir / "keys.txt").string();
    auto run = run_command(emulator + " --vcd " + (dir / "keys.vcd").string() + ":keypad,irq 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    std::ifstream in(dir / "keys.vcd");
    VcdFile vcd = read_vcd(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(vcd.at("board.keypad.keys", 700 * kMillisecond), 1u << 5);
    EXPECT_EQ(vcd.at("board.irq.EINT1", 700 * kMillisecond), 1u);
    EXPECT_FALSE(vcd.has("board.uart0.tx"));
    EXPECT_GE(vcd.end, 1 * kSecond) << "the file lasts the run";
    EXPECT_LT(vcd.end, 1 * kSecond + 1 * kMicrosecond);

    auto refused = run_command(emulator + " --vcd " + (dir / "no.vcd").string() + ":keypad,lcd 2>&1");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("--vcd: unknown signal `lcd`"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(dir / "no.vcd"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvo::test
