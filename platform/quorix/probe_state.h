// Inner state of the probe library: one process-wide record under one recursive lock.
#pragma once

#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One simulated probe of the enumeration.
struct QxProbeDef {
  uint32_t serial;
  uint32_t connection;  // QUORIX_HOSTIF_
  uint32_t usbAddr;
  uint8_t ip[4];
  uint32_t hwVersion;
  const char* product;
  const char* nickname;
  const char* firmware;
  bool swo;
  bool powerTrace;
  bool streamingTrace;
  uint16_t maxSpeedKHz;
};

struct QxBreakpoint {
  uint32_t handle;
  uint64_t address;
  uint32_t type;
  uint32_t impFlags;
  uint32_t useCount;
  int targetHandle;
};

struct QxDataEvent {
  uint32_t handle;
  QUORIXARM_DATA_EVENT desc;  // address mask already widened by the access size
  int targetHandle;
};

struct QxTraceEvent {
  int32_t handle;
  uint8_t op;
  uint64_t address;
  int targetHandle;
};

struct QxFlashWrite {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

struct QxState {
  std::recursive_mutex mutex;
  std::condition_variable_any wake;
  std::atomic<int> waiting{0};
  // The emulation thread runs a slice on the board without the lock; callers that use the board wait for
  // the slice's end (sliceDone), a halt request reaches the board at once.
  bool emulating = false;  // under mutex
  std::condition_variable_any sliceDone;

  // selection and connection
  int selected = -1;  // index into the probe table, -1: the default probe
  bool open = false;
  bool connected = false;
  bool lost = false;
  int deviceIndex = -1;
  int tif = QUORIXARM_TIF_JTAG;
  uint32_t speedKHz = 4000;
  uint32_t coreIndex = 0;
  int endian = 0;
  bool softBPs = true;
  bool supplyPower = false;
  bool hideDeviceSelection = false;
  bool ebreakTraps = false;   // RiscvEbreakM=0: EBREAK traps instead of halting
  std::string commandRecord;  // every command text QUORIXARM_ExecCommand received, one a line
  std::string configRecord;   // every configuration parameter the probe thread handed over, one a line

  // handlers and log file
  QUORIX_LOG* logHandler = nullptr;
  QUORIX_LOG* warnHandler = nullptr;
  QUORIX_LOG* errorHandler = nullptr;
  FILE* logFile = nullptr;

  // injected faults
  int failConnect = 0;
  int failEndDownloadCode = 0;
  int failSetBP = 0;
  int failStep = 0;
  int failMemRead = 0;
  // background memory access the probe reports: 0 none, 1 native, 2 emulated by stopping the core
  int bmaCapability = 1;
  std::atomic<uint32_t> libVersion{QUORIX_DLL_VERSION};  // what QUORIXARM_GetDLLVersion reports

  // boards, one per device, kept while the process runs
  QuorixTargetFactory factory;
  std::map<int, std::unique_ptr<CQuorixTarget>> targets;
  CQuorixTarget* target = nullptr;

  // run state
  bool running = false;
  bool idle = false;  // running, but the core sleeps with nothing to wake it
  bool emuLimitSet = false;
  bool overstepBp = false;  // the next slice passes a breakpoint under the PC
  uint64_t emuLimit = 0;    // instructions left while emuLimitSet
  QUORIXARM_MOE_INFO moe{};
  bool pacing = true;
  uint64_t sliceInstructions = 20000;
  std::chrono::steady_clock::time_point runWallStart;
  uint64_t runCycleStart = 0;

  // emulation thread
  std::thread emuThread;
  bool emuStop = false;

  // the notification of a run's end (QUORIX_IFUNC_SET_STOP_NOTIFY), called under notifyMutex only
  std::mutex notifyMutex;
  QUORIX_STOP_NOTIFY* stopNotify = nullptr;  // under notifyMutex
  void* stopNotifyContext = nullptr;         // under notifyMutex
  std::atomic<bool> stopNotifyOffered{true};

  // web control panel
  std::thread webThread;
  std::atomic<bool> webStop{false};
  uint16_t webPort = 0;

  // memory read calls the library has served, for observers of the probe traffic
  std::atomic<uint64_t> memReadCalls{0};

  // breakpoints and data events
  std::vector<QxBreakpoint> bps;
  uint32_t nextBpHandle = 1;
  std::vector<QxDataEvent> dataEvents;
  uint32_t nextDataEventHandle = 1;

  // download bracket
  bool downloading = false;
  std::vector<QxFlashWrite> flashWrites;

  // simple trace
  bool traceStarted = false;
  uint32_t tracePortWidth = 4;
  std::deque<QxTraceItem> traceUnread;  // oldest first
  std::vector<QxTraceItem> traceScratch;
  std::vector<QxTraceEvent> traceEvents;
  int32_t nextTraceEventHandle = 0;

  // SWO
  bool swoEnabled = false;
  uint32_t swoPortMask = 0;
  uint32_t swoSpeed = 0;
  std::deque<uint8_t> swo[32];
  int swoLastPort = 0;

  // KVX
  bool kvxStarted = false;
  uint64_t kvxAddr = UINT64_MAX;  // given by SetKVXAddr
  std::vector<std::pair<uint64_t, uint64_t>> kvxRanges;
  uint64_t kvxFound = UINT64_MAX;  // control block in use
  uint64_t kvxBytesRead = 0;
  uint64_t kvxBytesWritten = 0;

  // HSS
  bool hssActive = false;
  std::vector<QUORIX_HSS_MEM_BLOCK_DESC> hssBlocks;
  uint64_t hssPeriodCycles = 0;
  uint64_t hssNextCycle = 0;
  std::vector<uint8_t> hssData;
  size_t hssSampleSize = 0;

  // power trace
  bool powerActive = false;
  QUORIX_POWERTRACE_SETUP powerSetup{};
  uint64_t powerPeriodCycles = 0;
  uint64_t powerNextCycle = 0;
  uint64_t powerLastCycle = 0;
  uint64_t powerLastSleep = 0;
  std::deque<QUORIX_POWERTRACE_ITEM> powerData;
  uint32_t powerNoise = 0x2545F491u;
};

QxState& Qx();

// Takes the library lock for the life of the object, and the board with it: a slice of emulation running
// is waited for (until it gives way, at its next block). Callers waiting make the emulation thread give way
// between slices.
class QxLock {
 public:
  enum Board { WithBoard, StateOnly };
  explicit QxLock(Board board = WithBoard) : m_lock(Qx().mutex, std::defer_lock) {
    QxState& s = Qx();
    s.waiting.fetch_add(1);
    m_lock.lock();
    if (board == WithBoard) WaitForBoard();
    s.waiting.fetch_sub(1);
  }
  // Waits, the lock given up meanwhile, until no slice runs on the board: the slice is asked to give way,
  // so the wait is for the block that runs, not for the rest of the slice (seconds on a large program).
  void WaitForBoard() {
    QxState& s = Qx();
    while (s.emulating) {
      if (s.target) s.target->RequestYield();
      s.sliceDone.wait(m_lock);
    }
  }

 private:
  std::unique_lock<std::recursive_mutex> m_lock;
};

const QxProbeDef& Qx_CurrentProbe();

// Log lines go to the log file and to the installed handler of their kind.
void Qx_LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Qx_LogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Qx_LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when the board can be accessed: open, connected, not lost, a board present.
bool Qx_TargetReady();
bool Qx_IsRiscV();
// The core's register names by register index (run_control.cpp).
extern const char* const g_qxArmRegNames[QUORIX_ARM_REG_COUNT];
extern const char* const g_qxRvRegNames[QUORIX_RV_REG_COUNT];

// Device database (device_db.cpp).
int Qx_DeviceCount();
int Qx_DeviceFind(const char* name);
uint32_t Qx_DeviceCore(int index);
bool Qx_DeviceIsFlash(int index, uint64_t address, uint32_t length);
uint64_t Qx_DeviceFirstRam(int index, uint64_t* size);
void Qx_DeviceRamAreas(int index, std::vector<std::pair<uint64_t, uint64_t>>* areas);

// Commands (command.cpp).
int Qx_ExecCommand(const char* text, std::string* answer);

// Run control (run_control.cpp).
void Qx_StartEmuThread();
void Qx_StopEmuThread();  // call without the lock held
void Qx_PullTargetStreams();
void Qx_ResetRunState();
// Calls the installed stop notification (which never calls the library).
void Qx_NotifyStop();

// Web control panel (web_panel.cpp); stop without the lock held.
void Qx_StartWebPanel();
void Qx_StopWebPanel();

// Memory (memory.cpp): prefix transfers on the board, download overlay included.
int Qx_ReadTarget(uint64_t address, uint32_t length, uint8_t* data);
int Qx_WriteTarget(uint64_t address, uint32_t length, const uint8_t* data);

// Breakpoints (breakpoints.cpp).
void Qx_ForgetBreakpoints();
uint32_t Qx_CountBreakpointHit(int targetHandle);  // the library's handle, 0 for none

// Streams (streams.cpp, trace.cpp).
void Qx_SampleStreams();
void Qx_StopStreams();
void Qx_KvxForget();
