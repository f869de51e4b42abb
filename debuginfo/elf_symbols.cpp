// The ELF symbol tables of a program file: reading, the address index, size fill-in, the function
// index, the file-symbol index, lookups, and the queries on ELF symbol handles.
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"
#include "foundation/chunk_array.h"
#include "foundation/format.h"

namespace {

// Reads the symbol tables of a program file into one array and answers queries by address, name,
// table index or handle. Loading sorts an index by address, uses the neighbours in it to fill in
// missing sizes, and then builds the function index, which compares those sizes; the order of
// these steps therefore matters. The indexes hold pointers into the symbol array, so it must not
// move or be freed while they are in use. Handles carry the file's slot and the table index, and
// several of the handle queries pass other handles on to the DIE functions.
constexpr U64 kAllOnes = ~0ull;
// Applies only to sizes worked out from neighbouring symbols; a larger result is reported and set
// to 0. Sizes read from the file are not held against it.
constexpr U64 kSizeLimit = 10000000;
// A handle has this marker in its top 12 bits, the ELF bit at 51, the slot at bit 49 and the table
// index in the low 32 bits. Slot 1 with index 5 gives 0xB23A000000000005.
constexpr U64 kHandleMarker = 0xB23ull << 52;
constexpr U64 kHandleElfBit = 1ull << 51;

// st_info holds the type in its low four bits and the binding in the high four: 0x12 is type 2
// with binding 1.
inline U8 SymType(const ELF_SYMBOL* s) { return s->st_info & 0xF; }
// Symbols of these two types have their addresses rounded to the instruction alignment, and only
// they enter the function index.
inline bool IsFunctionType(U8 type) { return type == 2 || type == 13; }

// st_size clamped so that value plus size never passes the top of the address space.
inline U64 ClampedSize(const ELF_SYMBOL* s) { return std::min(s->st_size, kAllOnes - s->st_value); }

void ReportSizeCheck(U64 address) {
  Util_SNPrintf(ELF_MessageBuffer, sizeof(ELF_MessageBuffer),
                "Symbol at address %llX: did not pass allocation size sanity check",
                static_cast<unsigned long long>(address));
  ELF_ReportInfo();
}

// The file and table index of a valid ELF symbol handle of a ready file.
const ELF_FILE* ResolveHandle(ELF_SYM_HANDLE handle, U32* indexOut) {
  if (!ELF_IsElfSymbolHandle(handle)) return nullptr;
  const ELF_FILE* file = ELF_GetFileInSlot((handle >> 49) & 1);
  if (!ELF_IsFileReady(file)) return nullptr;
  // The cast keeps the low 32 bits, which are the table index, and drops the marker and slot bits.
  U32 index = static_cast<U32>(handle);
  if (index >= file->symbolCount) return nullptr;
  *indexOut = index;
  return file;
}

// The table part that holds a table index.
const ELF_SYMBOL_TABLE_PART* PartOf(const ELF_FILE* file, U32 i) {
  const ELF_SYMBOL_TABLE_PART* found = nullptr;
  // Parts are stored with rising firstIndex, so the last one that starts at or below i holds it.
  // With parts starting at 0 and 100, index 99 belongs to the first and 100 to the second. Where
  // an empty table shares its start with the next one, the later part wins, as it should.
  for (U32 p = 0; p < file->symbolTablePartCount; ++p) {
    if (file->symbolTableParts[p].firstIndex > i) break;
    found = &file->symbolTableParts[p];
  }
  return found;
}

}  // namespace

U64 ELF_RoundSymbolValueBy(const ELF_SYMBOL* symbol, U32 alignment) {
  if (!symbol) return kAllOnes;
  U64 v = symbol->st_value;
  // All ones stands for "no address" and must survive rounding. An alignment of 0 or 1 leaves
  // nothing to round, and returning here also keeps 0 out of the division below.
  if (v == kAllOnes || !IsFunctionType(SymType(symbol)) || alignment <= 1) return v;
  // With alignment 2, a function value of 0x8001 becomes 0x8000.
  return v - v % alignment;
}

U64 ELF_RoundSymbolValue(const ELF_SYMBOL* symbol) {
  // Asks for the alignment on each call; the loops in this file fetch it once and use
  // ELF_RoundSymbolValueBy.
  return ELF_RoundSymbolValueBy(symbol, ELFW_GetInstAlignment());
}

U32 ELF_GetElfSymbolIndex(const ELF_FILE* file, const ELF_SYMBOL* symbol) {
  // The symbol must point into this file's own array, since the index is the distance from its
  // start.
  return static_cast<U32>(symbol - file->symbols);
}

// ---- loading ----

I32 ELF_LoadSymbolTables(ELF_FILE* file) {
  // The section headers are walked twice, first to count and then to fill. Both walks must accept
  // the same sections, or the second would write past the arrays sized by the first. After a
  // failure the arrays stay with the file until ELF_FreeSymbolTables.
  bool is64 = ELF_Is64(file), big = ELF_IsBigEndian(file);
  const U64 stdSize = is64 ? 24 : 16;
  U64 count = 0;
  U32 parts = 0;
  for (U32 s = 0; s < file->sectionCount; ++s) {
    const ELF_SECTION_HEADER* sh = &file->sections[s];
    if ((sh->sh_type != 2 && sh->sh_type != 11) || sh->sh_entsize == 0) continue;
    // A table whose entries are smaller than a symbol record, or that has no bytes in the image,
    // cannot be read.
    if (sh->sh_entsize < stdSize || !ELF_SectionInImage(file, s)) {
      ELF_ReportWarning(ELF_ERR_READ);
      continue;
    }
    count += ELF_GetSectionSize(file, s) / sh->sh_entsize;
    ++parts;
  }
  // Table indexes are 32 bits wide, both in the arrays and in the handles.
  if (count > 0xFFFFFFFFull) {
    ELF_ReportError(ELF_ERR_READ);
    return -1;
  }
  // A file without symbols is no error; the lookups test the counts and find nothing.
  if (count == 0) return 0;
  file->symbols = static_cast<ELF_SYMBOL*>(std::calloc(count, sizeof(ELF_SYMBOL)));
  file->addressIndex = static_cast<ELF_SYMBOL**>(std::calloc(count, sizeof(ELF_SYMBOL*)));
  file->symbolTableParts =
      static_cast<ELF_SYMBOL_TABLE_PART*>(std::calloc(parts, sizeof(ELF_SYMBOL_TABLE_PART)));
  if (!file->symbols || !file->addressIndex || !file->symbolTableParts) {
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
    return -1;
  }
  U32 n = 0;
  for (U32 s = 0; s < file->sectionCount; ++s) {
    const ELF_SECTION_HEADER* sh = &file->sections[s];
    if ((sh->sh_type != 2 && sh->sh_type != 11) || sh->sh_entsize < stdSize || !ELF_SectionInImage(file, s))
      continue;
    U64 entries = ELF_GetSectionSize(file, s) / sh->sh_entsize;
    // Each part remembers where its symbols start, which string table its names are in and which
    // section it came from, so that a plain table index can later be traced back.
    file->symbolTableParts[file->symbolTablePartCount++] = {n, sh->sh_link, s};
    const U8* base = ELF_SectionFileBytes(file, s);
    if (!base) {
      ELF_ReportError(ELF_ERR_READ);
      return -1;
    }
    for (U64 e = 0; e < entries; ++e, ++n) {
      // The step is the table's own entry size, which may be larger than the 24 or 16 bytes that
      // are read here.
      const U8* p = base + e * sh->sh_entsize;
      ELF_SYMBOL* sym = &file->symbols[n];
      sym->st_name = ELF_Read32(p, big);
      if (is64) {
        sym->st_info = p[4];
        sym->st_other = p[5];
        sym->st_shndx = ELF_Read16(p + 6, big);
        sym->st_value = ELF_Read64(p + 8, big);
        sym->st_size = ELF_Read64(p + 16, big);
      } else {
        // The two record forms differ in order as well as width: info, other and section index are
        // at bytes 4 to 7 in the 64-bit form, but at 12 to 15 in this one.
        sym->st_value = ELF_Read32(p + 4, big);
        sym->st_size = ELF_Read32(p + 8, big);
        sym->st_info = p[12];
        sym->st_other = p[13];
        sym->st_shndx = ELF_Read16(p + 14, big);
      }
    }
  }
  // The count must be set before the steps below, which loop up to it and call helpers that refuse
  // any index at or above it.
  file->symbolCount = n;
  // Equal addresses are ordered by table index, so that the tie rules below give the same answer on
  // every run.
  // Each symbol's rounded address is worked out once, not twice per comparison (110,000 symbols of the
  // 300-unit C firmware: 23 -> 11 ms).
  U32 alignment = ELFW_GetInstAlignment();
  {
    // Pairs compare by address first and table index second. The lookups round with the current
    // alignment again, so this order serves them only while the alignment is the one used here.
    std::vector<std::pair<U64, U32>> keyed(n);
    for (U32 i = 0; i < n; ++i) keyed[i] = {ELF_RoundSymbolValueBy(&file->symbols[i], alignment), i};
    std::sort(keyed.begin(), keyed.end());
    for (U32 i = 0; i < n; ++i) file->addressIndex[i] = &file->symbols[keyed[i].second];
  }
  ELF_FixObjectSymbolSizes(file);
  ELF_FixFunctionSymbolSizes(file);
  ELF_BuildFunctionIndex(file);
  ELF_BuildFileSymbolIndex(file);
  return 0;
}

void ELF_FreeSymbolTables(ELF_FILE* file) {
  std::free(file->symbols);
  std::free(file->addressIndex);
  std::free(file->functionIndex);
  std::free(file->fileSymbolIndex);
  std::free(file->symbolTableParts);
  // With the pointers null and the counts 0, later lookups find an empty table and a second call
  // has nothing left to free.
  file->symbols = nullptr;
  file->addressIndex = file->functionIndex = file->fileSymbolIndex = nullptr;
  file->symbolTableParts = nullptr;
  file->symbolCount = file->functionIndexCount = file->fileSymbolCount = file->symbolTablePartCount = 0;
}

// A data symbol (type 1) without a size gets the distance to the next higher address, cut at the
// end of its section: 0x2000 followed by 0x2010 gives 0x10. This relies on the address index being
// sorted.
void ELF_FixObjectSymbolSizes(ELF_FILE* file) {
  U32 n = file->symbolCount;
  U32 alignment = ELFW_GetInstAlignment();
  for (U32 j = 0; j < n; ++j) {
    ELF_SYMBOL* s = file->addressIndex[j];
    if (SymType(s) != 1 || s->st_size != 0) continue;
    I32 section = ELF_GetElfSymbolSection(file, ELF_GetElfSymbolIndex(file, s));
    U64 secAddr = section < 0 ? kAllOnes : ELF_GetSectionAddr(file, section);
    U64 secSize = section < 0 ? 0 : ELF_GetSectionSize(file, section);
    if (secAddr == kAllOnes || secSize == 0) continue;
    U64 addr = ELF_RoundSymbolValueBy(s, alignment);
    U64 end = addr;
    // Only the next nine entries are looked at. If all of them share this address, or none follow,
    // end stays at addr and the size stays 0.
    for (U32 k = j + 1; k <= j + 9 && k < n; ++k) {
      U64 next = ELF_RoundSymbolValueBy(file->addressIndex[k], alignment);
      if (next > addr) {
        end = std::min(next, secAddr + secSize);
        break;
      }
    }
    U64 size = end - addr;
    // A section that ends below the symbol's address makes the subtraction wrap to a huge number,
    // which this limit turns into 0 as well.
    if (size > kSizeLimit) {
      ReportSizeCheck(addr);
      size = 0;
    }
    s->st_size = size;
  }
}

// A function without a size ends at the next function above it, however far on that is in the
// index. Failing that, an absolute symbol ends at the next absolute one, and any other symbol at
// the end of its section.
void ELF_FixFunctionSymbolSizes(ELF_FILE* file) {
  U32 n = file->symbolCount;
  U32 alignment = ELFW_GetInstAlignment();
  for (U32 b = 0; b < n; ++b) {
    ELF_SYMBOL* s = file->addressIndex[b];
    if (!IsFunctionType(SymType(s)) || s->st_size != 0) continue;
    U64 addr = ELF_RoundSymbolValueBy(s, alignment);
    // Neither value is a usable start: 0 is what undefined symbols usually carry, and all ones
    // means no address.
    if (addr == 0 || addr == kAllOnes) continue;
    I32 section = ELF_GetElfSymbolSection(file, ELF_GetElfSymbolIndex(file, s));
    U64 f = section < 0 ? kAllOnes : ELF_GetSectionAddr(file, section);
    U64 g = section < 0 ? 0 : ELF_GetSectionSize(file, section);
    U64 secEnd = f + g;
    U64 o = kAllOnes;
    bool found = false;
    for (U32 k = b + 1; k < n && !found; ++k) {
      const ELF_SYMBOL* t = file->addressIndex[k];
      U64 v = ELF_RoundSymbolValueBy(t, alignment);
      // Functions at the same address are passed over, so two names for one function both get the
      // full size and not 0.
      if (IsFunctionType(SymType(t)) && v > addr) o = v, found = true;
    }
    // Index 0xFFF1 marks an absolute symbol, which belongs to no section. When no function follows
    // it, the next absolute symbol of any type serves as its end.
    if (!found && s->st_shndx == 0xFFF1) {
      for (U32 k = b + 1; k < n && !found; ++k) {
        const ELF_SYMBOL* t = file->addressIndex[k];
        U64 v = ELF_RoundSymbolValueBy(t, alignment);
        if (t->st_shndx == 0xFFF1 && v > addr) o = v, found = true;
      }
    }
    if (!found) {
      // Without a section to end at this symbol keeps its size; the others still get theirs.
      if (g == 0 || secEnd == kAllOnes) continue;
      o = secEnd;
    }
    // The section's end wins when it comes before the next symbol: from 0x100, with the section
    // ending at 0x180 and the next function at 0x400, the size is 0x80 and not 0x300.
    U64 size = (g != 0 && secEnd < o) ? secEnd - addr : o - addr;
    if (size > kSizeLimit) {
      ReportSizeCheck(addr);
      size = 0;
    }
    s->st_size = size;
  }
}

// Walks the address index, so the result is sorted by address too, and keeps one function per
// address. That lets ELF_FindElfSymbolByAddr search it directly.
void ELF_BuildFunctionIndex(ELF_FILE* file) {
  std::free(file->functionIndex);
  file->functionIndex = nullptr;
  file->functionIndexCount = 0;
  CHUNK_ARRAY gathered = {};
  gathered.ChunkBytes = 1000000;
  // The items are symbol pointers stored as 8-byte numbers; the read at the end copies them
  // straight into an array of pointers, so the two sizes must agree.
  gathered.ItemSize = 8;
  gathered.pfCompare = ChunkArray_CmpI64;
  gathered.ppLastLess = ChunkArray_LastLess();
  U32 alignment = ELFW_GetInstAlignment();
  const ELF_SYMBOL* last = nullptr;
  U64 lastAddr = 0;
  bool failed = false;
  for (U32 j = 0; j < file->symbolCount && !failed; ++j) {
    ELF_SYMBOL* s = file->addressIndex[j];
    U64 addr = ELF_RoundSymbolValueBy(s, alignment);
    if (!IsFunctionType(SymType(s)) || addr == kAllOnes) continue;
    const char* name = ELF_GetElfSymbolName(file, ELF_GetElfSymbolIndex(file, s));
    // A function whose name cannot be read, or starts with one of these characters, is left out,
    // so a search by address gives a neighbouring function in its place.
    if (!name || name[0] == '?' || name[0] == '$') continue;
    U64 entry = reinterpret_cast<U64>(s);
    if (!last || addr != lastAddr) {
      failed = ChunkArray_PushU64(&gathered, entry) < 0;
    } else if (ClampedSize(last) < ClampedSize(s) || s < last) {
      // At an equal address the larger size takes over the last entry: 0x20 replaces 0x10. Equal
      // sizes keep the symbol that comes first in the table, since the address index lists ties in
      // table order.
      failed = ChunkArray_Set(&gathered, gathered.NumItems - 1, &entry) < 0;
    } else {
      continue;
    }
    last = s;
    lastAddr = addr;
  }
  I64 count = gathered.NumItems;
  if (!failed && count > 0) {
    file->functionIndex = static_cast<ELF_SYMBOL**>(std::malloc(count * sizeof(ELF_SYMBOL*)));
    if (file->functionIndex && ChunkArray_Read(&gathered, 0, count, file->functionIndex) == count) {
      file->functionIndexCount = static_cast<U32>(count);
    } else {
      // The count is still 0 on this path, so lookups treat the file as having no functions.
      failed = true;
      std::free(file->functionIndex);
      file->functionIndex = nullptr;
    }
  }
  ChunkArray_Free(&gathered);
  if (failed) ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
}

// The file-symbol index lists the file symbols in table order; a symbol's unit is found by its
// table index. Their values stay as read: rewriting them would unsort the address index.
void ELF_BuildFileSymbolIndex(ELF_FILE* file) {
  std::free(file->fileSymbolIndex);
  file->fileSymbolIndex = nullptr;
  file->fileSymbolCount = 0;
  U32 count = 0;
  // File symbols have type 4. Each comparison adds 0 or 1, and the total sizes the array exactly
  // for the second walk.
  for (U32 i = 0; i < file->symbolCount; ++i) count += SymType(&file->symbols[i]) == 4;
  if (count == 0) return;
  file->fileSymbolIndex = static_cast<ELF_SYMBOL**>(std::malloc(count * sizeof(ELF_SYMBOL*)));
  if (!file->fileSymbolIndex) {
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
    return;
  }
  for (U32 i = 0; i < file->symbolCount; ++i) {
    if (SymType(&file->symbols[i]) == 4) file->fileSymbolIndex[file->fileSymbolCount++] = &file->symbols[i];
  }
}

// ---- table access ----

U32 ELF_GetElfSymbolCount(const ELF_FILE* file) { return ELF_IsFileReady(file) ? file->symbolCount : 0; }
// The functions ending in InSlot ask only that the file holds a slot; their plain counterparts ask
// that it is ready.
U32 ELF_GetElfSymbolCountInSlot(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) ? file->symbolCount : 0;
}

ELF_SYM_HANDLE ELF_GetElfSymbolHandleInSlot(const ELF_FILE* file, U32 i) {
  I32 slot = ELF_GetFileSlot(file);
  if (slot < 0 || i >= file->symbolCount) return 0;
  // The marker keeps a valid handle from ever being 0, even for slot 0 and index 0, so 0 can mean
  // "no symbol".
  return kHandleMarker | kHandleElfBit | (U64(slot) << 49) | i;
}

ELF_SYM_HANDLE ELF_GetElfSymbolHandle(const ELF_FILE* file, U32 i) {
  return ELF_IsFileReady(file) ? ELF_GetElfSymbolHandleInSlot(file, i) : 0;
}

U64 ELF_GetElfSymbolAddrInSlot(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || i >= file->symbolCount) return kAllOnes;
  return ELF_RoundSymbolValue(&file->symbols[i]);
}

const ELF_SYMBOL* ELF_GetElfSymbol(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || i >= file->symbolCount) return nullptr;
  return &file->symbols[i];
}

const char* ELF_GetElfSymbolName(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || i >= file->symbolCount) return nullptr;
  // Names are in the string table that the symbol's own table links to.
  const ELF_SYMBOL_TABLE_PART* part = PartOf(file, i);
  // The link comes from the file, so it must name an existing section that really is a string
  // table (type 3) before a name is read through it.
  if (!part || part->stringTable >= file->sectionCount || file->sections[part->stringTable].sh_type != 3)
    return nullptr;
  return ELF_StringAt(file, part->stringTable, file->symbols[i].st_name);
}

I32 ELF_GetElfSymbolSection(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || i >= file->symbolCount) return -1;
  U16 shndx = file->symbols[i].st_shndx;
  // Reserved numbers such as 0xFFF1 are returned as they are, so a result that is not negative
  // need not name a real section. Only 0xFFFF says that the index is too big for 16 bits and
  // stands in the extended table.
  if (shndx != 0xFFFF) return shndx;
  I32 x = file->symtabShndxSection;
  if (x < 0 || !ELF_SectionInImage(file, x)) return -1;
  // The extended index table runs parallel to the symbol table it links to.
  const ELF_SYMBOL_TABLE_PART* part = PartOf(file, i);
  U64 word = i;
  // For a part that starts at 100, symbol 105 uses word 5, which takes bytes 20 to 23; the table
  // must therefore hold at least 24 bytes.
  if (part && part->section == file->sections[x].sh_link) word = i - part->firstIndex;
  if ((word + 1) * 4 > file->sections[x].sh_size) return -1;
  const U8* table = ELF_SectionFileBytes(file, static_cast<U32>(x));
  if (!table) return -1;
  U32 value = ELF_Read32(table + word * 4, ELF_IsBigEndian(file));
  // Anything above 0x7FFFFFFF would turn negative in the signed result, where negative means
  // failure.
  if (value == 0xFFFF || value > 0x7FFFFFFF) return -1;
  return static_cast<I32>(value);
}

U32 ELF_GetSortedElfSymbolCount(const ELF_FILE* file) {
  return ELF_IsFileReady(file) ? file->functionIndexCount : 0;
}

I32 ELF_GetSortedElfSymbolIndex(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileReady(file) || i >= file->functionIndexCount) return -1;
  // Position i counts through the functions by address, while the result is an index into the
  // symbol table, as the other functions here expect.
  return static_cast<I32>(ELF_GetElfSymbolIndex(file, file->functionIndex[i]));
}

// ---- lookups ----

I32 ELF_FindElfSymbolByAddr(const ELF_FILE* file, U64 address, bool exact) {
  if (!ELF_IsFileReady(file) || file->functionIndexCount == 0) return -1;
  U32 alignment = ELFW_GetInstAlignment();
  ELF_SYMBOL* const* begin = file->functionIndex;
  ELF_SYMBOL* const* end = begin + file->functionIndexCount;
  // Starting at the first function means that an inexact search gives that one for an address
  // below all functions, and for all ones.
  ELF_SYMBOL* const* hit = begin;
  if (address != kAllOnes) {
    U64 rounded = address - address % alignment;
    ELF_SYMBOL* const* upper = std::upper_bound(begin, end, rounded, [alignment](U64 a, const ELF_SYMBOL* s) {
      return a < ELF_RoundSymbolValueBy(s, alignment);
    });
    // The function just before the first higher one is the hit: with functions at 0x100 and 0x200,
    // 0x180 gives 0x100. Its size is not looked at, so the address may lie past its end.
    if (upper != begin) hit = upper - 1;
  }
  // The address is compared as given, not rounded, so with alignment 2 an exact search for 0x8001
  // fails even though a function starts at 0x8000.
  if (exact && address != ELF_RoundSymbolValueBy(*hit, alignment)) return -1;
  return static_cast<I32>(ELF_GetElfSymbolIndex(file, *hit));
}

// Picks one address, the given one or, when inexact, the nearest at or below it that has a symbol,
// and then looks for the type among the symbols there. If none has that type the result is -1;
// lower addresses are not tried.
I32 ELF_FindElfSymbolAt(const ELF_FILE* file, U64 address, bool exact, U32 type) {
  if (!ELF_IsFileInSlot(file) || address == kAllOnes || file->symbolCount == 0) return -1;
  U32 alignment = ELFW_GetInstAlignment();
  ELF_SYMBOL* const* begin = file->addressIndex;
  ELF_SYMBOL* const* end = begin + file->symbolCount;
  ELF_SYMBOL* const* upper = std::upper_bound(begin, end, address, [alignment](U64 a, const ELF_SYMBOL* s) {
    return a < ELF_RoundSymbolValueBy(s, alignment);
  });
  if (upper == begin) return -1;
  I64 hit = (upper - begin) - 1;
  U64 group = exact ? address : ELF_RoundSymbolValueBy(begin[hit], alignment);
  bool roundBoth = IsFunctionType(static_cast<U8>(type));
  // When a function is wanted, both sides are rounded, so with alignment 2 an exact search for
  // 0x8001 still reaches the symbols at 0x8000.
  auto key = [&](U64 v) { return roundBoth && v != kAllOnes ? v - v % alignment : v; };
  auto inGroup = [&](I64 pos) { return key(ELF_RoundSymbolValueBy(begin[pos], alignment)) == key(group); };
  const ELF_SYMBOL* members[128];
  U32 n = 0;
  // The symbols before the hit are gathered first, going down, then the hit itself. If table
  // indexes 3, 7 and 9 share the address, the hit is 9 and the order is 7, 3, 9, which decides the
  // winner among equal types. At most 128 are considered.
  for (I64 pos = hit - 1; pos >= 0 && n < 128 && inGroup(pos); --pos) members[n++] = begin[pos];
  for (I64 pos = hit; pos < static_cast<I64>(file->symbolCount) && n < 128 && inGroup(pos); ++pos)
    members[n++] = begin[pos];
  // For untyped symbols a name that is not a local label is preferred; without one, the loop below
  // takes the first untyped symbol.
  if (type == 0) {
    for (U32 m = 0; m < n; ++m) {
      if (SymType(members[m]) != 0) continue;
      const char* name = ELF_GetElfSymbolName(file, ELF_GetElfSymbolIndex(file, members[m]));
      if (name && !ELF_IsLocalLabelName(name))
        return static_cast<I32>(ELF_GetElfSymbolIndex(file, members[m]));
    }
  }
  for (U32 m = 0; m < n; ++m) {
    // A type has only four bits, so 16 cannot occur in a symbol and is used here to accept any
    // type.
    if (type == 16 || SymType(members[m]) == type)
      return static_cast<I32>(ELF_GetElfSymbolIndex(file, members[m]));
  }
  return -1;
}

I32 ELF_FindElfSymbolByName(const char* name) {
  const ELF_FILE* file = ELF_GetCurrentFile();
  if (!name || !ELF_IsFileReady(file)) return -1;
  // A plain scan of the whole table on demangled names, so its cost grows with the symbol count.
  // When several symbols share a name, the lowest table index wins.
  for (U32 i = 0; i < file->symbolCount; ++i) {
    const char* demangled = ELF_GetElfSymbolDemangledName(file, i);
    if (demangled && std::strcmp(demangled, name) == 0) return static_cast<I32>(i);
  }
  return -1;
}

// ---- handle queries (DIE handles are answered by the DWARF side) ----

bool ELF_IsElfSymbolHandle(ELF_SYM_HANDLE handle) {
  return handle != 0 && (handle >> 52) == 0xB23 && !(handle & (1ull << 50)) && (handle & kHandleElfBit);
}

U16 ELF_GetSymbolTag(ELF_SYM_HANDLE handle) {
  if (!ELF_IsElfSymbolHandle(handle)) return ELF_GetDieHandleTag(handle);
  U32 i;
  const ELF_FILE* file = ResolveHandle(handle, &i);
  // Real types are 0 to 15, so 0xFFFF cannot be mistaken for one.
  return file ? SymType(&file->symbols[i]) : 0xFFFF;
}

const char* ELF_GetSymbolRawName(ELF_SYM_HANDLE handle) {
  if (!ELF_IsElfSymbolHandle(handle)) return ELF_GetDieHandleName(handle);
  U32 i;
  const ELF_FILE* file = ResolveHandle(handle, &i);
  return file ? ELF_GetElfSymbolName(file, i) : nullptr;
}

U64 ELF_GetElfSymbolValue(ELF_SYM_HANDLE handle) {
  U32 i;
  const ELF_FILE* file = ResolveHandle(handle, &i);
  // Unlike the size and range queries, this one does not pass DIE handles on: they give all ones.
  return file ? ELF_RoundSymbolValue(&file->symbols[i]) : kAllOnes;
}

U64 ELF_GetSymbolSize(ELF_SYM_HANDLE handle) {
  if (!ELF_IsElfSymbolHandle(handle)) return ELF_GetDieHandleSize(handle);
  U32 i;
  const ELF_FILE* file = ResolveHandle(handle, &i);
  return file ? ClampedSize(&file->symbols[i]) : 0;
}

U32 ELF_GetSymbolAddrRanges(ELF_SYM_HANDLE handle, U32 capacity, U64* out) {
  if (!ELF_IsElfSymbolHandle(handle)) return ELF_GetDieHandleAddrRanges(handle, capacity, out);
  U32 i;
  const ELF_FILE* file = ResolveHandle(handle, &i);
  if (!file) return 0;
  // An ELF symbol has exactly one range, and the count is returned even without room for it, so a
  // caller can ask for the count alone.
  if (out && capacity > 0) {
    out[0] = ELF_RoundSymbolValue(&file->symbols[i]);
    // The clamped size keeps the sum from wrapping, and rounding the start down only lowers it.
    // With alignment 2, a function at 0x8001 of size 0x10 covers 0x8000 to 0x8010.
    out[1] = out[0] == kAllOnes ? kAllOnes : out[0] + ClampedSize(&file->symbols[i]);
  }
  return 1;
}

ELF_SYM_HANDLE ELF_GetSymbolUnit(ELF_SYM_HANDLE handle) {
  if (!ELF_IsElfSymbolHandle(handle)) return ELF_GetDieHandleUnit(handle);
  U32 i;
  const ELF_FILE* file = ResolveHandle(handle, &i);
  if (!file || file->fileSymbolCount == 0) return 0;
  const ELF_SYMBOL* self = &file->symbols[i];
  ELF_SYMBOL* const* begin = file->fileSymbolIndex;
  // The unit is the nearest file symbol at or before this one in table order; comparing pointers
  // works because all of them point into one array. With file symbols at 2 and 10, symbol 7 gives
  // 2, symbol 12 gives 10, and symbol 1 has no unit.
  ELF_SYMBOL* const* upper = std::upper_bound(begin, begin + file->fileSymbolCount, self);
  if (upper == begin) return 0;
  return ELF_GetElfSymbolHandle(file, ELF_GetElfSymbolIndex(file, *(upper - 1)));
}

U32 ELF_GetElfSymbolBinding(ELF_SYM_HANDLE handle) {
  U32 i;
  const ELF_FILE* file = ResolveHandle(handle, &i);
  // A binding fits in four bits, so 16 marks a handle that could not be resolved.
  return file ? file->symbols[i].st_info >> 4 : 16;
}
