// What the terminal front end shows, as the escape codes that draw it: the panel in half-block
// characters, a status line and the last console lines below it.
//
// In colour, each character cell shows two pixels, one above the other: '▀' in the upper
// pixel's colour on the lower pixel's colour, both from the 256-colour palette's greys. Without
// colours (NO_COLOR, or a terminal that has none) a cell shows its two pixels in the
// terminal's own colours: a shade (' ', '░', '▒', '▓', '█') when they are alike, the darker
// one's half block ('▀', '▄') when they are not; the LEDs are then '●' lit and '○' dark.
//
// The panel is scaled down by the smallest whole factor s that lets it fit the terminal with
// the status line and at least three console lines under it: each cell column then holds s
// pixel columns and each cell row 2 s pixel rows, every shown pixel the mean of its s x s
// block. A 200 x 80 terminal shows it at s = 2 (160 x 60 cells); one of 320 x 124 or more shows
// every pixel. Beyond s = kMostLegibleScale (a terminal smaller than 107 x 44) the picture would
// be a blur: the screen then says how big a terminal shows it, in place of the picture, and
// keeps the status line and the console. Only what changed since the last update is drawn
// again; a change of the terminal's size redraws everything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/panel.h"

namespace tarvo {

struct TerminalSize {
    unsigned columns = 80, rows = 24;
    bool operator==(const TerminalSize &) const = default;
};

// What a terminal can show, from its TERM and whether NO_COLOR is set (to anything but
// nothing): nothing with TERM unset or "dumb" (no cursor movement, so no screen at all), the
// screen without colours with NO_COLOR or a terminal type without colour (the vt family, and
// the "-m" and "-mono" variants of others), else the screen in the 256-colour palette's greys.
enum class TerminalKind { Dumb, Monochrome, Grey256 };
TerminalKind terminal_kind(std::string_view term, bool no_color);

// Everything the screen shows at one moment.
struct TerminalContent {
    const Panel::Picture *panel = nullptr;
    bool leds[2] = {false, false};
    std::uint8_t segments = 0xff;          // the digit's latch, active low
    std::optional<unsigned> digit;         // the hexadecimal digit it draws, if any
    std::string status;                    // "100% speed", "paused", ...
    std::string note;                      // the key help, or a line to show in its place
    const std::string *console = nullptr;  // the console's latest bytes (Board::console())
};

class TerminalScreen {
public:
    static constexpr unsigned kMostLegibleScale = 3;

    explicit TerminalScreen(bool colours = true) : colours_(colours) {}

    // The panel's scale-down factor for a terminal of this size.
    static unsigned scale_for(TerminalSize size);
    // The 256-colour palette index that shows grey `brightness` (0 black .. 255 white) best.
    static std::uint8_t grey_index(unsigned brightness);

    // The escape codes that bring the terminal from what was drawn before to `content`.
    std::string update(TerminalSize size, const TerminalContent &content);

private:
    void draw_panel(std::string &out, const Panel::Picture &panel);
    void draw_line(std::string &out, unsigned row, const std::string &line);
    std::string status_line(const TerminalContent &content) const;
    std::vector<std::string> too_small_lines() const;
    bool legible() const { return scale_ <= kMostLegibleScale; }
    // The rows above the status line: the picture's, or those of the line saying it is too small.
    unsigned top_rows() const;

    bool colours_;
    TerminalSize size_{0, 0};
    unsigned scale_ = 1;
    std::vector<std::uint32_t> cells_;  // what each cell of the picture shows, as drawn
    std::vector<std::string> lines_;    // the text lines drawn under the picture
};

}  // namespace tarvo
