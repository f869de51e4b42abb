// The memory, register, scan-chain and data-breakpoint helpers and the waits, against the simulated Cortex-M4
// board: stand-in command slots queue the same device jobs the real ones do, and the script statement after
// a write sees the written value because the helper waited for the job and delivered its completion.
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <functional>
#include <map>

#include "core/core.h"
#include "foundation/sys_var_ids.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "script/script_const.h"
#include "script/script_events.h"
#include "script/zapi.h"
#include "script_fixture.h"
#include "target/device.h"
#include "target/device_clock.h"
#include "target/device_session.h"
#include "target/quorix_settings.h"
#include "zapi_test_util.h"

namespace {

constexpr U64 kRamBase = 0x20000000;

// The command whose read is outstanding; the data cache stand-in stores the bytes read as its data.
int PendingReadCommand = -1;

class DataCacheStandIn : public CDeviceEventListener {
 public:
  void OnDeviceReadMemDone(U64, U32 n, const char*, U8* data, U8*) override {
    if (PendingReadCommand >= 0)
      CmdTable_SetCommandData(PendingReadCommand, QByteArray((const char*)data, int(n)));
  }
  void OnDeviceHaltDone(U64, HALT_REASONS) override { halted = true; }
  bool halted = false;
};
DataCacheStandIn* DataCache = nullptr;

bool BreakpointWindowBusy = false;
bool StartupComplete = true;

// The entries not set here stay absent.
const DEVICE_SESSION_HOOKS kSessionHooks = [] {
  DEVICE_SESSION_HOOKS h{};
  h.GetMainWindowListener = [] { return static_cast<CDeviceEventListener*>(DataCache); };
  h.GetDataManagerListener = [] { return static_cast<CDeviceEventListener*>(DataCache); };
  h.IsStartupHaltAddress = [](U64) { return false; };
  h.GetPCProbeRegIndex = [] { return I32(QUORIX_ARM_REG_PC); };
  return h;
}();

I64 TraceSource = 0;

const APP_HOOKS kAppHooks = {
    [](I32 id, I64* value) {
      if (id == VAR_TRACE_SOURCE) {
        *value = TraceSource;
        return true;
      }
      if (id != VAR_INITIAL_PROGRAM_OP_COMPLETE) return false;
      *value = 1;
      return true;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const ZAPI_HOOKS kHooks = {[] { return StartupComplete; },
                           [] { return BreakpointWindowBusy; },
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};

U64 Hex(const QString& text) { return text.toULongLong(nullptr, 16); }

I64 Note(I64 v) {
  TestApi.Numbers.push_back(v);
  return 0;
}

void Registrar(SCRIPT_CONTEXT* ctx) {
  TestApi_Register(ctx);
  const auto reg = [ctx](auto f, const char* prototype) {
    Script_RegisterApiFunction(ctx, reinterpret_cast<SCRIPT_API_FUNC>(f), prototype, false);
  };
  reg(Note, "__api__ int Test.Note (__int64 Value);");
}

const int kWriteIds[] = {ZAPI_CMD_TARGET_WRITE_U8, ZAPI_CMD_TARGET_WRITE_U16, ZAPI_CMD_TARGET_WRITE_U32,
                         ZAPI_CMD_TARGET_WRITE_U64};
const int kReadIds[] = {ZAPI_CMD_TARGET_READ_U8, ZAPI_CMD_TARGET_READ_U16, ZAPI_CMD_TARGET_READ_U32,
                        ZAPI_CMD_TARGET_READ_U64};

U32 SizeOf(int id) {
  switch (id) {
    case ZAPI_CMD_TARGET_WRITE_U8:
    case ZAPI_CMD_TARGET_READ_U8:
      return 1;
    case ZAPI_CMD_TARGET_WRITE_U16:
    case ZAPI_CMD_TARGET_READ_U16:
      return 2;
    case ZAPI_CMD_TARGET_WRITE_U32:
    case ZAPI_CMD_TARGET_READ_U32:
      return 4;
    default:
      return 8;
  }
}

std::vector<std::string> Warnings;
void CaptureWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtWarningMsg) Warnings.push_back(text.toStdString());
}

class ZapiTarget : public ScriptTest {
 protected:
  void SetUp() override {
    ZapiTestApp();
    ScriptTest::SetUp();
    Script_SetRegistrar(Registrar);
    ZAPI_SetHooks(&kHooks);
    DataCache = &cache;
    Device_SetSessionHooks(&kSessionHooks);
    App_SetHooks(&kAppHooks);
    device = CDevice::GetInstance();
    device->StartScheduler();
    {
      QMutexLocker pause(device->GetApiLock());
      QuorixSim_ResetAll();
      QuorixSim_SetTargetFactory(nullptr);
      // Every test starts from the settings of a new project: a project file may have changed them.
      device->ResetQuorixSettings();
    }
    savedAddrSize = Core::GetStaticInfo().AddrSize;
    Core::GetStaticInfo().AddrSize = 4;
    ProbeCommand("device=CVSIM-M4F");
    ProbeCommand("SimRealTimePacing=0");
    DEVICE_JOB connect = {};
    connect.type = JT_CONNECT;
    connect.input1 = CM_ATTACH;
    ASSERT_EQ(device->ScheduleJob(&connect, 3), 0);
    ZAPI::WaitForDeviceJob(JT_CONNECT, true);
    ASSERT_TRUE(device->IsConnected());
    ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag(); }));
    BindSlots();
    Warnings.clear();
  }
  void TearDown() override {
    recorder.reset();
    DEVICE_JOB job = {};
    job.type = JT_DISCONNECT;
    device->ScheduleJob(&job, 3);
    ZAPI::WaitForDeviceJob(JT_DISCONNECT, true);
    WaitFor([] { return TargetToGUI_PendingCount() == 0; });
    Core::GetStaticInfo().AddrSize = savedAddrSize;
    Device_SetSessionHooks(nullptr);
    App_SetHooks(nullptr);
    ZAPI_SetHooks(nullptr);
    DataCache = nullptr;
    PendingReadCommand = -1;
    BreakpointWindowBusy = false;
    StartupComplete = true;
    TraceSource = 0;
    ScriptTest::TearDown();
  }

  bool WaitFor(const std::function<bool()>& done) {
    const U64 start = Device_Milliseconds();
    while (!done()) {
      if (Device_Milliseconds() - start > 120000) return false;
      ZAPI::EventPass();
    }
    return true;
  }

  void ProbeCommand(const char* text) {
    DEVICE_JOB job = {};
    job.type = JT_EXEC_QUORIX_CMD;
    ASSERT_EQ(CDevice::AllocJobParam(&job, 0, U32(strlen(text))), 0);
    ASSERT_EQ(CDevice::AllocJobParam(&job, 1, 256), 0);
    memcpy(job.param[0], text, strlen(text));
    ASSERT_EQ(device->ScheduleJob(&job, 3), 0);
    ZAPI::WaitForDeviceJob(JT_EXEC_QUORIX_CMD, true);
  }

  // Stand-ins of the real slots: they read their texts and queue the device jobs.
  void BindSlots() {
    std::vector<int> ids(std::begin(kWriteIds), std::end(kWriteIds));
    ids.insert(ids.end(), std::begin(kReadIds), std::end(kReadIds));
    ids.insert(ids.end(), {ZAPI_CMD_TARGET_SET_REG, ZAPI_CMD_TARGET_GET_REG, ZAPI_CMD_PROJECT_SET_JTAG_CONFIG,
                           ZAPI_CMD_BREAK_SET_ON_DATA, ZAPI_CMD_BREAK_EDIT_ON_SYMBOL, ZAPI_CMD_DEBUG_RESET});
    recorder = std::make_unique<CommandRecorder>(ids);
    for (int id : kWriteIds) {
      recorder->On(id, [this](int id, const QStringList& args) {
        const U64 value = Hex(args.value(1));
        if (device->WriteMemAsync(Hex(args.value(0)), SizeOf(id), reinterpret_cast<const U8*>(&value),
                                  I8(SizeOf(id)), 0, nullptr) < 0)
          CmdTable_SetCommandError(id, "Write failed.", QString());
      });
    }
    for (int id : kReadIds) {
      recorder->On(id, [this](int id, const QStringList& args) {
        PendingReadCommand = id;
        CmdTable_SetCommandData(id, QByteArray());
        if (device->ReadMemAsync(Hex(args.value(0)), SizeOf(id), 0, I8(SizeOf(id)), 0, nullptr, 3) < 0)
          CmdTable_SetCommandError(id, "Read failed.", QString());
        else
          CmdTable_SetCommandResult(id, SizeOf(id));
      });
    }
    recorder->On(ZAPI_CMD_TARGET_SET_REG, [this](int id, const QStringList& args) {
      const U32 index = args.value(0).mid(1).toUInt();
      const U64 value = Hex(args.value(1));
      if (device->WriteRegsAsync(1, &index, &value) < 0) CmdTable_SetCommandError(id, "Failed.", QString());
    });
    recorder->On(ZAPI_CMD_TARGET_GET_REG, [this](int id, const QStringList& args) {
      U64 value = 0;
      if (device->ReadReg(args.value(0).mid(1).toUInt(), &value) < 0)
        CmdTable_SetCommandError(id, "Failed.", QString());
      else
        CmdTable_SetCommandResult(id, I64(value));
    });
    recorder->On(ZAPI_CMD_PROJECT_SET_JTAG_CONFIG, [this](int id, const QStringList& args) {
      if (device->SetConfigParamAsync(DCP_DR_PRE, args.value(0).toInt()) < 0 ||
          device->SetConfigParamAsync(DCP_IR_PRE, args.value(1).toInt()) < 0)
        CmdTable_SetCommandError(id, "Failed.", QString());
    });
    // The breakpoint window counts its jobs until their completions are back.
    const auto breakpointSlot = [](int, const QStringList&) {
      BreakpointWindowBusy = true;
      QTimer::singleShot(20, [] { BreakpointWindowBusy = false; });
    };
    recorder->On(ZAPI_CMD_BREAK_SET_ON_DATA, breakpointSlot);
    recorder->On(ZAPI_CMD_BREAK_EDIT_ON_SYMBOL, breakpointSlot);
  }

  std::vector<U8> Raw(U64 address, U32 size) {
    QMutexLocker pause(device->GetApiLock());
    std::vector<U8> bytes(size);
    EXPECT_EQ(QUORIX_ReadMemEx_64(address, size, bytes.data(), 0), int(size));
    return bytes;
  }

  CDevice* device = nullptr;
  DataCacheStandIn cache;
  std::unique_ptr<CommandRecorder> recorder;
  U32 savedAddrSize = 0;
};

}  // namespace

TEST_F(ZapiTarget, AScriptStatementAfterAWriteSeesTheWrittenValue) {
  const std::string script =
      "int f() {\n"
      "  Target.WriteU32(0x20000100, 0x12345678);\n"
      "  Test.Note(Target.ReadU32(0x20000100));\n"
      "  Target.WriteU32(0x20000100, 0xCAFEF00D);\n"
      "  return Target.ReadU32(0x20000100);\n"
      "}\n";
  EXPECT_EQ(Run(script), 0xCAFEF00D);
  EXPECT_EQ(TestApi.Numbers, std::vector<I64>{0x12345678});
  EXPECT_EQ(recorder->LastRun(ZAPI_CMD_TARGET_WRITE_U32), (QStringList{"0x20000100", "0xCAFEF00D", "false"}));
  EXPECT_EQ(Raw(0x20000100, 4), (std::vector<U8>{0x0D, 0xF0, 0xFE, 0xCA}));
}

TEST_F(ZapiTarget, EverySizeWritesAndReadsBack) {
  const U64 value = 0x8877665544332211ull;
  for (U8 size : {1, 2, 4, 8}) {
    SCOPED_TRACE(int(size));
    const U64 address = kRamBase + 0x200 + size * 16;
    ASSERT_EQ(ZAPI::TargetWriteBySize(address, size, value, false), 0);
    U8 back[8] = {};
    ASSERT_EQ(ZAPI::TargetReadBySize(address, size, back, true), size);
    EXPECT_EQ(memcmp(back, &value, size), 0);
    const std::vector<U8> raw = Raw(address, size);
    EXPECT_EQ(memcmp(raw.data(), &value, size), 0);
  }
  EXPECT_EQ(recorder->LastRun(ZAPI_CMD_TARGET_READ_U64), (QStringList{"0x20000280", "true"}));
}

TEST_F(ZapiTarget, BadSizesAndRefusedRegionsFailWithoutTouchingTheBuffer) {
  U8 buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const U8 untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  qInstallMessageHandler(CaptureWarnings);
  EXPECT_EQ(ZAPI::TargetReadBySize(kRamBase, 3, buffer, false), -1);
  EXPECT_EQ(ZAPI::TargetWriteBySize(kRamBase, 3, 0, false), -1);
  qInstallMessageHandler(nullptr);
  EXPECT_EQ(Warnings, (std::vector<std::string>{"Unsupported read size", "Unsupported write size"}));
  for (int id : kReadIds) EXPECT_EQ(recorder->RunCount(id), 0u);
  for (int id : kWriteIds) EXPECT_EQ(recorder->RunCount(id), 0u);

  // Below RAM nothing answers: the jobs fail, and so do the helpers.
  EXPECT_EQ(ZAPI::TargetWriteBySize(kRamBase - 0x1000, 4, 0x55, false), -1);
  EXPECT_EQ(ZAPI::TargetReadBySize(kRamBase - 0x1000, 4, buffer, false), -1);
  EXPECT_EQ(memcmp(buffer, untouched, 8), 0);

  // A read command that reports another count than the size has read nothing.
  recorder->On(ZAPI_CMD_TARGET_READ_U32,
               [](int id, const QStringList&) { CmdTable_SetCommandResult(id, 2); });
  EXPECT_EQ(ZAPI::TargetReadBySize(kRamBase, 4, buffer, false), -1);
  EXPECT_EQ(memcmp(buffer, untouched, 8), 0);

  // Negative sizes are refused before any command runs.
  TestApi.Console.clear();
  EXPECT_EQ(ZAPI::TargetFillMemory(kRamBase, U32(-1), 0), -1);
  EXPECT_EQ(ZAPI::ReadTargetMemoryToBuffer(kRamBase, U32(-4), buffer, false), -1);
  ASSERT_EQ(TestApi.Console.size(), 2u);
  EXPECT_NE(TestApi.Console[0].find("Invalid parameter: size -1"), std::string::npos) << TestApi.Console[0];
}

TEST_F(ZapiTarget, ClosingRefusesMemoryAccessSilently) {
  TestApi.Console.clear();
  TestApi.AppClosing = true;
  EXPECT_FALSE(ZAPI::CheckTargetMemoryAccess());
  EXPECT_EQ(ZAPI::TargetWriteBySize(kRamBase, 4, 1, false), -1);
  TestApi.AppClosing = false;
  EXPECT_TRUE(ZAPI::CheckTargetMemoryAccess());
  EXPECT_TRUE(TestApi.Console.empty());
}

TEST_F(ZapiTarget, RegistersAreSetBeforeTheNextStatement) {
  EXPECT_EQ(ZAPI::TargetSetReg("R4", 0x1234ABCD, false), 0);
  EXPECT_EQ(recorder->LastRun(ZAPI_CMD_TARGET_SET_REG), (QStringList{"R4", "0x1234ABCD", "false"}));
  EXPECT_EQ(ZAPI::TargetGetReg("R4", false), 0x1234ABCD);
  // A command that does not run gives -1, not the value of the earlier call.
  recorder->SetAvailable(ZAPI_CMD_TARGET_GET_REG, false);
  EXPECT_EQ(ZAPI::TargetGetReg("R4", false), -1);
}

TEST_F(ZapiTarget, ScanChainSettingsReachTheProbeBeforeTheScriptGoesOn) {
  EXPECT_EQ(Run("int f() { return Project.SetJTAGConfig(3, 7); }"), 0);
  EXPECT_EQ(recorder->LastRun(ZAPI_CMD_PROJECT_SET_JTAG_CONFIG), (QStringList{"3", "7"}));
  // The wait covers the oldest configuration job; the second follows it.
  EXPECT_EQ(device->GetQuorixSettings()->DRPre, 3);
  EXPECT_TRUE(WaitFor([&] { return device->GetQuorixSettings()->IRPre == 7; }));
}

TEST_F(ZapiTarget, AJobWaitThatTimesOutFailsTheCallAndTheScriptGoesOn) {
  // With the probe thread held, the configuration job stays queued past its 5 s limit.
  QMutexLocker pause(device->GetApiLock());
  const std::string script =
      "int f() {\n"
      "  Test.Note(Project.SetJTAGConfig(1, 2));\n"
      "  Test.Note(5);\n"
      "  return 0;\n"
      "}\n";
  EXPECT_EQ(Run(script), 0);
  pause.unlock();
  EXPECT_EQ(TestApi.Numbers, (std::vector<I64>{4294967295, 5}));
  EXPECT_TRUE(WaitFor([&] { return device->GetQuorixSettings()->DRPre == 1; }));
}

TEST_F(ZapiTarget, DataBreakpointsWaitForTheBreakpointWindowAndNameTheirAccess) {
  EXPECT_EQ(ZAPI::BreakOnData(ZAPI_CMD_BREAK_SET_ON_DATA, 0x20000010, 0x3, 1, 4, 0x55, 0xFF), 0);
  EXPECT_FALSE(BreakpointWindowBusy);
  EXPECT_EQ(recorder->LastRun(ZAPI_CMD_BREAK_SET_ON_DATA),
            (QStringList{"0x20000010", "0x00000003", "AT_WRITE_ONLY", "AW_WORD", "0x55", "0x000000FF"}));
  // Width 3 and type 7 have no name: their texts stay empty.
  EXPECT_EQ(ZAPI::BreakEditOnSymbol("counter", 7, 3, 0, 0xFFFF), 0);
  EXPECT_FALSE(BreakpointWindowBusy);
  EXPECT_EQ(recorder->LastRun(ZAPI_CMD_BREAK_EDIT_ON_SYMBOL),
            (QStringList{"counter", "", "", "0x0", "0x0000FFFF"}));
  // Only the data-breakpoint commands are accepted.
  EXPECT_EQ(ZAPI::BreakOnData(ZAPI_CMD_TARGET_READ_U8, 0, 0, 0, 0, 0, 0), -1);
}

TEST_F(ZapiTarget, SessionWaits) {
  // A halted target needs no pass.
  EXPECT_TRUE(_WaitForTargetHaltedOrTO());
  EXPECT_FALSE(ZAPI::IsDebugSessionStarting());
  EXPECT_EQ(_WaitForDebugSessionStartupCompletion(), 0);
  // A reset that failed has nothing to wait for.
  recorder->On(ZAPI_CMD_DEBUG_RESET,
               [](int id, const QStringList&) { CmdTable_SetCommandError(id, "No.", ""); });
  EXPECT_EQ(DebugReset(), -1);
  recorder->On(ZAPI_CMD_DEBUG_RESET, [](int, const QStringList&) {});
  EXPECT_EQ(DebugReset(), 0);
  // The reset's start-up completes while the script waits.
  recorder->On(ZAPI_CMD_DEBUG_RESET, [](int, const QStringList&) {
    StartupComplete = false;
    QTimer::singleShot(20, [] { StartupComplete = true; });
  });
  EXPECT_EQ(DebugReset(), 0);
  EXPECT_TRUE(StartupComplete);
  // Closing the main window ends the wait at its next pass.
  recorder->On(ZAPI_CMD_DEBUG_RESET, [](int, const QStringList&) {
    StartupComplete = false;
    QTimer::singleShot(20, [] { TestApi.AppClosing = true; });
  });
  EXPECT_EQ(DebugReset(), -1);
  TestApi.AppClosing = false;
  // A connected session whose start-up has not completed is starting; closing ends that wait too.
  EXPECT_TRUE(ZAPI::IsDebugSessionStarting());
  QTimer::singleShot(20, [] { TestApi.AppClosing = true; });
  EXPECT_EQ(_WaitForDebugSessionStartupCompletion(), -1);
  TestApi.AppClosing = false;
}

TEST_F(ZapiTarget, HelpersHandTheirCommandsTheirTexts) {
  CommandRecorder more({ZAPI_CMD_TARGET_READ_MEMORY, ZAPI_CMD_TARGET_FILL_MEMORY,
                        ZAPI_CMD_TARGET_FILL_MEMORY_EX, ZAPI_CMD_TARGET_SAVE_MEMORY,
                        ZAPI_CMD_BREAK_CLEAR_ON_SYMBOL, ZAPI_CMD_BREAK_DISABLE_ON_DATA,
                        ZAPI_CMD_EDIT_REFRESH_RATE, ZAPI_CMD_EDIT_MEM_ZONE});
  U8 buffer[4] = {};
  const struct {
    std::function<I64()> call;
    int id;
    QStringList texts;
  } cases[] = {
      // The memory read passes its address without padding, unlike every other address.
      {[&] { return ZAPI::ReadTargetMemoryToBuffer(0x100, 0x40, buffer, true); },
       ZAPI_CMD_TARGET_READ_MEMORY,
       {"0x100", "0x40", "true"}},
      {[] { return ZAPI::TargetFillMemory(0x100, 0x20, 0xAB); },
       ZAPI_CMD_TARGET_FILL_MEMORY,
       {"0x00000100", "0x20", "0xAB"}},
      {[] { return ZAPI::TargetFillMemoryEx(0x20000000, 8, 2, 0x1234ABCD5678ull); },
       ZAPI_CMD_TARGET_FILL_MEMORY_EX,
       {"0x20000000", "0x8", "0x2", "0x1234ABCD5678"}},
      {[] { return ZAPI::TargetSaveMemory("d\xC3\xA9.bin", 0x20000000, 0x10); },
       ZAPI_CMD_TARGET_SAVE_MEMORY,
       {QString::fromUtf8("d\xC3\xA9.bin"), "0x20000000", "0x10"}},
      // On symbols the value mask takes the address form, on data (and in the symbol edit) 8 digits.
      {[] { return ZAPI::BreakOnSymbol(ZAPI_CMD_BREAK_CLEAR_ON_SYMBOL, "v\xE9", 0, 0, 0x10, 0xFF); },
       ZAPI_CMD_BREAK_CLEAR_ON_SYMBOL,
       {QString::fromLatin1("v\xE9"), "AT_READ_ONLY", "AW_ANY", "0x10", "0x000000FF"}},
      {[] { return ZAPI::BreakOnData(ZAPI_CMD_BREAK_DISABLE_ON_DATA, 0x20000000, 0, 2, 2, 1, 0xFFFFFFFF); },
       ZAPI_CMD_BREAK_DISABLE_ON_DATA,
       {"0x20000000", "0x00000000", "AT_READ_WRITE", "AW_HALF_WORD", "0x1", "0xFFFFFFFF"}},
      {[] { return ZAPI::EditRefreshRate("counter", -5); }, ZAPI_CMD_EDIT_REFRESH_RATE, {"counter", "-5"}},
      {[] { return ZAPI::EditMemZone("counter", "AHB-AP"); }, ZAPI_CMD_EDIT_MEM_ZONE, {"counter", "AHB-AP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CmdTable_GetCommandName(c.id).toStdString());
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(more.LastRun(c.id), c.texts);
    EXPECT_TRUE(more.LastMark(c.id));
    // A command that is not available fails the helper.
    more.SetAvailable(c.id, false);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(more.RunCount(c.id), 1u);
  }
}

TEST_F(ZapiTarget, AJobWaitWithNothingQueuedStillDeliversPendingEvents) {
  // A read completes on the probe thread; its completion waits in the ring, undelivered.
  PendingReadCommand = ZAPI_CMD_TARGET_READ_U32;
  CmdTable_SetCommandData(PendingReadCommand, QByteArray());
  ASSERT_GE(device->ReadMemAsync(kRamBase, 4, 0, 4, 0, nullptr, 3), 0);
  ASSERT_NE(device->WaitForJobCompletionOrTO(JT_READ_MEM, 0, -1), -1);
  // The probe thread keeps the job as its current one until the completion is in the ring.
  const U64 start = Device_Milliseconds();
  U64 id = 0;
  U32 type = 0;
  while (device->GetCurrentJob(&id, &type) && Device_Milliseconds() - start < 10000)
    QThread::yieldCurrentThread();
  ASSERT_GT(TargetToGUI_PendingCount(), 0);
  // No register write is queued or running: the wait says so, and the read's completion is delivered anyway.
  EXPECT_EQ(ZAPI::WaitForDeviceJob(JT_WRITE_REGS, false), 1);
  EXPECT_EQ(TargetToGUI_PendingCount(), 0);
  EXPECT_EQ(CmdTable_GetCommandData(ZAPI_CMD_TARGET_READ_U32).size(), 4);
}

TEST_F(ZapiTarget, TheHaltWaitPassesOnlyWhileTheTargetRuns) {
  // A zero-time timer fires at the first pass of events.
  bool passed = false;
  QTimer::singleShot(0, [&] { passed = true; });
  EXPECT_TRUE(_WaitForTargetHaltedOrTO());
  EXPECT_FALSE(passed);

  // Park the core on a branch-to-self in RAM so that it keeps running.
  {
    QMutexLocker pause(device->GetApiLock());
    const U8 spin[2] = {0xFE, 0xE7};
    ASSERT_EQ(QUORIX_WriteMemEx_64(kRamBase + 0x8000, 2, spin, 0), 2);
    const uint32_t regs[2] = {QUORIX_ARM_REG_PC, QUORIX_ARM_REG_XPSR};
    const uint64_t values[2] = {kRamBase + 0x8000, 0x01000000};
    ASSERT_EQ(QUORIXARM_WriteRegs(regs, values, nullptr, 2), 0);
  }
  DEVICE_JOB go = {};
  go.type = JT_CONTINUE;
  ASSERT_EQ(device->ScheduleJob(&go, 3), 0);
  ZAPI::WaitForDeviceJob(JT_CONTINUE, false);
  ASSERT_FALSE(device->IsHaltedFlag());
  EXPECT_FALSE(_WaitForTargetHaltedOrTO());
  EXPECT_TRUE(passed);
  // The simulated probe reaches memory while the core runs.
  EXPECT_TRUE(ZAPI::CheckTargetMemoryAccess());

  // Disconnected: nothing to wait for.
  DEVICE_JOB job = {};
  job.type = JT_DISCONNECT;
  ASSERT_EQ(device->ScheduleJob(&job, 3), 0);
  ZAPI::WaitForDeviceJob(JT_DISCONNECT, false);
  ASSERT_FALSE(device->IsConnected());
  passed = false;
  QTimer::singleShot(0, [&] { passed = true; });
  EXPECT_TRUE(_WaitForTargetHaltedOrTO());
  EXPECT_FALSE(passed);
  QCoreApplication::processEvents();
}

namespace {

QString ProjectPath(const char* name) { return QString(SCRIPT_TEST_DIR) + "/projects/" + name; }

// The Project family's commands bound to stand-ins of their slots; the probe-connection ones hand their
// setting to the probe thread as configuration jobs, one per setting (two for the host interface), as the
// real slots do. Each slot first tells the observer that it starts.
class ProjectSlots {
 public:
  ProjectSlots(CDevice* device, std::function<void(int id)> observer)
      : m_recorder(ProjectIds()), m_observer(std::move(observer)) {
    const auto text = [device](DEV_CONFIG_PARAMS param) {
      return [device, param](const QStringList& args) {
        return device->SetConfigParamStrAsync(param, args.value(0).toUtf8().constData()) >= 0;
      };
    };
    Bind(137, text(DCP_DEVICE_NAME));
    Bind(138, text(DCP_FLASH_LOADER));
    Bind(139, text(DCP_SCRIPT_FILE));
    Bind(140, text(DCP_LOG_FILE));
    Bind(142, [device](const QStringList& args) {
      const bool ip = args.value(0) == "IP";
      return device->SetConfigParamAsync(DCP_CONNECT_MODE, ip ? QUORIX_CONNECT_IP : QUORIX_CONNECT_USB) >=
                 0 &&
             (!ip || device->SetConfigParamStrAsync(DCP_HOST_NAME, args.value(1).toUtf8().constData()) >= 0);
    });
    Bind(143, [device](const QStringList& args) {
      return device->SetConfigParamAsync(DCP_TARGET_IF, args.value(0) == "SWD" ? 1 : 0) >= 0;
    });
    Bind(144, [device](const QStringList& args) {
      const int speed = Util_TextToSpeed(args.value(0).toLatin1().constData());
      return speed >= 0 && device->SetConfigParamAsync(DCP_SPEED, speed) >= 0;
    });
    // The others only record their texts.
    for (int id : ProjectIds()) {
      if (id >= 137 && id <= 144 && id != 141) continue;
      Bind(id, [](const QStringList&) { return true; });
    }
  }
  CommandRecorder& Recorder() { return m_recorder; }

 private:
  static std::vector<int> ProjectIds() {
    std::vector<int> ids;
    for (int id = 137; id <= 170; ++id)
      if (id != ZAPI_CMD_PROJECT_SET_JTAG_CONFIG) ids.push_back(id);
    return ids;
  }
  void Bind(int id, std::function<bool(const QStringList&)> work) {
    m_recorder.On(id, [this, work = std::move(work)](int id, const QStringList& args) {
      if (m_observer) m_observer(id);
      if (!work(args)) CmdTable_SetCommandError(id, "Failed.", args.join(", "));
    });
  }
  CommandRecorder m_recorder;
  std::function<void(int id)> m_observer;
};

std::string Text(const char* field) { return std::string(field); }

}  // namespace

TEST_F(ZapiTarget, AProjectFilesSettingsReachTheProbeSettingsRecordStatementByStatement) {
  // What the record holds when each command's slot starts: the settings of the statements before it.
  std::map<int, QUORIX_SETTINGS> seen;
  ProjectSlots projectSlots(device, [&](int id) { seen[id] = *device->GetQuorixSettings(); });
  TestApi.Console.clear();
  ASSERT_EQ(Script_LoadProjectFile(ProjectPath("probe_settings.cvproj")), 0)
      << Script_GetLastError().toStdString();
  ASSERT_EQ(Script_CallEventHandler(SCRIPT_EVENT_ON_PROJECT_LOAD), 0) << Script_GetLastError().toStdString();
  for (int id = 137; id <= 170; ++id) {
    SCOPED_TRACE(CmdTable_GetCommandName(id).toStdString());
    EXPECT_EQ(id == ZAPI_CMD_PROJECT_SET_JTAG_CONFIG ? recorder->RunCount(id)
                                                     : projectSlots.Recorder().RunCount(id),
              1u);
  }
  EXPECT_TRUE(TestApi.Console.empty()) << TestApi.Console.front();

  // Every statement ran against the settings of the ones before it.
  const std::string juergen = "/nonexistent/j\xC3\xBCrgen/";
  EXPECT_EQ(Text(seen[138].DeviceName), "CVSIM-M4F");
  EXPECT_EQ(Text(seen[139].FlashLoader), "Bank0=internal");
  EXPECT_EQ(Text(seen[140].ScriptFile), juergen + "probe.qs");
  EXPECT_EQ(Text(seen[142].LogFile), juergen + "quorix.log");
  EXPECT_EQ(seen[143].ConnectMode, QUORIX_CONNECT_IP);
  EXPECT_EQ(seen[144].TargetIF, 1);

  // The record at the end, the scan chain's second setting included once the probe thread took it.
  ASSERT_TRUE(WaitFor([&] { return device->GetQuorixSettings()->IRPre == 7; }));
  const QUORIX_SETTINGS& s = *device->GetQuorixSettings();
  const struct {
    const char* field;
    std::string value;
    std::string expected;
  } rows[] = {
      {"DeviceName", s.DeviceName, "CVSIM-M4F"},
      {"FlashLoader", s.FlashLoader, "Bank0=internal"},
      {"ScriptFile", s.ScriptFile, juergen + "probe.qs"},
      {"LogFile", s.LogFile, juergen + "quorix.log"},
      {"ConnectMode", std::to_string(s.ConnectMode), std::to_string(QUORIX_CONNECT_IP)},
      {"HostName", s.HostName, "192.168.1.20"},
      {"TargetIF", std::to_string(s.TargetIF), "1"},
      {"Speed", std::to_string(s.Speed), "4000000"},
      {"DRPre", std::to_string(s.DRPre), "3"},
      {"IRPre", std::to_string(s.IRPre), "7"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.value, r.expected) << r.field;
  EXPECT_GE(s.DeviceIndex, 0);
}

TEST_F(ZapiTarget, DownloadsAndSnapshotLoadsReportAWriteThatFailed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = dir.path() + QString::fromUtf8("/pr\xC3\xB6gram.bin");
  ASSERT_TRUE(WriteFile(program, std::string("\x78\x56\x34\x12\x0D\xF0\xFE\xCA", 8)));
  U64 downloadAt = kRamBase + 0x400;
  CommandRecorder more({247, 68});
  // The download and the snapshot's value load write through memory jobs, as their slots do.
  more.On(247, [&](int id, const QStringList& args) {
    QFile file(args.value(0));
    if (!file.open(QIODevice::ReadOnly)) return CmdTable_SetCommandError(id, "File not found", args.value(0));
    const QByteArray bytes = file.readAll();
    if (device->WriteMemAsync(downloadAt, U32(bytes.size()), reinterpret_cast<const U8*>(bytes.constData()),
                              0, 0, nullptr) < 0)
      CmdTable_SetCommandError(id, "Failed.", QString());
  });
  more.On(68, [&](int id, const QStringList& args) {
    const U32 kept = 0xA5A5F00D;
    if (device->WriteMemAsync(Hex(args.value(0)), 4, reinterpret_cast<const U8*>(&kept), 0, 0, nullptr) < 0)
      CmdTable_SetCommandError(id, "Failed.", QString());
  });
  const std::string script =
      "int f() {\n"
      "  Test.Note(Exec.Download(\"" +
      program.toStdString() +
      "\"));\n"
      "  Test.Note(Target.ReadU32(0x20000404));\n"
      "  Test.Note(Exec.Download(\"" +
      (dir.path() + "/missing.bin").toStdString() +
      "\"));\n"
      "  Test.Note(Snapshot.LoadU32(0x20000500));\n"
      "  Test.Note(Target.ReadU32(0x20000500));\n"
      "  return 0;\n"
      "}\n";
  EXPECT_EQ(Run(script), 0);
  EXPECT_EQ(TestApi.Numbers, (std::vector<I64>{0, 0xCAFEF00D, 4294967295, 0, 0xA5A5F00D}));
  EXPECT_EQ(more.LastRun(247), QStringList{dir.path() + "/missing.bin"});

  // Below RAM nothing answers: the commands succeed, their writes fail, and so do the calls.
  downloadAt = kRamBase - 0x1000;
  TestApi.Numbers.clear();
  const std::string failing =
      "int f() {\n"
      "  Test.Note(Exec.Download(\"" +
      program.toStdString() +
      "\"));\n"
      "  Test.Note(Snapshot.LoadU32(0x1FFFF000));\n"
      "  return 0;\n"
      "}\n";
  EXPECT_EQ(Run(failing), 0);
  EXPECT_EQ(TestApi.Numbers, (std::vector<I64>{4294967295, 4294967295}));
  EXPECT_EQ(CmdTable_GetCommandResult(247), 0);
}

TEST_F(ZapiTarget, RunControlStatementsSeeTheTargetInItsNewState) {
  // The core spins on a branch-to-self in RAM while it runs.
  {
    QMutexLocker pause(device->GetApiLock());
    const U8 spin[2] = {0xFE, 0xE7};
    ASSERT_EQ(QUORIX_WriteMemEx_64(kRamBase + 0x8000, 2, spin, 0), 2);
    const uint32_t regs[2] = {QUORIX_ARM_REG_PC, QUORIX_ARM_REG_XPSR};
    const uint64_t values[2] = {kRamBase + 0x8000, 0x01000000};
    ASSERT_EQ(QUORIXARM_WriteRegs(regs, values, nullptr, 2), 0);
  }
  CommandRecorder more({44, 45, 47, 56});
  const auto queue = [this](U32 type) {
    return [this, type](int id, const QStringList&) {
      DEVICE_JOB job = {};
      job.type = type;
      if (device->ScheduleJob(&job, 3) < 0) CmdTable_SetCommandError(id, "Failed.", QString());
    };
  };
  more.On(44, queue(JT_CONTINUE));
  more.On(45, queue(JT_HALT));
  more.On(47, queue(JT_STEP_INST));
  more.On(56, [this](int id, const QStringList&) { CmdTable_SetCommandResult(id, device->IsHaltedFlag()); });
  const std::string script =
      "int f() {\n"
      "  Test.Note(Debug.Continue());\n"
      "  Test.Note(Debug.IsHalted());\n"
      "  Test.Note(Debug.Halt());\n"
      "  Test.Note(Debug.IsHalted());\n"
      "  Test.Note(Debug.StepInto());\n"
      "  Test.Note(Debug.IsHalted());\n"
      "  return 0;\n"
      "}\n";
  EXPECT_EQ(Run(script), 0);
  EXPECT_EQ(TestApi.Numbers, (std::vector<I64>{0, 0, 0, 1, 0, 1}));
  // A command that refuses queues nothing and waits for nothing.
  more.On(44, [](int id, const QStringList&) { CmdTable_SetCommandError(id, "Program is running", ""); });
  EXPECT_EQ(Run("int f() { return Debug.Continue(); }"), 4294967295);
}

namespace {

// Counts the job completions delivered to the windows, by job type.
class CompletionCounter : public CDeviceEventListener {
 public:
  void OnDeviceJobProcessed(DEVICE_JOB* job) override { ++count[JobAtomicType(job)]; }
  std::map<U32, int> count;
};

}  // namespace

TEST_F(ZapiTarget, SwoKvxAndTracepointMembersWaitForTheJobTheirCommandQueued) {
  // A member that waits delivers its job's completion before the script goes on; one that does not returns
  // while the probe thread is held and its job still queued.
  CommandRecorder more({146, 147, 150, 192});
  U32 queued = JT_NONE;
  bool refuse = false;
  const auto queue = [&](int id, const QStringList&) {
    DEVICE_JOB job = {};
    job.type = queued;
    if (device->ScheduleJob(&job, 3) < 0 || refuse) CmdTable_SetCommandError(id, "Failed.", QString());
  };
  for (int id : {146, 147, 150, 192}) more.On(id, queue);
  const struct {
    const char* call;
    I64 traceSource;
    U32 job;
    bool refused;
    int delivered;
  } cases[] = {
      {"Project.ConfigSWO(\"2 MHz\", \"48 MHz\")", 3, JT_START_SWO_TRACE, false, 1},
      {"Project.ConfigSWO(\"2 MHz\", \"48 MHz\")", 1, JT_START_SWO_TRACE, false, 0},
      {"Project.SetSWO(1, \"2 MHz\", \"48 MHz\")", 1, JT_START_SWO_TRACE, false, 1},
      {"Project.SetSWO(0, \"2 MHz\", \"48 MHz\")", 3, JT_START_SWO_TRACE, false, 0},
      {"Project.SetKVX(5)", 0, JT_START_KVX, false, 1},
      {"Project.SetKVX(0)", 0, JT_STOP_KVX, false, 1},
      // Switching capture off waits for the stop, not for a start.
      {"Project.SetKVX(0)", 0, JT_START_KVX, false, 0},
      // Tracepoint jobs are waited for even when the command then failed.
      {"Trace.ClearAllPoints()", 0, JT_CLEAR_ALL_TPS, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    TraceSource = c.traceSource;
    queued = c.job;
    refuse = c.refused;
    CompletionCounter counter;
    if (c.delivered) {
      const I64 result = Run(std::string("int f() { return ") + c.call + "; }");
      EXPECT_EQ(counter.count[c.job], 1);
      if (c.refused) {
        EXPECT_EQ(result, 4294967295);
      }
    } else {
      // With the probe thread held the job stays queued: a member that waited would run into its limit.
      QMutexLocker pause(device->GetApiLock());
      EXPECT_EQ(Run(std::string("int f() { return ") + c.call + "; }"), 0);
      bool stillQueued = false;
      for (U32 ring = 0; ring < 3; ++ring)
        stillQueued = stillQueued || device->FindQueuedJob(c.job, ring, 0) >= 0;
      EXPECT_TRUE(stillQueued);
    }
    ASSERT_TRUE(WaitFor([&] { return counter.count[c.job] == 1; }));
  }
}
