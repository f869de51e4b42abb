// Every fixture opens, and its sections, program headers and symbols agree with the cross readelf.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/core.h"
#include "debuginfo/elf_dwarf_access.h"
#include "elf_test_support.h"

using namespace elftest;

namespace {

// Opens the fixture files through the ELF module and holds its answers against an outside view.
// FixtureTest runs its three tests once per name from FixtureNames(): one compares the module's
// getters with the libdwarf access functions, one parses readelf output row by row, and one walks
// the sorted function index in both directions. A separate test compares demangled names with
// c++filt. The tool to run depends on the opened file, since ReadelfFor reads its header, so a
// file has to be open before the tool is chosen or looked for.
std::string ReadelfFor(const ELF_FILE* file) {
  return ELF_GetHeader(file)->e_machine == 243 ? "riscv64-unknown-elf-readelf" : "arm-none-eabi-readelf";
}

class FixtureTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Clears the static info before each test, so that the larger alignment set by
  // FunctionIndexCoversEveryFunctionStart does not carry over. The alignment is written first and
  // the callbacks installed after it, the order that test repeats.
  void SetUp() override {
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 1;
    Core::InstallCoreCallbacks();
  }
};

TEST_P(FixtureTest, OpensWithDebugInfoAndCloses) {
  ErrorRecorder errors;
  ELF_FILE* file = ELF_Open(FixturePath(GetParam()).c_str(), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(ELF_IsFileReady(file));
  // The message indexes Errors()[0] without a check because gtest evaluates it only on failure,
  // when the list holds at least one entry.
  EXPECT_TRUE(errors.Errors().empty()) << errors.Errors()[0].text;
  EXPECT_NE(file->dwarf.debug, nullptr) << "libdwarf session";
  // cm4_cpp is the one fixture expected to report language 2; the others must report 1.
  EXPECT_EQ(ELF_GetSrcLanguage(file), GetParam() == "cm4_cpp" ? 2 : 1);
  EXPECT_GT(ELF_GetElfSymbolCount(file), 0u);
  EXPECT_GT(ELF_GetSortedElfSymbolCount(file), 0u);
  bool big = GetParam() == "cr5_be";
  EXPECT_EQ(ELF_GetByteOrder(file), big ? 1 : 0);
  EXPECT_EQ(ELF_DwarfGetByteOrder(file), big ? DW_OBJECT_MSB : DW_OBJECT_LSB);
  // Class 2 means 64-bit, so rv64 must also report 8-byte pointers on the next line, the others
  // class 1 and 4 bytes.
  EXPECT_EQ(ELF_GetFileClass(file), GetParam() == "rv64" ? 2 : 1);
  EXPECT_EQ(ELF_DwarfGetPointerSize(file), GetParam() == "rv64" ? 8 : 4);
  EXPECT_EQ(ELF_DwarfGetSectionCount(file), ELF_GetSectionCount(file));
  // libdwarf sees the debug sections by name with their bytes in the image.
  I32 info = ELF_FindSectionByName(file, ".debug_info");
  ASSERT_GE(info, 0);
  Dwarf_Obj_Access_Section sec;
  int err = 0;
  ASSERT_EQ(ELF_DwarfGetSectionInfo(file, static_cast<Dwarf_Half>(info), &sec, &err), DW_DLV_OK);
  EXPECT_STREQ(sec.name, ".debug_info");
  EXPECT_EQ(sec.size, ELF_GetSectionSize(file, info));
  Dwarf_Small* data = nullptr;
  ASSERT_EQ(ELF_DwarfLoadSection(file, static_cast<Dwarf_Half>(info), &data, &err), DW_DLV_OK);
  // Compares pointers, not contents: both interfaces must hand out the same bytes in memory.
  EXPECT_EQ(data, ELF_GetSectionData(file, info));
  // The section count is the first index past the end; it must give DW_DLV_ERROR and set err to 2.
  EXPECT_EQ(ELF_DwarfGetSectionInfo(file, static_cast<Dwarf_Half>(ELF_GetSectionCount(file)), &sec, &err),
            DW_DLV_ERROR);
  EXPECT_EQ(err, 2);
  ELF_Close(file);
  EXPECT_FALSE(ELF_IsFileInSlot(file));
  EXPECT_EQ(ELF_GetCurrentFile(), nullptr);
}

// Base 16 takes digits with or without a 0x prefix, so this reads both the bare section columns
// and the prefixed segment columns.
U64 Hex(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 16); }

// Splits at runs of white space. A blank column leaves no token, so the columns after it move down
// by one and callers have to allow for that.
std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

TEST_P(FixtureTest, AgreesWithReadelf) {
  std::string path = FixturePath(GetParam());
  ELF_FILE* file = ELF_Open(path.c_str(), 0);
  ASSERT_NE(file, nullptr);
  std::string tool = ReadelfFor(file);
  // GTEST_SKIP returns from the test, so the file is closed first to free its slot.
  if (!HaveTool(tool)) {
    ELF_Close(file);
    GTEST_SKIP() << tool << " not installed";
  }
  std::string out;
  ASSERT_TRUE(RunCommand(tool + " -S -l -s -W " + path, &out));
  std::istringstream lines(out);
  std::string line;
  // Names missing from these tables are not errors: the type or binding comparison is skipped for
  // that row and the other columns are still checked.
  static const std::map<std::string, U32> sectionTypes = {
      {"NULL", 0}, {"PROGBITS", 1}, {"SYMTAB", 2}, {"STRTAB", 3}, {"RELA", 4}, {"NOBITS", 8}, {"REL", 9}};
  static const std::map<std::string, U8> symbolTypes = {
      {"NOTYPE", 0}, {"OBJECT", 1}, {"FUNC", 2}, {"SECTION", 3}, {"FILE", 4}};
  static const std::map<std::string, U8> bindings = {{"LOCAL", 0}, {"GLOBAL", 1}, {"WEAK", 2}};
  U32 sectionsSeen = 0, segmentsSeen = 0, symbolsSeen = 0;
  // Set by the program header title and cleared by the first symbol row, so that rows elsewhere
  // with a 0x second token are not taken for segments.
  bool inSegments = false;
  while (std::getline(lines, line)) {
    if (line.find("Program Headers:") != std::string::npos) {
      inSegments = true;
      continue;
    }
    // Drops the bracketed number before splitting, because "[ 1]" would give two tokens and "[10]"
    // one. "  [ 1] .text PROGBITS" leaves .text at t[0] and PROGBITS at t[1].
    size_t bracket = line.find(']');
    std::vector<std::string> t =
        Tokens(bracket != std::string::npos && line.find('[') < bracket ? line.substr(bracket + 1) : line);
    if (bracket != std::string::npos && line.find("  [") == 0 && line.find("Nr]") == std::string::npos) {
      // [Nr] Name Type Address Off Size ES Flg Lk Inf Al; the name is empty for section 0 and the
      // flags may be empty.
      U32 i = std::stoul(line.substr(line.find('[') + 1));
      // Puts the blank name back, so that type, address and offset stay at t[1], t[2] and t[3].
      if (i == 0) t.insert(t.begin(), "");
      // Nine tokens is a row without flags; flags make it ten.
      ASSERT_GE(t.size(), 9u) << line;
      ASSERT_LT(i, ELF_GetSectionCount(file));
      const std::string& name = t[0];
      const char* ours = ELF_GetSectionName(file, i);
      EXPECT_EQ(std::string(ours ? ours : ""), name) << i;
      auto type = sectionTypes.find(t[1]);
      if (type != sectionTypes.end()) {
        EXPECT_EQ(ELF_GetSectionType(file, i), type->second) << name;
      }
      EXPECT_EQ(ELF_GetSectionAddr(file, i), Hex(t[2])) << name;
      EXPECT_EQ(ELF_GetSectionHeader(file, i)->sh_offset, Hex(t[3])) << name;
      EXPECT_EQ(ELF_GetSectionSize(file, i), Hex(t[4])) << name;
      EXPECT_EQ(ELF_GetSectionHeader(file, i)->sh_entsize, Hex(t[5])) << name;
      std::string flags = t.size() == 10 ? t[6] : "";
      U32 f = ELF_GetSectionFlags(file, i);
      // Comparing two truth values checks both directions: a set bit needs its letter, and a
      // letter needs its bit.
      EXPECT_EQ((f & 1) != 0, flags.find('W') != std::string::npos) << name;
      EXPECT_EQ((f & 2) != 0, flags.find('A') != std::string::npos) << name;
      EXPECT_EQ((f & 4) != 0, flags.find('X') != std::string::npos) << name;
      EXPECT_EQ((f & 0x10) != 0, flags.find('M') != std::string::npos) << name;
      EXPECT_EQ((f & 0x20) != 0, flags.find('S') != std::string::npos) << name;
      // Link, info and alignment are counted from the end so that missing flags do not matter:
      // they are tokens 7, 8 and 9 of ten, or 6, 7 and 8 of nine.
      size_t n = t.size();
      EXPECT_EQ(ELF_GetSectionHeader(file, i)->sh_link, std::stoul(t[n - 3])) << name;
      EXPECT_EQ(ELF_GetSectionHeader(file, i)->sh_info, std::stoul(t[n - 2])) << name;
      EXPECT_EQ(ELF_GetSectionHeader(file, i)->sh_addralign, std::stoul(t[n - 1])) << name;
      ++sectionsSeen;
    } else if (inSegments && t.size() >= 8 && t[1].rfind("0x", 0) == 0) {
      // Type Offset VirtAddr PhysAddr FileSiz MemSiz Flg Align; the flags may hold blanks.
      ASSERT_LT(segmentsSeen, ELF_GetProgramHeaderCount(file));
      // Rows come in table order, so the count of rows seen so far is also the index of this one.
      const ELF_PROGRAM_HEADER* ph = ELF_GetProgramHeader(file, segmentsSeen);
      EXPECT_EQ(ph->p_offset, Hex(t[1]));
      EXPECT_EQ(ph->p_vaddr, Hex(t[2]));
      EXPECT_EQ(ph->p_paddr, Hex(t[3]));
      EXPECT_EQ(ELF_GetSegmentFileSize(file, segmentsSeen), Hex(t[4]));
      EXPECT_EQ(ELF_GetSegmentMemSize(file, segmentsSeen), Hex(t[5]));
      std::string flags;
      // Joins what lies between the memory size and the alignment. "R E" is split into two tokens,
      // giving nine in all; k takes 6 and 7, and the alignment stays in t[8].
      for (size_t k = 6; k + 1 < t.size(); ++k) flags += t[k];
      EXPECT_EQ((ph->p_flags & 4) != 0, flags.find('R') != std::string::npos);
      EXPECT_EQ((ph->p_flags & 2) != 0, flags.find('W') != std::string::npos);
      EXPECT_EQ((ph->p_flags & 1) != 0, flags.find('E') != std::string::npos);
      EXPECT_EQ(ph->p_align, Hex(t.back()));
      if (t[0] == "LOAD") {
        EXPECT_EQ(ph->p_type, 1u);
      }
      ++segmentsSeen;
    } else if (t.size() >= 7 && t[0].size() > 1 && t[0].back() == ':' &&
               std::isdigit(static_cast<U8>(t[0][0]))) {
      // Num: Value Size Type Bind Vis Ndx Name
      inSegments = false;
      // stoul stops at the colon, so "12:" gives 12.
      U32 i = std::stoul(t[0]);
      ASSERT_LT(i, ELF_GetElfSymbolCount(file));
      const ELF_SYMBOL* s = ELF_GetElfSymbol(file, i);
      std::string name = t.size() > 7 ? t[7] : "";
      EXPECT_EQ(s->st_value, Hex(t[1])) << name;
      // Base 0 accepts a decimal size as well as one written with 0x.
      U64 size = std::strtoull(t[2].c_str(), nullptr, 0);
      // Sizes the linker left at 0 may have been filled in.
      if (size != 0) {
        EXPECT_EQ(s->st_size, size) << name;
      }
      auto type = symbolTypes.find(t[3]);
      if (type != symbolTypes.end()) {
        // The low four bits of st_info hold the type, the bits above them the binding: 0x12 is a
        // GLOBAL FUNC.
        EXPECT_EQ(s->st_info & 0xF, type->second) << name;
      }
      auto b = bindings.find(t[4]);
      if (b != bindings.end()) {
        EXPECT_EQ(s->st_info >> 4, b->second) << name;
      }
      const std::string& ndx = t[6];
      // UND, ABS and COM stand for the reserved indexes 0, 0xFFF1 and 0xFFF2; anything else must
      // be a decimal section number, or stoul throws.
      U32 expectedNdx = ndx == "UND" ? 0 : ndx == "ABS" ? 0xFFF1 : ndx == "COM" ? 0xFFF2 : std::stoul(ndx);
      EXPECT_EQ(static_cast<U32>(ELF_GetElfSymbolSection(file, i)), expectedNdx) << name;
      const char* ours = ELF_GetElfSymbolName(file, i);
      // Section symbols, type 3, are left out because readelf may print the section's name where
      // the symbol has none.
      if ((s->st_info & 0xF) != 3) {
        EXPECT_EQ(std::string(ours ? ours : ""), name) << i;
      }
      ++symbolsSeen;
    }
  }
  // Without these totals a change in the readelf layout that made no row match would let the test
  // pass with nothing compared.
  EXPECT_EQ(sectionsSeen, ELF_GetSectionCount(file));
  EXPECT_EQ(segmentsSeen, ELF_GetProgramHeaderCount(file));
  EXPECT_EQ(symbolsSeen, ELF_GetElfSymbolCount(file));
  ELF_Close(file);
}

// The function index holds one function symbol per start address in ascending order, and every
// function start of the symbol table finds its entry.
TEST_P(FixtureTest, FunctionIndexCoversEveryFunctionStart) {
  // Replaces the alignment of 1 from SetUp before the file is opened; the modulo check below
  // relies on it.
  Core::GetStaticInfo().InstAlignment = GetParam() == "cr5_be" ? 4 : 2;
  Core::InstallCoreCallbacks();
  ELF_FILE* file = ELF_Open(FixturePath(GetParam()).c_str(), 1);
  ASSERT_NE(file, nullptr);
  U32 n = ELF_GetSortedElfSymbolCount(file);
  U64 previous = 0;
  for (U32 k = 0; k < n; ++k) {
    I32 i = ELF_GetSortedElfSymbolIndex(file, k);
    ASSERT_GE(i, 0);
    U64 addr = ELF_GetElfSymbolValue(ELF_GetElfSymbolHandle(file, i));
    // The first function may start at address 0, which equals the initial value of previous. From
    // then on the comparison is strict, so two entries with one address fail.
    if (k > 0) {
      EXPECT_GT(addr, previous);
    }
    previous = addr;
    EXPECT_EQ(ELF_FindElfSymbolByAddr(file, addr, true), i);
  }
  for (U32 i = 0; i < ELF_GetElfSymbolCount(file); ++i) {
    const ELF_SYMBOL* s = ELF_GetElfSymbol(file, i);
    const char* name = ELF_GetElfSymbolName(file, i);
    if ((s->st_info & 0xF) != 2 || !name || name[0] == '$') continue;
    U64 addr = ELF_GetElfSymbolValue(ELF_GetElfSymbolHandle(file, i));
    EXPECT_EQ(addr % Core::GetInstAlignment(), 0u) << name;
    I32 hit = ELF_FindElfSymbolByAddr(file, addr, true);
    ASSERT_GE(hit, 0) << name;
    // Several symbols may share a start address while the index keeps one of them, so the address
    // is compared and not the symbol number.
    EXPECT_EQ(ELF_GetElfSymbolValue(ELF_GetElfSymbolHandle(file, hit)), addr);
    // A Thumb entry address finds its function too.
    EXPECT_EQ(ELF_FindElfSymbolByAddr(file, addr | 1, false), hit) << name;
  }
  ELF_Close(file);
}

// The fixture name becomes the test's suffix, so it must be unique and hold only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest, ::testing::ValuesIn(FixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Demangled names of the C++ fixture agree with c++filt -p (no parameter lists).
TEST(ElfDemangle, AgreesWithCxxfilt) {
  if (!HaveTool("arm-none-eabi-c++filt")) GTEST_SKIP() << "arm-none-eabi-c++filt not installed";
  ELF_FILE* file = ELF_Open(FixturePath("cm4_cpp").c_str(), 1);
  ASSERT_NE(file, nullptr);
  std::vector<std::string> raw;
  std::string names;
  for (U32 i = 0; i < ELF_GetElfSymbolCount(file); ++i) {
    const char* name = ELF_GetElfSymbolName(file, i);
    // Nameless symbols are left out of both raw and names, which keeps output line k paired with
    // raw[k].
    if (!name || !name[0]) continue;
    raw.push_back(name);
    names += std::string(name) + "\n";
  }
  TempFile list(std::vector<U8>(names.begin(), names.end()));
  std::string out;
  ASSERT_TRUE(RunCommand(std::string("arm-none-eabi-c++filt -p < ") + list.path(), &out));
  std::istringstream lines(out);
  std::string expected;
  U32 mangled = 0;
  for (size_t k = 0; k < raw.size(); ++k) {
    ASSERT_TRUE(std::getline(lines, expected));
    // Finds the first symbol with this name; a later duplicate has the same text and so the same
    // demangled form.
    U32 i = 0;
    while (raw[k] != ELF_GetElfSymbolName(file, i) && i < ELF_GetElfSymbolCount(file)) ++i;
    const char* ours = ELF_GetSymbolDemangledName(ELF_GetElfSymbolHandle(file, i));
    EXPECT_EQ(std::string(ours), expected) << raw[k];
    // Adds 1 when c++filt changed the name. The check after the loop then proves that real
    // demangling took place.
    mangled += expected != raw[k];
  }
  EXPECT_GT(mangled, 10u) << "the fixture should hold mangled names";
  // The text of ELF_DemangleName for any text is the thread's own: its next call replaces it.
  const char* first = ELF_DemangleName("_ZN7corvane4util5clampEiii");
  // Copied now, because the next call overwrites the text that first points to.
  std::string copy = first;
  ELF_DemangleName("_ZN7corvane8geometry6Circle4areaEv");
  EXPECT_NE(std::string(first), copy);
  EXPECT_STREQ(ELF_DemangleName("main"), "main");
  ELF_Close(file);
}

}  // namespace
