// Sprites: a picture size plus the screen positions it can take, each with the BMP file shown
// there. Plotting copies the position's picture into the frame buffer; clearing paints the
// position's rectangle white (the background is not restored).
#ifndef SPRITES_H
#define SPRITES_H

#include "common_types.h"

// One position of a sprite: top-left corner and the BMP file (its first byte) drawn there.
typedef struct plots {
    uint16 x;
    uint16 y;
    uint8 *plot;
} plots_t;

// A sprite: the size of all its pictures and its positions, as many as its table holds.
typedef struct sprite {
    uint16 width;
    uint16 height;
    uint16 num_plots;
    plots_t plots[];
} sprite_t;

extern const sprite_t firemen;  // the fireman at his three places, 64 x 32
extern const sprite_t crash;    // the crash under each fireman place, 64 x 32
extern const sprite_t life;     // the three life icons, 16 x 16
extern const sprite_t dummy;    // the dummy's 19 steps across the screen, 32 x 32

// Draws position num (below num_plots, not checked).
void sprite_plot(const sprite_t *sprite, uint16 num);
// Paints position num's rectangle white (num below num_plots, not checked).
void sprite_clear(const sprite_t *sprite, uint16 num);

#endif
