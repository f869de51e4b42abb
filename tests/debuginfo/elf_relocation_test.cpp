// The symbol relocation table and the relocation sections.
#include <gtest/gtest.h>

#include <cstring>

#include "core/core.h"
#include "debuginfo/elf_dwarf_access.h"
#include "elf_test_support.h"

using namespace elftest;

namespace {

// Exercises a table of address ranges with offsets and the reading of ELF relocation sections,
// both against small ELF images built in memory. A range is given as text: a wildcard, a numeric
// pair, a section name or a symbol name. Address lookups then shift whatever falls inside it. The
// tests that need a file go from builder to temporary file to ELF_Open. The range table, the file
// slots and the Core settings outlive a single test, so the fixture resets them around every one.
class ElfRelocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 1;
    Core::InstallCoreCallbacks();
    ELF_ClearRelocRanges();
  }
  void TearDown() override {
    for (U32 s = 0; s < 2; ++s) ELF_Close(ELF_GetFileInSlot(s));
    ELF_ClearRelocRanges();
  }
  // Section indexes follow the push order, so .text is 1 and .data is 2. Symbol indexes start at 1
  // after the null symbol, which makes edge_fn 2 and counter 3. edge_fn ends at 0x1F00 + 0x100 =
  // 0x2000, exactly where .text ends.
  static ElfBuilder Base() {
    ElfBuilder b;
    b.sections.push_back({".text", 1, 6, 0x1000, std::vector<U8>(0x1000, 0)});
    b.sections.push_back({".data", 1, 3, 0x20000000, std::vector<U8>(0x100, 0)});
    b.symbols = {{"start_fn", 0x1000, 0x100, 2, 1, 1},
                 {"edge_fn", 0x1F00, 0x100, 2, 1, 1},
                 {"counter", 0x20000010, 4, 1, 1, 2}};
    return b;
  }
  // The fixture owns the temporary file, so it stays on disk after this returns. A second call
  // replaces it.
  ELF_FILE* Open(const ElfBuilder& b) {
    temp_ = std::make_unique<TempFile>(b.Build());
    return ELF_Open(temp_->path(), 1);
  }
  std::unique_ptr<TempFile> temp_;
};

// Numbers follow C prefixes, so "010-020" is octal and gives 8 to 16. The wildcard ends at the
// highest address minus one, which leaves ~0 outside it.
TEST_F(ElfRelocTest, RangeSpecs) {
  struct Case {
    const char* spec;
    I32 result;
    U64 start, end;
  } cases[] = {
      {"*", 0, 0, 0xFFFFFFFFFFFFFFFEull},
      {"0x1000-0x2000", 0, 0x1000, 0x2000},
      {"4096-8192", 0, 0x1000, 0x2000},
      {"010-020", 0, 8, 16},
      {"0-0", -1, 0, 0},
      {"", 0, 0, 0},
      {"no_such_thing", -1, 0, 0},
  };
  for (const Case& c : cases) {
    // Zeroing the entry keeps the copied spec terminated, and gives the failing cases known bounds
    // to compare.
    ELF_RELOC_RANGE e = {};
    std::strncpy(e.spec, c.spec, sizeof(e.spec) - 1);
    EXPECT_EQ(ELF_ResolveRelocRange(&e), c.result) << c.spec;
    EXPECT_EQ(e.start, c.start) << c.spec;
    EXPECT_EQ(e.end, c.end) << c.spec;
  }
  // A spec of 64 characters fills the field without a terminator.
  ELF_AddRelocRange("0x100000000000-0x200000000000__________________________________________________", 1);
  ASSERT_EQ(ELF_GetRelocRangeCount(), 1u);
  EXPECT_EQ(std::string(ELF_GetRelocRange(0)->spec, 64).size(), 64u);
  // The start is still parsed although underscores follow the numbers.
  EXPECT_EQ(ELF_GetRelocRange(0)->start, 0x100000000000ull);
}

TEST_F(ElfRelocTest, RelocateAndUnrelocate) {
  EXPECT_EQ(ELF_RelocateAddr(0x1500, 1, 0), 0x1500u) << "empty table";
  ELF_AddRelocRange("0x1000-0x2000", 0x100);
  // The end is exclusive: 0x1FFF is the last address that moves, to 0x1FFF + 0x100 = 0x20FF.
  EXPECT_EQ(ELF_RelocateAddr(0x1FFF, 1, 0), 0x20FFu);
  EXPECT_EQ(ELF_RelocateAddr(0x2000, 1, 0), 0x2000u);
  EXPECT_EQ(ELF_RelocateAddr(0x2000, 1, 1), 0x2100u) << "slack 1 takes the end along";
  EXPECT_EQ(ELF_RelocateAddr(0x0FFF, 1, 0), 0x0FFFu);
  EXPECT_EQ(ELF_RelocateAddr(~0ull, 1, 0), ~0ull);
  // The last argument is the slack again, now applied to the moved range 0x1100-0x2100. With 1 its
  // end maps back to 0x2000; with 0 it stays as it is.
  EXPECT_EQ(ELF_UnrelocateAddr(0x2100, 1), 0x2000u);
  EXPECT_EQ(ELF_UnrelocateAddr(0x2100, 0), 0x2100u);
  EXPECT_EQ(ELF_UnrelocateAddr(0x20FF, 0), 0x1FFFu);
  EXPECT_EQ(ELF_UnrelocateAddr(~0ull, 0), ~0ull);
}

TEST_F(ElfRelocTest, OffsetsThatLeaveTheAddressSpaceFallThrough) {
  // Both entries cover 0x18 and the earlier one is tried first. 0x18 - 0x20 would be negative, so
  // the second entry applies and gives 0x1018. For 0x40 the first entry fits and wins with 0x20.
  ELF_AddRelocRange("0x10-0x100", -0x20);
  ELF_AddRelocRange("0x0-0x100", 0x1000);
  EXPECT_EQ(ELF_RelocateAddr(0x18, 1, 0), 0x1018u) << "the first entry would go below 0";
  EXPECT_EQ(ELF_RelocateAddr(0x40, 1, 0), 0x20u);
  ELF_ClearRelocRanges();
  ELF_AddRelocRange("*", 0x10);
  // Adding 0x10 to this address would wrap to 8, so it comes back unchanged.
  EXPECT_EQ(ELF_RelocateAddr(0xFFFFFFFFFFFFFFF8ull, 1, 0), 0xFFFFFFFFFFFFFFF8ull) << "would overflow";
  EXPECT_EQ(ELF_RelocateAddr(0xFFFFFFFFFFFFFFE0ull, 1, 0), 0xFFFFFFFFFFFFFFF0ull);
}

// A symbol range moves when its start and its last byte lie in a moved range.
TEST_F(ElfRelocTest, SymbolRangesEndingAtTheRangeEndMove) {
  ElfBuilder b = Base();
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  ELF_AddRelocRange("0x1000-0x2000", 0x100);
  U64 r[4];
  ELF_SYM_HANDLE edge = ELF_GetElfSymbolHandle(f, 2);
  // The last byte of edge_fn is 0x1FFF, inside the entry, so the exclusive end 0x2000 does not
  // keep it from moving.
  ASSERT_EQ(ELF_GetRelocatedAddrRanges(edge, 2, r), 1u);
  EXPECT_EQ(r[0], 0x2000u);
  EXPECT_EQ(r[1], 0x2100u);
  // The array starts uninitialised, so this zero was written by the call behind the single pair.
  EXPECT_EQ(r[2], 0u);
  ELF_SYM_HANDLE counter = ELF_GetElfSymbolHandle(f, 3);
  ASSERT_EQ(ELF_GetRelocatedAddrRanges(counter, 1, r), 1u);
  EXPECT_EQ(r[0], 0x20000010u) << "outside every entry";
  EXPECT_EQ(ELF_GetRelocatedAddrRanges(counter, 0, r), 0u);
}

// Specs by section and by symbol name resolve against the current file; specs added before the open
// resolve with it, and a close empties the table.
TEST_F(ElfRelocTest, NamedSpecsAndLifecycle) {
  ELF_AddRelocRange(".data", 0x1000);
  ELF_AddRelocRange("start_fn", 0x10);
  EXPECT_EQ(ELF_GetRelocRange(0)->end, 0u) << "nothing to resolve against yet";
  ElfBuilder b = Base();
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ELF_GetRelocRange(0)->start, 0x20000000u);
  EXPECT_EQ(ELF_GetRelocRange(0)->end, 0x20000100u);
  EXPECT_EQ(ELF_GetRelocRange(1)->start, 0x1000u);
  EXPECT_EQ(ELF_GetRelocRange(1)->end, 0x1100u);
  EXPECT_EQ(ELF_RelocateAddr(0x20000010, 1, 0), 0x20001010u);
  EXPECT_EQ(ELF_RelocateAddr(0x1050, 1, 0), 0x1060u);
  // libdwarf sees relocated section addresses.
  Dwarf_Obj_Access_Section info;
  int err = 0;
  ASSERT_EQ(ELF_DwarfGetSectionInfo(f, 2, &info, &err), DW_DLV_OK);
  // Section 2 is .data, so its address is 0x20000000 + 0x1000.
  EXPECT_EQ(info.addr, 0x20001000u);
  // The symbol span is relocated.
  EXPECT_EQ(ELF_SymbolSpan.low, 0u);
  // The highest end comes from counter: 0x20000010 + 4 + 0x1000. The null symbol accounts for the
  // low end of 0 and for the fourth symbol.
  EXPECT_EQ(ELF_SymbolSpan.high, 0x20001014u);
  EXPECT_EQ(ELF_SymbolSpan.count, 4u);
  ELF_Close(f);
  EXPECT_EQ(ELF_GetRelocRangeCount(), 0u);
  EXPECT_EQ(ELF_SymbolSpan.high, 0u);
  f = Open(b);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ELF_RelocateAddr(0x20000010, 1, 0), 0x20000010u) << "the entry went with the close";
}

TEST_F(ElfRelocTest, RelocationSections) {
  ElfBuilder b = Base();
  // .rel.text: REL entries (r_offset, r_info = sym << 8 | type) sorted by offset.
  Section rel{".rel.text", 9, 0, 0, {}, 0, 0, 1, 8};
  // An entry takes 8 bytes. Symbol 3 with type 2, for example, is stored as 0x302 in the second
  // word.
  auto put = [&](U32 offset, U32 sym) {
    b.Put(rel.data, 4, offset);
    b.Put(rel.data, 4, sym << 8 | 2);
  };
  put(0x1004, 1);
  put(0x1010, 3);
  put(0x1F08, 2);
  b.sections.push_back(rel);
  // The symbol table index is taken after .rel.text has joined the section list, so that it fits
  // the final layout.
  b.sections.back().link = b.SymtabIndex();
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  ELF_RELOCATION r;
  ASSERT_EQ(ELF_GetRelocEntry(f, 3, 1, &r), 0);
  EXPECT_EQ(r.r_offset, 0x1010u);
  EXPECT_EQ(r.r_sym, 3u);
  EXPECT_EQ(r.r_type, 2u);
  // REL entries have no addend field, so the addend reads as 0.
  EXPECT_EQ(r.r_addend, 0);
  EXPECT_EQ(ELF_GetRelocEntry(f, 3, 3, &r), -1);
  EXPECT_EQ(ELF_GetRelocEntry(f, 1, 0, &r), -1) << "no entry size";
  EXPECT_EQ(ELF_GetRelocEntry(f, b.SymtabIndex(), 0, &r), 0) << "not a relocation section: all zero";
  EXPECT_EQ(r.r_offset, 0u);
  U32 section = 0, entry = 0;
  // The search takes the last entry at or below the address: 0x1012 lies between 0x1010 and
  // 0x1F08, which selects entry 1.
  ASSERT_EQ(ELF_FindRelocEntry(0x1012, &section, &entry), 0);
  EXPECT_EQ(section, 3u);
  EXPECT_EQ(entry, 1u);
  EXPECT_EQ(ELF_FindRelocEntry(0x1000, &section, &entry), -1) << "below the first entry";
  EXPECT_EQ(ELF_FindRelocEntry(0x3000, &section, &entry), -1) << "in no code section";
  const char* name = nullptr;
  U64 value = 0;
  // Both the exact entry address and the symbol's value must match; the result is the symbol's
  // table index.
  EXPECT_EQ(ELF_GetRelocSymbol(0x1010, 0x20000010, &name, &value), 3);
  EXPECT_STREQ(name, "counter");
  EXPECT_EQ(value, 0x20000010u);
  EXPECT_EQ(ELF_GetRelocSymbol(0x1010, 0x20000011, &name, &value), -1) << "another value";
  EXPECT_EQ(ELF_GetRelocSymbol(0x1012, 0x20000010, &name, &value), -1) << "no entry at that address";
  // The alignment is set before the callbacks are installed, as in SetUp. With 2, the value 0x1001
  // rounds down to 0x1000 and matches start_fn.
  Core::GetStaticInfo().InstAlignment = 2;
  Core::InstallCoreCallbacks();
  EXPECT_EQ(ELF_GetRelocSymbol(0x1004, 0x1001, &name, &value), 1) << "function values compare rounded";
  EXPECT_STREQ(name, "start_fn");
}

}  // namespace
