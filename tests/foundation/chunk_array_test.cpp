/*
 * Tests the chunked array, its form in a session stream, the sorted list of 64-bit values and the
 * pointer array. Elements of a chunked array sit in separately allocated blocks, so many tests
 * choose tiny chunk sizes to put a boundary inside the operation under test. Stream tests write a
 * session file, close it and open it again for reading, with the program's wiring installed around
 * each test. Random operations are mirrored in a sorted vector, and searches on two threads check
 * that concurrent finds do not disturb each other. The sorted list is one shared instance, which
 * its fixture refills and resets.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/wiring.h"
#include "foundation/chunk_array.h"
#include "project/snapshot_file.h"

namespace {

// An array of 8-byte signed keys searched with the standard comparator.
struct KeyArray {
  // Starts zeroed, so the array is empty until the first push. The destructor frees the chunks, so
  // a test that fails early does not leak them.
  CHUNK_ARRAY a{};
  KeyArray(U32 chunkBytes, U32 itemSize = 8) {
    a.ChunkBytes = chunkBytes;
    a.ItemSize = itemSize;
    a.pfCompare = ChunkArray_CmpI64;
    // The comparators record the last smaller element they met, and a search gives -1 when the
    // array has no such location.
    a.ppLastLess = ChunkArray_LastLess();
  }
  ~KeyArray() { ChunkArray_Free(&a); }
  void Push(std::initializer_list<I64> keys) {
    // A fatal assertion returns from the enclosing function, so Push has to stay void. On failure
    // only Push ends; the calling test goes on.
    for (I64 k : keys) ASSERT_EQ(ChunkArray_PushU64(&a, static_cast<U64>(k)), 0);
  }
  // Gives the index of an equal key or else of the nearest smaller one, and -1 when all keys are
  // larger. The array must be in ascending signed order.
  I64 Find(I64 key) const { return ChunkArray_Find(&a, &key, ChunkArray_CmpI64); }
  std::vector<I64> Keys() const {
    std::vector<I64> v;
    for (I64 i = 0; i < a.NumItems; ++i) v.push_back(static_cast<I64>(ChunkArray_GetU64(&a, i)));
    return v;
  }
};

// Three 64-bit fields make exactly 24 bytes without padding, so records can be compared byte by
// byte.
struct Rec24 {
  U64 Key;
  U64 A;
  U64 B;
};

// A new session file in a folder of this test process.
std::string NextStreamName() {
  // Static, so the folder is shared by all tests and removed when the process ends; the counter
  // keeps the names apart.
  static QTemporaryDir dir;
  static int n = 0;
  return dir.filePath(QStringLiteral("chunk_array_test_%1").arg(++n)).toStdString();
}

// Bytes of a closed session stream.
std::vector<U8> StreamBytes(const std::string& name) {
  I32 h = SessionFile_Open(name.c_str(), SESSION_FILE_READ);
  // The size is known once the stream's header has been read with the first byte.
  U8 first = 0;
  std::vector<U8> bytes;
  if (SessionFile_Read(h, &first, 1) == 0) {
    // The first byte was already taken from the stream, so it is put in place by hand and only the
    // rest is read. If even that first read fails, the result is an empty vector.
    bytes.resize(SessionFile_ByteCount(h));
    bytes[0] = first;
    if (bytes.size() > 1) {
      EXPECT_EQ(SessionFile_Read(h, bytes.data() + 1, static_cast<I32>(bytes.size() - 1)), 0);
    }
  }
  SessionFile_Close(h);
  return bytes;
}

// Builds a stream from raw bytes, which lets tests forge headers that saving would not write. The
// checks are non-fatal because a fatal one cannot be used in a function that returns a value.
std::string WriteStream(const std::vector<U8>& bytes) {
  std::string name = NextStreamName();
  I32 h = SessionFile_Open(name.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE);
  EXPECT_NE(h, 0);
  EXPECT_EQ(SessionFile_Write(h, bytes.data(), static_cast<U32>(bytes.size())), 0);
  EXPECT_EQ(SessionFile_Close(h), 0);
  return name;
}

// Appends the low bytes of x, lowest first: 36 in 8 bytes is 0x24 followed by seven zeros. bytes
// may be at most 8, or the shift would exceed the width of x.
void AppendLE(std::vector<U8>& v, U64 x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<U8>(x >> (8 * i)));
}

}  // namespace

TEST(ChunkArray, ElementPlacementFollowsPerChunkCount) {
  CHUNK_ARRAY a{};
  a.ChunkBytes = 1000;
  a.ItemSize = 24;
  // 1000 / 24 is 41, with 16 bytes left over; an element is not split across chunks.
  EXPECT_EQ(ChunkArray_PerChunk(&a), 41u);
  // Growing makes room but adds no elements: 42 elements need 2 chunks, so capacity becomes 82
  // while the item count stays 0.
  ASSERT_EQ(ChunkArray_Grow(&a, 42), 0);
  EXPECT_EQ(a.NumChunks, 2u);
  EXPECT_EQ(a.Capacity, 82u);
  EXPECT_EQ(a.NumItems, 0);
  // Index 41 is the first element of the second chunk. Addresses are given for allocated slots
  // even when they are not in use, and null from the capacity onwards.
  EXPECT_EQ(ChunkArray_At(&a, 41), a.papChunks[1]);
  EXPECT_EQ(ChunkArray_At(&a, 40), static_cast<U8*>(a.papChunks[0]) + 40 * 24);
  EXPECT_EQ(ChunkArray_At(&a, 82), nullptr);
  // Growing to what is already there changes nothing.
  void* chunk0 = a.papChunks[0];
  EXPECT_EQ(ChunkArray_Grow(&a, 82), 0);
  EXPECT_EQ(ChunkArray_Grow(&a, 0), 0);
  EXPECT_EQ(a.NumChunks, 2u);
  EXPECT_EQ(a.papChunks[0], chunk0);
  ChunkArray_Free(&a);
  EXPECT_EQ(a.papChunks, nullptr);
  EXPECT_EQ(a.NumChunks, 0u);
  EXPECT_EQ(a.Capacity, 0u);
  EXPECT_EQ(a.ItemSize, 24u);  // settings survive so the array can be filled again
}

// The zeroed array has no element size, and later a chunk size that cannot hold one element.
// Either way the elements per chunk would be zero, so calls must refuse before dividing by it.
// Reading reports this as 0 elements, the others as -1, and freeing null is allowed.
TEST(ChunkArray, RefusesArraysThatAreNotSetUp) {
  CHUNK_ARRAY a{};
  EXPECT_EQ(ChunkArray_Grow(&a, 1), -1);
  EXPECT_EQ(ChunkArray_PushU64(&a, 1), -1);
  a.ItemSize = 16;
  a.ChunkBytes = 8;  // smaller than one element
  EXPECT_EQ(ChunkArray_Grow(&a, 1), -1);
  EXPECT_EQ(ChunkArray_Insert(&a, 0, 1, "0123456789abcdef"), -1);
  U64 key = 0;
  EXPECT_EQ(ChunkArray_Find(&a, &key, ChunkArray_CmpI64), -1);
  EXPECT_EQ(ChunkArray_Read(&a, 0, 1, &key), 0);
  ChunkArray_Free(nullptr);
}

TEST(ChunkArray, RecordsNeverMoveWhileTheArrayGrows) {
  CHUNK_ARRAY a{};
  a.ChunkBytes = 1000;
  a.ItemSize = sizeof(Rec24);
  std::vector<const Rec24*> where;
  for (U64 i = 0; i < 20000; ++i) {
    Rec24 r{i, i * 3, ~i};
    ASSERT_EQ(ChunkArray_Insert(&a, a.NumItems, 1, &r), 0);
    // Raw addresses are kept on purpose: other code may hold pointers to records while more are
    // added.
    if (i % 97 == 0) where.push_back(static_cast<const Rec24*>(ChunkArray_At(&a, static_cast<I64>(i))));
  }
  // 20000 records at 41 per chunk need 488 chunks.
  ASSERT_GT(a.NumChunks, 400u);  // the chunk table was reallocated many times
  for (size_t k = 0; k < where.size(); ++k) {
    const U64 i = k * 97;
    EXPECT_EQ(where[k], ChunkArray_At(&a, static_cast<I64>(i)));
    EXPECT_EQ(where[k]->Key, i);
    EXPECT_EQ(where[k]->A, i * 3);
    EXPECT_EQ(where[k]->B, ~i);
  }
  ChunkArray_Free(&a);
}

TEST(ChunkArray, FindGivesEqualOrNearestSmaller) {
  KeyArray k(1000);
  k.Push({10, 20, 30});
  // Key 25 falls between 20 and 30 and gives index 1. The two extreme keys would expose a
  // comparator that subtracts, since the difference would overflow.
  struct {
    I64 key, want;
  } cases[] = {{20, 1}, {25, 1}, {99, 2}, {5, -1}, {10, 0}, {30, 2}, {INT64_MIN, -1}, {INT64_MAX, 2}};
  for (auto c : cases) EXPECT_EQ(k.Find(c.key), c.want) << c.key;

  KeyArray dup(1000);
  dup.Push({10, 20, 20});
  I64 at = dup.Find(20);
  // Which one of several equal elements is found is left open, so callers must not rely on the
  // first or last.
  EXPECT_TRUE(at == 1 || at == 2) << at;

  // Two elements per chunk: 1 3 | 5 7 | 9
  KeyArray across(16);
  across.Push({1, 3, 5, 7, 9});
  ASSERT_EQ(across.a.NumChunks, 3u);
  // Key 4 lies between the last element of chunk 0 and the first of chunk 1, so the answer is
  // index 1, at the end of the earlier chunk. Key 6 stays within chunk 1.
  struct {
    I64 key, want;
  } across_cases[] = {{6, 2}, {100, 4}, {0, -1}, {1, 0}, {3, 1}, {4, 1}, {5, 2}, {7, 3}, {8, 3}, {9, 4}};
  for (auto c : across_cases) EXPECT_EQ(across.Find(c.key), c.want) << c.key;

  // Negative keys compare as signed.
  KeyArray neg(24);
  // Compared as unsigned, the negative keys would be larger than 5 and the list would not be in
  // order.
  neg.Push({-30, -20, -1, 0, 5});
  EXPECT_EQ(neg.Find(-25), 0);
  EXPECT_EQ(neg.Find(-2), 1);
  EXPECT_EQ(neg.Find(-31), -1);
}

TEST(ChunkArray, FindNeedsComparatorRecordingLocationAndElements) {
  KeyArray k(64);
  I64 key = 5;
  EXPECT_EQ(ChunkArray_Find(&k.a, &key, ChunkArray_CmpI64), -1);  // empty
  k.Push({1, 2, 3});
  // A comparator passed to the call is enough without one in the array; with neither, the search
  // cannot run.
  k.a.pfCompare = nullptr;
  EXPECT_EQ(ChunkArray_Find(&k.a, &key, nullptr), -1);
  EXPECT_EQ(ChunkArray_Find(&k.a, &key, ChunkArray_CmpI64), 2);
  k.a.pfCompare = ChunkArray_CmpI64;
  EXPECT_EQ(ChunkArray_Find(&k.a, &key, nullptr), 2);  // the array's own comparator
  // Even with a comparator, the search needs the location where smaller elements are recorded.
  k.a.ppLastLess = nullptr;
  EXPECT_EQ(ChunkArray_Find(&k.a, &key, ChunkArray_CmpI64), -1);
}

TEST(ChunkArray, StandardComparatorsCompareSignedPrefixesAndRecordSmaller) {
  // The second field differs so that the test would notice a comparator that looked beyond the
  // leading 8 bytes.
  struct {
    I64 key;
    I32 extra;
  } elem64{-5, 77}, key64{3, 0};
  *ChunkArray_LastLess() = nullptr;
  // The first argument is the key and the second the element. When the element is smaller the
  // result is 1 and its address is recorded.
  EXPECT_EQ(ChunkArray_CmpI64(&key64, &elem64), 1);
  EXPECT_EQ(*ChunkArray_LastLess(), &elem64);
  *ChunkArray_LastLess() = nullptr;
  EXPECT_EQ(ChunkArray_CmpI64(&elem64, &key64), -1);
  EXPECT_EQ(ChunkArray_CmpI64(&elem64, &elem64), 0);
  // The location was cleared before these two calls, so a larger or equal element must not be
  // recorded.
  EXPECT_EQ(*ChunkArray_LastLess(), nullptr);

  I32 a = -1, b = 1;
  EXPECT_EQ(ChunkArray_CmpI32(&b, &a), 1);
  EXPECT_EQ(*ChunkArray_LastLess(), &a);
  EXPECT_EQ(ChunkArray_CmpI32(&a, &b), -1);
}

TEST(ChunkArray, InsertKeepsOrderAcrossChunks) {
  KeyArray k(16);  // two per chunk
  k.Push({0, 1, 2, 3, 4});
  const I64 add[] = {100, 101, 102};
  // Elements 1 to 4 move up by three places, to indices 4 to 7, and so cross chunk boundaries.
  // They have to be moved before the new ones are written, or they would be overwritten.
  ASSERT_EQ(ChunkArray_Insert(&k.a, 1, 3, add), 0);
  EXPECT_EQ(k.Keys(), (std::vector<I64>{0, 100, 101, 102, 1, 2, 3, 4}));

  ASSERT_EQ(ChunkArray_Insert(&k.a, 0, 1, add), 0);
  // The item count itself is a valid position and means appending; one beyond it would leave a
  // hole and is refused below.
  ASSERT_EQ(ChunkArray_Insert(&k.a, k.a.NumItems, 2, add + 1), 0);
  EXPECT_EQ(k.Keys(), (std::vector<I64>{100, 0, 100, 101, 102, 1, 2, 3, 4, 101, 102}));

  const I64 before = k.a.NumItems;
  EXPECT_EQ(ChunkArray_Insert(&k.a, before + 1, 1, add), -1);
  EXPECT_EQ(ChunkArray_Insert(&k.a, -1, 1, add), -1);
  EXPECT_EQ(ChunkArray_Insert(&k.a, 0, -2, add), -1);
  // Inserting nothing succeeds, and so does inserting from null; neither changes the count.
  EXPECT_EQ(ChunkArray_Insert(&k.a, 0, 0, add), 0);
  EXPECT_EQ(ChunkArray_Insert(&k.a, 0, 1, nullptr), 0);
  EXPECT_EQ(k.a.NumItems, before);
}

TEST(ChunkArray, InsertWithChunksThatLeaveBytesUnused) {
  // 3 elements of 24 bytes per 80-byte chunk; 8 bytes at each chunk's end stay unused.
  CHUNK_ARRAY a{};
  a.ChunkBytes = 80;
  a.ItemSize = sizeof(Rec24);
  std::vector<Rec24> ref;
  for (U64 i = 0; i < 7; ++i) {
    Rec24 r{i, i, i};
    ASSERT_EQ(ChunkArray_Insert(&a, a.NumItems, 1, &r), 0);
    ref.push_back(r);
  }
  std::vector<Rec24> add;
  for (U64 i = 0; i < 5; ++i) add.push_back({100 + i, 200 + i, 300 + i});
  // Twelve elements need a fourth chunk, and the moved tail ends up at other offsets in its chunks
  // than before.
  ASSERT_EQ(ChunkArray_Insert(&a, 2, 5, add.data()), 0);
  ref.insert(ref.begin() + 2, add.begin(), add.end());
  std::vector<Rec24> got(ref.size());
  ASSERT_EQ(ChunkArray_Read(&a, 0, a.NumItems, got.data()), a.NumItems);
  ASSERT_EQ(got.size(), ref.size());
  for (size_t i = 0; i < ref.size(); ++i) {
    EXPECT_EQ(got[i].Key, ref[i].Key) << i;
    EXPECT_EQ(got[i].B, ref[i].B) << i;
  }
  // The three elements end at byte 72. Nonzero bytes after that would mean a move had treated the
  // chunks as one continuous block.
  for (U32 c = 0; c < a.NumChunks; ++c) {
    const U8* tail = static_cast<const U8*>(a.papChunks[c]) + 72;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tail[i], 0) << "chunk " << c;
  }
  ChunkArray_Free(&a);
}

// Three elements at two per chunk leave index 3 allocated but unused. Writing there is refused, so
// elements are added only by push or insert. A refused get returns 0, which cannot be told from a
// stored zero.
TEST(ChunkArray, SetAndGetRefuseIndicesOutsideTheElementsInUse) {
  KeyArray k(16);
  k.Push({1, 2, 3});
  const I64 v = 42;
  EXPECT_EQ(ChunkArray_Set(&k.a, 2, &v), 0);
  EXPECT_EQ(ChunkArray_GetU64(&k.a, 2), 42u);
  EXPECT_EQ(ChunkArray_Set(&k.a, 3, &v), -1);  // allocated, but not in use
  EXPECT_EQ(ChunkArray_Set(&k.a, -1, &v), -1);
  EXPECT_EQ(ChunkArray_GetU64(&k.a, 3), 0u);
  EXPECT_EQ(ChunkArray_GetU64(&k.a, -1), 0u);
  EXPECT_EQ(ChunkArray_GetU64(nullptr, 0), 0u);
}

TEST(ChunkArray, ReadSpansChunksAndChecksAgainstAllocatedChunks) {
  KeyArray k(24);                 // three per chunk
  k.Push({1, 2, 3, 4, 5, 6, 7});  // chunks 0, 1, 2 (2 holds one element)
  ASSERT_EQ(k.a.NumChunks, 3u);
  U64 out[16];
  // Takes two elements from chunk 0, three from chunk 1 and the single one in chunk 2.
  ASSERT_EQ(ChunkArray_Read(&k.a, 1, 6, out), 6);
  EXPECT_EQ(std::vector<U64>(out, out + 6), (std::vector<U64>{2, 3, 4, 5, 6, 7}));

  // Ends in the allocated but unused part of the last chunk: zeros.
  std::fill(std::begin(out), std::end(out), 0xEEEEu);
  // Indices 5 to 8 are asked for and chunk 2 holds 6 to 8, so the request is within the allocation
  // although only 7 elements are in use.
  ASSERT_EQ(ChunkArray_Read(&k.a, 5, 4, out), 4);
  EXPECT_EQ(std::vector<U64>(out, out + 4), (std::vector<U64>{6, 7, 0, 0}));

  // Index 9 would be in chunk 3. A read is all or nothing, so index 8 is not delivered either.
  EXPECT_EQ(ChunkArray_Read(&k.a, 8, 2, out), 0);  // last element's chunk not allocated
  EXPECT_EQ(ChunkArray_Read(&k.a, 0, 0, out), 0);
  EXPECT_EQ(ChunkArray_Read(&k.a, -1, 2, out), 0);
  // First index plus count overflows a signed 64-bit number, so the range check must not be fooled
  // by the wrapped sum.
  EXPECT_EQ(ChunkArray_Read(&k.a, INT64_MAX, 2, out), 0);
}

TEST(ChunkArray, FreedArrayCanBeFilledAgain) {
  KeyArray k(16);
  k.Push({5, 6, 7});
  // Freeing drops the chunks and the count but keeps the sizes and the comparator, so the searches
  // and pushes below need no new setup.
  ChunkArray_Free(&k.a);
  EXPECT_EQ(k.a.NumItems, 0);
  EXPECT_EQ(k.Find(6), -1);
  k.Push({8, 9});
  EXPECT_EQ(k.Keys(), (std::vector<I64>{8, 9}));
}

// The stream form goes through the session stream, which the wired program connects to the session file.
class ChunkArrayStream : public ::testing::Test {
 protected:
  // Installed and removed around each test, so that no other test depends on the wiring.
  void SetUp() override { Wiring_InstallAll(); }
  void TearDown() override { Wiring_RemoveAll(); }
};

TEST_F(ChunkArrayStream, WithoutTheSessionFileNothingIsWrittenOrRead) {
  // Undoes the fixture's installation, and TearDown then removes the wiring a second time, so
  // removal has to tolerate being repeated.
  Wiring_RemoveAll();
  KeyArray k(16);
  k.Push({1, 2});
  const std::string name = NextStreamName();
  const I32 h = SessionFile_Open(name.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE);
  ASSERT_NE(h, 0);
  EXPECT_EQ(ChunkArray_Save(&k.a, h), -1);
  // The refused save must not leave a partial header behind, and the refused load must leave the
  // array as it was.
  EXPECT_EQ(SessionFile_ByteCount(h), 0u);
  EXPECT_EQ(ChunkArray_Load(&k.a, h), -1);
  EXPECT_EQ(k.Keys(), (std::vector<I64>{1, 2}));
  SessionFile_Close(h);
}

TEST_F(ChunkArrayStream, SaveWritesHeaderAndElementsLittleEndian) {
  KeyArray k(16);
  k.Push({0x1122334455667788, 2, -1});
  const std::string name = NextStreamName();
  I32 h = SessionFile_Open(name.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE);
  ASSERT_NE(h, 0);
  SessionFile_ResetProgress();
  ASSERT_EQ(ChunkArray_Save(&k.a, h), 0);
  // Progress counts element bytes only, 3 times 8, without the 28 bytes of header.
  EXPECT_EQ(SessionFile_ProgressBytes(), 24u);
  ASSERT_EQ(SessionFile_Close(h), 0);

  std::vector<U8> want;
  AppendLE(want, 0xFA347236356DEBAAull, 8);
  // The byte count covers what follows it: 8 bytes of item count, 4 of element size and 24 of
  // elements. The tag and the count field itself are not included.
  AppendLE(want, 36, 8);
  AppendLE(want, 3, 8);
  AppendLE(want, 8, 4);
  AppendLE(want, 0x1122334455667788, 8);
  AppendLE(want, 2, 8);
  AppendLE(want, ~0ull, 8);
  const std::vector<U8> got = StreamBytes(name);
  EXPECT_EQ(got.size(), 28u + 24u);
  EXPECT_EQ(got, want);
  // Spelled out byte by byte, so that the byte order is also checked without the helper that built
  // the expected data.
  EXPECT_EQ((std::vector<U8>(got.begin(), got.begin() + 8)),
            (std::vector<U8>{0xAA, 0xEB, 0x6D, 0x35, 0x36, 0x72, 0x34, 0xFA}));
}

TEST_F(ChunkArrayStream, WrittenArraysReadBackEqual) {
  // Several arrays one after another in one stream, as snapshot sections are.
  CHUNK_ARRAY src{}, empty{};
  src.ChunkBytes = 1000;
  src.ItemSize = sizeof(Rec24);
  empty.ChunkBytes = 100;
  empty.ItemSize = 8;
  for (U64 i = 0; i < 1000; ++i) {
    Rec24 r{i * 7, i ^ 0xABCDEF, ~i};
    ASSERT_EQ(ChunkArray_Insert(&src, src.NumItems, 1, &r), 0);
  }
  const std::string name = NextStreamName();
  I32 h = SessionFile_Open(name.c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE);
  ASSERT_EQ(ChunkArray_Save(&src, h), 0);
  // An empty array still writes its header, so that the sections can be read back in the order
  // they were written.
  ASSERT_EQ(ChunkArray_Save(&empty, h), 0);
  ASSERT_EQ(SessionFile_Close(h), 0);

  CHUNK_ARRAY dst{}, dstEmpty{};
  dst.ChunkBytes = 240;  // a different chunking is fine: only the element size must agree
  dst.ItemSize = sizeof(Rec24);
  dstEmpty.ChunkBytes = 8;
  dstEmpty.ItemSize = 8;
  // Left nonempty so that the load of the empty array has something to replace.
  ASSERT_EQ(ChunkArray_PushU64(&dstEmpty, 99), 0);  // loading replaces what was there
  h = SessionFile_Open(name.c_str(), SESSION_FILE_READ);
  ASSERT_EQ(ChunkArray_Load(&dst, h), 0);
  ASSERT_EQ(ChunkArray_Load(&dstEmpty, h), 0);
  // Both sections have been consumed, so there is no further tag to read.
  EXPECT_EQ(ChunkArray_Load(&dstEmpty, h), -1);  // stream exhausted
  SessionFile_Close(h);

  ASSERT_EQ(dst.NumItems, src.NumItems);
  std::vector<Rec24> a(1000), b(1000);
  ASSERT_EQ(ChunkArray_Read(&src, 0, 1000, a.data()), 1000);
  ASSERT_EQ(ChunkArray_Read(&dst, 0, 1000, b.data()), 1000);
  EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(Rec24)), 0);
  EXPECT_EQ(dstEmpty.NumItems, 0);
  ChunkArray_Free(&src);
  ChunkArray_Free(&dst);
  ChunkArray_Free(&dstEmpty);
}

TEST_F(ChunkArrayStream, LoadRefusesForeignStreamsWithoutChangingTheArray) {
  // Each case spoils one header value. consumed says whether the stream has moved on after the
  // refusal: a foreign tag must be left unread so that another reader can try the section.
  struct Case {
    const char* what;
    U64 tag;
    U64 count;
    U32 itemSize;
    I32 want;
    bool consumed;
    U64 byteCountError = 0;  // added to the right byte count
  } cases[] = {
      {"element size differs", CHUNK_ARRAY_MAGIC, 1, 16, CHUNK_ARRAY_ERR_ITEM_SIZE, true},
      {"too many elements", CHUNK_ARRAY_MAGIC, 10000000001ull, 8, CHUNK_ARRAY_ERR_ITEM_COUNT, true},
      {"negative count", CHUNK_ARRAY_MAGIC, ~0ull, 8, CHUNK_ARRAY_ERR_ITEM_COUNT, true},
      {"byte count one too many", CHUNK_ARRAY_MAGIC, 1, 8, CHUNK_ARRAY_ERR_BYTE_COUNT, true, 1},
      {"byte count of a huge array", CHUNK_ARRAY_MAGIC, 1, 8, CHUNK_ARRAY_ERR_BYTE_COUNT, true, 1ull << 62},
      {"another section", 0x1122334455667788ull, 1, 8, -2, false},
  };
  for (const Case& c : cases) {
    std::vector<U8> bytes;
    AppendLE(bytes, c.tag, 8);
    // The arithmetic wraps for the count of all ones: minus 8 plus 12 gives a byte count of 4,
    // which agrees with the other fields. Only the check of the count itself can refuse that case.
    AppendLE(bytes, c.count * c.itemSize + 12 + c.byteCountError, 8);
    AppendLE(bytes, c.count, 8);
    AppendLE(bytes, c.itemSize, 4);
    // Filler that would be taken for elements if the load went on after a bad header, changing the
    // array and failing the key check.
    bytes.insert(bytes.end(), 16, 0x55);
    const std::string name = WriteStream(bytes);

    KeyArray k(16);
    k.Push({1, 2, 3});
    I32 h = SessionFile_Open(name.c_str(), SESSION_FILE_READ);
    EXPECT_EQ(ChunkArray_Load(&k.a, h), c.want) << c.what;
    EXPECT_EQ(k.Keys(), (std::vector<I64>{1, 2, 3})) << c.what;
    if (!c.consumed) {
      U8 first[8];
      // Reading the tag again proves that the stream position did not move.
      ASSERT_EQ(SessionFile_Read(h, first, 8), 0);
      EXPECT_EQ(std::vector<U8>(first, first + 8), std::vector<U8>(bytes.begin(), bytes.begin() + 8))
          << c.what;
    }
    SessionFile_Close(h);
  }
}

TEST_F(ChunkArrayStream, TruncatedStreamKeepsTheElementsLoadedSoFar) {
  std::vector<U8> bytes;
  AppendLE(bytes, CHUNK_ARRAY_MAGIC, 8);
  // Announces five elements, 52 bytes in all, although only three and a half follow.
  AppendLE(bytes, 5 * 8 + 12, 8);
  AppendLE(bytes, 5, 8);
  AppendLE(bytes, 8, 4);
  for (U64 v : {10, 20, 30}) AppendLE(bytes, v, 8);
  AppendLE(bytes, 40, 4);  // half an element
  const std::string name = WriteStream(bytes);

  KeyArray k(16);
  k.Push({7});
  I32 h = SessionFile_Open(name.c_str(), SESSION_FILE_READ);
  EXPECT_EQ(ChunkArray_Load(&k.a, h), -1);
  EXPECT_EQ(SessionFile_LastErrorCode(), SESSION_ERR_PAST_END);
  // The old element 7 is gone and the incomplete fourth is not counted. After such a failure a
  // caller has a shortened array and not its previous content.
  EXPECT_EQ(k.Keys(), (std::vector<I64>{10, 20, 30}));
  SessionFile_Close(h);

  // A header cut short fails before the array is touched.
  const std::string shortName = WriteStream(std::vector<U8>(bytes.begin(), bytes.begin() + 20));
  h = SessionFile_Open(shortName.c_str(), SESSION_FILE_READ);
  EXPECT_EQ(ChunkArray_Load(&k.a, h), -1);
  EXPECT_EQ(k.Keys(), (std::vector<I64>{10, 20, 30}));
  SessionFile_Close(h);
  EXPECT_EQ(ChunkArray_Save(&k.a, 0), -1);  // no such handle
}

// Random sorted inserts, overwrites, finds and reads against a sorted vector with upper_bound.
TEST(ChunkArrayProperty, MatchesSortedVectorReference) {
  std::mt19937_64 rng(20261214);
  // From 8 bytes, one element per chunk, to 125 elements per chunk; 60 holds 7 elements and leaves
  // 4 bytes unused.
  for (U32 chunkBytes : {8u, 16u, 24u, 60u, 1000u}) {
    for (int round = 0; round < 4; ++round) {
      KeyArray k(chunkBytes);
      std::vector<I64> ref;
      // A narrow key range gives many duplicates; a wide one exercises signed order.
      const I64 span = round % 2 ? 50 : INT64_MAX / 4;
      // Gives keys from -span to span. The wide span is a quarter of the largest value, so that 2
      // * span + 1 and differences between keys still fit in 64 bits.
      auto randomKey = [&] { return static_cast<I64>(rng() % static_cast<U64>(2 * span + 1)) - span; };
      for (int op = 0; op < 3000; ++op) {
        const int what = static_cast<int>(rng() % 10);
        if (what < 4) {
          // Insert a sorted batch at a random position, keeping the whole list sorted.
          const size_t pos = rng() % (ref.size() + 1);
          const I64 lo = pos > 0 ? ref[pos - 1] : -span;
          const I64 hi = pos < ref.size() ? ref[pos] : span;
          std::vector<I64> batch(1 + rng() % 5);
          // Each value is drawn between the two neighbours of the insert position, both included.
          // With the batch sorted, the whole list stays sorted, as later searches need.
          for (I64& v : batch) v = lo + static_cast<I64>(rng() % static_cast<U64>(hi - lo + 1));
          std::sort(batch.begin(), batch.end());
          ASSERT_EQ(
              ChunkArray_Insert(&k.a, static_cast<I64>(pos), static_cast<I64>(batch.size()), batch.data()),
              0);
          ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(pos), batch.begin(), batch.end());
        } else if (what < 5) {
          const I64 key = randomKey();
          // Push only appends, so the key is raised to the last element when it would be smaller.
          ASSERT_EQ(ChunkArray_PushU64(&k.a, static_cast<U64>(std::max(key, ref.empty() ? key : ref.back()))),
                    0);
          ref.push_back(std::max(key, ref.empty() ? key : ref.back()));
        } else if (what < 8) {
          // Keys near existing ones hit equal runs and chunk boundaries more often than random ones.
          I64 key = randomKey();
          if (!ref.empty() && rng() % 2) key = ref[rng() % ref.size()] + static_cast<I64>(rng() % 3) - 1;
          const I64 got = k.Find(key);
          const auto upper = std::upper_bound(ref.begin(), ref.end(), key);
          // upper_bound points past the last element not above the key, so one less is the wanted
          // index, and -1 when there is none.
          const I64 want = (upper - ref.begin()) - 1;
          if (want >= 0 && ref[static_cast<size_t>(want)] == key) {
            const I64 firstEqual = std::lower_bound(ref.begin(), ref.end(), key) - ref.begin();
            // In a run of equal keys every index counts as right, from the first equal one to the
            // last.
            ASSERT_GE(got, firstEqual) << key;
            ASSERT_LE(got, want) << key;
          } else {
            ASSERT_EQ(got, want) << key;
          }
        } else if (what < 9 && !ref.empty()) {
          const I64 first = static_cast<I64>(rng() % ref.size());
          // At least one element and at most those from first to the end, so the read must succeed
          // in full.
          const I64 count = 1 + static_cast<I64>(rng() % (ref.size() - static_cast<size_t>(first)));
          std::vector<I64> out(static_cast<size_t>(count));
          ASSERT_EQ(ChunkArray_Read(&k.a, first, count, out.data()), count);
          ASSERT_TRUE(std::equal(out.begin(), out.end(), ref.begin() + first));
        } else if (!ref.empty()) {
          // Overwrite with a value that keeps the order.
          const size_t i = rng() % ref.size();
          // Copying the left neighbour keeps the order and creates duplicates. The first element
          // has no left neighbour and is rewritten with its own value.
          const I64 v = i > 0 ? ref[i - 1] : ref[i];
          ASSERT_EQ(ChunkArray_Set(&k.a, static_cast<I64>(i), &v), 0);
          ref[i] = v;
        }
        ASSERT_EQ(k.a.NumItems, static_cast<I64>(ref.size()));
      }
      ASSERT_EQ(k.Keys(), ref);
    }
  }
}

// Searches on two threads at once, each with the standard comparator, give each thread its own answer.
TEST(ChunkArrayProperty, ConcurrentFindsOnTwoThreadsStayCorrect) {
  // Both arrays take their recording location on this thread, but one of them is searched on
  // another, so the searches would disturb each other if they shared it.
  KeyArray even(80), odd(80);
  for (I64 i = 0; i < 5000; ++i) {
    even.Push({2 * i});
    odd.Push({2 * i + 1});
  }
  auto run = [](const KeyArray* k, I64 offset, int* failures) {
    for (I64 key = 0; key < 10000; ++key) {
      // For the even list key 7 gives index 3, value 6; for the odd list it also gives 3, value 7.
      // The test for a negative difference is needed because -1 / 2 is 0 in C++, not -1.
      const I64 want = (key - offset) < 0 ? -1 : (key - offset) / 2;
      if (k->Find(key) != want) ++*failures;
    }
  };
  // Each thread counts into its own variable, and f2 is read only after the last join, so the
  // counters need no lock.
  int f1 = 0, f2 = 0;
  for (int r = 0; r < 5; ++r) {
    std::thread t(run, &odd, 1, &f2);
    run(&even, 0, &f1);
    t.join();
  }
  EXPECT_EQ(f1, 0);
  EXPECT_EQ(f2, 0);
}

namespace {
class SortedListTest : public ::testing::Test {
 protected:
  // Values must already be in the order chosen by isSigned and must not outnumber capacity, since
  // neither is checked here.
  void Fill(std::initializer_list<U64> values, U64 capacity, bool isSigned) {
    SORTED_U64_LIST* l = SortedList_Instance();
    // Some tests fill the list more than once, so the earlier table is released first. It comes
    // from calloc to match free, and unused slots start as zero.
    free(l->pItems);
    l->pItems = static_cast<U64*>(calloc(capacity, sizeof(U64)));
    l->Capacity = capacity;
    l->Count = 0;
    l->Signed = isSigned ? 1 : 0;
    for (U64 v : values) l->pItems[l->Count++] = v;
  }
  // The list outlives the fixture, so it is returned to its empty state for the next user.
  void TearDown() override {
    SORTED_U64_LIST* l = SortedList_Instance();
    free(l->pItems);
    *l = SORTED_U64_LIST{};
  }
};
}  // namespace

TEST_F(SortedListTest, FindGivesGreatestValueNotAbove) {
  Fill({100, 200, 300}, 4, false);
  // Without a comparator the list's own Signed setting decides the order, as the two halves of
  // this test show.
  EXPECT_EQ(SortedList_Find(150, nullptr), 0);
  EXPECT_EQ(SortedList_Find(50, nullptr), -1);
  EXPECT_EQ(SortedList_Find(1000, nullptr), 2);
  EXPECT_EQ(SortedList_Find(200, nullptr), 1);
  EXPECT_EQ(SortedList_Find(~0ull, nullptr), 2);  // unsigned: all ones is the largest

  Fill({static_cast<U64>(-50), static_cast<U64>(-1), 7}, 4, true);
  EXPECT_EQ(SortedList_Find(static_cast<U64>(-20), nullptr), 0);
  // Zero lies between -1 and 7, so the answer is index 1.
  EXPECT_EQ(SortedList_Find(0, nullptr), 1);
  EXPECT_EQ(SortedList_Find(static_cast<U64>(-51), nullptr), -1);
  EXPECT_EQ(SortedList_Find(8, SortedList_CmpI64), 2);

  Fill({}, 4, false);
  EXPECT_EQ(SortedList_Find(1, nullptr), -1);
}

TEST_F(SortedListTest, ComparatorsHandleNullAndRecordSmaller) {
  Fill({}, 4, false);
  U64 small = 1, big = 2;
  // A null first argument counts as smaller whatever the second is, so two nulls give -1 and not
  // 0.
  EXPECT_EQ(SortedList_CmpU64(nullptr, &small), -1);
  EXPECT_EQ(SortedList_CmpU64(&small, nullptr), 1);
  EXPECT_EQ(SortedList_CmpI64(nullptr, nullptr), -1);
  EXPECT_EQ(SortedList_CmpU64(&big, &small), 1);
  // The recorded address belongs to the list instance, unlike the location used by the chunked
  // array's comparators.
  EXPECT_EQ(SortedList_Instance()->pLastLess, &small);
  U64 minusOne = ~0ull;
  // The same bits are -1 when signed and the largest value when unsigned, so the two comparators
  // disagree.
  EXPECT_EQ(SortedList_CmpI64(&minusOne, &small), -1);
  EXPECT_EQ(SortedList_CmpU64(&minusOne, &small), 1);
}

TEST_F(SortedListTest, RemoveAtShiftsAndShrinksAtAQuarter) {
  Fill({1, 2, 3}, 8, false);
  EXPECT_EQ(SortedList_RemoveAt(0), 1u);
  SORTED_U64_LIST* l = SortedList_Instance();
  EXPECT_EQ(l->Count, 2u);
  // Two elements left in a table of 8 are exactly a quarter, so the table is halved to 4. The slot
  // vacated by the shift is cleared.
  EXPECT_EQ(l->Capacity, 4u);
  EXPECT_EQ(l->pItems[0], 2u);
  EXPECT_EQ(l->pItems[1], 3u);
  EXPECT_EQ(l->pItems[2], 0u);

  Fill({1, 2}, 8, false);
  EXPECT_EQ(SortedList_RemoveAt(1), 2u);
  // One element is left here, which is not exactly a quarter of 8, and the capacity stays.
  EXPECT_EQ(l->Capacity, 8u);
  // An index outside the list gives 0 and removes nothing; callers cannot tell that from a removed
  // zero.
  EXPECT_EQ(SortedList_RemoveAt(5), 0u);
  EXPECT_EQ(SortedList_RemoveAt(0), 1u);
  EXPECT_EQ(l->Count, 0u);
  EXPECT_EQ(SortedList_RemoveAt(0), 0u);
}

TEST(PtrArray, ResizeReplacesTableAndCapacity) {
  PTR_ARRAY p{};
  EXPECT_EQ(PtrArray_Resize(nullptr, 4), -1);
  ASSERT_EQ(PtrArray_Resize(&p, 4), 0);
  EXPECT_EQ(p.Capacity, 4u);
  // Written to the last slot before growing, so that the next check shows the old entries are
  // carried over.
  p.papItems[3] = &p;
  ASSERT_EQ(PtrArray_Resize(&p, 100), 0);
  EXPECT_EQ(p.papItems[3], &p);
  // This many pointers would overflow the byte size, so the request fails and the old table stays
  // usable.
  EXPECT_EQ(PtrArray_Resize(&p, ~0ull), -1);  // unchanged on failure
  EXPECT_EQ(p.Capacity, 100u);
  // Size zero releases the table, which is how this test frees its memory.
  ASSERT_EQ(PtrArray_Resize(&p, 0), 0);
  EXPECT_EQ(p.papItems, nullptr);
}
