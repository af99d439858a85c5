// The terminal's screen as escape codes: what TERM and NO_COLOR make of a terminal, the panel
// without colours, and a terminal too small for a legible panel, which is told so instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ui/terminal_screen.h"

namespace tarvo {
namespace {

// TERM=dumb outranks NO_COLOR: the pair stays Dumb rather than turning Monochrome. NO_COLOR only
// takes the greys from a terminal that would have had them, as the two xterm-256color cases show.
TEST(TerminalKind, FollowsTermAndNoColor) {
    struct Case {
        const char *term;
        bool no_color;
        TerminalKind want;
    } cases[] = {
        {"", false, TerminalKind::Dumb},
        {"dumb", false, TerminalKind::Dumb},
        {"dumb", true, TerminalKind::Dumb},
        {"xterm-256color", false, TerminalKind::Grey256},
        {"screen", false, TerminalKind::Grey256},
        {"xterm-256color", true, TerminalKind::Monochrome},
        {"vt100", false, TerminalKind::Monochrome},
        {"xterm-mono", false, TerminalKind::Monochrome},
        {"wy50-m", false, TerminalKind::Monochrome},
    };
    for (const Case &c : cases)
        EXPECT_EQ(terminal_kind(c.term, c.no_color), c.want) << "TERM=" << c.term << (c.no_color ? " NO_COLOR=1" : "");
}

// The first "select graphic rendition" code in `out` that sets a colour (30-49, 90-107), if any.
std::string colour_code(const std::string &out) {
    // Stepping by 2 moves past the "ESC[" just found, also after a `continue`; without it the same
    // sequence would be found forever.
    for (std::size_t at = 0; (at = out.find("\x1b[", at)) != std::string::npos; at += 2) {
        std::size_t end = out.find_first_not_of("0123456789;", at + 2);
        // Only a final 'm' sets a rendition. A cursor move such as "ESC[40;1H" ends in 'H' and
        // must not pass for background 40.
        if (end == std::string::npos || out[end] != 'm')
            continue;
        std::string code = out.substr(at + 2, end - at - 2);
        // For "1;31" the passes read 1, then 31, which is returned. The clamp in `stop` makes the
        // last `start` size + 1, which ends the loop; `<=` still gives an empty code its one pass.
        for (std::size_t start = 0; start <= code.size();) {
            std::size_t stop = std::min(code.find(';', start), code.size());
            // An omitted parameter means 0 (reset), and std::stoi would throw on an empty string.
            int n = stop > start ? std::stoi(code.substr(start, stop - start)) : 0;
            // 38 and 48 lie in the range, so "38;5;244" is caught at its first number.
            if ((n >= 30 && n <= 49) || (n >= 90 && n <= 107))
                return "ESC[" + code + "m";
            start = stop + 1;
        }
    }
    return "";
}

// A white panel with its top two rows black: at half size, the first row of cells is the upper
// halves, and the rest is blank.
TEST(TerminalScreen, WithoutColoursShowsThePanelInShadesAndHalvesAndNoColourCode) {
    Panel::Picture panel{};
    for (unsigned x = 0; x < 2 * Panel::kWidth; ++x)
        panel[x] = 15;
    std::string console = "tecla:";
    // The content points at `panel` and `console`, so both must outlive the updates. 0xff is the
    // digit expected as "-" below.
    TerminalContent content{&panel, {true, false}, 0xff, std::nullopt, "100% speed", "keys", &console};
    TerminalScreen screen(false);
    std::string out = screen.update({200, 80}, content);

    std::string upper_halves;
    for (int k = 0; k < 160; ++k)
        upper_halves += "\xe2\x96\x80";
    EXPECT_NE(out.find("\x1b[1;1H" + upper_halves), std::string::npos) << "the top row of cells";
    EXPECT_NE(out.find("\x1b[2;1H "), std::string::npos) << "a blank cell under it";
    EXPECT_NE(out.find("LEDs L\xe2\x97\x8f R\xe2\x97\x8b | digit -"), std::string::npos) << "lit and dark LEDs";
    EXPECT_EQ(colour_code(out), "") << "a colour code";
    // This needs the same `screen` object: the second update is compared with what the first one
    // sent.
    EXPECT_EQ(screen.update({200, 80}, content), "") << "nothing changed";
}

TEST(TerminalScreen, ATerminalTooSmallForALegiblePanelSaysHowBigAOneIsNeeded) {
    Panel::Picture panel{};
    std::string console = "line 1\nline 2\n";
    TerminalContent content{&panel, {}, 0xff, std::nullopt, "100% speed", "keys", &console};
    struct Case {
        TerminalSize size;
        bool legible;
    } cases[] = {{{80, 24}, false}, {{106, 60}, false}, {{200, 43}, false}, {{107, 44}, true}, {{200, 80}, true}};
    // 106 x 60 is one column short and 200 x 43 one row short, so each limit is tested alone; 107
    // x 44 just fits.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size.columns) + " x " + std::to_string(c.size.rows));
        // A fresh screen for each size, so nothing is left out as already drawn.
        TerminalScreen screen;
        std::string out = screen.update(c.size, content);
        bool picture = out.find("\xe2\x96\x80") != std::string::npos;
        bool told = out.find("The panel needs a terminal of 107 x 44 or more to be legible;") != std::string::npos;
        EXPECT_EQ(picture, c.legible);
        EXPECT_EQ(told, !c.legible);
        if (c.legible)
            continue;
        EXPECT_NE(out.find("this one is " + std::to_string(c.size.columns) + " x " + std::to_string(c.size.rows) +
                           ": enlarge it, or make its font smaller."),
                  std::string::npos);
        EXPECT_NE(out.find("\x1b[4;1H\x1b[0m100% speed"), std::string::npos) << "the status line under the message";
        EXPECT_NE(out.find("\x1b[6;1H\x1b[0mline 2"), std::string::npos) << "the console under it";
    }
}

}  // namespace
}  // namespace tarvo
