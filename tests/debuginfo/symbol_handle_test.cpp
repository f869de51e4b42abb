// Symbol handles: bit layout, invalid forms, and the DIE queries for symbols of the C and C++
// fixtures, checked against llvm-dwarfdump and the gdb answers recorded beside the fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

#include "core/core.h"
#include "debuginfo/dwarf_die.h"
#include "dwarf_test_support.h"

using namespace elftest;
using namespace dwarftest;

namespace {

// Gives "?" for a tag libdwarf cannot name, so a comparison fails with readable text instead of
// building a string from null.
std::string TagName(U16 tag) {
  const char* name = nullptr;
  return dwarf_get_TAG_name(tag, &name) == DW_DLV_OK ? name : "?";
}

// Turns "Rect" in quotes into Rect and returns text without a leading quote unchanged. The closing
// quote is taken for granted, and the length test keeps size() - 2 from wrapping on a lone quote.
std::string Unquote(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' ? s.substr(1, s.size() - 2) : s;
}

// Base of the tests that compare the library with a dump of the same file. Open loads both sides,
// Defining picks an entry from the dump, and HandleAt turns its offset into a handle to query. The
// dump depends on an external tool, so tests that need it look at haveDump_ first and skip when it
// is false.
class FixtureFile : public ::testing::Test {
 protected:
  // Overwrites file_ without closing what it held. A test that opens several fixtures has to close
  // the file and null file_ before the next call.
  void Open(const std::string& name) {
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 1;
    Core::InstallCoreCallbacks();
    path_ = FixturePath(name);
    file_ = ELF_Open(path_.c_str(), 1);
    ASSERT_NE(file_, nullptr);
    haveDump_ = LoadDump(path_, &dump_);
  }
  void TearDown() override {
    if (file_) ELF_Close(file_);
  }
  // The offsets printed by llvm-dwarfdump are section offsets, so the DIE loaded here is the very
  // entry that the dump describes.
  ELF_SYM_HANDLE HandleAt(U64 offset) { return ELF_MakeDieHandle(file_, ELF_LoadDie(file_, offset, true)); }
  // The defining DIE of a name: the DIE itself, or the one whose DW_AT_specification names it.
  const DumpDie* Defining(const std::string& tag, const std::string& name) {
    const DumpDie* d = dump_.Find(tag, name);
    // An entry without DW_AT_specification may be only the declaration inside a class. If another
    // DIE refers back to it, that one is the definition and is preferred; otherwise the entry
    // itself is returned further down.
    if (d && !d->attrs.count("DW_AT_specification")) {
      for (const DumpDie& other : dump_.dies) {
        auto it = other.attrs.find("DW_AT_specification");
        if (it != other.attrs.end() && RefOffset(it->second) == d->offset) return &other;
      }
    }
    if (d) return d;
    // Reached only when Find had no result. Looks for a declaration with this tag and name, then
    // for the DIE that completes it, which need not repeat the name. The dump keeps names in
    // quotes, hence Unquote.
    for (const DumpDie& decl : dump_.dies) {
      auto it = decl.attrs.find("DW_AT_name");
      if (decl.tag != tag || it == decl.attrs.end() || Unquote(it->second) != name) continue;
      for (const DumpDie& other : dump_.dies) {
        auto s = other.attrs.find("DW_AT_specification");
        if (s != other.attrs.end() && RefOffset(s->second) == decl.offset) return &other;
      }
    }
    return nullptr;
  }
  std::string path_;
  // Owned by the fixture and closed in TearDown when not null. A test that closes it early must
  // set it to null, or it would be closed twice.
  ELF_FILE* file_ = nullptr;
  Dump dump_;
  bool haveDump_ = false;
};

// From the top, a handle holds a 12-bit marker 0xB23, an ELF-symbol flag (bit 51), a reserved zero
// bit, the file slot (bit 49) and a .debug_info flag (bit 48). Below that comes the DIE offset or
// the symbol index. In slot 0, the DIE at offset 0x2A is 0xB23100000000002A and ELF symbol 1 is
// 0xB238000000000001.
TEST_F(FixtureFile, HandleBitLayoutAndInvalidForms) {
  Open("cm4_o0");
  ELF_SYM_HANDLE f = ELF_GetFunction(file_, 0);
  ASSERT_NE(f, 0u);
  EXPECT_EQ(f >> 52, 0xB23u);
  EXPECT_EQ((f >> 51) & 1, 0u) << "DWARF entry";
  EXPECT_EQ((f >> 50) & 1, 0u);
  EXPECT_EQ((f >> 49) & 1, static_cast<U64>(ELF_GetFileSlot(file_)));
  EXPECT_EQ((f >> 48) & 1, 1u) << ".debug_info";
  // List 46 holds the functions, so its entry 0 must be the DIE behind ELF_GetFunction(file_, 0).
  Dwarf_Die die = ELF_GetDieListEntry(file_, 46, 0);
  Dwarf_Off offset = 0;
  ASSERT_EQ(dwarf_dieoffset(die, &offset, nullptr), DW_DLV_OK);
  EXPECT_EQ(f & ((1ull << 48) - 1), offset);
  EXPECT_EQ(ELF_GetSymbolTag(f), DW_TAG_subprogram);

  ELF_SYM_HANDLE e = ELF_GetElfSymbolHandle(file_, 1);
  EXPECT_EQ(e >> 52, 0xB23u);
  EXPECT_EQ((e >> 51) & 1, 1u);
  EXPECT_EQ((e >> 50) & 1, 0u);
  EXPECT_EQ((e >> 48) & 1, 0u);
  EXPECT_EQ(e & 0xFFFFFFFFu, 1u);

  // Apart from the plain 0, each value is a valid handle with one thing changed, so a decoder that
  // leaves out a single check fails on a single entry, and SCOPED_TRACE names it.
  const ELF_SYM_HANDLE invalid[] = {
      0,
      f | (1ull << 50),                                                 // reserved bit
      (f & ~(0xFFFull << 52)) | (0xB24ull << 52),                       // marker
      f ^ (1ull << 49),                                                 // empty slot
      f + 1,                                                            // no DIE registered there
      f & ~(1ull << 48),                                                // .debug_types offset beyond its size
      ELF_GetElfSymbolHandle(file_, 0) + ELF_GetElfSymbolCount(file_),  // index equal to the count
  };
  // The queries have different values for "nothing". The tag is 0xFFFF and the section index all
  // ones, while the declaration file is an empty string and not null. Binding 16 cannot clash with
  // a real one, because ELF stores the binding in four bits, 0 to 15.
  for (ELF_SYM_HANDLE h : invalid) {
    SCOPED_TRACE(h);
    EXPECT_EQ(ELF_GetSymbolTag(h), 0xFFFF);
    EXPECT_EQ(ELF_GetSymbolRawName(h), nullptr);
    EXPECT_EQ(ELF_GetSymbolSize(h), 0u);
    EXPECT_EQ(ELF_GetSymbolAddrRanges(h, 0, nullptr), 0u);
    EXPECT_EQ(ELF_GetSymbolUnit(h), 0u);
    EXPECT_EQ(ELF_GetParent(h), 0u);
    EXPECT_EQ(ELF_GetTypeDie(h), 0u);
    EXPECT_EQ(ELF_GetTypeMemberCount(h), 0u);
    EXPECT_EQ(ELF_GetSymbolSectionIndex(h), ~0u);
    EXPECT_EQ(ELF_GetElfSymbolBinding(h), 16u);
    EXPECT_STREQ(ELF_GetDeclFile(h), "");
  }
  EXPECT_EQ(ELF_GetElfSymbolBinding(f), 16u);
  // For a DWARF handle the section is the one that holds the DIE, not the one that holds the
  // function's code.
  EXPECT_EQ(ELF_GetSymbolSectionIndex(f), static_cast<U32>(ELF_FindSectionByName(file_, ".debug_info")));
  // The handle value f is kept on purpose past the close. Nulling file_ stops TearDown from
  // closing the file again.
  ELF_Close(file_);
  file_ = nullptr;
  EXPECT_EQ(ELF_GetSymbolTag(f), 0xFFFF) << "handles die with their file";
}

// Name, tag, type, declaration and address range of a table of C and C++ symbols against
// llvm-dwarfdump.
struct SymbolCase {
  const char* fixture;
  const char* tag;
  const char* name;
};

const SymbolCase kSymbols[] = {
    {"cm4_o0", "DW_TAG_subprogram", "factorial"},    {"cm4_o0", "DW_TAG_subprogram", "compute_run"},
    {"cm4_o0", "DW_TAG_variable", "sensors"},        {"cm4_o0", "DW_TAG_variable", "matrix"},
    {"cm4_o0", "DW_TAG_variable", "history"},        {"cm4_o0", "DW_TAG_structure_type", "sensor"},
    {"cm4_o0", "DW_TAG_union_type", "fw_word"},      {"cm4_o0", "DW_TAG_typedef", "sensor_t"},
    {"cm4_o2", "DW_TAG_subprogram", "fibonacci"},    {"cm0p_dwarf4", "DW_TAG_subprogram", "compute_run"},
    {"cr5_be", "DW_TAG_subprogram", "factorial"},    {"cr5_be", "DW_TAG_variable", "matrix"},
    {"cm4_cpp", "DW_TAG_class_type", "Rect"},        {"cm4_cpp", "DW_TAG_class_type", "Circle"},
    {"cm4_cpp", "DW_TAG_variable", "g_shapes"},      {"cm4_cpp", "DW_TAG_namespace", "geometry"},
    {"rv64", "DW_TAG_subprogram", "factorial"},      {"rv32imac", "DW_TAG_structure_type", "sensor"},
    {"rv32imac", "DW_TAG_variable", "sensors"},      {"cm4_cpp", "DW_TAG_structure_type", "Variant"},
    {"cm4_cpp", "DW_TAG_subprogram", "compute_cpp"},
};

class SymbolTableTest : public FixtureFile, public ::testing::WithParamInterface<SymbolCase> {
 protected:
  // Makes the class concrete, since TestBody is pure virtual in ::testing::Test; the body
  // generated by TEST_P overrides it.
  void TestBody() override {}
};

TEST_P(SymbolTableTest, AgreesWithDwarfdump) {
  const SymbolCase& c = GetParam();
  Open(c.fixture);
  if (!haveDump_) GTEST_SKIP() << "llvm-dwarfdump not available";
  // For a member function or a static member this can be a DIE without a name of its own, so the
  // name check below also covers lookup through the declaration.
  const DumpDie* d = Defining(c.tag, c.name);
  ASSERT_NE(d, nullptr);
  ELF_SYM_HANDLE h = HandleAt(d->offset);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(TagName(ELF_GetSymbolTag(h)), c.tag);
  ASSERT_NE(ELF_GetSymbolRawName(h), nullptr);
  EXPECT_STREQ(ELF_GetSymbolRawName(h), c.name);

  // Attributes of the DIE or of the declaration it completes.
  std::map<std::string, std::string> attrs = d->attrs;
  if (attrs.count("DW_AT_specification")) {
    // emplace leaves existing keys alone, so what the definition states itself wins over the
    // declaration, and only missing attributes are filled in.
    if (const DumpDie* decl = dump_.At(RefOffset(attrs["DW_AT_specification"])))
      for (const auto& [k, v] : decl->attrs) attrs.emplace(k, v);
  }
  if (attrs.count("DW_AT_type")) {
    ELF_SYM_HANDLE t = ELF_GetTypeDie(h);
    ASSERT_NE(t, 0u);
    // The mask keeps the low 48 bits, the DIE offset, and drops marker, slot and section flag.
    EXPECT_EQ(t & ((1ull << 48) - 1), RefOffset(attrs["DW_AT_type"]));
  }
  if (attrs.count("DW_AT_decl_line")) {
    // Base 0 lets stoul read both decimal and 0x-prefixed numbers.
    EXPECT_EQ(ELF_GetDeclLine(h), std::stoul(attrs["DW_AT_decl_line"], nullptr, 0));
  }
  if (attrs.count("DW_AT_decl_file")) {
    std::string expected = Unquote(attrs["DW_AT_decl_file"]);
    // The library may return a longer path than the dump, so only the tail is compared: for
    // "./src/a.c" in the dump, "/w/src/a.c" matches on its last 7 characters. The min keeps the
    // subtraction from wrapping when the result is shorter than expected.
    if (expected.rfind("./", 0) == 0) expected = expected.substr(2);
    std::string got = ELF_GetDeclFile(h);
    EXPECT_GE(got.size(), expected.size());
    EXPECT_EQ(got.substr(got.size() - std::min(got.size(), expected.size())), expected) << got;
  }
  U64 ranges[8] = {};
  // The capacity counts ranges, not array elements: 4 ranges of a low and a high address fill the
  // 8 entries.
  U32 n = ELF_GetSymbolAddrRanges(h, 4, ranges);
  if (attrs.count("DW_AT_low_pc") && attrs.count("DW_AT_high_pc")) {
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(ranges[0], Hex(attrs["DW_AT_low_pc"]));
    EXPECT_EQ(ranges[1], Hex(attrs["DW_AT_high_pc"]));
    EXPECT_EQ(ELF_GetSymbolSize(h), ranges[1] - ranges[0]);
  } else if (!attrs.count("DW_AT_ranges")) {
    // Entries such as types and variables state no code range. Those with DW_AT_ranges are left to
    // RangesTest.
    EXPECT_EQ(n, 0u);
  }
  if (attrs.count("DW_AT_byte_size")) {
    EXPECT_EQ(ELF_GetSymbolSize(h), Hex(attrs["DW_AT_byte_size"]));
  }
  // Parent and unit follow the tree.
  EXPECT_EQ(ELF_GetParent(h) & ((1ull << 48) - 1), d->parent);
  ELF_SYM_HANDLE unit = ELF_GetSymbolUnit(h);
  EXPECT_EQ(ELF_GetSymbolTag(unit), DW_TAG_compile_unit);
  // Members: the non-artificial members, enumerators and member functions below the DIE.
  if (std::strcmp(c.tag, "DW_TAG_class_type") == 0 || std::strcmp(c.tag, "DW_TAG_structure_type") == 0 ||
      std::strcmp(c.tag, "DW_TAG_union_type") == 0) {
    // Counted from the dump's direct children. Base classes have their own counter, so an
    // inheritance entry must not raise the member count.
    U64 members = 0, bases = 0;
    for (const DumpDie& m : dump_.dies) {
      if (m.parent != d->offset || m.attrs.count("DW_AT_artificial")) continue;
      members += m.tag == "DW_TAG_member" || m.tag == "DW_TAG_subprogram" || m.tag == "DW_TAG_enumerator";
      bases += m.tag == "DW_TAG_inheritance";
    }
    EXPECT_EQ(ELF_GetTypeMemberCount(h), members);
    EXPECT_EQ(ELF_GetBaseClassCount(h), bases);
  }
}

INSTANTIATE_TEST_SUITE_P(Symbols, SymbolTableTest, ::testing::ValuesIn(kSymbols), [](const auto& info) {
  // substr(7) cuts off "DW_TAG_", giving names such as cm4_o0_subprogram_factorial. gtest needs
  // them to be unique, so kSymbols must not repeat a combination of fixture, tag and name.
  return std::string(info.param.fixture) + "_" + std::string(info.param.tag).substr(7) + "_" +
         info.param.name;
});

// Handle of the defining DIE of a list entry by name.
ELF_SYM_HANDLE FindInList(ELF_FILE* file, U32 list, const char* name) {
  // The tests pass 46 for functions, 52 for variables and 16 for types, where typedefs and classes
  // share one list. Nameless entries are skipped, the first match wins, and 0 means not found.
  for (U64 i = 0; i < ELF_GetDieListCount(file, list); ++i) {
    ELF_SYM_HANDLE h = ELF_MakeDieHandle(file, ELF_GetDieListEntry(file, list, i));
    const char* n = ELF_GetSymbolRawName(h);
    if (n && std::strcmp(n, name) == 0) return h;
  }
  return 0;
}

// Values gdb reports for the C program (expected/cm4_o0.gdb.txt): sizeof(sensor_t) 44,
// sizeof(fw_flags_t) 4, matrix uint16_t[3][4], history uint32_t[16].
TEST_F(FixtureFile, CQueriesMatchGdb) {
  Open("cm4_o0");
  ELF_SYM_HANDLE sensors = FindInList(file_, 52, "sensors");
  ASSERT_NE(sensors, 0u);
  // A variable takes the size of its type, here 3 elements of 44 bytes, or 132.
  EXPECT_EQ(ELF_GetSymbolSize(sensors), 3u * 44);
  ELF_ARRAY_INFO a = ELF_GetSymbolArrayInfo(ELF_GetResolvedType(sensors, false));
  EXPECT_EQ(a.dimensionCount, 1u);
  EXPECT_EQ(a.elementCount, 3u);
  EXPECT_EQ(a.elementSize, 44u);
  EXPECT_EQ(a.totalSize, 132u);

  ELF_SYM_HANDLE matrix = FindInList(file_, 52, "matrix");
  a = ELF_GetSymbolArrayInfo(ELF_GetResolvedType(matrix, false));
  // Dimensions come outermost first and the element count is their product: 3 * 4 = 12 elements of
  // 2 bytes make 24.
  EXPECT_EQ(a.dimensionCount, 2u);
  EXPECT_EQ(a.dimensions[0], 3u);
  EXPECT_EQ(a.dimensions[1], 4u);
  EXPECT_EQ(a.elementCount, 12u);
  EXPECT_EQ(a.elementSize, 2u);
  EXPECT_EQ(a.totalSize, 24u);
  EXPECT_EQ(ELF_GetSymbolSize(matrix), 24u);
  EXPECT_EQ(ELF_GetSymbolSize(FindInList(file_, 52, "history")), 64u);

  // The typedef resolves through to the structure and its 8 members.
  ELF_SYM_HANDLE sensorT = FindInList(file_, 16, "sensor_t");
  ELF_SYM_HANDLE sensor = ELF_GetResolvedType(sensorT, false);
  EXPECT_EQ(ELF_GetSymbolTag(sensor), DW_TAG_structure_type);
  EXPECT_EQ(ELF_GetSymbolSize(sensorT), 44u);
  ASSERT_EQ(ELF_GetTypeMemberCount(sensor), 8u);
  const char* names[] = {"name", "offset", "gain", "samples", "mode", "flags", "scale", "next"};
  // Members keep their declaration order. The pointer checks here and in
  // PointerSizeFollowsTheTarget depend on it, as they address "next" by index 7.
  for (U64 i = 0; i < 8; ++i) EXPECT_STREQ(ELF_GetSymbolRawName(ELF_GetTypeMember(sensor, i)), names[i]);
  // A pointer member has the target's pointer size.
  EXPECT_EQ(ELF_GetSymbolSize(ELF_GetTypeMember(sensor, 7)), 4u);

  ELF_SYM_HANDLE flags = ELF_GetResolvedType(FindInList(file_, 16, "fw_flags_t"), false);
  EXPECT_EQ(ELF_GetSymbolSize(flags), 4u);
  ASSERT_EQ(ELF_GetTypeMemberCount(flags), 5u);

  ELF_SYM_HANDLE mode = ELF_GetResolvedType(FindInList(file_, 16, "fw_mode_t"), false);
  EXPECT_EQ(ELF_GetTypeMemberCount(mode), 5u) << "MODE_IDLE .. MODE_SLEEP";
  U64 size = 0;
  // The value comes back as a pointer to 8 bytes, with the size reported separately. MODE_SLEEP is
  // a useful probe because its value 12 differs from its index 4.
  const void* value = ELF_GetConstValue(ELF_GetTypeMember(mode, 4), &size);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(*static_cast<const U64*>(value), 12u) << "MODE_SLEEP = 12";

  // The entry function is main.
  EXPECT_STREQ(ELF_GetSymbolRawName(ELF_GetEntryFunction()), "main");
  // A function's locals and its unit.
  ELF_SYM_HANDLE factorial = FindInList(file_, 46, "factorial");
  // Children include parameters: the first child of factorial is its parameter n.
  ASSERT_GE(ELF_GetChildCount(factorial), 1u);
  EXPECT_STREQ(ELF_GetSymbolRawName(ELF_GetChild(factorial, 0)), "n");
  EXPECT_STREQ(ELF_GetSymbolRawName(ELF_GetSymbolUnit(factorial)), "src/common/compute.c");
  // A null buffer asks for the count alone.
  EXPECT_EQ(ELF_GetAncestors(factorial, 0, nullptr), 1u) << "the unit only";
}

// Bit-field offsets from the least significant bit: DWARF 5 states them directly; the DWARF 4 build
// states them from the other end, and both must give the same layout.
TEST_F(FixtureFile, BitOffsetsAgreeAcrossDwarfVersions) {
  // Running sums of the widths: 0, then 0+1=1, 1+3=4, 4+12=16, and 16+5+3=24 once the unnamed gap
  // is counted. The gap is no member, so five entries remain. In a 32-bit word counted from the
  // top, level has offset 28 and width 3, which converts to 32-28-3=1.
  const U64 expected[] = {0, 1, 4, 16, 24};  // ready:1 level:3 count:12 delta:5 (3 unnamed) tail:8
  for (const char* fixture : {"cm4_o0", "cm0p_dwarf4"}) {
    SCOPED_TRACE(fixture);
    Open(fixture);
    ELF_SYM_HANDLE flags = ELF_GetResolvedType(FindInList(file_, 16, "fw_flags_t"), false);
    ASSERT_EQ(ELF_GetTypeMemberCount(flags), 5u);
    for (U64 i = 0; i < 5; ++i)
      EXPECT_EQ(ELF_GetBitOffset(ELF_GetTypeMember(flags, i)), static_cast<I64>(expected[i]));
    // Closed by hand because Open in the next round overwrites file_.
    ELF_Close(file_);
    file_ = nullptr;
  }
}

// Big-endian DWARF 3 counts DW_AT_bit_offset from the most significant bit: the first field is the
// top bit of the word. The alternative rule of the session option gives the same layout here.
TEST_F(FixtureFile, BigEndianBitOffsets) {
  // Position of each field's lowest bit in a 32-bit word filled from the top: ready 32-0-1=31,
  // level 32-1-3=28, count 32-4-12=16, delta 32-16-5=11, and tail 32-24-8=0 after the gap.
  const I64 expected[] = {31, 28, 16, 11, 0};  // ready:1 level:3 count:12 delta:5 (3 unnamed) tail:8
  Open("cr5_be");
  ELF_SYM_HANDLE flags = ELF_GetResolvedType(FindInList(file_, 16, "fw_flags_t"), false);
  ASSERT_EQ(ELF_GetTypeMemberCount(flags), 5u);
  for (U32 mode : {0u, 1u}) {
    ELF_BitOffsetMode = mode;
    // EXPECT instead of ASSERT lets the loop finish after a mismatch, so the global mode below is
    // still put back for later tests.
    for (U64 i = 0; i < 5; ++i) EXPECT_EQ(ELF_GetBitOffset(ELF_GetTypeMember(flags, i)), expected[i]) << mode;
  }
  ELF_BitOffsetMode = 0;
}

// Values gdb reports for the C++ program (expected/cm4_cpp.gdb.txt).
TEST_F(FixtureFile, CppQueriesMatchGdb) {
  Open("cm4_cpp");
  EXPECT_EQ(ELF_GetSrcLanguage(file_), 2);
  ELF_SYM_HANDLE rect = FindInList(file_, 16, "Rect");
  ASSERT_NE(rect, 0u);
  EXPECT_EQ(ELF_GetSymbolSize(rect), 20u);
  ASSERT_EQ(ELF_GetBaseClassCount(rect), 1u);
  // The base is the inheritance entry, not the class itself, so its type has to be resolved to
  // reach Shape.
  ELF_SYM_HANDLE base = ELF_GetBaseClass(rect, 0);
  EXPECT_EQ(ELF_GetSymbolTag(base), DW_TAG_inheritance);
  EXPECT_STREQ(ELF_GetSymbolRawName(ELF_GetResolvedType(base, false)), "Shape");
  // width_, height_ and six member functions (gdb's ptype lists them; artificial ones are left out).
  EXPECT_EQ(ELF_GetTypeMemberCount(rect), 8u);
  ELF_SYM_HANDLE square = FindInList(file_, 16, "Square");
  // Only direct bases count: Square lists Rect, but not the Shape that Rect derives from.
  ASSERT_EQ(ELF_GetBaseClassCount(square), 1u);
  EXPECT_STREQ(ELF_GetSymbolRawName(ELF_GetResolvedType(ELF_GetBaseClass(square, 0), false)), "Rect");

  EXPECT_EQ(ELF_GetSymbolSize(FindInList(file_, 16, "Variant")), 8u);

  // Shape* const[3]
  ELF_SYM_HANDLE shapes = FindInList(file_, 52, "g_shapes");
  ASSERT_NE(shapes, 0u);
  // The const on the elements does not change their size: 3 pointers of 4 bytes make 12.
  ELF_ARRAY_INFO a = ELF_GetSymbolArrayInfo(ELF_GetResolvedType(shapes, false));
  EXPECT_EQ(a.dimensionCount, 1u);
  EXPECT_EQ(a.elementCount, 3u);
  EXPECT_EQ(a.elementSize, 4u);
  EXPECT_EQ(ELF_GetSymbolSize(shapes), 12u);

  // A member function defined outside its class lists the class and both namespaces as ancestors.
  ELF_SYM_HANDLE area = 0;
  // The !area condition ends the search at the first match.
  for (U64 i = 0; i < ELF_GetFunctionCount(file_) && !area; ++i) {
    ELF_SYM_HANDLE f = ELF_GetFunction(file_, static_cast<U32>(i));
    const char* n = ELF_GetSymbolRawName(f);
    ELF_SYM_HANDLE chain[64];
    U8 count = ELF_GetAncestors(f, 0, chain);
    // count >= 3 comes before the reads of chain, whose entries are filled only up to count. The
    // nearest ancestor is at index 0 and the compile unit is last.
    if (n && std::strcmp(n, "area") == 0 && count >= 3 &&
        std::strcmp(ELF_GetSymbolRawName(chain[0]), "Rect") == 0) {
      area = f;
      EXPECT_STREQ(ELF_GetSymbolRawName(chain[1]), "geometry");
      EXPECT_STREQ(ELF_GetSymbolRawName(chain[2]), "corvane");
      EXPECT_EQ(ELF_GetSymbolTag(chain[count - 1]), DW_TAG_compile_unit);
    }
  }
  EXPECT_NE(area, 0u) << "Rect::area with its class as nearest ancestor";
}

// Address ranges of every unit, function, inlined call and block: low/high PC pairs, and range lists
// of .debug_ranges (DWARF 3 and 4) and .debug_rnglists (DWARF 5), against llvm-dwarfdump.
class RangesTest : public FixtureFile, public ::testing::WithParamInterface<std::string> {
 protected:
  void TestBody() override {}
};

TEST_P(RangesTest, AgreeWithDwarfdump) {
  Open(GetParam());
  if (!haveDump_) GTEST_SKIP() << "llvm-dwarfdump not available";
  size_t checked = 0, lists = 0;
  for (const DumpDie& d : dump_.dies) {
    if (d.tag != "DW_TAG_compile_unit" && d.tag != "DW_TAG_subprogram" &&
        d.tag != "DW_TAG_inlined_subroutine" && d.tag != "DW_TAG_lexical_block")
      continue;
    std::vector<std::pair<U64, U64>> expected;
    if (d.attrs.count("DW_AT_low_pc") && d.attrs.count("DW_AT_high_pc")) {
      U64 low = Hex(d.attrs.at("DW_AT_low_pc")), high = Hex(d.attrs.at("DW_AT_high_pc"));
      if (low >= high) {
        // An empty call site covers no address.
        EXPECT_EQ(ELF_GetSymbolAddrRanges(HandleAt(d.offset), 0, nullptr), 0u) << d.offset;
        continue;
      }
      expected.emplace_back(low, high);
    } else {
      // Pairs with a zero start or end are left out of the expectation. As the counts are compared
      // below, the library has to leave them out too.
      for (const auto& r : d.ranges)
        if (r.first != 0 && r.second != 0) expected.push_back(r);
      // Feeds only the summary line printed at the end, not a check.
      lists += !d.ranges.empty();
    }
    // Entries without addresses, such as pure declarations, have nothing to compare and do not
    // count as checked.
    if (expected.empty()) continue;
    SCOPED_TRACE(d.offset);
    ELF_SYM_HANDLE h = HandleAt(d.offset);
    ASSERT_NE(h, 0u);
    // First call with no buffer for the count, second with room for two addresses per range. Both
    // must report the same number.
    U32 n = ELF_GetSymbolAddrRanges(h, 0, nullptr);
    ASSERT_EQ(n, expected.size());
    std::vector<U64> got(2 * n);
    ASSERT_EQ(ELF_GetSymbolAddrRanges(h, n, got.data()), n);
    for (U32 i = 0; i < n; ++i) {
      EXPECT_EQ(got[2 * i], expected[i].first);
      EXPECT_EQ(got[2 * i + 1], expected[i].second);
    }
    if (n > 1) {
      // A short buffer receives the first ranges and the full count.
      U64 first[2] = {};
      EXPECT_EQ(ELF_GetSymbolAddrRanges(h, 1, first), n);
      EXPECT_EQ(first[0], expected[0].first);
    }
    ++checked;
  }
  // Fails a run in which the filters above let no entry through.
  EXPECT_GT(checked, 0u);
  std::cout << "[" << GetParam() << "] " << checked << " entries, " << lists << " with range lists\n";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RangesTest, ::testing::ValuesIn(FixtureNames()),
                         [](const auto& info) { return info.param; });

// Inlined calls and optimised-out copies carry no name of their own: it comes from the abstract origin.
TEST_F(FixtureFile, InlinedNamesComeFromTheirOrigin) {
  Open("cm4_o2");
  if (!haveDump_) GTEST_SKIP() << "llvm-dwarfdump not available";
  size_t checked = 0;
  for (const DumpDie& d : dump_.dies) {
    if (d.tag != "DW_TAG_inlined_subroutine" && d.tag != "DW_TAG_formal_parameter") continue;
    auto origin = d.attrs.find("DW_AT_abstract_origin");
    // An entry with a name of its own would not show whether the lookup follows the origin.
    if (origin == d.attrs.end() || d.attrs.count("DW_AT_name")) continue;
    // The dump prints an offset followed by the quoted name. For 0x12 "abc" the first quote is at
    // 5 and the size is 10, so 10-5-2=3 characters are taken from position 6, which drops both
    // quotes.
    size_t quote = origin->second.find('"');
    ASSERT_NE(quote, std::string::npos);
    std::string name = origin->second.substr(quote + 1, origin->second.size() - quote - 2);
    const char* got = ELF_GetSymbolRawName(HandleAt(d.offset));
    ASSERT_NE(got, nullptr) << d.offset;
    EXPECT_EQ(name, got) << d.offset;
    ++checked;
  }
  EXPECT_GT(checked, 10u);
  EXPECT_GT(ELF_GetInlinedCount(file_), 0u);
  EXPECT_NE(ELF_GetSymbolRawName(ELF_GetInlined(file_, 0)), nullptr);
  EXPECT_GT(ELF_GetCallLine(ELF_GetInlined(file_, 0)), 0);
}

// A member function defined after its class: the two entries record each other, and only the
// definition is a function of the list.
TEST_F(FixtureFile, DeclarationAndDefinitionAreLinked) {
  Open("cm4_cpp");
  size_t linked = 0;
  for (U64 i = 0; i < ELF_GetFunctionCount(file_); ++i) {
    ELF_SYM_HANDLE f = ELF_GetFunction(file_, static_cast<U32>(i));
    ELF_FILE* file = nullptr;
    Dwarf_Die def = nullptr;
    ASSERT_TRUE(ELF_GetHandleDie(f, &file, &def));
    EXPECT_FALSE(ELF_IsDeclaration(def));
    // Looks at the DIE's own attributes only. Functions without a separate declaration have no
    // link to test and are skipped, but they have already passed the check above.
    if (!ELF_HasOwnAttr(def, DW_AT_specification)) continue;
    Dwarf_Die decl = ELF_GetDeclarationDie(def);
    ASSERT_NE(decl, nullptr);
    EXPECT_TRUE(ELF_IsDeclaration(decl));
    // Checks the link in both directions: definition to declaration, and back to the same DIE.
    EXPECT_EQ(ELF_GetDefinitionDie(decl), def);
    // The definition inherits what only the declaration states.
    EXPECT_NE(ELF_GetDieName(def, 0), nullptr);
    EXPECT_GT(ELF_GetAttrInt(def, DW_AT_decl_line, nullptr), 0u);
    ++linked;
  }
  EXPECT_GT(linked, 5u);
}

// 64-bit target: pointers are 8 bytes.
TEST_F(FixtureFile, PointerSizeFollowsTheTarget) {
  Open("rv64");
  ELF_SYM_HANDLE sensor = ELF_GetResolvedType(FindInList(file_, 16, "sensor_t"), false);
  ASSERT_EQ(ELF_GetTypeMemberCount(sensor), 8u);
  EXPECT_EQ(ELF_GetSymbolSize(ELF_GetTypeMember(sensor, 7)), 8u);
  EXPECT_EQ(ELF_GetSymbolSize(sensor), 48u) << "44 bytes of fields, next pointer aligned to 8";
}

TEST(DieNames, PathAndNameClassifiers) {
  struct {
    const char* text;
    bool relative;
  } paths[] = {
      {"", true},        {"./a.c", true},      {"src/a.c", true}, {"/usr/a.c", false}, {"\\srv\\a.c", false},
      {"C:/a.c", false}, {"  c:\\a.c", false}, {"_:x", false},    {"ab:c", true},      {"1:x", true}};
  // A leading slash or backslash makes a path absolute, and so does a single letter or underscore
  // followed by a colon, even after leading spaces. A digit before the colon or two characters
  // before it do not count as a drive, and an empty path is relative.
  for (const auto& p : paths) EXPECT_EQ(ELF_IsRelativePath(p.text), p.relative) << p.text;
  // The bracketed part must end the name, though a directory may come before it. "in>" lacks the
  // opening bracket, "<built-in>.c" goes on after the closing one, and null is accepted and gives
  // false.
  EXPECT_TRUE(ELF_IsPseudoFileName("<built-in>"));
  EXPECT_TRUE(ELF_IsPseudoFileName("src/<stdin>"));
  EXPECT_FALSE(ELF_IsPseudoFileName("in>"));
  EXPECT_FALSE(ELF_IsPseudoFileName("<built-in>.c"));
  EXPECT_FALSE(ELF_IsPseudoFileName(nullptr));
  // The accepted samples start with a dot, a dollar sign or a question mark; an ordinary name and
  // null give false.
  EXPECT_TRUE(ELF_IsLocalLabelName(".L1"));
  EXPECT_TRUE(ELF_IsLocalLabelName("$d"));
  EXPECT_TRUE(ELF_IsLocalLabelName("?x"));
  EXPECT_FALSE(ELF_IsLocalLabelName("main"));
  EXPECT_FALSE(ELF_IsLocalLabelName(nullptr));
}

}  // namespace
