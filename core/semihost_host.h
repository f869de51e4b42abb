// The two host callbacks the semihosting service installs in its semihosting context: text the target
// program prints goes to the terminal, and target memory is read through the device data manager.
#pragma once

#include "foundation/types.h"

// Text of the target program: need not be terminated; Length bytes of text in a buffer of Capacity.
struct SEMIHOST_OUTPUT {
  const char* pText;
  I32 Capacity;
  I32 Length;
};

// Appends the text to the terminal in the default colour. 0; -1 for a null record.
int SemihostHost_WriteText(const SEMIHOST_OUTPUT* output);
// Reads size bytes at address; the size asked for (whether or not the read succeeded), 0 for a size of 0
// or no buffer.
U32 SemihostHost_ReadMem(U64 address, U8* bytes, U32 size);

// Where the text goes: the terminal window's text operation (created on first use); null removes it.
typedef void (*SEMIHOST_TEXT_SINK)(const char* text);
void SemihostHost_SetTextSink(SEMIHOST_TEXT_SINK sink);
SEMIHOST_TEXT_SINK SemihostHost_GetTextSink();
