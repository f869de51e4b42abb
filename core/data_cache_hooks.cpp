/*
 * Connects the device data manager's cache hooks to the target memory cache, the register value
 * caches and the program image. FillDataManagerHooks hands out the functions; the memory hooks
 * look up the cache operations anew on each call, so a cache that comes or goes later needs no
 * refilled table. The image read adds only bytes whose status is not valid yet, so it can complete
 * a read that another source answered in part.
 */
#include "core/data_cache_hooks.h"

#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "core/core_state.h"
#include "foundation/data_file.h"
#include "target/device_data_manager.h"

namespace {

// The memory cache exists while a core support plug-in is installed; without it nothing is cached.
const MEM_CACHE_OPS* Mem() { return Core::GetMemCache(); }

// Without a memory cache every byte is reported as not cached and data stays untouched, so the
// caller must go by the status.
I32 MemRead(const char* zone, U64 addr, U32 length, U8* data, U8* statuses) {
  if (const MEM_CACHE_OPS* m = Mem()) return m->Read(zone, addr, length, data, statuses);
  if (statuses) std::memset(statuses, MEM_STATUS_NOT_CACHED, length);
  return MEM_STATUS_NOT_CACHED;
}

I32 MemReadValue(const char* zone, U64 addr, U32 size, void* value) {
  const MEM_CACHE_OPS* m = Mem();
  return m ? m->ReadValue(zone, addr, size, value) : MEM_STATUS_NOT_CACHED;
}

// Without a memory cache the result is 0xFFFFFFFF, not 0, so a caller must not add it up as a byte
// count.
U32 MemWrite(const char* zone, U64 addr, U32 length, const U8* data, const U8* statuses) {
  const MEM_CACHE_OPS* m = Mem();
  return m ? m->Write(zone, addr, length, data, statuses) : static_cast<U32>(-1);
}

int MemWriteValue(const char* zone, U64 addr, U32 size, const void* value) {
  const MEM_CACHE_OPS* m = Mem();
  return m ? m->WriteValue(zone, addr, size, value) : -1;
}

U32 MemSetStatus(const char* zone, U64 addr, U32 length, I32 status) {
  const MEM_CACHE_OPS* m = Mem();
  return m ? m->SetStatus(zone, addr, length, status) : 0;
}

void MemInvalidateAll() {
  if (const MEM_CACHE_OPS* m = Mem()) m->InvalidateAll();
}

// Unlike SetRegCacheValues this stores any status, so a failed register read can be remembered
// too.
void SetRegCacheEntry(U32 index, U64 value, I32 status) {
  // The look-up first: it empties the caches of an older halt before this value joins them.
  if (index >= Core::GetRegCacheSize()) return;
  Core::GetRegCacheValue(index, nullptr);
  // Core_State() gives the caches without the check for a new halt.
  CORE_REG_CACHES& c = Core_State().RegCaches;
  c.pValues[index] = value;
  c.pStatus[index] = static_cast<U8>(status);
}

// Copies the bytes of [addr, addr + length) that are not valid yet: restored memory first, then what a
// segment holds, by load address, else by run address.
U32 ImageRead(U64 addr, U32 length, U8* data, U8* statuses) {
  if (!data || !statuses || length == 0) return 0;
  U32 served = Core::ReadRestoredBytes(addr, length, data, statuses);
  // The order decides which source wins, since a byte once marked valid is skipped from then on.
  for (const bool byLoadAddress : {true, false}) {
    for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i) {
      const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
      if (!s || !s->pData || s->LoadSize == 0) continue;
      const U64 base = byLoadAddress ? s->PhysAddr : s->VirtAddr;
      const U64 end = addr + length;
      const U64 segEnd = base + s->LoadSize;
      // Skips segments that do not overlap the request and those whose end wraps past the top of
      // the address space.
      if (segEnd <= addr || base >= end || segEnd < base) continue;
      const U64 from = std::max(addr, base);
      const U64 to = std::min(end, segEnd);
      for (U64 a = from; a < to; ++a) {
        U8& status = statuses[a - addr];
        if (status == MEM_STATUS_VALID) continue;
        data[a - addr] = s->pData[a - base];
        status = MEM_STATUS_VALID;
        ++served;
      }
    }
    // The zero fill belongs to run addresses only. Take a segment with VirtAddr 0x20000000,
    // LoadSize 0x100 and MemSize 0x180: a read of 0x20 bytes at 0x200000F0 takes 16 bytes from
    // pData and then 16 zeros.
    if (byLoadAddress) continue;
    // The rest of a segment at its run address (.bss) starts zeroed: the program has not run.
    for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i) {
      const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
      if (!s || s->MemSize <= s->LoadSize) continue;
      const U64 zeroFrom = s->VirtAddr + s->LoadSize;
      const U64 zeroTo = s->VirtAddr + s->MemSize;
      if (zeroTo <= zeroFrom || zeroTo <= addr || zeroFrom >= addr + length) continue;
      for (U64 a = std::max(addr, zeroFrom); a < std::min(addr + length, zeroTo); ++a) {
        U8& status = statuses[a - addr];
        if (status == MEM_STATUS_VALID) continue;
        data[a - addr] = 0;
        status = MEM_STATUS_VALID;
        ++served;
      }
    }
  }
  // Counts the bytes added here, not those already valid on entry.
  return served;
}

}  // namespace

namespace Core {

// The entries are free functions and lambdas without captures, so no object has to outlive the
// table.
void FillDataManagerHooks(DATA_MANAGER_CACHE_HOOKS* hooks) {
  if (!hooks) return;
  hooks->MemRead = &MemRead;
  hooks->MemReadValue = &MemReadValue;
  hooks->MemWrite = &MemWrite;
  hooks->MemWriteValue = &MemWriteValue;
  hooks->MemSetStatus = &MemSetStatus;
  hooks->MemInvalidateAll = &MemInvalidateAll;
  hooks->GetRegCacheSize = &GetRegCacheSize;
  hooks->GetRegCacheValue = [](U32 index, U64* value) -> I32 { return GetRegCacheValue(index, value); };
  hooks->SetRegCacheEntry = &SetRegCacheEntry;
  hooks->InvalidateRegCaches = &EmptyRegCaches;
  hooks->GetSysRegValue = [](const char* name, U64* value) -> I32 { return GetSysRegValue(name, value); };
  hooks->PutSysRegValue = &PutSysRegValue;
  hooks->ImageRead = &ImageRead;
}

}  // namespace Core
