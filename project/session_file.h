// Compressed session file: the byte stream that debug snapshots and the stores that save into them
// (chunk arrays, sample FIFOs, trace, counter tables) write front to back and read back front to back,
// with an 8-byte peek for section tags. On disk it is one .lzma stream (13-byte header, lc 0, lp 0, pb 0,
// 1 KiB dictionary) made and read by the foundation's codec.
//
// Up to SESSION_FILE_MAX_OPEN files at a time. A slot reserves its buffers and codec state the first time
// it is used and keeps them, so that opening, writing and reading allocate nothing after that. GUI thread
// only; the slot table and the last error code are process-wide and unguarded.
#pragma once

#include "foundation/types.h"

// Open modes; the file-layer bits (Util_OpenFileHandle) ride along unchanged.
enum : U32 {
  SESSION_FILE_READ = 0x1,
  SESSION_FILE_WRITE = 0x2,
  SESSION_FILE_CREATE = 0x10,
  SESSION_FILE_REPLACE = 0x20,
};

// Last-error codes (SessionFile_ErrorText gives their texts).
enum : I32 {
  SESSION_ERR_API_USAGE = -101,
  SESSION_ERR_BITSTREAM = -102,
  SESSION_ERR_PARAMS = -103,
  SESSION_ERR_OPEN = -104,
  SESSION_ERR_TOO_MANY_OPEN = -105,
  SESSION_ERR_READ = -106,
  SESSION_ERR_PAST_END = -107,
  SESSION_ERR_WRITE = -108,
  SESSION_ERR_SEEK = -109,
  SESSION_ERR_HEADER = -110,
  SESSION_ERR_ENCODER_SETUP = -111,
  SESSION_ERR_DECODE = -112,
  SESSION_ERR_ENCODE = -113,
  SESSION_ERR_FLUSH_ENCODER = -115,
  SESSION_ERR_FLUSH_FS = -116,
};

// At most this many session files are open at a time.
#define SESSION_FILE_MAX_OPEN 10
// The stream header announces the uncompressed size in 32 bits: a file holds at most this many bytes.
#define SESSION_FILE_MAX_BYTES 0xFFFFFFFFull
// Write staging and decoded-output buffers of a slot, and the raw bytes one refill reads.
#define SESSION_FILE_STAGING_SIZE 10000u
#define SESSION_FILE_OUTPUT_SIZE 1000000u
#define SESSION_FILE_REFILL_SIZE 16u

// Opens path for reading or writing (mode SESSION_FILE_READ or SESSION_FILE_WRITE plus file-layer bits).
// Returns a non-zero handle, or 0 with the last error code set (a null or empty path gives 0 and leaves
// the code). A path that is already open returns its handle again, whatever the mode. A file opened for
// writing is a save of the file layer (ZFile::NewWriter): it replaces the file on disk only when it is
// closed successfully.
I32 SessionFile_Open(const char* path, U32 mode);

// Write mode: finishes the stream, writes its header and replaces the file on disk with it (a failed
// replacement: SESSION_ERR_FLUSH_FS). The handle is released in every case; after a failure the file on
// disk is as it was before the open. 0, or -1 for an unknown handle or a failed finish.
I32 SessionFile_Close(I32 handle);

// Releases the handle without finishing: in write mode everything written is dropped and the file on disk
// stays as it was. 0, or -1 for an unknown handle.
I32 SessionFile_Discard(I32 handle);

// Appends size bytes. 0, or -1 for an unknown handle, a handle not open for writing, a failed flush to
// the file (SESSION_ERR_WRITE), or when the file would grow past SESSION_FILE_MAX_BYTES
// (SESSION_ERR_ENCODE, nothing written). size 0 gives 0.
I32 SessionFile_Write(I32 handle, const void* data, U32 size);

// Fills buffer with exactly size bytes. 0, or -1 for an unknown handle or when the stream ends first
// (last error SESSION_ERR_PAST_END); a negative size is refused with -1.
I32 SessionFile_Read(I32 handle, void* buffer, I32 size);

// The sections' fixed fields, little-endian, width 1 to 8 bytes. Names short enough for the long chains of
// field writes and reads in the section writers (`using SessionFile::PutLE;`).
namespace SessionFile {
// Writes the low width bytes of value; true when written.
bool PutLE(I32 handle, U64 value, U32 width);
// Reads width bytes into value; true when read (value untouched otherwise).
bool GetLE(I32 handle, U64* value, U32 width);
}  // namespace SessionFile

// Compares the next 8 bytes (little-endian) with tag: 0 and consumed when equal, -2 and nothing consumed
// when different, -1 when fewer than 8 bytes remain (SESSION_ERR_PAST_END) or the handle is unknown.
I32 SessionFile_ExpectTag(I32 handle, U64 tag);

// Write mode: uncompressed bytes written so far. Read mode: 0 until the first read or tag check, then the
// uncompressed size the stream header announces. 0 for an unknown handle.
U64 SessionFile_ByteCount(I32 handle);

// Read mode: bytes the stream header announces that have not been handed out yet (0 before the first
// read or tag check, and for an unknown handle). Readers check a stated length against it before they
// allocate for it.
U64 SessionFile_BytesLeft(I32 handle);

// The code of the most recent failure; never cleared by a later success, only by
// SessionFile_ClearLastErrorCode, which a snapshot operation calls as it starts, so that the code it
// reports belongs to its own failure.
I32 SessionFile_LastErrorCode();
void SessionFile_ClearLastErrorCode();

// Copies the text of a known error code (at most 255 characters and a NUL) into buffer, which holds at
// least 256 bytes; 0, or -1 for a code without text (buffer untouched). A null buffer only tests the code.
I32 SessionFile_ErrorText(I32 code, char* buffer);
