// Sample ring buffer: a byte ring of fixed-size records that overwrites its oldest records when full,
// with the key field by which records are ordered and searched. Debug snapshots store two of them, the
// power samples and the data samples, as one section each:
//   U64 tag, U64 length (= held data bytes + 32), U64 size, U64 total bytes written, U64 record size,
//   U32 key offset, U32 key size, then min(total, size) data bytes from the start of the buffer.
//
// GUI thread only.
#pragma once

#include "foundation/types.h"

// Section tag: bytes 34 13 95 29 BF 5A 74 C4.
#define FIFO_BUFFER_SNAPSHOT_TAG 0xC4745ABF29951334ull
// The bytes of a section after its length field, besides the data.
#define FIFO_BUFFER_SECTION_HEADER 32u
// The largest ring a snapshot section may ask for.
#define FIFO_BUFFER_MAX_SIZE 1000000000ull

class CFifoBuffer {
 public:
  CFifoBuffer() = default;
  ~CFifoBuffer();
  CFifoBuffer(const CFifoBuffer&) = delete;
  CFifoBuffer& operator=(const CFifoBuffer&) = delete;

  // Sets the record layout; takes effect for the next Resize (contents and size stay).
  void SetRecordSize(U64 recordSize, U32 keyOffset, U32 keySize);
  // Sets the record layout of a ring at start-up and empties it; a size that is no whole number of records
  // is rounded up to one, with new zeroed storage.
  void SetRecordLayout(U64 recordSize, U32 keyOffset, U32 keySize);

  // size is rounded up to whole records. The same size keeps contents and offsets; another size starts
  // empty with a zeroed buffer (none for 0). 0, or -1 when the buffer cannot be had (the ring is then
  // left with size 0).
  int Resize(U64 size);
  // Empties the ring; size and record layout stay.
  void Reset();
  // As Reset, and zero-fills the storage.
  void Clear();
  // Appends bytes (whole records) at the write offset, overwriting the oldest bytes when full; of an append
  // larger than the ring the newest bytes survive. -1 without a buffer.
  int Append(const void* data, U64 bytes);

  // Records held: min(total written / record size, capacity); 0 without a record size.
  U64 GetRecordCount() const;
  // The record of an age index (0 = oldest held); an index at or past the count wraps modulo the capacity.
  // Null when nothing was written or the record would not lie inside the storage.
  const U8* GetRecord(U64 index) const;
  // The key field of a record as an unsigned number; 0 without a key or a record.
  U64 GetKey(U64 index) const;
  // Bisection over the records in age order for records whose keys grow with their index: rounding down,
  // the last record whose key is below the key, or the one that equals it; rounding up, the first record
  // whose key is not below it (the record count when there is none). 0 for an empty ring.
  U64 FindKey(U64 key, bool roundUp) const;
  // The consumer's view: the newest bytes not yet consumed (at most the held ones; records overwritten before
  // they were consumed are lost to it), taken oldest first.
  U64 GetUnreadBytes() const { return m_unread; }
  // Marks that many of the oldest unread bytes as read; nothing for a ring of size 0.
  void Consume(U64 bytes);
  // The age index (oldest held record = 0) of the oldest unread record; 0 without records.
  U64 GetFirstUnreadIndex() const;
  // Copies the held bytes, oldest first, into out (room for GetHeldBytes() bytes); returns their number.
  U64 CopyHeld(U8* out) const;

  // The snapshot section through a session-file handle. Save and Load: 0, or -1 with the snapshot's last
  // error text set; Load answers -2 when another section comes next (nothing consumed). The section length
  // must equal the data bytes plus FIFO_BUFFER_SECTION_HEADER. A section that fails to load leaves the
  // ring empty with size 0 and record size 0.
  int Save(I32 hSessionFile) const;
  int Load(I32 hSessionFile);

  U64 GetTotalWritten() const { return m_totalWritten; }
  U64 GetHeldBytes() const { return m_held; }
  U64 GetSize() const { return m_size; }
  U64 GetCapacity() const { return m_capacity; }
  U64 GetReadOffset() const { return m_readOffset; }
  U64 GetWriteOffset() const { return m_writeOffset; }
  const U8* GetData() const { return m_pData; }
  U64 GetRecordSize() const { return m_recordSize; }
  U32 GetKeyOffset() const { return m_keyOffset; }
  U32 GetKeySize() const { return m_keySize; }

  // The two rings that debug snapshots store; the power and data sampling windows fill them.
  static CFifoBuffer& PowerSamples();
  static CFifoBuffer& DataSamples();

 private:
  int Allocate(U64 size);            // exactly size bytes, emptied
  int FailLoad(const char* reason);  // reason names the field at fault; null for a failed read

  U64 m_totalWritten = 0;
  U64 m_held = 0;
  U64 m_unread = 0;
  U64 m_size = 0;
  U64 m_capacity = 0;
  U64 m_readOffset = 0;
  U64 m_writeOffset = 0;
  U8* m_pData = nullptr;
  U64 m_recordSize = 0;
  U32 m_keyOffset = 0;
  U32 m_keySize = 0;
  // The storage holds only zeros: a clear need not touch (and commit) the pages of a large, unused ring.
  bool m_zeroed = true;
};
