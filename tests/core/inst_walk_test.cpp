// Instruction walks, counts and the disassembly cache with the Arm plug-in: every function of the Cortex-M
// fixtures walked and counted against the committed objdump listings, the cached texts against the
// plug-in's own, the size limit, range and list counts, the nearest start and the text formatting.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/dasm_cache.h"
#include "core/inst_walk.h"
#include "core_test_support.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"

using namespace coretest;

namespace {

struct Line {
  U64 address;
  // Keeps data items apart from instructions, since walks list both but counts include only
  // instructions.
  bool data;  // ".word" and the like
};

struct Function {
  std::string name;
  // end is exclusive.
  U64 start, end;
};

// Reads one entry for each listed item and rebuilds the words that objdump leaves out, so that the
// result can be compared with a walk address by address.
std::vector<Line> ReadObjdump(const std::string& fixture) {
  std::vector<Line> lines;
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + ".objdump-d.txt");
  static const std::regex row(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+))");
  std::string text;
  std::smatch m;
  bool elided = false;
  while (std::getline(in, text)) {
    if (text == "\t...") {
      elided = true;  // objdump leaves out runs of zero words
      continue;
    }
    if (!std::regex_search(text, m, row)) continue;
    const U64 address = std::stoull(m[1], nullptr, 16);
    // Fills the gap in steps of 4 once the next address is known. With a word at 0x100 and the
    // next row at 0x110, it adds 0x104, 0x108 and 0x10C. A gap after an instruction is not filled.
    if (elided && !lines.empty() && lines.back().data)
      for (U64 a = lines.back().address + 4; a < address; a += 4) lines.push_back({a, true});
    elided = false;
    // Directives such as .word begin with a dot, which no instruction name in the listing does.
    lines.push_back({address, m[2].str()[0] == '.'});
  }
  return lines;
}

// The sized FUNC symbols of the committed readelf -s listing.
std::vector<Function> ReadFunctions(const std::string& fixture) {
  std::vector<Function> out;
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + ".readelf-s.txt");
  static const std::regex row(R"(^\s*\d+:\s+([0-9a-f]+)\s+(\d+)\s+FUNC\s+\S+\s+\S+\s+\S+\s+(\S+))");
  std::string text;
  std::smatch m;
  while (std::getline(in, text)) {
    if (!std::regex_search(text, m, row) || std::stoull(m[2]) == 0) continue;
    // Clears the Thumb bit, so that the start matches the address column of the objdump listing.
    const U64 start = std::stoull(m[1], nullptr, 16) & ~1ull;
    out.push_back({m[3].str(), start, start + std::stoull(m[2])});
  }
  return out;
}

class InstWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any skip, because TearDown removes it in all cases.
    Messages::Get().Install();
#ifndef CORE_ARM_PLUGIN
    GTEST_SKIP() << "Arm plug-in not built";
#else
    if (!QFileInfo::exists(QStringLiteral(CORE_ARM_PLUGIN))) GTEST_SKIP() << "Arm plug-in not built";
    ASSERT_EQ(InitPlugin(CORE_ARM_PLUGIN, 0x0E000001), 0);
    // The plug-in is loaded before the store parts are installed, and both must be in place before
    // Open loads a program.
    ELFW_InstallStoreParts();
#endif
  }
  void TearDown() override {
    // The cache is cleared and the program closed before the hooks are removed and the plug-in is
    // unloaded.
    Core::ClearDisasmCache();
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    CorePlugin_Deinit();
    Messages::Remove();
  }
  void Open(const std::string& fixture) {
    ASSERT_EQ(
        ELFW_Open(QString::fromStdString(std::string(CORVANE_FIXTURE_DIR) + "/bin/" + fixture + ".elf")), 0);
    ASSERT_NE(Core::GetProgramFile(), nullptr);
    // The instruction-information store (emptied of the previous fixture's records) over the code pieces of
    // every function (not across literal pools).
    if (const INST_STORE_OPS* store = Core::GetInstStore()) store->Clear();
    // Literal pools lie inside the functions' address ranges, so only the code pieces are analyzed
    // and pool words are not decoded as instructions.
    for (const Function& f : ReadFunctions(fixture))
      for (const ELFW_ADDR_RANGE& piece : ELFW_GetCodePieces({f.start, f.end - f.start}))
        Core::AnalyzeAdd(piece.first, piece.first + piece.second);
    // Tests start with an empty cache, so cached entries come from their own walks.
    Core::ClearDisasmCache();
  }
  static bool Warned(const std::string& text) {
    for (const std::string& line : Messages::Get().console)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// The plug-in's text of an item, as the cache must hold it.
QString PluginText(U64 address) {
  char text[512] = {};
  const CORE_PLUGIN_API& api = Core::GetPluginAPI();
  if (Core::IsDataAddr(address)) {
    // The item is cut at the next mapping symbol, so a data word does not run into following code.
    const U32 n = Core::ClampItemLength(address, Core::GetDataItemSize(address));
    api.pfGetDataAsmText(address, n, text, sizeof text);
  } else {
    CORE_INST_INFO info;
    // The instruction is decoded first because its text request needs the size. A decoding failure
    // gives a null string.
    if (Core::GetInstInfo(Core::GetImageModeAt(address), address, &info) < 0) return QString();
    api.pfGetInstAsmText(Core::GetImageModeAt(address), address, static_cast<U8>(info.Size), text,
                         sizeof text);
  }
  // The cache holds formatted text, so the plug-in's raw text goes through the same formatter
  // before comparison.
  return Core::FormatDisasmText(QString::fromUtf8(text));
}

TEST_F(InstWalkTest, EveryFunctionOfTheFixturesAgainstObjdump) {
  for (const char* fixture : {"cm4_o0", "cm4_o2", "cm0p_dwarf4", "cm4_cpp"}) {
    SCOPED_TRACE(fixture);
    Open(fixture);
    const std::vector<Line> listing = ReadObjdump(fixture);
    const std::vector<Function> functions = ReadFunctions(fixture);
    // Without this check an unreadable listing would leave the loop below with nothing to test.
    ASSERT_GT(functions.size(), 10u);
    for (const Function& f : functions) {
      SCOPED_TRACE(f.name);
      std::vector<U64> expected;
      I64 instructions = 0;
      for (const Line& l : listing) {
        if (l.address < f.start || l.address >= f.end) continue;
        expected.push_back(l.address);
        if (!l.data) ++instructions;
      }
      // Eight spare entries filled with ~0 let a walk that runs too far show its extra addresses.
      // The resize below cuts the list at the first entry left unwritten.
      std::vector<U64> walked(expected.size() + 8, ~0ull);
      ASSERT_EQ(Core::ListInstAddrs(f.start, f.end, static_cast<int>(walked.size()), walked.data()), 0);
      walked.resize(std::find(walked.begin(), walked.end(), ~0ull) - walked.begin());
      EXPECT_EQ(walked, expected);
      // The walk lists literal pool words too, but the count leaves them out.
      EXPECT_EQ(Core::CountFunctionInsts(f.start, f.end), instructions);
      for (U64 a : walked) {
        ASSERT_EQ(Core::IsDisasmCached(a), 1) << std::hex << a;
        EXPECT_EQ(Core::GetCachedDisasmText(a), PluginText(a)) << std::hex << a;
      }
      // Walking the function that contains an address fills the same cache.
      Core::ClearDisasmCache();
      const ELF_SYM_HANDLE h = ELFW_GetFunctionAt(f.start, false);
      // The symbol found at the address may cover another range, so the check runs only if it
      // begins exactly at this function.
      if (h && ELFW_GetSymbolAddrRange(h).first == f.start) {
        EXPECT_EQ(Core::DisassembleFunctionAt(f.start), 0);
        EXPECT_EQ(Core::IsDisasmCached(f.start), 1);
      }
    }
    ELFW_Close();
  }
}

TEST_F(InstWalkTest, LimitsEmptyRangesAndAlignment) {
  Open("cm4_o0");
  const U64 main = 0x60, mainEnd = 0x8C;
  struct Row {
    U64 start, size;
    const char* warning;
  };
  // The limit is 100000000 bytes: 99999999 passes silently and 100000000 is refused. The count is
  // 0 either way, so only the message tells the cases apart.
  const Row rows[] = {
      {0x8000000, 99999999, nullptr},
      {0x8000000, 100000000, "Size of function @ 0x8000000 exceeds limit for instruction count analysis"},
      {0xABC0000, 100000001, "Size of function @ 0xABC0000 exceeds limit for instruction count analysis"},
  };
  for (const Row& r : rows) {
    Messages::Get().Clear();
    EXPECT_EQ(Core::CountFunctionInsts(r.start, r.start + r.size), 0);
    if (r.warning)
      EXPECT_TRUE(Warned(r.warning)) << r.warning;
    else
      EXPECT_TRUE(Messages::Get().console.empty());
  }
  Messages::Get().Clear();
  // The listing has the same size limit but its own message, and it reports refusal with -1 where
  // the count returns 0.
  EXPECT_EQ(Core::ListInstAddrs(0x8000000, 0x8000000 + 100000000, 0, nullptr), -1);
  EXPECT_TRUE(Warned("Size of function @ 0x8000000 exceeds limit for disassembly analysis"));
  // The refused count is not cached: the warning comes again.
  Messages::Get().Clear();
  EXPECT_EQ(Core::CountFunctionInsts(0x8000000, 0x8000000 + 100000000), 0);
  EXPECT_TRUE(Warned("exceeds limit for instruction count analysis"));

  Messages::Get().Clear();
  EXPECT_EQ(Core::CountFunctionInsts(main, main), 0);
  // A reversed range is treated like an empty one, so the unsigned difference must not be taken
  // for a huge function and cause a warning.
  EXPECT_EQ(Core::CountFunctionInsts(mainEnd, main), 0);
  EXPECT_EQ(Core::ListInstAddrs(main, main, 0, nullptr), -1);
  EXPECT_TRUE(Messages::Get().console.empty());

  // An odd start is rounded down to the instruction alignment.
  U64 first = 0;
  // One entry is asked for although the function has more, and this still succeeds with just the
  // first address.
  EXPECT_EQ(Core::ListInstAddrs(main + 1, mainEnd, 1, &first), 0);
  EXPECT_EQ(first, main);
  EXPECT_EQ(Core::CountFunctionInsts(main + 1, mainEnd), Core::CountFunctionInsts(main, mainEnd));
  EXPECT_EQ(Core::GetCachedDisasmText(~0ull), QString());
  EXPECT_EQ(Core::IsDisasmCached(0x7FFFFFF0), 0);
}

TEST_F(InstWalkTest, RangeAndListCounts) {
  Open("cm4_o0");
  const U64 main = 0x60, mainEnd = 0x8C, fw = 0xCA, fwEnd = 0xF0;
  const I64 a = Core::CountFunctionInsts(main, mainEnd), b = Core::CountFunctionInsts(fw, fwEnd);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(Core::CountRangesInsts({{main, mainEnd - main}, {fw, fwEnd - fw}}), a + b);
  EXPECT_EQ(Core::CountRangesInsts({{main, mainEnd - main}}), a);
  EXPECT_EQ(Core::CountRangesInsts({}), 0);

  // [main + 1, mainEnd - 31) has the same 32-bit key as [main, mainEnd) (23 * 961 + 31 * start + end)
  // but other instructions: each range keeps its own count.
  const I64 shorter = Core::CountFunctionInsts(main + 1, mainEnd - 31);
  // The colliding short range is cached first, so a cache that compared only the key would return
  // its count for the full function.
  Core::ClearDisasmCache();
  EXPECT_EQ(Core::CountFunctionInsts(main + 1, mainEnd - 31), shorter);
  EXPECT_LT(shorter, a);
  EXPECT_EQ(Core::CountFunctionInsts(main, mainEnd), a);

  // The walk's first address: the start of the code around an address.
  EXPECT_EQ(Core::GetNearestStartAt(main + 6), main);
  // Where no code is known, the address itself comes back.
  EXPECT_EQ(Core::GetNearestStartAt(0x7FFFFF00), 0x7FFFFF00u);
}

TEST_F(InstWalkTest, TextFormatting) {
  // This is a reference to shared settings, so the changed mnemonic width is put back at the end
  // for later tests.
  CORE_STATIC_INFO& info = Core::GetStaticInfo();
  const U32 saved = info.MaxMnemonicLen;
  // Operands start one column after the width, at column 8, so mov gets five spaces. The ten
  // characters of vldmia.f64 do not fit, and its operands move to column 12. The tab before a
  // comment becomes a single space.
  info.MaxMnemonicLen = 7;
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"mov\tr0, r1", "mov     r0, r1"},
      {"ldr.w\tr0, [pc, #4]\t; 0x88", "ldr.w   r0, [pc, #4] ; 0x88"},
      {"nop", "nop"},
      {"vldmia.f64\td0, {d1}", "vldmia.f64  d0, {d1}"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(Core::FormatDisasmText(QString::fromLatin1(r.in)), QLatin1String(r.out));
  info.MaxMnemonicLen = saved;
}

}  // namespace
