// The sample ring's consumer cursor: which records a consumer still has to take after appends that wrap and
// overwrite, consumes and a reset.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "project/fifo_buffer.h"

namespace {

// Appends records of 8 bytes numbered from first: U32 number, U32 number x 10.
void Append(CFifoBuffer& ring, U32 first, U32 count) {
  std::vector<U32> words;
  for (U32 i = first; i < first + count; ++i) words.insert(words.end(), {i, i * 10});
  ASSERT_EQ(ring.Append(words.data(), words.size() * 4), 0);
}

// The record of an age index: the oldest held record starts at the read offset.
U32 NumberAt(const CFifoBuffer& ring, U64 index) {
  if (index >= ring.GetHeldBytes() / 8) return ~0u;
  U32 n;
  std::memcpy(&n, ring.GetData() + (ring.GetReadOffset() + index * 8) % ring.GetSize(), 4);
  return n;
}

struct Step {
  char Op;  // 'a' append count records, 'c' consume count records
  U32 Count;
};

TEST(FifoConsumer, UnreadRecordsAfterAppendsAndConsumes) {
  const struct {
    const char* Name;
    std::vector<Step> Steps;
    U64 Unread;        // bytes
    U64 FirstUnread;   // age index
    U32 OldestNumber;  // record number of age index 0
  } cases[] = {
      {"three then three into four", {{'a', 3}, {'a', 3}}, 32, 0, 2},
      {"exactly full", {{'a', 4}}, 32, 0, 0},
      {"three, two consumed, three more", {{'a', 3}, {'c', 2}, {'a', 3}}, 32, 0, 2},
      {"partly consumed", {{'a', 3}, {'c', 2}}, 8, 2, 0},
      {"consumed past the end", {{'a', 2}, {'c', 5}}, 0, 2, 0},
      {"wrapped, then consumed", {{'a', 6}, {'c', 3}, {'a', 1}}, 16, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CFifoBuffer ring;
    ring.SetRecordSize(8, 0, 4);
    ASSERT_EQ(ring.Resize(32), 0);
    U32 next = 0;
    for (const Step& s : c.Steps) {
      if (s.Op == 'a') {
        Append(ring, next, s.Count);
        next += s.Count;
      } else {
        ring.Consume(U64(s.Count) * 8);
      }
    }
    EXPECT_EQ(ring.GetUnreadBytes(), c.Unread);
    EXPECT_EQ(ring.GetFirstUnreadIndex(), c.FirstUnread);
    EXPECT_EQ(NumberAt(ring, 0), c.OldestNumber);
    // The unread records are the newest ones, in order.
    const U64 held = ring.GetHeldBytes() / 8;
    for (U64 i = c.FirstUnread; i < held; ++i) EXPECT_EQ(NumberAt(ring, i), c.OldestNumber + U32(i)) << i;
  }
}

TEST(FifoConsumer, ResetEmptiesAndARingWithoutStorageIgnoresConsumes) {
  CFifoBuffer ring;
  ring.SetRecordSize(8, 0, 4);
  ring.Consume(8);
  EXPECT_EQ(ring.GetUnreadBytes(), 0u);
  EXPECT_EQ(ring.GetFirstUnreadIndex(), 0u);
  ASSERT_EQ(ring.Resize(64), 0);
  Append(ring, 0, 5);
  ring.Consume(16);
  ring.Reset();
  EXPECT_EQ(ring.GetUnreadBytes(), 0u);
  EXPECT_EQ(ring.GetFirstUnreadIndex(), 0u);
  Append(ring, 100, 2);
  EXPECT_EQ(ring.GetUnreadBytes(), 16u);
  EXPECT_EQ(NumberAt(ring, 0), 100u);
}

}  // namespace
