// The DWARF load of every fixture agrees with llvm-dwarfdump and readelf; bad debug sections give
// logged errors and a usable symbol set; opening and closing leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <tuple>

#include "core/core.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/u64map.h"
#include "dwarf_test_support.h"

using namespace elftest;
using namespace dwarftest;

namespace {

// Opens program files through the module's own calls and compares the answers with counts and rows
// parsed from external tools. One parameterized suite runs over the plain fixtures, another over
// copies with one section altered, and single tests cover a missing debug part and repeated
// opening. The core state is static, so each test resets it before its first open. Where the log
// matters, an ErrorRecorder is created before ELF_Open, because statistics and reports are written
// during that call. Handles and row pointers are used only until ELF_Close.
void SetUpCore() {
  Core::GetStaticInfo() = {};
  Core::GetStaticInfo().InstAlignment = 1;
  Core::InstallCoreCallbacks();
}

// A line-table row of llvm-dwarfdump: "0x<16 hex digits> line column file ...".
bool IsRow(const std::string& line) {
  // The "0x" and 16 digits fill positions 0 to 17, so position 18 must be the blank. The size test
  // comes first because it makes line[18] and the digit loop valid for short lines.
  if (line.size() < 19 || line.rfind("0x", 0) != 0 || line[18] != ' ') return false;
  for (int i = 2; i < 18; ++i)
    if (!IsHex(line[i])) return false;
  return true;
}

// A CIE header line of readelf: "<offset> <length> <id> CIE".
bool IsCieLine(const std::string& line) {
  std::vector<std::string> w = Words(line);
  // An FDE line has the same layout with FDE as its fourth word, so it is not counted here. The
  // size test keeps w[3] in range.
  return w.size() >= 4 && w[3] == "CIE" && !line.empty() && IsHex(line[0]);
}

class DwarfLoadTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { SetUpCore(); }
};

// Listed in the order in which the load logs them. The test looks for each text anywhere in its
// entry, since in the count lines the number comes first. Entries 8, 9, 10 and 24 are also read by
// index below, so an insertion before them shifts those checks.
const char* const kStatisticPrefixes[] = {"parsed debug types section in ms: ",
                                          "parsed debug info section in ms: ",
                                          "parsed source line info in ms: ",
                                          "parsed macro info in ms: ",
                                          "parsed call frame info in ms: ",
                                          "File Size: ",
                                          "debug_info size: ",
                                          "debug_types size: ",
                                          "DWARF Version: ",
                                          "Data Encoding: ",
                                          "Source Language: ",
                                          " ELF symbols",
                                          " DWARF symbols",
                                          " Funcs",
                                          " InlineFuncs",
                                          " Global variables",
                                          " Types",
                                          " Members",
                                          " Local variables",
                                          " Compilation units",
                                          " SrcLines",
                                          " Namespaces",
                                          " Namespace extensions",
                                          " Macros",
                                          " FDEs",
                                          " CIEs",
                                          "Total init time: "};

TEST_P(DwarfLoadTest, StatisticsAndCountsAgreeWithTools) {
  std::string path = FixturePath(GetParam());
  ErrorRecorder recorder;
  ELF_FILE* file = ELF_Open(path.c_str(), 1);
  ASSERT_NE(file, nullptr);
  std::vector<std::string> stats;
  // The flags are compared as a whole, not as a mask, so an entry with further bits set is not
  // taken for a statistic.
  for (const auto& e : ErrorRecorder::Entries())
    if (e.flags == 25) stats.push_back(e.text);
  // The streamed text is evaluated only when the expectation fails, so Errors()[0] is never read
  // from an empty list.
  EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors()[0].text;
  // This has to stop the test: the loop below indexes both lists together, and later checks use
  // fixed positions in stats.
  ASSERT_EQ(stats.size(), std::size(kStatisticPrefixes));
  std::cout << "[" << GetParam() << "]\n";
  for (size_t i = 0; i < stats.size(); ++i) {
    std::cout << "  " << stats[i] << "\n";
    EXPECT_NE(stats[i].find(kStatisticPrefixes[i]), std::string::npos) << stats[i];
  }
  std::cout << "  lists: units " << ELF_GetCompileUnitCount(file) << ", functions "
            << ELF_GetFunctionCount(file) << ", inlined " << ELF_GetInlinedCount(file) << ", globals "
            << ELF_GetGlobalVariableCount(file) << ", types " << ELF_GetTypeCount(file) << ", namespaces "
            << ELF_GetNamespaceCount(file) << ", DIEs walked " << ELF_GetWalkedDieCount(file) << "\n";
  EXPECT_EQ(stats[10], std::string("Source Language: ") + (GetParam() == "cm4_cpp" ? "C++" : "C"));
  EXPECT_EQ(stats[9],
            std::string("Data Encoding: ") + (GetParam() == "cr5_be" ? "Big Endian" : "Little Endian"));

  Dump dump;
  // The checks above need no tool and have already run. GTEST_SKIP returns from the test, so the
  // file is closed first.
  if (!LoadDump(path, &dump)) {
    ELF_Close(file);
    GTEST_SKIP() << "llvm-dwarfdump not available";
  }
  U64 units = 0, functions = 0, inlined = 0, namespaces = 0;
  for (const DumpDie& d : dump.dies) {
    bool declaration = d.attrs.count("DW_AT_declaration"), artificial = d.attrs.count("DW_AT_artificial");
    units += d.tag == "DW_TAG_compile_unit";
    // An artificial function with code (a lambda's operator()) is a real one.
    bool code = d.attrs.count("DW_AT_low_pc") || d.attrs.count("DW_AT_ranges");
    // A declaration never counts, even an artificial one. For the rest, an ordinary function
    // counts with or without code, while an artificial one needs an address.
    functions += d.tag == "DW_TAG_subprogram" && !declaration && (!artificial || code);
    inlined += d.tag == "DW_TAG_inlined_subroutine";
    namespaces += d.tag == "DW_TAG_namespace";
  }
  // The NULL lines with which llvm-dwarfdump ends a list of children carry no tag and never reach
  // dump.dies, so both sides count real DIEs only.
  EXPECT_EQ(ELF_GetWalkedDieCount(file), dump.dies.size());
  EXPECT_EQ(ELF_GetCompileUnitCount(file), units);
  // Both numbers come from the dump, one from the unit DIEs and one from the unit header lines, so
  // a line the parser missed shows here.
  EXPECT_EQ(units, dump.unitCount);
  EXPECT_EQ(ELF_GetFunctionCount(file), functions);
  EXPECT_EQ(ELF_GetInlinedCount(file), inlined);
  EXPECT_EQ(ELF_GetNamespaceCount(file), namespaces);
  EXPECT_EQ(ELF_GetDwarfVersion(file), dump.maxVersion);
  EXPECT_EQ(stats[8], "DWARF Version: " + std::to_string(dump.maxVersion));

  // Line rows: every row llvm-dwarfdump lists except those that end a sequence.
  std::string lines;
  ASSERT_TRUE(RunCommand("llvm-dwarfdump --debug-line '" + path + "'", &lines));
  size_t rows = 0, ends = 0;
  std::vector<std::tuple<U64, U32, U32>> expected, got;
  for (const std::string& line : Lines(lines)) {
    if (!IsRow(line)) continue;
    ++rows;
    if (line.find("end_sequence") != std::string::npos) {
      ++ends;
      continue;
    }
    std::vector<std::string> w = Words(line);
    // Words 1 and 2 are line and column, the same order as in the tuples built from ELF_SRC_LINE
    // below.
    expected.emplace_back(Hex(w[0]), std::stoul(w[1]), std::stoul(w[2]));
  }
  EXPECT_EQ(ELF_GetSrcLineCount(), rows - ends);
  // The same rows: address, line and column, compared as sorted lists.
  for (U32 i = 0; i < ELF_GetSrcLineCount(); ++i) {
    ELF_SRC_LINE row = {};
    // An assertion rather than an expectation, because the fields of row are used right after it.
    ASSERT_EQ(ELF_GetSrcLine(file, i, &row), 0);
    ASSERT_EQ(row.flags & 4u, 0u) << "row " << i;
    ASSERT_NE(row.file, nullptr);
    EXPECT_NE(row.file[0], 0) << "row " << i;
    got.emplace_back(row.address, row.line, row.column);
  }
  // Sorting removes differences in row order only. Duplicates stay, so a row that the tool lists
  // twice must be stored twice.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  ELF_SRC_LINE beyond = {};
  // Indexes run from 0 to count - 1, so the count itself is the first one refused.
  EXPECT_EQ(ELF_GetSrcLine(file, static_cast<U32>(ELF_GetSrcLineCount()), &beyond), -1);

  // Released rows are read again as they were: same order, files, flags and units, and no warning.
  auto allRows = [&] {
    // The file name is held as a std::string, so the two passes are compared by text and not by
    // pointer.
    std::vector<std::tuple<U64, U32, U32, std::string, U32, U64, I32>> out;
    for (U32 i = 0; i < ELF_GetSrcLineCount(); ++i) {
      ELF_SRC_LINE row = {};
      // A row that cannot be read is left out, which makes the list shorter and the comparison
      // below fail.
      if (ELF_GetSrcLine(file, i, &row) == 0)
        out.emplace_back(row.address, row.line, row.column, row.file, row.flags, row.unitOffset, row.fileKey);
    }
    return out;
  };
  auto before = allRows();
  size_t logged = ErrorRecorder::Entries().size();
  ELF_ReleaseSrcLines(file);
  // The second call finds the rows already released and must change nothing.
  ELF_ReleaseSrcLines(file);
  // This is the first query after the release, so the upper bound must hold even while the rows
  // are not in memory.
  EXPECT_EQ(ELF_GetSrcLine(file, static_cast<U32>(before.size()), &beyond), -1);
  EXPECT_EQ(allRows(), before);
  EXPECT_EQ(ErrorRecorder::Entries().size(), logged);

  std::string readelf = ReadelfFor(ELF_GetHeader(file)->e_machine);
  if (HaveTool(readelf)) {
    std::string macros;
    ASSERT_TRUE(RunCommand(readelf + " --debug-dump=macro '" + path + "' 2>/dev/null", &macros));
    // The search also matches longer names that start the same way, such as DW_MACRO_define_strp.
    // Neither of the two spellings contains the other, so no line is counted twice.
    size_t defines = CountOf(macros, "DW_MACRO_define") + CountOf(macros, "DW_MACINFO_define");
    EXPECT_EQ(ELF_GetMacroCount(file), defines);
    if (ELF_GetMacroCount(file) > 0) {
      EXPECT_NE(ELF_GetMacroText(file, 0), nullptr);
    }

    std::string frames;
    ASSERT_TRUE(RunCommand(readelf + " --debug-dump=frames '" + path + "' 2>/dev/null", &frames));
    size_t eh = frames.find("Contents of the .eh_frame");
    // Only the text before the .eh_frame heading is counted. Without such a heading, find gives
    // npos and substr keeps the whole text.
    std::string debugFrame = frames.substr(0, eh);
    size_t cies = 0;
    for (const std::string& line : Lines(debugFrame)) cies += IsCieLine(line);
    EXPECT_EQ(ELF_GetCieCount(file), cies);
    EXPECT_EQ(ELF_GetFdeCount(file), CountOf(debugFrame, " FDE cie="));
    EXPECT_NE(stats[24].find(std::to_string(ELF_GetFdeCount(file)) + " FDEs"), std::string::npos);
  }
  ELF_Close(file);
}

// The fixture name becomes the end of the test name, so it may hold only letters, digits and
// underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Fixtures, DwarfLoadTest, ::testing::ValuesIn(FixtureNames()),
                         [](const auto& info) { return info.param; });

TEST(DwarfLoad, FileWithoutDebugSectionsLoadsEmpty) {
  SetUpCore();
  ElfBuilder b;
  b.sections.push_back({".text", 1, 6, 0x1000, std::vector<U8>(16, 0)});
  // The symbol starts at the section's address 0x1000 and spans its 16 bytes, so the file has a
  // function symbol but no debug data.
  b.symbols.push_back({"main", 0x1000, 16, 2, 1, 1});
  TempFile tmp(b.Build());
  ErrorRecorder recorder;
  ELF_FILE* file = ELF_Open(tmp.path(), 1);
  ASSERT_NE(file, nullptr);
  // libdwarf refuses an object without any debug section: the session is not opened (error 74), and
  // every DWARF query answers its none value.
  bool reported = false;
  for (const auto& e : ErrorRecorder::Entries()) reported |= e.code == ELF_ERR_DWARF_INIT;
  EXPECT_TRUE(reported);
  EXPECT_EQ(ELF_GetDwarfVersion(file), 0);
  EXPECT_EQ(ELF_GetCompileUnitCount(file), 0u);
  EXPECT_EQ(ELF_GetFunctionCount(file), 0u);
  EXPECT_EQ(ELF_GetSrcLineCount(), 0u);
  EXPECT_EQ(ELF_GetEntryFunction(), 0u);
  EXPECT_EQ(ELF_GetDieListEntry(file, 46, 0), nullptr);
  // The handle is put together by hand, since no list can supply one here. Its offset 0xC belongs
  // to no loaded DIE, and 0xFFFF is the answer for no tag.
  EXPECT_EQ(ELF_GetSymbolTag(ELF_HANDLE_MARKER | ELF_DIE_KEY_INFO_BIT | 0xC), 0xFFFF);
  ELF_Close(file);
}

TEST(DwarfLoad, FileWithLinesButNoFramesWarns) {
  SetUpCore();
  // A copy of a fixture whose .debug_frame is renamed away: the load warns with 57 and returns -1,
  // everything else is loaded.
  std::vector<U8> bytes = ReadFile(FixturePath("cm4_o2"));
  std::string image(bytes.begin(), bytes.end());
  // The name has 12 characters, and the explicit length 13 keeps its closing zero in the search
  // text. Without the length the string would end before that zero, and a longer name with the
  // same start could match.
  size_t at = image.find(std::string(".debug_frame\0", 13));
  ASSERT_NE(at, std::string::npos);
  // One character is overwritten in place, giving ".Xebug_frame". The length stays the same, so no
  // offset in the file moves.
  bytes[at + 1] = 'X';
  TempFile tmp(bytes);
  ErrorRecorder recorder;
  ELF_FILE* file = ELF_Open(tmp.path(), 1);
  ASSERT_NE(file, nullptr);
  bool warned57 = false;
  // Code and flags must match in the same entry; two entries that each match one of them do not
  // count.
  for (const auto& e : ErrorRecorder::Entries()) warned57 |= e.code == ELF_ERR_CALL_FRAMES && e.flags == 66;
  EXPECT_TRUE(warned57);
  EXPECT_EQ(ELF_GetFdeCount(file), 0u);
  EXPECT_GT(ELF_GetFunctionCount(file), 0u);
  EXPECT_GT(ELF_GetSrcLineCount(), 0u);
  ELF_Close(file);
}

TEST(DwarfLoad, OpenAndCloseRepeatedly) {
  SetUpCore();
  // Under the sanitizer build, LeakSanitizer checks that nothing of these survives.
  for (int i = 0; i < 100; ++i) {
    // Odd rounds open the C++ fixture and even rounds the C one, so each load follows one of a
    // different program. The temporary path string lives until the call returns.
    ELF_FILE* file = ELF_Open(FixturePath(i % 2 ? "cm4_cpp" : "cm4_o0").c_str(), 1);
    ASSERT_NE(file, nullptr);
    ELF_SYM_HANDLE f = ELF_GetFunction(file, 0);
    ASSERT_NE(ELF_GetSymbolRawName(f), nullptr);
    // The results of these queries are ignored. They are asked so that whatever memory they take
    // must also be gone after ELF_Close.
    ELF_GetDeclFile(f);
    ELF_GetSymbolSize(ELF_GetGlobalVariable(file, 0));
    ELF_SRC_LINE row = {};
    ELF_GetSrcLine(file, 0, &row);
    ELF_GetMacroText(file, 0);
    ELF_Close(file);
  }
}

// Damaged copies of a fixture: each must open, report, and still answer its queries.
struct Damage {
  const char* name;
  const char* section;
  enum { kFlip, kCut } kind;
  U64 at;      // first damaged byte (flip) or the new size (cut), as a fraction of 1000 of the section
  U64 stride;  // flip every stride-th byte from there
};

// A kFlip entry needs a stride above 0, or its loop would never advance; kCut does not read the
// stride. The names become part of the test names and must be unique.
const Damage kDamages[] = {
    {"info_flipped", ".debug_info", Damage::kFlip, 300, 7},
    {"info_cut", ".debug_info", Damage::kCut, 500, 0},
    {"info_cut_tiny", ".debug_info", Damage::kCut, 5, 0},
    {"abbrev_flipped", ".debug_abbrev", Damage::kFlip, 100, 5},
    {"abbrev_cut", ".debug_abbrev", Damage::kCut, 400, 0},
    {"line_flipped", ".debug_line", Damage::kFlip, 0, 3},
    {"line_cut", ".debug_line", Damage::kCut, 200, 0},
    {"frame_cut", ".debug_frame", Damage::kCut, 100, 0},
};

class DamagedDwarfTest : public ::testing::TestWithParam<std::tuple<std::string, Damage>> {
 protected:
  void SetUp() override { SetUpCore(); }
};

TEST_P(DamagedDwarfTest, LogsAndStaysUsable) {
  const auto& [fixture, damage] = GetParam();
  std::vector<U8> bytes = ReadFile(FixturePath(fixture));
  ASSERT_FALSE(bytes.empty());
  // Locate the section through the module itself, then damage the copy.
  U64 offset = 0, size = 0, headerAt = 0;
  bool is64 = false, big = false;
  {
    // The undamaged fixture is opened only to find the section. All values are copied out before
    // ELF_Close, because the header pointers belong to the open file.
    ELF_FILE* clean = ELF_Open(FixturePath(fixture).c_str(), 0);
    ASSERT_NE(clean, nullptr);
    I32 s = ELF_FindSectionByName(clean, damage.section);
    ASSERT_GE(s, 0);
    offset = ELF_GetSectionHeader(clean, s)->sh_offset;
    size = ELF_GetSectionSize(clean, s);
    const ELF_HEADER* h = ELF_GetHeader(clean);
    // In the ELF identification, byte 4 is 2 for a 64-bit file and byte 5 is 2 for big-endian
    // data.
    is64 = h->e_ident[4] == 2;
    big = h->e_ident[5] == 2;
    headerAt = h->e_shoff + static_cast<U64>(s) * h->e_shentsize;
    ELF_Close(clean);
  }
  if (damage.kind == Damage::kFlip) {
    // With a size of 1000, at 300 and stride 7, the bytes 300, 307, 314 and so on are changed. XOR
    // with a nonzero value alters every byte it touches.
    for (U64 i = size * damage.at / 1000; i < size; i += damage.stride) bytes[offset + i] ^= 0xA5;
  } else {
    // Only the size in the section header shrinks; the section's bytes stay in the file. A size of
    // 2000 with at 5 leaves 10 bytes, and integer division gives 0 for sizes below 200.
    U64 cut = size * damage.at / 1000;
    U64 field = headerAt + (is64 ? 32 : 20);  // sh_size
    int width = is64 ? 8 : 4;
    // The size is written in the file's own byte order. For a cut of 0x1234 in a 32-bit file,
    // big-endian gives 00 00 12 34 and little-endian 34 12 00 00.
    for (int i = 0; i < width; ++i)
      bytes[field + i] = static_cast<U8>(cut >> ((big ? width - 1 - i : i) * 8));
  }
  TempFile tmp(bytes);
  ErrorRecorder recorder;
  ELF_FILE* file = ELF_Open(tmp.path(), 1);
  ASSERT_NE(file, nullptr);
  bool logged = false;
  for (const auto& e : ErrorRecorder::Entries())
    logged |= (e.flags & (MSG_FLAG_ERROR | MSG_FLAG_WARNING)) != 0;
  EXPECT_TRUE(logged) << "damage must be reported";
  // Every handle of every list answers without crashing.
  for (U32 key : {16u, 17u, 29u, 46u, 52u, 57u}) {
    U64 n = ELF_GetDieListCount(file, key);
    // Damage may leave a list empty, and then nothing is asked. The answers are not compared,
    // since damaged input fixes no right value.
    for (U64 i = 0; i < n; ++i) {
      ELF_SYM_HANDLE h = ELF_MakeDieHandle(file, ELF_GetDieListEntry(file, key, i));
      ELF_GetSymbolTag(h);
      ELF_GetSymbolRawName(h);
      U64 ranges[8];
      // Room for four ranges, with two values each.
      ELF_GetSymbolAddrRanges(h, 4, ranges);
      ELF_GetSymbolSize(h);
      ELF_GetDeclFile(h);
      ELF_GetDeclLine(h);
      ELF_GetResolvedType(h, false);
      ELF_GetTypeMemberCount(h);
      ELF_GetAncestors(h, 0, nullptr);
      ELF_GetSymbolUnit(h);
      U64 constSize = 0;
      ELF_GetConstValue(h, &constSize);
      ELF_GetBitOffset(h);
    }
  }
  for (U32 i = 0; i < ELF_GetSrcLineCount(); ++i) {
    ELF_SRC_LINE row = {};
    ELF_GetSrcLine(file, i, &row);
  }
  // Damage to the line or frame section leaves the DIE lists whole.
  if (std::strcmp(damage.section, ".debug_line") == 0 || std::strcmp(damage.section, ".debug_frame") == 0) {
    EXPECT_GT(ELF_GetFunctionCount(file), 0u);
  }
  ELF_Close(file);
}

// Two fixtures times eight damages give 16 tests. One fixture is little-endian and the other
// big-endian, so both branches of the size patch run.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedDwarfTest,
                         ::testing::Combine(::testing::Values(std::string("cm4_o0"), std::string("cr5_be")),
                                            ::testing::ValuesIn(kDamages)),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
