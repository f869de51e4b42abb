// The symbol table rules: symbol addresses, size fill-in, the function index and its tie rules, and
// the lookups by address, type and name.
#include <gtest/gtest.h>

#include "core/core.h"
#include "elf_test_support.h"

using namespace elftest;

namespace {

// Checks what opening an ELF file makes of its symbol tables and how the lookups use the result.
// Function addresses are rounded to the instruction alignment, sizes of 0 are filled in from
// neighbouring symbols or the section end, and a sorted function index is built with one entry per
// address. Each test describes its symbols in a builder, opens the image through a temporary file
// and compares records, index entries and lookup results with the builder's table positions. The
// alignment is a process-wide setting, so a test that needs another one changes it before opening
// its file.
constexpr U8 OBJ = 1, FUNC = 2, FILE_ = 4, THUMB = 13, NOTYPE = 0;

// Holds the common section layout and the temporary file behind the opened image. Teardown closes
// both file slots and puts the alignment back to 1, so neither carries over to the next test.
class ElfSymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAlignment(1); }
  void TearDown() override {
    for (U32 s = 0; s < 2; ++s) ELF_Close(ELF_GetFileInSlot(s));
    SetAlignment(1);
  }
  // Clears the whole static info first, then sets the alignment and installs the callbacks, in
  // that order.
  static void SetAlignment(U32 a) {
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = a;
    Core::InstallCoreCallbacks();
  }
  // .text at 0x100 (0x100 bytes, section 1), .data at 0x1000 (0x100 bytes, section 2), .empty at
  // 0x3000 (no bytes, section 3).
  static ElfBuilder Base() {
    // The push order fixes the section indexes that the symbols refer to. A section added by a
    // test becomes number 4.
    ElfBuilder b;
    b.sections.push_back({".text", 1, 6, 0x100, std::vector<U8>(0x100, 0)});
    b.sections.push_back({".data", 1, 3, 0x1000, std::vector<U8>(0x100, 0)});
    b.sections.push_back({".empty", 1, 6, 0x3000, {}});
    return b;
  }
  ELF_FILE* Open(const ElfBuilder& b) {
    temp_ = std::make_unique<TempFile>(b.Build());
    return ELF_Open(temp_->path(), 1);
  }
  // Table index of the symbol named so (the builder puts the null symbol at index 0).
  static U32 Index(const ElfBuilder& b, const std::string& name) {
    // The first match wins. The result holds only while the image has no dynamic symbols, because
    // those come first in the combined table.
    for (size_t i = 0; i < b.symbols.size(); ++i)
      if (b.symbols[i].name == name) return static_cast<U32>(i + 1);
    return ~0u;
  }
  // Reads the size from the opened file's record, after fill-in, not from the builder. The index
  // must be valid, since the pointer is dereferenced unchecked.
  static U64 Size(ELF_FILE* f, U32 i) { return ELF_GetElfSymbol(f, i)->st_size; }
  std::unique_ptr<TempFile> temp_;
};

TEST_F(ElfSymbolsTest, ThumbFunctionAddressIsRounded) {
  SetAlignment(2);
  ElfBuilder b = Base();
  // With alignment 2 both function types lose their low bit: 0x101 becomes 0x100 and 0x111 becomes
  // 0x110. The object keeps its odd address.
  b.symbols = {
      {"thumb_fn", 0x101, 4, THUMB, 1, 1}, {"arm_fn", 0x111, 4, FUNC, 1, 1}, {"obj", 0x101, 4, OBJ, 1, 1}};
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ELF_GetElfSymbolValue(ELF_GetElfSymbolHandle(f, Index(b, "thumb_fn"))), 0x100u);
  EXPECT_EQ(ELF_GetElfSymbolValue(ELF_GetElfSymbolHandle(f, Index(b, "arm_fn"))), 0x110u);
  EXPECT_EQ(ELF_GetElfSymbolValue(ELF_GetElfSymbolHandle(f, Index(b, "obj"))), 0x101u);
  // Without exact, the lookup takes the nearest function at or below the address, so 0x101 still
  // finds the function at 0x100.
  EXPECT_EQ(ELF_FindElfSymbolByAddr(f, 0x101, false), static_cast<I32>(Index(b, "thumb_fn")));
  EXPECT_EQ(ELF_FindElfSymbolByAddr(f, 0x100, true), static_cast<I32>(Index(b, "thumb_fn")));
  EXPECT_EQ(ELF_FindElfSymbolByAddr(f, 0x101, true), -1) << "exact compares the unrounded address";
  // This is a copy, so changing its value below leaves the file's table alone.
  ELF_SYMBOL record = *ELF_GetElfSymbol(f, Index(b, "thumb_fn"));
  EXPECT_EQ(ELF_RoundSymbolValue(&record), 0x100u);
  // ~0 marks "no address" and must survive; plain rounding to 2 would turn it into an ordinary
  // even address.
  record.st_value = ~0ull;
  EXPECT_EQ(ELF_RoundSymbolValue(&record), ~0ull);
  EXPECT_EQ(ELF_RoundSymbolValue(nullptr), ~0ull);
}

TEST_F(ElfSymbolsTest, ObjectSizesLookNineAhead) {
  ElfBuilder b = Base();
  // The ten fillers make "above" the eleventh symbol after far_obj, out of reach of the
  // look-ahead, so the size stays 0.
  b.symbols.push_back({"far_obj", 0x1000, 0, OBJ, 1, 2});
  for (int i = 0; i < 10; ++i) b.symbols.push_back({"same" + std::to_string(i), 0x1000, 4, OBJ, 1, 2});
  b.symbols.push_back({"above", 0x1010, 4, OBJ, 1, 2});
  b.symbols.push_back({"near_obj", 0x1020, 0, OBJ, 1, 2});
  b.symbols.push_back({"next", 0x1028, 4, OBJ, 1, 2});
  b.symbols.push_back({"last_obj", 0x10F0, 0, OBJ, 1, 2});
  b.symbols.push_back({"clipped", 0x10F8, 0, OBJ, 1, 2});
  b.symbols.push_back({"beyond", 0x1200, 4, OBJ, 1, 2});
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Size(f, Index(b, "far_obj")), 0u) << "ten symbols at its own address hide the next one";
  // The size is the distance to the next higher symbol: 0x1028 - 0x1020 = 8.
  EXPECT_EQ(Size(f, Index(b, "near_obj")), 8u);
  EXPECT_EQ(Size(f, Index(b, "last_obj")), 8u);
  // The next symbol is at 0x1200, but .data ends at 0x1100, so the size is 0x1100 - 0x10F8 = 8.
  EXPECT_EQ(Size(f, Index(b, "clipped")), 8u) << "ends at the section end";
}

TEST_F(ElfSymbolsTest, FunctionSizes) {
  ElfBuilder b = Base();
  // Section 4, used by "huge", is .big, which is pushed below. Section index 0xFFF1 is the ELF
  // value for absolute symbols, which belong to no section.
  b.symbols = {
      {"at_zero", 0, 0, FUNC, 1, 1},        {"first", 0x100, 0, FUNC, 1, 1},
      {"label", 0x108, 0, NOTYPE, 1, 1},    {"second", 0x120, 0, FUNC, 1, 1},
      {"orphan", 0x3000, 0, FUNC, 1, 3},    {"abs_a", 0x5000, 0, FUNC, 1, 0xFFF1},
      {"abs_b", 0x5040, 0, OBJ, 1, 0xFFF1}, {"after", 0x6000, 0, FUNC, 1, 1},
      {"huge", 0x180, 0, FUNC, 1, 4},
  };
  b.sections.push_back({".big", 1, 6, 0x180, std::vector<U8>(0x10, 0)});
  b.sections.back().addr = 0x180;
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  // A function at address 0 gets no size, although a higher function follows.
  EXPECT_EQ(Size(f, Index(b, "at_zero")), 0u);
  EXPECT_EQ(Size(f, Index(b, "first")), 0x20u) << "to the next function, labels do not count";
  EXPECT_EQ(Size(f, Index(b, "second")), 0x60u) << "to the next function 0x180";
  // .big lies within the address range of .text. A cut at the end of .text would give 0x200 -
  // 0x180 = 0x80, so 0x10 shows that the symbol's own section index decides.
  EXPECT_EQ(Size(f, Index(b, "huge")), 0x10u) << "cut at its section's end";
  EXPECT_EQ(Size(f, Index(b, "orphan")), 0x2000u) << "an empty section does not cut";
  // abs_b at 0x5040 is nearer, but it is an object and does not end a function.
  EXPECT_EQ(Size(f, Index(b, "abs_a")), 0x1000u) << "to the next function at 0x6000";
  EXPECT_EQ(Size(f, Index(b, "after")), 0u) << "outside its section: beyond the size check";
}

// The last functions have no next function to end at: one in a section runs to the section end;
// one in an empty section or an absolute one keeps size 0, and the pass goes on with the next.
TEST_F(ElfSymbolsTest, LastFunctionsWithoutSectionDoNotStopThePass) {
  ElfBuilder b = Base();
  b.sections.push_back({".tail", 1, 6, 0x9000, std::vector<U8>(0x40, 0)});
  // All three share the highest function address, so none has a later function to end at. tail_fn
  // comes last in the table, so its size shows that the two before it did not end the pass.
  b.symbols = {
      {"orphan", 0x9000, 0, FUNC, 1, 3},
      {"abs_only", 0x9000, 0, FUNC, 1, 0xFFF1},
      {"tail_fn", 0x9000, 0, FUNC, 1, 4},
  };
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Size(f, Index(b, "orphan")), 0u);
  EXPECT_EQ(Size(f, Index(b, "abs_only")), 0u);
  EXPECT_EQ(Size(f, Index(b, "tail_fn")), 0x40u) << "filled although an earlier one had no end";
}

TEST_F(ElfSymbolsTest, FunctionIndexTieRulesAndExclusions) {
  ElfBuilder b = Base();
  b.symbols = {
      {"small", 0x100, 4, FUNC, 1, 1},      {"large", 0x100, 16, FUNC, 1, 1},
      {"same_size", 0x100, 16, FUNC, 1, 1}, {"$t", 0x110, 0, FUNC, 1, 1},
      {"?hidden", 0x120, 4, FUNC, 1, 1},    {"obj", 0x130, 4, OBJ, 1, 1},
      {"tail", 0x140, 8, THUMB, 1, 1},
  };
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  // The three functions at 0x100 collapse into one entry. "$t" and "?hidden" are left out despite
  // their function type, and the object does not qualify; the Thumb function does.
  ASSERT_EQ(ELF_GetSortedElfSymbolCount(f), 2u);
  EXPECT_EQ(ELF_GetSortedElfSymbolIndex(f, 0), static_cast<I32>(Index(b, "large")))
      << "the larger clamped size wins; an equal size keeps the lower table index";
  EXPECT_EQ(ELF_GetSortedElfSymbolIndex(f, 1), static_cast<I32>(Index(b, "tail")));
  EXPECT_EQ(ELF_GetSortedElfSymbolIndex(f, 2), -1);
  // Below the first function: the first without exact, none with exact.
  EXPECT_EQ(ELF_FindElfSymbolByAddr(f, 0x10, false), static_cast<I32>(Index(b, "large")));
  EXPECT_EQ(ELF_FindElfSymbolByAddr(f, 0x10, true), -1);
  // ~0 gives the first entry, not the last one below it.
  EXPECT_EQ(ELF_FindElfSymbolByAddr(f, ~0ull, false), static_cast<I32>(Index(b, "large")));
  // "large" covers only 0x100 to 0x110, yet it is returned for 0x13F: this lookup goes by start
  // address and does not check the size.
  EXPECT_EQ(ELF_FindElfSymbolByAddr(f, 0x13F, false), static_cast<I32>(Index(b, "large")));
  EXPECT_EQ(ELF_FindElfSymbolByAddr(f, 0x145, false), static_cast<I32>(Index(b, "tail")));
}

// The same symbols in any table order give the same function index.
TEST_F(ElfSymbolsTest, TieRuleIndependentOfTableOrder) {
  std::vector<Symbol> syms = {
      {"a", 0x100, 8, FUNC, 1, 1}, {"b", 0x100, 8, FUNC, 1, 1}, {"c", 0x100, 8, FUNC, 1, 1}};
  for (int round = 0; round < 3; ++round) {
    ElfBuilder b = Base();
    b.symbols = syms;
    ELF_FILE* f = Open(b);
    ASSERT_NE(f, nullptr);
    // The rotation puts another name first in each round, so the winner is decided by table
    // position and not by name.
    EXPECT_EQ(ELF_GetSortedElfSymbolIndex(f, 0), 1) << "the lowest table index among equals";
    // Closing here lets the next round open its reordered image without the previous one still
    // loaded.
    ELF_Close(f);
    std::rotate(syms.begin(), syms.begin() + 1, syms.end());
  }
}

TEST_F(ElfSymbolsTest, NoStringTableMeansNoFunctionIndex) {
  ElfBuilder b = Base();
  b.symbols = {{"fn", 0x100, 8, FUNC, 1, 1}};
  std::vector<U8> bytes = b.Build();
  // Point .symtab's sh_link at .text, which is no string table.
  U32 shoff = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | U32(bytes[35]) << 24;
  // In a 32-bit ELF file the header keeps the section table offset at byte 32, a section header
  // takes 40 bytes and sh_link is at byte 24 within it. Only the low byte is changed, to 1, the
  // index of .text.
  bytes[shoff + b.SymtabIndex() * 40 + 24] = 1;
  TempFile temp(bytes);
  ELF_FILE* f = ELF_Open(temp.path(), 0);
  ASSERT_NE(f, nullptr);
  // The symbols themselves are still loaded, the null symbol and "fn"; only names and the function
  // index are missing.
  EXPECT_EQ(ELF_GetElfSymbolCount(f), 2u);
  EXPECT_EQ(ELF_GetSortedElfSymbolCount(f), 0u);
  EXPECT_EQ(ELF_GetElfSymbolName(f, 1), nullptr);
}

TEST_F(ElfSymbolsTest, FindSymbolAtByType) {
  SetAlignment(2);
  ElfBuilder b = Base();
  b.symbols = {
      {"$d", 0x180, 0, NOTYPE, 0, 1}, {"label", 0x180, 0, NOTYPE, 1, 1}, {"$t", 0x190, 0, NOTYPE, 0, 1},
      {"fn", 0x1A1, 4, THUMB, 1, 1},  {"var", 0x1000, 4, OBJ, 1, 2},
  };
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  // "$d" has the same address and comes earlier in the table, but an ordinary name is preferred to
  // a mapping symbol.
  EXPECT_EQ(ELF_FindElfSymbolAt(f, 0x180, true, 0), static_cast<I32>(Index(b, "label")));
  EXPECT_EQ(ELF_FindElfSymbolAt(f, 0x190, true, 0), static_cast<I32>(Index(b, "$t")))
      << "only a mapping symbol";
  // Without exact, the nearest symbol at or below the address is taken, here the one at 0x180.
  EXPECT_EQ(ELF_FindElfSymbolAt(f, 0x184, false, 0), static_cast<I32>(Index(b, "label")));
  EXPECT_EQ(ELF_FindElfSymbolAt(f, 0x184, true, 0), -1);
  EXPECT_EQ(ELF_FindElfSymbolAt(f, 0x1A1, true, 13), static_cast<I32>(Index(b, "fn")))
      << "both sides rounded";
  // The address fits "fn" after rounding, but its type is 13: asking for type 2 does not include
  // Thumb functions.
  EXPECT_EQ(ELF_FindElfSymbolAt(f, 0x1A0, true, 2), -1);
  // ELF symbol types fit in 4 bits, so 16 is no real type. Here it finds an object, and further
  // down the untyped null symbol.
  EXPECT_EQ(ELF_FindElfSymbolAt(f, 0x1000, true, 16), static_cast<I32>(Index(b, "var")));
  EXPECT_EQ(ELF_FindElfSymbolAt(f, 0x1000, true, 2), -1);
  EXPECT_EQ(ELF_FindElfSymbolAt(f, 0x10, false, 16), 0) << "the null symbol sits at address 0";
  EXPECT_EQ(ELF_FindElfSymbolAt(f, ~0ull, false, 16), -1);
}

TEST_F(ElfSymbolsTest, DynamicSymbolNamesComeFromTheirOwnStringTable) {
  ElfBuilder b = Base();
  b.dynSymbols = {{"dyn_fn", 0x100, 8, FUNC, 1, 1}};
  b.symbols = {{"static_fn", 0x140, 8, FUNC, 1, 1}};
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  // Both tables begin with a null symbol. The dynamic one comes first, so dyn_fn is 1, the second
  // null symbol is 2 and static_fn is 3.
  ASSERT_EQ(ELF_GetElfSymbolCount(f), 4u);
  EXPECT_STREQ(ELF_GetElfSymbolName(f, 1), "dyn_fn");
  EXPECT_STREQ(ELF_GetElfSymbolName(f, 3), "static_fn");
  EXPECT_STREQ(ELF_GetSymbolRawName(ELF_GetElfSymbolHandle(f, 1)), "dyn_fn");
  EXPECT_EQ(ELF_FindElfSymbolByName("dyn_fn"), 1);
  EXPECT_EQ(ELF_FindElfSymbolByName("missing"), -1);
  EXPECT_EQ(ELF_FindElfSymbolByName(nullptr), -1);
}

TEST_F(ElfSymbolsTest, HandlesAndUnits) {
  ElfBuilder b = Base();
  // The size of ~0 given to "top" needs the 64-bit symbol format.
  b.is64 = true;
  b.symbols = {{"a.c", 0, 0, FILE_, 0, 0xFFF1},
               {"fa", 0x100, 8, FUNC, 0, 1},
               {"b.c", 0, 0, FILE_, 0, 0xFFF1},
               {"fb", 0x120, 8, FUNC, 0, 1},
               {"top", 0x1000, ~0ull, OBJ, 1, 2}};
  ELF_FILE* f = Open(b);
  ASSERT_NE(f, nullptr);
  ELF_SYM_HANDLE h = ELF_GetElfSymbolHandle(f, Index(b, "fb"));
  // The top 12 bits hold a fixed mark, bit 51 is set and the low 32 bits carry the table index.
  // The checks below show that bit 50 must be clear and that bit 49 selects the file slot.
  EXPECT_EQ(h >> 52, 0xB23u);
  EXPECT_TRUE(h & (1ull << 51));
  EXPECT_EQ(static_cast<U32>(h), Index(b, "fb"));
  EXPECT_EQ(ELF_GetSymbolTag(h), 2);
  EXPECT_EQ(ELF_GetElfSymbolBinding(h), 0u);
  // A local symbol belongs to the closest file symbol before it in the table, so "fb" leads to
  // "b.c" and "fa" to "a.c".
  EXPECT_EQ(ELF_GetSymbolUnit(h), ELF_GetElfSymbolHandle(f, Index(b, "b.c")));
  EXPECT_EQ(ELF_GetSymbolUnit(ELF_GetElfSymbolHandle(f, Index(b, "fa"))),
            ELF_GetElfSymbolHandle(f, Index(b, "a.c")));
  EXPECT_EQ(ELF_GetElfSymbol(f, Index(b, "b.c"))->st_value, 0u) << "file symbols keep their value";
  ELF_SYM_HANDLE top = ELF_GetElfSymbolHandle(f, Index(b, "top"));
  // 0x1000 plus the stored size would overflow, so the size is cut until the end is exactly ~0.
  EXPECT_EQ(ELF_GetSymbolSize(top), ~0ull - 0x1000);
  U64 r[2];
  EXPECT_EQ(ELF_GetSymbolAddrRanges(top, 1, r), 1u);
  EXPECT_EQ(r[1], ~0ull);
  // With no room and no buffer the call still reports how many ranges there are.
  EXPECT_EQ(ELF_GetSymbolAddrRanges(top, 0, nullptr), 1u);
  // Invalid handles.
  EXPECT_EQ(ELF_GetElfSymbolHandle(f, ELF_GetElfSymbolCount(f)), 0u);
  // Adding 100 changes only the index part, which then points past the table.
  EXPECT_EQ(ELF_GetSymbolTag(h + 100), 0xFFFF);
  EXPECT_EQ(ELF_GetSymbolTag(0), 0xFFFF);
  EXPECT_EQ(ELF_GetElfSymbolValue(h | (1ull << 50)), ~0ull);
  EXPECT_EQ(ELF_GetSymbolRawName(h ^ (1ull << 49)), nullptr) << "the other slot is empty";
  ELF_Close(f);
  // A handle does not keep its file open: after the close the same value no longer resolves.
  EXPECT_EQ(ELF_GetSymbolRawName(h), nullptr);
}

}  // namespace
