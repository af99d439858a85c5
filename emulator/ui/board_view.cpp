/*
 * Draws the board onto a canvas piece by piece, comparing what the board and the view state hold
 * now with a stored copy of what was last drawn. The first update has no such copy, so it paints
 * the static parts and then each changing part. Later updates repaint a part when its value
 * differs, store the new value in the same step and list its area for the caller. The rectangles
 * used for painting keys and buttons also serve the point lookup, so a control is hit where it is
 * drawn.
 */
#include "ui/board_view.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "board/board.h"
#include "devices/leds.h"
#include "devices/segs.h"
#include "ui/interactive.h"

namespace tarvo {

namespace {

using namespace view;

constexpr Rgb kBoardGreen{0x1d, 0x4d, 0x33};
constexpr Rgb kSilkscreen{0xe6, 0xe8, 0xdc};
constexpr Rgb kBezelColour{0x16, 0x18, 0x18};
constexpr Rgb kKeyFace{0xd6, 0xd6, 0xce}, kKeyHeld{0x80, 0x84, 0x7c}, kKeyText{0x20, 0x22, 0x20};
constexpr Rgb kConsoleBack{0x0c, 0x0e, 0x0c}, kConsoleText{0xb8, 0xe0, 0xb0}, kMessageText{0xf0, 0xd0, 0x60};

constexpr Rect kBezel{kPanel.x - 8, kPanel.y - 8, kPanel.w + 16, kPanel.h + 16};
// The segments span 60 by 104 pixels, which leaves a margin of 14 at the sides and 16 above and
// below.
constexpr Rect kDigitBox{kDigitX - 14, kDigitY - 16, 88, 136};
constexpr int kText = 2;  // scale of the labels and console text
constexpr int kColumnX = 692;
// The status, the speaker, the sound's trouble and the history, one line each, then the key help.
constexpr Rect kStatusArea{kColumnX, kConsole.y, kWidth - kColumnX - 8, 4 * kLine + 4};
constexpr const char *kHelp[] = {"0-9 A-F  keypad",  "Z X      buttons", "P pause  F12/S shot",
                                 "+ -      speaker", "PgUp/Dn  console", "Esc      quit"};
// The 16 pixels are the margin of 8 on each side; draw_console starts its text at the left one.
const int kConsoleColumns = (kConsole.w - 16) / Canvas::glyph_advance(kText);

void centred_text(Canvas &canvas, const Rect &r, const std::string &s, int scale, Rgb colour) {
    canvas.text(r.centre_x() - Canvas::text_width(s, scale) / 2, r.centre_y() - Canvas::text_height(scale) / 2, s,
                scale, colour);
}

void draw_pixel(Canvas &canvas, const Panel::Picture &picture, unsigned x, unsigned y) {
    canvas.fill({kPanel.x + static_cast<int>(x) * kPanelScale, kPanel.y + static_cast<int>(y) * kPanelScale,
                 kPanelScale, kPanelScale},
                panel_colour(picture[y * Panel::kWidth + x]));
}

void draw_led(Canvas &canvas, unsigned i, bool lit) {
    const Rect &r = kLeds[i];
    canvas.disc(r.centre_x(), r.centre_y(), kLedRadius + 2, kBezelColour);
    canvas.disc(r.centre_x(), r.centre_y(), kLedRadius, lit ? kLit : kDark);
}

// The bezel disc has radius 14 around the centre of a 24-pixel square, so it covers 29 pixels from
// 2 before the square: hence the 2 and the 5.
Rect led_area(unsigned i) { return {kLeds[i].x - 2, kLeds[i].y - 2, kLeds[i].w + 5, kLeds[i].h + 5}; }

// A clear bit lights its segment: 0x9f clears bits 5 and 6 and lights the two right-hand bars. Bit
// 4 belongs to no segment.
void draw_digit(Canvas &canvas, std::uint8_t pattern) {
    canvas.fill(kDigitBox, kBezelColour);
    for (const DigitSegment &s : kSegments)
        canvas.fill(s.rect, pattern & (1u << s.bit) ? kDark : kLit);
}

// A key or a button with its shadow.
Rect control_area(const Rect &r) { return {r.x, r.y, r.w + 2, r.h + 3}; }

// Where a key or a button is drawn.
Rect area_of(Input input) { return is_key(input) ? view::key(index_of(input)) : kButtons[index_of(input)]; }

void draw_control(Canvas &canvas, Input input, bool held) {
    const bool key = is_key(input);
    const Rect r = area_of(input);
    // The shadow goes first so that the face covers all but its right and lower edges. Its offset
    // of 2 and 3 must match control_area, or the reported area would miss part of it.
    canvas.fill({r.x + 2, r.y + 3, r.w, r.h}, kBezelColour);  // shadow
    canvas.fill(r, held ? kKeyHeld : kKeyFace);
    const char *names[2] = {"PB LEFT", "PB RIGHT"};
    centred_text(canvas, r, key ? std::string(1, "0123456789ABCDEF"[index_of(input)]) : names[index_of(input)],
                 key ? 3 : kText, kKeyText);
}

// Expects the rows console_text builds: kConsoleRows of console text, then the message, which the
// index test gives its own colour.
void draw_console(Canvas &canvas, const std::vector<std::string> &rows) {
    canvas.fill(kConsole, kConsoleBack);
    for (std::size_t i = 0; i < rows.size(); ++i)
        canvas.text(kConsole.x + 8, kConsole.y + 6 + static_cast<int>(i) * kLine, rows[i], kText,
                    i < kConsoleRows ? kConsoleText : kMessageText);
}

void draw_status(Canvas &canvas, const std::array<std::string, 4> &lines) {
    canvas.fill(kStatusArea, kBoardGreen);
    // The order is that of the array built in update: the speaker (1) and the history (3) take the
    // label colour, the status (0) and the sound trouble (2) the message colour.
    for (std::size_t i = 0; i < lines.size(); ++i)
        canvas.text(kColumnX, kStatusArea.y + 6 + static_cast<int>(i) * kLine, lines[i], kText,
                    i == 1 || i == 3 ? kSilkscreen : kMessageText);
}

}  // namespace

BoardView::BoardView() : canvas_(kWidth, kHeight) {}

// The board, its labels and the key help: what never changes.
void BoardView::draw_static() {
    canvas_.fill({0, 0, kWidth, kHeight}, kBoardGreen);
    canvas_.fill(kBezel, kBezelColour);
    canvas_.text(kLeds[0].x + 4, kLeds[0].y - 28, "LEDS", kText, kSilkscreen);
    const char *labels[2] = {"L", "R"};
    for (unsigned i = 0; i < 2; ++i)
        centred_text(canvas_, {kLeds[i].x, kLeds[i].y + kLeds[i].h + 6, kLeds[i].w, 14}, labels[i], kText, kSilkscreen);
    canvas_.text(kColumnX, key(0).y - 18, "KEYPAD", kText, kSilkscreen);
    const char *keys[2] = {"Z", "X"};
    for (unsigned i = 0; i < 2; ++i)
        centred_text(canvas_, {kButtons[i].x, kButtons[i].y + kButtons[i].h + 6, kButtons[i].w, 14}, keys[i], kText,
                     kSilkscreen);
    // The status area ends at 524 + 76 = 600, so the help starts at 602 and its six lines of 18
    // end at 710, just inside the canvas height of 714.
    int y = kStatusArea.y + kStatusArea.h + 2;
    for (const char *line : kHelp) {
        canvas_.text(kColumnX, y, line, kText, kSilkscreen);
        y += kLine;
    }
}

std::vector<Rect> BoardView::update(Board &board, const ViewState &state) {
    const bool first = !shown_;
    if (first) {
        draw_static();
        // Must be set before update_panel, which dereferences shown_. Its default values may equal
        // the board's real ones, so the tests below also ask for `first`.
        shown_ = Shown{};
    }
    Shown &shown = *shown_;
    std::vector<Rect> drawn;
    update_panel(board.panel().pixels(), drawn);
    for (unsigned i = 0; i < 2; ++i) {
        bool lit = board.leds().lit(i);
        if (first || lit != shown.leds[i]) {
            draw_led(canvas_, i, shown.leds[i] = lit);
            drawn.push_back(led_area(i));
        }
    }
    if (std::uint8_t pattern = board.segs().pattern(); first || pattern != shown.digit) {
        draw_digit(canvas_, shown.digit = pattern);
        drawn.push_back(kDigitBox);
    }
    for (Input input : kInputs)
        if (first || state.held[input] != shown.held[input]) {
            draw_control(canvas_, input, shown.held[input] = state.held[input]);
            drawn.push_back(control_area(area_of(input)));
        }
    // console_text runs on each update, even if nothing is redrawn, because it also sets
    // console_back_.
    if (auto console = console_text(board.console(), state); first || console != shown.console) {
        draw_console(canvas_, shown.console = std::move(console));
        drawn.push_back(kConsole);
    }
    if (std::array<std::string, 4> status{state.status, state.speaker, state.sound_trouble, state.history};
        first || status != shown.status) {
        draw_status(canvas_, shown.status = std::move(status));
        drawn.push_back(kStatusArea);
    }
    // One rectangle for the whole canvas also covers the labels and key help, which have no entry
    // in `drawn`.
    if (first)
        return {{0, 0, kWidth, kHeight}};
    return drawn;
}

// Only the rows and columns between the first and the last pixel that changed are drawn again.
void BoardView::update_panel(const Panel::Picture &picture, std::vector<Rect> &drawn) {
    std::vector<std::uint8_t> &shown = shown_->panel;
    // The bounds start inside out, so y0 stays above y1 if no row differs, and the first differing
    // row sets them all.
    unsigned x0 = Panel::kWidth, x1 = 0, y0 = Panel::kHeight, y1 = 0;
    for (unsigned y = 0; y < Panel::kHeight; ++y) {
        const std::uint8_t *row = &picture[y * Panel::kWidth];
        if (!shown.empty() && std::memcmp(row, &shown[y * Panel::kWidth], Panel::kWidth) == 0)
            continue;
        unsigned first = 0, last = Panel::kWidth - 1;
        // The copy is empty before the first drawing, and then each row counts as changed over its
        // full width. Otherwise memcmp has found a difference in this row, so both scans stop at a
        // differing pixel without a bounds check.
        if (!shown.empty()) {
            while (row[first] == shown[y * Panel::kWidth + first])
                ++first;
            while (row[last] == shown[y * Panel::kWidth + last])
                --last;
        }
        x0 = std::min(x0, first), x1 = std::max(x1, last);
        y0 = std::min(y0, y), y1 = y;
    }
    if (y0 > y1)
        return;
    for (unsigned y = y0; y <= y1; ++y)
        for (unsigned x = x0; x <= x1; ++x)
            draw_pixel(canvas_, picture, x, y);
    // Copying the whole picture is right although only a box was drawn, since the pixels outside
    // it equal the copy already.
    shown.assign(picture.begin(), picture.end());
    // Panel pixels become canvas pixels here: a single change at (10, 5) gives x 24 + 20 = 44, y
    // 24 + 10 = 34 and a size of 2 by 2.
    drawn.push_back({kPanel.x + static_cast<int>(x0) * kPanelScale, kPanel.y + static_cast<int>(y0) * kPanelScale,
                     static_cast<int>(x1 - x0 + 1) * kPanelScale, static_cast<int>(y1 - y0 + 1) * kPanelScale});
}

// The console's lines the pane shows, scrolled back as asked but not past the first, and the
// message line under them.
std::vector<std::string> BoardView::console_text(const std::string &console, const ViewState &state) {
    // Capped so that adding kConsoleRows below cannot wrap around to a small number.
    const std::size_t back = std::min(state.console_back, std::numeric_limits<std::size_t>::max() / 2);
    std::vector<std::string> lines =
        console_tail(console, kConsoleRows + back, static_cast<std::size_t>(kConsoleColumns));
    // If 20 lines come back for a scroll of 50, the scroll stops at 20 - 8 = 12; `end` is then 8
    // and the pane shows the first eight lines.
    console_back_ = lines.size() > kConsoleRows ? std::min(back, lines.size() - kConsoleRows) : 0;
    std::size_t end = lines.size() - console_back_;
    std::vector<std::string> rows(lines.begin() + static_cast<std::ptrdiff_t>(end - std::min(end, kConsoleRows)),
                                  lines.begin() + static_cast<std::ptrdiff_t>(end));
    // A short console is padded with empty rows, which keeps the message at index kConsoleRows
    // where draw_console expects it.
    rows.resize(kConsoleRows);
    std::string message = state.message;
    // The scroll hint gives way to a message from the caller.
    if (message.empty() && console_back_ > 0)
        message = std::to_string(console_back_) + " lines back: PgDn or End for the latest";
    rows.push_back(message.substr(0, static_cast<std::size_t>(kConsoleColumns)));
    return rows;
}

// Tests the face of each control without its shadow, so a point on the shadow alone finds nothing.
std::optional<Input> input_at(int x, int y) {
    for (Input input : kInputs)
        if (area_of(input).contains(x, y))
            return input;
    return std::nullopt;
}

}  // namespace tarvo
