/*
 * Reads, writes and compares the memory and register items of a debug snapshot, and keeps a list
 * of items in a process-wide store. A load is bracketed by SnapshotData_BeginLoad and
 * SnapshotData_EndLoad, with SnapshotData_WriteTargetItem called in between. Script items are kept
 * in the store, from where SnapshotData_ReadTargetItem takes them again for a later save. Other
 * items go through the device data manager or the register hooks. Without a connection the program
 * image fills the bytes the cache lacks, and written memory goes into the restored image.
 */
#include "project/snapshot_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/inst_cache.h"
#include "foundation/conversions.h"
#include "foundation/data_file.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_session.h"

namespace {

// Zero-initialised, so each hook is null until the program installs a table; every use tests the
// pointer first.
SNAPSHOT_DATA_HOOKS g_hooks = {};

// Bytes may hold less than Item.Size, so a lookup checks the request against both.
struct STORED_ITEM {
  CSnapshotDataItem Item;
  QByteArray Bytes;
};
// A local static is built on the first call, so the store does not depend on the order in which
// globals of other files are initialised.
std::vector<STORED_ITEM>& Store() {
  static std::vector<STORED_ITEM> store;
  return store;
}

// Largest piece of one cache read, and so also the step of the progress reports: 70000 bytes are
// read as 32000, 32000 and 6000.
constexpr U32 kReadChunk = 32000;

I8 AccessWidth() { return static_cast<I8>(Device_GetSysVar(VAR_ACCESS_WIDTH)); }

bool IsMemoryItem(const CSnapshotDataItem& item) {
  return (item.Flags & (SNAPSHOT_ITEM_MEMORY | SNAPSHOT_ITEM_MMR)) != 0;
}

// The last address of [start, start + size), held at 2^64 - 1 where the end would pass it.
U64 LastAddress(U64 start, U64 size) { return size > ~0ull - start ? ~0ull : start + size - 1; }

// Without a connection the cache holds only what was written since; the other bytes are the program
// image's.
void FillFromImage(U64 address, U32 size, U8* data, U8* status) {
  // The range is mapped in one go first. Where that fails, the loop below asks byte by byte, so a
  // range that is only partly inside the image still gets the bytes the image has.
  if (const U8* image = Core::MapImageAddr(address, size)) {
    for (U32 i = 0; i < size; ++i)
      if (status[i] != DATA_STATUS_VALID) data[i] = image[i];
    return;
  }
  for (U32 i = 0; i < size; ++i) {
    // A byte the cache marks valid was written since and wins over the image.
    if (status[i] == DATA_STATUS_VALID) continue;
    if (const U8* byte = Core::MapImageAddr(address + i, 1)) data[i] = *byte;
  }
}

}  // namespace

// The table is copied, so the caller's own need not outlive the call.
void SnapshotData_SetHooks(const SNAPSHOT_DATA_HOOKS* hooks) {
  g_hooks = hooks ? *hooks : SNAPSHOT_DATA_HOOKS{};
}

// ---- item store
// ---------------------------------------------------------------------------------------------

void SnapshotData_ClearItems() { Store().clear(); }

// Duplicates are not looked for; GetLoadedData returns the first entry that satisfies the request.
void SnapshotData_AddItem(const CSnapshotDataItem& item, const QByteArray& bytes) {
  Store().push_back({item, bytes});
}

U32 SnapshotData_GetItemCount() { return static_cast<U32>(Store().size()); }

// Two registers match on equal addresses, with offset 0. Otherwise the stored range has to contain
// the asked one: with 0x100 bytes stored at 0x1000, a request for 0x20 bytes at 0x1040 gives
// offset 0x40 and returns the bytes 0x40 to 0x5F.
bool CSnapshotDataItem::GetLoadedData(const CSnapshotDataItem& item, QByteArray* bytes) {
  const bool cpuReg = item.Flags & SNAPSHOT_ITEM_CPU_REG;
  for (const STORED_ITEM& s : Store()) {
    U64 offset = 0;
    if (cpuReg && (s.Item.Flags & SNAPSHOT_ITEM_CPU_REG)) {
      if (s.Item.Address != item.Address) continue;
    } else {
      // Written without sums that could wrap: the stored range contains the asked one.
      if (item.Address < s.Item.Address) continue;
      offset = item.Address - s.Item.Address;
      if (offset > s.Item.Size || item.Size > s.Item.Size - offset) continue;
    }
    const U64 held = static_cast<U64>(s.Bytes.size());
    // An entry kept without bytes, or with too few, is passed over and the search goes on to later
    // entries.
    if (offset > held || item.Size > held - offset) continue;
    if (bytes) *bytes = s.Bytes.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(item.Size));
    return true;
  }
  return false;
}

// ---- entries
// --------------------------------------------------------------------------------------------------

U32 SnapshotData_GetTargetItems(U32 count, CSnapshotDataItem* items) {
  const U32 n = SnapshotData_GetItemCount();
  // Callers ask twice: count 0 or no array gives the number of items, then a call with an array
  // fills it and gives the number copied.
  if (count == 0 || !items) return n;
  const U32 copied = std::min(count, n);
  for (U32 i = 0; i < copied; ++i) items[i] = Store()[i].Item;
  return copied;
}

// Kept script bytes come first; a script item without them is read from the target like any other.
// A status array passed in must hold item->Size bytes.
I32 SnapshotData_ReadTargetItem(const CSnapshotDataItem* item, U8* data, U8* status,
                                SNAPSHOT_PROGRESS_FUNC progress) {
  if (!item || !data) return -1;
  if (item->Flags & SNAPSHOT_ITEM_SCRIPT) {
    QByteArray held;
    if (CSnapshotDataItem::GetLoadedData(*item, &held)) {
      const U64 n = std::min<U64>(static_cast<U64>(held.size()), item->Size);
      memcpy(data, held.constData(), n);
      return 0;
    }
  }
  CDevice* device = CDevice::GetInstance();
  if (IsMemoryItem(*item)) {
    U32 flags = 16;
    if (device->IsConnected() && !device->IsBackgroundMemAccessAvailable()) flags |= 8;
    std::vector<U8> ownStatus;
    // One chunk of scratch status is enough, because each chunk's status is used only before the
    // next read.
    if (!status) {
      ownStatus.resize(std::min<U64>(item->Size, kReadChunk));
    }
    for (U64 done = 0; done < item->Size;) {
      const U32 n = static_cast<U32>(std::min<U64>(kReadChunk, item->Size - done));
      U8* st = status ? status + done : ownStatus.data();
      const U64 address = item->Address + done;
      const U32 got = CDeviceDataManager::GetInstance()->ReadMemData(address, nullptr, n, n, AccessWidth(),
                                                                     flags, data + done, st);
      // One short chunk fails the whole item; data may then be partly filled.
      if (got < n) return -1;
      if (!device->IsConnected()) FillFromImage(address, n, data + done, st);
      done += n;
      if (progress) progress(n);
    }
    return 0;
  }
  if (item->Flags & SNAPSHOT_ITEM_CPU_REG) {
    // Registers can only be had from a connected and halted device.
    if (!device->IsConnected() || !device->IsHaltedFlag()) return -1;
    if (item->Address == 0xFFFFFFFFull) {
      Log_Warning(QStringLiteral("Attempting to read from invalid Quorix register index"));
      return -1;
    }
    U8 value[8] = {};
    // The key is compared in 64 bits before the cast, so a larger address cannot be cut down to
    // the key of another register.
    const bool ok = item->Address < 0xFFFFFFFFull && g_hooks.ReadCpuRegister &&
                    g_hooks.ReadCpuRegister(static_cast<U32>(item->Address), value);
    if (ok) memcpy(data, value, std::min<U64>(item->Size, sizeof value));
    if (progress) progress(item->Size);
    return ok ? 0 : -1;
  }
  return -1;
}

// Advisory only: the result is a list of texts, empty when the item does not start in flash or
// nothing differs.
QStringList SnapshotData_CompareWithProgram(const CSnapshotDataItem& item, const U8* data) {
  QStringList warnings;
  if (!(item.Flags & SNAPSHOT_ITEM_MEMORY) || item.Size == 0 || !data) return warnings;
  CDevice* device = CDevice::GetInstance();
  const DEVICE_MEM_AREA* areas = device->GetFlashAreas();
  bool inFlash = false;
  // Areas of size 0 are passed over, since LastAddress needs at least one byte: with size 0 it
  // would give start - 1.
  for (U32 i = 0; i < device->GetNumFlashAreas() && !inFlash; ++i)
    inFlash = areas[i].size && item.Address >= areas[i].start &&
              item.Address <= LastAddress(areas[i].start, areas[i].size);
  if (!inFlash) return warnings;
  const U64 itemLast = LastAddress(item.Address, item.Size);
  for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i) {
    const CORE_IMAGE_SEGMENT* seg = Core::GetImageSegment(i);
    const U64 size = seg ? (seg->LoadSize ? seg->LoadSize : seg->FileSize) : 0;
    if (!seg || size == 0 || !seg->pData) continue;
    const U64 segLast = LastAddress(seg->PhysAddr, size);
    // The overlap of item and segment. An item at 0x8000 of 0x1000 bytes and a segment at 0x8800
    // of 0x2000 bytes give first 0x8800, last 0x8FFF and length 0x800; data is then compared from
    // offset 0x800, the segment from 0.
    const U64 first = std::max(item.Address, seg->PhysAddr);
    const U64 last = std::min(itemLast, segLast);
    if (first > last) continue;
    const U64 length = last - first + 1;
    if (memcmp(data + (first - item.Address), seg->pData + (first - seg->PhysAddr), length) == 0) continue;
    warnings << QStringLiteral("FLASH memory data @ ") + Util_FormatHex(first, 0, true, false, false) +
                    QStringLiteral(", ") + Util_FormatHex(length, 0, true, false, false) +
                    QStringLiteral(" bytes,  does not match program file");
  }
  return warnings;
}

// The result -3 is kept apart from -1 so that a reader which stops only on -1, as
// SessionFile_ReadTargetData does, can go on with the next item.
I32 SnapshotData_WriteTargetItem(const CSnapshotDataItem* item, const U8* data,
                                 SNAPSHOT_PROGRESS_FUNC progress) {
  if (!item) return -1;
  CDevice* device = CDevice::GetInstance();
  const bool connected = device->IsConnected();
  // False without a connection, so offline writes are not held up by the halt state.
  const bool running = connected && !device->IsHaltedFlag();
  // QByteArray copies the bytes here, so the caller may free its buffer afterwards.
  const auto keep = [&] {
    SnapshotData_AddItem(*item,
                         QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(item->Size)));
    return 0;
  };
  if (IsMemoryItem(*item)) {
    // Tested before the run state: keeping a script item does not touch the target.
    if (item->Flags & SNAPSHOT_ITEM_SCRIPT) return keep();
    if (running) return -3;
    if ((item->Flags & SNAPSHOT_ITEM_MMR) && connected) return -3;
    if (item->Flags & SNAPSHOT_ITEM_MEMORY) {
      // A mismatch only warns; the bytes are written all the same.
      for (const QString& w : SnapshotData_CompareWithProgram(*item, data))
        if (g_hooks.AddLoadWarning) g_hooks.AddLoadWarning(w);
    }
    // The device data manager takes 32-bit sizes; larger regions go in pieces.
    for (U64 done = 0; done < item->Size;) {
      // A region of 0x90000000 bytes goes as two pieces of 0x40000000 and one of 0x10000000.
      const U32 n = static_cast<U32>(std::min<U64>(0x40000000ull, item->Size - done));
      const U64 address = item->Address + done;
      CDeviceDataManager::GetInstance()->WriteMemData(address, n, data + done, AccessWidth(),
                                                      device->GetRangeAccessFlags(address), nullptr);
      if (connected)
        device->WaitForJobCompletionOrTO(JT_WRITE_MEM, 1, -1);
      else
        Core::WriteRestoredBytes(address, n, data + done);
      done += n;
    }
    if (progress) progress(item->Size);
    return 0;
  }
  if (!(item->Flags & SNAPSHOT_ITEM_CPU_REG)) return -1;
  if (item->Flags & SNAPSHOT_ITEM_SCRIPT) return keep();
  if (running) return -3;
  U8 value[8] = {};
  // The zeroed array leaves the upper bytes 0 for registers narrower than 8 bytes.
  memcpy(value, data, std::min<U64>(item->Size, sizeof value));
  U64 v = 0;
  // Builds the value from the highest byte down: 78 56 34 12 followed by zeros gives 0x12345678.
  for (int i = 7; i >= 0; --i) v = (v << 8) | value[i];
  if (item->Address < 0xFFFFFFFFull && g_hooks.WriteCpuRegister &&
      g_hooks.WriteCpuRegister(static_cast<U32>(item->Address), v))
    device->WaitForJobCompletionOrTO(JT_WRITE_REGS, 1, -1);
  if (progress) progress(item->Size);
  return 0;
}

// The setting stays on the device until it is changed, so a call with true needs a later one with
// false.
void SnapshotData_SuppressWriteEvents(bool suppress) {
  CDevice* device = CDevice::GetInstance();
  device->SetNoCompletionEvent(JT_WRITE_MEM, suppress);
  device->SetNoCompletionEvent(JT_WRITE_REGS, suppress);
}

// SnapshotData_EndLoad has to follow, after a failed load too, or the write completion events stay
// held back.
void SnapshotData_BeginLoad() {
  // A load starts from the program file, not from what an earlier load restored.
  Core::DropRestoredBytes();
  Core::ResetCaches();
  SnapshotData_ClearItems();
  SnapshotData_SuppressWriteEvents(true);
}

void SnapshotData_EndLoad() {
  SnapshotData_SuppressWriteEvents(false);
  CDevice* device = CDevice::GetInstance();
  if (device->IsConnected()) {
    // The completions that would have told the caches of the writes were held back.
    CDeviceDataManager::GetInstance()->InvalidateAll();
  } else {
    // The load emptied the instruction store, which the cache still counts as analysed: the call sites of
    // the call stack and the line coverage of the code profile need it built again.
    InstCache_Rebuild();
  }
}

// ---- texts
// ------------------------------------------------------------------------------------------------------

U32 SnapshotData_CopyText(const QByteArray& text, U32 size, char* buffer) {
  // The full length is returned even when the copy is cut: "hello" with size 4 copies "hel" and a
  // NUL and returns 5, so a call without a buffer serves to ask for the length.
  if (buffer && size > 0) {
    const U32 n = std::min<U32>(size - 1, static_cast<U32>(text.size()));
    memcpy(buffer, text.constData(), n);
    buffer[n] = 0;
  }
  return static_cast<U32>(text.size());
}

I32 SnapshotData_CopyInfo(const QByteArray& text, U32 size, char* buffer) {
  SnapshotData_CopyText(text, size, buffer);
  return 0;
}

QByteArray SnapshotData_TargetDeviceName() {
  return QByteArray(CDevice::GetInstance()->GetQuorixSettings()->DeviceName);
}

QByteArray SnapshotData_CPUModelName() { return QByteArray(CDevice::GetInstance()->GetCoreName()); }

QByteArray SnapshotData_EmulatorModelName() {
  return QByteArray(CDevice::GetInstance()->GetQuorixFirmwareStr());
}

QByteArray SnapshotData_ByteOrderText() {
  CDevice* device = CDevice::GetInstance();
  // Any value other than ENDIAN_BIG reads as little endian.
  const auto name = [](ENDIAN e) { return e == ENDIAN_BIG ? "big endian" : "little endian"; };
  return QByteArray("data: ") + name(device->GetDataEndianess()) +
         ", code: " + name(device->GetInstEndianess());
}
