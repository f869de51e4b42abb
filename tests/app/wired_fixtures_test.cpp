// Each Cortex-M fixture opened through the wired program alone (Wiring_InstallAll, the core support
// plug-in of its family, ELFW_Open): functions, instruction counts per function and per file, line blocks,
// data pieces and the program image, checked against the cross binutils' answers committed under
// tests/firmware/expected (function_tables.py makes the *.functions.txt tables).
#include <gtest/gtest.h>

#include <QThread>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "foundation/app.h"
#include "project/sys_var.h"

namespace {

struct FIXTURE {
  const char* Name;
  U32 CoreId;
};

const FIXTURE kFixtures[] = {
    {"cm4_o0", 0x0E0000FF},        {"cm4_o2", 0x0E0000FF},      {"cm4_cpp", 0x0E0000FF},
    {"cm4_callgraph", 0x0E0000FF}, {"cm0p_dwarf4", 0x080000FF},
};

std::string ExpectedPath(const std::string& fixture, const std::string& kind) {
  return std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + "." + kind + ".txt";
}

// One function of function_tables.py: address, size, instructions, distinct lines, file, name.
struct FUNCTION_ROW {
  U64 Addr;
  U64 Size;
  U64 Insts;
  U32 Lines;
  std::string File;
  std::string Name;
};

std::vector<FUNCTION_ROW> FunctionRows(const std::string& fixture) {
  std::vector<FUNCTION_ROW> rows;
  std::ifstream in(ExpectedPath(fixture, "functions"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string addr;
    FUNCTION_ROW r{};
    if (f >> addr >> r.Size >> r.Insts >> r.Lines >> r.File >> r.Name) {
      r.Addr = std::stoull(addr, nullptr, 16);
      rows.push_back(r);
    }
  }
  return rows;
}

// The lowest physical address of readelf's LOAD segments that carry file bytes.
U64 LowestLoadedPhysAddr(const std::string& fixture) {
  std::ifstream in(ExpectedPath(fixture, "readelf-l"));
  std::string line;
  U64 lowest = ~0ull;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string type, offset, virt, phys, fileSize;
    if (f >> type >> offset >> virt >> phys >> fileSize && type == "LOAD" &&
        std::stoull(fileSize, nullptr, 16))
      lowest = std::min<U64>(lowest, std::stoull(phys, nullptr, 16));
  }
  return lowest;
}

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

class WiredFixture : public ::testing::TestWithParam<FIXTURE> {
 protected:
  void SetUp() override {
    App_GuiThreadId = QThread::currentThreadId();  // as main does: counts are the GUI thread's
    Wiring_InstallAll();
    CORE_PLUGIN_CONFIG config;
    CorePlugin_FillConfig(GetParam().CoreId, &config);
    ASSERT_EQ(CorePlugin_CheckConfig(&config), 0) << config.acPluginPath;
    ASSERT_EQ(CorePlugin_Init(&config), 0);
    const QString path =
        QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(GetParam().Name) + ".elf";
    ASSERT_EQ(ELFW_Open(path), 0);
    // Instruction counts come from the instruction-information store, which the main window fills from
    // the program's code sections once a program file is open.
    InstCache_UpdateFromSections();
    rows = FunctionRows(GetParam().Name);
    ASSERT_GT(rows.size(), 10u);
  }
  void TearDown() override {
    InstCache_Clear();  // as when the project closes
    ELFW_Close();
    CorePlugin_Deinit();
    Wiring_RemoveAll();
    SysVar_ResetToDefaults();
  }
  std::vector<FUNCTION_ROW> rows;
};

TEST_P(WiredFixture, FunctionsAndTheirInstructionsAndLines) {
  EXPECT_GT(ELFW_GetLineAddrCount(), rows.size());
  for (const FUNCTION_ROW& r : rows) {
    SCOPED_TRACE(r.Name);
    const ELF_SYM_HANDLE f = ELFW_GetFunctionAt(r.Addr, true);
    ASSERT_NE(f, 0u);
    const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(f);
    EXPECT_EQ(range, ELFW_ADDR_RANGE(r.Addr, r.Size));
    EXPECT_EQ(ELFW_GetFunctionInstCount(f), r.Insts);
    EXPECT_EQ(ELFW_GetLineCount(range), r.Lines);
    if (r.File != "??") {
      const CSrcLoc loc = ELFW_GetSrcLocAt(r.Addr);
      ASSERT_TRUE(loc.IsValid());
      EXPECT_EQ(ELFW_GetFileNameOfPath(ELFW_GetSrcFilePath(loc.FileNo)).toStdString(), FileNameOf(r.File));
    }
  }
}

TEST_P(WiredFixture, InstructionCountsPerSourceFile) {
  std::map<std::string, U64> perFile;
  for (const FUNCTION_ROW& r : rows)
    if (r.File != "??") perFile[r.File] += r.Insts;
  ASSERT_FALSE(perFile.empty());
  for (const auto& [path, insts] : perFile) {
    SCOPED_TRACE(path);
    const U32 fileNo = ELFW_GetSrcFileNo(QString::fromStdString(path));
    ASSERT_NE(fileNo, 0xFFFFFFFFu);
    EXPECT_EQ(ELFW_GetSrcFileInstCount(fileNo), insts);
  }
}

TEST_P(WiredFixture, ProgramImageAndDataInsideCode) {
  EXPECT_EQ(ELFW_GetLowestSegmentAddr(), LowestLoadedPhysAddr(GetParam().Name));
  EXPECT_EQ(Core::GetProgramFile(), ELFW_GetCurrentFile());
  EXPECT_TRUE(QString::fromUtf8(Core::GetProgramImagePath()).endsWith(QLatin1String(".elf")));
  // Every function whose instructions do not fill its range holds data words: the literal pools that
  // objdump shows as .word, reported as data by the mapping symbols.
  int functionsWithData = 0;
  for (const FUNCTION_ROW& r : rows) {
    const QList<ELFW_ADDR_RANGE> data = ELFW_GetDataPieces(ELFW_ADDR_RANGE(r.Addr, r.Size));
    for (const ELFW_ADDR_RANGE& piece : data) {
      SCOPED_TRACE(r.Name);
      EXPECT_TRUE(ELFW_IsDataAddr(piece.first));
      EXPECT_EQ(ELFW_GetMappingSymbolAt(piece.first, true), QStringLiteral("Data"));
    }
    functionsWithData += !data.isEmpty();
  }
  EXPECT_GT(functionsWithData, 0);
}

// The blocks of a function's first source line inside the function start at the function.
TEST_P(WiredFixture, AddressBlocksOfASourceLocation) {
  const FUNCTION_ROW& r = rows.front();
  const ELFW_ADDR_RANGE range(r.Addr, r.Size);
  const CSrcLoc first = ELFW_GetSrcLocAt(r.Addr);
  if (!first.IsValid()) GTEST_SKIP() << "no line information at " << r.Name;
  const QList<ELFW_ADDR_RANGE> blocks = ELFW_GetSrcLocAddrBlocks(first, range);
  ASSERT_FALSE(blocks.isEmpty());
  EXPECT_EQ(blocks.first().first, r.Addr);
  for (const ELFW_ADDR_RANGE& b : blocks) {
    EXPECT_GE(b.first, r.Addr);
    EXPECT_LE(b.first + b.second, r.Addr + r.Size);
    EXPECT_EQ(ELFW_GetSrcLocAt(b.first).Line, first.Line);
  }
  EXPECT_EQ(ELFW_GetSrcLocAddrBlocks(first, range), blocks);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WiredFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FIXTURE>& info) { return info.param.Name; });

}  // namespace
