// The window front end on a virtual X server (Xvfb): the window's own screenshot shows the panel
// where it belongs, pixel for pixel on the window's palette, and the LEDs and the digit as the
// board's latches set them; a click on the keypad and a key on the keyboard reach the board; the
// speaker plays the sound at its gain. Skipped where Xvfb is not installed. Without Xvfb: the
// program links no SDL (the window's module does), and without a display the run says why in
// one line and goes on headless.
#include <dlfcn.h>
#include <elf.h>
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "command.h"
#include "formats/png.h"
#include "process.h"
#include "testbench.h"
#include "ui/board_view.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Pointer and keyboard events made up on an X display through the XTEST extension, with the
// libraries opened at run time (the build does not link the test against X).
class FakeInput {
public:
    explicit FakeInput(const std::string &display) {
        x11_ = dlopen("libX11.so.6", RTLD_NOW);
        xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11_ || !xtst_)
            return;
        open_ = reinterpret_cast<void *(*)(const char *)>(dlsym(x11_, "XOpenDisplay"));
        close_ = reinterpret_cast<int (*)(void *)>(dlsym(x11_, "XCloseDisplay"));
        flush_ = reinterpret_cast<int (*)(void *)>(dlsym(x11_, "XFlush"));
        keycode_ = reinterpret_cast<unsigned char (*)(void *, unsigned long)>(dlsym(x11_, "XKeysymToKeycode"));
        key_ = reinterpret_cast<int (*)(void *, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeKeyEvent"));
        button_ = reinterpret_cast<int (*)(void *, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeButtonEvent"));
        motion_ = reinterpret_cast<int (*)(void *, int, int, int, unsigned long)>(dlsym(xtst_, "XTestFakeMotionEvent"));
        if (open_ && close_ && flush_ && keycode_ && key_ && button_ && motion_)
            display_ = open_(display.c_str());
    }
    ~FakeInput() {
        if (display_)
            close_(display_);
        if (xtst_)
            dlclose(xtst_);
        if (x11_)
            dlclose(x11_);
    }
    FakeInput(const FakeInput &) = delete;
    FakeInput &operator=(const FakeInput &) = delete;

    bool available() const { return display_ != nullptr; }
    void move_to(int x, int y) {
        motion_(display_, 0, x, y, 0);
        flush_(display_);
    }
    void click(std::chrono::milliseconds hold) {
        button_(display_, 1, 1, 0);
        flush_(display_);
        std::this_thread::sleep_for(hold);
        button_(display_, 1, 0, 0);
        flush_(display_);
    }
    void type(unsigned long keysym, std::chrono::milliseconds hold) {
        unsigned code = keycode_(display_, keysym);
        key_(display_, code, 1, 0);
        flush_(display_);
        std::this_thread::sleep_for(hold);
        key_(display_, code, 0, 0);
        flush_(display_);
    }

private:
    void *x11_ = nullptr, *xtst_ = nullptr, *display_ = nullptr;
    void *(*open_)(const char *) = nullptr;
    int (*close_)(void *) = nullptr;
    int (*flush_)(void *) = nullptr;
    unsigned char (*keycode_)(void *, unsigned long) = nullptr;
    int (*key_)(void *, unsigned, int, unsigned long) = nullptr;
    int (*button_)(void *, unsigned, int, unsigned long) = nullptr;
    int (*motion_)(void *, int, int, int, unsigned long) = nullptr;
};

struct RgbImage {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    Rgb at(int x, int y) const {
        std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
        return {bytes[i], bytes[i + 1], bytes[i + 2]};
    }
};

std::optional<RgbImage> read_rgb_png(const fs::path &file) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str()))
        return std::nullopt;
    png.format = PNG_FORMAT_RGB;
    RgbImage image{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
    bool ok = png_image_finish_read(&png, nullptr, image.bytes.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok ? std::optional(image) : std::nullopt;
}

std::string rgb_text(Rgb c) {
    char s[16];
    std::snprintf(s, sizeof s, "#%02x%02x%02x", c.r, c.g, c.b);
    return s;
}

// A firmware image of a few instructions: port B set as the fatal-error path sets it, the left
// LED dark and the right one lit (PDATB = 0x200), the digit latch showing 2 (0x31), then a
// loop for ever.
std::string indicator_image() {
    const std::uint32_t code[] = {
        0xe59f001c,  // ldr r0, =PCONB
        0xe59f101c,  // ldr r1, =0x14f: PB9 and PB10 outputs, PB6 the digit latch's chip select
        0xe5801000,  // str r1, [r0]
        0xe59f1018,  // ldr r1, =0x200
        0xe5801004,  // str r1, [r0, #4]: PDATB
        0xe59f0014,  // ldr r0, =SEGS
        0xe3a01031,  // mov r1, #0x31
        0xe5c01000,  // strb r1, [r0]
        0xeafffffe,  // b .
        0x01d20008, 0x0000014f, 0x00000200, 0x02140000,
    };
    constexpr std::uint32_t kLoad = 0x0c100000;
    Elf32_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS32;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_ARM;
    eh.e_version = EV_CURRENT;
    eh.e_entry = kLoad;
    eh.e_phoff = sizeof(Elf32_Ehdr);
    eh.e_ehsize = sizeof(Elf32_Ehdr);
    eh.e_phentsize = sizeof(Elf32_Phdr);
    eh.e_phnum = 1;
    Elf32_Phdr ph{};
    ph.p_type = PT_LOAD;
    ph.p_offset = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
    ph.p_vaddr = ph.p_paddr = kLoad;
    ph.p_filesz = ph.p_memsz = sizeof code;
    ph.p_flags = PF_R | PF_X;
    ph.p_align = 4;
    std::string bytes(reinterpret_cast<const char *>(&eh), sizeof eh);
    bytes.append(reinterpret_cast<const char *>(&ph), sizeof ph);
    bytes.append(reinterpret_cast<const char *>(code), sizeof code);
    return bytes;
}

// The window paces the board at eight times the wall clock, so a run gets through its board
// time without waiting for it; what the window shows and plays is the same at any pace.
const std::string kTestSpeed = "TARVO_TEST_SPEED=8";

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new VirtualDisplay; }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override {
        if (display_->name().empty())
            SKIP_UNLESS_CI("Xvfb is not installed or did not start");
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<Process> start(std::vector<std::string> args) {
        args.insert(args.begin(), {TARVO_EMULATOR, "--window"});
        return std::make_unique<Process>(
            args, std::vector<std::string>{"DISPLAY=" + display_->name(), "SDL_AUDIODRIVER=dummy", kTestSpeed});
    }
    // Runs the emulator's window to its end and returns its exit status.
    int run(const std::vector<std::string> &args, std::string *output = nullptr) {
        auto p = start(args);
        int status = p->wait_exit(60s);
        if (output)
            *output = p->output();
        return status;
    }
    // The window's screenshot, checked for the window's size.
    RgbImage window_shot() {
        auto shot = read_rgb_png(dir / "window.png");
        EXPECT_TRUE(shot) << "no window screenshot";
        if (!shot)
            return {};
        EXPECT_EQ(shot->width, static_cast<unsigned>(view::kWidth));
        EXPECT_EQ(shot->height, static_cast<unsigned>(view::kHeight));
        return *shot;
    }
    // Where the window's top-left corner lies on the screen: centred, as there is no window
    // manager to move it.
    static int window_x() { return (VirtualDisplay::kScreenWidth - view::kWidth) / 2; }
    static int window_y() { return (VirtualDisplay::kScreenHeight - view::kHeight) / 2; }

    static VirtualDisplay *display_;
    fs::path dir = fs::temp_directory_path() / ("tarvo-window-" + std::to_string(::getpid()));
};

VirtualDisplay *WindowTest::display_ = nullptr;

// The digit's seven segments by their place, sampled near the middle of each bar, from the
// bounding box of the drawn digit.
struct SegmentPlace {
    const char *name;
    double fx, fy;  // fraction of the digit's width and height
};
constexpr SegmentPlace kSegmentPlaces[] = {
    {"top", 0.5, 0.04},         {"upper right", 0.92, 0.27}, {"lower right", 0.92, 0.73}, {"bottom", 0.5, 0.96},
    {"lower left", 0.08, 0.73}, {"upper left", 0.08, 0.27},  {"middle", 0.5, 0.5},
};

Rect digit_box() {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = 0, y1 = 0;
    for (const auto &s : view::kSegments) {
        x0 = std::min(x0, s.rect.x);
        y0 = std::min(y0, s.rect.y);
        x1 = std::max(x1, s.rect.x + s.rect.w);
        y1 = std::max(y1, s.rect.y + s.rect.h);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

void expect_indicators(const RgbImage &shot, const bool (&leds_lit)[2], const std::set<std::string> &lit_segments) {
    const char *led_names[2] = {"left", "right"};
    for (unsigned i = 0; i < 2; ++i) {
        Rgb want = leds_lit[i] ? view::kLit : view::kDark;
        Rgb got = shot.at(view::kLeds[i].centre_x(), view::kLeds[i].centre_y());
        EXPECT_EQ(got, want) << led_names[i] << " LED: " << rgb_text(got) << ", want " << rgb_text(want)
                             << (leds_lit[i] ? " (lit)" : " (dark)");
    }
    Rect box = digit_box();
    for (const SegmentPlace &s : kSegmentPlaces) {
        bool lit = lit_segments.count(s.name) > 0;
        Rgb want = lit ? view::kLit : view::kDark;
        Rgb got = shot.at(box.x + static_cast<int>(s.fx * box.w), box.y + static_cast<int>(s.fy * box.h));
        EXPECT_EQ(got, want) << s.name << " segment: " << rgb_text(got) << ", want " << rgb_text(want)
                             << (lit ? " (lit)" : " (dark)");
    }
}

// The sound library's own lines about a card that is not there stay out of the way: with no
// card, one line says the window plays silently; with one, it says nothing at all.
TEST_F(WindowTest, TheSoundLibrarysStartUpNoiseIsNotShown) {
    Process p({TARVO_EMULATOR, "--window", "--run-for", "0.2", "--uart-out", "/dev/null"},
              {"DISPLAY=" + display_->name(), "SDL_AUDIODRIVER=alsa"});
    ASSERT_EQ(p.wait_exit(60s), 0) << p.output();
    EXPECT_EQ(p.output().find("ALSA lib"), std::string::npos) << p.output();
    auto silent = p.output().find("no sound device");
    EXPECT_EQ(p.output().find("no sound device", silent == std::string::npos ? 0 : silent + 1), std::string::npos)
        << "at most one line: " << p.output();
}

TEST_F(WindowTest, ShowsTheGamesPanelPixelForPixelWithItsIndicatorsDark) {
    std::string output;
    int status = run({"--elf", firmware_path("game.elf"), "--run-for", "4", "--screenshot",
                      (dir / "panel.png").string(), "--window-shot", (dir / "window.png").string()},
                     &output);
    ASSERT_EQ(status, 0) << output;
    RgbImage shot = window_shot();
    auto panel = read_grey_png(dir / "panel.png");
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->width, 320u);

    unsigned dark_pixels = 0, mismatches = 0;
    std::string first;
    for (unsigned y = 0; y < panel->height; ++y)
        for (unsigned x = 0; x < panel->width; ++x) {
            unsigned level = (255 - panel->at(x, y)) / 17;
            dark_pixels += level > 0;
            Rgb want = view::panel_colour(level);
            for (int d = 0; d < view::kPanelScale * view::kPanelScale; ++d) {
                int wx = view::kPanel.x + static_cast<int>(x) * view::kPanelScale + d % view::kPanelScale;
                int wy = view::kPanel.y + static_cast<int>(y) * view::kPanelScale + d / view::kPanelScale;
                if (shot.at(wx, wy) != want && mismatches++ == 0)
                    first = "panel pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") level " +
                            std::to_string(level) + " is " + rgb_text(shot.at(wx, wy)) + " at window (" +
                            std::to_string(wx) + ", " + std::to_string(wy) + "), want " + rgb_text(want);
            }
        }
    EXPECT_EQ(mismatches, 0u) << first;
    EXPECT_GT(dark_pixels, 2000u) << "the panel shows next to nothing: is the menu drawn?";
    EXPECT_NE(output.find("tecla:"), std::string::npos) << output;
    // Start-up leaves both LEDs and the digit dark.
    expect_indicators(shot, {false, false}, {});
}

TEST_F(WindowTest, DrawsTheLedsAndTheDigitFromTheBoardsLatches) {
    std::ofstream(dir / "indicators.elf", std::ios::binary) << indicator_image();
    std::string output;
    int status = run({"--elf", (dir / "indicators.elf").string(), "--run-for", "0.5", "--window-shot",
                      (dir / "window.png").string()},
                     &output);
    ASSERT_EQ(status, 0) << output;
    RgbImage shot = window_shot();
    expect_indicators(shot, {false, true}, {"top", "upper right", "middle", "lower left", "bottom"});
    // The LCD controller was never set up: the panel is blank.
    EXPECT_EQ(shot.at(view::kPanel.centre_x(), view::kPanel.centre_y()), view::panel_colour(0));
}

TEST_F(WindowTest, TheMenuTakesAClickOnTheKeypadOrAKeyAndEscapeQuits) {
    FakeInput input(display_->name());
    if (!input.available())
        SKIP_UNLESS_CI("the X test extension's library (libXtst) is not installed");
    constexpr unsigned long kEscapeKeysym = 0xff1b;
    struct {
        const char *way;
        std::function<void()> choose;
    } cases[] = {
        {"a click on keypad key 2",
         [&] {
             input.move_to(window_x() + view::key(2).centre_x(), window_y() + view::key(2).centre_y());
             input.click(300ms);
         }},
        // Without a window manager the keyboard goes to the window under the pointer.
        {"the keyboard's 3",
         [&] {
             input.move_to(window_x() + view::kPanel.centre_x(), window_y() + view::kPanel.centre_y());
             input.type('3', 300ms);
         }},
    };
    for (const auto &c : cases) {
        auto emulator = start({"--elf", firmware_path("game.elf"), "--run-for", "60"});
        ASSERT_TRUE(emulator->wait_for("tecla:", 60s)) << c.way << "\n" << emulator->output();
        c.choose();
        EXPECT_TRUE(emulator->wait_for("moveFireman inicializada.", 30s)) << c.way << " did not start the game\n"
                                                                          << emulator->output();
        input.type(kEscapeKeysym, 50ms);
        EXPECT_EQ(emulator->wait_exit(30s), 0) << c.way << "\n" << emulator->output();
    }
}

// What SDL's disk driver wrote: the frames the window's sound device played.
std::vector<std::int16_t> played_samples(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The menu music plays from 1.2 s at the codec's middle volume, its peaks at -36 dBFS.
TEST_F(WindowTest, TheSpeakerPlaysTheSoundAtItsGain) {
    struct Case {
        std::vector<std::string> options;
        double peak_dbfs;
    } cases[] = {{{}, -36.0 + kDefaultSpeakerGainDb}, {{"--speaker-gain", "6"}, -30.0}, {{"--speaker-gain=0"}, -36.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.empty() ? "the default gain" : c.options.back());
        std::vector<std::string> args = {TARVO_EMULATOR, "--window", "--elf", firmware_path("game.elf"),
                                         "--run-for",    "3"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The disk driver takes a buffer a millisecond (ten times as fast as it plays), so it
        // keeps up with the board's pace and plays every frame.
        Process p(args, {"DISPLAY=" + display_->name(), "SDL_AUDIODRIVER=disk",
                         "SDL_DISKAUDIOFILE=" + (dir / "played.raw").string(), "SDL_DISKAUDIODELAY=1", kTestSpeed});
        ASSERT_EQ(p.wait_exit(60s), 0) << p.output();
        auto samples = played_samples(dir / "played.raw");
        int peak = 0;
        for (std::int16_t v : samples)
            peak = std::max(peak, std::abs(int{v}));
        ASSERT_GT(peak, 0) << "nothing played: " << samples.size() << " samples";
        EXPECT_NEAR(20 * std::log10(peak / 32768.0), c.peak_dbfs, 0.5);
    }
}

TEST(WindowModule, TheProgramLinksNoSdlOnlyTheWindowsModuleDoes) {
    CommandResult program = run_command(std::string("ldd '") + TARVO_EMULATOR + "'");
    ASSERT_EQ(program.status, 0) << program.output;
    for (const char *library : {"libSDL2", "libX11", "libwayland", "libpulse", "libasound"})
        EXPECT_EQ(program.output.find(library), std::string::npos) << library << " in\n" << program.output;
    fs::path module = fs::path(TARVO_EMULATOR).parent_path() / "tarvo-window.so";
    if (!fs::exists(module))
        GTEST_SKIP() << "this build has no window (SDL2 was not found)";
    EXPECT_NE(run_command("ldd '" + module.string() + "'").output.find("libSDL2"), std::string::npos)
        << module << " does not link SDL";
}

// Standard input is no terminal here, so the run goes on headless and prints the console.
TEST(WindowWithoutDisplay, SaysWhyInOneLineAndRunsHeadless) {
    struct Case {
        const char *environment, *why;
    } cases[] = {
        {"env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER",
         "no window (there is no display: DISPLAY and WAYLAND_DISPLAY are not set): running headless instead\n"},
        {"env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:9999", "no window (the X display :9999 cannot be opened"},
    };
    for (const Case &c : cases) {
        CommandResult r = run_command(std::string(c.environment) + " '" + TARVO_EMULATOR +
                                      "' --window --run-for 0.5 </dev/null 2>&1");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.rfind(std::string("tarvo: ") + c.why, 0), 0u) << "the first line:\n" << r.output;
        EXPECT_NE(r.output.find("Tarvo Firmware"), std::string::npos) << "no headless run:\n" << r.output;
        EXPECT_EQ(r.output.find("XDG_RUNTIME_DIR"), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace tarvo::test
