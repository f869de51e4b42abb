/* The SYS_WRITEF formatter: the target passes the address of a printf-style format string and of its
 * argument list, both left in target memory; the format and the arguments are read from there, formatted
 * on the host and handed to the terminal in pieces of at most size - 1 characters. One process-wide state,
 * prepared when semihosting is enabled. GUI thread only. */
#pragma once

#include <stdint.h>

#include "core/semihost_host.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The most a width or precision from the target may ask for: a larger one would make the GUI thread emit
 * blanks for minutes. Floating-point conversions keep to a smaller bound (their host buffer's). */
#define WRITEF_MAX_WIDTH 4096
#define WRITEF_MAX_FLOAT_WIDTH 100
/* A format string that long without its end is taken as no string at all. */
#define WRITEF_MAX_FORMAT 1000000

typedef struct WRITEF_OUTPUT {
  char* buffer;
  int32_t size;  /* at least 2 */
  int32_t fill;  /* characters in the buffer */
  int32_t count; /* characters produced by the request (the result) */
  /* Hands the buffered characters on (pText = buffer, Capacity = size, Length = fill); may be null. */
  int (*flush)(const SEMIHOST_OUTPUT* text);
} WRITEF_OUTPUT;

#define WRITEF_SOURCE_BIG_ENDIAN 0x2u

typedef struct WRITEF_SOURCE {
  /* Bytes read, or a negative value when none could be. */
  int32_t (*read)(uint64_t address, uint8_t* destination, uint32_t count);
  int32_t limit; /* most bytes read for one string argument; 0 means 512 */
  uint32_t flags;
} WRITEF_SOURCE;

/* Argument types handed to the layout callbacks. */
enum {
  WRITEF_TYPE_NONE = 0,
  WRITEF_TYPE_CHAR = 1,
  WRITEF_TYPE_SHORT = 2,
  WRITEF_TYPE_INT = 3,
  WRITEF_TYPE_LONG = 4,
  WRITEF_TYPE_LONG_LONG = 5,
  WRITEF_TYPE_FLOAT = 6,
  WRITEF_TYPE_DOUBLE = 7,
  WRITEF_TYPE_LONG_DOUBLE = 8,
  WRITEF_TYPE_POINTER = 9,
};

typedef struct WRITEF_LAYOUT {
  void (*align)(uint64_t* offset, uint32_t type);
  void (*swap)(uint8_t* value, uint32_t type);
  uint32_t shortSize, intSize, longSize, longLongSize, pointerSize, doubleSize, longDoubleSize;
} WRITEF_LAYOUT;

/* Formats one request. Characters produced; -1 without a buffer, with a size below 2 or when the format
 * string cannot be read; -2 when the layout has no align callback or a size above 8; -3 without a read
 * callback. */
int32_t WriteF_Format(WRITEF_OUTPUT* output, uint64_t format, uint64_t arguments);

/* The state: the read source and the layout of the core family (19 has its own table). Clear empties both,
 * so that a request ends with -3. */
void WriteF_Setup(const WRITEF_SOURCE* source, uint32_t coreFamily);
void WriteF_Clear(void);

void WriteF_AlignArg(uint64_t* offset, uint32_t type);
void WriteF_SwapArg(uint8_t* value, uint32_t type);

#ifdef __cplusplus
}
#endif
