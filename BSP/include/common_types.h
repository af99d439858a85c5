/// @file
/// Fixed-width integer types and the truth values shared by every module, and the brackets that
/// give the public driver functions C linkage.
#ifndef COMMON_TYPES_H
#define COMMON_TYPES_H

/// @{
/// An integer of the width and signedness its name says.
typedef __UINT8_TYPE__ uint8;
typedef __UINT16_TYPE__ uint16;
typedef __UINT32_TYPE__ uint32;
typedef __UINT64_TYPE__ uint64;
typedef __INT8_TYPE__ int8;
typedef __INT16_TYPE__ int16;
typedef __INT32_TYPE__ int32;
typedef __INT64_TYPE__ int64;
/// @}

/// A truth value: TRUE or FALSE.
typedef uint8 boolean;

/// @{
/// A truth value (TRUE, FALSE) or a state (ON, OFF).
#define TRUE 1
#define FALSE 0
#define ON 1
#define OFF 0
/// @}

/// A handler: takes nothing, returns nothing (event-queue entries, interrupt handlers).
typedef void (*pf_t)(void);

/// @{
/// The driver headers declare their functions between these, so that C code, C++ code and
/// debuggers all see the plain names (lcd_putchar, not a mangled one).
#ifdef __cplusplus
#define BSP_C_API_BEGIN extern "C" {
#define BSP_C_API_END }
#else
#define BSP_C_API_BEGIN
#define BSP_C_API_END
#endif
/// @}

#ifdef __cplusplus
#ifndef NULL
#define NULL nullptr
#endif
static_assert(sizeof(uint8) == 1 && sizeof(uint16) == 2 && sizeof(uint32) == 4, "integer widths");
#else
#ifndef NULL
/// The null pointer.
#define NULL ((void *)0)
#endif
_Static_assert(sizeof(uint8) == 1 && sizeof(uint16) == 2 && sizeof(uint32) == 4, "integer widths");
#endif

#endif
