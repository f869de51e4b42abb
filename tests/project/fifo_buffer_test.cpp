// The sample ring's record view: counts and ages after appends, consumes and clears (an append larger than
// the ring keeps its newest records), the key bisection with both roundings, resizing, re-layout, and a
// wrapped ring through a snapshot section.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "project/fifo_buffer.h"
#include "project/session_file.h"

namespace {

// Records of 8 bytes: U32 number, U32 number x 10; key = the number.
void AppendNumbered(CFifoBuffer& ring, U32 first, U32 count) {
  std::vector<U32> words;
  for (U32 i = first; i < first + count; ++i) words.insert(words.end(), {i, i * 10});
  ASSERT_EQ(ring.Append(words.data(), words.size() * 4), 0);
}

U32 NumberOf(const CFifoBuffer& ring, U64 index) {
  const U8* record = ring.GetRecord(index);
  if (!record) return ~0u;
  U32 n;
  std::memcpy(&n, record, 4);
  return n;
}

std::vector<U32> Numbers(const CFifoBuffer& ring) {
  std::vector<U32> out;
  for (U64 i = 0; i < ring.GetRecordCount(); ++i) out.push_back(NumberOf(ring, i));
  return out;
}

void MakeRing(CFifoBuffer& ring, U64 records) {
  ring.SetRecordLayout(8, 0, 4);
  ASSERT_EQ(ring.Resize(records * 8), 0);
}

TEST(FifoBuffer, RecordsAfterAppendsConsumesAndClears) {
  const struct {
    const char* Name;
    std::vector<std::pair<char, U32>> Steps;  // 'a' append n records, 'c' consume n records, 'x' clear
    std::vector<U32> Held;                    // record numbers oldest first
    U64 Write, Unread, Total, FirstUnread;    // write offset, unread and total bytes, first unread index
  } cases[] = {
      {"three then three", {{'a', 3}, {'a', 3}}, {2, 3, 4, 5}, 16, 32, 48, 0},
      {"exactly full", {{'a', 4}}, {0, 1, 2, 3}, 0, 32, 32, 0},
      {"consumed two, then wrapped", {{'a', 3}, {'c', 2}, {'a', 3}}, {2, 3, 4, 5}, 16, 32, 48, 0},
      {"partly consumed", {{'a', 3}, {'c', 2}}, {0, 1, 2}, 24, 8, 24, 2},
      // One append of six records into four: the newest four survive.
      {"oversized append", {{'a', 6}}, {2, 3, 4, 5}, 16, 32, 48, 0},
      {"clear, then append", {{'a', 3}, {'x', 0}, {'a', 1}}, {3}, 8, 8, 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CFifoBuffer ring;
    MakeRing(ring, 4);
    U32 next = 0;
    for (const auto& [op, n] : c.Steps) {
      if (op == 'a') {
        AppendNumbered(ring, next, n);
        next += n;
      } else if (op == 'c') {
        ring.Consume(U64(n) * 8);
      } else {
        ring.Clear();
        EXPECT_EQ(ring.GetSize(), 32u);
        EXPECT_EQ(ring.GetRecordSize(), 8u);
        for (U64 i = 0; i < 32; ++i) EXPECT_EQ(ring.GetData()[i], 0) << i;
      }
    }
    EXPECT_EQ(Numbers(ring), c.Held);
    EXPECT_EQ(ring.GetWriteOffset(), c.Write);
    EXPECT_EQ(ring.GetUnreadBytes(), c.Unread);
    EXPECT_EQ(ring.GetTotalWritten(), c.Total);
    EXPECT_EQ(ring.GetFirstUnreadIndex(), c.FirstUnread);
  }
}

TEST(FifoBuffer, RecordsAreServedOnlyFromStorage) {
  CFifoBuffer ring;
  EXPECT_EQ(ring.GetRecord(0), nullptr);  // no layout, no storage
  MakeRing(ring, 4);
  EXPECT_EQ(ring.GetRecord(0), nullptr);  // nothing written
  EXPECT_EQ(ring.GetRecordCount(), 0u);
  AppendNumbered(ring, 7, 2);
  EXPECT_EQ(ring.GetRecordCount(), 2u);
  EXPECT_EQ(NumberOf(ring, 1), 8u);
  // An index past the count wraps modulo the capacity.
  EXPECT_EQ(ring.GetRecord(5), ring.GetRecord(1));
}

TEST(FifoBuffer, FindKeyRoundsBothWays) {
  CFifoBuffer ring;
  MakeRing(ring, 8);
  const struct {
    U64 Key;
    U64 Down, Up;
  } empty[] = {{0, 0, 0}, {25, 0, 0}};
  for (const auto& c : empty) {
    EXPECT_EQ(ring.FindKey(c.Key, false), c.Down) << c.Key;
    EXPECT_EQ(ring.FindKey(c.Key, true), c.Up) << c.Key;
  }
  std::vector<U32> words;
  for (U32 k : {10u, 20u, 30u, 40u}) words.insert(words.end(), {k, 0});
  ring.Append(words.data(), words.size() * 4);
  const struct {
    U64 Key;
    U64 Down, Up;
  } cases[] = {{25, 1, 2}, {30, 2, 2}, {45, 3, 4}, {10, 0, 0}, {40, 3, 3}, {5, 0, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ring.FindKey(c.Key, false), c.Down) << c.Key;
    EXPECT_EQ(ring.FindKey(c.Key, true), c.Up) << c.Key;
  }
}

TEST(FifoBuffer, FindKeyReadsWideKeysInAgeOrderOfAWrappedRing) {
  CFifoBuffer ring;
  ring.SetRecordLayout(16, 0, 8);
  ASSERT_EQ(ring.Resize(5 * 16), 0);
  // Keys above 32 bits, appended past the end so that the oldest record sits mid-storage.
  for (U64 i = 0; i < 8; ++i) {
    const U64 record[2] = {(U64(1) << 33) + i * 100, i};
    ring.Append(record, sizeof record);
  }
  EXPECT_EQ(ring.GetKey(0), (U64(1) << 33) + 300);
  EXPECT_EQ(ring.FindKey((U64(1) << 33) + 550, false), 2u);
  EXPECT_EQ(ring.FindKey((U64(1) << 33) + 550, true), 3u);
}

TEST(FifoBuffer, ResizeKeepsContentsOnlyAtTheSameSize) {
  CFifoBuffer ring;
  MakeRing(ring, 4);
  AppendNumbered(ring, 0, 3);
  const U8* storage = ring.GetData();
  ASSERT_EQ(ring.Resize(30), 0);  // rounds up to 32: unchanged
  EXPECT_EQ(ring.GetData(), storage);
  EXPECT_EQ(Numbers(ring), (std::vector<U32>{0, 1, 2}));
  ASSERT_EQ(ring.Resize(48), 0);
  EXPECT_EQ(ring.GetRecordCount(), 0u);
  EXPECT_EQ(ring.GetCapacity(), 6u);
  EXPECT_EQ(ring.GetTotalWritten(), 0u);
}

TEST(FifoBuffer, SetRecordLayoutEmptiesAndRoundsTheStorage) {
  CFifoBuffer ring;
  MakeRing(ring, 4);
  AppendNumbered(ring, 0, 4);
  ring.SetRecordLayout(8, 0, 4);  // same layout: storage stays, contents go
  EXPECT_EQ(ring.GetSize(), 32u);
  EXPECT_EQ(ring.GetRecordCount(), 0u);
  ring.SetRecordLayout(12, 0, 4);  // 32 is no multiple of 12: 36 bytes
  EXPECT_EQ(ring.GetSize(), 36u);
  EXPECT_EQ(ring.GetCapacity(), 3u);
  for (U64 i = 0; i < 36; ++i) EXPECT_EQ(ring.GetData()[i], 0) << i;
}

TEST(FifoBuffer, WrappedRingSurvivesASnapshotSectionAllUnread) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath(QStringLiteral("ring.bin")).toStdString();
  CFifoBuffer ring;
  MakeRing(ring, 4);
  AppendNumbered(ring, 0, 6);
  ring.Consume(8);
  I32 h = SessionFile_Open(path.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE);
  ASSERT_NE(h, 0);
  ASSERT_EQ(ring.Save(h), 0);
  ASSERT_EQ(SessionFile_Close(h), 0);

  CFifoBuffer loaded;
  h = SessionFile_Open(path.c_str(), SESSION_FILE_READ);
  ASSERT_NE(h, 0);
  ASSERT_EQ(loaded.Load(h), 0);
  SessionFile_Close(h);
  EXPECT_EQ(Numbers(loaded), Numbers(ring));
  EXPECT_EQ(loaded.GetUnreadBytes(), 32u);
  EXPECT_EQ(loaded.GetFirstUnreadIndex(), 0u);
  EXPECT_EQ(loaded.GetKey(3), 5u);
}

}  // namespace
