// The display: the 4-bit frame buffer, its drawing and text primitives, and the set-up of the LCD
// controller that shows it.
//
// Pixel (x, y) is the nibble of byte y * 160 + x / 2, the even x in the high nibble. The
// controller fetches the buffer by its own DMA, so a change shows at the next scan.
//
// Callers keep every pixel on the screen; where one does not, nothing is written outside the
// buffer: pixels off the screen are skipped (never wrapped onto the next row), colours are
// taken modulo 16, pictures and windows are cut at the screen's edges, and a box stops its
// passes once its outline has closed, so an over-thick box fills its rectangle and no more.
#include "lcd.h"
#include "number_text.h"

#include "power.h"
#include "s3c44b0x.h"

extern const uint8 font[4096];

uint8 lcd_buffer[LCD_BUFFER_SIZE] __attribute__((section(".lcdbuffer"), aligned(4)));

namespace {

constexpr uint32 BYTES_PER_ROW = LCD_WIDTH / 2;
constexpr uint32 GLYPH_WIDTH = 8, GLYPH_HEIGHT = 16;

uint8 state;  // ON while this module has video output enabled

constexpr uint32 min(uint32 a, uint32 b) { return a < b ? a : b; }

}  // namespace

// The pixel store: one read-modify-write of the pixel's nibble.
#define LCD_PUTPIXEL(x, y, c)                                                             \
    do {                                                                                  \
        uint32 px_ = (x), py_ = (y);                                                      \
        if (px_ < LCD_WIDTH && py_ < LCD_HEIGHT) {                                        \
            uint8 *byte_ = &lcd_buffer[py_ * BYTES_PER_ROW + px_ / 2];                    \
            uint32 shift_ = (px_ & 1) ? 0 : 4;                                            \
            *byte_ = static_cast<uint8>((*byte_ & ~(0xfu << shift_)) | (((c) & 0xfu) << shift_)); \
        }                                                                                 \
    } while (0)

// ---- Controller -------------------------------------------------------------------------------

namespace {

// LCDCON1: VCLK = MCLK / (2 x 28); VLINE pulse and delay 4 clocks; VM every frame; 4-bit single
// scan; no inversion; output off.
constexpr uint32 LCDCON1_CLKVAL = 28 << 12;
constexpr uint32 LCDCON1_DISMODE_4BIT_SINGLE = 1 << 5;
constexpr uint32 LCDCON1_SETUP = LCDCON1_CLKVAL | LCDCON1_DISMODE_4BIT_SINGLE;
// LCDCON2: no line blank; four pixels per VCLK on the 4-bit bus; one scan line per row.
constexpr uint32 LCDCON2_HOZVAL = (LCD_WIDTH / 4 - 1) << 10;
constexpr uint32 LCDCON2_LINEVAL = LCD_HEIGHT - 1;
constexpr uint32 LCDCON2_SETUP = LCDCON2_HOZVAL | LCDCON2_LINEVAL;
constexpr uint32 LCDSADDR1_MODESEL_16GREY = 2u << 27;
constexpr uint32 LCDSADDR2_BSWP = 1u << 29;  // bytes in address order: the buffer's layout
constexpr uint32 BANK_OFFSET_MASK = 0x3fffff; // address bits 21..0, within a 4 MB bank
constexpr uint32 PAGEWIDTH = BYTES_PER_ROW / 2; // half-words per line; no virtual screen
static_assert(LCDCON1_SETUP == 0x1c020 && LCDCON2_SETUP == 0x13cef && PAGEWIDTH == 0x50,
              "controller set for 320 x 240, 16 greys, 4-bit single scan");

struct setting {
    reg32 reg;
    uint32 value;
};

// The fixed part of the set-up, in the order it is written.
constexpr setting controller_setup[] = {
    {PCOND, 0xaaaa},     // PD0..PD7 as VD0..VD3, VCLK, VLINE, VM, VFRAME
    {PUPD, 0xff},        // no pull-ups on them
    {DITHMODE, 0x12210}, // dithering for the 16 grey levels, with one pattern per duty cycle
    {DP1_2, 0xa5a5},
    {DP4_7, 0xba5da65},
    {DP3_5, 0xa5a5f},
    {DP2_3, 0xd6b},
    {DP5_7, 0xeb7b5ed},
    {DP3_4, 0x7dbe},
    {DP4_5, 0x7ebdf},
    {DP6_7, 0x7fdfbfe},
    {REDLUT, 0},         // the lookup tables are not used in 16-grey mode
    {GREENLUT, 0},
    {BLUELUT, 0},
    {LCDCON2, LCDCON2_SETUP},
    {LCDCON3, 0},        // no self-refresh
};

}  // namespace

void lcd_init(void) {
    power_on(LCD);
    for (const setting &s : controller_setup)
        s.reg = s.value;
    // The controller addresses half-words inside one 4 MB bank: LCDBANK and LCDBASEU come from
    // the start address shifted right by one, LCDBASEL from the end's offset in its bank.
    uint32 start = reinterpret_cast<uint32>(lcd_buffer);
    uint32 end = start + LCD_BUFFER_SIZE;
    LCDSADDR1 = LCDSADDR1_MODESEL_16GREY | (start >> 1);
    LCDSADDR2 = LCDSADDR2_BSWP | ((end & BANK_OFFSET_MASK) >> 1);
    LCDSADDR3 = PAGEWIDTH;
    LCDCON1 = LCDCON1_SETUP;
    lcd_off();
}

void lcd_on(void) {
    LCDCON1 |= LCDCON1_ENVID;
    state = ON;
}

void lcd_off(void) {
    LCDCON1 &= ~LCDCON1_ENVID;
    state = OFF;
}

uint8 lcd_status(void) { return state; }

// ---- Pixels, bands and boxes ------------------------------------------------------------------

void lcd_clear(void) {
    for (uint32 i = 0; i < LCD_BUFFER_SIZE; ++i)
        lcd_buffer[i] = 0;
}

void lcd_putpixel(uint16 x, uint16 y, uint8 c) { LCD_PUTPIXEL(x, y, c); }

// Off the screen reads as WHITE.
uint8 lcd_getpixel(uint16 x, uint16 y) {
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT)
        return WHITE;
    uint8 byte = lcd_buffer[y * BYTES_PER_ROW + x / 2];
    return (x & 1) ? byte & 0xf : byte >> 4;
}

void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width) {
    uint32 last = min(xright, LCD_WIDTH - 1);
    for (uint32 row = y; width != 0 && row < LCD_HEIGHT; --width, ++row)
        for (uint32 x = xleft; x <= last; ++x)
            LCD_PUTPIXEL(x, row, color);
}

void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width) {
    uint32 last = min(ydown, LCD_HEIGHT - 1);
    for (uint32 column = x; width != 0 && column < LCD_WIDTH; --width, ++column)
        for (uint32 y = yup; y <= last; ++y)
            LCD_PUTPIXEL(column, y, color);
}

// Each pass draws a one-pixel outline just inside the previous one.
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width) {
    int32 left = xleft, top = yup, right = xright, bottom = ydown;
    for (; width != 0 && left <= right && top <= bottom; --width, ++left, ++top, --right, --bottom) {
        lcd_draw_hline(left, right, top, color, 1);
        lcd_draw_hline(left, right, bottom, color, 1);
        lcd_draw_vline(top, bottom, left, color, 1);
        lcd_draw_vline(top, bottom, right, color, 1);
    }
}

// ---- Pictures -------------------------------------------------------------------------------

namespace {

// The BMP field at bytes 10..13: where the pixel data starts. It is not word-aligned, so it is
// read byte by byte.
uint32 pixel_data_offset(const uint8 *bmp) {
    return bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<uint32>(bmp[13]) << 24;
}

}  // namespace

void lcd_putWallpaper(uint8 *bmp) { lcd_putBmp(bmp, 0, 0, LCD_WIDTH, LCD_HEIGHT); }

// The picture's packing equals the buffer's, so whole bytes are copied, each complemented (file
// value 0 is BLACK). An odd x starts at the byte of x - 1.
void lcd_putBmp(uint8 *bmp, uint16 x, uint16 y, uint16 xsize, uint16 ysize) {
    const uint8 *pixels = bmp + pixel_data_offset(bmp);
    uint32 row_bytes = xsize / 2;
    uint32 first = x / 2;
    uint32 shown = first < BYTES_PER_ROW ? min(row_bytes, BYTES_PER_ROW - first) : 0;
    for (uint32 stored = 0; stored < ysize; ++stored) {
        // The stored rows run bottom-up, so the first one read goes to the last screen row.
        uint32 row = y + (ysize - 1 - stored);
        if (row >= LCD_HEIGHT)
            continue;
        const uint8 *src = pixels + stored * row_bytes;
        uint8 *dst = &lcd_buffer[row * BYTES_PER_ROW + first];
        for (uint32 i = 0; i < shown; ++i)
            dst[i] = static_cast<uint8>(~src[i]);
    }
}

void lcd_clearWindow(uint16 x, uint16 y, uint16 xsize, uint16 ysize) {
    uint32 right = min(x + xsize, LCD_WIDTH), bottom = min(y + ysize, LCD_HEIGHT);
    for (uint32 row = y; row < bottom; ++row)
        for (uint32 column = x; column < right; ++column)
            lcd_putpixel(column, row, WHITE);
}

// ---- Text ---------------------------------------------------------------------------------------

namespace {

// Glyph ch in a cell `scale` times the font's size (scale 2 = each font pixel a 2 x 2 block):
// ink in `color`, every other pixel of the cell WHITE.
void draw_glyph(uint32 x, uint32 y, uint8 color, char ch, uint32 scale_shift) {
    const uint8 *glyph = &font[static_cast<uint8>(ch) * GLYPH_HEIGHT];
    for (uint32 line = 0; line < (GLYPH_HEIGHT << scale_shift); ++line) {
        uint8 bits = glyph[line >> scale_shift];
        for (uint32 column = 0; column < (GLYPH_WIDTH << scale_shift); ++column)
            LCD_PUTPIXEL(x + column, y + line, (bits & (0x80 >> (column >> scale_shift))) ? color : WHITE);
    }
}

void draw_string(uint16 x, uint16 y, uint8 color, const char *s, uint32 scale_shift) {
    for (; *s != '\0'; ++s) {
        draw_glyph(x, y, color, *s, scale_shift);
        x = static_cast<uint16>(x + (GLYPH_WIDTH << scale_shift));
    }
}

constexpr uint32 NORMAL = 0, DOUBLE = 1;  // scale shifts

}  // namespace

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch) { draw_glyph(x, y, color, ch, NORMAL); }

void lcd_puts(uint16 x, uint16 y, uint8 color, const char *s) { draw_string(x, y, color, s, NORMAL); }

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i) {
    static char buffer[DECIMAL_TEXT_SIZE];
    lcd_puts(x, y, color, format_decimal(buffer, i));
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i) {
    static char buffer[HEX_TEXT_SIZE];
    lcd_puts(x, y, color, format_hex(buffer, i));
}

void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch) { draw_glyph(x, y, color, ch, DOUBLE); }

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char *s) { draw_string(x, y, color, s, DOUBLE); }

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i) {
    static char buffer[DECIMAL_TEXT_SIZE];
    lcd_puts_x2(x, y, color, format_decimal(buffer, i));
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i) {
    static char buffer[HEX_TEXT_SIZE];
    lcd_puts_x2(x, y, color, format_hex(buffer, i));
}
