// The window's picture of the board, drawn again only where something changed: each change gives
// exactly its own area, no change gives none, and the picture after any run of updates is the
// one a fresh view draws whole. The console pane scrolls back, but not past the first line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "core/address_map.h"
#include "devices/panel.h"
#include "ui/board_view.h"

namespace tarvo {
namespace {

using namespace map;

std::string text(const Rect &r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
           std::to_string(r.h) + "}";
}

bool inside(const Rect &inner, const Rect &outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

class BoardViewTest : public ::testing::Test {
protected:
    // The one area the update drew, which must hold `within`'s content and lie inside `around`.
    void expect_one_area(const Rect &within, const Rect &around, const char *what) {
        auto areas = view.update(board, state);
        ASSERT_EQ(areas.size(), 1u) << what;
        EXPECT_TRUE(inside(within, areas[0]) && inside(areas[0], around))
            << what << ": drew " << text(areas[0]) << ", want it around " << text(within) << " inside " << text(around);
    }
    void expect_picture_as_drawn_whole() {
        BoardView fresh;
        fresh.update(board, state);
        auto a = view.canvas().pixels(), b = fresh.canvas().pixels();
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "the updated picture has stale pixels";
    }

    Board board;
    BoardView view;
    ViewState state;
};

TEST_F(BoardViewTest, DrawsEverythingFirstThenOnlyWhatChanged) {
    auto first = view.update(board, state);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(text(first[0]), text({0, 0, view::kWidth, view::kHeight}));
    EXPECT_TRUE(view.update(board, state).empty()) << "nothing changed";

    // The right LED lit, the way the firmware does it: port B bit 10 an output, driven low.
    board.device_write(PCONB, 0x14f);
    board.device_write(PDATB, 0x200);
    expect_one_area(view::kLeds[1], {view::kLeds[1].x - 4, view::kLeds[1].y - 4, 32, 32}, "the right LED");
    EXPECT_EQ(view.canvas().at(view::kLeds[1].centre_x(), view::kLeds[1].centre_y()), view::kLit);

    state.held[Input::Key5] = true;
    expect_one_area(view::key(5), {view::key(5).x, view::key(5).y, view::key(5).w + 4, view::key(5).h + 4}, "key 5");

    Panel::Picture picture = board.panel().pixels();
    picture[20 * Panel::kWidth + 10] = 15;
    board.panel().show(picture);
    const Rect pixel{view::kPanel.x + 10 * view::kPanelScale, view::kPanel.y + 20 * view::kPanelScale,
                     view::kPanelScale, view::kPanelScale};
    expect_one_area(pixel, pixel, "one panel pixel");
    EXPECT_EQ(view.canvas().at(pixel.x, pixel.y), view::panel_colour(15));

    state.status = "paused";
    expect_one_area({692, view::kConsole.y + 6, 12, 14}, {680, view::kConsole.y, 296, 4 * view::kLine + 8},
                    "the status");
    for (char c : std::string("a console line\n"))
        board.console_put(static_cast<std::uint8_t>(c));
    expect_one_area(view::kConsole, view::kConsole, "the console");
    EXPECT_TRUE(view.update(board, state).empty());
    expect_picture_as_drawn_whole();
}

TEST_F(BoardViewTest, TheConsoleScrollsBackToItsFirstLineAndNoFurther) {
    for (int line = 1; line <= 20; ++line)
        for (char c : "line " + std::to_string(line) + "\n")
            board.console_put(static_cast<std::uint8_t>(c));
    struct Case {
        std::size_t asked, got;
    } cases[] = {{0, 0}, {5, 5}, {12, 12}, {13, 12}, {std::size_t(-1), 12}};
    for (const Case &c : cases) {
        state.console_back = c.asked;
        view.update(board, state);
        EXPECT_EQ(view.console_back(), c.got) << "asked for " << c.asked << " lines back of 20, with 8 shown";
    }
    expect_picture_as_drawn_whole();
}

}  // namespace
}  // namespace tarvo
