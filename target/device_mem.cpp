// Target memory and register access: validation, the choice of library call by item size, address width
// and zone, chunked transfers with progress, item-wise retries, the flash download bracket, register
// access through the core support plug-in and the cached execution state of a halted core.
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/log.h"
#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"

namespace {

// Transfers must exceed this size to show progress; exactly 4000 bytes show none.
constexpr U32 PROGRESS_THRESHOLD = 4000;
constexpr U32 SHARED_STATUS_SIZE = 5000;

// Gives 0 while no plug-in supplies the size. The 32-bit calls are then chosen, and
// AddressRangeValid falls back to the full 64-bit range.
U32 CoreAddrSize() {
  const auto size = Device_GetSessionHooks().GetAddrSize;
  return size ? size() : 0;
}

bool Uses64BitCalls() { return CoreAddrSize() > 4; }

bool HasZone(const char* zone) { return zone && zone[0]; }

// Maps zero and negative widths to 0, because casting -1 directly would ask the library for a
// width of 4294967295.
U32 AccessWidth(I8 width) { return width > 0 ? static_cast<U32>(width) : 0; }

// Address text of the validation messages: two digits per address byte.
void FormatAddr(char* out, size_t size, U64 address) {
  // Capped at 8 bytes, so at most 16 digits and the terminator have to fit the caller's buffer.
  // With a 4-byte address size, 0x100 prints as 00000100.
  const U32 addrSize = std::min<U32>(CoreAddrSize(), 8);
  if (addrSize == 0)
    snprintf(out, size, "%llX", static_cast<unsigned long long>(address));
  else
    snprintf(out, size, "%0*llX", static_cast<int>(addrSize * 2), static_cast<unsigned long long>(address));
}

// Size must not be 0, or size - 1 wraps; the validation rules that out first. Subtracting from the
// limit avoids an overflow of address + size. With 4-byte addresses, 4 bytes at 0xFFFFFFFC fit
// (last is 3), while 0xFFFFFFFD fails.
bool AddressRangeValid(U64 address, U32 size) {
  if (address == ~0ull) return false;
  const U64 last = size - 1ull;
  switch (CoreAddrSize()) {
    case 1:
      return (address & 0xFF) <= 0xFFull - last;
    case 2:
      return (address & 0xFFFF) <= 0xFFFFull - last;
    case 4:
      return (address & 0xFFFFFFFFull) <= 0xFFFFFFFFull - last;
    default:
      return address <= ~0ull - last;
  }
}

template <typename T>
void StoreItem(U8* data, T value, bool swap) {
  // Copied bytewise, as data need not be aligned for T. On a little-endian host 0x11223344 is laid
  // down as 44 33 22 11, and with swap as 11 22 33 44, the order of a big-endian target.
  memcpy(data, &value, sizeof value);
  if (swap) std::reverse(data, data + sizeof value);
}

template <typename T>
T LoadItem(U8* data, bool swap) {
  // Swapped in place: the caller's buffer then holds the value the library is given.
  if (swap) std::reverse(data, data + sizeof(T));
  T value;
  memcpy(&value, data, sizeof value);
  return value;
}

// The plug-in's register entries; where the plug-in leaves them out, the probe library serves them.
int CallReadRegs(U32 count, const U32* indices, U64* values, U8* statuses) {
  const auto read = Device_GetSessionHooks().ReadRegs;
  // A result of 1, from the plug-in or from a missing entry, means not served and leads to the
  // probe library. Any other result is final.
  const I32 r = read ? read(count, indices, values, statuses) : 1;
  if (r != 1) return r;
  std::vector<U8> local;
  if (!statuses) {
    // The library call takes a status for each register, so a caller that passed none gets a
    // temporary array.
    local.assign(count, 0);
    statuses = local.data();
  }
  return QUORIXARM_ReadRegs(indices, values, statuses, count) < 0 ? -1 : 0;
}

int CallWriteRegs(U32 count, const U32* indices, const U64* values) {
  const auto write = Device_GetSessionHooks().WriteRegs;
  const I32 r = write ? write(count, indices, values) : 1;
  if (r != 1) return r;
  std::vector<U8> statuses(count, 0);
  return QUORIXARM_WriteRegs(indices, values, statuses.data(), count) < 0 ? -1 : 0;
}

}  // namespace

// ---- flag words -----------------------------------------------------------------------------------

U32 CDevice::GetCodeMemAccessFlags() { return GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) == 1 ? 0x13 : 0x1B; }

// Bit 0x10 makes WriteMem open a flash download and bit 0x8 lets it halt the core. Outside the
// code ranges the download bit is dropped, turning 0x1B into 0x0B and 0x13 into 0x03.
U32 CDevice::GetMemAccessFlags(U64 address) {
  U32 flags = GetCodeMemAccessFlags();
  if (!IsInCodeRange(address)) flags &= ~0x10u;
  return flags;
}

// Only the start address is looked up, so the answer for the first byte holds for the whole range:
// 0x18 inside code, 0x08 outside, or 0x10 and 0 with the capability present.
U32 CDevice::GetRangeAccessFlags(U64 start) {
  U32 flags = GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) == 1 ? 0x10 : 0x18;
  if (!IsInCodeRange(start)) flags &= ~0x10u;
  return flags;
}

U32 CDevice::GetRegAccessFlags(U32 index) {
  // Only the low byte of the index counts. Index 1 gives (1 + 4) << 2 = 0x14, and 0x1C when
  // background access is not available.
  U32 flags = ((index & 0xFF) + 4) << 2;
  if (!IsBackgroundMemAccessAvailable()) flags |= 8;
  return flags;
}

// Replaces the whole list. Each pair is a start and a length, not a start and an end.
void CDevice::SetCodeRanges(const std::vector<std::pair<U64, U64>>& ranges) {
  QMutexLocker lock(&m_codeRangeMutex);
  m_codeRanges = ranges;
}

bool CDevice::IsInCodeRange(U64 address) {
  QMutexLocker lock(&m_codeRangeMutex);
  for (const auto& r : m_codeRanges) {
    // Comparing the distance from the start avoids computing an end that could overflow. A range
    // at 0x08000000 of length 0x1000 contains 0x08000FFF but not 0x08001000.
    if (address >= r.first && address - r.first < r.second) return true;
  }
  return false;
}

// ---- validation -----------------------------------------------------------------------------------

int CDevice::ValidateMemoryAccessParams(bool read, U64 address, U32 size, I8, U32 flags, U8* data,
                                        U8* status) {
  char text[256];
  char reason[200];
  // The first test that fails writes the reason, and an empty reason at the end means valid. The
  // order matters: size 0 has to be caught before AddressRangeValid subtracts 1 from it.
  reason[0] = 0;
  if (!IsConnected()) {
    snprintf(reason, sizeof reason, "not connected to target");
  } else if (!data) {
    snprintf(reason, sizeof reason, "invalid data buffer");
  } else if (read && !status) {
    snprintf(reason, sizeof reason, "invalid status buffer");
  } else if (size == 0) {
    snprintf(reason, sizeof reason, "byte count is 0");
  } else if (!AddressRangeValid(address, size)) {
    char addr[24];
    FormatAddr(addr, sizeof addr, address);
    snprintf(reason, sizeof reason, "attempting to access %u bytes at invalid address %s", size, addr);
  } else if (!IsTargetAccessible(static_cast<U8>(flags))) {
    snprintf(reason, sizeof reason,
             "cannot access memory %llX, %X before startup completion or while target is running",
             static_cast<unsigned long long>(address), size);
  }
  if (!reason[0]) return 0;
  snprintf(text, sizeof text, "%s%s", read ? "ReadMem: " : "WriteMem: ", reason);
  LogWarnMsg(text);
  return -1;
}

// The probe thread asks the library for the live state, other threads use the stored flag and make
// no library call. A negative answer from the library counts as not halted.
bool CDevice::IsCoreHaltedForAccess() {
  if (QThread::currentThreadId() == ProbeThreadId()) return QUORIXARM_IsHalted() > 0;
  return IsHaltedFlag();
}

// Bit 0x8 is the permission to halt a running core. The result is true only when this call issued
// the halt, so that ResumeAfterAccess restarts no core that was already stopped. Removing the bit
// keeps nested calls, such as WriteMem inside WriteMemMultiple, from halting again.
bool CDevice::HaltForAccess(U32* flags) {
  if (!(*flags & 0x8) || IsCoreHaltedForAccess()) return false;
  *flags &= ~0x8u;
  if (!IsConnected()) return false;
  QUORIXARM_Halt();
  return true;
}

void CDevice::ResumeAfterAccess(bool halted) {
  if (halted && IsConnected()) QUORIXARM_GoEx(0xFFFFFFFFu, QUORIXARM_GO_FLAG_OVERSTEP_BP);
}

// ---- reads ------------------------------------------------------------------------------------------

U32 CDevice::ReadMemSimple(U64 address, U32 size, I8 width, U32 flags, const char* zone, U8* data,
                           U8* status) {
  // Makes a single attempt without retries. The result is the number of bytes read, or ~0u when
  // the validation refuses the access; callers must turn ~0u into 0 before adding it up.
  if (!data || !status) return 0;
  if (ValidateMemoryAccessParams(true, address, size, width, flags, data, status) != 0) return ~0u;
  memset(data, 0, size);
  // The validation above has refused size 0, so the remainder is defined.
  const bool aligned = address % size == 0;
  // Bit 0x20 sends even item-sized requests through the block call.
  const bool blockOnly = (flags & 0x20) != 0;
  const bool zoned = HasZone(zone);
  const bool wide = Uses64BitCalls();
  const auto a32 = static_cast<U32>(address);
  const bool swap = GetDataEndianess() == ENDIAN_BIG;
  U32 n = 0;
  U8 st[1] = {1};
  // Single items use the call of their own size, the rest goes out as a block. Four bytes at
  // 0x20000002 are misaligned (remainder 2) and take the block path, as do eight bytes in a zone.
  if (size == 1 && !blockOnly) {
    int r = 0;
    if (zoned) {
      r = QUORIX_ReadMemZonedEx_64(address, 1, data, AccessWidth(width), zone);
    } else {
      r = wide ? QUORIX_ReadMemU8_64(address, 1, data, st) : QUORIXARM_ReadMemU8(a32, 1, data, st);
    }
    n = r == 1 ? 1 : 0;
  } else if ((size == 2 || size == 4) && aligned && !blockOnly) {
    int r = 0;
    if (size == 2) {
      U16 v = 0;
      r = zoned ? QUORIX_ReadMemU16Zoned_64(address, 1, &v, st, zone)
                : (wide ? QUORIX_ReadMemU16_64(address, 1, &v, st) : QUORIXARM_ReadMemU16(a32, 1, &v, st));
      StoreItem(data, v, swap);
    } else {
      U32 v = 0;
      r = zoned ? QUORIX_ReadMemU32Zoned_64(address, 1, &v, st, zone)
                : (wide ? QUORIX_ReadMemU32_64(address, 1, &v, st) : QUORIXARM_ReadMemU32(a32, 1, &v, st));
      StoreItem(data, v, swap);
    }
    // The zoned calls succeed with any result of 1 or more, the plain ones only with exactly 1.
    n = (zoned ? r >= 1 : r == 1) ? size : 0;
  } else if (size == 8 && aligned && !blockOnly && !zoned) {
    U64 v = 0;
    const int r = wide ? QUORIX_ReadMemU64_64(address, 1, &v, st) : QUORIXARM_ReadMemU64(a32, 1, &v, st);
    StoreItem(data, v, swap);
    n = r == 1 ? 8 : 0;
  } else {
    int r = 0;
    if (zoned)
      r = QUORIX_ReadMemZonedEx_64(address, size, data, AccessWidth(width), zone);
    else if (wide)
      r = QUORIX_ReadMemEx_64(address, size, data, AccessWidth(width));
    else
      r = QUORIXARM_ReadMemEx(a32, size, data, AccessWidth(width));
    // An error becomes 0 and a larger answer is cut to size, which keeps the two status fills
    // below within the caller's buffer.
    n = r < 0 ? 0 : std::min<U32>(static_cast<U32>(r), size);
  }
  if (n == 0) memset(data, 0, size);  // a failed item read leaves no half value behind
  // Status 0 marks a byte as read and 1 as not read. With 10 of 16 bytes read, the first ten are 0
  // and the last six are 1.
  memset(status, 0, n);
  memset(status + n, 1, size - n);
  return n;
}

U32 CDevice::ReadMemItemWise(U64 address, U32 size, I8 width, U32 flags, const char* zone, U8* data,
                             U8* status) {
  if (!data || !status) return 0;
  const U32 step = width > 0 ? static_cast<U32>(width) : 1;
  U32 total = 0;
  // Goes on after a failed item, so the total can include bytes behind a gap; the status buffer
  // tells which ones are good.
  for (U32 off = 0; off < size; off += step) {
    const U32 n = std::min(step, size - off);
    const U32 r = ReadMemSimple(address + off, n, width, flags, zone, data + off, status + off);
    if (r != ~0u) total += r;
    // Leaves before off += step could wrap around 32 bits and start again from 0.
    if (size - off <= step) break;
  }
  return total;
}

U32 CDevice::ReadMemChunkWise(U64 address, U32 size, U32 chunkSize, I8 width, U32 flags, const char* zone,
                              U8* data, U8* status) {
  if (!data || !status) return 0;
  return TransferChunkWise(true, address, size, chunkSize, width, flags, zone, data, status);
}

U32 CDevice::TransferChunkWise(bool read, U64 address, U32 size, U32 chunkSize, I8 width, U32 flags,
                               const char* zone, U8* data, U8* status) {
  if (size == 0) return 0;
  // A chunk size of 0 or above the request means one chunk of the full size.
  const U32 chunk = chunkSize != 0 && chunkSize <= size ? chunkSize : size;
  // Rounded up: 10000 bytes in chunks of 4096 make 3 chunks, the last one 1808 bytes long.
  const U32 chunks = size / chunk + (size % chunk ? 1 : 0);
  const bool progress = size > PROGRESS_THRESHOLD;
  if (progress) {
    TargetToGUI_SetProgressMsg(read ? "Reading Memory..." : "Writing Memory...");
    // The range ends at chunks - 1 because the loop reports the index i, not a count.
    if (chunks > 1) TargetToGUI_StartProgress(0, static_cast<int>(chunks - 1));
  }
  const U32 step = width > 0 ? static_cast<U32>(width) : 1;
  U32 total = 0;
  for (U32 i = 0; i < chunks; ++i) {
    const U32 off = i * chunk;
    const U32 len = std::min(chunk, size - off);
    U32 n = 0;
    // A request of one chunk was already tried as a block by the caller.
    if (chunks > 1) {
      const U32 r = read ? ReadMemSimple(address + off, len, width, flags, zone, data + off, status + off)
                         : WriteMemSimple(address + off, len, width, flags, zone, data + off);
      n = r == ~0u ? 0 : r;
    }
    // Bit 0x4 allows the rest of a short chunk to be tried item by item. Without it a request of a
    // single chunk transfers nothing here and adds 0.
    if ((flags & 0x4) && n < len) {
      // Starts behind the n bytes the block call reported, treating them as the front part of the
      // chunk. The start value is taken once, so the growing n does not move the loop.
      for (U32 o = n; o < len; o += step) {
        const U32 l = std::min(step, len - o);
        const U32 r =
            read ? ReadMemSimple(address + off + o, l, width, flags, zone, data + off + o, status + off + o)
                 : WriteMemSimple(address + off + o, l, width, flags, zone, data + off + o);
        if (r != ~0u) n += r;
        // As in ReadMemItemWise, stops before the offset could wrap.
        if (len - o <= step) break;
      }
    }
    total += n;
    if (chunks > 1 && progress) TargetToGUI_SetProgressValue(static_cast<int>(i));
  }
  if (!read || IsCoreHaltedForAccess()) TargetToGUI_EndProgress();
  return total;
}

U32 CDevice::ReadMem(U64 address, U32 size, U32 chunkSize, I8 width, U32 flags, const char* zone, U8* data,
                     U8* status) {
  if (!data || !status) return 0;
  // Checked with the caller's flags, before HaltForAccess can take bit 0x8 out. A refusal gives 0
  // here, whereas WriteMem answers ~0u.
  if (ValidateMemoryAccessParams(true, address, size, width, flags, data, status) != 0) return 0;
  const bool halted = HaltForAccess(&flags);
  U32 n = ReadMemSimple(address, size, width, flags, zone, data, status);
  if (n == ~0u) n = 0;
  // The chunked pass continues behind what the first attempt delivered: after 100 of 256 bytes it
  // starts at address + 100 with 156 left. A chunk size of 0 turns this continuation off.
  if (n < size && chunkSize != 0)
    n += ReadMemChunkWise(address + n, size - n, chunkSize, width, flags, zone, data + n, status + n);
  // From HaltForAccess to here there must be no early return, or a core halted for this access
  // would stay stopped.
  ResumeAfterAccess(halted);
  return n;
}

U32 CDevice::ReadMemWithoutStatus(U64 address, const char* zone, U32 size, U32 chunkSize, I8 width, U32 flags,
                                  U8* data, U8* status) {
  // ~0u stands for unusable arguments; a read that was tried and failed gives 0 through ReadMem.
  if (!data || size == 0) return ~0u;
  if (status) return ReadMem(address, size, chunkSize, width, flags, zone, data, status);
  // One buffer per thread for the common small reads; callers never look at it, and the probe thread and
  // the GUI thread never write the same one.
  thread_local U8 shared[SHARED_STATUS_SIZE];
  if (size <= SHARED_STATUS_SIZE) return ReadMem(address, size, chunkSize, width, flags, zone, data, shared);
  std::vector<U8> temp(size);
  return ReadMem(address, size, chunkSize, width, flags, zone, data, temp.data());
}

// ---- writes -----------------------------------------------------------------------------------------

U32 CDevice::WriteMemSimple(U64 address, U32 size, I8 width, U32 flags, const char* zone, U8* data) {
  if (!data) return 0;
  // Validates with a fixed 9 rather than the caller's flags, from which HaltForAccess may already
  // have removed bit 0x8.
  if (ValidateMemoryAccessParams(false, address, size, width, 9, data, nullptr) != 0) return ~0u;
  const bool aligned = address % size == 0;
  const bool blockOnly = (flags & 0x20) != 0;
  const bool zoned = HasZone(zone);
  const bool wide = Uses64BitCalls();
  const auto a32 = static_cast<U32>(address);
  const bool swap = GetDataEndianess() == ENDIAN_BIG;
  if (!blockOnly && aligned) {
    int r = 1;
    // Stays true if one of the item calls was made. An aligned request of 16 bytes matches none of
    // them and falls through to the block call, as do zoned requests of 1 or 8 bytes.
    bool sized = true;
    if (size == 1 && !zoned) {
      r = wide ? QUORIX_WriteU8(address, data[0]) : QUORIXARM_WriteU8(a32, data[0]);
    } else if (size == 2) {
      // With a big-endian target this reverses the bytes inside the caller's buffer, so the data
      // is changed by the write.
      const U16 v = LoadItem<U16>(data, swap);
      r = zoned ? QUORIX_WriteU16Zoned_64(address, v, zone)
                : (wide ? QUORIX_WriteU16_64(address, v) : QUORIXARM_WriteU16(a32, v));
    } else if (size == 4) {
      const U32 v = LoadItem<U32>(data, swap);
      r = zoned ? QUORIX_WriteU32Zoned_64(address, v, zone)
                : (wide ? QUORIX_WriteU32_64(address, v) : QUORIXARM_WriteU32(a32, v));
    } else if (size == 8 && !zoned) {
      const U64 v = LoadItem<U64>(data, swap);
      r = wide ? QUORIX_WriteU64_64(address, v) : QUORIXARM_WriteU64(a32, v);
    } else {
      sized = false;
    }
    // The item calls report success as 0, unlike the block calls below, which return the number of
    // bytes.
    if (sized) return r == 0 ? size : 0;
  }
  int r = 0;
  if (zoned)
    r = QUORIX_WriteMemZonedEx_64(address, size, data, AccessWidth(width), zone);
  else if (wide)
    r = QUORIX_WriteMemEx_64(address, size, data, AccessWidth(width));
  else
    r = QUORIXARM_WriteMemEx(a32, size, data, AccessWidth(width));
  return r < 0 ? 0 : std::min<U32>(static_cast<U32>(r), size);
}

U32 CDevice::WriteMemChunkWise(U64 address, U32 size, U32 chunkSize, I8 width, U32 flags, const char* zone,
                               U8* data) {
  if (!data) return 0;
  return TransferChunkWise(false, address, size, chunkSize, width, flags, zone, data, nullptr);
}

U32 CDevice::WriteMem(U64 address, U32 size, U32 chunkSize, I8 width, U32 flags, const char* zone, U8* data) {
  if (!data) return 0;
  // A refusal returns ~0u before the core is halted or a download opened, so nothing has to be
  // undone.
  if (ValidateMemoryAccessParams(false, address, size, width, flags, data, nullptr) != 0) return ~0u;
  const bool halted = HaltForAccess(&flags);
  // Bit 0x10 wraps the write in a flash download. The bracket lies inside the halt: it opens after
  // HaltForAccess and closes before ResumeAfterAccess.
  const bool download = (flags & 0x10) != 0;
  if (download) BeginDownload();
  U32 n = WriteMemSimple(address, size, width, flags, zone, data);
  if (n == ~0u) n = 0;
  if (n < size && chunkSize != 0)
    n += WriteMemChunkWise(address + n, size - n, chunkSize, width, flags, zone, data + n);
  if (download) EndDownload(false);
  ResumeAfterAccess(halted);
  // Called after a short or failed write too, because part of the memory may have changed.
  NoteTargetWritten();
  return n;
}

U32 CDevice::WriteMemMultiple(U32 count, const U64* ranges, U32 totalBytes, U8* data, U32 chunkSize, I8 width,
                              U32 flags, const char* zone) {
  // The ranges are pairs of start and exclusive end, and their data lies packed in one buffer. For
  // 0x1000 to 0x1010 and 0x2000 to 0x2008, the first takes bytes 0 to 15 and the second bytes 16
  // to 23.
  if (!ranges || !data || count == 0) return 0;
  const bool halted = HaltForAccess(&flags);
  const bool download = (flags & 0x10) != 0;
  if (download) BeginDownload();
  U32 total = 0;
  // Each length is checked against what is left before it is added, so offset cannot pass
  // totalBytes and the subtraction in that check cannot wrap.
  U64 offset = 0;
  for (U32 i = 0; i < count; ++i) {
    const U64 start = ranges[2 * i];
    const U64 end = ranges[2 * i + 1];
    // A range running backwards or past the data supplied ends the list.
    if (end < start || end - start > totalBytes - offset || end - start > 0xFFFFFFFFull) break;
    const auto length = static_cast<U32>(end - start);
    if (length != 0) {
      // Bit 0x10 is taken out, since the download opened above spans the whole list and WriteMem
      // would otherwise open one for each range.
      const U32 r = WriteMem(start, length, chunkSize, width, flags & ~0x10u, zone, data + offset);
      if (r != ~0u) total += r;
    }
    // Advances after a failed write as well, so that the next range still gets its own data.
    offset += length;
  }
  if (download) EndDownload(false);
  ResumeAfterAccess(halted);
  return total;
}

// ---- flash download bracket -------------------------------------------------------------------------

int CDevice::BeginDownload() {
  // A successful call has to be followed by EndDownload, which restores the breakpoints cleared
  // here.
  if (!IsConnected()) {
    LogDebugMsg("BeginDL: not connected");
    return -1;
  }
  ClearBreakpointsBeforeFlashDL();
  QUORIXARM_BeginDownload(0);
  m_downloadOpen = true;
  return 0;
}

// With haltAround a running core is stopped for the time of the download and started again
// afterwards.
int CDevice::EndDownload(bool haltAround) {
  if (!IsConnected()) {
    LogDebugMsg("EndDL: not connected");
    return -1;
  }
  m_downloadOpen = false;
  if (haltAround) {
    // A core that is already halted turns haltAround off, so it is not started below.
    if (QUORIXARM_IsHalted() > 0)
      haltAround = false;
    else
      QUORIXARM_Halt();
  }
  TargetToGUI_SetProgressMsg("Writing Memory...");
  TargetToGUI_StartProgress(0, 0);
  const int r = QUORIXARM_EndDownload();
  TargetToGUI_EndProgress();
  RestoreBreakpointsAfterFlashDL();
  if (haltAround && IsRunningFlag()) QUORIXARM_GoEx(0xFFFFFFFFu, QUORIXARM_GO_FLAG_OVERSTEP_BP);
  // The core's real state may differ from the recorded one by now. If it runs while the state says
  // halted, the state is corrected and a JT_CONTINUE completion posted, as after a normal
  // continue.
  if (IsConnected()) {
    const int halted = QUORIXARM_IsHalted();
    if (halted < 0) {
      OnInvalidHaltStatus();
    } else if (halted == 0 && GetState() == DEVICE_STATE_HALTED) {
      MarkRunning();
      PostJobEvent(JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
    }
  }
  // Handled last, so that a failed download still gets its breakpoints restored and its progress
  // display closed. Only negative results are errors; others reset the stored code to 0.
  if (r < 0) {
    m_lastDownloadError.store(r);
    char line[96];
    snprintf(line, sizeof line, "QUORIXARM_EndDownload: Quorix API call returned error code %d", r);
    LogWarnMsg(line);
  } else {
    m_lastDownloadError.store(0);
  }
  return r;
}

// ---- registers --------------------------------------------------------------------------------------

namespace {

// The plug-in's mapping of a register when it has one, else the probe library's index of the name.
U32 ProbeIndexOf(I32 (*mapped)(), const char* name) {
  // A missing or negative mapping leads to the search by name. If that fails too, the result is
  // ~0u, which the register reads refuse as an invalid index.
  const I32 index = mapped ? mapped() : -1;
  if (index >= 0) return static_cast<U32>(index);
  const int byName = QUORIXARM_GetRegisterIndex(name);
  return byName < 0 ? ~0u : static_cast<U32>(byName);
}

U64 RoundPC(U64 value) {
  const auto align = Device_GetSessionHooks().GetInstAlignment;
  // At least 1, so the remainder below cannot divide by zero. With an alignment of 2, 0x08000101
  // becomes 0x08000100, while ~0, the mark of an unreadable value, is passed through.
  const U64 alignment = align ? std::max<U32>(align(), 1) : 1;
  return value == ~0ull ? value : value - value % alignment;
}

}  // namespace

U32 CDevice::GetPCProbeIndex() { return ProbeIndexOf(Device_GetSessionHooks().GetPCProbeRegIndex, "PC"); }

U32 CDevice::GetSPProbeIndex() { return ProbeIndexOf(Device_GetSessionHooks().GetSPProbeRegIndex, "SP"); }

int CDevice::ReadRegs(U32 count, const U32* indices, U64* values, U8* statuses) {
  if (count == 0 || !indices || !values) return -1;
  if (!IsConnected()) {
    LogDebugMsg("ReadRegs: not connected");
    return -1;
  }
  // The whole list is checked before the library is called, so one bad index means no register is
  // read.
  for (U32 i = 0; i < count; ++i) {
    if (indices[i] == ~0u) {
      LogWarnMsg("ReadRegs: Invalid register index");
      return -1;
    }
  }
  // Asks the library for the live halt state rather than relying on the recorded one, and tells an
  // error (negative) apart from a running core.
  const int halted = QUORIXARM_IsHalted();
  if (halted < 0) {
    LogWarnMsg("ReadRegs: invalid halt status");
    return -1;
  }
  if (halted != 1) {
    LogDebugMsg("ReadRegs: not halted");
    return -1;
  }
  std::vector<U8> local;
  if (!statuses) {
    local.resize(count);
    statuses = local.data();
  }
  // Preset to a failure value, so a register whose status the call leaves untouched is not taken
  // for good.
  memset(statuses, 0xFF, count);
  memset(values, 0, count * sizeof(U64));
  if (CallReadRegs(count, indices, values, statuses) != 0) {
    LogWarnMsg("ReadRegs: QUORIX API call failed");
    return -1;
  }
  const U32 pcIndex = GetPCProbeIndex();
  for (U32 i = 0; i < count; ++i) {
    if (statuses[i] != 0) {
      // Any nonzero status is reduced to 1 and the value set to ~0, so callers see one form of
      // failure.
      statuses[i] = 1;
      values[i] = ~0ull;
    } else if (indices[i] == pcIndex) {
      values[i] = RoundPC(values[i]);
    }
  }
  return 0;
}

bool CDevice::CanAccessHaltedTarget(const char* caller) {
  const char* missing = !IsConnected() ? "not connected" : !IsTargetHalted() ? "not halted" : nullptr;
  if (missing)
    LogDebugMsg(
        QStringLiteral("%1: %2").arg(QLatin1String(caller), QLatin1String(missing)).toUtf8().constData());
  return !missing;
}

int CDevice::ReadReg(U32 index, U64* value) {
  if (!value) return -1;
  *value = 0;
  if (!CanAccessHaltedTarget("ReadReg")) return -1;
  if (index == ~0u) {
    LogDebugMsg("ReadReg: invalid register index: -1");
    return -1;
  }
  U8 status = 0;
  if (CallReadRegs(1, &index, value, &status) != 0 || status != 0) {
    LogWarnMsg("ReadReg: QUORIX API call failed");
    return -1;
  }
  // Rounded like the PC in ReadRegs, so both ways of reading give the same value.
  if (index == GetPCProbeIndex()) *value = RoundPC(*value);
  return 0;
}

// Skips the connection check, the halt check and the PC rounding of ReadReg and hands back the
// result of CallReadRegs; those conditions are up to the caller.
int CDevice::ReadRegSimple(U32 index, U64* value) {
  if (index == ~0u) {
    Log_Warning(QStringLiteral("Attemping to read invalid Quorix register index 0xFFFFFFFF"));
    return -1;
  }
  if (!value) return -1;
  U8 status = 0;
  return CallReadRegs(1, &index, value, &status);
}

int CDevice::WriteRegs(U32 count, const U32* indices, const U64* values) {
  if (count == 0 || !indices || !values) return -1;
  if (!IsConnected()) {
    LogDebugMsg("WriteRegs: Not connected");
    return -1;
  }
  if (!IsTargetHalted()) {
    LogDebugMsg("WriteRegs: Not halted");
    return -1;
  }
  for (U32 i = 0; i < count; ++i) {
    if (indices[i] == ~0u) {
      LogWarnMsg("WriteRegs: Invalid register index");
      return -1;
    }
  }
  const int r = CallWriteRegs(count, indices, values);
  // Comes before the result is looked at, because a failed call may have written some of the
  // registers.
  NoteTargetWritten();
  if (r != 0) {
    LogWarnMsg("WriteRegs: QUORIX API call failed");
    return -1;
  }
  return 0;
}

int CDevice::ReadSysReg(const char* name, U64* value) {
  if (!value) return -1;
  *value = 0;
  if (!name) {
    LogWarnMsg("ReadSysReg: invalid register identifier");
    return -1;
  }
  if (!CanAccessHaltedTarget("ReadSysReg")) return -1;
  const auto read = Device_GetSessionHooks().ReadSysReg;
  // As with the register lists, 1 stands for not served and sends the name on to the probe
  // library.
  I32 r = read ? read(name, value) : 1;
  // Without an entry of the plug-in the probe library serves the registers it knows by name; a core
  // that has no such register answers an error, never a silent 0.
  if (r == 1) r = ProbeSysRegAccess("ReadSysReg", name, value, false);
  if (r != 0) {
    // ProbeSysRegAccess has already logged an unknown name, so -2 is not reported a second time.
    if (r != -2) LogWarnMsg("ReadSysReg: QUORIX API call failed");
    *value = ~0ull;
    return -1;
  }
  return 0;
}

int CDevice::WriteSysReg(const char* name, U64 value) {
  if (!name) return -1;
  if (!CanAccessHaltedTarget("WriteSysReg")) return -1;
  const auto write = Device_GetSessionHooks().WriteSysReg;
  I32 r = write ? write(name, value) : 1;
  if (r == 1) r = ProbeSysRegAccess("WriteSysReg", name, &value, true);
  // Runs whatever the outcome, for the same reason as in WriteRegs.
  NoteTargetWritten();
  if (r != 0) {
    if (r != -2) LogWarnMsg("WriteSysReg: QUORIX API call failed");
    return -1;
  }
  return 0;
}

// A system register by name through the probe library: 0 done, -1 the library failed, -2 the core has
// no register of that name (already reported).
int CDevice::ProbeSysRegAccess(const char* caller, const char* name, U64* value, bool write) {
  const int index = QUORIXARM_GetRegisterIndex(name);
  if (index < 0) {
    LogWarnMsg(QStringLiteral("%1: the core has no register %2")
                   .arg(QLatin1String(caller), QString::fromUtf8(name).left(64))
                   .toUtf8()
                   .constData());
    return -2;
  }
  const U32 probeIndex = static_cast<U32>(index);
  // Starts as failed, so a call that returns without setting it is not mistaken for success.
  U8 status = 1;
  const int r = write ? QUORIXARM_WriteRegs(&probeIndex, value, &status, 1)
                      : QUORIXARM_ReadRegs(&probeIndex, value, &status, 1);
  return r < 0 || status != 0 ? -1 : 0;
}

// ---- execution state --------------------------------------------------------------------------------

int CDevice::ReadExecReg(U32 probeIndex, U64* value, U8* status) {
  if (probeIndex == ~0u) {
    Log_Warning(QStringLiteral("Attemping to read invalid Quorix register index 0xFFFFFFFF"));
    *status = EXEC_STATE_FAILED;
    return -1;
  }
  // The call and the register's own status must both report success before the value counts as
  // valid.
  U8 st = 0xFF;
  const bool ok = CallReadRegs(1, &probeIndex, value, &st) == 0 && st == 0;
  *status = ok ? EXEC_STATE_VALID : EXEC_STATE_FAILED;
  return ok ? 0 : -1;
}

int CDevice::SetExecState(U64* pc, U8* pcStatus, U64* sp, U8* spStatus) {
  // The register reads stay quiet; the user's own choice of log suppression is put back afterwards.
  QUORIX_SETTINGS* settings = GetQuorixSettings();
  std::atomic_ref<I32> suppress(settings->SuppressLog);
  // The exchange sets the suppression and fetches the old setting in one step. Nothing between
  // here and the store below returns early, which would leave the log suppressed.
  const I32 savedSuppress = suppress.exchange(1);
  const bool haltKnown = IsHaltedFlag();
  // A status of 1 on entry asks for the register to be read, which happens only when the target is
  // known to be halted. With any other status the value passed in is taken over as it is.
  if (pcStatus && pc && *pcStatus == 1 && haltKnown) ReadExecReg(GetPCProbeIndex(), pc, pcStatus);
  if (spStatus && sp && *spStatus == 1 && haltKnown) ReadExecReg(GetSPProbeIndex(), sp, spStatus);
  suppress.store(savedSuppress);
  const U64 pcValue = pc ? *pc : 0;
  const U8 pcSt = pcStatus ? *pcStatus : static_cast<U8>(EXEC_STATE_UNKNOWN);
  m_pc.store(pcValue);
  m_pcStatus.store(pcSt);
  m_sp.store(sp ? *sp : 0);
  m_spStatus.store(spStatus ? *spStatus : static_cast<U8>(EXEC_STATE_UNKNOWN));
  // The frame PC starts out equal to the PC; GetLastKnownPC falls back on it when the PC itself is
  // not valid.
  m_framePc.store(pcValue);
  m_framePcStatus.store(pcSt);
  // An invalid PC is passed as ~0, which wipes the cached location instead of keeping that of an
  // earlier halt.
  CacheExecLocation(pcSt == EXEC_STATE_VALID ? pcValue : ~0ull);
  return 0;
}

// Where the cached PC lies in the program: what source-level stepping and the windows ask after each halt.
void CDevice::CacheExecLocation(U64 pc) {
  U32 fileNo = 0;
  U32 line = 0;
  ELF_SYM_HANDLE function = 0;
  // Without a function around the PC both limits stay ~0, so no address can lie between them.
  U64 start = ~0ull;
  U64 end = ~0ull;
  if (pc != ~0ull) {
    const CSrcLoc loc = ELFW_GetSrcLocAt(pc);
    if (loc.IsValid()) {
      fileNo = loc.FileNo;
      line = loc.Line;
    }
    function = ELFW_GetFunctionAt(pc, false);
    if (function != 0) {
      const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(function);
      start = range.first;
      // The second part of the range is a length, and the end is exclusive: start 0x08000100 and
      // length 0x40 give 0x08000140. A sum that would overflow is held at ~0.
      end = range.second > ~0ull - range.first ? ~0ull : range.first + range.second;
    }
  }
  m_execFileNo.store(fileNo);
  m_execLine.store(line);
  m_execFunction.store(function);
  m_execFunctionStart.store(start);
  m_execFunctionEnd.store(end);
}

int CDevice::RefreshExecState() {
  U64 pc = 0;
  U64 sp = 0;
  // The 1 in both statuses is the request to SetExecState to read the registers itself.
  U8 pcStatus = 1;
  U8 spStatus = 1;
  return SetExecState(&pc, &pcStatus, &sp, &spStatus);
}

// Leaves m_framePc and its status alone, so GetLastKnownPC can still answer with the PC of the
// last halt. The file number becomes ~0 here, while a look-up without a result stores 0.
int CDevice::ResetExecState() {
  m_pc.store(0);
  m_pcStatus.store(EXEC_STATE_UNKNOWN);
  m_sp.store(0);
  m_spStatus.store(EXEC_STATE_UNKNOWN);
  m_returnAddr.store(0);
  m_returnAddrStatus.store(EXEC_STATE_UNKNOWN);
  m_execFileNo.store(~0u);
  m_execLine.store(0);
  m_execFunction.store(0);
  m_execFunctionStart.store(~0ull);
  m_execFunctionEnd.store(~0ull);
  return 0;
}

// Prefers the current PC, then the frame PC that outlives ResetExecState, and gives ~0 if neither
// is valid.
U64 CDevice::GetLastKnownPC() const {
  if (m_pcStatus.load() == EXEC_STATE_VALID) return m_pc.load();
  if (m_framePcStatus.load() != EXEC_STATE_VALID) return ~0ull;
  return m_framePc.load();
}

U64 CDevice::GetCachedSP() const { return m_spStatus.load() == EXEC_STATE_VALID ? m_sp.load() : ~0ull; }

// ---- GUI side: the jobs ---------------------------------------------------------------------------

namespace {

// Resolved when the job is built, so a later change of the session's access width does not affect
// jobs already queued.
I8 DefaultWidth(I8 width) {
  return width == -1 ? static_cast<I8>(Device_GetSysVar(VAR_ACCESS_WIDTH)) : width;
}

// The zone name with its terminator into buffer index; true when there is none or it was copied.
bool CopyZone(DEVICE_JOB* job, U16 index, const char* zone) {
  if (!HasZone(zone)) return true;
  const size_t length = strlen(zone);
  if (CDevice::AllocJobParam(job, index, static_cast<U32>(length)) != 0) return false;
  // Copying length + 1 bytes stays within the buffer, because AllocJobParam adds a byte to the
  // requested length.
  memcpy(job->param[index], zone, length + 1);
  return true;
}

}  // namespace

int CDevice::ReadMemAsync(U64 address, U32 size, U32 chunkSize, I8 width, U32 flags, const char* zone,
                          U32 priority) {
  if (size == 0) return -1;
  DEVICE_JOB job;
  // Zeroed first, since AllocJobParam refuses an index whose pointer or size is not 0.
  memset(&job, 0, sizeof job);
  job.type = JT_READ_MEM;
  job.input1 = address;
  job.input2 = size;
  job.input3 = chunkSize;
  // The cast to U8 keeps a negative width in the low byte; -2 is stored as 0xFE without sign bits
  // above it.
  job.input4 = static_cast<U8>(DefaultWidth(width));
  job.input5 = flags;
  // Buffer 0 takes the data, 1 the status of each byte and 2 the zone. If one of them fails, those
  // already allocated are freed here, as the job has not been handed to ScheduleJob.
  if (AllocJobParam(&job, 0, size) != 0 || AllocJobParam(&job, 1, size) != 0 || !CopyZone(&job, 2, zone)) {
    Job_FreeParams(&job);
    return -1;
  }
  memset(job.param[0], 0, size);
  // Every byte counts as unread until the job says otherwise, so an unexecuted job does not pass
  // its zeros off as memory contents.
  memset(job.param[1], 1, size);
  return ScheduleJob(&job, priority);
}

int CDevice::WriteMemAsync(U64 address, U32 size, const U8* data, I8 width, U32 flags, const char* zone) {
  if (!data || size == 0) return -1;
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_WRITE_MEM;
  job.input1 = address;
  job.input2 = size;
  job.input3 = 0;  // a partly failed write is not continued in chunks
  job.input4 = static_cast<U8>(DefaultWidth(width));
  job.input5 = flags;
  // The zone goes into buffer 1 here, not 2 as in a read, because a write has no status buffer.
  if (AllocJobParam(&job, 0, size) != 0 || !CopyZone(&job, 1, zone)) {
    Job_FreeParams(&job);
    return -1;
  }
  // The job has its own copy, so the caller may reuse its data as soon as this function returns.
  memcpy(job.param[0], data, size);
  return ScheduleJob(&job, 3);
}

int CDevice::ReadRegsAsync(U32 count) {
  const auto regCount = Device_GetSessionHooks().GetRegCount;
  // Without a plug-in that reports its register count the limit is 0, and any request is refused.
  if (count == 0 || count > (regCount ? regCount() : 0)) return -1;
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_READ_REGS;
  job.input1 = count;
  // Buffer 0 holds the indices at 4 bytes each, 1 the values at 8 and 2 one status byte per
  // register.
  if (AllocJobParam(&job, 0, count * 4) != 0 || AllocJobParam(&job, 1, count * 8) != 0 ||
      AllocJobParam(&job, 2, count) != 0) {
    Job_FreeParams(&job);
    return -1;
  }
  auto* indices = reinterpret_cast<U32*>(job.param[0]);
  const auto probeIndex = Device_GetSessionHooks().GetProbeRegIndex;
  // Registers 0 to count - 1 of the plug-in are translated to the probe's numbering here; without
  // a mapping they become ~0, the invalid index.
  for (U32 i = 0; i < count; ++i) indices[i] = probeIndex ? probeIndex(i) : ~0u;
  memset(job.param[1], 0, count * 8);
  memset(job.param[2], 1, count);
  return ScheduleJob(&job, 3);
}

int CDevice::WriteRegsAsync(U32 count, const U32* indices, const U64* values) {
  // The bound keeps count * 8 within the buffer limit and so within 32 bits: 1000000000 / 8 allows
  // 125000000 registers.
  if (count == 0 || count > JOB_PARAM_MAX_LENGTH / 8 || !indices || !values) return -1;
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_WRITE_REGS;
  job.input1 = count;
  if (AllocJobParam(&job, 0, count * 4) != 0 || AllocJobParam(&job, 1, count * 8) != 0) {
    Job_FreeParams(&job);
    return -1;
  }
  // Both lists are copied, so the caller's arrays need not outlive this call.
  memcpy(job.param[0], indices, count * 4);
  memcpy(job.param[1], values, count * 8);
  return ScheduleJob(&job, 3);
}
