// The snapshot byte stream as the lower layers write and read it: the session file of the project layer
// (project/session_file.h), installed at start-up. Handles are that layer's session-file handles. Without
// the hooks every call fails with -1 and progress is not counted.
#pragma once

#include "foundation/types.h"

struct SESSION_STREAM_HOOKS {
  I32 (*Write)(I32 handle, const void* data, U32 size);
  I32 (*Read)(I32 handle, void* buffer, I32 size);
  I32 (*ExpectTag)(I32 handle, U64 tag);
  I32 (*ReportProgress)(U64 bytes);
};
void SessionStream_SetHooks(const SESSION_STREAM_HOOKS* hooks);  // null removes them
const SESSION_STREAM_HOOKS& SessionStream_GetHooks();

// The session file's results: 0 success, -1 failure, and for ExpectTag -2 when another tag is next.
I32 SessionStream_Write(I32 handle, const void* data, U32 size);
I32 SessionStream_Read(I32 handle, void* buffer, I32 size);
I32 SessionStream_ExpectTag(I32 handle, U64 tag);
void SessionStream_ReportProgress(U64 bytes);

// The snapshot's last-error text, which section writers and readers set on failure and the snapshot
// commands show: at most 511 characters (longer texts are cut). Empty until set; null clears it.
void SessionStream_SetErrorText(const char* text);
const char* SessionStream_GetErrorText();
