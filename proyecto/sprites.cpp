// The game's four sprites and the two operations that draw and erase them.
//
// Each table is built from a constexpr list of positions, so the geometry the game relies on (the
// dummy bouncing right above a fireman place, the crash right under it, everything on screen) is
// checked when the program is compiled.
#include "sprites.h"

#include <stddef.h>

#include "assets.h"
#include "lcd.h"

static_assert(sizeof(plots_t) == 8 && offsetof(plots_t, x) == 0 && offsetof(plots_t, y) == 2 &&
                  offsetof(plots_t, plot) == 4,
              "plots_t: x, y, then the picture address");
static_assert(offsetof(sprite_t, width) == 0 && offsetof(sprite_t, height) == 2 &&
                  offsetof(sprite_t, num_plots) == 4 && offsetof(sprite_t, plots) == 8,
              "sprite_t: width, height, num_plots, then the positions");

namespace {

struct position {
    uint16 x;
    uint16 y;
};

constexpr uint16 FIREMAN_WIDTH = 64, FIREMAN_HEIGHT = 32;
constexpr uint16 LIFE_SIZE = 16;
constexpr uint16 DUMMY_SIZE = 32;

constexpr position firemen_at[] = {{32, 176}, {128, 176}, {224, 176}};
constexpr position crash_at[] = {{32, 208}, {128, 208}, {224, 208}};
constexpr position life_at[] = {{8, 8}, {24, 8}, {40, 8}};
// The dummy's tumble: three bounces, touching bottom at steps 3, 9 and 15.
constexpr position dummy_at[] = {
    {0, 64},    {16, 96},   {32, 128},  {48, 160},  {64, 128},  {80, 96},   {96, 64},
    {112, 96},  {128, 128}, {144, 160}, {160, 128}, {176, 96},  {192, 64},  {208, 96},
    {224, 128}, {240, 160}, {256, 128}, {272, 96},  {288, 64},
};

template <typename T, size_t N>
constexpr uint16 count(const T (&)[N]) {
    return N;
}

constexpr uint16 FIREMAN_PLACES = count(firemen_at);
constexpr uint16 DUMMY_STEPS = count(dummy_at);
constexpr uint16 DUMMY_BOTTOM = 160;
static_assert(FIREMAN_PLACES == 3 && count(crash_at) == 3 && count(life_at) == 3 && DUMMY_STEPS == 19,
              "three fireman places, crashes and lives; nineteen dummy steps");

// lcd_putBmp copies whole bytes without clipping: each picture starts on an even column, is a
// whole number of BMP rows wide and lies on the screen.
template <size_t N>
constexpr bool fits_on_screen(const position (&at)[N], uint16 width, uint16 height) {
    for (const position &p : at)
        if (p.x % 2 != 0 || width % 8 != 0 || p.x + width > LCD_WIDTH || p.y + height > LCD_HEIGHT)
            return false;
    return true;
}
static_assert(fits_on_screen(firemen_at, FIREMAN_WIDTH, FIREMAN_HEIGHT), "firemen on screen");
static_assert(fits_on_screen(crash_at, FIREMAN_WIDTH, FIREMAN_HEIGHT), "crashes on screen");
static_assert(fits_on_screen(life_at, LIFE_SIZE, LIFE_SIZE), "lives on screen");
static_assert(fits_on_screen(dummy_at, DUMMY_SIZE, DUMMY_SIZE), "dummy on screen");

constexpr bool dummy_steps_by_16_columns() {
    for (uint16 i = 0; i < DUMMY_STEPS; ++i)
        if (dummy_at[i].x != 16 * i)
            return false;
    return true;
}
static_assert(dummy_steps_by_16_columns(), "dummy step i is at x = 16 i");

// The bottom of bounce k (step 6 k + 3) is centred over fireman place k, and nowhere else does the
// dummy come down that far.
constexpr bool bounces_over_the_firemen() {
    for (uint16 i = 0; i < DUMMY_STEPS; ++i) {
        bool bounce = i % 6 == 3;
        if ((dummy_at[i].y == DUMMY_BOTTOM) != bounce || dummy_at[i].y > DUMMY_BOTTOM)
            return false;
        if (bounce && dummy_at[i].x + DUMMY_SIZE / 2 != firemen_at[i / 6].x + FIREMAN_WIDTH / 2)
            return false;
    }
    return true;
}
static_assert(bounces_over_the_firemen(), "the dummy touches bottom right above each fireman place");

constexpr bool crashes_under_the_firemen() {
    for (uint16 k = 0; k < FIREMAN_PLACES; ++k)
        if (crash_at[k].x != firemen_at[k].x || crash_at[k].y != firemen_at[k].y + FIREMAN_HEIGHT)
            return false;
    return true;
}
static_assert(crashes_under_the_firemen(), "each crash lies right under its fireman place");

}  // namespace

#define PLOT_AT(at, i, picture) {at[i].x, at[i].y, picture}
// The dummy turns a quarter at each step.
#define DUMMY_PICTURE(i) ((i) % 4 == 0 ? DUMMY_0 : (i) % 4 == 1 ? DUMMY_90 : (i) % 4 == 2 ? DUMMY_180 : DUMMY_270)
#define DUMMY_PLOT(i) PLOT_AT(dummy_at, i, DUMMY_PICTURE(i))

const sprite_t firemen = {FIREMAN_WIDTH,
                          FIREMAN_HEIGHT,
                          FIREMAN_PLACES,
                          {PLOT_AT(firemen_at, 0, FIREMEN), PLOT_AT(firemen_at, 1, FIREMEN),
                           PLOT_AT(firemen_at, 2, FIREMEN)}};

const sprite_t crash = {FIREMAN_WIDTH,
                        FIREMAN_HEIGHT,
                        count(crash_at),
                        {PLOT_AT(crash_at, 0, CRASH), PLOT_AT(crash_at, 1, CRASH), PLOT_AT(crash_at, 2, CRASH)}};

const sprite_t life = {LIFE_SIZE,
                       LIFE_SIZE,
                       count(life_at),
                       {PLOT_AT(life_at, 0, LIFE), PLOT_AT(life_at, 1, LIFE), PLOT_AT(life_at, 2, LIFE)}};

const sprite_t dummy = {DUMMY_SIZE,
                        DUMMY_SIZE,
                        DUMMY_STEPS,
                        {DUMMY_PLOT(0), DUMMY_PLOT(1), DUMMY_PLOT(2), DUMMY_PLOT(3), DUMMY_PLOT(4),
                         DUMMY_PLOT(5), DUMMY_PLOT(6), DUMMY_PLOT(7), DUMMY_PLOT(8), DUMMY_PLOT(9),
                         DUMMY_PLOT(10), DUMMY_PLOT(11), DUMMY_PLOT(12), DUMMY_PLOT(13), DUMMY_PLOT(14),
                         DUMMY_PLOT(15), DUMMY_PLOT(16), DUMMY_PLOT(17), DUMMY_PLOT(18)}};

#undef DUMMY_PLOT
#undef DUMMY_PICTURE
#undef PLOT_AT

void sprite_plot(const sprite_t *sprite, uint16 num) {
    const plots_t &at = sprite->plots[num];
    lcd_putBmp(at.plot, at.x, at.y, sprite->width, sprite->height);
}

void sprite_clear(const sprite_t *sprite, uint16 num) {
    const plots_t &at = sprite->plots[num];
    lcd_clearWindow(at.x, at.y, sprite->width, sprite->height);
}
