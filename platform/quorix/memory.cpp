// Memory access: block, sized, 64-bit and zoned calls, the flash download bracket and chip erase.
#include "platform/quorix/probe_state.h"

#include <strings.h>
#include <cstring>

namespace {

// Reads as much of the range as the board maps, from its start.
int ReadPrefix(uint32_t address, uint32_t length, uint8_t* data) {
  // The whole range is tried in one call first, and only a refusal leads to the piecewise search
  // for the edge. With 300 bytes wanted and 270 mapped, on a board that refuses a partly mapped
  // piece, the 256-byte step reaches 256, the 4-byte step 268 and the 1-byte step 270, which is
  // returned.
  CQuorixTarget* t = Qx().target;
  if (t->ReadMem(address, data, length) == static_cast<int>(length)) return static_cast<int>(length);
  uint32_t done = 0;
  for (uint32_t step : {256u, 4u, 1u}) {
    while (done < length) {
      const uint32_t n = std::min(step, length - done);
      // Leaves only the inner loop: the next smaller step goes on from the same offset, and the
      // search ends when single bytes fail too.
      if (t->ReadMem(address + done, data + done, n) != static_cast<int>(n)) break;
      done += n;
    }
  }
  return static_cast<int>(done);
}

// Flash outside a download bracket refuses writes; within it the bytes are kept until EndDownload.
int WritePrefix(uint32_t address, uint32_t length, const uint8_t* data) {
  // Returns how many bytes were accepted from the start of the range, stopping at the first one
  // refused. Callers have checked the range with InRange, so the address arithmetic below can't
  // wrap.
  QxState& s = Qx();
  uint32_t done = 0;
  while (done < length) {
    const uint32_t a = address + done;
    // Split where flash and other memory meet.
    const bool flash = Qx_DeviceIsFlash(s.deviceIndex, a, 1);
    uint32_t n = 1;
    while (n < length - done && Qx_DeviceIsFlash(s.deviceIndex, a + n, 1) == flash) ++n;
    if (flash) {
      // Whatever came before the flash still counts: 8 bytes of which the first 4 lie in RAM and
      // the rest in flash give a result of 4.
      if (!s.downloading) {
        Qx_LogWarn("Flash at 0x%08X can only be written during a download.", a);
        break;
      }
      // Queued bytes count as written although the board hasn't seen them yet. A programming
      // failure therefore shows up only in the result of QUORIXARM_EndDownload.
      s.flashWrites.push_back({a, std::vector<uint8_t>(data + done, data + done + n)});
      done += n;
      continue;
    }
    if (s.target->WriteMem(a, data + done, n) == static_cast<int>(n)) {
      done += n;
      continue;
    }
    // Partly unmapped: write what the map takes.
    uint32_t k = 0;
    while (k < n && s.target->WriteMem(a + k, data + done + k, 1) == 1) ++k;
    done += k;
    break;
  }
  return static_cast<int>(done);
}

// No zone, an empty name and the two known names, in any letter case, are accepted and lead to the
// same memory. Another name makes the access fail.
bool ValidZone(const char* zone) {
  return !zone || !*zone || strcasecmp(zone, "Default") == 0 || strcasecmp(zone, "AHB-AP") == 0;
}

// Checks that the range lies within the 32-bit address space. The length is tested first so that
// the subtraction can't wrap. Address 0xFFFFFFFC with length 4 just fits, since 0x100000000 - 4 is
// 0xFFFFFFFC; length 5 does not.
bool InRange(uint64_t address, uint64_t length) {
  return length <= 0x100000000ull && address <= 0x100000000ull - length;
}

// Reads items until the first one that fails and returns how many were read, or -1 if the call
// could not start. The item size comes from the type of data. An address beyond 32 bits is not an
// error here: it yields 0 items.
template <typename T>
int ReadItems(uint64_t address, uint32_t count, T* data, uint8_t* status, const char* zone) {
  QxLock lock;
  // Counted before any check, so refused calls are included in the number that the tests read.
  Qx().memReadCalls.fetch_add(1, std::memory_order_relaxed);
  if (!data || !ValidZone(zone)) return -1;
  // A test sets this to the number of reads that should fail. Here the count goes down even
  // without a ready target, while ReadBlock checks for the target first.
  if (Qx().failMemRead > 0) {
    --Qx().failMemRead;
    return -1;
  }
  // All items start out as failed, and each one read is then set to 0. This way the status array
  // is also filled when the target isn't ready or the loop stops early.
  if (status) memset(status, 1, count);
  if (!Qx_TargetReady()) return -1;
  uint32_t n = 0;
  for (; n < count; ++n) {
    const uint64_t a = address + uint64_t(n) * sizeof(T);
    if (!InRange(a, sizeof(T))) break;
    uint8_t bytes[sizeof(T)];
    // An item is taken whole or not at all, so one that straddles the end of mapped memory is left
    // out of the count.
    if (Qx_ReadTarget(a, sizeof(T), bytes) != static_cast<int>(sizeof(T))) break;
    T v = 0;
    // Builds the value from little-endian target bytes whatever the host's byte order: 78 56 34 12
    // becomes 0x12345678.
    for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | (static_cast<T>(bytes[i]) << (8 * i)));
    data[n] = v;
    if (status) status[n] = 0;
  }
  return static_cast<int>(n);
}

// Returns 0 or -1, not a count. A value that runs over the end of mapped memory gives -1 although
// its leading bytes may have been stored.
template <typename T>
int WriteItem(uint64_t address, T value, const char* zone) {
  QxLock lock;
  if (!ValidZone(zone) || !Qx_TargetReady() || !InRange(address, sizeof(T))) return -1;
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return Qx_WriteTarget(address, sizeof(T), bytes) == static_cast<int>(sizeof(T)) ? 0 : -1;
}

// Returns the number of bytes read from the start of the range, which may be fewer than asked for,
// and -1 when not even the first could be read. A length of 0 succeeds only after the other checks
// have passed.
int ReadBlock(uint64_t address, uint32_t length, void* data, const char* zone) {
  QxLock lock;
  Qx().memReadCalls.fetch_add(1, std::memory_order_relaxed);
  if (!data || !ValidZone(zone) || !Qx_TargetReady()) return -1;
  if (Qx().failMemRead > 0) {
    --Qx().failMemRead;
    return -1;
  }
  if (length == 0) return 0;
  if (address >= 0x100000000ull) return -1;
  // A block that runs past the top of the address space is shortened, not refused: 0x20 bytes at
  // 0xFFFFFFF0 become 0x10.
  const uint64_t n = std::min<uint64_t>(length, 0x100000000ull - address);
  const int r = Qx_ReadTarget(address, static_cast<uint32_t>(n), static_cast<uint8_t*>(data));
  return r > 0 ? r : -1;
}

// Mirrors ReadBlock, with short counts and the same cut at the top. During a download the result
// includes flash bytes that are only queued.
int WriteBlock(uint64_t address, uint32_t length, const void* data, const char* zone) {
  QxLock lock;
  if (!data || !ValidZone(zone) || !Qx_TargetReady()) return -1;
  if (length == 0) return 0;
  if (address >= 0x100000000ull) return -1;
  const uint64_t n = std::min<uint64_t>(length, 0x100000000ull - address);
  const int r = Qx_WriteTarget(address, static_cast<uint32_t>(n), static_cast<const uint8_t*>(data));
  return r > 0 ? r : -1;
}

}  // namespace

int Qx_ReadTarget(uint64_t address, uint32_t length, uint8_t* data) {
  QxState& s = Qx();
  if (!InRange(address, length)) return -1;
  const int n = ReadPrefix(static_cast<uint32_t>(address), length, data);
  // Inside a download the debugger sees what it wrote, as the probe caches it.
  for (const QxFlashWrite& w : s.flashWrites) {
    // b and e bound the overlap of the queued write with the range being read. A write of 8 bytes
    // at 0x100 and a read of 8 bytes at 0x104 overlap from 0x104 to 0x108, so the write's last 4
    // bytes land at the start of data. The queue is walked in order, so where writes overlap the
    // latest one wins.
    const uint64_t b = std::max<uint64_t>(w.address, address);
    const uint64_t e = std::min<uint64_t>(uint64_t(w.address) + w.bytes.size(), address + length);
    if (b < e) memcpy(data + (b - address), w.bytes.data() + (b - w.address), e - b);
  }
  return n;
}

int Qx_WriteTarget(uint64_t address, uint32_t length, const uint8_t* data) {
  // Once this has passed, cutting a nonempty range's address to 32 bits below loses nothing.
  if (!InRange(address, length)) return -1;
  return WritePrefix(static_cast<uint32_t>(address), length, data);
}

int QUORIXARM_ReadMemEx(uint32_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth) {
  return ReadBlock(Addr, NumBytes, pData, nullptr);
}

int QUORIXARM_WriteMemEx(uint32_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth) {
  return WriteBlock(Addr, NumBytes, pData, nullptr);
}

int QUORIX_ReadMemEx_64(uint64_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth) {
  return ReadBlock(Addr, NumBytes, pData, nullptr);
}

int QUORIX_WriteMemEx_64(uint64_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth) {
  return WriteBlock(Addr, NumBytes, pData, nullptr);
}

int QUORIX_ReadMemZonedEx_64(uint64_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth,
                             const char* sZone) {
  return ReadBlock(Addr, NumBytes, pData, sZone);
}

int QUORIX_WriteMemZonedEx_64(uint64_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth,
                              const char* sZone) {
  return WriteBlock(Addr, NumBytes, pData, sZone);
}

// The sized reads return a number of items, not bytes, and clear pStatus for each item read;
// pStatus may be null.
int QUORIXARM_ReadMemU8(uint32_t Addr, uint32_t NumItems, uint8_t* pData, uint8_t* pStatus) {
  return ReadItems(Addr, NumItems, pData, pStatus, nullptr);
}

int QUORIXARM_ReadMemU16(uint32_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* pStatus) {
  return ReadItems(Addr, NumItems, pData, pStatus, nullptr);
}

int QUORIXARM_ReadMemU32(uint32_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* pStatus) {
  return ReadItems(Addr, NumItems, pData, pStatus, nullptr);
}

int QUORIXARM_ReadMemU64(uint32_t Addr, uint32_t NumItems, uint64_t* pData, uint8_t* pStatus) {
  return ReadItems(Addr, NumItems, pData, pStatus, nullptr);
}

int QUORIX_ReadMemU8_64(uint64_t Addr, uint32_t NumItems, uint8_t* pData, uint8_t* pStatus) {
  return ReadItems(Addr, NumItems, pData, pStatus, nullptr);
}

int QUORIX_ReadMemU16_64(uint64_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* pStatus) {
  return ReadItems(Addr, NumItems, pData, pStatus, nullptr);
}

int QUORIX_ReadMemU32_64(uint64_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* pStatus) {
  return ReadItems(Addr, NumItems, pData, pStatus, nullptr);
}

int QUORIX_ReadMemU64_64(uint64_t Addr, uint32_t NumItems, uint64_t* pData, uint8_t* pStatus) {
  return ReadItems(Addr, NumItems, pData, pStatus, nullptr);
}

int QUORIX_ReadMemU16Zoned_64(uint64_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* pStatus,
                              const char* sZone) {
  return ReadItems(Addr, NumItems, pData, pStatus, sZone);
}

int QUORIX_ReadMemU32Zoned_64(uint64_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* pStatus,
                              const char* sZone) {
  return ReadItems(Addr, NumItems, pData, pStatus, sZone);
}

int QUORIXARM_WriteU8(uint32_t Addr, uint8_t Data) { return WriteItem(Addr, Data, nullptr); }

int QUORIXARM_WriteU16(uint32_t Addr, uint16_t Data) { return WriteItem(Addr, Data, nullptr); }

int QUORIXARM_WriteU32(uint32_t Addr, uint32_t Data) { return WriteItem(Addr, Data, nullptr); }

int QUORIXARM_WriteU64(uint32_t Addr, uint64_t Data) { return WriteItem(Addr, Data, nullptr); }

int QUORIX_WriteU8(uint64_t Addr, uint8_t Data) { return WriteItem(Addr, Data, nullptr); }

int QUORIX_WriteU16_64(uint64_t Addr, uint16_t Data) { return WriteItem(Addr, Data, nullptr); }

int QUORIX_WriteU32_64(uint64_t Addr, uint32_t Data) { return WriteItem(Addr, Data, nullptr); }

int QUORIX_WriteU64_64(uint64_t Addr, uint64_t Data) { return WriteItem(Addr, Data, nullptr); }

int QUORIX_WriteU16Zoned_64(uint64_t Addr, uint16_t Data, const char* sZone) {
  return WriteItem(Addr, Data, sZone);
}

int QUORIX_WriteU32Zoned_64(uint64_t Addr, uint32_t Data, const char* sZone) {
  return WriteItem(Addr, Data, sZone);
}

// Starting again inside an open bracket throws away what was queued so far.
int QUORIXARM_BeginDownload(uint32_t Flags) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  s.downloading = true;
  s.flashWrites.clear();
  return 0;
}

int QUORIXARM_EndDownload(void) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  // Ending a download that was never begun is a success with nothing to do.
  if (!s.downloading) return 0;
  s.downloading = false;
  // The queue is taken out of the state before programming, so later reads show what the board
  // really holds and no longer the queued bytes.
  std::vector<QxFlashWrite> writes = std::move(s.flashWrites);
  s.flashWrites.clear();
  // A test can make one download fail with a negative code of its choice. The code is used up here
  // and the queued data is dropped without being programmed.
  if (s.failEndDownloadCode < 0) {
    const int code = s.failEndDownloadCode;
    s.failEndDownloadCode = 0;
    Qx_LogError("Failed to program flash memory: verify failed (error %d).", code);
    return code;
  }
  size_t bytes = 0;
  int result = 0;
  s.target->SetFlashWritable(true);
  for (const QxFlashWrite& w : writes) {
    if (s.target->WriteMem(w.address, w.bytes.data(), static_cast<uint32_t>(w.bytes.size())) !=
        static_cast<int>(w.bytes.size())) {
      Qx_LogError("Failed to program flash memory at 0x%08X.", w.address);
      // The first block that fails ends the programming. Blocks before it stay in flash and those
      // after it are not tried.
      result = -2;
      break;
    }
    bytes += w.bytes.size();
  }
  // Reached after a failure too, because the loop above breaks instead of returning; flash must
  // not stay writable.
  s.target->SetFlashWritable(false);
  if (result == 0) Qx_LogInfo("Flash download: %zu bytes programmed.", bytes);
  return result;
}

int QUORIX_EraseChip(void) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  // Data queued before the erase must not be programmed after it. The bracket itself stays open,
  // so a debugger can begin a download, erase, write and then end it.
  s.flashWrites.clear();
  s.target->EraseFlash();
  Qx_LogInfo("Erasing device: done.");
  return 0;
}
