// The IIS driver in the emulated CPU: the register values it writes, its FIFO waits, the WAV
// reading, and whole playbacks by DMA as the sound output hears them.
#include "testbench.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/wav_recording.h"
#include "devices/codec.h"
#include "devices/intc.h"
#include "devices/sound_output.h"

namespace tarvo::test {
namespace {

// Calls the driver's routines one at a time in the emulated CPU and judges them from outside: by
// the register writes in the bus log, by when the FIFO is accessed, and by the frames the sound
// output delivers. Register tests switch the log on around the call under test and compare the
// writes in order. Playback tests fill a buffer, run the board on and compare what was heard with
// what was stored. The calls depend on order: iis_play and iis_rec do nothing before iis_init, and
// iis_play waits while the interface is still running.
constexpr std::uint32_t IISCON = 0x01d18000, IISMOD = 0x01d18004, IISPSR = 0x01d18008, IISFCON = 0x01d1800c,
                        IISFIF = 0x01d18010;
constexpr std::uint32_t BDCON0 = 0x01f80000, BDISRC0 = 0x01f80004, BDIDES0 = 0x01f80008, BDICNT0 = 0x01f8000c,
                        BDCSRC0 = 0x01f80010;
constexpr std::uint32_t PLLCON = 0x01d80000, PCONC = 0x01d20010, PCONE = 0x01d20028;
constexpr std::uint32_t INTCON = 0x01e00000, INTPND = 0x01e00004, INTMSK = 0x01e0000c, pISR_BDMA0 = 0x0c7fff64;
constexpr std::uint32_t BIT_BDMA0 = mask_of(IrqSource::Bdma0), BIT_GLOBAL = 1u << 26;
constexpr std::uint32_t IIS_DMA = 1, IIS_POLLING = 2;
// The areas lie 0x40000 bytes apart, so a fill of more than 65536 frames would run into the next
// one.
constexpr std::uint32_t kBufferA = 0x0c300000, kBufferB = 0x0c340000, kWav = 0x0c380000;
// One stereo frame at 31250 Hz: 1 / 31250 s = 32 us.
constexpr Time kFrame = 32 * kMicrosecond;

std::int16_t s16(int v) { return static_cast<std::int16_t>(v); }
// Frame k of buffer A, and of buffer B: distinct everywhere.
StereoFrame frame_a(unsigned k) { return {s16(1000 + k), s16(-1000 - static_cast<int>(k))}; }
// The left samples of A and B start 4000 apart, so buffers shorter than that share no frame.
StereoFrame frame_b(unsigned k) { return {s16(5000 + k), s16(-5000 - static_cast<int>(k))}; }

// Gathers every frame the sound output delivers from set-up on, and holds the helpers that fill
// buffers, start a playback and pick register writes out of the bus log.
class IisFirmwareTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        board.device_write(PLLCON, 0x38021);  // 64 MHz, as start-up sets it
        board.sound().set_listener([this](std::int16_t l, std::int16_t r) { heard.push_back({l, r}); });
    }
    // Stores each frame as two halfwords, left at 4k and right at 4k + 2; frame is anything
    // callable with an index that returns a StereoFrame.
    template <typename F>
    void fill(std::uint32_t address, unsigned frames, F frame) {
        for (unsigned k = 0; k < frames; ++k) {
            // The cast keeps the bit pattern: -1000 is stored as 0xfc18.
            board.write16(address + 4 * k, static_cast<std::uint16_t>(frame(k).left));
            board.write16(address + 4 * k + 2, static_cast<std::uint16_t>(frame(k).right));
        }
    }
    // Codec and IIS set up as start-up does, then a looping sound from buffer A.
    void start_dma(std::uint32_t buffer, unsigned frames, std::uint32_t loop) {
        board.call("uda1341ts_init");
        board.call("iis_init", {IIS_DMA});
        // The length is in bytes, four to a frame. With DMA the call returns while the sound still
        // plays, so the caller has to run the board on to hear it.
        board.call("iis_play", {buffer, 4 * frames, loop});
    }
    // Returns the logged writes to the given registers in bus order, mixed across addresses, so
    // the result also shows which register was written first. Reads are left out.
    std::vector<Access> writes_to(std::initializer_list<std::uint32_t> addresses) {
        std::vector<Access> found;
        for (const auto &a : board.bus().log())
            if (a.write && std::find(addresses.begin(), addresses.end(), a.address) != addresses.end())
                found.push_back(a);
        return found;
    }
    // Clears the log only when switching on, so that after logging(false) a test can still read
    // what the call in between did.
    void logging(bool on) {
        if (on)
            board.bus().clear_log();
        board.bus().set_logging(on);
    }
    // Tests that compare samples call board.sound().flush() first, so that frames still held by
    // the output are counted too.
    std::vector<StereoFrame> heard;
};

struct RegWrite {
    std::uint32_t address, value;
};

// Compares both length and order. The ASSERT leaves only this function, so the calling test goes
// on after a mismatch. Values are compared as hex text to make failures readable.
void expect_writes(const std::vector<Access> &got, const std::vector<RegWrite> &want, const std::string &what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(hex32(got[k].address), hex32(want[k].address)) << what << ", write " << k;
        EXPECT_EQ(hex32(got[k].value), hex32(want[k].value)) << what << ", write " << k;
    }
}

TEST_F(IisFirmwareTest, NothingPlaysBeforeInit) {
    logging(true);
    board.call("iis_play", {kBufferA, 400, 1});
    board.call("iis_rec", {kBufferA, 400});
    logging(false);
    expect_writes(writes_to({BDICNT0, IISCON, IISFIF}), {}, "before iis_init");
}

TEST_F(IisFirmwareTest, InitSetsTheInterfaceForItsModeAndRecordsIt) {
    const std::vector<RegWrite> bdma0_cleared = {{BDCON0, 0}, {BDISRC0, 0}, {BDIDES0, 0}, {BDICNT0, 0}};
    struct Case {
        std::uint32_t mode;
        std::vector<RegWrite> iis, bdma;
        // What iis_status returns follows bit 0 of the last IISCON value: 0x32 gives 0, 0x03 gives
        // 1.
        std::uint32_t status;
    } cases[] = {
        {IIS_DMA, {{IISPSR, 0x77}, {IISMOD, 0x09}, {IISFCON, 0xf00}, {IISCON, 0x32}}, bdma0_cleared, 0},
        {IIS_POLLING, {{IISPSR, 0x77}, {IISMOD, 0xc9}, {IISFCON, 0x300}, {IISCON, 0x03}}, {}, 1},
        {0, {}, {}, 1},  // pins only; the interface runs on as polling left it
    };
    // The cases share one board and their order matters, as the last one expects the state polling
    // left.
    for (const auto &c : cases) {
        std::string what = "iis_init(" + std::to_string(c.mode) + ")";
        logging(true);
        board.call("iis_init", {c.mode});
        logging(false);
        expect_writes(writes_to({IISCON, IISMOD, IISPSR, IISFCON}), c.iis, what);
        expect_writes(writes_to({BDCON0, BDISRC0, BDIDES0, BDICNT0}), c.bdma, what);
        EXPECT_EQ(board.call("iis_status"), c.status) << what;
        // Each pin has two bits in these registers: PC0..PC3 fill the low byte, and PE8 sits at
        // bits 16 and 17.
        EXPECT_EQ(board.device_read(PCONC) & 0xff, 0xffu) << what << ": PC0..PC3 on their IIS functions";
        EXPECT_EQ((board.device_read(PCONE) >> 16) & 3, 2u) << what << ": PE8 on CODECLK";
    }
    board.call("iis_init", {IIS_DMA});
    EXPECT_NE(board.read32(pISR_BDMA0), board.symbol("isr_BDMA0_dummy")) << "the end handler installed";
    // A clear bit in INTMSK lets the interrupt through, so both bits must read 0 here, and BDMA0's
    // must be set again after bdma0_close.
    EXPECT_EQ(board.device_read(INTMSK) & (BIT_GLOBAL | BIT_BDMA0), 0u) << "BDMA0 and global unmasked";
    board.call("bdma0_close");
    EXPECT_EQ(board.read32(pISR_BDMA0), board.symbol("isr_BDMA0_dummy"));
    EXPECT_EQ(board.device_read(INTMSK) & BIT_BDMA0, BIT_BDMA0);
}

TEST_F(IisFirmwareTest, PlayAndRecordWriteTheChannelThenStartTheInterface) {
    struct Case {
        const char *what;
        const char *operation;
        std::vector<std::uint32_t> args;
        // The memory address is the source when playing and the destination when recording, with
        // mode bits above it. The count word keeps the length in its low 20 bits: 2^20 + 4 bytes
        // leaves 4, and the bit above must not spill into 0x100000, which the second count write
        // adds.
        std::uint32_t src, des, cnt, mod;
    } cases[] = {
        {"looping", "iis_play", {kBufferA, 286000, 1}, kBufferA | 0x50000000, 0x71d18010, 0x44200000 | 286000, 0x89},
        {"once", "iis_play", {kBufferA, 286000, 0}, kBufferA | 0x50000000, 0x71d18010, 0x44c00000 | 286000, 0x89},
        {"2^20 + 4 bytes",
         "iis_play",
         {kBufferA, (1u << 20) + 4, 1},
         kBufferA | 0x50000000,
         0x71d18010,
         0x44200000 | 4,
         0x89},
        {"recording", "iis_rec", {kBufferA, 4000}, 0x71d18010, kBufferA | 0x90000000, 0x44c00000 | 4000, 0x49},
    };
    for (const auto &c : cases) {
        board.call("iis_init", {IIS_DMA});
        logging(true);
        if (c.args.size() == 3)
            board.call(c.operation, {c.args[0], c.args[1], c.args[2]}, 1 * kMillisecond);
        else
            board.call(c.operation, {c.args[0], c.args[1]}, 1 * kMillisecond);
        logging(false);
        auto got = writes_to({BDCON0, BDISRC0, BDIDES0, BDICNT0, IISMOD, IISCON});
        // Stops the test before got.back() if nothing was written, and makes sure the masked entry
        // is the seventh, the IISCON write.
        ASSERT_EQ(got.size(), 7u) << c.what;
        got.back().value &= 0x3f;  // the read-modify-write carries IISCON's read-only flags
        // The addresses and the plain count come first, then the same count with 0x100000 added,
        // and the interface is started last, once the channel is ready.
        expect_writes(got,
                      {{BDISRC0, c.src},
                       {BDIDES0, c.des},
                       {BDCON0, 0},
                       {BDICNT0, c.cnt},
                       {BDICNT0, c.cnt | 0x100000},
                       {IISMOD, c.mod},
                       {IISCON, 0x33}},
                      c.what);
        EXPECT_EQ(board.call("iis_status"), 1u) << c.what;
        board.call("iis_pause");
    }
}

TEST_F(IisFirmwareTest, PlayWaitsUntilTheInterfaceStops) {
    start_dma(kBufferA, 100, 1);
    Time stop_at = board.now() + 2 * kMillisecond;
    // The first sound loops and would not stop by itself. The event clears bit 0 of IISCON while
    // the second iis_play is already waiting, so it has to be scheduled before that call.
    board.scheduler().at(stop_at, [this] { board.device_write(IISCON, board.device_read(IISCON) & ~1u); });
    logging(true);
    board.call("iis_play", {kBufferB, 400, 1});
    logging(false);
    auto got = writes_to({BDISRC0});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_GE(got[0].time, stop_at) << "the new channel words come after the stop";
    board.call("iis_pause");
    Time before = board.now();
    board.call("iis_play", {kBufferA, 400, 1});
    EXPECT_LT(board.now() - before, 100 * kMicrosecond) << "after iis_pause it starts at once";
}

// iis_putSample needs room for two (a count of 6 or less); iis_getSample two samples queued.
TEST_F(IisFirmwareTest, SampleTransfersWaitForTheFifoCounts) {
    expect_warnings();  // the codec, never set up here, hears a clock it was not told of
    struct Case {
        const char *operation;
        unsigned count;
        bool waits;
    } cases[] = {
        {"iis_putSample", 0, false}, {"iis_putSample", 6, false}, {"iis_putSample", 7, true},
        {"iis_putSample", 8, true},  {"iis_getSample", 0, true},  {"iis_getSample", 1, true},
        {"iis_getSample", 2, false}, {"iis_getSample", 8, false},
    };
    board.codec().set_adc_source([] { return StereoFrame{11, 22}; });
    for (const auto &c : cases) {
        bool put = std::string(c.operation) == "iis_putSample";
        board.call("iis_init", {IIS_POLLING});
        // Writing 0 and then 0x300 empties both FIFOs, so each case starts from a known count.
        board.device_write(IISFCON, 0);
        board.device_write(IISFCON, 0x300);  // both FIFOs empty
        if (!put)
            board.run_for(4 * kFrame);  // the receive FIFO fills
        // Stopping the interface freezes the counts; otherwise samples would go on moving while
        // the count is being set.
        board.device_write(IISCON, 0x02);
        for (unsigned k = 0; put && k < c.count; ++k)
            board.device_write(IISFIF, 0);
        // Each read of IISFIF takes one sample out, until the count in the low four bits is down
        // to the one wanted.
        while (!put && (board.device_read(IISFCON) & 0xf) > c.count)
            board.device_read(IISFIF);
        Time restart = board.now() + 1 * kMillisecond;
        // With the interface stopped, only this restart can change a count. A call that has to
        // wait therefore touches the FIFO at or after restart, and one that need not does so
        // within the millisecond before.
        board.scheduler().at(restart, [this] { board.device_write(IISCON, 0x03); });
        logging(true);
        if (put)
            board.call(c.operation, {0x1234, 0xfffffffe});
        else
            board.call(c.operation, {kBufferA, kBufferA + 2});
        logging(false);
        std::vector<Access> fifo;
        // Takes reads as well as writes, since iis_getSample reads the FIFO and writes_to would
        // drop that.
        for (const auto &a : board.bus().log())
            if (a.address == IISFIF)
                fifo.push_back(a);
        ASSERT_EQ(fifo.size(), 2u) << c.operation << " at count " << c.count;
        EXPECT_EQ(fifo[0].time >= restart, c.waits) << c.operation << " at count " << c.count;
        if (put) {
            EXPECT_EQ(hex32(fifo[0].value), hex32(0x00001234));
            EXPECT_EQ(hex32(fifo[1].value), hex32(0xfffffffe)) << "sign-extended";
        }
    }
}

TEST_F(IisFirmwareTest, AWavImagePlaysFromItsFirstDataTagWithinTheSearchBound) {
    struct Case {
        const char *what;
        std::uint32_t tag_at;  // offset of "data", or none
        bool plays;
    } cases[] = {
        {"the usual 44-byte header", 36, true},
        {"a tag at an offset that is not a multiple of 4", 38, true},
        {"the last offset searched", 4092, true},
        {"a tag that starts past the search bound", 4093, false},
    };
    for (const auto &c : cases) {
        // Zeroes the image for each case; otherwise the tag of the case before, say at 36, would
        // be found ahead of the one at 38.
        board.write_bytes(kWav, std::vector<std::uint8_t>(8192, 0));
        board.write_bytes(kWav, {'R', 'I', 'F', 'F'});
        board.write_bytes(kWav + c.tag_at, {'d', 'a', 't', 'a', 0x00, 0xd0, 0x07, 0x00});
        board.call("iis_init", {IIS_DMA});
        logging(true);
        board.call("iis_playWawFile", {kWav, 1});
        logging(false);
        auto got = writes_to({BDISRC0, BDICNT0});
        if (!c.plays) {
            EXPECT_TRUE(got.empty()) << c.what;
            EXPECT_EQ(board.call("iis_status"), 0u) << c.what;
            continue;
        }
        ASSERT_EQ(got.size(), 3u) << c.what;
        // The samples start 8 bytes past the tag, after its four letters and the four-byte size: a
        // tag at 36 gives offset 44.
        EXPECT_EQ(hex32(got[0].value), hex32((kWav + c.tag_at + 8) | 0x50000000)) << c.what;
        // The third write is the second of the count, so 0x100000 is already in it: 0x44200000 +
        // 0x100000 = 0x44300000.
        EXPECT_EQ(hex32(got[2].value), hex32(0x44300000 | 512000)) << c.what << ": 512 000 bytes, looping";
        board.call("iis_pause");
    }
}

// ---- Whole playbacks --------------------------------------------------------------------------

TEST_F(IisFirmwareTest, ALoopingSoundComesOutSampleForSampleAndWrapsWithNoGap) {
    const unsigned frames = 300;
    std::vector<std::uint8_t> header = {'R',  'I',  'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                                        't',  ' ',  16,  0,   0, 0, 1,  0, 2,   0,   0x12, 0x7a, 0,   0,
                                        0x48, 0xe8, 1,   0,   4, 0, 16, 0, 'd', 'a', 't',  'a'};
    // Appends the data size low byte first: 4 * 300 = 1200 = 0x4b0 becomes b0 04 00 00.
    for (unsigned shift : {0u, 8u, 16u, 24u})
        header.push_back(static_cast<std::uint8_t>((4 * frames) >> shift));
    board.write_bytes(kWav, header);
    fill(kWav + 44, frames, frame_a);
    board.call("uda1341ts_init");
    board.call("iis_init", {IIS_DMA});
    board.call("iis_playWawFile", {kWav, 1});
    // 1000 frames take the 300-frame buffer round three times and 100 frames into a fourth, so
    // three wraps are heard.
    board.run_for(1000 * kFrame);
    board.sound().flush();
    ASSERT_GE(heard.size(), 999u);
    // Frame 300 must be frame 0 again; one sample lost or added at a wrap would shift all that
    // follow.
    for (unsigned k = 0; k < heard.size(); ++k)
        ASSERT_EQ(heard[k], frame_a(k % frames)) << "frame " << k;
    EXPECT_EQ(board.sound().rate(), 31250u);
    EXPECT_TRUE(board.warnings().empty()) << board.warnings().front();
}

// The end interrupt comes when the channel has moved the last unit; the interface stops with
// the last four frames still in the FIFO, so they are not heard.
TEST_F(IisFirmwareTest, AOneShotSoundEndsWithTheInterruptAndTheInterfaceStopped) {
    const unsigned frames = 100;
    fill(kBufferA, frames, frame_a);
    board.device_write(INTCON, 0x1);  // vectored, IRQ line on, as start-up sets it
    // The CPU has to take the end interrupt, as the wait below is for the interface to be stopped
    // at the end of the sound.
    board.cpu().set_cpsr(psr::kSvc);
    start_dma(kBufferA, frames, 0);
    // 100 frames last 3.2 ms, well within the limit of 10 ms.
    ASSERT_EQ(board.run_until([this] { return (board.device_read(IISCON) & 1) == 0; }, 10 * kMillisecond),
              Stop::Condition);
    // Runs on past the end, so that a frame played after the stop would make the count below too
    // large.
    board.run_for(20 * kFrame);
    board.sound().flush();
    EXPECT_EQ(board.call("iis_status"), 0u);
    EXPECT_EQ(board.device_read(INTPND) & BIT_BDMA0, 0u) << "acknowledged";
    ASSERT_EQ(heard.size(), frames - 4);
    for (unsigned k = 0; k < heard.size(); ++k)
        ASSERT_EQ(heard[k], frame_a(k)) << "frame " << k;
}

TEST_F(IisFirmwareTest, PauseThenContinueResumesWhereItStopped) {
    const unsigned frames = 200;
    fill(kBufferA, frames, frame_a);
    start_dma(kBufferA, frames, 1);
    // Stops 150 frames into a buffer of 200, so the place kept is neither the start nor the end.
    board.run_for(150 * kFrame);
    board.call("iis_pause");
    std::size_t paused_at = heard.size();
    std::uint32_t position = board.device_read(BDCSRC0);
    board.run_for(100 * kFrame);
    EXPECT_EQ(heard.size(), paused_at) << "nothing plays while paused";
    EXPECT_EQ(hex32(board.device_read(BDCSRC0)), hex32(position)) << "the channel keeps its place";
    board.call("iis_continue");
    board.run_for(150 * kFrame);
    board.sound().flush();
    ASSERT_GT(heard.size(), paused_at + 100);
    // The index runs on across the pause, so a frame dropped or played twice there fails at once.
    for (unsigned k = 0; k < heard.size(); ++k)
        ASSERT_EQ(heard[k], frame_a(k % frames)) << "frame " << k << ", paused after " << paused_at;
}

// The four frames the FIFO held at the pause come first; then the new buffer from its start.
TEST_F(IisFirmwareTest, PauseThenPlayStartsTheNewBufferFromItsStart) {
    const unsigned frames = 200;
    fill(kBufferA, frames, frame_a);
    fill(kBufferB, frames, frame_b);
    start_dma(kBufferA, frames, 1);
    board.run_for(150 * kFrame);
    board.call("iis_pause");
    std::size_t paused_at = heard.size();
    board.call("iis_play", {kBufferB, 4 * frames, 1});
    board.run_for(100 * kFrame);
    board.sound().flush();
    ASSERT_GT(heard.size(), paused_at + 50);
    for (unsigned k = 0; k < paused_at + 4; ++k)
        ASSERT_EQ(heard[k], frame_a(k % frames)) << "frame " << k;
    // B needs no wrap: about 100 frames are run after iis_play, fewer than the 200 it holds.
    for (std::size_t k = paused_at + 4; k < heard.size(); ++k)
        ASSERT_EQ(heard[k], frame_b(static_cast<unsigned>(k - paused_at - 4))) << "frame " << k;
}

// A length that is not a multiple of 4 leaves its odd sample out, on the way out and in.
TEST_F(IisFirmwareTest, PollingMovesWholePairsOnly) {
    // Fills one frame more than is played, so the odd sample, the left of the 21st frame, is not
    // zero and would show if it were sent.
    fill(kBufferA, 21, frame_a);
    board.codec().set_adc_source([] { return StereoFrame{11, 22}; });
    board.call("uda1341ts_init");
    board.call("iis_init", {IIS_POLLING});
    board.call("iis_play", {kBufferA, 4 * 20 + 2, 0});
    // Lets out the last samples, which are still in the FIFO when the polling call returns.
    board.run_for(10 * kFrame);
    board.sound().flush();
    std::vector<StereoFrame> sound;
    // Drops the silence around the sound; no frame of buffer A is zero, so none of its own is
    // lost.
    for (const auto &f : heard)
        if (f != StereoFrame{})
            sound.push_back(f);
    ASSERT_EQ(sound.size(), 20u) << "the odd sample after the 20th pair stays unread";
    for (unsigned k = 0; k < 20; ++k)
        EXPECT_EQ(sound[k], frame_a(k)) << "frame " << k;

    // The fill pattern shows where storing ends: 14 bytes hold three pairs in offsets 0 to 11, and
    // the halfword at 12 must keep 0x7777.
    board.write_bytes(kBufferB, std::vector<std::uint8_t>(16, 0x77));
    board.call("iis_rec", {kBufferB, 4 * 3 + 2});
    EXPECT_EQ(board.read16(kBufferB + 8), 11u);
    EXPECT_EQ(board.read16(kBufferB + 10), 22u);
    EXPECT_EQ(board.read16(kBufferB + 12), 0x7777u) << "no sample is stored past the three pairs";
}

// A square wave of +-16000 at full volume, then at VOL_MED (volume register 31, -30 dB),
// recorded into a WAV file and read back.
TEST_F(IisFirmwareTest, AVolumeChangeShowsInTheRecordedLevel) {
    const unsigned frames = 100;
    // The wave has a period of 20 frames and the buffer holds five of them, so looping leaves no
    // break in it.
    fill(kBufferA, frames, [](unsigned k) {
        return k % 20 < 10 ? StereoFrame{16000, 16000} : StereoFrame{-16000, -16000};
    });
    // The process number keeps test processes running at the same time from sharing a file.
    auto file = std::filesystem::temp_directory_path() / ("tarvo-iis-volume-" + std::to_string(::getpid()) + ".wav");
    auto recording = WavRecording::start(board.sound(), file, 0, DeviceLog(board.log(), "sound"));
    ASSERT_TRUE(recording);
    start_dma(kBufferA, frames, 1);
    board.run_for(500 * kFrame);
    board.call("uda1341ts_setvol", {0x20});
    board.run_for(500 * kFrame);
    // The recording is finished before the file is read, so that the sizes in its header and its
    // data are complete.
    recording->finish();

    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    ASSERT_GT(bytes.size(), 44u);
    auto u32 = [&](std::size_t at) {
        // The top byte is made unsigned before the shift, as shifting it as an int could reach the
        // sign bit.
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
    };
    EXPECT_EQ(u32(24), 31250u) << "sample rate";
    EXPECT_EQ(u32(40), bytes.size() - 44) << "data size";
    EXPECT_EQ(bytes[22], 2u) << "stereo";
    std::vector<int> left;
    // Takes the left sample of each whole frame; the bound keeps the reads inside the file.
    for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4)
        left.push_back(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8));
    ASSERT_GE(left.size(), 990u);
    // Largest magnitude in the half-open range of left samples.
    auto peak = [&](std::size_t from, std::size_t to) {
        int p = 0;
        for (std::size_t k = from; k < to; ++k)
            p = std::max(p, std::abs(left[k]));
        return p;
    };
    // The volume changes near frame 500; leaving out 450 to 550 keeps the change itself out of
    // both peaks.
    EXPECT_EQ(peak(0, 450), 16000) << "full volume";
    // 16000 * 10^-1.5 is about 506, and the margin of 1 allows for rounding.
    EXPECT_NEAR(peak(550, left.size()), 16000 * std::pow(10.0, -30.0 / 20.0), 1.0) << "-30 dB";
}

}  // namespace
}  // namespace tarvo::test
