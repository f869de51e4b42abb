// A wired debug session on the simulated board: the program's wiring (symbol store, core support layer,
// probe thread hooks), the Arm core support plug-in, a fixture opened in the symbol store and downloaded
// through the device, and the probe thread connected to the simulated probe.
#pragma once

#include <QFile>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/wiring.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "device_test_util.h"
#include "platform/mcu/harness/program_image.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"

struct SIM_SYS_VARS {
  static I64& ContextAware() {
    static I64 v = 1;
    return v;
  }
  static I64& BreakpointType() {
    static I64 v = 0;
    return v;
  }
  static bool Get(I32 id, I64* value) {
    switch (id) {
      case VAR_INITIAL_PROGRAM_OP_COMPLETE:
      case VAR_STARTUP_COMPLETE:
        *value = 1;
        return true;
      case VAR_CONTEXT_AWARE_STEPPING:
        *value = ContextAware();
        return true;
      case VAR_BREAKPOINT_TYPE:
        *value = BreakpointType();
        return true;
      default:
        return false;
    }
  }
};

// Addresses of the fixture's functions from its nm listing.
inline std::map<std::string, U64> FixtureSymbols(const std::string& fixture) {
  std::map<std::string, U64> out;
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + ".nm.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string addr, size, type, name;
    if (fields >> addr >> size >> type >> name) out[name] = std::stoull(addr, nullptr, 16);
  }
  return out;
}

// The session's listener; as the semihosting service does, it serves every semihosting request of the
// program (the answer only resumes the target) unless told to leave them to the test.
class SessionListener : public RecordingListener {
 public:
  SessionListener() : RecordingListener("S") {}
  bool serveSemihosting = true;
  void OnDeviceSemihostingRequest(U64 op, U64 arg) override {
    RecordingListener::OnDeviceSemihostingRequest(op, arg);
    if (serveSemihosting) CDevice::GetInstance()->SetPendingSemihostingResult(0);
  }
};

class SimSession : public ::testing::Test {
 protected:
  // fixture: the program under tests/firmware/bin; device: the simulated board; coreId: the plug-in's
  // family, 0 for none.
  void Open(const std::string& fixture, const char* device = "CVSIM-M4F", U32 coreId = 0x0E000001) {
    TestApp();
    riscv = std::string(device).find("RV") != std::string::npos;
    Wiring_InstallAll();
    static const APP_HOOKS hooks = {SIM_SYS_VARS::Get, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    dev = CDevice::GetInstance();
    dev->StartScheduler();
    DrainAll();
    {
      ProbePause pause;
      QuorixSim_ResetAll();
      QuorixSim_SetTargetFactory(nullptr);
      if (coreId != 0) {
        CORE_PLUGIN_CONFIG config;
        memset(&config, 0, sizeof config);
        CorePlugin_FillConfig(coreId, &config);
        ASSERT_EQ(CorePlugin_Init(&config), 0) << "core support plug-in " << config.acPluginPath;
        // As the semihosting service does at start-up: the program's output requests are served.
        const auto init = Core::GetPluginAPI().pfInitSemihosting;
        if (init && init("") == 0) dev->SetTargetSemihostingActive(true);
      }
      const std::string path = std::string(CORVANE_FIXTURE_DIR) + "/bin/" + fixture + ".elf";
      ASSERT_EQ(ELFW_Open(QString::fromStdString(path)), 0);
    }
    symbols = FixtureSymbols(fixture);
    Command((std::string("device=") + device).c_str());
    Command("SimRealTimePacing=0");
    for (const std::string& c : beforeConnect) Command(c.c_str());
    DEVICE_JOB connect = MakeJob(JT_CONNECT);
    connect.input1 = CM_ATTACH;
    Run(connect);
    ASSERT_TRUE(dev->IsConnected());
    ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 0"); }));
    Download(path(fixture));
    Reset();
    listener.Clear();
  }

  void TearDown() override {
    if (!dev) return;
    dev->SetTargetSemihostingActive(false);
    DEVICE_JOB clear = MakeJob(JT_CLEAR_ALL_BPS);
    Run(clear);
    DEVICE_JOB job = MakeJob(JT_DISCONNECT);
    dev->ScheduleJob(&job, 3);
    dev->WaitForJobCompletionOrTO(JT_DISCONNECT, 1, -1);
    DrainAll();
    ProbePause pause;
    {
      // Entries that outlive a disconnection are the table's own business; the next test starts empty.
      dev->ClearAllBreakpoints();
    }
    ELFW_Close();
    CorePlugin_Deinit();
    Wiring_RemoveAll();
    QuorixSim_ResetAll();
  }

  static std::string path(const std::string& fixture) {
    return std::string(CORVANE_FIXTURE_DIR) + "/bin/" + fixture + ".elf";
  }

  void Run(DEVICE_JOB& job) {
    const U32 type = job.type;
    ASSERT_EQ(dev->ScheduleJob(&job, 3), 0);
    dev->WaitForJobCompletionOrTO(type, 1, -1);
    DrainAll();
  }
  void Command(const char* text) {
    DEVICE_JOB job = MakeJob(JT_EXEC_QUORIX_CMD, {static_cast<U32>(strlen(text)), 256});
    memcpy(job.param[0], text, strlen(text));
    Run(job);
  }
  void Download(const std::string& elf) {
    CProgramImage image;
    ASSERT_EQ(image.load(elf.c_str()), 0) << image.errorText();
    ProbePause pause;
    ASSERT_EQ(dev->BeginDownload(), 0);
    for (const McuSegment& s : image.segments()) {
      if (s.data.empty()) continue;
      std::vector<U8> bytes(s.data.begin(), s.data.end());
      ASSERT_EQ(dev->WriteMem(s.address, static_cast<U32>(bytes.size()), 4096, -1, 0, nullptr, bytes.data()),
                bytes.size());
    }
    ASSERT_EQ(dev->EndDownload(), 0);
  }
  void Reset() {
    DEVICE_JOB job = MakeJob(JT_RESET);
    job.input1 = RM_RESET_HALT;
    Run(job);
  }
  // Runs to an address as the run-to command does; true when the target halted there.
  bool RunToAddr(U64 address) {
    listener.Clear();
    DEVICE_JOB job = MakeJob(JT_RUN_TO);
    job.input1 = address;
    job.input2 = ~0ull;
    if (dev->ScheduleJob(&job, 3) != 0) return false;
    const bool halted = DrainUntil([&] { return listener.Has("HaltDone 4"); }, 120000);
    if (!halted) {
      for (const auto& l : listener.logs) ADD_FAILURE() << l.first;
      for (const auto& c : listener.calls) ADD_FAILURE() << c;
    }
    return halted && listener.lastPc == address;
  }
  // One step job; the program counter of its completion, all ones when none came.
  U64 Step(U32 type) {
    listener.Clear();
    DEVICE_JOB job = MakeJob(type);
    if (dev->ScheduleJob(&job, 3) != 0) return ~0ull;
    if (!DrainUntil([&] { return listener.Has("Stepped"); })) return ~0ull;
    for (const DEVICE_JOB& j : listener.jobs) {
      if (j.type == type) return static_cast<U64>(j.result);
    }
    return ~0ull;
  }

  // What the call-stack service hands the probe thread after a halt: the return address of the innermost
  // frame. The stand-in knows only frames that made no call since their entry, where LR still holds it.
  U64 LeafReturnAddress() {
    ProbePause pause;
    const U32 lr = riscv ? QUORIX_RV_REG_X0 + 1 : QUORIX_ARM_REG_LR;  // ra on RISC-V
    U64 value = 0;
    U8 status = 1;
    if (QUORIXARM_ReadRegs(&lr, &value, &status, 1) < 0 || status != 0) return ~0ull;
    return value & ~1ull;
  }

  CDevice* dev = nullptr;
  bool riscv = false;                      // a RISC-V board
  std::vector<std::string> beforeConnect;  // probe commands that Open runs before it connects
  SessionListener listener;
  std::map<std::string, U64> symbols;
};
