// A test session behind SNAPSHOT_CALLBACKS: console, terminal and setup texts, target items with their
// bytes, the info getters, and a record of every start, end and progress call; plus stores filled with
// trace, counters and samples.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/code_profile.h"
#include "core/core.h"
#include "core/exec_counters.h"
#include "core/trace_store.h"
#include "foundation/data_file.h"
#include "foundation/messages.h"
#include "foundation/session_stream.h"
#include "project/fifo_buffer.h"
#include "project/snapshot_file.h"
#include "project_test_support.h"

namespace projecttest {

// Equality takes in flags, address, size and the data bytes, so a recorded list can be compared
// with the offered one as whole vectors, order included.
struct TargetItem {
  CSnapshotDataItem Item;
  Bytes Data;
  bool operator==(const TargetItem& o) const {
    return Item.Flags == o.Item.Flags && Item.Address == o.Item.Address && Item.Size == o.Item.Size &&
           Data == o.Data;
  }
};

// The upper fields are what a test sets up and the callbacks hand out; the vectors and the counter
// below are filled in call order by the callbacks. Each SetUp replaces the whole object, so a test
// must change it after that point.
struct TestSession {
  std::string Console, Terminal, Setup;
  std::vector<TargetItem> Items;  // what the session offers; a save picks by its flags as the dialog does
  // The order is fixed by InfoGetter's index in TestCallbacks: device, CPU model, emulator,
  // program file, project file, byte order.
  std::string Info[6] = {"STM32F407VG",   "Cortex-M4",        "Quorix PRO",
                         "/work/app.elf", "/work/app.cvproj", "Little endian"};
  // Returned by WriteTargetItem after the item has been recorded, so a write made to fail still
  // shows up in Written.
  I32 WriteResult = 0;
  // Must not be 0: the reporting loop in ReadTargetItem advances by this amount and would never
  // end for an item that has bytes.
  U32 ProgressChunk = 64;  // ReadTargetItem reports its bytes in pieces of this size

  // What the snapshot code did.
  std::vector<U32> SaveStarts;
  std::vector<I32> SaveDone, LoadDone;
  int LoadStarts = 0;
  std::vector<U32> Progress;
  std::vector<std::string> ConsoleSet, TerminalSet, SetupSet;
  std::vector<TargetItem> Written;
};

// The callbacks are plain function pointers and cannot capture anything, so they reach their state
// through this one static object, shared by all sources that include the header.
inline TestSession& Session() {
  static TestSession session;
  return session;
}

// Filters by the flags of the latest SaveStart call, so that callback has to come before
// GetTargetItems for the flags to count. With no save started yet the flags are 0 and nothing is
// left out.
inline std::vector<TargetItem> OfferedItems() {
  const TestSession& s = Session();
  const U32 flags = s.SaveStarts.empty() ? 0 : s.SaveStarts.back();
  std::vector<TargetItem> items;
  for (const TargetItem& t : s.Items) {
    // Script items stay whatever the flags say; the selections of the dialog follow them.
    const bool script = t.Item.Flags & SNAPSHOT_ITEM_SCRIPT;
    // With FillSession's five items, DISABLE_SAVE_TARGET_MEM drops the two plain memory regions
    // and keeps three: the CPU register, the memory-mapped register and the script item, although
    // the latter carries the memory flag too.
    if (!script && (t.Item.Flags & SNAPSHOT_ITEM_MEMORY) && (flags & DISABLE_SAVE_TARGET_MEM)) continue;
    if (!script && (t.Item.Flags & (SNAPSHOT_ITEM_MMR | SNAPSHOT_ITEM_CPU_REG)) &&
        (flags & DISABLE_SAVE_TARGET_REGS))
      continue;
    items.push_back(t);
  }
  return items;
}

// Returns the full length in bytes without the terminator, even when the buffer is null or too
// small, so a caller can ask for the size first. The copy needs one byte more than that: with size
// 8, the 30-byte setup text of FillSession is cut to "counter" plus its terminator, and 30 is
// still returned.
inline U32 CopyText(const std::string& text, U32 size, char* buffer) {
  if (buffer && size) {
    const size_t n = std::min<size_t>(size - 1, text.size());
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return static_cast<U32>(text.size());
}

// The getter signature has no room for an index, so the template makes a separate function for
// each text. It drops CopyText's length and reports 0 even when the text was cut.
template <int I>
I32 InfoGetter(U32 size, char* buffer) {
  CopyText(Session().Info[I], size, buffer);
  return 0;
}

inline SNAPSHOT_CALLBACKS TestCallbacks() {
  SNAPSHOT_CALLBACKS c = {};
  c.ReadTargetItem = [](const CSnapshotDataItem* item, U8* data, U8* status,
                        SNAPSHOT_PROGRESS_FUNC progress) -> I32 {
    // An item matches on flags, address and size together, so part of a region is not found and
    // gives -1. The search runs over all items of the session, not just those the save flags let
    // through.
    for (const TargetItem& t : Session().Items) {
      if (t.Item.Flags != item->Flags || t.Item.Address != item->Address || t.Item.Size != item->Size)
        continue;
      // The length copied comes from Data, while status and progress go by Item.Size, so a test's
      // items must keep the two equal.
      std::memcpy(data, t.Data.data(), t.Data.size());
      std::memset(status, 0, item->Size);
      // The last piece is cut to what remains: 3000 bytes in pieces of 64 give 46 full reports and
      // one of 56, so the reports add up to the item's size.
      for (U64 done = 0; done < item->Size; done += Session().ProgressChunk)
        progress(std::min<U64>(Session().ProgressChunk, item->Size - done));
      return 0;
    }
    return -1;
  };
  c.WriteTargetItem = [](const CSnapshotDataItem* item, const U8* data,
                         SNAPSHOT_PROGRESS_FUNC progress) -> I32 {
    // The bytes are copied into the record, so it outlives the caller's buffer. Unlike a read, a
    // write reports its whole size in one progress call.
    Session().Written.push_back({*item, Bytes(data, data + item->Size)});
    progress(item->Size);
    return Session().WriteResult;
  };
  c.GetTargetItems = [](U32 count, CSnapshotDataItem* items) -> U32 {
    // A count of 0 or a null array asks for the number of items; otherwise at most count entries
    // are filled and the number filled is returned.
    const std::vector<TargetItem> offered = OfferedItems();
    if (count == 0 || !items) return static_cast<U32>(offered.size());
    const U32 n = std::min<U32>(count, static_cast<U32>(offered.size()));
    for (U32 i = 0; i < n; ++i) items[i] = offered[i].Item;
    return n;
  };
  c.SetProgress = [](U32 percent) -> I32 {
    Session().Progress.push_back(percent);
    return 0;
  };
  c.LoadDone = [](I32 result) { Session().LoadDone.push_back(result); };
  c.LoadStart = [](I32) { ++Session().LoadStarts; };
  c.SaveDone = [](I32 result) { Session().SaveDone.push_back(result); };
  c.SaveStart = [](U32 flags) { Session().SaveStarts.push_back(flags); };
  c.SetConsoleLog = [](U32 n, const char* text) -> I32 {
    // The text is taken by its given length, so it needs no terminator and a zero byte inside it
    // would be kept. The terminal and setup callbacks do the same.
    Session().ConsoleSet.emplace_back(text, n);
    return 0;
  };
  c.GetConsoleLog = [](U32 size, char* buffer) { return CopyText(Session().Console, size, buffer); };
  c.SetTerminalLog = [](U32 n, const char* text) -> I32 {
    Session().TerminalSet.emplace_back(text, n);
    return 0;
  };
  c.GetTerminalLog = [](U32 size, char* buffer) { return CopyText(Session().Terminal, size, buffer); };
  c.SetDataSamplingSetup = [](U32 n, const char* text) -> I32 {
    Session().SetupSet.emplace_back(text, n);
    return 0;
  };
  c.GetDataSamplingSetup = [](U32 size, char* buffer) { return CopyText(Session().Setup, size, buffer); };
  c.GetTargetDevice = &InfoGetter<0>;
  c.GetCPUModel = &InfoGetter<1>;
  c.GetEmulatorModel = &InfoGetter<2>;
  c.GetProgramFile = &InfoGetter<3>;
  c.GetProjectFile = &InfoGetter<4>;
  c.GetByteOrder = &InfoGetter<5>;
  return c;
}

// The bytes depend on nothing but position and seed, so a test can build the expected data again
// instead of keeping it. With seed 1, byte 0 is 1 >> 13 = 0 and byte 1 is the low byte of
// 2654435762 >> 13, 0xBB.
inline Bytes Pattern(size_t n, U32 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<U8>((i * 2654435761u + seed) >> 13);
  return b;
}

inline std::vector<U64> TraceEntries() {
  std::vector<U64> out(ITrace_GetLength());
  ChunkArray_Read(&ITraceEntries, 0, static_cast<I64>(out.size()), out.data());
  return out;
}

// The stores and the session, filled; everything is emptied again at the end of each test.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Msg_InitCatalogue();
    // The hooks and callbacks are static because their addresses are handed over and have to stay
    // valid after SetUp returns.
    static const SESSION_STREAM_HOOKS hooks = {&SessionFile_Write, &SessionFile_Read, &SessionFile_ExpectTag,
                                               &SessionFile_ReportProgress};
    SessionStream_SetHooks(&hooks);
    static const SNAPSHOT_CALLBACKS callbacks = TestCallbacks();
    SessionFile_SetCallbacks(&callbacks);
    SessionFile_SetProgramVersion(12003);
    Session() = TestSession();
  }

  void TearDown() override {
    // The loop that follows destroys whatever tables are still registered. It takes index 0 each
    // time because the list shrinks with each one destroyed.
    CodeProfile_DestroyTables();
    while (CounterTable_GetRegistryCount()) CounterTable_DestroyTable(CounterTable_GetRegistered(0));
    ITrace_FreeBlockLayout();
    Core::LoadProgramImage(0, nullptr);
    for (CFifoBuffer* f : {&CFifoBuffer::PowerSamples(), &CFifoBuffer::DataSamples()}) {
      f->SetRecordSize(0, 0, 0);
      f->Resize(0);
    }
    SessionFile_SetCallbacks(nullptr);
    SessionStream_SetHooks(nullptr);
  }

  // A full session: UTF-8 texts, five target items, both FIFOs, trace and counters.
  void FillSession() {
    TestSession& s = Session();
    // The texts hold characters of several UTF-8 bytes, so a length counted in characters instead
    // of bytes would cut them short.
    s.Console = "Debug.Start() // returns 0\nSchritt über die Schleife — fertig ✓\n";
    s.Terminal = "Hello from the target: température 21,5 °C, 温度\r\n";
    s.Setup = "counter;g_state.mode;buffer[3]";
    // One item of each kind, plus a region of 513 bytes: at 64 bytes a piece its last progress
    // report is a single byte.
    s.Items = {
        {{SNAPSHOT_ITEM_CPU_REG, 13, 8}, Pattern(8, 1)},
        {{SNAPSHOT_ITEM_MMR, 0x40021000, 4}, Pattern(4, 2)},
        {{SNAPSHOT_ITEM_MEMORY, 0x20000000, 3000}, Pattern(3000, 3)},
        {{SNAPSHOT_ITEM_MEMORY, 0x08000000, 513}, Pattern(513, 4)},
        {{SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY, 0x20001000, 4}, Pattern(4, 5)},
    };

    CFifoBuffer& power = CFifoBuffer::PowerSamples();
    power.SetRecordSize(8, 0, 8);
    ASSERT_EQ(power.Resize(1000), 0);
    // 2500 bytes go into a buffer of 1000, so Append has to cope with more data than there is room
    // for.
    const Bytes samples = Pattern(2500, 6);
    ASSERT_EQ(power.Append(samples.data(), samples.size()), 0);
    CFifoBuffer& data = CFifoBuffer::DataSamples();
    data.SetRecordSize(8 + 8 * 3, 0, 8);
    ASSERT_EQ(data.Resize(320), 0);  // 10 records of 32 bytes
    // 96 bytes are three records of 32, which leaves this buffer partly filled, in contrast to the
    // power samples.
    const Bytes values = Pattern(96, 7);
    ASSERT_EQ(data.Append(values.data(), values.size()), 0);

    // The image comes before the profile tables because the counters below are set at addresses
    // inside these two segments.
    std::vector<CORE_IMAGE_SEGMENT> segments(2);
    segments[0].PhysAddr = segments[0].VirtAddr = 0x08000000;
    segments[0].MemSize = 0x400;
    segments[1].PhysAddr = segments[1].VirtAddr = 0x08010000;
    segments[1].MemSize = 0x80;
    ASSERT_EQ(Core::LoadProgramImage(2, segments.data()), 0);
    ASSERT_EQ(CodeProfile_CreateTables(4), 0);
    CounterTable_Set(CodeProfileFetchCounts, 0x08000000, 5);
    CounterTable_Set(CodeProfileSnapshotFetchCounts, 0x08000000, 2);
    // The last halfword of the second segment: 0x08010000 + 0x80 - 2.
    CounterTable_Set(CodeProfileFetchCounts, 0x0801007E, 9);
    CounterTable_Set(CodeProfileAltExecCounts, 0x08000010, 4);
    // Totals are set apart from the single counts and have to agree with them by hand: 5 + 9 = 14
    // fetches here.
    CounterTable_SetTotal(CodeProfileFetchCounts, 14);
    CounterTable_SetTotal(CodeProfileSnapshotFetchCounts, 2);
    CounterTable_SetTotal(CodeProfileAltExecCounts, 4);

    std::vector<U64> entries;
    // The addresses repeat after 200 halfwords, running from 0x08000000 to 0x0800018E, and so stay
    // within the first segment's 0x400 bytes.
    for (U64 i = 0; i < 3000; ++i) entries.push_back(0x08000000 + 2 * (i % 200));
    QUORIX_STRACE_TIMESTAMP_INFO stamps[2] = {{5000, 0, 0}, {4000, 100, 0}};
    ITrace_AddTraceData(entries.size(), entries.data(), 2, stamps, 1, 0, 2, nullptr);
  }

  std::string Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }

  // Made anew with each test's fixture object and removed with it, so files of the same name in
  // two tests do not meet.
  QTemporaryDir dir;
};

inline std::string LastErrorText() { return SessionStream_GetErrorText(); }

}  // namespace projecttest
