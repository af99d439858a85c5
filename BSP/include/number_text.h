/// @file
/// Decimal and hexadecimal text of a number, written backwards from the end of a caller's buffer
/// (the console and the display printers each keep their own).
#ifndef NUMBER_TEXT_H
#define NUMBER_TEXT_H

#include "common_types.h"

/// The room the longest decimal text takes: "-2147483648" and its NUL.
inline constexpr uint32 DECIMAL_TEXT_SIZE = 12;
/// The room the longest hexadecimal text takes: "ffffffff" and its NUL.
inline constexpr uint32 HEX_TEXT_SIZE = 9;

/// Writes a number in decimal at the end of `buffer`. A negative value is never negated (its
/// remainders are 0..-9), so the most negative one stays exact. At least one digit; no sign for
/// positives. Does not block.
/// @param buffer the caller's buffer
/// @param i the number
/// @return where the text starts in `buffer`
inline char *format_decimal(char (&buffer)[DECIMAL_TEXT_SIZE], int32 i) {
    char *p = &buffer[DECIMAL_TEXT_SIZE - 1];
    *p = '\0';
    bool negative = i < 0;
    do {
        int32 digit = i % 10;
        *--p = static_cast<char>(negative ? '0' - digit : '0' + digit);
        i /= 10;
    } while (i != 0);
    if (negative)
        *--p = '-';
    return p;
}

/// Writes a number in hexadecimal at the end of `buffer`: lower-case digits, no leading zeros, no
/// prefix; 0 gives "0". Does not block.
/// @param buffer the caller's buffer
/// @param i the number
/// @return where the text starts in `buffer`
inline char *format_hex(char (&buffer)[HEX_TEXT_SIZE], uint32 i) {
    char *p = &buffer[HEX_TEXT_SIZE - 1];
    *p = '\0';
    do {
        uint32 d = i & 0xf;
        *--p = static_cast<char>(d <= 9 ? '0' + d : 'a' + (d - 10));
        i >>= 4;
    } while (i != 0);
    return p;
}

#endif
