// Register value caches: values by probe register index, and a ring of the last named register values.
#include <cstdlib>
#include <cstring>

#include "core/core_state.h"
#include "target/device_session.h"

namespace {

// The cleared slots carry hash 0, which is also the hash of a null name, so FillCount has to
// return to 0 with them or they would be found as entries.
void EmptyRing(CORE_REG_CACHES& c) {
  std::memset(c.aRing, 0, sizeof c.aRing);
  c.WritePos = 0;
  c.FillCount = 0;
}

// The caches hold the values of one halt: the first use after another halt finds them empty.
CORE_REG_CACHES& Caches() {
  CORE_REG_CACHES& c = Core_State().RegCaches;
  const U32 stopId = Device_GetStopId();
  if (c.StopId != stopId) {
    // The new halt is recorded even while the caches are off; the status arrays are null then, so
    // only the enabled case clears them.
    c.StopId = stopId;
    if (c.Enabled) {
      std::memset(c.pStatus, MEM_STATUS_NOT_CACHED, c.Size);
      std::memset(c.pStatus2, MEM_STATUS_NOT_CACHED, c.Size);
      EmptyRing(c);
    }
  }
  return c;
}

}  // namespace

namespace Core {

// The arrays hold every index from 0 to the highest probe register index, that one included.
int CreateRegCaches(U32 maxProbeRegIndex) {
  // Releases the arrays of an earlier call, so the caches can be created again with another size.
  FreeRegCaches();
  CORE_REG_CACHES& c = Caches();
  const U64 n = static_cast<U64>(maxProbeRegIndex) + 1;
  c.pValues = static_cast<U64*>(std::calloc(n, sizeof(U64)));
  c.pValues2 = static_cast<U64*>(std::calloc(n, sizeof(U64)));
  c.pStatus = static_cast<U8*>(std::malloc(n));
  c.pStatus2 = static_cast<U8*>(std::malloc(n));
  // One failed allocation gives up all four arrays; free accepts the null ones.
  if (!c.pValues || !c.pValues2 || !c.pStatus || !c.pStatus2) {
    FreeRegCaches();
    return -1;
  }
  std::memset(c.pStatus, MEM_STATUS_NOT_CACHED, n);
  std::memset(c.pStatus2, MEM_STATUS_NOT_CACHED, n);
  c.Size = static_cast<U32>(n);
  EmptyRing(c);
  // Set last, because Enabled tells the other functions that the arrays exist and Size is right.
  c.Enabled = true;
  return 0;
}

void EmptyRegCaches() {
  CORE_REG_CACHES& c = Caches();
  if (!c.Enabled) return;
  std::memset(c.pStatus, MEM_STATUS_NOT_CACHED, c.Size);
  std::memset(c.pStatus2, MEM_STATUS_NOT_CACHED, c.Size);
  EmptyRing(c);
}

void FreeRegCaches() {
  CORE_REG_CACHES& c = Caches();
  c.Enabled = false;
  std::free(c.pValues);
  std::free(c.pValues2);
  std::free(c.pStatus);
  std::free(c.pStatus2);
  std::free(c.pScratchValues);
  std::free(c.pScratchStatus);
  c.pValues = c.pValues2 = c.pScratchValues = nullptr;
  c.pStatus = c.pStatus2 = c.pScratchStatus = nullptr;
  c.Size = 0;
  c.ScratchCapacity = 0;
  EmptyRing(c);
}

bool IsRegCacheEnabled() { return Caches().Enabled; }
// Size 0 while the caches are off makes a caller's range check turn down every index.
U32 GetRegCacheSize() { return Caches().Enabled ? Caches().Size : 0; }

// Multiplies by 33 and adds the character, modulo 2^32: "R0" gives 5381 * 33 + 82 = 177655, then
// 177655 * 33 + 48 = 5862663. Characters count as signed on every platform, so bytes from 0x80 up
// add a negative value.
I32 HashName(const char* name) {
  if (!name) return 0;
  U32 hash = 5381;
  for (const char* p = name; *p; ++p)
    hash = hash * 33 + static_cast<U32>(static_cast<I32>(static_cast<signed char>(*p)));
  return static_cast<I32>(hash);
}

// Appends without looking for an older entry of the same name. Once 1000 entries are in, each new
// one replaces the oldest. The slot keeps the name's hash, not the name.
int PutSysRegValue(const char* name, U64 value) {
  CORE_REG_CACHES& c = Caches();
  if (!c.Enabled) return -1;
  CORE_SYSREG_SLOT& slot = c.aRing[c.WritePos];
  slot.Value = value;
  slot.Status = MEM_STATUS_VALID;
  slot.Hash = HashName(name);
  c.WritePos = (c.WritePos + 1) % CORE_SYSREG_RING;
  if (c.FillCount < CORE_SYSREG_RING) ++c.FillCount;
  return 0;
}

int GetSysRegValue(const char* name, U64* value) {
  CORE_REG_CACHES& c = Caches();
  if (!c.Enabled) return 1;
  const I32 hash = HashName(name);
  auto match = [&](U32 i) {
    if (c.aRing[i].Hash != hash) return false;
    if (value) *value = c.aRing[i].Value;
    return true;
  };
  // Newest first: below the write position, then the wrapped part above it.
  for (U32 i = c.WritePos; i-- > 0;)
    if (i < c.FillCount && match(i)) return c.aRing[i].Status;
  // With a full ring and WritePos 3, the first loop tries 2, 1, 0 and this one 999 down to 3.
  // Before the ring wraps, WritePos equals FillCount and this loop does nothing.
  for (U32 i = c.FillCount; i-- > c.WritePos;)
    if (match(i)) return c.aRing[i].Status;
  return MEM_STATUS_NOT_CACHED;
}

int SetRegCacheValues(U32 count, const U32* indices, const U64* values) {
  CORE_REG_CACHES& c = Caches();
  if (!c.Enabled || !indices || !values || count == 0) return -1;
  // All indices are checked before the first store, so a bad one leaves the cache unchanged.
  for (U32 i = 0; i < count; ++i)
    if (indices[i] >= c.Size) return -1;
  for (U32 i = 0; i < count; ++i) {
    c.pValues[indices[i]] = values[i];
    c.pStatus[indices[i]] = MEM_STATUS_VALID;
  }
  return 0;
}

int GetRegCacheValue(U32 index, U64* value) {
  CORE_REG_CACHES& c = Caches();
  if (!c.Enabled || index >= c.Size) return MEM_STATUS_NOT_CACHED;
  // The value is handed out whatever its status; only the returned status tells whether it counts.
  if (value) *value = c.pValues[index];
  return c.pStatus[index];
}

U32 ByteSwap(U32 size, void* destination, const void* source) {
  if (!destination || !source || (size != 2 && size != 4 && size != 8)) return size;
  U8 bytes[8];
  // The copy lets destination and source be the same memory. The bytes 11 22 33 44 become 44 33 22
  // 11.
  std::memcpy(bytes, source, size);
  auto* out = static_cast<U8*>(destination);
  for (U32 i = 0; i < size; ++i) out[i] = bytes[size - 1 - i];
  return size;
}

}  // namespace Core
