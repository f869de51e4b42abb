// Execution control on the simulated Cortex-M4 board running the fixture program: reset in each mode lands
// on the reset handler of the vector table, resume, halt and run-to through jobs, and the cached
// execution state. Expected addresses come from the fixture's binutils listings.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/core_state.h"
#include "core/mem_cache.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "device_test_util.h"
#include "platform/mcu/harness/program_image.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"

namespace {

I64 g_contextAwareStepping = 1;

bool SysVars(I32 id, I64* value) {
  if (id == VAR_CONTEXT_AWARE_STEPPING) {
    *value = g_contextAwareStepping;
    return true;
  }
  if (id != VAR_INITIAL_PROGRAM_OP_COMPLETE) return false;
  *value = 1;
  return true;
}

// The address of the instruction that follows a function's call of itself, from the objdump listing.
U64 ReturnPointOfRecursiveCall(const std::string& function) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/cm4_o0.objdump-d.txt");
  std::string line;
  bool inside = false;
  bool callSeen = false;
  while (std::getline(in, line)) {
    if (line.find(">:") != std::string::npos) inside = line.find("<" + function + ">:") != std::string::npos;
    if (!inside) continue;
    const size_t colon = line.find(':');
    if (callSeen && colon != std::string::npos) return std::stoull(line.substr(0, colon), nullptr, 16);
    callSeen =
        line.find("\tbl\t") != std::string::npos && line.find("<" + function + ">") != std::string::npos;
  }
  return ~0ull;
}

// Function addresses by name from the fixture's nm listing.
std::map<std::string, U64> NmSymbols() {
  std::map<std::string, U64> out;
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/cm4_o0.nm.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string addr, size, type, name;
    if (fields >> addr >> size >> type >> name) out[name] = std::stoull(addr, nullptr, 16);
  }
  return out;
}

// Little-endian word of the raw binary image (flash from address 0).
U32 BinWord(U32 offset) {
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.bin"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray b = f.readAll();
  if (b.size() < static_cast<int>(offset + 4)) return 0;
  U32 v = 0;
  memcpy(&v, b.constData() + offset, 4);
  return v;
}

class DeviceExec : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SessionHookFixture::Install();
    SessionHookFixture::PcIndex() = QUORIX_ARM_REG_PC;
    static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    device = CDevice::GetInstance();
    device->StartScheduler();
    DrainAll();
    {
      ProbePause pause;
      QuorixSim_ResetAll();
      QuorixSim_SetTargetFactory(nullptr);
    }
    savedAddrSize = Core::GetStaticInfo().AddrSize;
    Core::GetStaticInfo().AddrSize = 4;
    symbols = NmSymbols();
    ASSERT_TRUE(symbols.count("main") && symbols.count("Reset_Handler"));
    Command("device=CVSIM-M4F");
    Command("SimRealTimePacing=0");
    DEVICE_JOB connect = MakeJob(JT_CONNECT);
    connect.input1 = CM_ATTACH;
    Run(connect);
    ASSERT_TRUE(device->IsConnected());
    ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 0"); }));
    Download();
    listener.Clear();
  }
  void TearDown() override {
    g_contextAwareStepping = 1;
    Core::GetStaticInfo().AddrSize = savedAddrSize;
    DEVICE_JOB job = MakeJob(JT_DISCONNECT);
    device->ScheduleJob(&job, 3);
    device->WaitForJobCompletionOrTO(JT_DISCONNECT, 1, -1);
    DrainAll();
    App_SetHooks(nullptr);
    SessionHookFixture::PcIndex() = -1;
    ProbePause pause;
    QuorixSim_ResetAll();
  }
  void Run(DEVICE_JOB& job) {
    const U32 type = job.type;
    U64 id = ~0ull;
    ASSERT_EQ(device->ScheduleJob(&job, 3, &id), 0);
    device->WaitForJobCompletionOrTO(type, 1, -1);
    DrainAll();
  }
  void Command(const char* text) {
    DEVICE_JOB job = MakeJob(JT_EXEC_QUORIX_CMD, {static_cast<U32>(strlen(text)), 256});
    memcpy(job.param[0], text, strlen(text));
    Run(job);
  }
  // The fixture's loadable segments through the device's own flash download.
  void Download() {
    CProgramImage image;
    ASSERT_EQ(image.load(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf"), 0) << image.errorText();
    ProbePause pause;
    ASSERT_EQ(device->BeginDownload(), 0);
    for (const McuSegment& s : image.segments()) {
      if (s.data.empty()) continue;
      std::vector<U8> bytes(s.data.begin(), s.data.end());
      ASSERT_EQ(
          device->WriteMem(s.address, static_cast<U32>(bytes.size()), 4096, -1, 0, nullptr, bytes.data()),
          bytes.size());
    }
    ASSERT_EQ(device->EndDownload(), 0);
  }
  void Reset(RESET_MODES mode) {
    DEVICE_JOB job = MakeJob(JT_RESET);
    job.input1 = mode;
    Run(job);
  }
  U64 PcFromCore() {
    const U32 index = QUORIX_ARM_REG_PC;
    U64 v = 0;
    U8 st = 1;
    EXPECT_GE(QUORIXARM_ReadRegs(&index, &v, &st, 1), 0);
    return v;
  }

  CDevice* device = nullptr;
  RecordingListener listener{"W"};
  std::map<std::string, U64> symbols;
  U32 savedAddrSize = 0;
};

TEST_F(DeviceExec, ResetInEachModeStopsAtTheResetHandler) {
  const U64 resetHandler = symbols["Reset_Handler"];
  ASSERT_EQ(BinWord(4) & ~1u, resetHandler) << "the vector table names the reset handler";
  const U64 initialSp = BinWord(0);
  for (RESET_MODES mode : {RM_RESET_HALT, RM_BREAK_AT_SYMBOL, RM_RESET_AND_RUN, RM_MAIN_WINDOW_ONLY}) {
    SCOPED_TRACE(static_cast<int>(mode));
    {
      ProbePause pause;
      device->ResetExecState();
    }
    listener.Clear();
    Reset(mode);
    EXPECT_EQ(device->GetCachedPC(), resetHandler);
    EXPECT_EQ(device->GetCachedSP(), initialSp);
    EXPECT_TRUE(device->IsHaltedFlag()) << "what follows a reset is the main window's choice";
    EXPECT_EQ(QUORIXARM_IsHalted(), 1);
    if (mode != RM_MAIN_WINDOW_ONLY) {
      EXPECT_TRUE(listener.Has("ResetDone " + std::to_string(mode)));
    }
  }
  // The bare hardware reset leaves the cached state alone and completes silently.
  {
    ProbePause pause;
    device->ResetExecState();
  }
  listener.Clear();
  Reset(RM_HARDWARE_ONLY);
  EXPECT_EQ(device->GetCachedPC(), ~0ull);
  EXPECT_EQ(PcFromCore(), resetHandler);
  EXPECT_FALSE(listener.Has("ResetDone 4"));
}

TEST_F(DeviceExec, RunToContinueAndHalt) {
  Reset(RM_RESET_HALT);
  const U64 main = symbols["main"];
  listener.Clear();
  DEVICE_JOB runTo = MakeJob(JT_RUN_TO);
  runTo.input1 = main;
  runTo.input2 = ~0ull;
  ASSERT_EQ(device->ScheduleJob(&runTo, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 4"); }));
  EXPECT_TRUE(listener.Has("AboutToResume 1"));
  EXPECT_EQ(listener.lastPc, main);
  EXPECT_EQ(device->GetCachedPC(), main);
  EXPECT_EQ(device->GetRunToAddr(), ~0ull) << "the run-to is over";
  EXPECT_EQ(PcFromCore(), main);

  // Resume: the cached state becomes unknown, the last halt's PC stays known. The program traps for
  // semihosting right after main's entry, which the probe library tells of at once: it resumes in its end
  // loop, which runs until halted.
  {
    ProbePause pause;
    const U32 pc = QUORIX_ARM_REG_PC;
    const U64 loop = symbols["end_loop"];
    ASSERT_EQ(device->WriteRegs(1, &pc, &loop), 0);
    ASSERT_EQ(device->RefreshExecState(), 0);
  }
  const U64 before = device->GetCachedPC();
  EXPECT_EQ(before, symbols["end_loop"]);
  listener.Clear();
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  Run(go);
  EXPECT_TRUE(listener.Has("ResumeDone"));
  EXPECT_FALSE(device->IsHaltedFlag());
  EXPECT_EQ(device->GetCachedPC(), ~0ull);
  EXPECT_EQ(device->GetLastKnownPC(), before);
  // A resume of a running target is done and changes nothing.
  DEVICE_JOB again = MakeJob(JT_CONTINUE);
  Run(again);

  listener.Clear();
  device->SetUserHaltRequested();
  DEVICE_JOB halt = MakeJob(JT_HALT);
  ASSERT_EQ(device->ScheduleJob(&halt, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 0"); }));
  EXPECT_TRUE(device->IsHaltedFlag());
  EXPECT_EQ(device->GetCachedPC(), PcFromCore());
  EXPECT_NE(device->GetCachedPC(), ~0ull);
  // Invalidated by its job until the next refresh.
  DEVICE_JOB reset = MakeJob(JT_RESET_EXEC_STATE);
  Run(reset);
  EXPECT_EQ(device->GetCachedPC(), ~0ull);
}

// factorial(10) calls itself down to depth 10. A run-to bound to the stack pointer of the outermost frame
// passes over the return point in the deeper frames while context-aware stepping is on; with it off, the
// first frame that gets there stops.
TEST_F(DeviceExec, RunToInRecursionStopsInTheFrameOfItsStackPointer) {
  const U64 entry = symbols["factorial"];
  const U64 returnPoint = ReturnPointOfRecursiveCall("factorial");
  ASSERT_NE(returnPoint, ~0ull);
  ASSERT_GT(returnPoint, entry);
  Reset(RM_RESET_HALT);
  // The program writes through semihosting before it computes; call factorial(10) directly instead,
  // returning to the program's end loop.
  ASSERT_TRUE(symbols.count("end_loop"));
  {
    ProbePause pause;
    const U32 regs[3] = {QUORIX_ARM_REG_R0, QUORIX_ARM_REG_LR, QUORIX_ARM_REG_PC};
    const U64 values[3] = {10, symbols["end_loop"] | 1, entry};
    ASSERT_EQ(device->WriteRegs(3, regs, values), 0);
    ASSERT_EQ(device->RefreshExecState(), 0);
  }
  auto runTo = [&](U64 address, U64 sp) {
    listener.Clear();
    DEVICE_JOB job = MakeJob(JT_RUN_TO);
    job.input1 = address;
    job.input2 = sp;
    EXPECT_EQ(device->ScheduleJob(&job, 3), 0);
    EXPECT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 4"); }));
    EXPECT_EQ(device->GetCachedPC(), address);
  };
  // The stack pointer at the entry of the first three frames; a frame's body runs with the stack
  // pointer that the next frame is entered with.
  std::vector<U64> entrySp{device->GetCachedSP()};
  for (int depth = 2; depth <= 3; ++depth) {
    runTo(entry, ~0ull);
    entrySp.push_back(device->GetCachedSP());
  }
  ASSERT_GT(entrySp[0], entrySp[1]);
  const U64 frameSize = entrySp[0] - entrySp[1];
  ASSERT_EQ(entrySp[1] - entrySp[2], frameSize);
  const U64 outermostBodySp = entrySp[1];

  g_contextAwareStepping = 0;
  runTo(returnPoint, outermostBodySp);
  const U64 stoppedSp = device->GetCachedSP();
  EXPECT_LT(stoppedSp, entrySp[2]) << "the deepest frame returns first";
  EXPECT_EQ((outermostBodySp - stoppedSp) % frameSize, 0u);

  g_contextAwareStepping = 1;
  runTo(returnPoint, outermostBodySp);
  EXPECT_EQ(device->GetCachedSP(), outermostBodySp);
  EXPECT_EQ(device->GetRunToAddr(), ~0ull);
}

// With the program open in the symbol store, a halt caches where the PC lies: file and line as addr2line
// gives them, the function and its range as nm does; a reset of the execution state forgets them.
TEST_F(DeviceExec, HaltCachesTheSourceLocationAndFunctionOfThePc) {
  // The store as the program has it: with the Arm plug-in's core description (Thumb alignment).
  CORE_PLUGIN_CONFIG config;
  memset(&config, 0, sizeof config);
  CorePlugin_FillConfig(0x0E000001, &config);
  {
    ProbePause pause;
    if (CorePlugin_Init(&config) != 0) GTEST_SKIP() << "Arm core support plug-in not found";
  }
  Core::GetStaticInfo().AddrSize = 4;
  ELFW_SERVICE_HOOKS services = {};
  Core::FillStoreHooks(&services);
  ELFW_SetServiceHooks(&services);
  ELFW_InstallStoreParts();
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  Reset(RM_RESET_HALT);
  const U64 main = symbols["main"];
  listener.Clear();
  DEVICE_JOB runTo = MakeJob(JT_RUN_TO);
  runTo.input1 = main;
  runTo.input2 = ~0ull;
  ASSERT_EQ(device->ScheduleJob(&runTo, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 4"); }));
  // addr2line: main.c:7; nm -S: main at 0x60, 0x2c bytes.
  EXPECT_EQ(ELFW_GetFileNameOfPath(ELFW_GetSrcFilePath(device->GetExecSrcFileNo())),
            QStringLiteral("main.c"));
  EXPECT_EQ(device->GetExecSrcLine(), 7u);
  EXPECT_EQ(device->GetExecFunction(), ELFW_GetFunctionAt(main, false));
  EXPECT_NE(device->GetExecFunction(), 0u);
  EXPECT_EQ(device->GetExecFunctionStart(), main);
  EXPECT_EQ(device->GetExecFunctionEnd(), main + 0x2c);

  DEVICE_JOB reset = MakeJob(JT_RESET_EXEC_STATE);
  Run(reset);
  EXPECT_EQ(device->GetExecSrcFileNo(), ~0u);
  EXPECT_EQ(device->GetExecSrcLine(), 0u);
  EXPECT_EQ(device->GetExecFunction(), 0u);
  EXPECT_EQ(device->GetExecFunctionStart(), ~0ull);
  EXPECT_EQ(device->GetExecFunctionEnd(), ~0ull);
  EXPECT_EQ(device->GetCachedRA(), ~0ull);
  ELFW_Close();
  ELFW_SetPartHooks(nullptr);
  ELFW_SetServiceHooks(nullptr);
  ProbePause pause;
  CorePlugin_Deinit();
}

TEST_F(DeviceExec, RunToWithoutABreakpointFailsWithTheAddress) {
  Reset(RM_RESET_HALT);
  Command("SimFailSetBP=1");
  listener.Clear();
  {
    ProbePause pause;
    EXPECT_EQ(device->RunTo(symbols["main"]), -1);
  }
  DrainAll();
  EXPECT_TRUE(listener.HasLog("RunTo: could not set breakpoint on address 0x00000060"));
  EXPECT_TRUE(device->IsHaltedFlag());
}

TEST_F(DeviceExec, NotConnected) {
  DEVICE_JOB job = MakeJob(JT_DISCONNECT);
  Run(job);
  ProbePause pause;
  listener.Clear();
  EXPECT_EQ(device->Reset(RM_RESET_HALT), -1);
  EXPECT_EQ(device->ResetHardware(), -1);
  EXPECT_EQ(device->Continue(GO_USER), -1);
  EXPECT_EQ(device->Halt(), -1);
  EXPECT_EQ(device->RunTo(0x60), -1);
  pause.Release();
  DrainAll();
  EXPECT_TRUE(listener.HasLog("Reset: not connected"));
  EXPECT_TRUE(listener.HasLog("Continue: not connected"));
  EXPECT_TRUE(listener.HasLog("Halt: not connected"));
  EXPECT_TRUE(listener.HasLog("run to: target not ready"));
}

// With the Arm core support plug-in: a resume on a breakpoint instruction starts behind it.
TEST_F(DeviceExec, ResumeStepsOverABreakpointInstruction) {
  CORE_PLUGIN_CONFIG config;
  memset(&config, 0, sizeof config);
  CorePlugin_FillConfig(0x0E000001, &config);
  {
    ProbePause pause;
    if (CorePlugin_Init(&config) != 0) GTEST_SKIP() << "Arm core support plug-in not found";
  }
  Core::GetStaticInfo().AddrSize = 4;
  Reset(RM_RESET_HALT);
  // bkpt 0xab in sh_call, followed by a 2-byte instruction (objdump)
  const U64 bkpt = symbols["sh_call"] + 0xE;
  {
    ProbePause pause;
    const U32 pc = QUORIX_ARM_REG_PC;
    const U64 value = bkpt;
    ASSERT_EQ(device->WriteRegs(1, &pc, &value), 0);
    ASSERT_EQ(device->RefreshExecState(), 0);
    ASSERT_EQ(device->GetCachedPC(), bkpt);
    CORE_INST_INFO info;
    ASSERT_EQ(Core::GetInstInfo(Core::GetImageModeAt(bkpt), bkpt, &info), 0);
    EXPECT_EQ(info.Size, 2u);
    EXPECT_TRUE(info.Flags & CORE_INST_FLAG_SKIP_ON_RESUME);
  }
  listener.Clear();
  DEVICE_JOB runTo = MakeJob(JT_RUN_TO);
  runTo.input1 = bkpt + 4;
  runTo.input2 = ~0ull;
  ASSERT_EQ(device->ScheduleJob(&runTo, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 4"); }));
  EXPECT_EQ(device->GetCachedPC(), bkpt + 4);
  ProbePause pause;
  CorePlugin_Deinit();
}

// Each halt (a reset, a step, a halt found by polling) advances the stop id by one; completions carry the
// id of their halt, and what the caches hold of one halt is gone at the next.
TEST_F(DeviceExec, EveryHaltAdvancesTheStopIdThatCompletionsAndCachesCarry) {
  Reset(RM_RESET_HALT);
  EXPECT_EQ(device->GetState(), DEVICE_STATE_HALTED);
  const U32 atReset = Device_GetStopId();
  ASSERT_FALSE(listener.jobs.empty());
  EXPECT_EQ(listener.jobs.back().stopId, atReset);

  const MEM_CACHE_OPS* memory = MemCache_GetOps(4);
  memory->Create(0);
  const U8 bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(memory->Write("", 0x20000000, 4, bytes, nullptr), 4u);
  EXPECT_EQ(memory->GetStatus("", 0x20000000, 4), MEM_STATUS_VALID);
  ASSERT_EQ(Core::CreateRegCaches(15), 0);
  const U32 reg = 15;
  U64 value = 0x60;
  ASSERT_EQ(Core::SetRegCacheValues(1, &reg, &value), 0);
  ASSERT_EQ(Core::PutSysRegValue("CONTROL", 2), 0);
  EXPECT_EQ(Core::GetRegCacheValue(reg, &value), MEM_STATUS_VALID);

  listener.Clear();
  DEVICE_JOB step = MakeJob(JT_STEP_INST);
  Run(step);
  ASSERT_TRUE(listener.Has("StepInstDone"));
  EXPECT_EQ(Device_GetStopId(), atReset + 1);
  EXPECT_EQ(listener.jobs.back().stopId, atReset + 1);
  EXPECT_EQ(memory->GetStatus("", 0x20000000, 4), MEM_STATUS_NOT_CACHED);
  EXPECT_EQ(Core::GetRegCacheValue(reg, &value), MEM_STATUS_NOT_CACHED);
  EXPECT_EQ(Core::GetSysRegValue("CONTROL", &value), MEM_STATUS_NOT_CACHED);
  // Filled again at this halt, the caches keep what they got.
  ASSERT_EQ(memory->Write("", 0x20000000, 4, bytes, nullptr), 4u);
  EXPECT_EQ(memory->GetStatus("", 0x20000000, 4), MEM_STATUS_VALID);

  // A resume is no halt; the halt that ends it is one. The resume goes to the program's end loop, which
  // runs until halted (at the reset vector the start-up would soon trap for semihosting).
  {
    ProbePause pause;
    const U32 pc = QUORIX_ARM_REG_PC;
    const U64 loop = symbols["end_loop"];
    ASSERT_EQ(device->WriteRegs(1, &pc, &loop), 0);
  }
  listener.Clear();
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  Run(go);
  EXPECT_EQ(device->GetState(), DEVICE_STATE_RUNNING);
  EXPECT_EQ(Device_GetStopId(), atReset + 1);
  device->SetUserHaltRequested();
  DEVICE_JOB halt = MakeJob(JT_HALT);
  ASSERT_EQ(device->ScheduleJob(&halt, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 0"); }));
  EXPECT_EQ(device->GetState(), DEVICE_STATE_HALTED);
  EXPECT_EQ(Device_GetStopId(), atReset + 2);
  EXPECT_EQ(listener.jobs.back().stopId, atReset + 2);
  EXPECT_EQ(memory->GetStatus("", 0x20000000, 4), MEM_STATUS_NOT_CACHED);

  // The report of an earlier halt is stale even at the same address.
  DEVICE_JOB report = MakeJob(JT_HALT);
  report.result = static_cast<I64>(device->GetCachedPC());
  report.stopId = Device_GetStopId();
  EXPECT_FALSE(ShouldSkipJobEvent(&report));
  report.stopId = Device_GetStopId() - 1;
  EXPECT_TRUE(ShouldSkipJobEvent(&report));

  memory->Destroy();
  Core::FreeRegCaches();
}

// A halted target's probe thread sleeps between its rare looks at the target; a connection lost while
// nothing is asked of it is still found by one of those looks.
TEST_F(DeviceExec, ConnectionLostWhileHaltedAndIdleIsNoticed) {
  Reset(RM_RESET_HALT);
  ASSERT_EQ(device->GetState(), DEVICE_STATE_HALTED);
  listener.Clear();
  Command("SimLoseConnection");
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("ConnectionLost"); }));
  EXPECT_EQ(device->GetState(), DEVICE_STATE_CONNECTION_LOST);
}

// An invalid halt status marks the connection lost once: the listeners hear it once, each status is
// logged, nothing resumes and polling stops until a new connection.
TEST_F(DeviceExec, ConnectionLostIsEnteredOnce) {
  Reset(RM_RESET_HALT);
  listener.Clear();
  Command("SimLoseConnection");
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  Run(go);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("ConnectionLost"); }));
  EXPECT_EQ(device->GetState(), DEVICE_STATE_CONNECTION_LOST);
  EXPECT_TRUE(device->IsConnected());
  EXPECT_FALSE(device->IsHaltedFlag());
  {
    ProbePause pause;
    EXPECT_TRUE(device->TestConnectionLost());
    EXPECT_EQ(device->Continue(GO_USER), -1);
  }
  DrainAll();
  EXPECT_EQ(std::count(listener.calls.begin(), listener.calls.end(), "ConnectionLost"), 1);
  int invalid = 0;
  for (const auto& l : listener.logs)
    invalid += l.first.find("Invalid connection status received") != std::string::npos;
  EXPECT_EQ(invalid, 2);
  EXPECT_TRUE(listener.HasLog("Continue: connection lost"));
  EXPECT_EQ(device->GetState(), DEVICE_STATE_CONNECTION_LOST);
}

}  // namespace
