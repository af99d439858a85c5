/*
 * Builds the escape sequences that bring a terminal up to date with the panel picture, a status
 * line and the console's last lines. update() returns one string holding just what changed, found
 * by comparing the new content with cells_ (the panel's characters) and lines_ (the text below
 * it). A new terminal size picks a new scale and refills both with values that force a full
 * redraw. Each character shows two panel blocks, the upper in the foreground colour and the lower
 * in the background colour.
 */
#include "frontends/terminal_screen.h"

#include <algorithm>
#include <cstdio>

#include "frontends/interactive.h"

namespace tarvo {

namespace {

constexpr unsigned kMaxScale = 16;
// A drawn cell holds two palette indexes in its low 16 bits, so it can't equal this value.
constexpr std::uint32_t kNotDrawn = ~std::uint32_t{0};
constexpr unsigned kLinesBelow = 4;  // the status line and at least three console lines
constexpr const char *kUpperHalf = "\xe2\x96\x80";  // '▀'
constexpr const char *kLight = "\xe2\x97\x8f";      // '●'
constexpr const char *kLitColour = "\x1b[1;38;5;196m", *kDarkColour = "\x1b[38;5;52m";

// Rounds up so that a partial block at the panel's edge still gets a cell: 7 pixels at scale 2
// need 4 blocks.
unsigned ceil_div(unsigned a, unsigned b) { return (a + b - 1) / b; }
unsigned panel_columns(unsigned scale) { return ceil_div(Panel::kWidth, scale); }
unsigned panel_pixel_rows(unsigned scale) { return ceil_div(Panel::kHeight, scale); }
unsigned panel_rows(unsigned scale) { return ceil_div(panel_pixel_rows(scale), 2); }

// Rows and columns count from 0 here and from 1 in the escape sequence.
void move_to(std::string &out, unsigned row, unsigned column) {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// The mean brightness (0 black .. 255 white) of the panel's scale x scale block at (bx, by).
unsigned block_brightness(const Panel::Picture &panel, unsigned scale, unsigned bx, unsigned by) {
    // Blocks at the right and bottom edges are cut to the panel, and count below follows the cut
    // size. The block must start inside the panel, or count would not be a valid divisor;
    // draw_panel keeps its loops within those bounds.
    unsigned x0 = bx * scale, x1 = std::min(x0 + scale, Panel::kWidth);
    unsigned y0 = by * scale, y1 = std::min(y0 + scale, Panel::kHeight);
    // Panel values run from 0 (white) to 15 (black), and 17 * 15 = 255 spreads them over the whole
    // range.
    unsigned sum = 0;
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = x0; x < x1; ++x)
            sum += 255 - 17 * (panel[y * Panel::kWidth + x] & 0xf);
    unsigned count = (x1 - x0) * (y1 - y0);
    // Adding half the count rounds to nearest: a sum of 51 over 4 pixels gives 53 / 4 = 13, where
    // plain division gives 12.
    return (sum + count / 2) / count;
}

// A line of text with colours, cut at a number of visible characters.
class StyledLine {
public:
    explicit StyledLine(unsigned limit) : limit_(limit) {}
    // Colour sequences take no width, and the reset is added even when the text was cut, so a
    // colour never runs on past its piece.
    void add(const std::string &s, const char *colour = nullptr) {
        if (colour)
            text_ += colour;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // UTF-8 continuation bytes have the form 10xxxxxx and add no width. The cut falls only
            // where a character starts, so the three bytes of kLight stay together and count as
            // one.
            bool starts_character = (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80;
            if (starts_character && width_ == limit_)
                break;
            width_ += starts_character;
            text_ += s[i];
        }
        if (colour)
            text_ += "\x1b[0m";
    }
    const std::string &text() const { return text_; }

private:
    std::string text_;
    unsigned width_ = 0, limit_;
};

}  // namespace

// The smallest scale, and so the sharpest picture, that leaves room below the panel. When none
// fits, the result is kMaxScale and draw_panel clips.
unsigned TerminalScreen::scale_for(TerminalSize size) {
    for (unsigned s = 1; s < kMaxScale; ++s)
        if (panel_columns(s) <= size.columns && panel_rows(s) + kLinesBelow <= size.rows)
            return s;
    return kMaxScale;
}

std::uint8_t TerminalScreen::grey_index(unsigned brightness) {
    // The palette's greys: 16 black, 232..255 from 8 to 238 in steps of 10, 231 white.
    if (brightness < 4)
        return 16;
    if (brightness > 246)
        return 231;
    // Rounds to the nearest grey: 128 gives (120 + 5) / 10 = 12, index 244. The lower bound of 8
    // keeps the unsigned subtraction from wrapping for 4 to 7, and the cap at 23 holds 246 at
    // index 255.
    unsigned step = std::min((std::max(brightness, 8u) - 8 + 5) / 10, 23u);
    return static_cast<std::uint8_t>(232 + step);
}

std::string TerminalScreen::update(TerminalSize size, const TerminalContent &content) {
    std::string out;
    if (size != size_) {
        size_ = size;
        scale_ = scale_for(size);
        cells_.assign(std::size_t{panel_columns(scale_)} * panel_rows(scale_), kNotDrawn);
        // The one-NUL string differs from an empty line, so even blank lines are drawn once after
        // a resize.
        lines_.assign(size.rows > panel_rows(scale_) ? size.rows - panel_rows(scale_) : 0, std::string(1, '\0'));
        out += "\x1b[0m\x1b[2J";
    }
    if (content.panel)
        draw_panel(out, *content.panel);
    std::vector<std::string> lines{status_line(content)};
    // The size test also keeps size() - 1 from wrapping when no row is left under the panel.
    if (content.console && lines_.size() > 1)
        for (std::string &line : console_tail(*content.console, lines_.size() - 1, size_.columns))
            lines.push_back(std::move(line));
    // Missing lines become empty, which erases older text on their rows; with no rows left the
    // status line is dropped too.
    lines.resize(lines_.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        draw_line(out, static_cast<unsigned>(i), lines[i]);
    if (!out.empty())
        out += "\x1b[0m";
    return out;
}

void TerminalScreen::draw_panel(std::string &out, const Panel::Picture &panel) {
    const unsigned columns = panel_columns(scale_), rows = panel_rows(scale_), pixel_rows = panel_pixel_rows(scale_);
    const unsigned shown_columns = std::min(columns, size_.columns), shown_rows = std::min(rows, size_.rows);
    // No palette index is -1, so the first cell drawn sets both colours.
    int fg = -1, bg = -1;
    for (unsigned row = 0; row < shown_rows; ++row) {
        bool placed = false;  // the cursor stands at the next cell of this row
        for (unsigned column = 0; column < shown_columns; ++column) {
            unsigned upper = grey_index(block_brightness(panel, scale_, column, 2 * row));
            // With an odd number of pixel rows the last character has no lower block, and that
            // half is shown white.
            unsigned lower = 2 * row + 1 < pixel_rows ? grey_index(block_brightness(panel, scale_, column, 2 * row + 1))
                                                      : grey_index(255);
            std::uint32_t cell = upper << 8 | lower;
            std::uint32_t &drawn = cells_[std::size_t{row} * columns + column];
            if (drawn == cell) {
                // A skipped cell leaves the cursor behind, so the next changed cell must position
                // it again.
                placed = false;
                continue;
            }
            drawn = cell;
            if (!placed)
                move_to(out, row, column);
            placed = true;
            if (static_cast<int>(upper) != fg)
                out += "\x1b[38;5;" + std::to_string(fg = static_cast<int>(upper)) + 'm';
            if (static_cast<int>(lower) != bg)
                out += "\x1b[48;5;" + std::to_string(bg = static_cast<int>(lower)) + 'm';
            out += kUpperHalf;
        }
    }
}

void TerminalScreen::draw_line(std::string &out, unsigned index, const std::string &line) {
    if (lines_[index] == line)
        return;
    lines_[index] = line;
    move_to(out, panel_rows(scale_) + index, 0);
    // The reset before the final erase clears the rest of the row in the default background.
    out += "\x1b[0m" + line + "\x1b[0m\x1b[K";
}

std::string TerminalScreen::status_line(const TerminalContent &content) const {
    StyledLine line(size_.columns);
    if (!content.status.empty())
        line.add(content.status + " | ");
    line.add("LEDs L");
    line.add(kLight, content.leds[0] ? kLitColour : kDarkColour);
    line.add(" R");
    line.add(kLight, content.leds[1] ? kLitColour : kDarkColour);
    line.add(" | digit ");
    // Without a digit, 0xff shows as a dim dash and other segment values as raw hex, such as 0x5b.
    if (content.digit) {
        line.add(std::string(1, "0123456789ABCDEF"[*content.digit & 0xf]), kLitColour);
    } else if (content.segments == 0xff) {
        line.add("-", kDarkColour);
    } else {
        char pattern[8];
        std::snprintf(pattern, sizeof pattern, "0x%02x", content.segments);
        line.add(pattern, kLitColour);
    }
    line.add(" | " + content.note);
    return line.text();
}

}  // namespace tarvo
