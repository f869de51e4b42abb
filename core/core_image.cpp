// The program image in memory, the code map built on the program's mapping symbols and sections, and
// values read from the program file.
#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/core_state.h"
#include "core/dasm_cache.h"
#include "core/mem_cache.h"
#include "debuginfo/elf.h"
#include "foundation/data_file.h"

namespace {

// All ones plays two parts here: the mark for "no address" and the ceiling at which range ends
// saturate, so that start plus size never wraps to a small number.
constexpr U64 ALL_ONES = ~0ull;
constexpr U32 SHF_EXECINSTR_FLAG = 0x4;
constexpr U32 SHT_PROGBITS_TYPE = 1;
// Segments larger than this get no per-byte mapping cache (8 bytes per byte); their look-ups search.
constexpr U64 MAX_CACHED_SEGMENT = 16ull << 20;

// ---- program image ----
CORE_IMAGE_SEGMENT* g_segments = nullptr;
U32 g_segmentCount = 0;
// The minima start at all ones and the maxima at 0, so the first segment added sets both. While no
// segment is loaded, LowestAddr stays all ones, and GetVectorTableAddr then hands that out.
Core::IMAGE_STATS g_stats = {ALL_ONES, 0, ALL_ONES, 0, 0, 0};
char g_imagePath[2048];

// Memory restored without a target (a debug snapshot's regions). Kept apart from the segments, whose bytes
// are what a download writes and what flash is compared with: the program's RAM of an earlier run must not
// become its initial data. Every range holds the newest bytes of all it covers.
struct RESTORED_RANGE {
  U64 Address;
  std::vector<U8> Bytes;
};
// Ranges may overlap, but no range is empty: WriteRestoredBytes refuses length 0, and the "size -
// 1" end computations below depend on that.
std::vector<RESTORED_RANGE> g_restored;

// The offset of [address, address + length) in the range, or all ones when the range does not hold all of it.
U64 OffsetIn(const RESTORED_RANGE& r, U64 address, U64 length) {
  const U64 size = r.Bytes.size();
  // The comparisons subtract in an order that cannot wrap. With 16 bytes at 0x100, address 0x108
  // and length 8 give offset 8, while length 9 exceeds the 8 bytes left and is refused.
  if (address < r.Address || address - r.Address >= size || length > size - (address - r.Address))
    return ALL_ONES;
  return address - r.Address;
}

// ---- code map ----
struct MAPPING_SYMBOL {
  // Run-time address, already relocated; the entries are sorted by it, unlike SEGMENT_CACHE, which
  // is keyed by file addresses.
  U64 Address;
  U32 SymIndex;
  U8 IsData;
  const char* pName;
};

struct SEGMENT_CACHE {
  // File address from the segment table, so a run-time address must go through ELF_UnrelocateAddr
  // before it is compared with this.
  U64 Address;
  U64 Size;
  U64* pSlots;  // per byte: 1 + the mapping symbol's position, 0 not looked up yet; null: not cached
};

ELF_FILE* g_file = nullptr;
// Set as the last step of SetProgramFile, after both build steps; until then GetMappingSymbolIndex
// answers -1.
bool g_tablesPresent = false;
MAPPING_SYMBOL* g_map = nullptr;
U32 g_mapCount = 0;
// Stays 0 unless both g_map and g_symToPos were allocated; BuildMappingSymbols then adds no
// entries.
U32 g_mapCapacity = 0;
I64* g_symToPos = nullptr;  // per ELF symbol index
U32 g_symToPosCount = 0;
SEGMENT_CACHE* g_segCaches = nullptr;
U32 g_segCacheCount = 0;
U32 g_programDataEndian = 0;
// The value 1 makes ReadImageValue assemble bytes as big-endian.
I32 g_programCodeEndian = 0;
// One buffer for all calls: the text handed out by GetMappingSymbolInfo lasts until the next call
// that asks for text.
char g_mapText[64];
U64 g_anchor = ALL_ONES;

// The file set by SetProgramFile comes first. Without one, the ELF module's current file answers,
// provided it is ready, so section look-ups can work while no code map exists.
ELF_FILE* ProgramFile() {
  if (g_file) return g_file;
  ELF_FILE* current = ELF_GetCurrentFile();
  return ELF_IsFileReady(current) ? current : nullptr;
}

// Entry of a sorted section index that contains the file address; null when none.
const ELF_SECTION_RANGE* FindSection(const ELF_SECTION_INDEX& index, U64 fileAddr) {
  if (!index.entries || index.count == 0) return nullptr;
  const ELF_SECTION_RANGE* begin = index.entries;
  const ELF_SECTION_RANGE* end = begin + index.count;
  // Finds the first entry that starts above the address, so the entry before it has the highest
  // start at or below the address. This needs the index sorted by start.
  const ELF_SECTION_RANGE* upper =
      std::upper_bound(begin, end, fileAddr, [](U64 a, const ELF_SECTION_RANGE& e) { return a < e.addr; });
  if (upper == begin) return nullptr;
  // Several sections may start at one address (empty ones among them): try each of them.
  const U64 floorAddr = (upper - 1)->addr;
  for (const ELF_SECTION_RANGE* e = upper; e != begin;) {
    --e;
    // Entries with a lower start are not tried, so a long section that overlaps a later one is not
    // found past that later start.
    if (e->addr != floorAddr) break;
    // The subtraction cannot wrap, since the start is at or below the address here. A size of 0
    // never matches, which passes over empty sections.
    if (e->index != 0xFFFFFFFFu && fileAddr - e->addr < e->size) return e;
  }
  return nullptr;
}

bool InCodeSection(U64 address) {
  ELF_FILE* file = ProgramFile();
  return file && FindSection(file->codeIndex, ELF_UnrelocateAddr(address, 1));
}

bool InDataSection(U64 address) {
  ELF_FILE* file = ProgramFile();
  return file && FindSection(file->dataIndex, ELF_UnrelocateAddr(address, 1));
}

// The highest end of the code sections as a run-time address. It is 0 without a file or index,
// which callers see as a boundary not above their address and so ignore.
U64 EndOfCode() {
  ELF_FILE* file = ProgramFile();
  U64 end = 0;
  if (!file || !file->codeIndex.entries) return end;
  for (U32 i = 0; i < file->codeIndex.count; ++i) {
    const ELF_SECTION_RANGE& e = file->codeIndex.entries[i];
    const U64 last = e.size > ALL_ONES - e.addr ? ALL_ONES : e.addr + e.size;
    end = std::max(end, last);
  }
  return ELF_RelocateAddr(end, 1, 1);
}

// An entry reaches up to the start of the next one, and the last entry up to the end of the code.
// This holds only while g_map is sorted.
U64 NextBoundary(I64 position) {
  if (position + 1 < static_cast<I64>(g_mapCount)) return g_map[position + 1].Address;
  return EndOfCode();
}

// The segments own their bytes, because AddImageSegment stores copies. The statistics are left
// alone, so the caller has to reset them.
void FreeSegmentArray() {
  for (U32 i = 0; i < g_segmentCount; ++i) std::free(const_cast<U8*>(g_segments[i].pData));
  std::free(g_segments);
  g_segments = nullptr;
  g_segmentCount = 0;
}

// Tests against MemSize, so zero-initialised memory without loaded bytes counts as part of the
// segment, whereas MapImageAddr tests against LoadSize. Where segments overlap, the one added
// first wins.
const CORE_IMAGE_SEGMENT* SegmentAt(U64 address) {
  for (U32 i = 0; i < g_segmentCount; ++i) {
    const CORE_IMAGE_SEGMENT& s = g_segments[i];
    if (address >= s.VirtAddr && address - s.VirtAddr < s.MemSize) return &s;
  }
  return nullptr;
}

// The code map's names lie in its program file's string table: once that file is closed (before the next
// one is set) they are gone, and the map answers nothing.
bool TablesOfOpenFile() { return !g_file || ELF_IsFileInSlot(g_file); }

}  // namespace

namespace Core {

// ---- program image ---------------------------------------------------------------------------------

int LoadProgramImage(U32 count, const CORE_IMAGE_SEGMENT* segments) {
  FreeSegmentArray();
  DropRestoredBytes();
  g_stats = IMAGE_STATS{ALL_ONES, 0, ALL_ONES, 0, 0, 0};
  g_imagePath[0] = 0;
  ClearInstCounts();
  // The old image is gone by this point, so a call without segments clears the image and still
  // answers -1.
  if (count == 0 || !segments) return -1;
  g_stats.LoadClock = static_cast<U64>(std::clock());
  for (U32 i = 0; i < count; ++i) {
    CORE_IMAGE_SEGMENT s = segments[i];
    // Segments that give no load size use their file size. The change is made on a local copy, and
    // the caller's record stays as it was.
    if (s.LoadSize == 0) s.LoadSize = s.FileSize;
    AddImageSegment(&s);
  }
  return 0;
}

// Appends a segment with its own copy of the bytes. The array may move when it grows, so pointers
// obtained earlier from GetImageSegment must not be used after this.
int AddImageSegment(const CORE_IMAGE_SEGMENT* segment) {
  if (!segment) return -1;
  CORE_IMAGE_SEGMENT copy = *segment;
  U8* bytes = nullptr;
  if (segment->pData && segment->LoadSize) {
    bytes = static_cast<U8*>(std::malloc(static_cast<size_t>(segment->LoadSize)));
    if (!bytes) return -1;
    std::memcpy(bytes, segment->pData, static_cast<size_t>(segment->LoadSize));
  } else {
    // Without bytes the load size has to be 0, or a reader would trust a length that has no buffer
    // behind it.
    copy.LoadSize = 0;
  }
  copy.pData = bytes;
  auto* grown = static_cast<CORE_IMAGE_SEGMENT*>(
      std::realloc(g_segments, sizeof(CORE_IMAGE_SEGMENT) * (g_segmentCount + 1)));
  // A failed realloc leaves the old array intact, so just the new byte copy is released and the
  // image stays usable.
  if (!grown) {
    std::free(bytes);
    return -1;
  }
  g_segments = grown;
  g_segments[g_segmentCount++] = copy;
  auto endOf = [](U64 a, U64 n) { return n > ALL_ONES - a ? ALL_ONES : a + n; };
  g_stats.LowestPhysAddr = std::min(g_stats.LowestPhysAddr, copy.PhysAddr);
  // The physical end counts file bytes, the virtual end below counts memory. With 0x100 file bytes
  // and 0x300 of memory at physical 0x8000 and virtual 0x20000000, the ends are 0x8100 and
  // 0x20000300.
  g_stats.HighestPhysEnd = std::max(g_stats.HighestPhysEnd, endOf(copy.PhysAddr, copy.FileSize));
  g_stats.LowestAddr = std::min(g_stats.LowestAddr, copy.VirtAddr);
  g_stats.HighestEnd = std::max(g_stats.HighestEnd, endOf(copy.VirtAddr, copy.MemSize));
  g_stats.TotalMemSize += copy.MemSize;
  return 0;
}

int WriteImageBytes(U64 address, U64 length, const U8* bytes) {
  if (!bytes || length == 0) return -1;
  for (U32 i = 0; i < g_segmentCount; ++i) {
    CORE_IMAGE_SEGMENT& s = g_segments[i];
    // The first segment whose memory range holds the start address takes the whole write; a write
    // is never split between segments.
    if (address < s.VirtAddr || address - s.VirtAddr >= s.MemSize) continue;
    const U64 offset = address - s.VirtAddr;
    if (length > ALL_ONES - offset) return -1;
    const U64 end = offset + length;
    if (!s.pData) {
      s.pData = static_cast<U8*>(std::calloc(static_cast<size_t>(s.MemSize), 1));
      s.LoadSize = s.pData ? s.MemSize : 0;
    } else if (s.LoadSize < end && end <= s.MemSize) {
      // The write passes the loaded bytes but stays within the segment's memory, so the buffer
      // grows to full size. With LoadSize 0x100 and MemSize 0x200, a write of 0x20 at offset 0x180
      // first zeroes 0x100 to 0x1FF, then copies.
      auto* grown = static_cast<U8*>(std::realloc(const_cast<U8*>(s.pData), static_cast<size_t>(s.MemSize)));
      if (!grown) return -1;
      std::memset(grown + s.LoadSize, 0, static_cast<size_t>(s.MemSize - s.LoadSize));
      s.pData = grown;
      s.LoadSize = s.MemSize;
    }
    // Reached with too small a buffer when the write runs past the segment's end or the allocation
    // failed; nothing is copied then.
    if (!s.pData || s.LoadSize < end) return -1;
    std::memcpy(const_cast<U8*>(s.pData) + offset, bytes, static_cast<size_t>(length));
    return 0;
  }
  // An address outside the segments gets a segment of its own. Its Machine and ElfClass stay 0, so
  // GetImageModeAt answers 0 there and GetAddrSizeAt falls back to the static description.
  CORE_IMAGE_SEGMENT added = {};
  added.VirtAddr = address;
  added.MemSize = length;
  added.LoadSize = length;
  added.pData = bytes;
  return AddImageSegment(&added);
}

int WriteRestoredBytes(U64 address, U64 length, const U8* bytes) {
  if (!bytes || length == 0 || length > ALL_ONES - address + 1) return -1;
  bool held = false;
  // Ends are kept as the last address held, not one past it, so a range that reaches the top of
  // the address space does not wrap to 0.
  const U64 last = address + (length - 1);
  // Overlapping ranges all get the new bytes, which makes the order of ranges irrelevant to
  // readers. If 0x100 to 0x10F is held and 0x108 to 0x117 is written, the old range's last 8 bytes
  // change and a new 16-byte range is added.
  for (RESTORED_RANGE& r : g_restored) {
    const U64 rLast = r.Address + (r.Bytes.size() - 1);
    if (last < r.Address || address > rLast) continue;
    const U64 from = std::max(address, r.Address);
    const U64 to = std::min(last, rLast);
    std::memcpy(r.Bytes.data() + (from - r.Address), bytes + (from - address),
                static_cast<size_t>(to - from + 1));
    // One range already covers the whole write, so no new one is needed. Repeated writes to the
    // same region therefore do not make the list grow.
    held = held || (from == address && to == last);
  }
  if (!held) g_restored.push_back({address, std::vector<U8>(bytes, bytes + length)});
  return 0;
}

// Swapping with an empty vector gives the memory back, where clear() would keep the list's
// capacity.
void DropRestoredBytes() { std::vector<RESTORED_RANGE>().swap(g_restored); }

U32 ReadRestoredBytes(U64 address, U32 length, U8* data, U8* statuses) {
  if (!data || !statuses || length == 0) return 0;
  U32 served = 0;
  const U64 last = length - 1 > ALL_ONES - address ? ALL_ONES : address + (length - 1);
  for (const RESTORED_RANGE& r : g_restored) {
    const U64 rLast = r.Address + (r.Bytes.size() - 1);
    if (last < r.Address || address > rLast) continue;
    const U64 to = std::min(last, rLast);
    // The loop ends on equality inside the body because the last address may be all ones, for
    // which a test of a <= to would never fail.
    for (U64 a = std::max(address, r.Address);; ++a) {
      U8& status = statuses[a - address];
      // Valid bytes are kept, so earlier sources take precedence, and a byte held by two
      // overlapping ranges is counted once.
      if (status != MEM_STATUS_VALID) {
        data[a - address] = r.Bytes[a - r.Address];
        status = MEM_STATUS_VALID;
        ++served;
      }
      if (a == to) break;
    }
  }
  return served;
}

// Offsets are compared, never formed as pointers below a buffer: a segment may start at address 0.
const U8* MapImageAddr(U64 address, U64 length) {
  // Restored bytes come before the segments. The request must lie wholly within one range or one
  // segment, since the caller gets a single pointer to contiguous bytes.
  for (const RESTORED_RANGE& r : g_restored) {
    const U64 offset = OffsetIn(r, address, length);
    if (offset != ALL_ONES) return r.Bytes.data() + offset;
  }
  for (U32 i = 0; i < g_segmentCount; ++i) {
    const CORE_IMAGE_SEGMENT& s = g_segments[i];
    if (!s.pData || address < s.VirtAddr || length > s.LoadSize) continue;
    // The test above makes LoadSize - length safe from wrapping: with 0x100 bytes loaded and
    // length 4, the last accepted offset is 0xFC. The pointer lends the segment's own buffer,
    // which LoadProgramImage frees and WriteImageBytes may move.
    if (address - s.VirtAddr <= s.LoadSize - length) return s.pData + (address - s.VirtAddr);
  }
  return nullptr;
}

U32 GetImageModeAt(U64 address) {
  const CORE_IMAGE_SEGMENT* s = SegmentAt(address);
  return s ? s->Machine : 0;
}

U32 GetAddrSizeAt(U64 address) {
  const CORE_IMAGE_SEGMENT* s = SegmentAt(address);
  if (s && s->ElfClass == 1) return 4;
  if (s && s->ElfClass == 2) return 8;
  return Core_State().Static.PointerSize == 8 ? 8 : 4;
}

U32 GetImageSegmentCount() { return g_segmentCount; }
const CORE_IMAGE_SEGMENT* GetImageSegment(U32 i) { return i < g_segmentCount ? &g_segments[i] : nullptr; }
const IMAGE_STATS& GetImageStats() { return g_stats; }

void SetProgramImagePath(const char* path) {
  const size_t n = path ? strnlen(path, sizeof g_imagePath - 1) : 0;
  if (n) std::memcpy(g_imagePath, path, n);
  g_imagePath[n] = 0;
}

const char* GetProgramImagePath() { return g_imagePath; }

// ---- code map set-up -------------------------------------------------------------------------------

int SetProgramFile(ELF_FILE* file) {
  CORE_STATE& s = Core_State();
  // Frees the old map before anything else and clears g_file with it, so passing null drops the
  // map, refreshes the digest and answers -1.
  if (g_tablesPresent) FreeMappingTables();
  ClearInstCounts();
  s.Digest.SPRegIndex = s.Static.SPRegIndex;
  s.Digest.PCRegIndex = s.Static.PCRegIndex;
  // A zero alignment is not taken over, because FindElfSymbolAt computes remainders by the
  // alignment and would divide by zero.
  if (s.Static.InstAlignment != 0) s.Digest.InstAlignment = s.Static.InstAlignment;
  if (!file) return -1;
  // Must be set before the two build steps, which both read it; the allocation then has to precede
  // BuildMappingSymbols, which fills its table.
  g_file = file;
  AllocMappingCaches();
  BuildMappingSymbols();
  g_tablesPresent = true;
  return 0;
}

ELF_FILE* GetProgramFile() { return g_file; }

int AllocMappingCaches() {
  std::free(g_map);
  std::free(g_symToPos);
  g_map = nullptr;
  g_symToPos = nullptr;
  g_mapCount = g_mapCapacity = g_symToPosCount = 0;
  if (g_segCaches) {
    for (U32 i = 0; i < g_segCacheCount; ++i) std::free(g_segCaches[i].pSlots);
    std::free(g_segCaches);
    g_segCaches = nullptr;
    g_segCacheCount = 0;
  }
  if (!g_file) return 0;
  const U32 symbols = ELF_GetElfSymbolCount(g_file);
  if (symbols) {
    // Sized as if each ELF symbol were a mapping symbol, so the table never has to grow while it
    // is filled.
    g_map = static_cast<MAPPING_SYMBOL*>(std::calloc(symbols, sizeof(MAPPING_SYMBOL)));
    g_symToPos = static_cast<I64*>(std::malloc(sizeof(I64) * symbols));
    if (g_map && g_symToPos) {
      g_mapCapacity = g_symToPosCount = symbols;
      std::fill(g_symToPos, g_symToPos + symbols, -1);
    }
  }
  U32 segments = 0;
  const ELF_SEGMENT* table = ELF_GetSegmentTable(&segments);
  if (table && segments) {
    g_segCaches = static_cast<SEGMENT_CACHE*>(std::calloc(segments, sizeof(SEGMENT_CACHE)));
    if (g_segCaches) {
      g_segCacheCount = segments;
      for (U32 i = 0; i < segments; ++i) {
        SEGMENT_CACHE& c = g_segCaches[i];
        c.Address = table[i].p_vaddr;
        c.Size = table[i].p_memsz;
        // Slots stay null here and look-ups search instead. At the limit, a 16 MiB segment already
        // reserves 128 MiB of slots.
        if (c.Size == 0 || c.Size > MAX_CACHED_SEGMENT) continue;
        // Zeroed, not filled: the pages of bytes never looked up (most of them; a segment's .bss among
        // them) take no memory.
        c.pSlots = static_cast<U64*>(std::calloc(c.Size, sizeof(U64)));
      }
    }
  }
  const auto info = Core_State().API.pfGetProgramInfo;
  const ELF_HEADER* header = ELF_GetHeader(g_file);
  if (info && header) {
    U32 data = 0;
    I32 code = 0;
    if (info(52, ELF_GetFileImage(g_file), &data, &code) == 0) {
      g_programDataEndian = data;
      g_programCodeEndian = code;
    }
  }
  return 0;
}

U32 BuildMappingSymbols() {
  if (!g_file || !g_map) return ~0u;
  const auto prefixQuery = Core_State().API.pfGetMappingSymbolPrefix;
  char prefix[8] = {};
  if (!prefixQuery || prefixQuery(prefix, sizeof prefix) == 0) return 0;
  // The plug-in fills this buffer, so the terminator is forced before strlen reads it.
  prefix[sizeof prefix - 1] = 0;
  const size_t prefixLen = std::strlen(prefix);
  const auto translate = Core_State().API.pfTranslateMappingSymbol;
  const U32 symbols = ELF_GetElfSymbolCount(g_file);
  g_mapCount = 0;
  for (U32 i = 0; i < symbols && g_mapCount < g_mapCapacity; ++i) {
    const ELF_SYMBOL* sym = ELF_GetElfSymbol(g_file, i);
    // In ELF the low four bits of st_info are the type and the high four the binding. Just untyped
    // local symbols pass; a global function, 0x12, is skipped.
    if (!sym || (sym->st_info & 0xF) != 0 || (sym->st_info >> 4) != 0) continue;
    const I32 section = ELF_GetElfSymbolSection(g_file, i);
    // Drops symbols of sections that are not executable. Symbols without a positive section index
    // skip this test.
    if (section > 0 && !(ELF_GetSectionFlags(g_file, static_cast<U32>(section)) & SHF_EXECINSTR_FLAG))
      continue;
    const char* name = ELF_GetElfSymbolName(g_file, i);
    if (!name || std::strncmp(name, prefix, prefixLen) != 0) continue;
    U8 isData = 0;
    if (translate && translate(name, &isData, nullptr, 0) != 0) continue;
    const U64 value = ELF_RelocateAddr(sym->st_value, 1, 0);
    if (value == ALL_ONES) continue;
    g_map[g_mapCount++] = MAPPING_SYMBOL{value, i, isData ? U8(1) : U8(0), name};
  }
  // Both the binary search in FindMappingSymbol and NextBoundary need ascending addresses. The
  // order of entries that share an address is not fixed.
  std::sort(g_map, g_map + g_mapCount,
            [](const MAPPING_SYMBOL& a, const MAPPING_SYMBOL& b) { return a.Address < b.Address; });
  // Positions are final only after the sort, so the reverse table cannot be filled in the loop
  // above.
  for (U32 p = 0; p < g_mapCount; ++p)
    if (g_map[p].SymIndex < g_symToPosCount) g_symToPos[g_map[p].SymIndex] = p;
  return g_mapCount;
}

// Releases the map and forgets the program file, but does not close it. The names in the map
// belong to that file and are not freed here.
int FreeMappingTables() {
  if (g_segCaches) {
    for (U32 i = 0; i < g_segCacheCount; ++i) std::free(g_segCaches[i].pSlots);
    std::free(g_segCaches);
  }
  g_segCaches = nullptr;
  g_segCacheCount = 0;
  std::free(g_map);
  std::free(g_symToPos);
  g_map = nullptr;
  g_symToPos = nullptr;
  g_mapCount = g_mapCapacity = g_symToPosCount = 0;
  g_file = nullptr;
  g_tablesPresent = false;
  return 0;
}

// ---- code map queries ------------------------------------------------------------------------------

I64 FindMappingSymbol(U64 address) {
  if (!g_map || g_mapCount == 0 || !InCodeSection(address)) return -1;
  const MAPPING_SYMBOL* begin = g_map;
  const MAPPING_SYMBOL* end = g_map + g_mapCount;
  const MAPPING_SYMBOL* upper =
      std::upper_bound(begin, end, address, [](U64 a, const MAPPING_SYMBOL& m) { return a < m.Address; });
  if (upper == begin) return -1;
  // Gives the last symbol at or below the address. With symbols at 0x100 and 0x140, address 0x13F
  // gives position 0 and 0x140 gives 1; an address below 0x100 was answered with -1 above.
  return (upper - begin) - 1;
}

I64 GetMappingSymbolIndex(U64 address) {
  if (address == ALL_ONES || !g_tablesPresent || !TablesOfOpenFile()) return -1;
  const U64 fileAddr = ELF_UnrelocateAddr(address, 1);
  for (U32 i = 0; i < g_segCacheCount; ++i) {
    SEGMENT_CACHE& c = g_segCaches[i];
    if (fileAddr < c.Address || fileAddr - c.Address >= c.Size) continue;
    if (!c.pSlots) break;
    // Code-query workers fill the slots too; each writes the same answer. 0: not known yet.
    std::atomic_ref<U64> slot(c.pSlots[fileAddr - c.Address]);
    // Relaxed order is enough because the slot is a complete answer by itself and announces no
    // other data.
    const U64 known = slot.load(std::memory_order_relaxed);
    if (known != 0) return static_cast<I64>(known - 1);
    const I64 position = FindMappingSymbol(address);
    // Position 0 is stored as 1. An answer of -1 is stored as 0, which reads as not looked up, so
    // addresses without a symbol are searched again on the next call.
    slot.store(static_cast<U64>(position + 1), std::memory_order_relaxed);
    return position;
  }
  return FindMappingSymbol(address);
}

int GetMappingSymbolInfo(I64 position, const char** name, const char** text, U64* start, U64* end,
                         U8* isData) {
  if (position < 0 || position >= static_cast<I64>(g_mapCount) || !TablesOfOpenFile()) return -1;
  const MAPPING_SYMBOL& m = g_map[position];
  if (start) *start = m.Address;
  if (end) *end = NextBoundary(position);
  if (isData) *isData = m.IsData;
  if (name) *name = m.pName;
  if (text) {
    // Leaves an empty text when the plug-in has no translation entry.
    g_mapText[0] = 0;
    const auto translate = Core_State().API.pfTranslateMappingSymbol;
    if (translate) translate(m.pName, nullptr, g_mapText, sizeof g_mapText);
    g_mapText[sizeof g_mapText - 1] = 0;
    *text = g_mapText;
  }
  return 0;
}

// The code sections are asked first, and there the mapping symbol decides, with code as the answer
// when none applies. Outside them an address is data if a data section holds it, and 0 otherwise.
U8 IsDataAddr(U64 address) {
  if (InCodeSection(address)) {
    const I64 p = GetMappingSymbolIndex(address);
    return p < 0 ? 0 : g_map[p].IsData;
  }
  return InDataSection(address) ? 1 : 0;
}

U32 GetDistanceToNextMappingSymbol(U64 address) {
  const I64 p = GetMappingSymbolIndex(address);
  if (p < 0) return 0;
  const U64 next = NextBoundary(p);
  // The answer 0 covers an unknown boundary, one not above the address and a distance beyond 32
  // bits. From 0x104 with the next symbol at 0x110 the answer is 12.
  return next > address && next - address <= 0xFFFFFFFFull ? static_cast<U32>(next - address) : 0;
}

U32 GetDataItemSize(U64 address) {
  if (!IsDataAddr(address)) return 0;
  const U32 d = GetDistanceToNextMappingSymbol(address);
  const CORE_IMAGE_SEGMENT* s = SegmentAt(address);
  const U32 w = s && s->ElfClass == 1 ? 4 : 8;
  // Without a known boundary the item has the full word size, as in data sections, where
  // FindMappingSymbol answers -1. Two bytes before the next symbol, a 32-bit segment gives 2
  // instead of 4.
  return d == 0 ? w : std::min(d, w);
}

// Applies three limits in turn, and none can lengthen the item. For address 0x1000 and length 8, a
// symbol at 0x1006 gives 6, a section at 0x1004 gives 4 and an anchor at 0x1002 gives 2.
U32 ClampItemLength(U64 address, U32 length) {
  const I64 p = GetMappingSymbolIndex(address);
  if (p >= 0) {
    const U64 next = NextBoundary(p);
    if (next > address && next - address <= 0xFFFFFFFFull) {
      const U64 d = next - address;
      if (d != 0 && d < length) length = static_cast<U32>(d);
    }
  }
  const U64 section = ELF_GetNextSectionStart(address, nullptr);
  if (section != ALL_ONES && section > address && section - address < length)
    length = static_cast<U32>(section - address);
  // Cuts an item that would run across the anchor, so that an item can start exactly there. An
  // anchor equal to the address itself cuts nothing.
  if (g_anchor != ALL_ONES && g_anchor > address && g_anchor - address < length &&
      g_anchor - address < 0xFFFFFFFFull)
    return static_cast<U32>(g_anchor - address);
  return length;
}

void SetDasmAnchorAddr(U64 address) { g_anchor = address; }

// ---- program-file values -----------------------------------------------------------------------------

I32 GetProgramCodeEndian() { return g_programCodeEndian; }

int ReadImage(U64 address, U32 length, U8* bytes) {
  if (!bytes) return -1;
  if (length == 0) return 0;
  // Keeps address + length below from wrapping past the top of the address space.
  if (address > ALL_ONES - length) return -1;
  const U8* data = ELF_GetFileImageData(address, address + length);
  if (!data) return -1;
  std::memcpy(bytes, data, length);
  return static_cast<int>(length);
}

int ReadImageValue(U64 address, U32 size, U64* value) {
  if (!value || (size != 1 && size != 2 && size != 4 && size != 8)) return -1;
  U8 b[8] = {};
  if (ReadImage(address, size, b) != static_cast<int>(size)) return -1;
  const bool big = g_programCodeEndian == 1;
  auto assemble = [&](const U8* p, U32 n, bool bigEndian) {
    U64 v = 0;
    // Byte i of the value comes from the front or the back of the buffer: the bytes 12 34 (hex)
    // give 0x3412 in little-endian and 0x1234 in big-endian order.
    for (U32 i = 0; i < n; ++i) v |= static_cast<U64>(p[bigEndian ? n - 1 - i : i]) << (8 * i);
    return v;
  };
  if (size == 8)
    *value = big ? (assemble(b, 4, false) << 32) | assemble(b + 4, 4, false) : assemble(b, 8, false);
  else
    *value = assemble(b, size, big && size != 1);
  return 0;
}

I32 FindElfSymbolAt(U64 address, U8 exact, I32 type) {
  ELF_FILE* file = ProgramFile();
  if (!file || ELF_IsOpening() || ELF_IsClosing()) return -1;
  const U32 alignment = GetInstAlignment();
  const bool function = type == 2 || type == 13;
  U64 key = address;
  // Function look-ups round down to the instruction alignment, so with alignment 2 the address
  // 0x8001 searches for 0x8000. Other types search for the address as given.
  if (function && key != ALL_ONES) key -= key % alignment;
  const U64 fileAddr = ELF_UnrelocateAddr(key, 1);
  const I32 index = function ? ELF_FindElfSymbolByAddr(file, fileAddr, exact != 0)
                             : ELF_FindElfSymbolAt(file, fileAddr, exact != 0, static_cast<U32>(type));
  if (index < 0) return -1;
  if (exact) {
    const ELF_SYMBOL* sym = ELF_GetElfSymbol(file, static_cast<U32>(index));
    if (!sym) return -1;
    U64 value = ELF_RelocateAddr(sym->st_value, 1, 0);
    // The symbol's value is rounded like the key; otherwise a function symbol with its low bit set
    // could never match exactly.
    if (function && value != ALL_ONES) value -= value % alignment;
    if (value != key) return -1;
  }
  return index;
}

int GetVectorTableAddr(U64* address) {
  if (!address) return -1;
  const U64 base = g_stats.LowestAddr;
  U64 best = ALL_ONES;
  ELF_FILE* file = ProgramFile();
  const U32 sections = file ? ELF_GetSectionCount(file) : 0;
  for (U32 i = 0; i < sections; ++i) {
    const U64 addr = ELF_RelocateAddr(ELF_GetSectionAddr(file, i), 1, 0);
    // Skips sections below the lowest image address and those that are not program data, such as
    // .bss.
    if (addr < base || ELF_GetSectionType(file, i) != SHT_PROGBITS_TYPE) continue;
    bool candidate = (ELF_GetSectionFlags(file, i) & SHF_EXECINSTR_FLAG) != 0;
    if (!candidate) {
      const char* name = ELF_GetSectionName(file, i);
      // Compared in lower case, so a section named "MyVectors" qualifies without being executable.
      const QByteArray lower = QByteArray(name ? name : "").left(999).toLower();
      candidate = lower.contains("vector") || lower.contains(".interrupts");
    }
    // The lowest candidate wins: with vectors at 0x400 and code at 0x800 the answer is 0x400. With
    // no candidate the lowest image address is used, and the result is still 0.
    if (candidate) best = std::min(best, addr);
  }
  *address = best != ALL_ONES ? best : base;
  return 0;
}

int GetProgramInfoFromPlugin(U32* dataEndian, I32* codeEndian) {
  ELF_FILE* file = ProgramFile();
  const auto info = Core_State().API.pfGetProgramInfo;
  if (!file || !info || !ELF_GetFileImage(file)) return -1;
  // Passes on the plug-in's own result and leaves the stored byte orders unchanged, unlike
  // AllocMappingCaches.
  return info(52, ELF_GetFileImage(file), dataEndian, codeEndian);
}

int FindCodeSection(U64 address, U64* start, U64* end) {
  ELF_FILE* file = ProgramFile();
  if (!file) return -1;
  const ELF_SECTION_RANGE* e = FindSection(file->codeIndex, ELF_UnrelocateAddr(address, 1));
  if (!e) return -1;
  // The section is found by file address but reported in run-time addresses, so the start is
  // relocated and the end is counted from it, saturating at all ones.
  const U64 first = ELF_RelocateAddr(e->addr, 1, 0);
  if (start) *start = first;
  if (end) *end = e->size > ALL_ONES - first ? ALL_ONES : first + e->size;
  return 0;
}

}  // namespace Core
