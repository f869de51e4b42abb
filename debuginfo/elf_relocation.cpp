// The symbol relocation table (address ranges moved by an offset because the program runs at
// another address than it was linked for) and the relocation sections of a program file.
#include <algorithm>
#include <cstdlib>

#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"

// Keeps a module-wide table of address ranges with offsets, moves addresses forward and back
// through it, and looks up entries in the relocation sections of the current file. A range is
// given as text, resolved to a start and an end, and appended; one that does not resolve stays in
// the table and can be tried again once a file is there to search. The first matching entry
// decides, so the order of adding matters where ranges overlap. The symbol span is worked out from
// relocated addresses and therefore has to be computed again after the table changes. The section
// lookups go from a code address to its section, to the relocation section for it, to the entry
// and at last to the symbol.
ELF_SYMBOL_SPAN ELF_SymbolSpan = {~0ull, 0, 0};

namespace {

constexpr U64 kAllOnes = ~0ull;
// 128 signed bits hold the sum or difference of any U64 and any I64, so comparisons do not wrap.
// Moving 0x10 by -0x20 gives -0x10, which can then be recognised and refused.
typedef __int128 I128;

// address + offset when that stays inside [0, 2^64); false otherwise.
bool ApplyOffset(U64 address, I64 offset, U64* out) {
  I128 r = static_cast<I128>(address) + offset;
  if (r < 0 || r > static_cast<I128>(kAllOnes)) return false;
  *out = static_cast<U64>(r);
  return true;
}

// Parses an unsigned number in C notation (0x hexadecimal, leading 0 octal, else decimal).
U64 ParseNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  // Text without a number yields 0, which looks the same as a written 0.
  return std::strtoull(text, nullptr, 0);
}

}  // namespace

U32 ELF_GetRelocRangeCount() { return ELF_State.relocCount; }

// The pointer goes into the table itself, so it is valid only until the next ELF_AddRelocRange,
// which may move the table, or ELF_ClearRelocRanges.
const ELF_RELOC_RANGE* ELF_GetRelocRange(U32 i) {
  return i < ELF_State.relocCount ? &ELF_State.relocs[i] : nullptr;
}

void ELF_ClearRelocRanges() {
  std::free(ELF_State.relocs);
  ELF_State.relocs = nullptr;
  ELF_State.relocCount = ELF_State.relocCapacity = 0;
}

// Tries the readings in a fixed order: empty, "*", two numbers with a dash, section name, symbol
// name. A section therefore wins over a symbol of the same name, and a name with a dash in it is
// read as numbers. On failure the old bounds stay, except for a pair of zeros, which clears them.
I32 ELF_ResolveRelocRange(ELF_RELOC_RANGE* entry) {
  if (!entry) return -1;
  // The text may fill its field without a terminator, so it is copied and terminated here. The
  // copy can also be cut at the dash while the entry keeps its full text for a later attempt.
  char spec[65];
  size_t len = strnlen(entry->spec, sizeof(entry->spec));
  std::memcpy(spec, entry->spec, len);
  spec[len] = 0;
  if (len == 0) return 0;
  if (std::strcmp(spec, "*") == 0) {
    entry->start = 0;
    entry->end = 0xFFFFFFFFFFFFFFFEull;
    return 0;
  }
  if (char* dash = std::strchr(spec, '-')) {
    *dash = 0;
    U64 start = ParseNumber(spec), end = ParseNumber(dash + 1);
    // "0x1000-0x2000" gives these bounds, with the end exclusive. Two zeros are refused, which
    // also catches text where neither side is a number.
    if (start == 0 && end == 0) {
      entry->start = entry->end = 0;
      return -1;
    }
    entry->start = start;
    entry->end = end;
    return 0;
  }
  ELF_FILE* file = ELF_GetCurrentFile();
  I32 section = ELF_FindSectionInCurrentFile(spec);
  if (section >= 0) {
    entry->start = ELF_GetSectionAddr(file, section);
    entry->end = entry->start + ELF_GetSectionSize(file, section);
    return 0;
  }
  I32 symbol = ELF_FindElfSymbolByName(spec);
  if (symbol >= 0) {
    U64 range[2];
    if (ELF_GetSymbolAddrRanges(ELF_GetElfSymbolHandle(file, symbol), 1, range) == 0 || range[0] == kAllOnes)
      return -1;
    entry->start = range[0];
    entry->end = range[1];
    return 0;
  }
  return -1;
}

void ELF_AddRelocRange(const char* spec, I64 offset) {
  ELF_RELOC_RANGE entry = {};
  if (spec) std::memcpy(entry.spec, spec, strnlen(spec, sizeof(entry.spec)));
  entry.offset = offset;
  // The result is not needed: an unresolved entry is added with bounds 0 and 0, which match no
  // address while the slack is 0, and ELF_ResolveAllRelocRanges can fill them in later.
  ELF_ResolveRelocRange(&entry);
  ELF_MODULE_STATE& s = ELF_State;
  if (s.relocCount == s.relocCapacity) {
    U32 capacity = s.relocCapacity == 0 ? 4 : s.relocCapacity * 2;
    ELF_RELOC_RANGE* grown =
        static_cast<ELF_RELOC_RANGE*>(std::realloc(s.relocs, capacity * sizeof(ELF_RELOC_RANGE)));
    // The result was kept apart from s.relocs because a failed realloc leaves the old block valid.
    // The table then stays as it was and only the new entry is lost.
    if (!grown) {
      ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
      return;
    }
    s.relocs = grown;
    s.relocCapacity = capacity;
  }
  s.relocs[s.relocCount++] = entry;
}

void ELF_ResolveAllRelocRanges() {
  for (U32 i = 0; i < ELF_State.relocCount; ++i) ELF_ResolveRelocRange(&ELF_State.relocs[i]);
}

// With span 1 and slack 0 this tests start <= address < end. A larger span also matches when only
// a later byte of the span reaches the start. Slack stretches the end: with end 0x2000 and slack
// 1, the address 0x2000 still moves.
U64 ELF_RelocateAddr(U64 address, U8 span, U8 slack) {
  if (address == kAllOnes || ELF_State.relocCount == 0) return address;
  for (U32 i = 0; i < ELF_State.relocCount; ++i) {
    const ELF_RELOC_RANGE& e = ELF_State.relocs[i];
    if (!(static_cast<I128>(e.start) < static_cast<I128>(address) + span &&
          static_cast<I128>(address) - slack < static_cast<I128>(e.end)))
      continue;
    U64 moved;
    // An entry that would carry the address out of 64 bits is passed over, and later entries still
    // get their turn.
    if (ApplyOffset(address, e.offset, &moved)) return moved;
  }
  return address;
}

U64 ELF_UnrelocateAddr(U64 address, U8 slack) {
  if (address == kAllOnes || ELF_State.relocCount == 0) return address;
  I128 a = address;
  for (U32 i = 0; i < ELF_State.relocCount; ++i) {
    const ELF_RELOC_RANGE& e = ELF_State.relocs[i];
    // The address is moved back first and then tested against the entry. With 0x1000-0x2000 moved
    // by 0x400, 0x1500 goes back to 0x1100, while 0x1200 lies below the moved start 0x1400 and is
    // left alone.
    I128 back = a - e.offset;
    if (back < 0 || back > static_cast<I128>(kAllOnes)) continue;
    if (static_cast<I128>(e.start) + e.offset <= a && back - slack < static_cast<I128>(e.end))
      return static_cast<U64>(back);
  }
  return address;
}

U32 ELF_GetRelocatedAddrRanges(ELF_SYM_HANDLE handle, U32 n, U64* ranges) {
  if (n == 0 || !ranges) return 0;
  std::memset(ranges, 0, sizeof(U64) * 2 * n);
  U32 count = ELF_GetSymbolAddrRanges(handle, n, ranges);
  // The count can be larger than the room given, so only the pairs that were written are moved;
  // the full count is still returned.
  for (U32 r = 0; r < std::min(count, n); ++r) {
    U64 start = ranges[2 * r], end = ranges[2 * r + 1];
    U64 newStart = ELF_RelocateAddr(start, 1, 0);
    U64 newEnd;
    bool endMoved;
    if (end > start && end != kAllOnes) {
      // The end is exclusive: its last byte decides whether the range moves with an entry.
      U64 last = ELF_RelocateAddr(end - 1, 1, 0);
      // For an entry and a symbol that both span 0x1000-0x2000, with offset 0x400, the end 0x2000
      // lies outside the entry, but 0x1FFF moves to 0x23FF and so gives the new end 0x2400.
      endMoved = last != end - 1;
      newEnd = last == kAllOnes ? kAllOnes : last + 1;
    } else {
      // An empty range, or one with an unknown end, has no last byte to test, so the end itself is
      // looked up.
      newEnd = ELF_RelocateAddr(end, 1, 0);
      endMoved = newEnd != end;
    }
    // A range is changed only when both ends move; otherwise a symbol across the edge of an entry
    // would be stretched or turned around.
    if (newStart != start && endMoved) {
      ranges[2 * r] = newStart;
      ranges[2 * r + 1] = newEnd;
    }
  }
  return count;
}

void ELF_ComputeSymbolSpan(ELF_FILE* file) {
  // Low starts at the top and high at 0, so that the first real address replaces both. If no
  // symbol has an address, low stays above high.
  ELF_SymbolSpan = {kAllOnes, 0, 0};
  U32 n = ELF_GetElfSymbolCountInSlot(file);
  for (U32 i = 0; i < n; ++i) {
    ELF_SYM_HANDLE h = ELF_GetElfSymbolHandle(file, i);
    U64 v = ELF_RelocateAddr(ELF_GetElfSymbolValue(h), 1, 0);
    if (v < ELF_SymbolSpan.low) ELF_SymbolSpan.low = v;
    if (v == kAllOnes) continue;
    U64 size = ELF_GetSymbolSize(h);
    U64 end = size > kAllOnes - v ? kAllOnes : v + size;
    if (end > ELF_SymbolSpan.high) ELF_SymbolSpan.high = end;
  }
  ELF_SymbolSpan.count = n;
}

// ---- relocation sections ----

namespace {

// Standard entry size of a SHT_RELA (4) or SHT_REL (9) section by class.
U64 RelocEntrySize(const ELF_FILE* file, U32 type) {
  bool is64 = ELF_Is64(file);
  // Offset, info and addend of 8 or 4 bytes each make 24 or 12. A type 9 entry has no addend,
  // hence 16 or 8.
  if (type == 4) return is64 ? 24 : 12;
  return is64 ? 16 : 8;
}

// A section accepted here has a nonzero entry size, which ELF_FindRelocEntry relies on when it
// divides by it.
bool IsRelocSection(const ELF_FILE* file, U32 section) {
  U32 type = file->sections[section].sh_type;
  return (type == 4 || type == 9) && file->sections[section].sh_entsize >= RelocEntrySize(file, type) &&
         ELF_GetSectionSize(file, section) != 0 && ELF_SectionInImage(file, section);
}

U64 ReadOffset(const ELF_FILE* file, const U8* entry) {
  bool big = ELF_IsBigEndian(file);
  return ELF_Is64(file) ? ELF_Read64(entry, big) : ELF_Read32(entry, big);
}

}  // namespace

I32 ELF_GetRelocEntry(const ELF_FILE* file, U32 section, U32 i, ELF_RELOCATION* out) {
  if (!out || !ELF_IsFileInSlot(file) || section >= file->sectionCount) return -1;
  const ELF_SECTION_HEADER* sh = &file->sections[section];
  if (sh->sh_entsize == 0 || sh->sh_size == 0 || i >= sh->sh_size / sh->sh_entsize) return -1;
  if (!ELF_SectionInImage(file, section)) return -1;
  *out = {};
  // Other section types succeed with an entry of zeros, so a result of 0 alone does not prove that
  // a relocation was read.
  if (sh->sh_type != 4 && sh->sh_type != 9) return 0;
  if (sh->sh_entsize < RelocEntrySize(file, sh->sh_type)) return -1;
  const U8* base = ELF_SectionFileBytes(file, section);
  if (!base) return -1;
  const U8* p = base + U64(i) * sh->sh_entsize;
  bool big = ELF_IsBigEndian(file);
  if (ELF_Is64(file)) {
    out->r_offset = ELF_Read64(p, big);
    U64 info = ELF_Read64(p + 8, big);
    out->r_sym = static_cast<U32>(info >> 32);
    out->r_type = static_cast<U32>(info);
    if (sh->sh_type == 4) out->r_addend = static_cast<I64>(ELF_Read64(p + 16, big));
  } else {
    out->r_offset = ELF_Read32(p, big);
    U32 info = ELF_Read32(p + 4, big);
    // The symbol index sits above an 8-bit type here and above a 32-bit type in the 64-bit form:
    // 0x502 means symbol 5, type 2.
    out->r_sym = info >> 8;
    out->r_type = info & 0xFF;
    // The cast to I32 keeps the sign when widening: 0xFFFFFFFC becomes -4 and not 4294967292.
    if (sh->sh_type == 4) out->r_addend = static_cast<I32>(ELF_Read32(p + 8, big));
  }
  return 0;
}

I32 ELF_FindRelocEntry(U64 address, U32* sectionOut, U32* entryOut) {
  ELF_FILE* file = ELF_GetCurrentFile();
  if (!ELF_IsFileReady(file)) return -1;
  I64 p = ELF_FindSectionRange(&file->codeIndex, address);
  if (p < 0) return -1;
  const ELF_SECTION_RANGE& code = file->codeIndex.entries[p];
  if (address - code.addr >= code.size) return -1;
  // Only relocation sections apply: other section types use sh_info for other things.
  I32 reloc = -1;
  // The section found last time is tried before all headers are scanned. It is tested again in
  // full, because this address may lie in another code section.
  I32 last = file->lastRelocSection;
  if (last >= 0 && static_cast<U32>(last) < file->sectionCount &&
      file->sections[last].sh_info == code.index && IsRelocSection(file, last)) {
    reloc = last;
  } else {
    for (U32 s = 0; s < file->sectionCount; ++s) {
      if (file->sections[s].sh_info == code.index && IsRelocSection(file, s)) {
        reloc = static_cast<I32>(s);
        break;
      }
    }
  }
  if (reloc < 0) return -1;
  file->lastRelocSection = reloc;
  const ELF_SECTION_HEADER* sh = &file->sections[reloc];
  U64 count = ELF_GetSectionSize(file, reloc) / sh->sh_entsize;
  // The entries are read from the file's own bytes, so the count must not go beyond what sh_size
  // covers.
  count = std::min(count, sh->sh_size / sh->sh_entsize);
  const U8* base = ELF_SectionFileBytes(file, static_cast<U32>(reloc));
  if (!base) return -1;
  // The last entry whose offset is at or below the address.
  U64 lo = 0, hi = count;
  // This needs entries sorted by offset. With offsets 0x10, 0x20, 0x30 and address 0x25, lo ends
  // at 2 and the hit is entry 1. The hit may lie below the address, so a caller that wants an
  // exact match compares r_offset itself.
  while (lo < hi) {
    U64 mid = lo + (hi - lo) / 2;
    if (ReadOffset(file, base + mid * sh->sh_entsize) <= address)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return -1;
  U64 hit = lo - 1;
  if (hit >= count || hit > 0xFFFFFFFFull) return -1;
  if (sectionOut) *sectionOut = static_cast<U32>(reloc);
  if (entryOut) *entryOut = static_cast<U32>(hit);
  return 0;
}

I32 ELF_GetRelocSymbol(U64 address, U64 value, const char** nameOut, U64* valueOut) {
  U32 section, entry;
  if (ELF_FindRelocEntry(address, &section, &entry) < 0) return -1;
  ELF_FILE* file = ELF_GetCurrentFile();
  ELF_RELOCATION rel;
  if (ELF_GetRelocEntry(file, section, entry, &rel) < 0 || rel.r_offset != address) return -1;
  // r_sym counts in the symbol table that the relocation section links to.
  U64 index = rel.r_sym;
  U32 symtab = file->sections[section].sh_link;
  for (U32 p = 0; p < file->symbolTablePartCount; ++p) {
    // r_sym counts from the start of its own table, while file->symbols holds all tables in a row:
    // symbol 5 of a part that starts at 100 is index 105.
    if (file->symbolTableParts[p].section == symtab) index += file->symbolTableParts[p].firstIndex;
  }
  if (index >= file->symbolCount) return -1;
  ELF_SYM_HANDLE h = ELF_GetElfSymbolHandle(file, static_cast<U32>(index));
  U64 symValue = ELF_RelocateAddr(ELF_GetElfSymbolValue(h), 1, 0);
  U16 type = ELF_GetSymbolTag(h);
  U64 given = value;
  // Function addresses are compared rounded down to the instruction alignment, so with alignment 2
  // a given value of 0x8001 matches a function at 0x8000.
  if (type == 2 || type == 13) {
    U32 alignment = ELFW_GetInstAlignment();
    if (given != kAllOnes) given -= given % alignment;
    if (symValue != kAllOnes) symValue -= symValue % alignment;
  }
  if (given != symValue) return -1;
  const char* name = ELF_GetSymbolDemangledName(h);
  if (!name || !name[0]) return -1;
  if (nameOut) *nameOut = name;
  if (valueOut) *valueOut = symValue;
  return static_cast<I32>(index);
}
