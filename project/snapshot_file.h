// Debug snapshot file ("*.cvsnap"): the state of a debug session in one compressed session file, so that
// it can be inspected later without the target. The uncompressed stream is a sequence of sections, each
// starting with an 8-byte little-endian tag, in this order:
//   header        tag, U32 info length, info text
//   trace         (unless DISABLE_SAVE_TRACE) the trace store's section, then two counter-table sections
//                 (fetch counts, execution counts)
//   power samples (unless DISABLE_SAVE_POWER_TRACE) the power FIFO's section; each record holds the
//                 probe's unit of its value (POWER_SAMPLE_RECORD), 0 in files written before it did
//   data sampling (unless DISABLE_SAVE_HSS) tag, U64 setup length, U32 setup length, setup text; then the
//                 data FIFO's section
//   logs          tag, U32 length, text: the console's (unless DISABLE_SAVE_CONSOLE), then the
//                 terminal's (unless DISABLE_SAVE_TERMINAL). Both share one tag, so a file without the
//                 console but with the terminal holds an empty console section in front of it.
//   target data   tag, U64 bytes that follow, U32 item count, per item U64 flags, U64 address, U64 size
//                 and size data bytes
//   end           U64 0, the last bytes of the stream
// Texts are stored without a terminating NUL.
//
// The snapshot code reaches windows, device and project only through SNAPSHOT_CALLBACKS, which the main
// window fills at start-up. Failures leave a text in the snapshot's last error text (the session stream's
// error text, foundation/session_stream.h). GUI thread only.
#pragma once

#include <QByteArray>

#include "foundation/types.h"
#include "project/session_file.h"

// Section tags.
#define SNAPSHOT_TAG_HEADER 0xC6F2A1254ABCDBCDull
#define SNAPSHOT_TAG_TRACE 0xCB43CDDD93231053ull
#define SNAPSHOT_TAG_COUNTERS 0xCBC123CDA32102ABull
#define SNAPSHOT_TAG_FIFO 0xC4745ABF29951334ull
#define SNAPSHOT_TAG_SETUP 0xCFBD1334CABC62ADull
#define SNAPSHOT_TAG_LOG 0xCFBD1254CABC62ADull
#define SNAPSHOT_TAG_TARGET 0xCFABCD125462ABCDull
#define SNAPSHOT_TAG_END 0ull

// A set bit leaves the named contents out of a snapshot.
enum DISABLE_SAVE_FLAGS : U32 {
  DISABLE_SAVE_TARGET_MEM = 1,
  DISABLE_SAVE_TARGET_REGS = 2,
  DISABLE_SAVE_TRACE = 4,
  DISABLE_SAVE_POWER_TRACE = 8,
  DISABLE_SAVE_HSS = 16,
  DISABLE_SAVE_TERMINAL = 32,
  DISABLE_SAVE_CONSOLE = 64,
};

// Limits of what a snapshot holds; a save applies them as well as a load.
#define SNAPSHOT_MAX_INFO 100000u
#define SNAPSHOT_MAX_DIALOG_INFO 10000u
#define SNAPSHOT_MAX_SETUP 100000u
#define SNAPSHOT_MAX_LOG 10000000u
#define SNAPSHOT_MAX_ITEMS 100000u
#define SNAPSHOT_MAX_ITEM_SIZE 1000000000ull
// Buffers of the info text: a save's and the snapshot dialog's.
#define SNAPSHOT_INFO_BUFFER 1000u
#define SNAPSHOT_DIALOG_INFO_BUFFER 10000u

// Item flags.
enum : U64 {
  SNAPSHOT_ITEM_MEMORY = 0x1,
  SNAPSHOT_ITEM_MMR = 0x2,
  SNAPSHOT_ITEM_CPU_REG = 0x4,
  SNAPSHOT_ITEM_SCRIPT = 0x8,
};

// One piece of target state: memory region, memory-mapped register, CPU register (the address holds the
// register index) or script item.
class CSnapshotDataItem {
 public:
  U64 Flags = 0;
  U64 Address = 0;
  U64 Size = 0;

  // The bytes the item store holds for the item: a stored CPU register of the same index, or the first
  // stored range that contains the item's range and holds bytes up to its end.
  static bool GetLoadedData(const CSnapshotDataItem& item, QByteArray* bytes);
};

typedef I32 (*SNAPSHOT_PROGRESS_FUNC)(U64 bytes);

// The 21 entries through which snapshots reach the rest of the system, in this order. Text getters
// answer the text's length in bytes for a null buffer and copy at most size - 1 bytes and a NUL otherwise;
// info getters copy at most size - 1 bytes and a NUL.
struct SNAPSHOT_CALLBACKS {
  // 0, or negative on failure. data and status hold item->Size bytes.
  I32 (*ReadTargetItem)(const CSnapshotDataItem* item, U8* data, U8* status, SNAPSHOT_PROGRESS_FUNC progress);
  // 0 done, -3 skipped, -1 failed.
  I32 (*WriteTargetItem)(const CSnapshotDataItem* item, const U8* data, SNAPSHOT_PROGRESS_FUNC progress);
  // With count 0 or a null array the number of items; else the number copied.
  U32 (*GetTargetItems)(U32 count, CSnapshotDataItem* items);
  I32 (*SetProgress)(U32 percent);
  void (*ReportError)(const char* text);
  void (*LoadDone)(I32 result);
  void (*LoadStart)(I32 zero);
  void (*SaveDone)(I32 result);
  void (*SaveStart)(U32 flags);
  I32 (*SetConsoleLog)(U32 length, const char* text);
  U32 (*GetConsoleLog)(U32 size, char* buffer);
  I32 (*SetTerminalLog)(U32 length, const char* text);
  U32 (*GetTerminalLog)(U32 size, char* buffer);
  I32 (*SetDataSamplingSetup)(U32 length, const char* text);
  U32 (*GetDataSamplingSetup)(U32 size, char* buffer);
  I32 (*GetTargetDevice)(U32 size, char* buffer);
  I32 (*GetCPUModel)(U32 size, char* buffer);
  I32 (*GetEmulatorModel)(U32 size, char* buffer);
  I32 (*GetProgramFile)(U32 size, char* buffer);
  I32 (*GetProjectFile)(U32 size, char* buffer);
  I32 (*GetByteOrder)(U32 size, char* buffer);
};
void SessionFile_SetCallbacks(const SNAPSHOT_CALLBACKS* callbacks);  // null removes them all
const SNAPSHOT_CALLBACKS& SessionFile_GetCallbacks();

// The system's own version number shown in the info text: 12003 is "1.20c", 12000 "1.20 ".
void SessionFile_SetProgramVersion(U32 version);

// Writes a snapshot: 0, or -1 with the last error text set. The file replaces the one at path only when
// it is complete; after a failure the old file is as it was and nothing of the new one is left.
I32 SessionFile_Save(const char* path, U32 flags);
// Reads a snapshot and hands its contents to the consumers: 0, or -1 with the last error text set. Every
// length field must agree with what follows it and the stream must end with the end tag; a failure names
// the field at fault, and an error code's text is added only when this load set it.
I32 SessionFile_Load(const char* path);
// Only the info text of a snapshot, plus a "File size" line, for the snapshot dialog; buffer holds
// SNAPSHOT_DIALOG_INFO_BUFFER bytes. On failure -1, with the current session's info text in buffer.
I32 SessionFile_ReadInfo(const char* path, char* buffer);
// Copies the last error text (at most 255 characters) into the message catalogue's shared buffer; 0.
I32 SessionFile_GetLastError();
// The info text of the current session, cut to size bytes with the NUL on a character boundary; 0.
I32 SessionFile_FormatInfo(U32 size, char* buffer);

// Adds bytes handled by a section writer or reader to the progress; SetProgress hears of each growth by
// more than one percent. 0.
I32 SessionFile_ReportProgress(U64 bytes);
// Bytes reported since the last reset (a save or load resets it).
U64 SessionFile_ProgressBytes();
void SessionFile_ResetProgress();

// Expected section sizes of a save with the given flags, and their total, the base of the progress.
struct SNAPSHOT_SIZES {
  U64 Trace;
  U64 CounterTables;
  U64 PowerSamples;
  U64 DataSamples;
  U64 ConsoleLog;
  U64 TerminalLog;
  U64 TargetData;
  U64 Total;
};
I32 SessionFile_EstimateSizes(U32 flags);
const SNAPSHOT_SIZES& SessionFile_GetExpectedSizes();

// Sections. 0, or -1 with the last error text set; the readers answer -2 when another section is next.
I32 SessionFile_WriteCounterTables(I32 hSessionFile);
I32 SessionFile_ReadCounterTables(I32 hSessionFile);
I32 SessionFile_WriteLog(I32 hSessionFile, I32 which);  // which: 0 console, 1 terminal
I32 SessionFile_ReadLog(I32 hSessionFile, I32 which);
I32 SessionFile_WriteTargetData(I32 hSessionFile);
I32 SessionFile_ReadTargetData(I32 hSessionFile);

// 1 while a load runs.
U8 SessionFile_IsLoading();
