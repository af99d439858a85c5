/*
 * Paints a picture of the board onto a canvas and tells which key or button lies under a point.
 * Each call of draw_board paints the whole picture, background first, from the devices' present
 * state and the caller's ViewState. Drawing and hit testing take their rectangles from the same
 * key() and kButtons, so a control moved there moves in both. The number input_at returns is also
 * the control's index in ViewState::held, which draw_inputs reads.
 */
#include "frontends/board_view.h"

#include "board.h"
#include "devices/leds.h"
#include "devices/panel.h"
#include "devices/segs.h"
#include "frontends/interactive.h"

namespace tarvo {

namespace {

using namespace view;

constexpr Rgb kBoardGreen{0x1d, 0x4d, 0x33};
constexpr Rgb kSilkscreen{0xe6, 0xe8, 0xdc};
constexpr Rgb kBezelColour{0x16, 0x18, 0x18};
constexpr Rgb kKeyFace{0xd6, 0xd6, 0xce}, kKeyHeld{0x80, 0x84, 0x7c}, kKeyText{0x20, 0x22, 0x20};
constexpr Rgb kConsoleBack{0x0c, 0x0e, 0x0c}, kConsoleText{0xb8, 0xe0, 0xb0}, kMessageText{0xf0, 0xd0, 0x60};

// The bezel reaches 8 pixels past the panel on each side, so its size grows by 16; the console
// sits 12 below it at the same width.
constexpr Rect kBezel{kPanel.x - 8, kPanel.y - 8, kPanel.w + 16, kPanel.h + 16};
constexpr Rect kDigitBox{kDigitX - 14, kDigitY - 16, 88, 136};
constexpr Rect kConsole{kBezel.x, kBezel.y + kBezel.h + 12, kBezel.w, 98};
constexpr int kText = 2;  // scale of the labels and console text
constexpr int kLine = 18;  // line pitch of that text
// Left edge of the keypad heading and of the help text.
constexpr int kColumnX = 692;

// Text larger than `r` is not cut to it but runs over on both sides alike.
void centred_text(Canvas &canvas, const Rect &r, const std::string &s, int scale, Rgb colour) {
    canvas.text(r.centre_x() - Canvas::text_width(s, scale) / 2, r.centre_y() - Canvas::text_height(scale) / 2, s,
                scale, colour);
}

void draw_panel(Canvas &canvas, const Panel &panel) {
    // The bezel has to come first, as the panel's pixels, each a square of kPanelScale a side, are
    // painted over its middle.
    canvas.fill(kBezel, kBezelColour);
    const Panel::Picture &pixels = panel.pixels();
    for (int y = 0; y < static_cast<int>(Panel::kHeight); ++y)
        for (int x = 0; x < static_cast<int>(Panel::kWidth); ++x)
            canvas.fill({kPanel.x + x * kPanelScale, kPanel.y + y * kPanelScale, kPanelScale, kPanelScale},
                        panel_colour(pixels[static_cast<std::size_t>(y) * Panel::kWidth + static_cast<std::size_t>(x)]));
}

void draw_leds(Canvas &canvas, const Leds &leds) {
    canvas.text(kLeds[0].x + 4, kLeds[0].y - 28, "LEDS", kText, kSilkscreen);
    const char *labels[2] = {"L", "R"};
    for (unsigned i = 0; i < 2; ++i) {
        const Rect &r = kLeds[i];
        // The larger disc goes first and stays visible as a ring 2 pixels wide around the light.
        canvas.disc(r.centre_x(), r.centre_y(), kLedRadius + 2, kBezelColour);
        canvas.disc(r.centre_x(), r.centre_y(), kLedRadius, leds.lit(i) ? kLit : kDark);
        centred_text(canvas, {r.x, r.y + r.h + 6, r.w, 14}, labels[i], kText, kSilkscreen);
    }
}

void draw_digit(Canvas &canvas, std::uint8_t pattern) {
    canvas.fill(kDigitBox, kBezelColour);
    // A set bit turns its segment off: 0x00 lights every segment, and 0x01 darkens just what is on
    // bit 0.
    for (const DigitSegment &s : kSegments)
        canvas.fill(s.rect, pattern & (1u << s.bit) ? kDark : kLit);
}

void draw_control(Canvas &canvas, const Rect &r, const std::string &label, int scale, bool held) {
    // Painted before the face and shifted 2 right and 3 down, so that only its right and lower
    // edges stay visible.
    canvas.fill({r.x + 2, r.y + 3, r.w, r.h}, kBezelColour);  // shadow
    canvas.fill(r, held ? kKeyHeld : kKeyFace);
    centred_text(canvas, r, label, scale, kKeyText);
}

void draw_inputs(Canvas &canvas, const ViewState &state) {
    canvas.text(kColumnX, key(0).y - 18, "KEYPAD", kText, kSilkscreen);
    // The key's number picks its label from the string, so key 10 reads A.
    for (unsigned k = 0; k < kKeypadKeys; ++k)
        draw_control(canvas, key(k), std::string(1, "0123456789ABCDEF"[k]), 3, state.held[k]);
    const char *names[2] = {"PB LEFT", "PB RIGHT"}, *keys[2] = {"Z", "X"};
    for (unsigned i = 0; i < 2; ++i) {
        draw_control(canvas, kButtons[i], names[i], kText, state.held[kPushLeft + i]);
        centred_text(canvas, {kButtons[i].x, kButtons[i].y + kButtons[i].h + 6, kButtons[i].w, 14}, keys[i], kText,
                     kSilkscreen);
    }
}

void draw_console(Canvas &canvas, const std::string &console, const std::string &message) {
    canvas.fill(kConsole, kConsoleBack);
    const int columns = (kConsole.w - 16) / Canvas::glyph_advance(kText);
    // 98 / 18 gives 5 rows, which leaves 4 for the console and puts the message 4 * 18 = 72 pixels
    // below its first line.
    const std::size_t rows = static_cast<std::size_t>(kConsole.h / kLine) - 1;  // the last row is the message's
    int y = kConsole.y + 6;
    for (const std::string &line : console_tail(console, rows, static_cast<std::size_t>(columns))) {
        canvas.text(kConsole.x + 8, y, line, kText, kConsoleText);
        y += kLine;
    }
    canvas.text(kConsole.x + 8, kConsole.y + 6 + static_cast<int>(rows) * kLine,
                message.substr(0, static_cast<std::size_t>(columns)), kText, kMessageText);
}

void draw_help(Canvas &canvas, const std::string &status) {
    // Starts level with the console's first row and keeps the same pitch, so the status and the
    // four help lines stand beside the console's five rows.
    int y = kConsole.y + 6;
    canvas.text(kColumnX, y, status, kText, kMessageText);
    for (const char *line : {"0-9 A-F  keypad", "Z X      buttons", "P pause  F12/S shot", "Esc      quit"}) {
        y += kLine;
        canvas.text(kColumnX, y, line, kText, kSilkscreen);
    }
}

}  // namespace

void draw_board(Canvas &canvas, Board &board, const ViewState &state) {
    canvas.fill({0, 0, canvas.width(), canvas.height()}, kBoardGreen);
    draw_panel(canvas, board.panel());
    draw_leds(canvas, board.leds());
    draw_digit(canvas, board.segs().pattern());
    draw_inputs(canvas, state);
    draw_console(canvas, board.console(), state.message);
    draw_help(canvas, state.status);
}

std::optional<unsigned> input_at(int x, int y) {
    // The first rectangle that holds the point wins, keys before buttons; a point outside them all
    // gives nothing.
    for (unsigned k = 0; k < kKeypadKeys; ++k)
        if (key(k).contains(x, y))
            return k;
    for (unsigned i = 0; i < 2; ++i)
        if (kButtons[i].contains(x, y))
            return kPushLeft + i;
    return std::nullopt;
}

}  // namespace tarvo
