/*
 * Caches target memory by zone, with one status byte for each data byte. Two back-ends, for 32-bit
 * and 64-bit addresses, differ in how they find a page; RangeOps splits ranges into page pieces
 * and does the copying for both. Reads and writes enter through Zone32 or Zone64, which first
 * marks the old bytes as not cached when the target has halted anew since the last access. Single
 * values are converted between host and target byte order, while block transfers are copied as
 * they are.
 */
#include "core/mem_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "target/device_session.h"

namespace {

constexpr U64 PAGE_BYTES = 2ull * MEM_CACHE_PAGE;  // data, then statuses
constexpr U32 NODE_FAN = 0x10000;
constexpr U64 SPACE32_END = 0x100000000ull;

// A new page starts with every status at not cached, so the zeroed data is not mistaken for target
// memory.
U8* NewPage() {
  auto* page = static_cast<U8*>(std::malloc(PAGE_BYTES));
  if (!page) return nullptr;
  std::memset(page, 0, MEM_CACHE_PAGE);
  std::memset(page + MEM_CACHE_PAGE, MEM_STATUS_NOT_CACHED, MEM_CACHE_PAGE);
  return page;
}

// Pads with zeros and cuts long names, so names that differ only beyond MEM_CACHE_ZONE_NAME - 1
// characters share a zone. A null name gives an all-zero one.
void ZoneName(const char* zone, char out[MEM_CACHE_ZONE_NAME]) {
  std::memset(out, 0, MEM_CACHE_ZONE_NAME);
  if (zone) std::strncpy(out, zone, MEM_CACHE_ZONE_NAME - 1);
}

// Worst status among n status bytes: three byte searches, 3 first.
I32 WorstOf(const U8* statuses, size_t n) {
  if (std::memchr(statuses, MEM_STATUS_NOT_CACHED, n)) return MEM_STATUS_NOT_CACHED;
  if (std::memchr(statuses, MEM_STATUS_REQUESTED, n)) return MEM_STATUS_REQUESTED;
  if (std::memchr(statuses, MEM_STATUS_FAILED, n)) return MEM_STATUS_FAILED;
  // Reached when none of the three statuses occurs in the bytes.
  return MEM_STATUS_VALID;
}

bool ValidValueSize(U32 size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// A range [addr, addr + length) that does not pass the end of the 64-bit space.
bool FitsSpace64(U64 addr, U32 length) { return length != 0 && static_cast<U64>(length) - 1 <= ~0ull - addr; }

// Shared state of a back-end: the zone names and the byte order. The page lookup is the back-end's.
struct ZONE_NAMES {
  char aName[MEM_CACHE_ZONES][MEM_CACHE_ZONE_NAME];
  bool aUsed[MEM_CACHE_ZONES];
};

I32 FindZone(const ZONE_NAMES& z, const char* zone) {
  char name[MEM_CACHE_ZONE_NAME];
  ZoneName(zone, name);
  for (U32 i = 0; i < MEM_CACHE_ZONES; ++i)
    if (z.aUsed[i] && std::strncmp(z.aName[i], name, MEM_CACHE_ZONE_NAME) == 0) return static_cast<I32>(i);
  return -1;
}

// Answers -1 once every zone entry is taken. Entries are given back only when the whole cache is
// destroyed, not by invalidation.
I32 FindOrAddZone(ZONE_NAMES& z, const char* zone) {
  I32 i = FindZone(z, zone);
  if (i >= 0) return i;
  for (U32 k = 0; k < MEM_CACHE_ZONES; ++k) {
    if (z.aUsed[k]) continue;
    ZoneName(zone, z.aName[k]);
    z.aUsed[k] = true;
    return static_cast<I32>(k);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Range walker over a back-end's pages. Page(zone, pageNumber, create) answers the page or null.
// ---------------------------------------------------------------------------------------------
template <class B>
struct RangeOps {
  // Visits [addr, addr + length) page piece by page piece; fn(page or null, offset in page, bytes,
  // position in the range) returns false to stop. Result: bytes of the pieces visited completely.
  template <class F>
  static U64 Walk(I32 zone, U64 addr, U64 length, bool create, F fn) {
    // With 0x10000-byte pages, address 0x1FFF0 and length 0x30 give two pieces: 0x10 bytes at
    // offset 0xFFF0 of page 1, then 0x20 bytes at offset 0 of page 2.
    U64 done = 0;
    while (done < length) {
      const U64 a = addr + done;
      const U32 offset = static_cast<U32>(a & (MEM_CACHE_PAGE - 1));
      U64 n = MEM_CACHE_PAGE - offset;
      if (n > length - done) n = length - done;
      // The page number is the address shifted by 16, so MEM_CACHE_PAGE has to stay 0x10000.
      U8* page = B::Page(zone, a >> 16, create);
      // Leaves before done is advanced, so the result tells the caller exactly where the walk
      // stopped.
      if (!fn(page, offset, static_cast<U32>(n), done)) break;
      done += n;
    }
    return done;
  }

  // Null statuses mark the bytes as valid. If a page cannot be allocated the count is short, and
  // the pieces before it stay written.
  static U64 WriteRange(I32 zone, U64 addr, U64 length, const U8* data, const U8* statuses) {
    return Walk(zone, addr, length, true, [&](U8* page, U32 offset, U32 n, U64 pos) {
      if (!page) return false;
      std::memcpy(page + offset, data + pos, n);
      if (statuses)
        std::memcpy(page + MEM_CACHE_PAGE + offset, statuses + pos, n);
      else
        std::memset(page + MEM_CACHE_PAGE + offset, MEM_STATUS_VALID, n);
      return true;
    });
  }

  // Creates missing pages, so a range can be marked, for example as requested, before any of its
  // data has arrived.
  static U64 SetStatusRange(I32 zone, U64 addr, U64 length, I32 status) {
    return Walk(zone, addr, length, true, [&](U8* page, U32 offset, U32 n, U64) {
      if (!page) return false;
      std::memset(page + MEM_CACHE_PAGE + offset, static_cast<U8>(status), n);
      return true;
    });
  }

  // Copies data whatever its status, so a caller must check the result or the statuses before
  // using it. With create, a missing page is made and reads as not cached; without it, the walk
  // ends at the first missing page.
  static I32 ReadRange(I32 zone, U64 addr, U64 length, U8* data, U8* statuses, bool create) {
    I32 worst = MEM_STATUS_VALID;
    const U64 done = Walk(zone, addr, length, create, [&](U8* page, U32 offset, U32 n, U64 pos) {
      if (!page) {
        worst = MEM_STATUS_NOT_CACHED;
        return false;
      }
      if (data) std::memcpy(data + pos, page + offset, n);
      if (statuses) std::memcpy(statuses + pos, page + MEM_CACHE_PAGE + offset, n);
      worst = MemCache_CombineStatus(worst, WorstOf(page + MEM_CACHE_PAGE + offset, n));
      return true;
    });
    if (done < length) {
      // From the stop onward the statuses are filled in as not cached, but the data buffer is left
      // untouched.
      worst = MEM_STATUS_NOT_CACHED;
      if (statuses) std::memset(statuses + done, MEM_STATUS_NOT_CACHED, static_cast<size_t>(length - done));
    }
    return worst;
  }

  // 0 with *found at the first byte of that status; 1 when no byte has it; -1 when a missing page was
  // reached before a match.
  static int FindRange(I32 zone, U64 addr, U64 length, I32 status, U64* found, bool create) {
    int result = 1;
    Walk(zone, addr, length, create, [&](U8* page, U32 offset, U32 n, U64 pos) {
      if (!page) {
        result = -1;
        return false;
      }
      const void* hit = std::memchr(page + MEM_CACHE_PAGE + offset, static_cast<U8>(status), n);
      if (!hit) return true;
      *found = addr + pos + static_cast<U64>(static_cast<const U8*>(hit) - (page + MEM_CACHE_PAGE + offset));
      result = 0;
      return false;
    });
    return result;
  }
};

// ---------------------------------------------------------------------------------------------
// 32-bit back-end: one fixed block of 16 zones, each with page pointers for the whole 32-bit space.
// ---------------------------------------------------------------------------------------------
struct ZONE32 {
  // 0x10000 pointers to pages of 0x10000 bytes cover the 4 GiB of the 32-bit space.
  U8* apPage[NODE_FAN];
};

struct CACHE32 {
  ZONE_NAMES Names;
  ZONE32* pZones;  // MEM_CACHE_ZONES entries, null before Create
  I32 DataEndian;
  U32 StopId;  // the halt (Device_GetStopId) whose bytes the cache holds
};
CACHE32 g32 = {};

struct Back32 {
  static U8* Page(I32 zone, U64 pageNo, bool create) {
    if (!g32.pZones || zone < 0 || pageNo >= NODE_FAN) return nullptr;
    // A reference into the pointer table, so a page created here is stored at once. If the
    // allocation fails the entry stays null and a later call tries again.
    U8*& page = g32.pZones[zone].apPage[pageNo];
    if (!page && create) page = NewPage();
    return page;
  }
};
using Ops32 = RangeOps<Back32>;

void Free32Zone(U32 z) {
  if (!g32.pZones) return;
  for (U8*& page : g32.pZones[z].apPage) {
    std::free(page);
    page = nullptr;
  }
}

// Pages are freed before the block that holds their pointers. The names are cleared as well, so a
// zone index from before is no longer meaningful.
void C32_Destroy() {
  if (g32.pZones) {
    for (U32 z = 0; z < MEM_CACHE_ZONES; ++z) Free32Zone(z);
    std::free(g32.pZones);
  }
  g32.pZones = nullptr;
  std::memset(&g32.Names, 0, sizeof g32.Names);
}

void C32_Create(I32 dataEndian) {
  C32_Destroy();
  g32.DataEndian = dataEndian;
  // Taken at creation, so the first access during the same halt does not trigger an invalidation.
  g32.StopId = Device_GetStopId();
  g32.pZones = static_cast<ZONE32*>(std::calloc(MEM_CACHE_ZONES, sizeof(ZONE32)));
  if (g32.pZones) FindOrAddZone(g32.Names, "");
}

// Only the statuses are reset; the pages stay allocated for the next reads.
void Invalidate32(U32 z) {
  for (U8* page : g32.pZones[z].apPage)
    if (page) std::memset(page + MEM_CACHE_PAGE, MEM_STATUS_NOT_CACHED, MEM_CACHE_PAGE);
}

void C32_InvalidateAll() {
  if (!g32.pZones) return;
  // Pages exist only in zones that have a name, so the unused ones need no scan.
  for (U32 z = 0; z < MEM_CACHE_ZONES; ++z)
    if (g32.Names.aUsed[z]) Invalidate32(z);
}

void C32_InvalidateZone(const char* zone) {
  if (!g32.pZones) return;
  const I32 z = FindZone(g32.Names, zone);
  if (z >= 0) Invalidate32(static_cast<U32>(z));
}

// Every read and write finds its zone here; the first use after another halt forgets the bytes of the last.
I32 Zone32(const char* zone, bool add) {
  if (!g32.pZones) return -1;
  // A new stop id means the target may have run since the bytes were read. The id is stored after
  // the reset, so this happens once per halt.
  if (g32.StopId != Device_GetStopId()) {
    C32_InvalidateAll();
    g32.StopId = Device_GetStopId();
  }
  // Queries do not add zones; asking about an unknown name must not use up one of the limited
  // entries.
  return add ? FindOrAddZone(g32.Names, zone) : FindZone(g32.Names, zone);
}

// Bytes of [addr, addr + length) inside the 32-bit space.
U64 Cut32(U64 addr, U32 length) { return std::min<U64>(length, SPACE32_END - addr); }

// Answers the number of bytes stored, or 0xFFFFFFFF when the call is refused. A range across the
// end of the space is cut: 0x20 bytes at 0xFFFFFFF0 store 0x10.
U32 C32_Write(const char* zone, U64 addr, U32 length, const U8* data, const U8* statuses) {
  const I32 z = Zone32(zone, true);
  if (z < 0 || !data || length == 0 || addr >= SPACE32_END) return static_cast<U32>(-1);
  return static_cast<U32>(Ops32::WriteRange(z, addr, Cut32(addr, length), data, statuses));
}

int C32_WriteValue(const char* zone, U64 addr, U32 size, const void* value) {
  const I32 z = Zone32(zone, true);
  // Unlike a block, a value is not cut at the end of the space: storing part of it would be
  // meaningless, so it is refused.
  if (z < 0 || !value || !ValidValueSize(size) || addr >= SPACE32_END || size > SPACE32_END - addr) return -1;
  U8 bytes[8];
  std::memcpy(bytes, value, size);
  MemCache_ToTargetOrder(g32.DataEndian, size, bytes);
  return Ops32::WriteRange(z, addr, size, bytes, nullptr) == size ? 0 : -1;
}

// Refusal answers 0 here, not 0xFFFFFFFF as in C32_Write.
U32 C32_SetStatus(const char* zone, U64 addr, U32 length, I32 status) {
  const I32 z = Zone32(zone, true);
  if (z < 0 || length == 0 || addr >= SPACE32_END) return 0;
  return static_cast<U32>(Ops32::SetStatusRange(z, addr, Cut32(addr, length), status));
}

I32 C32_Read(const char* zone, U64 addr, U32 length, U8* data, U8* statuses) {
  const I32 z = Zone32(zone, false);
  if (z < 0 || length == 0 || addr >= SPACE32_END) return MEM_STATUS_NOT_CACHED;
  const U64 inside = Cut32(addr, length);
  I32 worst = Ops32::ReadRange(z, addr, inside, data, statuses, true);
  if (inside < length) {
    // Bytes past the 32-bit space can never be cached.
    if (statuses) std::memset(statuses + inside, MEM_STATUS_NOT_CACHED, static_cast<size_t>(length - inside));
    worst = MEM_STATUS_NOT_CACHED;
  }
  return worst;
}

// All or nothing: value is written only if every byte is valid; otherwise the worst status is
// answered and value keeps its content.
I32 C32_ReadValue(const char* zone, U64 addr, U32 size, void* value) {
  if (!value || !ValidValueSize(size)) return MEM_STATUS_NOT_CACHED;
  U8 bytes[8] = {};
  const I32 status = C32_Read(zone, addr, size, bytes, nullptr);
  if (status != MEM_STATUS_VALID) return status;
  MemCache_ToTargetOrder(g32.DataEndian, size, bytes);
  std::memcpy(value, bytes, size);
  return 0;
}

I32 C32_GetStatus(const char* zone, U64 addr, U32 length) {
  const I32 z = Zone32(zone, false);
  if (z < 0 || length == 0 || addr >= SPACE32_END) return MEM_STATUS_NOT_CACHED;
  const U64 inside = Cut32(addr, length);
  // Asks without creating pages, so a status query over a large untouched range allocates nothing.
  const I32 worst = Ops32::ReadRange(z, addr, inside, nullptr, nullptr, false);
  return inside < length ? MEM_STATUS_NOT_CACHED : worst;
}

// Answers 0 both for a match and for a full search without one; *found, preset to ~0, tells the
// two apart. -1 means the arguments were refused or a missing page was reached first.
int C32_FindStatus(const char* zone, U64 addr, U32 length, I32 status, U64* found) {
  U64 scratch;
  if (!found) found = &scratch;
  *found = ~0ull;
  const I32 z = Zone32(zone, false);
  if (z < 0 || length == 0 || addr >= SPACE32_END) return -1;
  const int r = Ops32::FindRange(z, addr, Cut32(addr, length), status, found, false);
  return r < 0 ? -1 : 0;
}

// ---------------------------------------------------------------------------------------------
// 64-bit back-end: per zone a tree of 0x10000-way nodes; root children span 2^48 bytes, then 2^32,
// then pages of 2^16.
// ---------------------------------------------------------------------------------------------
struct NODE64 {
  U64 Base;
  U64 KeyRange;  // bytes covered; 0 stands for the whole 2^64 space of the root
  // Untyped because the children are nodes in the upper two levels and pages in the lowest.
  void* apChild[NODE_FAN];
};

struct CACHE64 {
  ZONE_NAMES Names;
  NODE64* apRoot[MEM_CACHE_ZONES];
  I32 DataEndian;
  bool Created;
  U32 StopId;  // the halt (Device_GetStopId) whose bytes the cache holds
};
CACHE64 g64 = {};

NODE64* NewNode64(U64 base, U64 range) {
  auto* node = static_cast<NODE64*>(std::calloc(1, sizeof(NODE64)));
  if (node) {
    node->Base = base;
    node->KeyRange = range;
  }
  return node;
}

// depth 0: root, 1: 2^48 node, 2: 2^32 node whose children are pages.
void FreeNode64(NODE64* node, int depth) {
  // A node does not record its own level, so the depth passed down decides whether a child is
  // freed as a page or descended into.
  if (!node) return;
  for (void* child : node->apChild) {
    if (!child) continue;
    if (depth == 2)
      std::free(child);
    else
      FreeNode64(static_cast<NODE64*>(child), depth + 1);
  }
  std::free(node);
}

struct Back64 {
  // Takes 16 address bits per level: 0x0001000280034567 goes through root child 1 and its child 2
  // to page entry 0x8003. Without create, a gap at any level answers null. If an allocation fails
  // part way down, the nodes already made stay linked and are used by the next attempt.
  static U8* Page(I32 zone, U64 pageNo, bool create) {
    if (zone < 0 || !g64.Created) return nullptr;
    const U64 addr = pageNo << 16;
    NODE64*& root = g64.apRoot[zone];
    if (!root && create) root = NewNode64(0, 0);
    if (!root) return nullptr;
    void*& n1 = root->apChild[addr >> 48];
    if (!n1 && create) n1 = NewNode64(addr & ~0xFFFFFFFFFFFFull, 1ull << 48);
    if (!n1) return nullptr;
    void*& n2 = static_cast<NODE64*>(n1)->apChild[(addr >> 32) & 0xFFFF];
    if (!n2 && create) n2 = NewNode64(addr & ~0xFFFFFFFFull, 1ull << 32);
    if (!n2) return nullptr;
    void*& page = static_cast<NODE64*>(n2)->apChild[(addr >> 16) & 0xFFFF];
    if (!page && create) page = NewPage();
    return static_cast<U8*>(page);
  }
};
using Ops64 = RangeOps<Back64>;

void C64_Destroy() {
  for (NODE64*& root : g64.apRoot) {
    FreeNode64(root, 0);
    root = nullptr;
  }
  std::memset(&g64.Names, 0, sizeof g64.Names);
  g64.Created = false;
}

void C64_Create(I32 dataEndian) {
  C64_Destroy();
  g64.DataEndian = dataEndian;
  g64.StopId = Device_GetStopId();
  g64.Created = true;
  FindOrAddZone(g64.Names, "");
}

// Resets the statuses of existing pages only; nodes and data are kept. As in FreeNode64, depth
// tells pages from nodes.
void Invalidate64Node(NODE64* node, int depth) {
  if (!node) return;
  for (void* child : node->apChild) {
    if (!child) continue;
    if (depth == 2)
      std::memset(static_cast<U8*>(child) + MEM_CACHE_PAGE, MEM_STATUS_NOT_CACHED, MEM_CACHE_PAGE);
    else
      Invalidate64Node(static_cast<NODE64*>(child), depth + 1);
  }
}

// Needs no test of Created: after a destroy no name is in use, so the loop has nothing to visit.
void C64_InvalidateAll() {
  for (U32 z = 0; z < MEM_CACHE_ZONES; ++z)
    if (g64.Names.aUsed[z]) Invalidate64Node(g64.apRoot[z], 0);
}

void C64_InvalidateZone(const char* zone) {
  const I32 z = FindZone(g64.Names, zone);
  if (z >= 0) Invalidate64Node(g64.apRoot[z], 0);
}

// As Zone32.
I32 Zone64(const char* zone, bool add) {
  if (!g64.Created) return -1;
  if (g64.StopId != Device_GetStopId()) {
    C64_InvalidateAll();
    g64.StopId = Device_GetStopId();
  }
  return add ? FindOrAddZone(g64.Names, zone) : FindZone(g64.Names, zone);
}

U32 C64_Write(const char* zone, U64 addr, U32 length, const U8* data, const U8* statuses) {
  const I32 z = Zone64(zone, true);
  // A range that passes the end of the 64-bit space is refused whole, not cut as in the 32-bit
  // back-end. One byte at the highest address is accepted, two are not.
  if (z < 0 || !data || !FitsSpace64(addr, length)) return static_cast<U32>(-1);
  return static_cast<U32>(Ops64::WriteRange(z, addr, length, data, statuses));
}

int C64_WriteValue(const char* zone, U64 addr, U32 size, const void* value) {
  const I32 z = Zone64(zone, true);
  if (z < 0 || !value || !ValidValueSize(size) || !FitsSpace64(addr, size)) return -1;
  U8 bytes[8];
  std::memcpy(bytes, value, size);
  MemCache_ToTargetOrder(g64.DataEndian, size, bytes);
  // A short count means a page could not be allocated; the value then counts as not written.
  return Ops64::WriteRange(z, addr, size, bytes, nullptr) == size ? 0 : -1;
}

U32 C64_SetStatus(const char* zone, U64 addr, U32 length, I32 status) {
  const I32 z = Zone64(zone, true);
  if (z < 0 || !FitsSpace64(addr, length)) return 0;
  return static_cast<U32>(Ops64::SetStatusRange(z, addr, length, status));
}

I32 C64_Read(const char* zone, U64 addr, U32 length, U8* data, U8* statuses) {
  const I32 z = Zone64(zone, false);
  if (z < 0 || !FitsSpace64(addr, length)) return MEM_STATUS_NOT_CACHED;
  return Ops64::ReadRange(z, addr, length, data, statuses, true);
}

I32 C64_ReadValue(const char* zone, U64 addr, U32 size, void* value) {
  if (!value || !ValidValueSize(size)) return MEM_STATUS_NOT_CACHED;
  U8 bytes[8] = {};
  const I32 status = C64_Read(zone, addr, size, bytes, nullptr);
  if (status != MEM_STATUS_VALID) return status;
  MemCache_ToTargetOrder(g64.DataEndian, size, bytes);
  std::memcpy(value, bytes, size);
  return 0;
}

I32 C64_GetStatus(const char* zone, U64 addr, U32 length) {
  const I32 z = Zone64(zone, false);
  if (z < 0 || !FitsSpace64(addr, length)) return MEM_STATUS_NOT_CACHED;
  // Creates missing pages, unlike C32_GetStatus. The answer is not cached either way, but the
  // query allocates memory.
  return Ops64::ReadRange(z, addr, length, nullptr, nullptr, true);
}

int C64_FindStatus(const char* zone, U64 addr, U32 length, I32 status, U64* found) {
  U64 scratch;
  if (!found) found = &scratch;
  *found = ~0ull;
  const I32 z = Zone64(zone, false);
  if (z < 0 || !FitsSpace64(addr, length)) return -1;
  // Missing pages are created here, so a search for not cached bytes can match in a range that was
  // never touched. A search without a match answers -1, whereas C32_FindStatus answers 0.
  if (Ops64::FindRange(z, addr, length, status, found, true) == 0) return 0;
  *found = ~0ull;
  return -1;
}

// The entries are positional and must follow the member order of MEM_CACHE_OPS, in both tables.
const MEM_CACHE_OPS kOps32 = {C32_Create,    C32_Destroy,    C32_InvalidateAll, C32_InvalidateZone,
                              C32_Write,     C32_WriteValue, C32_SetStatus,     C32_Read,
                              C32_ReadValue, C32_GetStatus,  C32_FindStatus,    MemCache_CombineStatus};
const MEM_CACHE_OPS kOps64 = {C64_Create,    C64_Destroy,    C64_InvalidateAll, C64_InvalidateZone,
                              C64_Write,     C64_WriteValue, C64_SetStatus,     C64_Read,
                              C64_ReadValue, C64_GetStatus,  C64_FindStatus,    MemCache_CombineStatus};

}  // namespace

const MEM_CACHE_OPS* MemCache_GetOps(U32 addrSize) { return addrSize <= 4 ? &kOps32 : &kOps64; }

// Ranks not cached above requested, requested above failed, and failed above valid, the same order
// as WorstOf. Failed with requested gives requested, so a range still waiting for bytes is not
// reported as failed yet.
I32 MemCache_CombineStatus(I32 a, I32 b) {
  if (a == b) return a;
  for (I32 s : {MEM_STATUS_NOT_CACHED, MEM_STATUS_REQUESTED, MEM_STATUS_FAILED})
    if (a == s || b == s) return s;
  return MEM_STATUS_VALID;
}

// Reversing is its own inverse, so writes and reads share this function. With dataEndian 1, the
// bytes 78 56 34 12 become 12 34 56 78; a single byte or an unsupported size is left as it is.
void MemCache_ToTargetOrder(I32 dataEndian, U32 size, U8* bytes) {
  if (dataEndian != 1 || !bytes || (size != 2 && size != 4 && size != 8)) return;
  std::reverse(bytes, bytes + size);
}
