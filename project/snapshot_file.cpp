/*
 * Saves and loads a debug snapshot as a stream of tagged sections in a fixed order: header text,
 * trace, counter tables, power samples, data sampling setup and samples, console log, terminal
 * log, target data and an end tag. Sections that a save leaves out are recognised on load by their
 * missing tag. The rest of the program is reached through one callback table. The expected sizes
 * are set up first, since the progress percentage is a share of their total. Failures leave a text
 * in the shared error buffer and end in FailSave or FailLoad, which release the file and tell the
 * callbacks.
 */
#include "project/snapshot_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "core/code_profile.h"
#include "core/core.h"
#include "core/exec_counters.h"
#include "core/trace_store.h"
#include "foundation/data_file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/session_stream.h"
#include "project/fifo_buffer.h"

namespace {

// Any entry may be null; the code here tests each one before it calls it.
SNAPSHOT_CALLBACKS g_callbacks = {};
U32 g_version = 0;
// A save fills this from SessionFile_EstimateSizes; a load sets only Total, to the size the stream
// announces.
SNAPSHOT_SIZES g_sizes = {};
// Kept as a fraction, so that many small reports add up instead of each being rounded down to 0.
double g_progressPercent = 0;
U32 g_lastReportedPercent = 0;
U64 g_progressBytes = 0;
// 1 from the start of SessionFile_Load until after its LoadDone callback, on success and on
// failure.
U8 g_loading = 0;

// Info values are cut to this many bytes.
const size_t kInfoValueMax = 127;

// ---- texts ------------------------------------------------------------------------------------------------

void SetError(const char* text) { SessionStream_SetErrorText(text); }
// Lets FailSave and FailLoad keep the specific text of an inner step and set their general one
// only when there is none.
bool HasError() { return SessionStream_GetErrorText()[0] != 0; }

// The format must contain exactly one %s; the result is cut at 511 bytes.
void SetErrorf(const char* format, const char* reason) {
  char text[512];
  snprintf(text, sizeof text, format, reason);
  SetError(text);
}

// The length of the longest prefix of text within max bytes that does not end inside a UTF-8 character.
size_t Utf8Cut(const char* text, size_t length, size_t max) {
  // Take the bytes 61 C3 A9 with max 2: the last byte kept would be C3, which needs 2 bytes but
  // has 1, so the result is 1 and the half character is dropped. The same happens to a text within
  // max that already ends in half a character.
  size_t n = std::min(length, max);
  // Step back to the start of the last character and keep it only when it is complete.
  size_t start = n;
  while (start > 0 && n - start < 4 && (static_cast<U8>(text[start - 1]) & 0xC0) == 0x80) --start;
  // Only continuation bytes, or no text at all: there is no start of a character to step back to,
  // so the length stays.
  if (start == 0) return n;
  const U8 lead = static_cast<U8>(text[start - 1]);
  const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return n - (start - 1) < need ? start - 1 : n;
}

// Copies text into buffer of size bytes (NUL included), cut on a character boundary.
void CopyCut(char* buffer, size_t size, const char* text, size_t length) {
  // Leaves at least one byte for the NUL, so size - 1 below cannot wrap.
  if (!buffer || size == 0) return;
  const size_t n = Utf8Cut(text, length, size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

// ---- little-endian fields
// ----------------------------------------------------------------------------------

using SessionFile::GetLE;
using SessionFile::PutLE;

// Fetches a text through a getter of the callback table: asked for the length first, then for the text.
// Null when the getter is missing or the text is empty (length 0) or cannot be had (length U32 max).
std::unique_ptr<char[]> FetchText(U32 (*getter)(U32, char*), U32* length) {
  *length = 0;
  if (!getter) return nullptr;
  const U32 wanted = getter(0, nullptr);
  // U32 max is turned away here, which also keeps wanted + 1 from wrapping to 0.
  if (wanted == 0 || wanted == 0xFFFFFFFFu) return nullptr;
  std::unique_ptr<char[]> text(new (std::nothrow) char[wanted + 1u]);
  if (!text) {
    *length = 0xFFFFFFFFu;
    return nullptr;
  }
  // Both terminators guard against the getter: one that writes nothing leaves an empty text, and
  // one that fills the buffer still ends inside it. The length is then measured again, because the
  // text may have become shorter between the two calls.
  text[0] = 0;
  getter(wanted + 1u, text.get());
  text[wanted] = 0;
  *length = static_cast<U32>(strnlen(text.get(), wanted));
  return text;
}

// A function that takes which and returns a pointer to a getter: 0 picks the console, any other
// value the terminal.
U32 (*LogGetter(I32 which))(U32, char*) {
  return which == 0 ? g_callbacks.GetConsoleLog : g_callbacks.GetTerminalLog;
}

U32 TextLength(U32 (*getter)(U32, char*)) { return getter ? getter(0, nullptr) : 0; }

// ---- progress
// ----------------------------------------------------------------------------------------------

void ResetProgressState() {
  g_progressPercent = 0;
  g_lastReportedPercent = 0;
  g_progressBytes = 0;
}

// Sent directly, because the percentage in SessionFile_ReportProgress rests on estimated sizes and
// need not arrive at 100.
void ReportDone() {
  if (g_callbacks.SetProgress) g_callbacks.SetProgress(100);
}

// ---- target items ---------------------------------------------------------------------------------------

// The items a save writes: those of the callback table without the ones of size 0, which hold nothing to
// restore.
std::vector<CSnapshotDataItem> TargetItems() {
  std::vector<CSnapshotDataItem> items;
  if (!g_callbacks.GetTargetItems) return items;
  const U32 count = g_callbacks.GetTargetItems(0, nullptr);
  if (count == 0) return items;
  items.resize(count);
  const U32 copied = g_callbacks.GetTargetItems(count, items.data());
  // The list may shrink between the two calls, and a getter that claims more than count must not
  // make the vector grow.
  items.resize(std::min(copied, count));
  // SessionFile_ReadTargetData refuses an item of size 0, so writing one would make the whole file
  // unloadable.
  items.erase(
      std::remove_if(items.begin(), items.end(), [](const CSnapshotDataItem& i) { return i.Size == 0; }),
      items.end());
  return items;
}

// Falls back to 4 bytes when the core states no address size.
U32 ProgramAddrSize() {
  const U32 size = Core::GetStaticInfo().AddrSize;
  return size ? size : 4;
}

// ---- save and load steps --------------------------------------------------------------------------------

// Adds the text of the session file's error code, which the operation cleared as it started: a code now
// set belongs to this failure.
void AppendCodeText() {
  const I32 code = SessionFile_LastErrorCode();
  char codeText[256];
  if (code != 0 && SessionFile_ErrorText(code, codeText) == 0) {
    // Put together in a local buffer, because the present error text is itself an input of the new
    // one.
    char text[512];
    snprintf(text, sizeof text, "%s: %s", SessionStream_GetErrorText(), codeText);
    SetError(text);
  }
}

// h is 0 when the open failed or SessionFile_Close has already released the handle. The code text
// is added before the handle is released, so it describes the failure that led here. Returns -1 so
// that callers can return the call itself.
I32 FailSave(I32 h) {
  if (!HasError()) SetError("failed to save debug snapshot");
  AppendCodeText();
  // Nothing of a failed save reaches the disk: the file that was there stays as it was.
  if (h) SessionFile_Discard(h);
  if (g_callbacks.SaveDone) g_callbacks.SaveDone(-1);
  return -1;
}

// Sections that were loaded before the failure are not taken back here. g_loading is cleared last,
// so the LoadDone callback still sees a load in progress.
I32 FailLoad(I32 h) {
  if (!HasError()) SetError("failed to load debug snapshot");
  AppendCodeText();
  if (h) SessionFile_Close(h);
  if (g_callbacks.LoadDone) g_callbacks.LoadDone(-1);
  g_loading = 0;
  return -1;
}

// Writes the tag, the length in 8 and again in 4 bytes, the text, and then the sample FIFO's own
// section. An empty setup still gets its tag and two zero lengths.
I32 WriteDataSampling(I32 h) {
  U32 length = 0;
  std::unique_ptr<char[]> setup = FetchText(g_callbacks.GetDataSamplingSetup, &length);
  // The reader refuses a longer setup; cutting it would change the sampled expressions.
  if (length > SNAPSHOT_MAX_SETUP || !PutLE(h, SNAPSHOT_TAG_SETUP, 8) || !PutLE(h, length, 8) ||
      !PutLE(h, length, 4) || (length && SessionFile_Write(h, setup.get(), length) != 0)) {
    SetError("failed to save data sampling setup to session file");
    return -1;
  }
  return CFifoBuffer::DataSamples().Save(h);
}

I32 ReadDataSamplingSetup(I32 h) {
  const I32 tag = SessionFile_ExpectTag(h, SNAPSHOT_TAG_SETUP);
  // No setup section: nothing was consumed, so the next reader sees the same 8 bytes. Turned into
  // 0 because SessionFile_Load treats any other result of this function as a failure.
  if (tag == -2) return 0;
  if (tag != 0) return -1;
  U64 length64 = 0, length = 0;
  if (!GetLE(h, &length64, 8)) {
    SetError("failed to read data sampling setup from session file");
    return -1;
  }
  if (!GetLE(h, &length, 4)) return -1;
  if (length > SNAPSHOT_MAX_SETUP) {
    SetError("the data sampling setup stored within the session file exceeds the size limit");
    return -1;
  }
  // The section states its length twice; a file where the two differ was not written by a save.
  if (length64 != length) {
    SetError(
        "failed to read data sampling setup from session file: its 64-bit length differs from its "
        "32-bit length");
    return -1;
  }
  if (length == 0) return 0;
  std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
  if (!text || SessionFile_Read(h, text.get(), static_cast<I32>(length)) != 0) {
    SetError("failed to read data sampling setup from session file");
    return -1;
  }
  text[length] = 0;
  // The text is freed on return, so the callback has to copy what it wants to keep.
  if (g_callbacks.SetDataSamplingSetup)
    g_callbacks.SetDataSamplingSetup(static_cast<U32>(length), text.get());
  return 0;
}

}  // namespace

// ---- callbacks and version ----------------------------------------------------------------------------

void SessionFile_SetCallbacks(const SNAPSHOT_CALLBACKS* callbacks) {
  g_callbacks = callbacks ? *callbacks : SNAPSHOT_CALLBACKS{};
}

const SNAPSHOT_CALLBACKS& SessionFile_GetCallbacks() { return g_callbacks; }

void SessionFile_SetProgramVersion(U32 version) { g_version = version; }

U8 SessionFile_IsLoading() { return g_loading; }

// ---- progress -------------------------------------------------------------------------------------------

I32 SessionFile_ReportProgress(U64 bytes) {
  // Counted even when no total is known, so SessionFile_ProgressBytes stays right without a
  // percentage.
  g_progressBytes += bytes;
  if (g_sizes.Total == 0) return 0;  // nothing expected: no share to add
  g_progressPercent += static_cast<double>(bytes * 100) / static_cast<double>(g_sizes.Total);
  // The real bytes can exceed the estimate; the reported value stops at 100.
  const U32 percent = static_cast<U32>(std::min(g_progressPercent, 100.0));
  // Reports only after more than one full point since the last report. With 10 reported last, 11.0
  // stays silent and 11.5 reports 11. Once 100 has been reported, the second condition ends the
  // reports.
  if (g_progressPercent - 1 > g_lastReportedPercent && percent > g_lastReportedPercent) {
    g_lastReportedPercent = percent;
    if (g_callbacks.SetProgress) g_callbacks.SetProgress(percent);
  }
  return 0;
}

U64 SessionFile_ProgressBytes() { return g_progressBytes; }

void SessionFile_ResetProgress() { ResetProgressState(); }

// ---- sizes ------------------------------------------------------------------------------------------------

I32 SessionFile_EstimateSizes(U32 flags) {
  // Starts from zero, so a section the flags leave out counts nothing. The result feeds the
  // progress share and the data size line of SessionFile_FormatInfo.
  g_sizes = SNAPSHOT_SIZES{};
  if (!(flags & DISABLE_SAVE_TRACE)) {
    // A negative item count is held at 0; converted to unsigned it would become a huge size.
    for (const CHUNK_ARRAY* a : {&ITraceEntries, &ITraceBlockEnds, &ITraceBlockReasons, &ITraceTimestamps})
      g_sizes.Trace += static_cast<U64>(a->ItemSize) * static_cast<U64>(std::max<I64>(a->NumItems, 0));
    g_sizes.Trace += 128;
    // Each of the two counter sections holds one counter per halfword of the program image.
    U64 entries = 0;
    for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i) {
      const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
      if (s) entries += s->MemSize / 2;
    }
    // Two tables with 8 bytes per entry: a single segment of 0x1000 bytes has 2048 halfwords and
    // gives 8 * 2 * 2048 + 20 = 32788 bytes.
    g_sizes.CounterTables = 8 * 2 * entries + 20;
  }
  if (!(flags & DISABLE_SAVE_POWER_TRACE)) {
    const CFifoBuffer& fifo = CFifoBuffer::PowerSamples();
    // Until the FIFO has been filled once it holds what was written; after that it holds no more
    // than its size.
    g_sizes.PowerSamples = std::min(fifo.GetTotalWritten(), fifo.GetSize()) + 32;
  }
  if (!(flags & DISABLE_SAVE_HSS)) {
    const CFifoBuffer& fifo = CFifoBuffer::DataSamples();
    g_sizes.DataSamples = std::min(fifo.GetTotalWritten(), fifo.GetSize()) + 32 +
                          TextLength(g_callbacks.GetDataSamplingSetup) + 4;
  }
  if (!(flags & DISABLE_SAVE_CONSOLE)) g_sizes.ConsoleLog = TextLength(g_callbacks.GetConsoleLog) + 4;
  if (!(flags & DISABLE_SAVE_TERMINAL)) g_sizes.TerminalLog = TextLength(g_callbacks.GetTerminalLog) + 4;
  // Target data is left out only when both flags are set. With one of them the whole list counts,
  // since TargetItems does not sort items by kind.
  if ((flags & (DISABLE_SAVE_TARGET_MEM | DISABLE_SAVE_TARGET_REGS)) !=
      (DISABLE_SAVE_TARGET_MEM | DISABLE_SAVE_TARGET_REGS)) {
    for (const CSnapshotDataItem& item : TargetItems()) g_sizes.TargetData += item.Size;
  }
  g_sizes.Total = g_sizes.Trace + g_sizes.CounterTables + g_sizes.PowerSamples + g_sizes.DataSamples +
                  g_sizes.ConsoleLog + g_sizes.TerminalLog + g_sizes.TargetData;
  return 0;
}

const SNAPSHOT_SIZES& SessionFile_GetExpectedSizes() { return g_sizes; }

// ---- info text ----------------------------------------------------------------------------------------

I32 SessionFile_FormatInfo(U32 size, char* buffer) {
  // The data size line comes from g_sizes, so a save has to run SessionFile_EstimateSizes before
  // this.
  if (!buffer || size == 0) return 0;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char producer[64];
  const U32 fix = g_version % 100;
  // The version is decimal: 12304 splits into 1, 23 and 4 and prints as V1.23d, since fix 1 is
  // 'a'. Fix 0 prints a blank instead of a letter.
  snprintf(producer, sizeof producer, "Corvane V%u.%02u%c", g_version / 10000, (g_version % 10000) / 100,
           fix ? static_cast<char>('a' + fix - 1) : ' ');
  char created[64] = {};
  const time_t now = time(nullptr);
  // When the local time cannot be had, the created field stays empty and the rest of the text is
  // still made.
  struct tm local = {};
  if (localtime_r(&now, &local))
    snprintf(created, sizeof created, "%d. %s %d %.02d:%.02d", local.tm_mday, kMonths[local.tm_mon % 12],
             local.tm_year + 1900, local.tm_hour, local.tm_min);

  // The order here is the order of values[0] to values[5] in the format below; the two must change
  // together.
  I32(*const getters[])
  (U32, char*) = {g_callbacks.GetTargetDevice, g_callbacks.GetCPUModel,    g_callbacks.GetEmulatorModel,
                  g_callbacks.GetProgramFile,  g_callbacks.GetProjectFile, g_callbacks.GetByteOrder};
  char values[6][kInfoValueMax + 1] = {};
  for (int i = 0; i < 6; ++i) {
    if (!getters[i]) continue;
    getters[i](sizeof values[i], values[i]);
    // Ends the value even if a getter fills all 128 bytes without a NUL, which the strlen below
    // relies on.
    values[i][kInfoValueMax] = 0;
    // A getter cuts at 127 bytes wherever they end; a character cut in two is dropped.
    values[i][Utf8Cut(values[i], strlen(values[i]), kInfoValueMax)] = 0;
  }
  char dataSize[32];
  // Units of 1000 bytes, rounded down but at least 1: 2500 bytes give 2 KB and 300 bytes give 1
  // KB.
  snprintf(dataSize, sizeof dataSize, "%llu KB",
           static_cast<unsigned long long>(std::max<U64>(g_sizes.Total / 1000, 1)));

  char text[2048];
  const int n =
      snprintf(text, sizeof text,
               "Producer:       \t%s\nCreated:        \t%s\nTarget device:  \t%s\nCPU model:      \t%s\n"
               "Emulator model: \t%s\nProgram file:   \t%s\nProject file:   \t%s\nByte order:     \t%s\n"
               "Data size:      \t%s",
               producer, created, values[0], values[1], values[2], values[3], values[4], values[5], dataSize);
  // snprintf returns the length the whole text would have had, which can exceed the buffer, so it
  // is held to what text really contains.
  CopyCut(buffer, size, text, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof text - 1) : 0);
  return 0;
}

// ---- sections ---------------------------------------------------------------------------------------------

I32 SessionFile_WriteCounterTables(I32 h) {
  // The sums are built in a scratch table, so the live and loaded tables stay as they are. Because
  // loaded counts are included, saving again after a load does not lose them.
  COUNTER_TABLE* sum = CounterTable_CreateTable(ProgramAddrSize());
  if (!sum) return -1;
  // Live and loaded counts go out together: the fetch counts first, then the execution counts.
  const COUNTER_TABLE* pairs[2][2] = {{CodeProfileFetchCounts, CodeProfileSnapshotFetchCounts},
                                      {CodeProfileAltExecCounts, CodeProfileSnapshotAltExecCounts}};
  I32 result = 0;
  for (const auto& pair : pairs) {
    // The same scratch table serves both pairs; without clearing it, the execution counts would
    // include the fetch counts.
    CounterTable_Clear(sum);
    CounterTable_Merge(sum, pair[0]);
    CounterTable_Merge(sum, pair[1]);
    CounterTable_SetTotal(sum, CounterTable_GetTotal(pair[0]) + CounterTable_GetTotal(pair[1]));
    if (CounterTable_SaveToSnapshot(sum, h) != 0) {
      result = -1;
      // Leaves the loop rather than the function, so that the scratch table is still destroyed.
      break;
    }
  }
  CounterTable_DestroyTable(sum);
  return result;
}

I32 SessionFile_ReadCounterTables(I32 h) {
  // The tables that take loaded counts are made when the code profile has none yet.
  if (!CodeProfileSnapshotFetchCounts || !CodeProfileSnapshotAltExecCounts) {
    if (CodeProfile_CreateTables(ProgramAddrSize()) != 0) {
      SetError("out of memory");
      return -1;
    }
  }
  // A missing first section is passed on as -2, which SessionFile_Load accepts. Once the first is
  // there, a missing second one counts as success.
  const I32 first = CounterTable_LoadFromSnapshot(CodeProfileSnapshotFetchCounts, h);
  if (first != 0) return first;
  const I32 second = CounterTable_LoadFromSnapshot(CodeProfileSnapshotAltExecCounts, h);
  return second == -2 ? 0 : second;
}

I32 SessionFile_WriteLog(I32 h, I32 which) {
  U32 length = 0;
  std::unique_ptr<char[]> text = FetchText(LogGetter(which), &length);
  const char* start = text.get();
  // U32 max is the mark of a failed allocation and not a length, so it is kept out of the
  // shortening. If the cut lands on the second byte of a two-byte character, skip grows by one and
  // the kept text is one byte below the limit.
  if (length != 0xFFFFFFFFu && length > SNAPSHOT_MAX_LOG) {
    // The reader refuses a longer log: keep its newest part, from a character boundary on.
    U32 skip = length - SNAPSHOT_MAX_LOG;
    while (skip < length && (static_cast<U8>(start[skip]) & 0xC0) == 0x80) ++skip;
    start += skip;
    length -= skip;
    Log_Warning(
        QStringLiteral("The %1 log holds more than %2 bytes: the debug snapshot keeps its last %3 bytes")
            .arg(which == 0 ? QStringLiteral("console") : QStringLiteral("terminal"))
            .arg(SNAPSHOT_MAX_LOG)
            .arg(length));
  }
  // An empty log is still written as a tag and a zero length, so that the log after it keeps its
  // place in the order.
  if (length == 0xFFFFFFFFu || !PutLE(h, SNAPSHOT_TAG_LOG, 8) || !PutLE(h, length, 4) ||
      (length && SessionFile_Write(h, start, length) != 0)) {
    SetError("failed to save log to session file");
    return -1;
  }
  return 0;
}

I32 SessionFile_ReadLog(I32 h, I32 which) {
  const I32 tag = SessionFile_ExpectTag(h, SNAPSHOT_TAG_LOG);
  // No log section here: nothing was consumed, and the caller goes on with the next section.
  if (tag == -2) return -2;
  U64 length = 0;
  if (tag != 0 || !GetLE(h, &length, 4)) {
    SetError("failed to read log from session file");
    return -1;
  }
  if (length == 0) return 0;
  if (length > SNAPSHOT_MAX_LOG) {
    SetError("the log data stored within the session file exceeds the size limit");
    return -1;
  }
  // Compared with the rest of the stream before the allocation, so a damaged length does not
  // reserve memory for bytes that cannot follow.
  if (length > SessionFile_BytesLeft(h)) {
    SetError("failed to read log from session file: its length runs past the end of the file");
    return -1;
  }
  std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
  if (!text || SessionFile_Read(h, text.get(), static_cast<I32>(length)) != 0) {
    SetError("failed to read log from session file");
    return -1;
  }
  text[length] = 0;
  I32 (*setter)(U32, const char*) = which == 0 ? g_callbacks.SetConsoleLog : g_callbacks.SetTerminalLog;
  // The setter gets a NUL-terminated text that is freed on return.
  if (setter) setter(static_cast<U32>(length), text.get());
  return 0;
}

I32 SessionFile_WriteTargetData(I32 h) {
  static const char* const kFormat = "failed to store target data to session file %s";
  const std::vector<CSnapshotDataItem> items = TargetItems();
  // The reader's limits hold for the writer too.
  if (items.size() > SNAPSHOT_MAX_ITEMS) {
    SetErrorf(kFormat, "invalidate number of items");
    return -1;
  }
  // Counts the 4 bytes of the item count, then 24 bytes of fields plus the data for each item, but
  // neither the tag nor this size itself. Items of 4 and 256 bytes give 4 + 28 + 280 = 312.
  U64 total = 4;
  for (const CSnapshotDataItem& item : items) {
    if (item.Size > SNAPSHOT_MAX_ITEM_SIZE) {
      SetErrorf(kFormat, "invalid item size");
      return -1;
    }
    total += 24 + item.Size;
  }
  // The comma expression sets the error text and then yields -1, which keeps each failure on one
  // line.
  if (!PutLE(h, SNAPSHOT_TAG_TARGET, 8)) return SetErrorf(kFormat, "failed to write magic byte"), -1;
  if (!PutLE(h, total, 8)) return SetErrorf(kFormat, "failed to write total size"), -1;
  if (!PutLE(h, items.size(), 4)) return SetErrorf(kFormat, "failed to write NumItems"), -1;
  for (const CSnapshotDataItem& item : items) {
    std::unique_ptr<U8[]> data(new (std::nothrow) U8[item.Size]);
    std::unique_ptr<U8[]> status(new (std::nothrow) U8[item.Size]);
    if (!data) return SetErrorf(kFormat, "failed to allocate data buffer"), -1;
    if (!status) return SetErrorf(kFormat, "status buffer is NULL"), -1;
    // The item is read before its fields are written. Any negative result ends the save, and a
    // missing callback is a failure as soon as there is an item.
    if (!g_callbacks.ReadTargetItem ||
        g_callbacks.ReadTargetItem(&item, data.get(), status.get(), &SessionFile_ReportProgress) < 0)
      return SetErrorf(kFormat, "failed to read target data item"), -1;
    if (!PutLE(h, item.Flags, 8)) return SetErrorf(kFormat, "failed to write target data item flags"), -1;
    if (!PutLE(h, item.Address, 8)) return SetErrorf(kFormat, "failed to write target data item address"), -1;
    if (!PutLE(h, item.Size, 8)) return SetErrorf(kFormat, "failed to write target data item size"), -1;
    if (SessionFile_Write(h, data.get(), static_cast<U32>(item.Size)) != 0)
      return SetErrorf(kFormat, "failed to write target data"), -1;
  }
  return 0;
}

I32 SessionFile_ReadTargetData(I32 h) {
  static const char* const kFormat = "failed to load target data from session file: %s";
  const I32 tag = SessionFile_ExpectTag(h, SNAPSHOT_TAG_TARGET);
  // Passes on -2 for a missing section and -1 for a failed read; SessionFile_Load stops only on
  // the second.
  if (tag != 0) return tag;
  U64 total = 0, count = 0;
  if (!GetLE(h, &total, 8)) return SetErrorf(kFormat, "failed to read total size"), -1;
  if (!GetLE(h, &count, 4)) return SetErrorf(kFormat, "failed to read number of items"), -1;
  if (count > SNAPSHOT_MAX_ITEMS) return SetErrorf(kFormat, "invalidate number of items"), -1;
  // The total size counts the item count and the items: it must fit the stream and match them exactly.
  if (total < 4 || total - 4 > SessionFile_BytesLeft(h)) return SetErrorf(kFormat, "invalid total size"), -1;
  // Counts down to exactly 0. For a total of 312 with items of 4 and 256 bytes it runs 308, 280,
  // 0.
  U64 remaining = total - 4;
  for (U64 i = 0; i < count; ++i) {
    CSnapshotDataItem item;
    // Tested before the subtraction below, as the unsigned remainder would otherwise wrap.
    if (remaining < 24) return SetErrorf(kFormat, "invalid total size"), -1;
    if (!GetLE(h, &item.Flags, 8)) return SetErrorf(kFormat, "failed to read item flags"), -1;
    if (!GetLE(h, &item.Address, 8)) return SetErrorf(kFormat, "failed to read item address"), -1;
    if (!GetLE(h, &item.Size, 8)) return SetErrorf(kFormat, "failed to read item size"), -1;
    remaining -= 24;
    // Size 0 is refused first, so that the Size - 1 in the address check below cannot wrap.
    if (item.Size == 0 || item.Size > SNAPSHOT_MAX_ITEM_SIZE)
      return SetErrorf(kFormat, "invalid item size"), -1;
    // An item ends inside the address space.
    if (item.Size - 1 > ~U64{0} - item.Address) return SetErrorf(kFormat, "invalid item address"), -1;
    // Data the section cannot hold is not allocated for.
    if (item.Size > remaining) return SetErrorf(kFormat, "invalid total size"), -1;
    remaining -= item.Size;
    std::unique_ptr<U8[]> data(new (std::nothrow) U8[item.Size]);
    if (!data) return SetErrorf(kFormat, "failed to allocate data buffer"), -1;
    if (SessionFile_Read(h, data.get(), static_cast<I32>(item.Size)) != 0)
      return SetErrorf(kFormat, "failed to read data"), -1;
    // Only -1 ends the load: another result, such as the -3 of a skipped item, lets the next one
    // follow. Without a callback the data is read and dropped, which keeps the stream in step.
    if (g_callbacks.WriteTargetItem &&
        g_callbacks.WriteTargetItem(&item, data.get(), &SessionFile_ReportProgress) == -1)
      return SetErrorf(kFormat, "failed to write data to target"), -1;
  }
  // Bytes left over mean that the item count and the total size disagree.
  if (remaining != 0) return SetErrorf(kFormat, "invalid total size"), -1;
  return 0;
}

// ---- save, load, info -------------------------------------------------------------------------------------

I32 SessionFile_Save(const char* path, U32 flags) {
  // Text and code are cleared first, so what FailSave reports stems from this save.
  SetError(nullptr);
  SessionFile_ClearLastErrorCode();
  ResetProgressState();
  g_sizes = SNAPSHOT_SIZES{};
  const I32 h = SessionFile_Open(path, SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE);
  // Called even when the open failed, so that each SaveStart is followed by one SaveDone.
  if (g_callbacks.SaveStart) g_callbacks.SaveStart(flags);
  if (!h) {
    SetError("could not open session file");
    return FailSave(0);
  }
  // Has to come before SessionFile_FormatInfo, which prints the total, and before the first
  // progress report.
  SessionFile_EstimateSizes(flags);

  char info[SNAPSHOT_INFO_BUFFER];
  SessionFile_FormatInfo(sizeof info, info);
  const U32 infoLength = static_cast<U32>(strlen(info));
  // The text is stored without its NUL; the 4-byte length in front delimits it.
  if (!PutLE(h, SNAPSHOT_TAG_HEADER, 8) || !PutLE(h, infoLength, 4) ||
      SessionFile_Write(h, info, infoLength) != 0)
    return FailSave(h);

  if (!(flags & DISABLE_SAVE_TRACE)) {
    // The counter sections report their own bytes as they go.
    if (ITrace_SaveToSnapshot(h) != 0 || SessionFile_WriteCounterTables(h) != 0) return FailSave(h);
  }
  if (!(flags & DISABLE_SAVE_POWER_TRACE) && CFifoBuffer::PowerSamples().Save(h) != 0) return FailSave(h);
  if (!(flags & DISABLE_SAVE_HSS) && WriteDataSampling(h) != 0) return FailSave(h);
  if (!(flags & DISABLE_SAVE_CONSOLE)) {
    if (SessionFile_WriteLog(h, 0) != 0) return FailSave(h);
    // SessionFile_WriteLog reports no progress itself, so the estimated size of the log is added
    // here.
    SessionFile_ReportProgress(g_sizes.ConsoleLog);
  } else if (!(flags & DISABLE_SAVE_TERMINAL)) {
    // The two logs share a tag and are told apart by their order: an empty console section keeps the
    // terminal's text out of the console.
    if (!PutLE(h, SNAPSHOT_TAG_LOG, 8) || !PutLE(h, 0, 4)) {
      SetError("failed to save log to session file");
      return FailSave(h);
    }
  }
  if (!(flags & DISABLE_SAVE_TERMINAL)) {
    if (SessionFile_WriteLog(h, 1) != 0) return FailSave(h);
    SessionFile_ReportProgress(g_sizes.TerminalLog);
  }
  // The target section is written whatever the flags say, if need be with 0 items. The end tag has
  // to come last, because a load accepts nothing after it.
  if (SessionFile_WriteTargetData(h) != 0 || !PutLE(h, SNAPSHOT_TAG_END, 8)) return FailSave(h);
  // SessionFile_Close releases the handle even when it fails, so FailSave gets 0 and does not
  // release it a second time. SaveDone reports success only after the file on disk has been
  // replaced.
  if (SessionFile_Close(h) != 0) return FailSave(0);
  if (g_callbacks.SaveDone) g_callbacks.SaveDone(0);
  ReportDone();
  return 0;
}

I32 SessionFile_Load(const char* path) {
  g_sizes = SNAPSHOT_SIZES{};
  ResetProgressState();
  // Set before the LoadStart callback, which can therefore already ask SessionFile_IsLoading.
  g_loading = 1;
  SetError(nullptr);
  SessionFile_ClearLastErrorCode();
  if (g_callbacks.LoadStart) g_callbacks.LoadStart(0);

  struct stat st = {};
  // A size of 0 means empty only for a regular file; other kinds can report 0 and still deliver
  // data.
  const bool emptyOnDisk = path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  const I32 h = SessionFile_Open(path, SESSION_FILE_READ);
  if (!h) {
    SetError("failed to open session file");
    return FailLoad(0);
  }
  if (emptyOnDisk) {
    SetError("empty session file");
    return FailLoad(h);
  }
  const I32 tag = SessionFile_ExpectTag(h, SNAPSHOT_TAG_HEADER);
  if (tag != 0) {
    // A stream that announces no bytes at all has no header section either.
    if (SessionFile_ByteCount(h) == 0 && SessionFile_LastErrorCode() == SESSION_ERR_PAST_END)
      SetError("empty session file");
    return FailLoad(h);
  }
  // Only valid from here on: the byte count of a stream being read is 0 until the first read or
  // tag check.
  g_sizes.Total = SessionFile_ByteCount(h);

  U64 infoLength = 0;
  if (!GetLE(h, &infoLength, 4)) return FailLoad(h);
  if (infoLength > SNAPSHOT_MAX_INFO || infoLength > SessionFile_BytesLeft(h)) {
    SetError("failed to load debug snapshot: invalid info length");
    return FailLoad(h);
  }
  if (infoLength) {
    // The text is read only to move past it; SessionFile_ReadInfo is what hands it to a caller.
    std::unique_ptr<char[]> info(new (std::nothrow) char[infoLength]);
    if (!info || SessionFile_Read(h, info.get(), static_cast<I32>(infoLength)) != 0) return FailLoad(h);
  }

  // The readers run in the order in which a save writes. Comparing with -1 lets the -2 of a
  // section that was left out pass.
  if (ITrace_LoadFromSnapshot(h) == -1) return FailLoad(h);
  if (SessionFile_ReadCounterTables(h) == -1) return FailLoad(h);
  if (CFifoBuffer::PowerSamples().Load(h) == -1) return FailLoad(h);
  if (ReadDataSamplingSetup(h) != 0) return FailLoad(h);
  if (CFifoBuffer::DataSamples().Load(h) == -1) return FailLoad(h);
  // Both logs carry the same tag, so the first one found is the console's and the second the
  // terminal's.
  if (SessionFile_ReadLog(h, 0) == -1 || SessionFile_ReadLog(h, 1) == -1) return FailLoad(h);
  if (SessionFile_ReadTargetData(h) == -1) return FailLoad(h);
  // Checked whole: the end tag closes the stream, and nothing follows it.
  if (SessionFile_ExpectTag(h, SNAPSHOT_TAG_END) != 0) {
    SetError("failed to load debug snapshot: no end tag after the target data");
    return FailLoad(h);
  }
  if (SessionFile_BytesLeft(h) != 0) {
    SetError("failed to load debug snapshot: bytes follow the end tag");
    return FailLoad(h);
  }

  SessionFile_Close(h);
  if (g_callbacks.LoadDone) g_callbacks.LoadDone(0);
  ReportDone();
  g_loading = 0;
  return 0;
}

// Reads only the header section and leaves callbacks, progress and loading state alone. The buffer
// must hold SNAPSHOT_DIALOG_INFO_BUFFER bytes.
I32 SessionFile_ReadInfo(const char* path, char* buffer) {
  SetError(nullptr);
  SessionFile_ClearLastErrorCode();
  if (!buffer) return -1;
  buffer[0] = 0;
  struct stat st = {};
  // The compressed size on disk, unlike the data size line inside the stored text.
  const U64 fileSize = path && ::stat(path, &st) == 0 ? static_cast<U64>(st.st_size) : 0;
  const I32 h = SessionFile_Open(path, SESSION_FILE_READ);
  bool ok = false;
  if (!h) {
    SetError("failed to open session file");
  } else if (fileSize == 0) {
    SetError("empty session file");
  } else {
    U64 length = 0;
    // A longer text is not cut but takes the failure path below.
    if (SessionFile_ExpectTag(h, SNAPSHOT_TAG_HEADER) == 0 && GetLE(h, &length, 4) &&
        length < SNAPSHOT_MAX_DIALOG_INFO &&
        (length == 0 || SessionFile_Read(h, buffer, static_cast<I32>(length)) == 0)) {
      buffer[length] = 0;
      // Measured anew instead of using length: if the stored text contains a NUL, the size line
      // still joins directly onto the visible part.
      const size_t used = strlen(buffer);
      snprintf(buffer + used, SNAPSHOT_DIALOG_INFO_BUFFER - used, "\nFile size: \t%u KB",
               static_cast<unsigned>(std::max<U64>(fileSize / 1000, 1)));
      ok = true;
    }
  }
  if (h) SessionFile_Close(h);
  if (ok) return 0;
  // On failure the buffer gets a text made from the present session, so -1 is what tells it from
  // the file's own.
  SessionFile_FormatInfo(SNAPSHOT_DIALOG_INFO_BUFFER, buffer);
  return -1;
}

I32 SessionFile_GetLastError() {
  // Cut on a character boundary to fit the shared buffer, which the next message may overwrite.
  // The result is 0 whether or not there is an error text.
  CopyCut(Msg_SharedBuffer, sizeof Msg_SharedBuffer, SessionStream_GetErrorText(),
          strlen(SessionStream_GetErrorText()));
  return 0;
}
