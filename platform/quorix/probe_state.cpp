// Process-wide state, the simulated probes, logging, selection, opening and connection.
#include "platform/quorix/probe_state.h"

#include <strings.h>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include <algorithm>

namespace {

// Two probes on USB (the first answers to USB address 0) and one on the network.
const QxProbeDef g_probes[] = {
    {123456,
     QUORIX_HOSTIF_USB,
     0,
     {0, 0, 0, 0},
     50100,
     "Quorix PRO V5",
     "Bench",
     "Quorix PRO V5 compiled Mar 12 2026 10:14:22",
     true,
     true,
     true,
     50000},
    {600100200,
     QUORIX_HOSTIF_USB,
     1,
     {0, 0, 0, 0},
     11000,
     "Quorix BASE V11",
     "",
     "Quorix BASE V11 compiled Jan 30 2026 08:02:51",
     false,
     false,
     false,
     12000},
    {700100300,
     QUORIX_HOSTIF_IP,
     0,
     {192, 168, 10, 20},
     40200,
     "Quorix PRO V4 IP",
     "Lab rack",
     "Quorix PRO V4 IP compiled Feb 04 2026 16:40:05",
     true,
     true,
     true,
     50000},
};
constexpr int g_probeCount = static_cast<int>(sizeof(g_probes) / sizeof(g_probes[0]));

// The log file gets the UTC time, the tag and the text, while the handler gets the text alone.
// Messages are cut to 1023 characters. The handler runs inside the logging call, so it often runs
// while the library's lock is held and should return quickly.
void Emit(QUORIX_LOG* handler, const char* tag, const char* format, va_list args) {
  char text[1024];
  vsnprintf(text, sizeof(text), format, args);
  QxState& s = Qx();
  if (s.logFile) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    struct tm tmv;
    gmtime_r(&now, &tmv);
    fprintf(s.logFile, "%02d:%02d:%02d %s %s\n", tmv.tm_hour, tmv.tm_min, tmv.tm_sec, tag, text);
    // Flushed line by line so that the log is complete up to the last message if the process dies.
    fflush(s.logFile);
  }
  if (handler) handler(text);
}

void CopyText(char* out, int size, const char* text) {
  if (!out || size <= 0) return;
  // The text is passed as an argument and not as the format, so a percent sign in it is copied as
  // it is. A text that is too long is cut, and the result still ends in a NUL.
  snprintf(out, static_cast<size_t>(size), "%s", text);
}

}  // namespace

QxState& Qx() {
  static QxState* state = new QxState();  // never destroyed: the emulation thread may outlive statics
  return *state;
}

// Falls back to the first probe when nothing was selected, so opening and the information calls
// work without a selection.
const QxProbeDef& Qx_CurrentProbe() {
  const int i = Qx().selected;
  return g_probes[i >= 0 && i < g_probeCount ? i : 0];
}

void Qx_LogInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(Qx().logHandler, "[i]", format, args);
  va_end(args);
}

void Qx_LogWarn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(Qx().warnHandler, "[W]", format, args);
  va_end(args);
}

void Qx_LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(Qx().errorHandler, "[E]", format, args);
  va_end(args);
}

// The common precondition of calls that touch the board. All four parts matter: a lost connection
// leaves connected and target set.
bool Qx_TargetReady() {
  const QxState& s = Qx();
  return s.open && s.connected && !s.lost && s.target;
}

// An attached board answers for itself. Before a connection the selected device decides, by the
// top byte of its core number alone, so all cores of that family match; with no device the answer
// is false.
bool Qx_IsRiscV() {
  const QxState& s = Qx();
  if (s.target) return s.target->IsRiscV();
  return s.deviceIndex >= 0 && (Qx_DeviceCore(s.deviceIndex) >> 24) == (QUORIX_CORE_RV32 >> 24);
}

// ---- enumeration and selection ----

int QUORIXARM_EMU_GetList(int HostIFs, QUORIXARM_EMU_CONNECT_INFO* paConnectInfo, int MaxInfos) {
  // Returns the number of matching probes even if the array is missing or too small, so a caller
  // can ask for the count first. With USB requested and MaxInfos 1, one record is filled and 2 is
  // returned.
  QxLock lock;
  int n = 0;
  for (const QxProbeDef& p : g_probes) {
    if (!(static_cast<uint32_t>(HostIFs) & p.connection)) continue;
    if (paConnectInfo && n < MaxInfos) {
      QUORIXARM_EMU_CONNECT_INFO& r = paConnectInfo[n];
      memset(&r, 0, sizeof(r));
      r.SerialNumber = p.serial;
      r.Connection = p.connection;
      r.USBAddr = p.usbAddr;
      memcpy(r.aIPAddr, p.ip, 4);
      r.Time = p.connection == QUORIX_HOSTIF_IP ? 3 : -1;
      r.HWVersion = p.hwVersion;
      r.abMACAddr[0] = 0x00;
      r.abMACAddr[1] = 0x22;
      // The last byte is the low byte of the serial number, which keeps the addresses of the
      // listed probes apart: 700100300 gives 0xCC.
      r.abMACAddr[5] = static_cast<uint8_t>(p.serial);
      CopyText(r.acProduct, sizeof(r.acProduct), p.product);
      CopyText(r.acNickName, sizeof(r.acNickName), p.nickname);
      CopyText(r.acFWString, sizeof(r.acFWString), p.firmware);
      if (p.connection == QUORIX_HOSTIF_IP) {
        r.IsDHCPAssignedIP = 0;
        r.IsDHCPAssignedIPIsValid = 1;
        r.NumIPConnections = 0;
        r.NumIPConnectionsIsValid = 1;
      }
    }
    ++n;
  }
  return n;
}

int QUORIXARM_SelectUSB(int Port) {
  QxLock lock;
  QxState& s = Qx();
  // The selection can't change under an open session, as the probe information calls read it each
  // time. A failed search leaves the earlier selection in place.
  if (s.open) return -1;
  for (int i = 0; i < g_probeCount; ++i) {
    if (g_probes[i].connection == QUORIX_HOSTIF_USB && static_cast<int>(g_probes[i].usbAddr) == Port) {
      s.selected = i;
      return 0;
    }
  }
  return -1;
}

// Looks at USB probes only, so the serial number of the network probe is not found here.
int QUORIXARM_EMU_SelectByUSBSN(uint32_t SerialNo) {
  QxLock lock;
  QxState& s = Qx();
  if (s.open) return -1;
  for (int i = 0; i < g_probeCount; ++i) {
    if (g_probes[i].connection == QUORIX_HOSTIF_USB && g_probes[i].serial == SerialNo) {
      s.selected = i;
      return 0;
    }
  }
  return -1;
}

// Returns 0 on success and 1 on failure, unlike the USB selection calls, which fail with -1. The
// host may be the probe's dotted address or its nickname in any letter case.
char QUORIXARM_SelectIP(const char* sHost, int Port) {
  QxLock lock;
  QxState& s = Qx();
  if (s.open || !sHost) return 1;
  std::string host(sHost);
  const size_t colon = host.find(':');
  // A port written behind the host name is cut off, since the comparison below is with the bare
  // address or nickname.
  if (colon != std::string::npos) host.resize(colon);
  for (int i = 0; i < g_probeCount; ++i) {
    const QxProbeDef& p = g_probes[i];
    if (p.connection != QUORIX_HOSTIF_IP) continue;
    char text[32];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", p.ip[0], p.ip[1], p.ip[2], p.ip[3]);
    if (host == text || strcasecmp(host.c_str(), p.nickname) == 0) {
      s.selected = i;
      return 0;
    }
  }
  return 1;
}

// Null means success. Opening twice is harmless: the second call returns at once and leaves the
// session as it is.
const char* QUORIXARM_Open(void) {
  QxLock lock;
  QxState& s = Qx();
  if (s.open) return nullptr;
  s.open = true;
  s.lost = false;
  Qx_StartWebPanel();
  const QxProbeDef& p = Qx_CurrentProbe();
  Qx_LogInfo("Firmware: %s", p.firmware);
  // The version packs major, minor and a last pair of digits: 50100 / 10000 is 5 and (50100 / 100)
  // % 100 is 1, which prints V5.01.
  Qx_LogInfo("Hardware: V%u.%02u", p.hwVersion / 10000, (p.hwVersion / 100) % 100);
  Qx_LogInfo("S/N: %u", p.serial);
  return nullptr;
}

// Ends the session but keeps the boards in s.targets, so a later open and connect finds the same
// device with its memory and registers as they were.
void QUORIXARM_Close(void) {
  {
    QxLock lock;
    QxState& s = Qx();
    if (!s.open) return;
    // Streams are stopped while the board is still attached; target is set to null further down.
    if (s.target) Qx_StopStreams();
    Qx_ForgetBreakpoints();
    // KVX places belong to the program of this session.
    s.kvxAddr = UINT64_MAX;
    s.kvxRanges.clear();
    Qx_KvxForget();
    s.connected = false;
    s.lost = false;
    s.open = false;
    s.downloading = false;
    s.flashWrites.clear();
    s.target = nullptr;
    Qx_LogInfo("Connection closed");
  }
  // Called after the block above has released the lock. A thread that needs the lock to finish its
  // work could otherwise never end while this call waits for it.
  Qx_StopEmuThread();
  Qx_StopWebPanel();
}

char QUORIXARM_IsOpen(void) {
  QxLock lock;
  return Qx().open ? 1 : 0;
}

// Attaches the board of the selected device, building it on first use. Returns 0 when already
// connected; after a lost connection it goes through the whole sequence again and clears the loss.
int QUORIXARM_Connect(void) {
  QxLock lock;
  QxState& s = Qx();
  if (!s.open) {
    Qx_LogError("Connect: probe not open");
    return -1;
  }
  if (s.connected && !s.lost) return 0;
  // Lets a test make the next connects fail. The check for an existing connection comes first, so
  // such a call doesn't use up a failure.
  if (s.failConnect > 0) {
    --s.failConnect;
    Qx_LogError("Could not connect to target.");
    return -1;
  }
  if (s.deviceIndex < 0) {
    Qx_LogError("No target device selected.");
    return -1;
  }
  // Boards are kept per device index, so switching devices and back returns to the same board. One
  // found here also keeps the recorded run state, as only a new board resets it.
  auto it = s.targets.find(s.deviceIndex);
  if (it == s.targets.end()) {
    std::string error;
    std::unique_ptr<CQuorixTarget> target =
        s.factory ? s.factory(s.deviceIndex, &error) : QuorixSim_MakeMcuTarget(s.deviceIndex, &error);
    if (!target) {
      Qx_LogError("Could not connect to target: %s", error.c_str());
      return -1;
    }
    it = s.targets.emplace(s.deviceIndex, std::move(target)).first;
    // A board seen for the first time comes up halted at its reset vector.
    s.running = false;
    s.moe = QUORIXARM_MOE_INFO{};
    s.moe.HaltReason = QUORIX_HALT_REASON_RESET;
  }
  // The map owns the board and target only borrows it, so whoever clears the map has to null this
  // pointer too.
  s.target = it->second.get();
  s.target->SetEbreakTraps(s.ebreakTraps);
  s.connected = true;
  s.lost = false;
  s.target->SetTraceEnabled(false);
  Qx_LogInfo("Connected to target device, %s interface", s.tif == QUORIXARM_TIF_SWD ? "SWD" : "JTAG");
  // Started last, when target and the connection flags are already in place for the thread to use.
  Qx_StartEmuThread();
  return 0;
}

char QUORIXARM_IsConnected(void) {
  QxLock lock;
  const QxState& s = Qx();
  return s.open && s.connected && !s.lost ? 1 : 0;
}

int QUORIXARM_TIF_Select(int Interface) {
  QxLock lock;
  if (Interface != QUORIXARM_TIF_JTAG && Interface != QUORIXARM_TIF_SWD) return -1;
  Qx().tif = Interface;
  return 0;
}

void QUORIXARM_SetSpeed(uint32_t SpeedKHz) {
  QxLock lock;
  QxState& s = Qx();
  const uint32_t maxKHz = Qx_CurrentProbe().maxSpeedKHz;
  // 0 and 0xFFFF pass through unchanged as special values, and other speeds are limited to what
  // the probe can do: 60000 becomes 50000 on the first probe and 12000 on the second.
  s.speedKHz = (SpeedKHz == 0 || SpeedKHz == 0xFFFF || SpeedKHz <= maxKHz) ? SpeedKHz : maxKHz;
}

uint16_t QUORIXARM_GetSpeed(void) {
  QxLock lock;
  // The cast loses nothing, since SetSpeed stores at most 0xFFFF and the fastest probe in the
  // table stops at 50000.
  return static_cast<uint16_t>(Qx().speedKHz);
}

int QUORIXARM_ConfigJTAG(int IRPre, int DRPre) {
  QxLock lock;
  return IRPre < 0 || DRPre < 0 ? -1 : 0;
}

int QUORIXARM_SetCoreIndex(uint32_t CoreIndex) {
  QxLock lock;
  // Every simulated device has one core.
  if (CoreIndex != 0) return -1;
  Qx().coreIndex = CoreIndex;
  return 0;
}

// Returns the previous setting on success, so 0 is a valid answer here and only a negative value
// means refusal.
int QUORIXARM_SetEndian(int BigEndian) {
  QxLock lock;
  QxState& s = Qx();
  const int previous = s.endian;
  // The simulated devices are little-endian only.
  if (BigEndian) {
    Qx_LogWarn("Big-endian mode is not supported by the target device.");
    return -1;
  }
  s.endian = 0;
  return previous;
}

// ---- logging ----

void QUORIXARM_SetLogFile(const char* sFilePath) {
  QxLock lock;
  QxState& s = Qx();
  if (s.logFile) fclose(s.logFile);
  s.logFile = nullptr;
  if (sFilePath && *sFilePath) s.logFile = fopen(sFilePath, "a");
}

void QUORIXARM_EnableLog(QUORIX_LOG* pfLog) {
  QxLock lock;
  Qx().logHandler = pfLog;
}

void QUORIXARM_SetWarnOutHandler(QUORIX_LOG* pfWarnOut) {
  QxLock lock;
  Qx().warnHandler = pfWarnOut;
}

void QUORIXARM_SetErrorOutHandler(QUORIX_LOG* pfErrorOut) {
  QxLock lock;
  Qx().errorHandler = pfErrorOut;
}

// ---- probe information ----

uint32_t QUORIXARM_GetDLLVersion(void) { return Qx().libVersion.load(); }

int QUORIXARM_GetFirmwareString(char* s, int BufferSize) {
  QxLock lock;
  if (!s || BufferSize <= 0) return -1;
  CopyText(s, BufferSize, Qx_CurrentProbe().firmware);
  return 0;
}

uint32_t QUORIXARM_GetHardwareVersion(void) {
  QxLock lock;
  return Qx_CurrentProbe().hwVersion;
}

int QUORIXARM_GetSN(void) {
  QxLock lock;
  return static_cast<int>(Qx_CurrentProbe().serial);
}

int QUORIXARM_EMU_GetProductName(char* sBuffer, int BufferSize) {
  QxLock lock;
  if (!sBuffer || BufferSize <= 0) return -1;
  CopyText(sBuffer, BufferSize, Qx_CurrentProbe().product);
  return 0;
}

int QUORIXARM_EMU_HasCapEx(int CapEx) {
  QxLock lock;
  const QxProbeDef& p = Qx_CurrentProbe();
  switch (CapEx) {
    // These three depend on the selected probe's hardware; the group below holds for each
    // simulated probe.
    case QUORIX_EMU_CAP_EX_SWO:
      return p.swo ? 1 : 0;
    case QUORIX_EMU_CAP_EX_POWERTRACE:
      return p.powerTrace ? 1 : 0;
    case QUORIX_EMU_CAP_EX_RAWTRACE:
      return p.streamingTrace ? 1 : 0;
    case QUORIX_EMU_CAP_EX_HSS:
    case QUORIX_EMU_CAP_EX_KVX:
    case QUORIX_EMU_CAP_EX_STRACE:
      return 1;
    default:
      return 0;
  }
}

int QUORIXARM_ReadEmuConfigMem(uint8_t* p, uint32_t Off, uint32_t NumBytes) {
  QxLock lock;
  // The sum is formed in 64 bits so that a large offset can't wrap round to a small one and pass
  // the check.
  if (!p || static_cast<uint64_t>(Off) + NumBytes > 256) return -1;
  // Configuration memory: erased, with the nickname at offset 80.
  uint8_t config[256];
  memset(config, 0xFF, sizeof(config));
  const char* nick = Qx_CurrentProbe().nickname;
  if (*nick) {
    // At most 31 characters and a NUL are stored, so the nickname stays within bytes 80 to 111.
    // "Bench" fills 80 to 84 with the NUL at 85; an empty nickname leaves the area at 0xFF.
    const size_t n = std::min<size_t>(strlen(nick), 31);
    memcpy(config + 80, nick, n);
    config[80 + n] = 0;
  }
  memcpy(p, config + Off, NumBytes);
  return 0;
}

// Nothing is run on the target: the result is the board's nominal clock. The call still needs a
// halted core and an address in flash or in the first RAM area.
int QUORIXARM_MeasureCPUSpeedEx(uint32_t RAMAddr, int PreserveMem, int AllowFail) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady() || s.running) return -1;
  if (!Qx_DeviceIsFlash(s.deviceIndex, RAMAddr, 1)) {
    uint64_t size = 0;
    const uint64_t ram = Qx_DeviceFirstRam(s.deviceIndex, &size);
    if (RAMAddr < ram || RAMAddr >= ram + size) return -1;
  }
  return static_cast<int>(s.target->ClockHz());
}

namespace {

int IfuncEndianBits() {
  QxLock lock;
  return Qx().endian ? 3 : 0;
}

int IfuncBmaCapability() {
  // Memory is reached between emulation slices while the core runs: native background access, unless a
  // test asks the probe to claim less.
  QxLock lock;
  return Qx().bmaCapability;
}

}  // namespace

// The callback runs with notifyMutex held, so once IfuncSetStopNotify has returned, the previous
// callback is neither running nor called again. The mutex isn't recursive, so a callback must not
// register or remove a handler itself.
void Qx_NotifyStop() {
  QxState& s = Qx();
  if (!s.stopNotifyOffered.load()) return;
  std::lock_guard<std::mutex> lock(s.notifyMutex);
  if (s.stopNotify) s.stopNotify(s.stopNotifyContext);
}

namespace {

// Passing null removes the callback and forgets its context. Only notifyMutex is taken, not the
// library's lock.
void IfuncSetStopNotify(QUORIX_STOP_NOTIFY* notify, void* context) {
  QxState& s = Qx();
  std::lock_guard<std::mutex> lock(s.notifyMutex);
  s.stopNotify = notify;
  s.stopNotifyContext = notify ? context : nullptr;
}

int IfuncWebserver(QUORIX_WEBSERVER_INFO* info) {
  QxLock lock;
  if (!info) return -1;
  // 0 while no panel is served (probe closed, or no free port).
  info->Port = Qx().webPort;
  info->Reserved = 0;
  info->Flags = 0;
  return 0;
}

}  // namespace

// Callers must cast the result to the signature that belongs to the index. Null means that the
// function isn't offered, which also holds for the stop notification when a test has switched it
// off.
void* QUORIX_GetpFunc(int Index) {
  switch (Index) {
    case QUORIX_IFUNC_GET_ENDIAN_BITS:
      return reinterpret_cast<void*>(&IfuncEndianBits);
    case QUORIX_IFUNC_GET_BMA_CAP:
      return reinterpret_cast<void*>(&IfuncBmaCapability);
    case QUORIX_IFUNC_GET_WEBSERVER:
      return reinterpret_cast<void*>(&IfuncWebserver);
    case QUORIX_IFUNC_SET_STOP_NOTIFY:
      return Qx().stopNotifyOffered.load() ? reinterpret_cast<void*>(&IfuncSetStopNotify) : nullptr;
    default:
      return nullptr;
  }
}

int QUORIXARM_ExecCommand(const char* sIn, char* sError, int BufferSize) {
  QxLock lock;
  // Cleared first, so a caller never reads an old message after a command that gives no answer.
  if (sError && BufferSize > 0) sError[0] = 0;
  if (!sIn) {
    CopyText(sError, BufferSize, "No command given.");
    return -1;
  }
  // Recorded before it is executed, so the record also shows commands that fail. A null command
  // isn't recorded.
  Qx().commandRecord.append(sIn).push_back('\n');
  std::string answer;
  const int r = Qx_ExecCommand(sIn, &answer);
  if (!answer.empty()) CopyText(sError, BufferSize, answer.c_str());
  return r;
}

// Adds one "id=value" line to the record. The text wins when both are given: id 5 with value 1 and
// no text becomes "5=1", while with the text "on" it becomes "5=on".
void QUORIX_SimNoteConfigParam(int ParamId, int64_t Value, const char* sValue) {
  QxLock lock;
  std::string& record = Qx().configRecord;
  record += std::to_string(ParamId);
  record += '=';
  record += sValue ? std::string(sValue) : std::to_string(Value);
  record += '\n';
}
