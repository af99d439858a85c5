// Fixed-width integer types and the truth values shared by every module.
#ifndef COMMON_TYPES_H
#define COMMON_TYPES_H

typedef __UINT8_TYPE__ uint8;
typedef __UINT16_TYPE__ uint16;
typedef __UINT32_TYPE__ uint32;
typedef __UINT64_TYPE__ uint64;
typedef __INT8_TYPE__ int8;
typedef __INT16_TYPE__ int16;
typedef __INT32_TYPE__ int32;
typedef __INT64_TYPE__ int64;

typedef uint8 boolean;

#define TRUE 1
#define FALSE 0
#define ON 1
#define OFF 0

#ifndef NULL
#define NULL nullptr
#endif

// A handler: takes nothing, returns nothing (event-queue entries, interrupt handlers).
typedef void (*pf_t)(void);

static_assert(sizeof(uint8) == 1 && sizeof(uint16) == 2 && sizeof(uint32) == 4, "integer widths");

#endif
