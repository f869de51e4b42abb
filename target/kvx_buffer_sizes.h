// The ring sizes of the target's KVX up buffers, so that a reader can pace itself by them.
#pragma once

#include "foundation/types.h"

// The size in bytes of up buffer index as the probe described it at the first read of that buffer since KVX
// last started; 0 while unknown (not read yet, no such buffer, or the probe could not tell). Any thread.
U32 Device_GetKVXUpBufferSize(U32 index);
