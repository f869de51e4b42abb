// Instruction queries through the bridge with the Arm core support plug-in on the Cortex-M4 fixture:
// decode, size, texts, the analysis pass and stack usage, checked against binutils' listings and GCC's
// stack-usage file of the fixtures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/core_plugin_host.h"
#include "core/inst_walk.h"
#include "core_test_support.h"
#include "debuginfo/elf.h"
#include "foundation/app.h"
#include "foundation/data_file.h"

using namespace coretest;

namespace {

struct ObjdumpLine {
  U64 address;
  U32 size;
  bool data;
  std::string mnemonic;
  std::string function;
};

// Instructions and data words of an objdump -d listing.
std::vector<ObjdumpLine> ReadObjdump(const std::string& fixture) {
  std::vector<ObjdumpLine> out;
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + ".objdump-d.txt");
  std::string line;
  std::string function;
  while (std::getline(in, line)) {
    const size_t lt = line.find(" <");
    if (lt != std::string::npos && line.size() > 2 && line.substr(line.size() - 2) == ">:") {
      function = line.substr(lt + 2, line.size() - lt - 4);
      continue;
    }
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 2));
    ObjdumpLine l{std::stoull(line.substr(0, colon), nullptr, 16), 0, false, "", function};
    const size_t tab = line.find('\t', colon + 2);
    if (tab == std::string::npos) continue;
    std::istringstream hex(line.substr(colon + 2, tab - colon - 2));
    std::string group;
    while (hex >> group) l.size += static_cast<U32>(group.size() / 2);
    std::istringstream rest(line.substr(tab + 1));
    rest >> l.mnemonic;
    l.data = l.mnemonic.rfind(".", 0) == 0;
    out.push_back(l);
  }
  return out;
}

I64 ConnectedVar = 0;
I64 StartupCompleteVar = 0;

bool SysVars(I32 id, I64* value) {
  if (id == 10) {
    *value = ConnectedVar;
    return true;
  }
  if (id == 8) {
    *value = StartupCompleteVar;
    return true;
  }
  return false;
}

class CoreInstTest : public ::testing::Test {
 protected:
  void Open(const char* fixture) {
    CorePlugin_Deinit();
    Messages::Get().Install();
#ifndef CORE_ARM_PLUGIN
    GTEST_SKIP() << "Arm plug-in not built";
#else
    if (!QFileInfo::exists(QStringLiteral(CORE_ARM_PLUGIN))) GTEST_SKIP() << "Arm plug-in not built";
    ASSERT_EQ(InitPlugin(CORE_ARM_PLUGIN, 0x0E000001), 0);
    const std::string path = std::string(CORVANE_FIXTURE_DIR) + "/bin/" + fixture + ".elf";
    file_ = ELF_Open(path.c_str(), 1);
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(Core::SetProgramFile(file_), 0);
    segments_ = coretest::ProgramImageSegments(40);
    Core::LoadProgramImage(static_cast<U32>(segments_.size()), segments_.data());
    lines_ = ReadObjdump(fixture);
#endif
  }
  void TearDown() override {
    App_SetHooks(nullptr);
    Core::LoadProgramImage(0, nullptr);
    Core::FreeMappingTables();
    if (file_) ELF_Close(file_);
    CorePlugin_Deinit();
    Messages::Remove();
  }
  U64 CodeEnd() const { return lines_.back().address + lines_.back().size; }

  ELF_FILE* file_ = nullptr;
  std::vector<LOAD_SEGMENT> segments_;
  std::vector<ObjdumpLine> lines_;
};

TEST_F(CoreInstTest, DecodeSizeAndTextMatchObjdump) {
  Open("cm4_o0");
  if (IsSkipped()) return;
  ASSERT_FALSE(lines_.empty());
  const U64 start = lines_.front().address;
  const U64 added = Core::AnalyzeAdd(start, CodeEnd());
  EXPECT_GT(added, 0u);
  EXPECT_EQ(Core::AnalyzedBytes(), added);
  int checked = 0;
  for (const ObjdumpLine& l : lines_) {
    SCOPED_TRACE(l.function + " +" + std::to_string(l.address));
    EXPECT_EQ(Core::GetInstSize(l.address), l.size);
    if (l.data) continue;
    EXPECT_EQ(Core::IsKnownInstStart(l.address), 1);
    CORE_INST_INFO info;
    ASSERT_EQ(Core::GetInstInfo(Core::GetImageModeAt(l.address), l.address, &info), 0);
    EXPECT_EQ(info.Size, l.size);
    EXPECT_TRUE(info.Flags & CORE_INST_FLAG_DECODED);
    char text[512];
    EXPECT_EQ(Core::GetInstAsmText(l.address, text, sizeof text), static_cast<int>(l.size));
    std::istringstream words(text);
    std::string mnemonic;
    words >> mnemonic;
    EXPECT_EQ(mnemonic, l.mnemonic) << text;
    U64 next = 0;
    if (&l != &lines_.back() && !(&l + 1)->data) {
      EXPECT_EQ(Core::FindNextInstStart(l.address, &next), 0);
      EXPECT_EQ(next, (&l + 1)->address);
    }
    ++checked;
  }
  EXPECT_GT(checked, 500);
}

TEST_F(CoreInstTest, AnalysisPassAndSizeEstimates) {
  Open("cm4_o0");
  if (IsSkipped()) return;
  // main: push, sub, add, ldr (all 2 bytes), then a 4-byte bl
  const U64 main = 0x60;
  // Refused ranges (the warning goes to the log file only) store nothing.
  EXPECT_EQ(Core::AnalyzeAdd(main, main), 0u);
  EXPECT_EQ(Core::AnalyzeAdd(main + 4, main), 0u);
  EXPECT_EQ(Core::IsKnownInstStart(main), 0);
  EXPECT_EQ(Core::AnalyzedBytes(), 0u);
  // An odd start is rounded down to the alignment; a 2-byte and a 4-byte instruction: 6 bytes.
  EXPECT_EQ(Core::AnalyzeAdd(0x6B, 0x70), 6u);
  EXPECT_EQ(Core::IsKnownInstStart(0x6A), 1);
  EXPECT_EQ(Core::IsKnownInstStart(0x6C), 1);
  EXPECT_EQ(Core::IsKnownInstStart(0x6E), 0);
  // Unknown addresses take their size from the next known start within the maximum length.
  EXPECT_EQ(Core::GetInstSize(0x68), 2u);
  EXPECT_EQ(Core::GetInstSize(0x66), 4u);
  EXPECT_EQ(Core::GetInstSize(0x64), Core::GetStaticInfo().MinInstLen);
  EXPECT_EQ(Core::GetInstSize(~0ull), 0u);
  U64 next = 0;
  EXPECT_EQ(Core::FindNextInstStart(0x6A, &next), 0);
  EXPECT_EQ(next, 0x6Cu);
  EXPECT_EQ(Core::FindNextInstStart(0x6C, &next), -1);
}

// Counts come from the instruction-information store: after the analysis pass they match objdump's
// listing, data words left out.
TEST_F(CoreInstTest, InstructionCountsOfRangesMatchObjdump) {
  Open("cm4_o0");
  if (IsSkipped()) return;
  std::map<std::string, std::pair<U64, U64>> functions;  // first address, end
  std::map<std::string, I64> insts;
  for (const ObjdumpLine& l : lines_) {
    auto it = functions.emplace(l.function, std::make_pair(l.address, l.address)).first;
    it->second.second = l.address + l.size;
    insts[l.function] += l.data ? 0 : 1;
  }
  ASSERT_GT(insts["main"], 0);
  for (const auto& [name, range] : functions) Core::AnalyzeAdd(range.first, range.second);
  for (const auto& [name, range] : functions) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Core::CountFunctionInsts(range.first, range.second), insts[name]);
  }
  // An odd start is rounded down; empty and reversed ranges count nothing.
  const auto& main = functions["main"];
  EXPECT_EQ(Core::CountFunctionInsts(main.first + 1, main.second), insts["main"]);
  EXPECT_EQ(Core::CountFunctionInsts(main.first, main.first), 0);
  EXPECT_EQ(Core::CountFunctionInsts(main.second, main.first), 0);
  const auto& factorial = functions["factorial"];
  const QList<QPair<U64, U64>> both = {{main.first, main.second - main.first},
                                       {factorial.first, factorial.second - factorial.first}};
  EXPECT_EQ(Core::CountRangesInsts(both), insts["main"] + insts["factorial"]);
  EXPECT_EQ(Core::CountRangesInsts(both), insts["main"] + insts["factorial"]);  // from the cache
  EXPECT_EQ(Core::CountRangesInsts({}), 0);

  // A range of 100,000,000 bytes is refused (the warning goes to the log file only).
  EXPECT_EQ(Core::CountRangesInsts({{0x8000000, 100000000}}), 0);
  EXPECT_EQ(Core::CountFunctionInsts(0x8000000, 0x8000000 + 100000000), 0);

  // The instruction sizes line blocks step by come from the decoder, not from an analysis pass.
  for (const ObjdumpLine& l : lines_)
    if (!l.data && l.function == "main") {
      EXPECT_EQ(Core::GetDecodedInstSize(l.address), l.size);
    }

  CorePlugin_Deinit();
  EXPECT_EQ(Core::CountFunctionInsts(main.first, main.second), 0);
  EXPECT_EQ(Core::GetDecodedInstSize(main.first), 0u);
}

TEST_F(CoreInstTest, ImageGateBetweenConnectAndStartup) {
  Open("cm4_o0");
  if (IsSkipped()) return;
  static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
  App_SetHooks(&hooks);
  ConnectedVar = 1;
  StartupCompleteVar = 0;
  CORE_INST_INFO info;
  memset(&info, 0xAB, sizeof info);
  // Outside the image the code may not be there yet: refused, the record zeroed.
  EXPECT_EQ(Core::GetInstInfo(40, 0x10000000, &info), -1);
  CORE_INST_INFO zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&info, &zero, sizeof info), 0);
  EXPECT_EQ(Core::AnalyzeAdd(0x10000000, 0x10000010), 0u);
  EXPECT_EQ(Core::GetInstInfo(40, 0x60, &info), 0);
  EXPECT_EQ(info.Size, 2u);
  StartupCompleteVar = 1;
  EXPECT_EQ(Core::AnalyzeAdd(0x60, 0x64), 4u);
  ConnectedVar = 0;
}

// A batch answers with the start-up state it asked at its start or last Refresh; nested ones give back the
// outer's answer, and without one every query asks again. Without the program image the gate alone decides
// whether the file's bytes at 0x60 decode.
TEST_F(CoreInstTest, ABatchAsksTheStartupStateAtItsStartAndOnRefresh) {
  Open("cm4_o0");
  if (IsSkipped()) return;
  static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
  App_SetHooks(&hooks);
  Core::LoadProgramImage(0, nullptr);
  ConnectedVar = 1;
  StartupCompleteVar = 1;
  CORE_INST_INFO info;
  ASSERT_EQ(Core::GetInstInfo(40, 0x60, &info), 0) << "the file's bytes decode while start-up is done";
  StartupCompleteVar = 0;
  ASSERT_EQ(Core::GetInstInfo(40, 0x60, &info), -1) << "refused while start-up is pending";
  {
    Core::CodeQueryBatch batch;
    StartupCompleteVar = 1;
    EXPECT_EQ(Core::GetInstInfo(40, 0x60, &info), -1);
    batch.Refresh();
    EXPECT_EQ(Core::GetInstInfo(40, 0x60, &info), 0);
    {
      StartupCompleteVar = 0;
      Core::CodeQueryBatch inner;
      EXPECT_EQ(Core::GetInstInfo(40, 0x60, &info), -1);
    }
    EXPECT_EQ(Core::GetInstInfo(40, 0x60, &info), 0);
  }
  EXPECT_EQ(Core::GetInstInfo(40, 0x60, &info), -1);
  StartupCompleteVar = 1;
  EXPECT_EQ(Core::GetInstInfo(40, 0x60, &info), 0);
  ConnectedVar = 0;
}

int ScriptPrintCalls = 0;
int ScriptsLoaded = 0;
int CountingScriptPrint(uint64_t, uint32_t, uint32_t, uint8_t, char*, uint32_t) {
  ++ScriptPrintCalls;
  return -1;
}
int AnyScriptsLoaded() { return ScriptsLoaded; }

// The script hooks walk the loaded scripts per call. A batch asks once whether any is loaded and skips the
// hooks while none is; a script loaded meanwhile is seen on Refresh. Without a batch, or where the script
// host gives no cheap answer, the hooks are asked every time. The texts stay the same throughout.
TEST_F(CoreInstTest, ABatchSkipsTheScriptHooksWhileNoScriptIsLoaded) {
  Open("cm4_o0");
  if (IsSkipped()) return;
  // The hooks answer on the GUI thread only.
  int argc = 1;
  char arg0[] = "test";
  char* argv[] = {arg0, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  static const CORE_PLUGIN_DASM_HOOKS hooks = {CountingScriptPrint, nullptr};
  const auto it = std::find_if(lines_.begin(), lines_.end(), [](const ObjdumpLine& l) { return !l.data; });
  ASSERT_NE(it, lines_.end());
  const U64 address = it->address;
  char expected[256];
  ASSERT_GT(Core::GetAsmText(address, expected, sizeof expected), 0);
  const auto callsFor = [&](const char* what) {
    SCOPED_TRACE(what);
    char text[256];
    ScriptPrintCalls = 0;
    EXPECT_GT(Core::GetAsmText(address, text, sizeof text), 0);
    EXPECT_STREQ(text, expected);
    return ScriptPrintCalls;
  };
  ScriptsLoaded = 0;
  CorePlugin_SetDasmScriptHooks(&hooks, AnyScriptsLoaded);
  EXPECT_GT(callsFor("no batch"), 0);
  {
    Core::CodeQueryBatch batch;
    EXPECT_EQ(callsFor("batch, none loaded"), 0);
    ScriptsLoaded = 1;
    EXPECT_EQ(callsFor("loaded, not refreshed"), 0);
    batch.Refresh();
    EXPECT_GT(callsFor("refreshed"), 0);
    ScriptsLoaded = 0;
    {
      Core::CodeQueryBatch inner;
      EXPECT_EQ(callsFor("inner batch"), 0);
    }
    EXPECT_GT(callsFor("outer again"), 0);
  }
  CorePlugin_SetDasmScriptHooks(&hooks);
  {
    Core::CodeQueryBatch batch;
    EXPECT_GT(callsFor("batch, no cheap answer"), 0);
  }
  CorePlugin_SetDasmScriptHooks(nullptr);
}

// Worker threads query the code at once: each answers every text, record and result as the owning thread
// does, and a read the image cannot answer is refused and noted instead of going to the memory cache or the
// target.
TEST_F(CoreInstTest, WorkersAnswerAsTheOwner) {
  Open("cm4_o0");
  if (IsSkipped()) return;
  struct ANSWER {
    int Size = 0;
    int Result = 0;
    std::string Text;
    U32 Flags = 0;
  };
  const auto ask = [](U64 address) {
    ANSWER a;
    char text[256];
    CORE_INST_INFO info;
    a.Size = Core::GetAsmTextAndInfo(address, text, sizeof text, &info, &a.Result);
    a.Text = text;
    a.Flags = info.Flags;
    return a;
  };
  std::vector<ANSWER> expected;
  for (const ObjdumpLine& l : lines_) expected.push_back(ask(l.address));
  Core::CodeQueryBatch batch;
  const Core::CODE_QUERY_STATE state = Core::CodeQueryBatch::State();
  constexpr int kThreads = 4;
  std::vector<int> mismatches(kThreads, 0), missed(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Core::CodeQueryWorker worker(state);
      for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < lines_.size(); ++i) {
          // Each thread walks in its own order, so that they meet on different addresses.
          const size_t k = (i * (2 * t + 1) + static_cast<size_t>(round)) % lines_.size();
          const ANSWER a = ask(lines_[k].address);
          const ANSWER& e = expected[k];
          if (a.Size != e.Size || a.Result != e.Result || a.Text != e.Text || a.Flags != e.Flags)
            ++mismatches[t];
        }
      }
      if (Core::CodeQueryWorker::TakeMissed()) ++missed[t];
      // Past the image: refused, noted once.
      U8 bytes[4];
      if (CorePluginHost_ReadMem(0xF0000000, 4, bytes) != -1) ++mismatches[t];
      if (Core::CodeQueryWorker::TakeMissed()) ++missed[t];
      if (Core::CodeQueryWorker::TakeMissed()) ++missed[t];
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
  EXPECT_EQ(missed, std::vector<int>(kThreads, 1));
  EXPECT_FALSE(Core::CodeQueryWorker::IsWorker());
}

TEST_F(CoreInstTest, StackUsageMatchesTheCompiler) {
  Open("cm4_callgraph");
  if (IsSkipped()) return;
  std::ifstream su(std::string(CORVANE_FIXTURE_DIR) + "/expected/cm4_callgraph.su");
  std::string line;
  int checked = 0;
  while (std::getline(su, line)) {
    std::istringstream fields(line);
    std::string where, kind;
    U32 bytes = 0;
    if (!(fields >> where >> bytes >> kind) || kind != "static") continue;
    const std::string name = where.substr(where.rfind(':') + 1);
    const I32 index = ELF_FindElfSymbolByName(name.c_str());
    if (index < 0) continue;  // inlined away
    SCOPED_TRACE(name);
    const ELF_SYMBOL* symbol = ELF_GetElfSymbol(file_, static_cast<U32>(index));
    ASSERT_NE(symbol, nullptr);
    const U64 start = ELF_RoundSymbolValue(symbol);
    Core::AnalyzeAdd(start, start + symbol->st_size);
    EXPECT_EQ(Core::GetStackUsage(static_cast<U32>(index)), bytes);
    ++checked;
  }
  EXPECT_GT(checked, 3);
}

TEST(CoreClass, ByFamily) {
  const struct {
    U32 family;
    int cls;
  } cases[] = {{0, 0},  {2, 0},  {3, 1},  {4, 0},  {5, 0},  {6, 1},  {12, 1}, {13, 0}, {14, 1},
               {15, 1}, {16, 0}, {17, 0}, {18, 0}, {19, 2}, {20, 1}, {21, 0}, {255, 0}};
  for (const auto& c : cases) EXPECT_EQ(Core::GetCoreClass((c.family << 24) | 0x123), c.cls) << c.family;
}

TEST(CoreInstNoPlugin, RefusesWithoutAModule) {
  CorePlugin_Deinit();
  Messages::Get().Install();
  EXPECT_EQ(Core::AnalyzeAdd(0, 16), 0u);
  CORE_INST_INFO info;
  EXPECT_EQ(Core::GetInstInfo(0, 0, &info), -1);
  char text[512];
  EXPECT_EQ(Core::GetInstAsmText(0, text, sizeof text), -1);
  Messages::Remove();
}

}  // namespace
