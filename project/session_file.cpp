#include "project/session_file.h"

#include <errno.h>
#include <unistd.h>

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/file.h"
#include "foundation/lzma.h"

namespace {

const size_t kMaxNameChars = 2047;
// Raw file bytes fetched by one system call; refills take their 16 bytes from here.
const U32 kFileBufferSize = 64 * 1024;
const LZMA_ENC_PARAMS kEncoderParams = {0, 0, 0, 3, 273, 1024, 0};

struct SESSION_SLOT {
  I32 Handle;             // 0 while the slot is free
  UTIL_FILE_HANDLE File;  // read mode
  QFileDevice* Writer;    // write mode: the file layer's writer, which replaces the file only at close
  U32 Mode;
  U64 ByteCount;
  U64 Delivered;  // read mode: decoded bytes handed out
  // Reserved on the slot's first use and kept.
  U8* pStaging;  // write: bytes waiting for the encoder; read: raw bytes of the current refill
  U8* pOutput;   // write: one encoder step's output; read: decoded bytes not yet handed out
  U8* pFileBuffer;
  LZMA_ENCODER* pEncoder;
  LZMA_DECODER* pDecoder;
  // Write: Win.NumIn staged bytes at Win.pIn. Read: decoded bytes end at Win.pOut.
  LZMA_WINDOW Win;
  U8* pReadPos;
  U32 RawPos, RawLen;  // read: raw bytes of the current refill still to feed
  U32 FileBufPos, FileBufLen;
  bool FileEnded;
  char Name[kMaxNameChars + 1];
};

SESSION_SLOT g_slots[SESSION_FILE_MAX_OPEN];
I32 g_lastError = 0;
I32 g_nextHandle = 1;

SESSION_SLOT* FindSlot(I32 handle) {
  if (handle == 0) return nullptr;
  for (SESSION_SLOT& slot : g_slots)
    if (slot.Handle == handle) return &slot;
  return nullptr;
}

I32 Fail(I32 code) {
  g_lastError = code;
  return -1;
}

struct ERROR_TEXT {
  I32 Code;
  const char* Text;
};

const ERROR_TEXT kErrorTexts[] = {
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

// ---- the slot's reserved memory -------------------------------------------------------------------------

bool ReserveCommon(SESSION_SLOT* s) {
  if (!s->pStaging) s->pStaging = new (std::nothrow) U8[SESSION_FILE_STAGING_SIZE];
  if (!s->pOutput) s->pOutput = new (std::nothrow) U8[SESSION_FILE_OUTPUT_SIZE];
  return s->pStaging && s->pOutput;
}

bool ReserveForWriting(SESSION_SLOT* s) {
  if (!s->pEncoder) s->pEncoder = new (std::nothrow) LZMA_ENCODER;
  return ReserveCommon(s) && s->pEncoder;
}

bool ReserveForReading(SESSION_SLOT* s) {
  if (!s->pDecoder) s->pDecoder = new (std::nothrow) LZMA_DECODER;
  if (!s->pFileBuffer) s->pFileBuffer = new (std::nothrow) U8[kFileBufferSize];
  return ReserveCommon(s) && s->pDecoder && s->pFileBuffer;
}

// Clears the slot's state; the reserved memory stays with it. A writer not committed by now is dropped,
// and with it everything written: the file on disk stays as it was.
void Release(SESSION_SLOT* s) {
  delete s->Writer;
  s->Writer = nullptr;
  s->Handle = 0;
  s->File = UTIL_INVALID_FILE_HANDLE;
  s->Mode = 0;
  s->ByteCount = 0;
  s->Delivered = 0;
  s->Win = LZMA_WINDOW{};
  s->pReadPos = nullptr;
  s->RawPos = s->RawLen = 0;
  s->FileBufPos = s->FileBufLen = 0;
  s->FileEnded = false;
  s->Name[0] = 0;
}

// ---- the platform file ----------------------------------------------------------------------------------

// Writes every byte or fails: a short write is never taken for success, and the bytes are handed to the
// platform at once, so that a full disk fails the write that met it.
bool WriteAll(QFileDevice* file, const U8* data, size_t size) {
  return file->write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
             static_cast<qint64>(size) &&
         file->flush();
}

// Up to size raw bytes through the slot's file buffer: the number read, fewer only at the end of the
// file; -1 when the platform read fails.
I32 ReadFile(SESSION_SLOT* s, U8* out, U32 size) {
  U32 done = 0;
  while (done < size) {
    if (s->FileBufPos == s->FileBufLen) {
      if (s->FileEnded) break;
      ssize_t n;
      do {
        n = ::read(s->File, s->pFileBuffer, kFileBufferSize);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return -1;
      s->FileBufPos = 0;
      s->FileBufLen = static_cast<U32>(n);
      if (n == 0) {
        s->FileEnded = true;
        break;
      }
    }
    const U32 take = std::min(size - done, s->FileBufLen - s->FileBufPos);
    std::memcpy(out + done, s->pFileBuffer + s->FileBufPos, take);
    s->FileBufPos += take;
    done += take;
  }
  return static_cast<I32>(done);
}

// ---- writing ----------------------------------------------------------------------------------------------

// Runs the staged bytes through the encoder and writes what it makes; with finish the stream is completed.
I32 Flush(SESSION_SLOT* s, bool finish) {
  s->Win.pIn = s->pStaging;
  for (;;) {
    if (s->Win.NumIn == 0 && !finish) break;
    s->Win.pOut = s->pOutput;
    s->Win.NumOut = SESSION_FILE_OUTPUT_SIZE;
    const I32 r = Lzma_Encode(s->pEncoder, &s->Win, finish);
    if (r < 0) return Fail(r);
    const size_t made = static_cast<size_t>(s->Win.pOut - s->pOutput);
    if (made && !WriteAll(s->Writer, s->pOutput, made)) return Fail(SESSION_ERR_WRITE);
    if (r > 0) break;
  }
  if (s->Win.NumIn) return Fail(SESSION_ERR_ENCODE);
  return 0;
}

I32 CloseWriting(SESSION_SLOT* s) {
  // The stream is finished also when nothing was written: a reader needs the range coder's final bytes.
  if (Flush(s, true) != 0) return -1;
  if (s->pEncoder->Mf.LookAhead != 0) return Fail(SESSION_ERR_FLUSH_FS);
  U8 header[LZMA_HEADER_SIZE];
  Lzma_EncoderHeader(s->pEncoder, header);
  if (!s->Writer->seek(0) || !WriteAll(s->Writer, header, sizeof header)) return Fail(SESSION_ERR_HEADER);
  // Only now does the file replace the one on disk.
  if (!ZFile::Close(s->Writer)) return Fail(SESSION_ERR_FLUSH_FS);
  return 0;
}

// Opens the writer of path as the mode's file-layer bits allow: a missing file only with CREATE, an
// existing one not with CREATE and EXCLUSIVE, and never in a missing folder.
QFileDevice* OpenWriter(const char* path, U32 mode) {
  const QString name = QString::fromUtf8(path);
  const QFileInfo info(name);
  const bool exists = info.exists();
  if (!exists && !(mode & UTIL_FH_CREATE)) return nullptr;
  if (exists && (mode & UTIL_FH_CREATE) && (mode & UTIL_FH_EXCLUSIVE)) return nullptr;
  if (!info.absoluteDir().exists()) return nullptr;
  std::unique_ptr<QFileDevice> file = ZFile::NewWriter(name);
  if (!ZFile::Open(QIODevice::WriteOnly, file.get())) return nullptr;
  return file.release();
}

// ---- reading ----------------------------------------------------------------------------------------------

// Reads up to 16 raw bytes (unless bytes of the previous refill still wait) and feeds them to the decoder.
// 1 when the stream is complete or the file has ended, 0 before that, -1 on failure.
I32 Refill(SESSION_SLOT* s) {
  LZMA_DECODER* d = s->pDecoder;
  if (d->StepState == LZMA_DEC_FINISHED) return 1;
  if (!s->Win.pOut || s->Win.NumOut == 0) return Fail(SESSION_ERR_API_USAGE);
  if (s->RawPos == s->RawLen) {
    const I32 n = ReadFile(s, s->pStaging, SESSION_FILE_REFILL_SIZE);
    if (n < 0) return Fail(SESSION_ERR_READ);
    s->RawPos = 0;
    s->RawLen = static_cast<U32>(n);
  }
  const bool ended = s->FileEnded && s->FileBufPos == s->FileBufLen;
  for (;;) {
    s->RawPos += Lzma_DecoderFeed(d, s->pStaging + s->RawPos, s->RawLen - s->RawPos);
    const bool last = ended && s->RawPos == s->RawLen;
    if (d->RingCount == LZMA_RING_SIZE || last) {
      Lzma_Decode(d, &s->Win, last);
      if (d->StepState == LZMA_DEC_FAILED) return Fail(d->Error ? d->Error : SESSION_ERR_BITSTREAM);
    }
    if (s->ByteCount == 0 && d->StepState != LZMA_DEC_HEADER) s->ByteCount = d->UncompressedSize;
    if (d->StepState == LZMA_DEC_FINISHED) return 1;
    // Raw bytes that found no room wait for the next refill, once decoded bytes have been handed out.
    if (s->Win.NumOut == 0) return 0;
    if (s->RawPos == s->RawLen) return last ? 1 : 0;
  }
}

U32 Available(const SESSION_SLOT* s) { return static_cast<U32>(s->Win.pOut - s->pReadPos); }

// Moves the few bytes not yet handed out to the start of the output buffer, so that a refill always has
// room to decode into.
void Compact(SESSION_SLOT* s) {
  const U32 left = Available(s);
  if (s->pReadPos != s->pOutput) std::memmove(s->pOutput, s->pReadPos, left);
  s->pReadPos = s->pOutput;
  s->Win.pOut = s->pOutput + left;
  s->Win.NumOut = SESSION_FILE_OUTPUT_SIZE - left;
}

}  // namespace

I32 SessionFile_Open(const char* path, U32 mode) {
  if (!path || !*path) return 0;
  const size_t nameLen = strnlen(path, kMaxNameChars);
  for (SESSION_SLOT& slot : g_slots)
    if (slot.Handle != 0 && slot.Name[nameLen] == 0 && std::memcmp(slot.Name, path, nameLen) == 0)
      return slot.Handle;

  SESSION_SLOT* s = nullptr;
  for (SESSION_SLOT& slot : g_slots)
    if (slot.Handle == 0) {
      s = &slot;
      break;
    }
  if (!s) {
    g_lastError = SESSION_ERR_TOO_MANY_OPEN;
    return 0;
  }

  const bool write = (mode & SESSION_FILE_WRITE) != 0;
  const bool read = (mode & SESSION_FILE_READ) != 0;
  if (write == read) {  // exactly one direction
    g_lastError = SESSION_ERR_OPEN;
    return 0;
  }
  if (write ? !ReserveForWriting(s) : !ReserveForReading(s)) {
    g_lastError = write ? SESSION_ERR_ENCODER_SETUP : SESSION_ERR_OPEN;
    return 0;
  }
  // Reading takes the file in place; writing goes through the file layer's writer, so that a save that
  // fails or is discarded leaves the old file whole.
  QFileDevice* writer = write ? OpenWriter(path, mode) : nullptr;
  const UTIL_FILE_HANDLE file = write ? UTIL_INVALID_FILE_HANDLE : Util_OpenFileHandle(path, mode);
  if (write ? !writer : file == UTIL_INVALID_FILE_HANDLE) {
    g_lastError = SESSION_ERR_OPEN;
    return 0;
  }

  Release(s);
  s->File = file;
  s->Writer = writer;
  s->Mode = mode;
  std::memcpy(s->Name, path, nameLen);
  s->Name[nameLen] = 0;
  if (write) {
    s->Win.NumIn = 0;
    s->Win.pIn = s->pStaging;
    s->Win.pOut = s->pOutput;
    s->Win.NumOut = SESSION_FILE_OUTPUT_SIZE;
    I32 code = 0;
    if (Lzma_EncoderInit(s->pEncoder, &kEncoderParams) != 0)
      code = SESSION_ERR_ENCODER_SETUP;
    else if (!writer->isSequential() && !writer->seek(LZMA_HEADER_SIZE))  // room for the header
      code = SESSION_ERR_SEEK;
    if (code) {
      Release(s);
      g_lastError = code;
      return 0;
    }
  } else {
    s->pReadPos = s->pOutput;
    s->Win.pOut = s->pOutput;
    s->Win.NumOut = SESSION_FILE_OUTPUT_SIZE;
    Lzma_DecoderInit(s->pDecoder);
  }
  s->Handle = g_nextHandle++;
  if (g_nextHandle <= 0) g_nextHandle = 1;
  return s->Handle;
}

I32 SessionFile_Close(I32 handle) {
  SESSION_SLOT* s = FindSlot(handle);
  if (!s) return -1;
  I32 result = 0;
  if ((s->Mode & SESSION_FILE_WRITE) && CloseWriting(s) != 0) result = -1;
  if (s->File != UTIL_INVALID_FILE_HANDLE) ::close(s->File);
  Release(s);
  return result;
}

I32 SessionFile_Discard(I32 handle) {
  SESSION_SLOT* s = FindSlot(handle);
  if (!s) return -1;
  if (s->File != UTIL_INVALID_FILE_HANDLE) ::close(s->File);
  Release(s);
  return 0;
}

void SessionFile_ClearLastErrorCode() { g_lastError = 0; }

I32 SessionFile_Write(I32 handle, const void* data, U32 size) {
  SESSION_SLOT* s = FindSlot(handle);
  if (!s) return -1;
  if (size == 0) return 0;
  if (!(s->Mode & SESSION_FILE_WRITE) || !data) return Fail(SESSION_ERR_API_USAGE);
  if (s->ByteCount + size > SESSION_FILE_MAX_BYTES) return Fail(SESSION_ERR_ENCODE);
  const U8* bytes = static_cast<const U8*>(data);
  for (U32 done = 0; done < size;) {
    const U32 chunk = std::min(size - done, SESSION_FILE_STAGING_SIZE);
    if (s->Win.NumIn + chunk > SESSION_FILE_STAGING_SIZE && Flush(s, false) != 0) return -1;
    std::memcpy(s->pStaging + s->Win.NumIn, bytes + done, chunk);
    s->Win.NumIn += chunk;
    done += chunk;
  }
  s->ByteCount += size;
  return 0;
}

I32 SessionFile_Read(I32 handle, void* buffer, I32 size) {
  SESSION_SLOT* s = FindSlot(handle);
  if (!s || size < 0) return -1;
  if (size == 0) return 0;
  if (!(s->Mode & SESSION_FILE_READ) || !buffer) return Fail(SESSION_ERR_API_USAGE);
  U8* out = static_cast<U8*>(buffer);
  U32 wanted = static_cast<U32>(size);
  while (wanted) {
    if (Available(s) == 0) {
      Compact(s);
      for (;;) {
        const I32 r = Refill(s);
        if (r < 0) return -1;
        if (Available(s) || r == 1) break;
      }
      if (Available(s) == 0) return Fail(SESSION_ERR_PAST_END);
    }
    const U32 n = std::min(wanted, Available(s));
    std::memcpy(out, s->pReadPos, n);
    s->pReadPos += n;
    s->Delivered += n;
    out += n;
    wanted -= n;
  }
  return 0;
}

bool SessionFile::PutLE(I32 handle, U64 value, U32 width) {
  U8 bytes[8];
  if (width > 8) return false;
  for (U32 i = 0; i < width; ++i) bytes[i] = static_cast<U8>(value >> (8 * i));
  return SessionFile_Write(handle, bytes, width) == 0;
}

bool SessionFile::GetLE(I32 handle, U64* value, U32 width) {
  U8 bytes[8];
  if (width > 8 || SessionFile_Read(handle, bytes, static_cast<I32>(width)) != 0) return false;
  U64 v = 0;
  for (U32 i = width; i-- > 0;) v = (v << 8) | bytes[i];
  *value = v;
  return true;
}

I32 SessionFile_ExpectTag(I32 handle, U64 tag) {
  SESSION_SLOT* s = FindSlot(handle);
  if (!s) return -1;
  if (!(s->Mode & SESSION_FILE_READ)) return Fail(SESSION_ERR_API_USAGE);
  if (Available(s) < 8) {
    Compact(s);
    for (;;) {
      const I32 r = Refill(s);
      if (r < 0) return -1;
      if (Available(s) >= 8 || r == 1) break;
    }
    if (Available(s) < 8) return Fail(SESSION_ERR_PAST_END);
  }
  U64 next = 0;
  for (int i = 7; i >= 0; --i) next = (next << 8) | s->pReadPos[i];
  if (next != tag) return -2;
  s->pReadPos += 8;
  s->Delivered += 8;
  return 0;
}

U64 SessionFile_ByteCount(I32 handle) {
  const SESSION_SLOT* s = FindSlot(handle);
  return s ? s->ByteCount : 0;
}

U64 SessionFile_BytesLeft(I32 handle) {
  const SESSION_SLOT* s = FindSlot(handle);
  if (!s || !(s->Mode & SESSION_FILE_READ) || s->ByteCount < s->Delivered) return 0;
  return s->ByteCount - s->Delivered;
}

I32 SessionFile_LastErrorCode() { return g_lastError; }

I32 SessionFile_ErrorText(I32 code, char* buffer) {
  for (const ERROR_TEXT& entry : kErrorTexts) {
    if (entry.Code != code) continue;
    if (buffer) {
      const size_t n = strnlen(entry.Text, 255);
      std::memcpy(buffer, entry.Text, n);
      buffer[n] = 0;
    }
    return 0;
  }
  return -1;
}
