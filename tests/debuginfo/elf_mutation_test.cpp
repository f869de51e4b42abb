// Mutated fixtures never crash the module: each either opens and answers its queries, or is refused
// through the error callback. Run under the sanitizers to catch reads outside the image.
#include <gtest/gtest.h>

#include <random>

#include "core/core.h"
#include "debuginfo/elf_dwarf_access.h"
#include "elf_test_support.h"

using namespace elftest;

namespace {

// Damages copies of each fixture and runs the module on the result. Hotspots uses Get32 on the
// intact bytes to pick ranges, once per fixture, and each round edits a fresh copy, writes it to a
// temporary file and opens it. A file that opens goes through Exercise, is closed and has its
// relocation ranges cleared, so none reach the next round; otherwise it counts as refused. The
// fixed seed makes the sequence of random numbers repeatable.
U32 Get32(const std::vector<U8>& b, size_t at, bool big) {
  return big ? (U32(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3])
             : (b[at] | b[at + 1] << 8 | b[at + 2] << 16 | U32(b[at + 3]) << 24);
}

// Byte ranges worth mutating: the headers, the header tables and the symbol and string tables.
std::vector<std::pair<size_t, size_t>> Hotspots(const std::vector<U8>& b) {
  std::vector<std::pair<size_t, size_t>> spots = {{0, 64}};
  bool is64 = b[4] == 2, big = b[5] == 2;
  U64 phoff = is64 ? Get32(b, 32, big) : Get32(b, 28, big);
  U64 shoff = is64 ? Get32(b, 40, big) : Get32(b, 32, big);
  // The 64-bit offsets are read as 32 bits, which gives the low half only in little-endian files.
  // For 64-bit big-endian the values above are the high halves, so only the header range is
  // returned.
  if (is64 && big) return spots;
  U32 shentsize = is64 ? 64 : 40;
  U32 shnum =
      big ? (b[is64 ? 60 : 48] << 8 | b[is64 ? 61 : 49]) : (b[is64 ? 60 : 48] | b[is64 ? 61 : 49] << 8);
  // 224 bytes: four 64-bit program headers of 56 bytes, or seven 32-bit ones of 32. The range may
  // run past the table or the file; the test limits it to the file when it picks a byte.
  spots.push_back({phoff, 56 * 4});
  spots.push_back({shoff, U64(shentsize) * shnum});
  for (U32 i = 0; i < shnum; ++i) {
    size_t h = shoff + U64(i) * shentsize;
    if (h + shentsize > b.size()) break;
    U32 type = Get32(b, h + 4, big);
    // Type 2 is a symbol table and type 3 a string table.
    if (type != 2 && type != 3) continue;
    U64 off = is64 ? Get32(b, h + 24, big) : Get32(b, h + 16, big);
    U64 size = is64 ? Get32(b, h + 32, big) : Get32(b, h + 20, big);
    spots.push_back({off, size});
  }
  return spots;
}

void Exercise(ELF_FILE* f) {
  // Volatile, so the compiler cannot drop the reads whose results nothing uses; those reads are
  // what a sanitizer checks.
  volatile U64 sink = 0;
  U32 sections = ELF_GetSectionCount(f);
  // Goes one index past the end on purpose, to ask for a section that does not exist. The cap of
  // 200 bounds the work when a damaged header claims a huge count.
  for (U32 i = 0; i < sections + 1 && i < 200; ++i) {
    const char* name = ELF_GetSectionName(f, i);
    if (name) sink = sink + name[0];
    sink = sink + ELF_GetSectionAddr(f, i) + ELF_GetSectionSize(f, i) + ELF_GetSectionSegment(f, i);
    const U8* data = ELF_GetSectionData(f, i);
    U64 size = ELF_GetSectionHeader(f, i) ? ELF_GetSectionHeader(f, i)->sh_size : 0;
    // Touching the first and last byte shows whether the whole claimed size is readable.
    if (data && size) sink = sink + data[0] + data[size - 1];
    Dwarf_Obj_Access_Section info;
    int err;
    if (ELF_DwarfGetSectionInfo(f, static_cast<Dwarf_Half>(i), &info, &err) == DW_DLV_OK && info.name)
      sink = sink + info.name[0];
  }
  for (U32 i = 0; i < ELF_GetProgramHeaderCount(f) + 1; ++i) {
    const U8* data = ELF_GetSegmentData(f, i);
    if (data) sink = sink + data[0] + data[ELF_GetSegmentFileSize(f, i) - 1];
    sink = sink + ELF_GetSegmentSkip(i) + ELF_GetSegmentFlags(i);
  }
  U32 n = ELF_GetElfSymbolCount(f);
  for (U32 i = 0; i < n; ++i) {
    ELF_SYM_HANDLE h = ELF_GetElfSymbolHandle(f, i);
    const char* raw = ELF_GetSymbolRawName(h);
    const char* demangled = ELF_GetSymbolDemangledName(h);
    if (raw) sink = sink + raw[0];
    if (demangled) sink = sink + demangled[0];
    U64 v = ELF_GetElfSymbolValue(h);
    sink = sink + v + ELF_GetSymbolSize(h) + ELF_GetSymbolUnit(h) + ELF_GetElfSymbolSection(f, i);
    sink = sink + ELF_FindElfSymbolAt(f, v, false, 0) + ELF_FindElfSymbolAt(f, v, true, 2);
    sink = sink + ELF_FindElfSymbolByAddr(f, v + 1, false);
    const U8* image = ELF_GetFileImageData(v, v + 4);
    if (image) sink = sink + image[0] + image[3];
    U64 off;
    sink = sink + ELF_GetNextSectionStart(v, &off);
    U32 section, entry;
    // section and entry are used only after a result of 0, as they are not initialised here.
    if (ELF_FindRelocEntry(v, &section, &entry) == 0) sink = sink + section + entry;
  }
  for (U32 k = 0; k < ELF_GetSortedElfSymbolCount(f); ++k) sink = sink + ELF_GetSortedElfSymbolIndex(f, k);
  sink = sink + ELF_GetEntryPoint(f) + ELF_GetMachine();
  // Ranges are added last, so the symbol and image lookups above run without relocation. The
  // caller has to clear them.
  ELF_AddRelocRange(".text", 0x10);
  ELF_AddRelocRange("main", 0x10);
  sink = sink + ELF_RelocateAddr(0x100, 1, 0) + ELF_UnrelocateAddr(0x110, 1);
}

TEST(ElfMutation, MutatedFixturesNeverCrash) {
  std::mt19937 rng(4);
  ELF_ErrorCallback = [](const ELF_ERROR_INFO* info, void*) { ASSERT_NE(info->text, nullptr); };
  U32 opened = 0, refused = 0;
  for (const std::string& name : FixtureNames()) {
    const std::vector<U8> good = ReadFile(FixturePath(name));
    auto spots = Hotspots(good);
    for (int round = 0; round < 600; ++round) {
      std::vector<U8> bytes = good;
      int edits = 1 + rng() % 8;
      for (int e = 0; e < edits; ++e) {
        auto [start, len] = spots[rng() % spots.size()];
        // Leaves out empty ranges and those starting past the end, which would make the modulus
        // below zero or the subtraction wrap.
        if (len == 0 || start >= bytes.size()) continue;
        // Keeps the edit inside the file: a 224-byte range that starts 100 bytes before the end
        // gives offsets 0 to 99.
        size_t at = start + rng() % std::min<size_t>(len, bytes.size() - start);
        switch (rng() % 4) {
          case 0:
            bytes[at] ^= static_cast<U8>(1u << (rng() % 8));
            break;
          case 1:
            bytes[at] = static_cast<U8>(rng());
            break;
          case 2:
            for (size_t k = at; k < at + 4 && k < bytes.size(); ++k) bytes[k] = 0xFF;
            break;
          case 3:
            // Writes bytes of 0, 1 or 2, small values that can pass for valid types, counts or
            // indexes.
            for (size_t k = at; k < at + 4 && k < bytes.size(); ++k) bytes[k] = static_cast<U8>(rng() % 3);
            break;
        }
      }
      // About one file in ten is also cut, to a length from 0 to one byte less than it had.
      if (rng() % 10 == 0) bytes.resize(rng() % bytes.size());
      TempFile temp(bytes);
      ELF_FILE* f = ELF_Open(temp.path(), static_cast<U8>(rng() % 2));
      if (!f) {
        ++refused;
        continue;
      }
      ++opened;
      Exercise(f);
      ELF_Close(f);
      ELF_ClearRelocRanges();
    }
  }
  // The callback is global, so it is removed before other tests run.
  ELF_ErrorCallback = nullptr;
  // Both outcomes must be common; otherwise the edits are too mild to be refused or too harsh for
  // Exercise to run.
  EXPECT_GT(opened, 100u);
  EXPECT_GT(refused, 100u);
}

}  // namespace
