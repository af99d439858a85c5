/// @file
/// The display: the 4-bit frame buffer, drawing and text primitives, and the LCD controller.
#ifndef LCD_H
#define LCD_H

#include "common_types.h"

BSP_C_API_BEGIN

/// @{
/// The screen's size in pixels, and the frame buffer's in bytes (two pixels a byte).
#define LCD_WIDTH 320
#define LCD_HEIGHT 240
#define LCD_BUFFER_SIZE (LCD_WIDTH * LCD_HEIGHT / 2)
/// @}

/// @{
/// A grey level, 0x0 (white) to 0xf (black); colours are taken modulo 16.
#define WHITE 0x0
#define LIGHTGRAY 0x5
#define DARKGRAY 0xa
#define BLACK 0xf
/// @}

/// The frame buffer: pixel (x, y) is the nibble of byte y * 160 + x / 2, the even x in the high
/// nibble. Every drawing function below writes it; nothing writes outside it (pixels off the
/// screen are skipped) and none of them blocks.
extern uint8 lcd_buffer[LCD_BUFFER_SIZE];

/// Powers the LCD controller and sets it up for the frame buffer (320 x 240, 16 greys), video
/// output off. Does not block.
void lcd_init(void);
/// Turns video output on: the controller shows the buffer from its next scan. Does not block.
void lcd_on(void);
/// Turns video output off. Does not block.
void lcd_off(void);
/// Whether video output is on. Does not block.
/// @return ON or OFF
uint8 lcd_status(void);

/// Fills the buffer with WHITE.
void lcd_clear(void);
/// Sets one pixel.
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param c its colour
void lcd_putpixel(uint16 x, uint16 y, uint8 c);
/// Reads one pixel.
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @return its colour; WHITE off the screen
uint8 lcd_getpixel(uint16 x, uint16 y);
/// Draws a horizontal band `width` rows deep, downwards from row `y`.
/// @param xleft the band's first column
/// @param xright its last column
/// @param y its first row
/// @param color its colour
/// @param width its depth in rows
void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
/// Draws a vertical band `width` columns wide, rightwards from column `x`.
/// @param yup the band's first row
/// @param ydown its last row
/// @param x its first column
/// @param color its colour
/// @param width its width in columns
void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
/// Draws a rectangle's outline, `width` pixels thick inwards; an over-thick one fills it.
/// @param xleft its left column
/// @param yup its top row
/// @param xright its right column
/// @param ydown its bottom row
/// @param color its colour
/// @param width the outline's thickness
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);
/// Shows a 320 x 240 4-bit BMP image over the whole screen.
/// @param bmp the image, file header first
void lcd_putWallpaper(uint8 *bmp);
/// Shows a 4-bit BMP image with its top-left corner at (x, y), cut at the screen's edges; an
/// odd x starts at x - 1.
/// @param bmp the image, file header first
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param xsize its width in pixels
/// @param ysize its height in pixels
void lcd_putBmp(uint8 *bmp, uint16 x, uint16 y, uint16 xsize, uint16 ysize);
/// Fills a window with WHITE, cut at the screen's edges.
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param xsize its width in pixels
/// @param ysize its height in pixels
void lcd_clearWindow(uint16 x, uint16 y, uint16 xsize, uint16 ysize);

/// Draws a character of the 8 x 16 font, its cell's other pixels WHITE.
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param color the ink's colour
/// @param ch the character
void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch);
/// Draws a string of 8 x 16 characters on one line, left to right.
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param color the ink's colour
/// @param s the NUL-terminated string
void lcd_puts(uint16 x, uint16 y, uint8 color, const char *s);
/// Draws a number in decimal, as lcd_puts.
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param color the ink's colour
/// @param i the number
void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i);
/// Draws a number in lower-case hexadecimal, as lcd_puts.
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param color the ink's colour
/// @param i the number
void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i);
/// As lcd_putchar at twice the size (16 x 32).
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param color the ink's colour
/// @param ch the character
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch);
/// As lcd_puts at twice the size.
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param color the ink's colour
/// @param s the NUL-terminated string
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char *s);
/// As lcd_putint at twice the size.
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param color the ink's colour
/// @param i the number
void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i);
/// As lcd_puthex at twice the size.
/// @param x the column, 0 at the left
/// @param y the row, 0 at the top
/// @param color the ink's colour
/// @param i the number
void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i);

BSP_C_API_END

#endif
