// The picture of the board the window shows: the panel scaled up on a greenish STN palette, the
// two LEDs, the seven-segment digit drawn segment by segment from its latch, the 4 x 4 keypad
// and the two push buttons (both clickable), a console pane that scrolls back through what the
// board keeps of the console (all of a short run's, the latest megabyte or two of a long one),
// the run's status, the speaker's volume and a short key help.
//
// The view keeps its own canvas and what it last drew there: each update draws again only the
// parts whose content changed (within the panel, only the rows and columns that changed), and
// says which areas those were, so the window sends and shows only those.
//
// The layout is fixed, in canvas pixels; the window scales the whole canvas to its size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/panel.h"
#include "ui/canvas.h"
#include "ui/controls.h"

namespace tarvo {

class Board;

namespace view {

inline constexpr int kWidth = 976, kHeight = 714;
inline constexpr int kPanelScale = 2;
inline constexpr Rect kPanel{24, 24, 320 * kPanelScale, 240 * kPanelScale};

// The LEDs, left then right: a lit LED fills its disc.
inline constexpr int kLedRadius = 12;
inline constexpr Rect kLeds[2] = {{700, 80, 2 * kLedRadius, 2 * kLedRadius}, {760, 80, 2 * kLedRadius, 2 * kLedRadius}};

// The digit's segments, each with the latch bit that lights it (by a 0).
struct DigitSegment {
    unsigned bit;
    Rect rect;
};
inline constexpr int kDigitX = 846, kDigitY = 40, kSegment = 10;
inline constexpr std::array<DigitSegment, 7> kSegments = {{
    {7, {kDigitX + kSegment, kDigitY, 40, kSegment}},       // top bar
    {6, {kDigitX + 50, kDigitY + 10, kSegment, 37}},        // upper right
    {5, {kDigitX + 50, kDigitY + 57, kSegment, 37}},        // lower right
    {3, {kDigitX + kSegment, kDigitY + 94, 40, kSegment}},  // bottom bar
    {2, {kDigitX, kDigitY + 57, kSegment, 37}},             // lower left
    {0, {kDigitX, kDigitY + 10, kSegment, 37}},             // upper left
    {1, {kDigitX + kSegment, kDigitY + 47, 40, kSegment}},  // middle bar
}};

// Keypad key `k` (0..15) in the board's arrangement: rows 0-3, 4-7, 8-B, C-F.
constexpr Rect key(unsigned k) {
    return {692 + static_cast<int>(k % 4) * 64, 184 + static_cast<int>(k / 4) * 64, 56, 56};
}
inline constexpr Rect kButtons[2] = {{692, 452, 120, 44}, {820, 452, 120, 44}};

// The console pane under the panel: kConsoleRows lines of text, then a line for messages.
inline constexpr std::size_t kConsoleRows = 8;
inline constexpr int kLine = 18;  // the line pitch of the pane's text
inline constexpr Rect kConsole{kPanel.x - 8, kPanel.y + kPanel.h + 20, kPanel.w + 16,
                               static_cast<int>(kConsoleRows + 1) * kLine + 12};

// The panel's grey level `level` (0 white .. 15 black) as the window shows it.
constexpr Rgb panel_colour(unsigned level) {
    constexpr Rgb light{0xc4, 0xcf, 0xa1}, dark{0x1f, 0x2a, 0x26};
    auto mix = [level](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(a + (static_cast<int>(b) - a) * static_cast<int>(level & 0xf) / 15);
    };
    return {mix(light.r, dark.r), mix(light.g, dark.g), mix(light.b, dark.b)};
}
inline constexpr Rgb kLit{0xff, 0x30, 0x20};   // a lit LED or segment
inline constexpr Rgb kDark{0x48, 0x16, 0x12};  // an LED or segment that is off

}  // namespace view

// What the view shows beside the board's own state.
struct ViewState {
    PerInput<bool> held;           // inputs held down now, drawn pressed
    std::string status;            // "100% speed", "paused", ...
    std::string speaker;           // "speaker +24 dB"
    std::string sound_trouble;     // "3 sound underruns", or nothing
    std::string history;           // what going back can reach: "back to 0.0 s, 12/256 MB"
    std::string message;           // the last screenshot's line, for a while
    std::size_t console_back = 0;  // console lines scrolled back from the latest
};

class BoardView {
public:
    BoardView();

    // Brings the canvas up to date with the board and `state`, drawing only what changed since
    // the last update (everything the first time); returns the areas drawn, none if nothing
    // changed. A scroll past the console's first line stops there (see console_back()).
    std::vector<Rect> update(Board &board, const ViewState &state);
    const Canvas &canvas() const { return canvas_; }
    // The console lines scrolled back at the last update, after it stopped at the first line.
    std::size_t console_back() const { return console_back_; }

private:
    struct Shown {
        std::vector<std::uint8_t> panel;
        std::array<bool, 2> leds{};
        std::uint8_t digit = 0;
        PerInput<bool> held;
        std::vector<std::string> console;
        std::array<std::string, 4> status;  // the status, the speaker, the sound's trouble, the history
    };

    void draw_static();
    void update_panel(const Panel::Picture &picture, std::vector<Rect> &drawn);
    std::vector<std::string> console_text(const std::string &console, const ViewState &state);

    Canvas canvas_;
    std::optional<Shown> shown_;  // nothing drawn yet
    std::size_t console_back_ = 0;
};

// The input at canvas point (x, y), if a key or a button is there.
std::optional<Input> input_at(int x, int y);

}  // namespace tarvo
