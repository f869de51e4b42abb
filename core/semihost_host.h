/* The two host callbacks of semihosting: text the target program prints goes to the terminal, and target
 * memory is read through the device data manager. They are also the flush and read callbacks of the
 * SYS_WRITEF formatter, which is C, so this header is C as well. GUI thread only. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Text of the target program: need not be terminated; Length bytes of text in a buffer of Capacity. */
typedef struct SEMIHOST_OUTPUT {
  const char* pText;
  int32_t Capacity;
  int32_t Length;
} SEMIHOST_OUTPUT;

/* Appends the text (up to its first zero byte) to the terminal in the default colour. 0; -1 for a null
 * record. */
int SemihostHost_WriteText(const SEMIHOST_OUTPUT* output);
/* Reads size bytes at address. The number of bytes read, counted up to the first byte that could not be
 * read; -1 when not even the first could (its bytes are zero then); 0 for a size of 0 or no buffer. */
int32_t SemihostHost_ReadMem(uint64_t address, uint8_t* bytes, uint32_t size);

/* Where the text goes: the terminal window's text operation (created on first use); null removes it. */
typedef void (*SEMIHOST_TEXT_SINK)(const char* text);
void SemihostHost_SetTextSink(SEMIHOST_TEXT_SINK sink);
SEMIHOST_TEXT_SINK SemihostHost_GetTextSink(void);

#ifdef __cplusplus
}
#endif
