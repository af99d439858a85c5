/*
 * Turns a terminal size and the content to show into a string of escape codes, which the caller
 * has to send to the terminal. A change of size picks a new scale, resets the record of what is
 * drawn and clears the screen. The picture is then compared cell by cell with cells_, and the text
 * lines one by one with lines_, and only differences add to the output. Both records are updated
 * as the codes are made, so a string that never reaches the terminal leaves them out of step with
 * it.
 */
#include "ui/terminal_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ui/interactive.h"

namespace tarvo {

namespace {

constexpr unsigned kMaxScale = 16;
// No real cell has this value: a coloured one fits in 16 bits and a monochrome one is at most 6,
// so a cell marked with it is always drawn.
constexpr std::uint32_t kNotDrawn = ~std::uint32_t{0};
constexpr unsigned kLinesBelow = 4;                 // the status line and at least three console lines
constexpr const char *kUpperHalf = "\xe2\x96\x80";  // '▀'
constexpr const char *kLight = "\xe2\x97\x8f";      // '●'
constexpr const char *kUnlit = "\xe2\x97\x8b";      // '○'
constexpr const char *kLitColour = "\x1b[1;38;5;196m", *kDarkColour = "\x1b[38;5;52m";
// Without colours: the shades from light to dark, then the upper and the lower half block.
constexpr const char *kMonoGlyphs[] = {" ",        "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x96\x88",
                                       kUpperHalf, "\xe2\x96\x84"};
constexpr unsigned kUpperGlyph = 5, kLowerGlyph = 6;
constexpr unsigned kTooSmallRows = 3;  // two lines saying so, and a blank one

// Rounding up keeps a partly filled block at the right or bottom edge: 320 pixels at scale 3 give
// 107 columns, the last one only 2 pixels wide.
unsigned ceil_div(unsigned a, unsigned b) { return (a + b - 1) / b; }
unsigned panel_columns(unsigned scale) { return ceil_div(Panel::kWidth, scale); }
unsigned panel_pixel_rows(unsigned scale) { return ceil_div(Panel::kHeight, scale); }
unsigned panel_rows(unsigned scale) { return ceil_div(panel_pixel_rows(scale), 2); }

// Rows and columns count from 0 here, but from 1 in the escape code.
void move_to(std::string &out, unsigned row, unsigned column) {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// The mean brightness (0 black .. 255 white) of the panel's scale x scale block at (bx, by).
unsigned block_brightness(const Panel::Picture &panel, unsigned scale, unsigned bx, unsigned by) {
    // The block must start inside the panel, or there is nothing to average and the division below
    // fails. The upper bounds are clipped for partial blocks at the edges.
    unsigned x0 = bx * scale, x1 = std::min(x0 + scale, Panel::kWidth);
    unsigned y0 = by * scale, y1 = std::min(y0 + scale, Panel::kHeight);
    unsigned sum = 0;
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = x0; x < x1; ++x)
            sum += 255 - 17 * (panel[y * Panel::kWidth + x] & 0xf);
    unsigned count = (x1 - x0) * (y1 - y0);
    // Adding half the count rounds to the nearest value instead of down.
    return (sum + count / 2) / count;
}

// The glyph that shows two pixels of these brightnesses in the terminal's own colours: a shade
// when they are alike, the darker one's half when they differ by half the range or more.
unsigned mono_glyph(unsigned upper, unsigned lower) {
    // From here on the values are darkness, 0 white to 255 black, to match the order of the
    // shades.
    int u = 255 - static_cast<int>(upper), l = 255 - static_cast<int>(lower);
    if (std::abs(u - l) >= 128)
        return u > l ? kUpperGlyph : kLowerGlyph;
    // Maps the summed darkness, 0 to 510, to a shade from 0 to 4, rounded: 200 and 100 give (600 +
    // 127) / 255 = 2, the middle shade.
    return static_cast<unsigned>(((u + l) * 2 + 127) / 255);
}

// A line of text with colours, cut at a number of visible characters.
class StyledLine {
public:
    explicit StyledLine(unsigned limit) : limit_(limit) {}
    void add(const std::string &s, const char *colour = nullptr) {
        if (colour)
            text_ += colour;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // UTF-8 continuation bytes have the form 10xxxxxx and take no width, so a character of
            // several bytes is kept whole or dropped whole. Colour codes are added outside this
            // loop and don't count either.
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

TerminalKind terminal_kind(std::string_view term, bool no_color) {
    // Tested first, so that a terminal without cursor movement stays Dumb even when no_color is
    // set.
    if (term.empty() || term == "dumb")
        return TerminalKind::Dumb;
    if (no_color || term.starts_with("vt") || term.ends_with("-m") || term.ends_with("-mono"))
        return TerminalKind::Monochrome;
    return TerminalKind::Grey256;
}

// Tries the finest scale first. An 80 x 24 terminal gets 6: 54 columns, and 20 rows plus 4. When
// nothing fits the result is kMaxScale, which legible() rejects.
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
    // Raising the brightness to 8 keeps the subtraction from wrapping for 4 to 7. The cap matters
    // at 244 to 246, which would otherwise give step 24 and overflow the byte. 128 gives step 12,
    // index 244.
    unsigned step = std::min((std::max(brightness, 8u) - 8 + 5) / 10, 23u);
    return static_cast<std::uint8_t>(232 + step);
}

unsigned TerminalScreen::top_rows() const {
    // Never more than the terminal's rows, so that update() can subtract it from them without
    // wrapping.
    return std::min(legible() ? panel_rows(scale_) : kTooSmallRows, size_.rows);
}

std::vector<std::string> TerminalScreen::too_small_lines() const {
    std::vector<std::string> lines = {
        "The panel needs a terminal of " + std::to_string(panel_columns(kMostLegibleScale)) + " x " +
            std::to_string(panel_rows(kMostLegibleScale) + kLinesBelow) + " or more to be legible;",
        "this one is " + std::to_string(size_.columns) + " x " + std::to_string(size_.rows) +
            ": enlarge it, or make its font smaller.",
    };
    for (std::string &line : lines)
        line.resize(std::min<std::size_t>(line.size(), size_.columns));
    lines.resize(std::min<std::size_t>(lines.size(), top_rows()));
    return lines;
}

std::string TerminalScreen::update(TerminalSize size, const TerminalContent &content) {
    std::string out;
    if (size != size_) {
        // The size and scale are set first because legible(), top_rows() and too_small_lines()
        // below read them.
        size_ = size;
        scale_ = scale_for(size);
        cells_.assign(legible() ? std::size_t{panel_columns(scale_)} * panel_rows(scale_) : 0, kNotDrawn);
        // A lone NUL differs from an empty line too, so after a resize every line is drawn once.
        lines_.assign(size.rows - top_rows(), std::string(1, '\0'));
        out += "\x1b[0m\x1b[2J";
        if (!legible()) {
            auto lines = too_small_lines();
            for (unsigned row = 0; row < lines.size(); ++row) {
                move_to(out, row, 0);
                out += lines[row];
            }
        }
    }
    if (content.panel && legible())
        draw_panel(out, *content.panel);
    std::vector<std::string> lines{status_line(content)};
    if (content.console && lines_.size() > 1)
        for (std::string &line : console_tail(*content.console, lines_.size() - 1, size_.columns))
            lines.push_back(std::move(line));
    // Pads with empty lines, which wipe text left from before, or drops even the status line when
    // no row is left for it.
    lines.resize(lines_.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        draw_line(out, static_cast<unsigned>(i), lines[i]);
    // Drawing the panel leaves its colours switched on. When nothing changed the string stays
    // empty.
    if (!out.empty())
        out += "\x1b[0m";
    return out;
}

void TerminalScreen::draw_panel(std::string &out, const Panel::Picture &panel) {
    const unsigned columns = panel_columns(scale_), rows = panel_rows(scale_), pixel_rows = panel_pixel_rows(scale_);
    const unsigned shown_columns = std::min(columns, size_.columns), shown_rows = std::min(rows, size_.rows);
    // The colours last set by this call. -1 matches no palette index, so the first cell drawn sets
    // both.
    int fg = -1, bg = -1;
    for (unsigned row = 0; row < shown_rows; ++row) {
        bool placed = false;  // the cursor stands at the next cell of this row
        for (unsigned column = 0; column < shown_columns; ++column) {
            unsigned upper = block_brightness(panel, scale_, column, 2 * row);
            // With an odd number of pixel rows the last cell has no lower block, and white takes
            // its place.
            unsigned lower = 2 * row + 1 < pixel_rows ? block_brightness(panel, scale_, column, 2 * row + 1) : 255;
            // In colour the upper grey is in the high byte and the lower in the low one: black
            // over white is 16 << 8 | 231. Otherwise it is an index into kMonoGlyphs. colours_ is
            // fixed at construction, so the two forms never mix in cells_.
            std::uint32_t cell = colours_ ? grey_index(upper) << 8 | grey_index(lower) : mono_glyph(upper, lower);
            std::uint32_t &drawn = cells_[std::size_t{row} * columns + column];
            if (drawn == cell) {
                // A skipped cell doesn't advance the cursor, so the next changed one has to
                // position it again.
                placed = false;
                continue;
            }
            drawn = cell;
            if (!placed)
                move_to(out, row, column);
            placed = true;
            if (!colours_) {
                out += kMonoGlyphs[cell];
                continue;
            }
            if (static_cast<int>(cell >> 8) != fg)
                out += "\x1b[38;5;" + std::to_string(fg = static_cast<int>(cell >> 8)) + 'm';
            if (static_cast<int>(cell & 0xff) != bg)
                out += "\x1b[48;5;" + std::to_string(bg = static_cast<int>(cell & 0xff)) + 'm';
            out += kUpperHalf;
        }
    }
}

void TerminalScreen::draw_line(std::string &out, unsigned index, const std::string &line) {
    if (lines_[index] == line)
        return;
    lines_[index] = line;
    move_to(out, top_rows() + index, 0);
    // The first reset drops colours left by the panel, and the second comes before the erase so
    // that the cleared rest of the row has the default background.
    out += "\x1b[0m" + line + "\x1b[0m\x1b[K";
}

std::string TerminalScreen::status_line(const TerminalContent &content) const {
    StyledLine line(size_.columns);
    if (!content.status.empty())
        line.add(content.status + " | ");
    const char *lit = colours_ ? kLitColour : nullptr, *dark = colours_ ? kDarkColour : nullptr;
    // In colour both states use the same dot and differ in shade alone; without colours the glyph
    // has to tell them apart.
    auto led = [&](bool on) { line.add(colours_ || on ? kLight : kUnlit, on ? lit : dark); };
    line.add("LEDs L");
    led(content.leds[0]);
    line.add(" R");
    led(content.leds[1]);
    line.add(" | digit ");
    if (content.digit) {
        line.add(std::string(1, "0123456789ABCDEF"[*content.digit & 0xf]), lit);
    } else if (content.segments == 0xff) {
        line.add("-", dark);
    } else {
        char pattern[8];
        std::snprintf(pattern, sizeof pattern, "0x%02x", content.segments);
        line.add(pattern, lit);
    }
    // The note comes last, so a narrow terminal cuts it before the rest.
    line.add(" | " + content.note);
    return line.text();
}

}  // namespace tarvo
