/*
 * Keeps the newest records of a byte stream in one heap block and finds them by age or by key.
 * Append() puts the stream byte at position p at offset p % size, so Load() can rebuild both
 * offsets from the total alone. The record layout has to be set before the storage is sized,
 * because Allocate() derives the capacity from it. Held and unread bytes are counted apart, so a
 * slow consumer does not hold up the writer.
 */
#include "project/fifo_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/session_stream.h"
#include "project/session_file.h"
#include "project/snapshot_file.h"

using SessionFile::GetLE;
using SessionFile::PutLE;

CFifoBuffer::~CFifoBuffer() { std::free(m_pData); }

void CFifoBuffer::SetRecordSize(U64 recordSize, U32 keyOffset, U32 keySize) {
  m_recordSize = recordSize;
  m_keyOffset = keyOffset;
  m_keySize = keySize;
}

void CFifoBuffer::SetRecordLayout(U64 recordSize, U32 keyOffset, U32 keySize) {
  SetRecordSize(recordSize, keyOffset, keySize);
  // With 100 bytes and records of 24, 100 / 24 + 1 gives 5 records and 120 bytes. After a failed
  // allocation the ring stays at size 0.
  if (recordSize && m_size % recordSize) {
    if (Allocate((m_size / recordSize + 1) * recordSize) != 0) return;
  }
  m_capacity = recordSize ? m_size / recordSize : 0;
  Clear();
}

int CFifoBuffer::Allocate(U64 size) {
  std::free(m_pData);
  m_pData = nullptr;
  m_size = 0;
  m_capacity = 0;
  Reset();
  m_zeroed = true;
  if (size == 0) return 0;
  m_pData = static_cast<U8*>(std::calloc(size, 1));
  if (!m_pData) return -1;
  m_size = size;
  m_capacity = m_recordSize ? size / m_recordSize : 0;
  return 0;
}

int CFifoBuffer::Resize(U64 size) {
  if (m_recordSize) {
    const U64 records = size / m_recordSize + (size % m_recordSize ? 1 : 0);
    size = records * m_recordSize;
  }
  if (size == m_size) return 0;
  return Allocate(size);
}

void CFifoBuffer::Reset() {
  m_totalWritten = 0;
  m_held = 0;
  m_unread = 0;
  m_readOffset = 0;
  m_writeOffset = 0;
}

int CFifoBuffer::Append(const void* data, U64 bytes) {
  if (!m_pData || !m_size) return -1;
  const U8* in = static_cast<const U8*>(data);
  if (bytes) m_zeroed = false;
  if (bytes > m_size) {  // only the newest size bytes survive
    // Skipped bytes still move the offset and the total, as if they had been written and
    // overwritten. In a ring of 10 with write offset 4, an append of 13 skips 3 and moves the
    // offset to 7; then 3 bytes go to 7..9 and 7 to 0..6.
    const U64 skip = bytes - m_size;
    in += skip;
    m_writeOffset = (m_writeOffset + skip) % m_size;
    m_totalWritten += skip;
    bytes = m_size;
  }
  const U64 first = std::min(bytes, m_size - m_writeOffset);
  std::memcpy(m_pData + m_writeOffset, in, first);
  std::memcpy(m_pData, in + first, bytes - first);
  m_writeOffset = (m_writeOffset + bytes) % m_size;
  m_totalWritten += bytes;
  m_held = std::min(m_held + bytes, m_size);
  // Unread records that were overwritten are lost to the consumer too.
  m_unread = std::min(m_unread + bytes, m_held);
  // Once the ring is full, the next byte to be overwritten is also the oldest one; before that the
  // oldest stays at offset 0.
  if (m_held == m_size) m_readOffset = m_writeOffset;
  return 0;
}

void CFifoBuffer::Clear() {
  if (m_pData && !m_zeroed) std::memset(m_pData, 0, m_size);
  m_zeroed = true;
  Reset();
}

U64 CFifoBuffer::GetRecordCount() const {
  if (!m_recordSize) return 0;
  return std::min(m_totalWritten / m_recordSize, m_capacity);
}

const U8* CFifoBuffer::GetRecord(U64 index) const {
  if (!m_totalWritten || !m_recordSize || !m_capacity || !m_pData) return nullptr;
  // The oldest held record starts at the read offset: 0 until the ring is full, then the write offset.
  const U64 first = m_readOffset / m_recordSize;
  // With 5 slots and the oldest record in slot 2, index 4 lands in slot (2 + 4) % 5 = 1. Reducing
  // the index first keeps the sum from overflowing.
  const U64 at = m_recordSize * ((first + index % m_capacity) % m_capacity);
  // SetRecordSize() changes the record size but not the capacity, so until the next allocation a
  // slot could reach past the storage.
  if (at + m_recordSize > m_size) return nullptr;
  return m_pData + at;
}

U64 CFifoBuffer::GetKey(U64 index) const {
  const U8* record = m_keySize ? GetRecord(index) : nullptr;
  if (!record || m_keyOffset + U64(std::min<U32>(m_keySize, 8)) > m_recordSize) return 0;
  U64 key = 0;
  // A key longer than 8 bytes counts with its first 8; a shorter one leaves the upper bytes of key
  // zero.
  std::memcpy(&key, record + m_keyOffset, std::min<U32>(m_keySize, 8));
  return key;
}

U64 CFifoBuffer::FindKey(U64 key, bool roundUp) const {
  U64 n = GetRecordCount();
  if (!roundUp) n = std::min<U64>(n, 0xFFFFFFFFull);
  U64 lo = 0, hi = n, keyLo = 0, keyHi = 0;
  // Halves the range on each pass. For keys 10, 20, 30, 40 and key 25, mid 2 (30) sets hi to 2,
  // then mid 1 (20) sets lo to 1 twice, so rounding down gives 1 and rounding up 2.
  for (U64 steps = n; steps != 0; steps /= 2) {
    const U64 mid = (lo + hi) / 2;
    const U64 k = GetKey(mid);
    if (!roundUp && keyLo == key) return lo;
    if (roundUp && keyHi == key) break;
    if (k < key) {
      lo = mid;
      keyLo = k;
    } else {
      hi = mid;
      keyHi = k;
    }
  }
  if (roundUp) return keyLo == key ? lo : hi;
  // lo only moves to records below the key, so an exact match ends up in hi: key 30 in the same
  // records leaves lo at 1 and hi at 2, and 2 is returned.
  return keyLo != key && keyHi == key ? hi : lo;
}

void CFifoBuffer::Consume(U64 bytes) {
  if (!m_size) return;
  // Only the count shrinks; the read offset keeps marking the oldest held record, so consumed
  // records stay reachable through GetRecord().
  m_unread -= std::min(bytes, m_unread);
}

U64 CFifoBuffer::GetFirstUnreadIndex() const {
  if (!m_recordSize || !m_capacity) return 0;
  return (m_held - m_unread) / m_recordSize;
}

U64 CFifoBuffer::CopyHeld(U8* out) const {
  if (!m_held) return 0;
  const U64 first = std::min(m_held, m_size - m_readOffset);
  std::memcpy(out, m_pData + m_readOffset, first);
  std::memcpy(out + first, m_pData, m_held - first);
  return m_held;
}

int CFifoBuffer::Save(I32 h) const {
  // The data goes out in storage order, not by age, and no offsets are stored, because Load()
  // derives them from the total.
  const U64 bytes = m_pData ? std::min(m_totalWritten, m_size) : 0;
  // A ring the reader would refuse is not written.
  const bool ok = m_size <= FIFO_BUFFER_MAX_SIZE && (m_size == 0 || m_recordSize <= m_size) &&
                  PutLE(h, FIFO_BUFFER_SNAPSHOT_TAG, 8) && PutLE(h, bytes + FIFO_BUFFER_SECTION_HEADER, 8) &&
                  PutLE(h, m_size, 8) && PutLE(h, m_totalWritten, 8) && PutLE(h, m_recordSize, 8) &&
                  PutLE(h, m_keyOffset, 4) && PutLE(h, m_keySize, 4) &&
                  (bytes == 0 || SessionFile_Write(h, m_pData, static_cast<U32>(bytes)) == 0);
  if (!ok) {
    SessionStream_SetErrorText("failed to write FIFO buffer data to file");
    return -1;
  }
  SessionFile_ReportProgress(bytes);
  return 0;
}

int CFifoBuffer::FailLoad(const char* reason) {
  SetRecordSize(0, 0, 0);
  Allocate(0);
  char text[256];
  snprintf(text, sizeof text, "failed to read FIFO buffer data from file%s%s", reason ? ": " : "",
           reason ? reason : "");
  SessionStream_SetErrorText(text);
  return -1;
}

int CFifoBuffer::Load(I32 h) {
  const I32 tag = SessionFile_ExpectTag(h, FIFO_BUFFER_SNAPSHOT_TAG);
  if (tag != 0) return tag;
  // The whole header is read and checked before the ring changes, and the ring takes the stored record
  // size: the data that follows is exactly min(total, size) bytes.
  U64 length = 0, size = 0, total = 0, recordSize = 0, keyOffset = 0, keySize = 0;
  if (!GetLE(h, &length, 8) || !GetLE(h, &size, 8) || !GetLE(h, &total, 8) || !GetLE(h, &recordSize, 8) ||
      !GetLE(h, &keyOffset, 4) || !GetLE(h, &keySize, 4))
    return FailLoad(nullptr);
  const U64 held = std::min(total, size);
  if (size > FIFO_BUFFER_MAX_SIZE) return FailLoad("invalid size");
  // An empty ring (size 0) keeps the record layout it was given, whatever its size.
  if (size && size < recordSize) return FailLoad("invalid record size");
  if (recordSize && keyOffset + keySize > recordSize) return FailLoad("invalid key offset or key size");
  if (length != held + FIFO_BUFFER_SECTION_HEADER) return FailLoad("invalid section length");
  if (held > SessionFile_BytesLeft(h)) return FailLoad("the data runs past the end of the file");

  // The layout comes first because Allocate() computes the capacity from it. Allocate() also
  // zeroes the counters and offsets, so those are filled in afterwards.
  SetRecordSize(recordSize, static_cast<U32>(keyOffset), static_cast<U32>(keySize));
  if (Allocate(size) != 0) return FailLoad("out of memory");
  m_zeroed = held == 0;
  if (held && SessionFile_Read(h, m_pData, static_cast<I32>(held)) != 0) return FailLoad(nullptr);
  m_totalWritten = total;
  m_held = held;
  m_unread = held;  // a loaded ring is new to its consumer
  if (size && total >= size) {
    // A ring of 240 bytes with 250 written goes on at offset 10, which is also where its oldest
    // byte lies.
    m_readOffset = m_writeOffset = total % size;
  } else {
    m_readOffset = 0;
    m_writeOffset = held;
  }
  SessionFile_ReportProgress(held);
  return 0;
}

CFifoBuffer& CFifoBuffer::PowerSamples() {
  static CFifoBuffer fifo;
  return fifo;
}

CFifoBuffer& CFifoBuffer::DataSamples() {
  static CFifoBuffer fifo;
  return fifo;
}
