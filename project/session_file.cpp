// In-memory session stream. Closed streams stay in a process-wide store under their path so that a
// stream written and closed can be opened again for reading. GUI thread only, like the snapshot code
// that drives it.
#include "project/session_file.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const size_t kMaxNameChars = 2047;

struct SessionSlot {
  I32 Handle = 0;  // 0 while the slot is free
  U32 Mode = 0;
  std::string Name;
  std::vector<U8> Data;
  size_t ReadPos = 0;
};

SessionSlot g_slots[SESSION_FILE_MAX_OPEN];
std::map<std::string, std::vector<U8>> g_store;
I32 g_lastError = 0;
I32 g_nextHandle = 1;
U64 g_progressBytes = 0;

SessionSlot* FindSlot(I32 handle) {
  if (handle == 0) return nullptr;
  for (SessionSlot& slot : g_slots)
    if (slot.Handle == handle) return &slot;
  return nullptr;
}

I32 Fail(I32 code) {
  g_lastError = code;
  return -1;
}

struct ErrorTextEntry {
  I32 Code;
  const char* Text;
};

const ErrorTextEntry kErrorTexts[] = {
    {SESSION_ERR_API_USAGE, "compressor API usage violation"},
    {SESSION_ERR_BITSTREAM, "invalid bitstream"},
    {SESSION_ERR_PARAMS, "invalid compressor parameter(s)"},
    {SESSION_ERR_OPEN, "could not open file"},
    {SESSION_ERR_TOO_MANY_OPEN, "maximum amount of files already open"},
    {SESSION_ERR_READ, "could not read from file"},
    {SESSION_ERR_PAST_END, "read past end of file"},
    {SESSION_ERR_WRITE, "could not write to file"},
    {SESSION_ERR_SEEK, "could not seek to file position"},
    {SESSION_ERR_HEADER, "could not write file header"},
    {SESSION_ERR_ENCODER_SETUP, "could not setup encoder"},
    {SESSION_ERR_DECODE, "could not decode file data"},
    {SESSION_ERR_ENCODE, "could not encode input data"},
    {SESSION_ERR_FLUSH_ENCODER, "could not flush encoder state"},
    {SESSION_ERR_FLUSH_FS, "could not flush to file system"},
};

}  // namespace

I32 SessionFile_Open(const char* path, U32 mode) {
  if (!path) {
    g_lastError = SESSION_ERR_OPEN;
    return 0;
  }
  std::string name(path, strnlen(path, kMaxNameChars));
  for (SessionSlot& slot : g_slots)
    if (slot.Handle != 0 && slot.Name == name) return slot.Handle;

  SessionSlot* free = nullptr;
  for (SessionSlot& slot : g_slots)
    if (slot.Handle == 0) {
      free = &slot;
      break;
    }
  if (!free) {
    g_lastError = SESSION_ERR_TOO_MANY_OPEN;
    return 0;
  }

  const bool write = (mode & SESSION_FILE_WRITE) != 0;
  const bool read = (mode & SESSION_FILE_READ) != 0;
  if (write == read) {  // exactly one direction
    g_lastError = SESSION_ERR_OPEN;
    return 0;
  }
  std::vector<U8> data;
  if (read) {
    auto it = g_store.find(name);
    if (it == g_store.end()) {
      g_lastError = SESSION_ERR_OPEN;
      return 0;
    }
    data = it->second;
  }

  free->Handle = g_nextHandle++;
  if (g_nextHandle <= 0) g_nextHandle = 1;
  free->Mode = mode;
  free->Name = name;
  free->Data.swap(data);
  free->ReadPos = 0;
  return free->Handle;
}

I32 SessionFile_Close(I32 handle) {
  SessionSlot* slot = FindSlot(handle);
  if (!slot) return -1;
  if (slot->Mode & SESSION_FILE_WRITE) g_store[slot->Name] = std::move(slot->Data);
  *slot = SessionSlot();
  return 0;
}

I32 SessionFile_Write(I32 handle, const void* data, U32 size) {
  SessionSlot* slot = FindSlot(handle);
  if (!slot) return -1;
  if (size == 0) return 0;
  if (!(slot->Mode & SESSION_FILE_WRITE) || !data) return Fail(SESSION_ERR_API_USAGE);
  // The stream header announces at most 32 bits of uncompressed size.
  if (slot->Data.size() + size > 0xFFFFFFFFull) return Fail(SESSION_ERR_ENCODE);
  const U8* bytes = static_cast<const U8*>(data);
  slot->Data.insert(slot->Data.end(), bytes, bytes + size);
  return 0;
}

I32 SessionFile_Read(I32 handle, void* buffer, I32 size) {
  SessionSlot* slot = FindSlot(handle);
  if (!slot) return -1;
  if (size < 0) return -1;
  if (size == 0) return 0;
  if (!(slot->Mode & SESSION_FILE_READ) || !buffer) return Fail(SESSION_ERR_API_USAGE);
  const size_t left = slot->Data.size() - slot->ReadPos;
  if (static_cast<size_t>(size) > left) {
    // Hand out what there is, as the decoder would, then report the end.
    if (left) memcpy(buffer, slot->Data.data() + slot->ReadPos, left);
    slot->ReadPos = slot->Data.size();
    return Fail(SESSION_ERR_PAST_END);
  }
  memcpy(buffer, slot->Data.data() + slot->ReadPos, static_cast<size_t>(size));
  slot->ReadPos += static_cast<size_t>(size);
  return 0;
}

I32 SessionFile_ExpectTag(I32 handle, U64 tag) {
  SessionSlot* slot = FindSlot(handle);
  if (!slot) return -1;
  if (!(slot->Mode & SESSION_FILE_READ)) return Fail(SESSION_ERR_API_USAGE);
  if (slot->Data.size() - slot->ReadPos < 8) return Fail(SESSION_ERR_PAST_END);
  U64 next = 0;
  for (int i = 7; i >= 0; --i) next = (next << 8) | slot->Data[slot->ReadPos + static_cast<size_t>(i)];
  if (next != tag) return -2;
  slot->ReadPos += 8;
  return 0;
}

I32 SessionFile_ReportProgress(U64 bytes) {
  g_progressBytes += bytes;
  return 0;
}

U64 SessionFile_ByteCount(I32 handle) {
  SessionSlot* slot = FindSlot(handle);
  return slot ? slot->Data.size() : 0;
}

I32 SessionFile_LastErrorCode() { return g_lastError; }

I32 SessionFile_ErrorText(I32 code, char* buffer) {
  for (const ErrorTextEntry& entry : kErrorTexts) {
    if (entry.Code != code) continue;
    if (buffer) {
      size_t n = strnlen(entry.Text, 255);
      memcpy(buffer, entry.Text, n);
      buffer[n] = 0;
    }
    return 0;
  }
  return -1;
}

U64 SessionFile_ProgressBytes() { return g_progressBytes; }

void SessionFile_ResetProgress() { g_progressBytes = 0; }
