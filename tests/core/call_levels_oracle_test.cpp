// The call levels of long runs against the call depth that calllevels/qemu_depths.py derived from QEMU's
// own execution and interrupt logs: ten million instructions each of the demo and of the call-depth program
// on the Cortex-M4 and on RV32 (deep and mutual recursion, tail calls, setjmp/longjmp, three nested
// handlers making semihosting calls). The trace is fed from its newest entry backwards in the timeline's
// batches, and once more in small odd ones so that batch boundaries fall everywhere; the level at every
// instruction must be the oracle's depth plus one constant, and the frames open at the end the oracle's.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/func_ranges.h"
#include "core/trace_call_levels.h"
#include "core_test_support.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "platform/quorix/quorix.h"

using namespace coretest;

namespace {

const char* const kDir = CORVANE_SOURCE_DIR "/tests/core/calllevels/";

struct OracleRun {
  const char* name;
  const char* elf;
  bool riscv;
  size_t batch;
};

void PrintTo(const OracleRun& run, std::ostream* out) { *out << run.name << " in batches of " << run.batch; }

// The lines of an xz file that are not comments.
std::vector<std::string> XzLines(const std::string& path, std::vector<std::string>* comments = nullptr) {
  QProcess xz;
  xz.start(QStringLiteral("xz"), {QStringLiteral("-dc"), QString::fromStdString(path)});
  EXPECT_TRUE(xz.waitForFinished(600000)) << path;
  EXPECT_EQ(xz.exitCode(), 0) << path;
  const QByteArray all = xz.readAllStandardOutput();
  std::vector<std::string> lines;
  const char* p = all.constData();
  const char* end = p + all.size();
  while (p < end) {
    const char* e = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    if (!e) e = end;
    std::string line(p, size_t(e - p));
    if (!line.empty() && line[0] == '#') {
      if (comments) comments->push_back(line);
    } else if (!line.empty()) {
      lines.push_back(std::move(line));
    }
    p = e + 1;
  }
  return lines;
}

std::vector<U64> ReadPcs(const std::string& name) {
  const std::vector<std::string> lines = XzLines(kDir + name + ".pcs.xz");
  std::vector<U64> pcs;
  if (lines.empty()) return pcs;
  pcs.reserve(lines.size());
  pcs.push_back(std::stoull(lines[0], nullptr, 16));
  for (size_t i = 1; i < lines.size(); ++i) pcs.push_back(pcs.back() + U64(std::stoll(lines[i])));
  return pcs;
}

struct OracleDepths {
  std::vector<int> depth;  // per instruction
  int first = 0, last = 0, frames = 0;
};

OracleDepths ReadDepths(const std::string& name, size_t count) {
  std::vector<std::string> comments;
  const std::vector<std::string> lines = XzLines(kDir + name + ".depth.xz", &comments);
  OracleDepths o;
  for (const std::string& c : comments) {
    std::istringstream in(c.substr(1));
    std::string key;
    long long value = 0;
    if (!(in >> key >> value)) continue;
    if (key == "first") o.first = int(value);
    if (key == "last") o.last = int(value);
    if (key == "frames") o.frames = int(value);
  }
  o.depth.assign(count, 0);
  size_t position = 0;
  int depth = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    long long gap = 0, change = 0;
    in >> gap >> change;
    for (size_t p = position; p < std::min(count, position + size_t(gap)); ++p) o.depth[p] = depth;
    position += size_t(gap);
    depth += int(change);
  }
  for (size_t p = position; p < count; ++p) o.depth[p] = depth;
  return o;
}

class CallLevelsOracleTest : public ::testing::TestWithParam<OracleRun> {
 protected:
  void SetUp() override {
    Messages::Get().Install();
#if !defined(CORE_ARM_PLUGIN) || !defined(CORE_RISCV_PLUGIN)
    GTEST_SKIP() << "core support plug-ins not built";
#else
    const char* plugin = GetParam().riscv ? CORE_RISCV_PLUGIN : CORE_ARM_PLUGIN;
    if (!QFileInfo::exists(QString::fromUtf8(plugin))) GTEST_SKIP() << plugin << " not built";
    ASSERT_EQ(InitPlugin(plugin, GetParam().riscv ? QUORIX_CORE_RV32 : 0x0E000001), 0);
    ELFW_InstallStoreParts();
    ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QString::fromUtf8(GetParam().elf)), 0);
    ELF_FILE* file = Core::GetProgramFile();
    ASSERT_NE(file, nullptr);
    // The instruction information of the program's code, as the debugger reads it when it loads a program.
    for (U32 i = 0; i < ELF_GetSectionCount(file); ++i)
      if ((ELF_GetSectionFlags(file, i) & 0x4) && ELF_GetSectionSize(file, i) > 0)
        Core::AnalyzeAdd(ELF_GetSectionAddr(file, i),
                         ELF_GetSectionAddr(file, i) + ELF_GetSectionSize(file, i));
    ITrace_FreeCallLevels();
    ASSERT_EQ(ITrace_ResetFunctionRanges(file), 0);
#endif
  }
  void TearDown() override {
    ITrace_FreeCallLevels();
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    CorePlugin_Deinit();
    Messages::Remove();
  }
};

std::string FunctionAt(U64 pc) {
  const U32 f = ITrace_FindFunctionIndex(pc);
  const ITraceFunctionRange* r = ITrace_GetFunctionRange(f);
  if (!r) return "-";
  const char* name = ELF_GetElfSymbolName(Core::GetProgramFile(), r->SymbolIndex);
  return name ? name : "?";
}

TEST_P(CallLevelsOracleTest, LevelsEqualTheDepthQemuRan) {
  const std::string name = GetParam().name;
  if (GetParam().riscv) {
    // The trap table is code: an exception enters at the slot of its cause, which jumps to the handler.
    const auto range = [](const char* symbol) {
      const I32 i = ELF_FindElfSymbolByName(symbol);
      const ELF_SYMBOL* s = i < 0 ? nullptr : ELF_GetElfSymbol(Core::GetProgramFile(), U32(i));
      return s ? ITrace_GetFunctionRange(ITrace_FindFunctionIndex(ELF_RoundSymbolValue(s))) : nullptr;
    };
    ASSERT_TRUE(range("cs_vectors") && range("cs_timer_entry") && range("cs_timer_isr"));
    EXPECT_EQ(range("cs_vectors")->Handler, 2);
    EXPECT_EQ(range("cs_timer_entry")->Handler, 1);
    EXPECT_EQ(range("cs_timer_isr")->Handler, 0);
  }
  const std::vector<U64> pcs = ReadPcs(name);
  ASSERT_GE(pcs.size(), 10000000u);
  const OracleDepths oracle = ReadDepths(name, pcs.size());

  // Newest first, batch by batch, then what waits for older entries is settled, as the timeline does.
  const std::vector<U64> newestFirst(pcs.rbegin(), pcs.rend());
  const size_t batch = GetParam().batch;
  ITrace_ResetCallLevels();
  for (size_t p = 0; p < newestFirst.size(); p += batch)
    ITrace_UpdateCallLevels(U32(std::min(batch, newestFirst.size() - p)), newestFirst.data() + p);
  ITrace_FlushCallLevels();
  ASSERT_EQ(ITrace_GetAnalysedCount(), pcs.size());
  ASSERT_EQ(ITrace_GetPendingCount(), 0u);

  // The innermost level at every position, and the frames that reach the end.
  std::vector<int> level(pcs.size(), -1);
  int open = 0;
  for (int rel = 0; rel <= ITrace_GetTopLevel() - ITrace_GetBaseLevel(); ++rel) {
    ITraceCallSegment s;
    for (I64 i = 0; ITrace_GetRelCallLevelEntry(rel, i, &s) == 0; ++i) {
      ASSERT_LE(s.End, pcs.size());
      for (U64 p = s.Start; p < s.End; ++p) level[p] = rel;
      if (s.End == pcs.size()) ++open;
    }
  }
  const int offset = level[0] - oracle.depth[0];
  size_t mismatches = 0;
  for (size_t p = 0; p < pcs.size(); ++p) {
    if (level[p] - oracle.depth[p] == offset) continue;
    if (++mismatches > 1) continue;
    std::ostringstream around;
    for (size_t q = p >= 8 ? p - 8 : 0; q < std::min(pcs.size(), p + 4); ++q)
      around << q << ' ' << std::hex << pcs[q] << std::dec << ' ' << FunctionAt(pcs[q]) << " level "
             << level[q] - offset << " depth " << oracle.depth[q] << '\n';
    ADD_FAILURE() << "first difference at " << p << ":\n" << around.str();
  }
  EXPECT_EQ(mismatches, 0u);
  // No drift: from the first instruction to the last the level moves as far as the oracle's depth, and the
  // frames open at the end are the oracle's.
  EXPECT_EQ(level.back() - level.front(), oracle.last - oracle.first);
  EXPECT_EQ(open, oracle.frames);
}

INSTANTIATE_TEST_SUITE_P(Qemu, CallLevelsOracleTest,
                         ::testing::Values(OracleRun{"demo_cm4", "demo_cm4.elf", false, 200000},
                                           OracleRun{"cm4_callstress", "cm4_callstress.elf", false, 200000},
                                           OracleRun{"rv32_callstress", "rv32_callstress_virt.elf", true,
                                                     200000},
                                           OracleRun{"cm4_callstress", "cm4_callstress.elf", false, 4099}),
                         [](const ::testing::TestParamInfo<OracleRun>& info) {
                           return std::string(info.param.name) + "_" + std::to_string(info.param.batch);
                         });

}  // namespace
