// Recordings and save states from the command line: a recorded run replays to the same console,
// pictures and sound; a run resumed from a state saved half way ends as the run that never
// stopped; a damaged or forged state (its check whole but its machine not the one saved, too),
// one for another image and one of another format are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "app/options.h"
#include "command.h"
#include "core/digest.h"
#include "formats/state_file.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, not as an error, so callers
// that need the file to exist have to check for emptiness. Binary mode keeps the bytes of PNG and
// WAV files as they are.
std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line of a state file that starts with `key`.
std::string state_line(const fs::path &path, const std::string &key) {
    // The space after the key keeps a longer word with the same beginning from matching. The key
    // stays in the result, as in "time 20000000000000"; a key that is not there gives an empty
    // string.
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + " "))
            return line;
    return "";
}

// The game's menu and a medium game: keys with and without bounce, both buttons, UART bytes.
constexpr const char *kScript = "2000 press key0\n2100 release key0\n"
                                "bounce on\n2400 press key2\n2550 release key2\n"
                                "2700 uart \"hello, \\\"board\\\"\\r\\n\\x01\"\n"
                                "3100 press pb-left\n3180 release pb-left\n"
                                "bounce off\n3600 press pb-right\n3650 release pb-right\n"
                                "4000 press keyd\n4120 release keyd\n";

class RecordReplay : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir);
        std::ofstream(at("script.in")) << kScript;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const std::string &name) const { return (dir / name).string(); }
    // A headless run of the game; `name` names its console, picture and sound files.
    CommandResult game(const std::string &name, const std::string &args) {
        return run_command(std::string(TARVO_EMULATOR) + " --headless --uart-out " + at(name + ".txt") +
                           " --screenshot " + at(name + ".png") + " --wav " + at(name + ".wav") + " " + args + " 2>&1");
    }
    // The outputs of two runs; the sound from board time `sound_from` on (a run resumed from a
    // state has silence before it: the state holds the machine, not the sound it made).
    void expect_same_outputs(const std::string &a, const std::string &b, Time sound_from = 0) {
        for (const char *kind : {".txt", ".png", ".wav"}) {
            std::string first = read_file(at(a + kind)), second = read_file(at(b + kind));
            EXPECT_FALSE(first.empty()) << a << kind << " is empty";
            EXPECT_EQ(first.size(), second.size()) << a << kind << " and " << b << kind;
            std::size_t from = 0;
            if (std::string(kind) == ".wav" && sound_from > 0 && first.size() > 28) {
                std::uint32_t rate = 0;
                std::memcpy(&rate, first.data() + 24, 4);
                from = 44 + 4 * static_cast<std::size_t>(sound_from * rate / kSecond);
            }
            EXPECT_TRUE(first.compare(std::min(from, first.size()), std::string::npos, second,
                                      std::min(from, second.size())) == 0)
                << a << kind << " and " << b << kind << " differ";
        }
    }

    // The process id keeps test processes that run at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("tarvo-replay-" + std::to_string(::getpid()));
};

TEST_F(RecordReplay, ARecordedRunReplaysToTheSameConsolePicturesAndSound) {
    ASSERT_EQ(game("live", "--run-for 6 --input " + at("script.in") + " --record " + at("live.rec")).status, 0);
    const std::string recording = read_file(at("live.rec"));
    // The fragments that start with a space follow an event's time, which is left open here. The
    // UART text has to appear in its escaped form, with \r, \n and \x01 spelled out.
    for (const char *line : {"bounce on\n", " press key2\n", " uart \"hello, \\\"board\\\"\\r\\n\\x01\"\n",
                             "bounce off\n", " release keyd\n"})
        EXPECT_NE(recording.find(line), std::string::npos) << "want `" << line << "` in\n" << recording;

    // Twice, in two processes: the same outputs, and the same recording of what reached the board.
    for (const char *name : {"replay", "again"}) {
        // The input is now the recording, not the script. The state is saved at 6 s, the end of
        // the run, so its digest covers where the replay ended up.
        ASSERT_EQ(game(name, "--run-for 6 --input " + at("live.rec") + " --record " + at(std::string(name) + ".rec") +
                                 " --save-state-at 6s:" + at(std::string(name) + ".state"))
                      .status,
                  0);
        expect_same_outputs("live", name);
        EXPECT_EQ(read_file(at(std::string(name) + ".rec")), recording);
    }
    // The live run saved no state, so the digests can only be compared between the two replays.
    EXPECT_EQ(state_line(at("replay.state"), "digest"), state_line(at("again.state"), "digest"));
}

TEST_F(RecordReplay, ARunResumedFromAStateSavedHalfWayEndsAsTheRunThatNeverStopped) {
    const std::string script = " --input " + at("script.in");
    ASSERT_EQ(game("straight", "--run-for 20" + script + " --save-state-at 20s:" + at("end.state")).status, 0);
    ASSERT_EQ(game("first", "--run-for 10" + script + " --save-state-at 10s:" + at("half.state")).status, 0);
    CommandResult resumed = game("resumed", "--run-for 20" + script + " --load-state " + at("half.state") +
                                                " --save-state-at 20s:" + at("resumed.state"));
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    expect_same_outputs("straight", "resumed", 10 * kSecond);
    EXPECT_EQ(state_line(at("resumed.state"), "digest"), state_line(at("end.state"), "digest"));
    // Board time counts from reset: the state is taken at the first instruction boundary at 20 s,
    // less than one instruction (four cycles at 64 MHz) after it.
    const Time saved = std::stoull(state_line(at("resumed.state"), "time").substr(5));
    EXPECT_GE(saved, 20 * kSecond);
    EXPECT_LT(saved, 20 * kSecond + 4 * kSecond / 64'000'000);
}

TEST_F(RecordReplay, AStateThatDoesNotFitIsRefusedWithStatusTwo) {
    ASSERT_EQ(game("first", "--run-for 1 --save-state-at 1s:" + at("good.state")).status, 0);
    const std::string good = read_file(at("good.state"));
    auto write = [&](const char *name, std::string text) {
        std::ofstream(at(name), std::ios::binary) << text;
        return at(name);
    };
    // The check is a plain hash of the text: a forger computes it again, so the reader bounds
    // what the moment asks of the load, and the load compares where the run comes to.
    auto sealed = [](const std::string &text) {
        char check[32];
        std::snprintf(check, sizeof check, "check %016llx\n",
                      static_cast<unsigned long long>(Digest().add(std::string_view(text)).value()));
        return text + check;
    };
    const std::string body = good.substr(0, good.rfind("check "));
    auto forged = [&](std::initializer_list<std::pair<std::string, std::string>> lines) {
        std::string text = body;
        for (const auto &[key, value] : lines) {
            auto line = text.find("\n" + key + " ") + 1;
            text.replace(line, text.find('\n', line) - line, key + " " + value);
        }
        return sealed(text);
    };
    std::string edited = body;  // a byte of the machine's memory changed
    edited[edited.size() - 300] ^= 0x40;
    // The machine cut short, its count made to agree.
    const std::size_t machine = body.find("\nmachine ") + 1, bytes = body.find('\n', machine) + 1;
    std::string cut = body.substr(0, machine) + "machine 100\n" + body.substr(bytes, 100);
    std::ofstream(at("huge.state"));
    fs::resize_file(at("huge.state"), kMaxStateBytes + 1);  // sparse: takes no disk space
    std::string damaged = good, other_version = good;
    damaged[good.find("time ") + 6] ^= 1;
    other_version.replace(0, good.find('\n'), "tarvo-state 7");
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"--load-state " + write("damaged.state", damaged),
         at("damaged.state") + ": damaged save state: its check does not match its contents"},
        {"--load-state " + write("version.state", other_version),
         at("version.state") + ": a save state of format version 7; this emulator reads version " +
             std::to_string(kStateFormatVersion)},
        {"--load-state " + write("empty.state", ""), at("empty.state") + ": not a save state of this emulator"},
        {"--load-state " + at("good.state") + " --elf " + firmware_path("testbench.elf"),
         at("good.state") + ": the save state was made for another firmware image, other assets or another entry mode"},
        {"--load-state " + at("good.state") + " --entry-mode sys",
         at("good.state") + ": the save state was made for another firmware image, other assets or another entry mode"},
        {"--load-state " + at("missing.state"), at("missing.state") + ": cannot read the save state"},
        {"--load-state " + write("late.state", forged({{"time", "8640000000000000000"}})),
         at("late.state") + ": the save state is at 8640000000 ms, after the end of the run (--run-for, 2000 ms)"},
        {"--load-state " + write("century.state", forged({{"time", "8640000000000000001"}})),
         at("century.state") + ": damaged save state: its time, 8640000000000000001 ps, is past the longest run"},
        {"--load-state " + write("edited.state", sealed(edited)),
         at("edited.state") + ": the machine it holds is not the one saved (its digest differs)"},
        {"--load-state " + write("cut.state", sealed(cut)),
         at("cut.state") + ": damaged save state: the machine it holds cannot be: it ends too soon"},
        {"--load-state " + write("short.state", good.substr(0, good.size() / 2)),
         at("short.state") + ": damaged save state: its check does not match its contents"},
        {"--load-state " + write("count.state", forged({{"inside", "1"}, {"instruction", "18446744073709551615"}})),
         at("count.state") + ": damaged save state: 18446744073709551615 instructions cannot run in 1000"},
        {"--load-state " + at("huge.state"), at("huge.state") + ": holds " + std::to_string(kMaxStateBytes + 1) +
                                                 " bytes, over the limit of " + std::to_string(kMaxStateBytes)},
    };
    for (const auto &c : cases) {
        CommandResult r = game("refused", "--run-for 2 " + c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find("tarvo: " + c.message), std::string::npos) << "want `" << c.message << "` in\n"
                                                                           << r.output;
    }
}

TEST(RecordOptions, TheRecordingAndStateOptionsTakeTheirValues) {
    Options o = parse_options({"--record=run.rec", "--save-state-at", "1.5s:a.state", "--save-state-at=250:b:c.state",
                               "--load-state", "in.state", "--history-memory=1G"});
    EXPECT_EQ(o.record, fs::path("run.rec"));
    ASSERT_EQ(o.save_states_at.size(), 2u);
    EXPECT_EQ(o.save_states_at[0].at, 1500 * kMillisecond);
    EXPECT_EQ(o.save_states_at[1].file, fs::path("b:c.state"));
    EXPECT_EQ(o.load_state, fs::path("in.state"));
    EXPECT_EQ(o.history_memory, std::size_t{1} << 30);
    struct Size {
        const char *text;
        std::size_t bytes;  // 0: refused
    };
    for (Size s : {Size{"64", 64u << 20}, Size{"512M", 512u << 20}, Size{"2048k", 2u << 20}, Size{"1023K", 0},
                   Size{"0", 0}, Size{"64MB", 0}, Size{"-1", 0}, Size{"1025G", 0}, Size{"", 0}}) {
        if (s.bytes)
            EXPECT_EQ(parse_options({"--history-memory", s.text}).history_memory, s.bytes) << s.text;
        else
            EXPECT_THROW(parse_options({"--history-memory", s.text}), UsageError) << s.text;
    }
    EXPECT_THROW(parse_options({"--save-state-at", "a.state"}), UsageError);
    EXPECT_THROW(parse_options({"--record="}), UsageError);
}

}  // namespace
}  // namespace tarvo::test
