/*
 * Forwards stream calls to an installed table of hooks, testing each hook separately so a partly
 * filled table works, and keeps the last error text in a fixed buffer.
 */
#include "foundation/session_stream.h"

#include <cstring>

namespace {

SESSION_STREAM_HOOKS g_hooks = {};
char g_errorText[512] = {};

}  // namespace

void SessionStream_SetHooks(const SESSION_STREAM_HOOKS* hooks) {
  // The table is copied, so the caller's struct need not outlive the call.
  g_hooks = hooks ? *hooks : SESSION_STREAM_HOOKS{};
}

const SESSION_STREAM_HOOKS& SessionStream_GetHooks() { return g_hooks; }

I32 SessionStream_Write(I32 handle, const void* data, U32 size) {
  return g_hooks.Write ? g_hooks.Write(handle, data, size) : -1;
}

I32 SessionStream_Read(I32 handle, void* buffer, I32 size) {
  return g_hooks.Read ? g_hooks.Read(handle, buffer, size) : -1;
}

I32 SessionStream_ExpectTag(I32 handle, U64 tag) {
  return g_hooks.ExpectTag ? g_hooks.ExpectTag(handle, tag) : -1;
}

void SessionStream_ReportProgress(U64 bytes) {
  if (g_hooks.ReportProgress) g_hooks.ReportProgress(bytes);
}

void SessionStream_SetErrorText(const char* text) {
  if (!text) text = "";
  // Stops at 511 characters, leaving room for the terminator.
  const size_t n = strnlen(text, sizeof(g_errorText) - 1);
  std::memcpy(g_errorText, text, n);
  g_errorText[n] = 0;
}

const char* SessionStream_GetErrorText() { return g_errorText; }
