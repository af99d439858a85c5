// Probes for the display: a fixed test pattern that the tests scan through the emulated LCD
// controller and compare with a golden picture.
#include "lcd.h"

// Clears the screen and draws every kind of primitive: the sixteen grey levels, boxes thin,
// thick and filled, bands, text at both sizes, numbers, and the picture `bmp` (32 x 32) at an
// even and at an odd column.
void tb_display_pattern(uint8 *bmp) {
    lcd_clear();
    lcd_draw_box(0, 0, LCD_WIDTH - 1, LCD_HEIGHT - 1, BLACK, 2);
    for (uint16 level = 0; level < 16; ++level) {
        uint16 left = 8 + level * 19;
        lcd_draw_box(left, 8, left + 15, 31, level, 8);
    }
    lcd_draw_box(7, 7, 312, 32, DARKGRAY, 1);
    lcd_puts(8, 40, BLACK, "Tarvo 8x16: ABC xyz 0123 %&@ \xd1\xf1");
    lcd_putint(8, 58, BLACK, -2147483647 - 1);
    lcd_puthex(112, 58, DARKGRAY, 0xdeadbeef);
    lcd_puts_x2(8, 78, BLACK, "GAME OVER");
    lcd_putint_x2(168, 78, LIGHTGRAY, 42);
    lcd_draw_box(8, 120, 119, 231, BLACK, 4);
    lcd_draw_box(24, 136, 103, 215, DARKGRAY, 200);
    lcd_draw_box(40, 152, 87, 199, WHITE, 4);
    lcd_draw_hline(128, 311, 120, LIGHTGRAY, 3);
    lcd_draw_vline(128, 231, 128, DARKGRAY, 5);
    lcd_putBmp(bmp, 144, 136, 32, 32);
    lcd_putBmp(bmp, 185, 136, 32, 32);
    lcd_putchar_x2(232, 136, BLACK, 'A');
    lcd_putchar_x2(256, 136, DARKGRAY, 'A');
    lcd_putchar(280, 144, BLACK, 'g');
    for (uint16 i = 0; i < 48; ++i)
        lcd_putpixel(144 + 2 * i, 200 + i / 2, static_cast<uint8>(i & 0xf));
}
