// The trace store and the counter tables fed as the debugger feeds them, from the simulated board through
// the probe library: after each halt the trace is read in pieces and counted. The result must equal what
// the simulated microcontroller itself recorded over the same run (its PC trace, taken where the library
// reads it, and its own execution counters), and for single steps the PCs the steps went through.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/code_profile.h"
#include "core/exec_counters.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "platform/mcu/harness/program_image.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "target/device_types.h"

namespace {

// What the microcontroller's trace handed out, oldest first.
struct History {
  std::vector<QxTraceItem> items;
};
History* g_history = nullptr;

// The simulated microcontroller, recording its trace as the library takes it.
class CTeeTarget : public CQuorixTarget {
 public:
  explicit CTeeTarget(std::unique_ptr<CQuorixTarget> inner) : m(std::move(inner)) {}
  bool IsRiscV() const override { return m->IsRiscV(); }
  uint32_t ClockHz() const override { return m->ClockHz(); }
  QxStop Run(uint64_t n) override { return m->Run(n); }
  QxStop Step() override { return m->Step(); }
  QxStopInfo LastStop() const override { return m->LastStop(); }
  void Reset() override { m->Reset(); }
  uint64_t Cycles() const override { return m->Cycles(); }
  uint64_t SleepCycles() const override { return m->SleepCycles(); }
  uint64_t Instructions() const override { return m->Instructions(); }
  int ReadReg(uint32_t i, uint32_t* v) override { return m->ReadReg(i, v); }
  int WriteReg(uint32_t i, uint32_t v) override { return m->WriteReg(i, v); }
  int ReadMem(uint32_t a, void* b, uint32_t n) override { return m->ReadMem(a, b, n); }
  int WriteMem(uint32_t a, const void* b, uint32_t n) override { return m->WriteMem(a, b, n); }
  void SetFlashWritable(bool w) override { m->SetFlashWritable(w); }
  void EraseFlash() override { m->EraseFlash(); }
  int SetBreakpoint(uint32_t a, bool hw) override { return m->SetBreakpoint(a, hw); }
  int ClearBreakpoint(int h) override { return m->ClearBreakpoint(h); }
  int SetWatchpoint(const QxWatch& w) override { return m->SetWatchpoint(w); }
  int ClearWatchpoint(int h) override { return m->ClearWatchpoint(h); }
  void SetTraceEnabled(bool e) override { m->SetTraceEnabled(e); }
  size_t TraceCount() const override { return m->TraceCount(); }
  size_t ReadTrace(QxTraceItem* out, size_t max) const override {
    const size_t n = m->ReadTrace(out, max);
    if (g_history)
      for (size_t i = n; i-- > 0;) g_history->items.push_back(out[i]);  // newest first from the ring
    return n;
  }
  void ClearTrace() override { m->ClearTrace(); }
  int AddTraceControl(uint32_t a, bool s) override { return m->AddTraceControl(a, s); }
  int RemoveTraceControl(int h) override { return m->RemoveTraceControl(h); }
  void SetCountersEnabled(bool e) override { m->SetCountersEnabled(e); }
  uint32_t ReadCounters(uint32_t a, uint32_t n, uint64_t* f, uint64_t* x) const override {
    return m->ReadCounters(a, n, f, x);
  }
  void ClearCounters() override { m->ClearCounters(); }
  size_t ReadSwo(uint32_t p, uint8_t* b, size_t n) override { return m->ReadSwo(p, b, n); }

 private:
  std::unique_ptr<CQuorixTarget> m;
};

uint32_t ReadPC() {
  uint32_t index = QUORIX_ARM_REG_PC;
  uint64_t v = 0;
  uint8_t status = 1;
  EXPECT_EQ(QUORIXARM_ReadRegs(&index, &v, &status, 1), 0);
  return static_cast<uint32_t>(v);
}

void WriteReg(uint32_t index, uint32_t value) {
  uint64_t v = value;
  EXPECT_EQ(QUORIXARM_WriteRegs(&index, &v, nullptr, 1), 0);
}

bool WaitHalted() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    const int h = QUORIXARM_IsHalted();
    if (h != 0) return h > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class TraceOnSimulatedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    QuorixSim_ResetAll();
    QuorixSim_SetTargetFactory([](int device, std::string* error) -> std::unique_ptr<CQuorixTarget> {
      std::unique_ptr<CQuorixTarget> inner = QuorixSim_MakeMcuTarget(device, error);
      if (!inner) return nullptr;
      return std::make_unique<CTeeTarget>(std::move(inner));
    });
    g_history = &history;
    ITrace_FreeBlockLayout();
    ITrace_SetMaxEntries(ITRACE_DEFAULT_MAX_ENTRIES);
    ASSERT_EQ(CodeProfile_CreateTables(4), 0);

    char answer[512];
    ASSERT_EQ(QUORIXARM_EMU_SelectByUSBSN(123456), 0);
    ASSERT_EQ(QUORIXARM_Open(), nullptr);
    ASSERT_GE(QUORIXARM_ExecCommand("device=MK66FN2M0XXX18", answer, sizeof answer), 0) << answer;
    ASSERT_GE(QUORIXARM_ExecCommand("SimRealTimePacing=0", answer, sizeof answer), 0) << answer;
    ASSERT_EQ(QUORIXARM_TIF_Select(QUORIXARM_TIF_SWD), 0);
    QUORIXARM_SetSpeed(4000);
    ASSERT_EQ(QUORIXARM_Connect(), 0);
    QUORIXARM_EnableSoftBPs(1);

    const std::string elf = std::string(CORVANE_FIXTURE_DIR) + "/bin/cm4_o0.elf";
    ASSERT_EQ(image.load(elf), 0) << image.errorText();
    ASSERT_EQ(QUORIXARM_Halt(), 0);
    ASSERT_EQ(QUORIXARM_BeginDownload(0), 0);
    for (const McuSegment& s : image.segments()) {
      if (s.data.empty()) continue;
      ASSERT_EQ(QUORIXARM_WriteMemEx(s.address, static_cast<uint32_t>(s.data.size()), s.data.data(), 0),
                static_cast<int>(s.data.size()));
    }
    ASSERT_EQ(QUORIXARM_EndDownload(), 0);
    ASSERT_EQ(QUORIXARM_Reset(), 0);
    ASSERT_EQ(QUORIX_STRACE_Start(), 0);
  }

  void TearDown() override {
    g_history = nullptr;
    QuorixSim_ResetAll();
    QuorixSim_SetTargetFactory(nullptr);
    CodeProfile_DestroyTables();
    ITrace_FreeBlockLayout();
  }

  uint32_t Sym(const char* name) { return image.symbolValue(name, 0xFFFFFFFF) & ~1u; }

  // Runs to the next halt that is not a semihosting request (those are answered as the debugger does).
  bool RunToHalt() {
    for (;;) {
      QUORIXARM_GoEx(0xFFFFFFFF, QUORIXARM_GO_FLAG_OVERSTEP_BP);
      if (!WaitHalted()) return false;
      QUORIXARM_MOE_INFO moe;
      if (QUORIXARM_GetMOEs(&moe, 1) != 1 || moe.HaltReason != QUORIX_HALT_REASON_SEMIHOSTING) return true;
      if (moe.SemihostOp == 0x18) exited = true;
      WriteReg(0, 0);
      WriteReg(QUORIX_ARM_REG_PC, static_cast<uint32_t>(moe.Addr) + 2);
      if (exited) return true;
    }
  }

  // The debugger's side of a halt: reads of at most `piece` entries until the probe has no more, each
  // handed to the store with the first-read flag on the first one; every traced PC counted. A stretch
  // whose first read comes back short joins the newest block: where blocks start is noted for the checks.
  void ReadTraceAfterHalt(uint32_t piece, I32 haltReason, bool firstIsPartial = false) {
    std::vector<uint32_t> pcs(piece);
    std::vector<QUORIX_STRACE_TIMESTAMP_INFO> stamps(piece);
    bool first = true;
    for (;;) {
      int numStamps = 0;
      const int got = QUORIX_STRACE_ReadEx(pcs.data(), piece, stamps.data(), &numStamps, 0);
      ASSERT_GE(got, 0);
      if (got == 0) break;
      std::vector<U64> entries(pcs.begin(), pcs.begin() + got);
      const bool partial = firstIsPartial || static_cast<uint32_t>(got) < piece;
      if (first && (!partial || blockStarts.empty())) blockStarts.push_back({stretchStart, haltReason});
      EXPECT_EQ(ITrace_AddTraceData(entries.size(), entries.data(), static_cast<U64>(numStamps),
                                    stamps.data(), first, partial, haltReason, nullptr),
                entries.size());
      for (U64 pc : entries) {
        if (pc >= 0xFFFFFFF0u) continue;
        CounterTable_Increment(CodeProfileFetchCounts, pc);
        CodeProfile_InvalidateAt(pc);
      }
      CounterTable_SetTotal(CodeProfileFetchCounts,
                            CounterTable_GetTotal(CodeProfileFetchCounts) + entries.size());
      first = false;
      if (firstIsPartial) break;
    }
    stretchStart = history.items.size();
  }

  std::vector<U64> StoreEntries() {
    std::vector<U64> out(ITrace_GetLength());
    ChunkArray_Read(&ITraceEntries, 0, static_cast<I64>(out.size()), out.data());
    return out;
  }

  CProgramImage image;
  History history;
  std::vector<std::pair<size_t, I32>> blockStarts;  // (offset in the history, halt reason), oldest first
  size_t stretchStart = 0;
  bool exited = false;
};

TEST_F(TraceOnSimulatedBoard, BlocksEntriesCountersAndCyclesEqualTheBoardsOwnRecord) {
  // Halts at every call of the recursive function, then runs to the program's exit.
  const int bp = QUORIX_SetBPEx_64(Sym("factorial"), QUORIXARM_BP_TYPE_HARD);
  ASSERT_GT(bp, 0);
  for (int halt = 0; halt < 4; ++halt) {
    ASSERT_TRUE(RunToHalt());
    ASSERT_FALSE(exited);
    ReadTraceAfterHalt(50, HR_BREAKPOINT);
  }
  ASSERT_EQ(QUORIXARM_ClrBPEx(bp), 0);
  ASSERT_TRUE(RunToHalt());
  ASSERT_TRUE(exited);
  ReadTraceAfterHalt(5000, HR_SEMIHOSTING);
  ASSERT_GT(history.items.size(), 10000u) << "the run is long enough to span many reads";

  // Entries: the board's trace, newest first.
  const std::vector<U64> entries = StoreEntries();
  ASSERT_EQ(entries.size(), history.items.size());
  for (size_t i = 0; i < entries.size(); ++i)
    ASSERT_EQ(entries[i], history.items[history.items.size() - 1 - i].pc) << "position " << i;

  // Blocks: newest first, each ending where the next older one begins.
  const size_t blocks = blockStarts.size();
  ASSERT_GE(blocks, 2u);
  ASSERT_EQ(ITrace_GetBlockCount(), blocks);
  for (size_t k = 0; k < blocks; ++k) {
    const auto& [start, reason] = blockStarts[blocks - 1 - k];
    const I64 end = *static_cast<const I64*>(ChunkArray_At(&ITraceBlockEnds, static_cast<I64>(k)));
    EXPECT_EQ(static_cast<size_t>(end), history.items.size() - start) << "block " << k;
    EXPECT_EQ(ITrace_GetBlockHaltReason(k), static_cast<U32>(reason)) << "block " << k;
  }

  // Counters: every traced PC counted once, as the board's own fetch counters have it.
  std::map<U64, U64> counted;
  for (const QxTraceItem& item : history.items) ++counted[item.pc];
  for (const auto& [pc, n] : counted)
    ASSERT_EQ(CounterTable_Get(CodeProfileFetchCounts, pc), n) << std::hex << pc;
  const uint32_t codeStart = 0, codeSize = 0x1000;  // the fixture's code
  std::vector<uint64_t> stats(2 * (codeSize / 2 + 1));
  ASSERT_EQ(QUORIX_STRACE_GetInstStats(stats.data(), codeStart, static_cast<uint32_t>(stats.size()), 8,
                                       QUORIX_STRACE_STAT_FETCHED | QUORIX_STRACE_STAT_SKIPPED),
            static_cast<int>(stats.size()));
  U64 total = 0;
  for (uint32_t i = 0; i < codeSize / 2; ++i) {
    ASSERT_EQ(CounterTable_Get(CodeProfileFetchCounts, codeStart + 2 * i), stats[i])
        << std::hex << codeStart + 2 * i;
    total += stats[i];
  }
  EXPECT_EQ(total, history.items.size());
  EXPECT_EQ(CodeProfile_GetTotalCount(), history.items.size());

  // Cycles: exact on every stored timestamp.
  ASSERT_GT(ITraceTimestamps.NumItems, 100);
  const auto cyclesAt = [&](size_t position) {
    return history.items[history.items.size() - 1 - position].cycle;
  };
  for (I64 i = 0; i < ITraceTimestamps.NumItems; ++i) {
    const auto* s = static_cast<const QUORIX_STRACE_TIMESTAMP_INFO*>(ChunkArray_At(&ITraceTimestamps, i));
    const U32 position = s->Index + static_cast<U32>(s->Base);
    ASSERT_EQ(static_cast<U64>(s->Cycles), cyclesAt(position)) << "record " << i;
    double cycles = 0;
    U8 estimated = 1;
    ITrace_GetTimestampAt(&cycles, &estimated, position);
    EXPECT_EQ(cycles, static_cast<double>(cyclesAt(position)));
    EXPECT_EQ(estimated, 0);
  }
  // Between the stamps the interpolation never runs backwards, so it stays between their exact values.
  double newer = 0;
  ITrace_GetTimestampAt(&newer, nullptr, -1);
  for (size_t position = 0; position < entries.size(); ++position) {
    double cycles = 0;
    ITrace_GetTimestampAt(&cycles, nullptr, static_cast<double>(position));
    ASSERT_LE(cycles, newer) << position;
    ASSERT_GE(cycles, 0) << position;
    newer = cycles;
  }

  if (const char* dump = std::getenv("CORVANE_WRITE_TRACE_DUMP")) {
    std::ofstream out(dump);
    out << "# cm4_o0.elf on the simulated MK66FN2M0XXX18: traced PCs, newest first\n" << std::hex;
    for (U64 pc : entries) out << pc << "\n";
  }
}

TEST_F(TraceOnSimulatedBoard, SingleStepsJoinTheNewestBlockInTheOrderTheyRan) {
  // A first stretch to have an older block, then single steps, each read as a partial first read.
  ASSERT_EQ(QUORIXARM_Step(), 0);
  ASSERT_EQ(QUORIXARM_Step(), 0);
  ReadTraceAfterHalt(100, HR_HALT);
  ASSERT_EQ(ITrace_GetBlockCount(), 1u);
  const std::vector<U64> before = StoreEntries();

  std::vector<U64> stepped;
  for (int i = 0; i < 25; ++i) {
    stepped.push_back(ReadPC());
    ASSERT_EQ(QUORIXARM_Step(), 0);
    ReadTraceAfterHalt(100, HR_HALT, true);
  }
  const std::vector<U64> entries = StoreEntries();
  ASSERT_EQ(entries.size(), before.size() + stepped.size());
  for (size_t i = 0; i < stepped.size(); ++i) EXPECT_EQ(entries[i], stepped[stepped.size() - 1 - i]) << i;
  EXPECT_TRUE(std::equal(before.begin(), before.end(),
                         entries.begin() + static_cast<std::ptrdiff_t>(stepped.size())));
  EXPECT_EQ(ITrace_GetBlockCount(), 1u);
  EXPECT_EQ(ITrace_GetInstCountToNextBlock(0), entries.size());
}

}  // namespace
