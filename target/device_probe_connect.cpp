// Opening and connecting the probe, probe commands, the commands run on opening, the flash-loader
// selection, the target byte order and the probe log front ends.
#include <QString>
#include <QStringList>
#include <QThread>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/conversions.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "target/device_event.h"
#include "target/device_probe.h"

namespace {

// Indexed by the QUORIX_CMD_ constants, so the order must match them. A missing entry would leave
// a null pointer at the end of the table, which Device_GetQuorixCmdName would hand to a format
// string.
const char* const QuorixCmdNames[QUORIX_CMD_COUNT] = {
    "SetKVXAddr", "SetKVXSearchRanges",        "ReadIntoTraceCache", "TraceSampleAdjust",
    "PortWidth",  "TRACE_SetEnableTimestamps", "SelectTraceSource",  "ScriptFile",
    "device",     "HideDeviceSelection",       "SupplyPower",
};

// The open-command list is changed by the GUI thread and read by the probe thread while it connects.
QMutex OpenCmdMutex;
// The returned reference is to the live list, so callers must hold OpenCmdMutex for as long as
// they use it. As a local static, it is built on first use.
std::vector<QUORIX_OPEN_CMD>& OpenCmds() {
  static std::vector<QUORIX_OPEN_CMD> list;
  return list;
}

// The device whose log settings the probe library's output handlers follow.
std::atomic<CDeviceProbe*> LogDevice{nullptr};

constexpr U32 QUORIX_CMD_BUFFER = 1025;

}  // namespace

const char* Device_GetQuorixCmdName(int index) {
  return index >= 0 && index < QUORIX_CMD_COUNT ? QuorixCmdNames[index] : "";
}

// Deregisters only if this object is still the registered one. When another probe has connected
// since, the exchange fails and that probe goes on receiving the library's output.
CDeviceProbe::~CDeviceProbe() {
  CDeviceProbe* self = this;
  LogDevice.compare_exchange_strong(self, nullptr);
}

// ---- log front ends ----

bool CDeviceProbe::AreDebugLinesOn() { return App_GetLogFilePath() != nullptr || CmdLineParams.Debug; }

// The const_cast is needed because atomic_ref is used here on a non-const I32; the field is only
// read. Relaxed order is enough, as the flag guards no other data.
bool CDeviceProbe::IsLogSuppressed() const {
  return std::atomic_ref<I32>(const_cast<I32&>(m_quorixSettings.SuppressLog))
             .load(std::memory_order_relaxed) != 0;
}

void CDeviceProbe::PostLog(const char* text, MSG_FLAGS flags) {
  if (text) TargetToGUI_LogMsg(text, flags);
}

void CDeviceProbe::LogDebugMsg(const char* text) {
  if (AreDebugLinesOn()) PostLog(text, DEVICE_LOG_DEBUG);
}

// Warnings follow the debug switch, like debug lines, and ignore SuppressLog. Information and
// errors do the opposite: they obey SuppressLog and need no debug switch.
void CDeviceProbe::LogWarnMsg(const char* text) {
  if (AreDebugLinesOn()) PostLog(text, DEVICE_LOG_WARN);
}

void CDeviceProbe::LogInfoMsg(const char* text) {
  if (!IsLogSuppressed()) PostLog(text, DEVICE_LOG_INFO);
}

void CDeviceProbe::LogErrorMsg(const char* text) {
  if (!IsLogSuppressed()) PostLog(text, DEVICE_LOG_ERROR);
}

// The library's handlers carry no object pointer, so the device comes from LogDevice. It is loaded
// once into a local, so the null test and the calls see the same pointer even if LogDevice changes
// in between.
void CDeviceProbe::OnLibLog(const char* text) {
  CDeviceProbe* device = LogDevice.load();
  if (device && !device->IsLogSuppressed()) device->PostLog(text, DEVICE_LOG_LIB_INFO);
}

void CDeviceProbe::OnLibWarn(const char* text) {
  CDeviceProbe* device = LogDevice.load();
  if (device && !device->IsLogSuppressed()) device->PostLog(text, DEVICE_LOG_LIB_WARN);
}

void CDeviceProbe::OnLibError(const char* text) {
  CDeviceProbe* device = LogDevice.load();
  if (device && !device->IsLogSuppressed()) device->PostLog(text, DEVICE_LOG_LIB_ERROR);
}

// ---- library seams ----

int CDeviceProbe::LibExecCommand(const char* command, char* answer, int answerSize) {
  return QUORIXARM_ExecCommand(command, answer, answerSize);
}

const char* CDeviceProbe::LibOpen() { return QUORIXARM_Open(); }

int CDeviceProbe::TurnOnTargetPower() { return ExecNamedCommand(QUORIX_CMD_SUPPLY_POWER, "1", 256, true); }

// ---- probe commands ----

int CDeviceProbe::ExecQuorixCmd(const char* command, U32 answerSize, char* answer, U8 logSuccess) {
  if (!command || !answer || answerSize == 0) return -1;
  memset(answer, 0, answerSize);
  char copy[1024];
  Util_StrCopyN(copy, command, sizeof copy);
  const int size = answerSize > INT_MAX ? INT_MAX : static_cast<int>(answerSize);
  const int r = LibExecCommand(copy, answer, size);
  answer[answerSize - 1] = '\0';
  char line[2048];
  if (answer[0]) {
    Util_SNPrintf(line, sizeof line, "Error executing Quorix command \"%s\": %s", copy, answer);
    LogErrorMsg(line);
    return r;
  }
  if (logSuccess) {
    Util_SNPrintf(line, sizeof line, "Executed Quorix command \"%s\"", copy);
    LogInfoMsg(line);
  }
  return 0;
}

// Executes "name=value" with an answer buffer of answerSize bytes.
int CDeviceProbe::ExecNamedCommand(I32 nameIndex, const char* value, U32 answerSize, bool logSuccess) {
  char command[QUORIX_CMD_BUFFER];
  Util_SNPrintf(command, sizeof command, "%s=%s", Device_GetQuorixCmdName(nameIndex), value ? value : "");
  std::vector<char> answer(answerSize);
  return ExecQuorixCmd(command, answerSize, answer.data(), logSuccess ? 1 : 0);
}

// Queues a command with two buffers, one for the command text and one of 512 bytes plus a
// terminator for the answer. An empty command fails the same way as one that is too long.
int CDeviceProbe::ExecQuorixCmdAsync(const char* command, U8 logSuccess) {
  if (!command) return -1;
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_EXEC_QUORIX_CMD;
  job.input1 = logSuccess;
  const size_t len = strlen(command);
  const U32 answerSize = 512;
  bool ok = len > 0 && len <= JOB_PARAM_MAX_LENGTH;
  for (U32 i = 0; ok && i < 2; ++i) {
    const U32 n = i == 0 ? static_cast<U32>(len) : answerSize;
    void* p = calloc(static_cast<size_t>(n) + 1, 1);
    if (!p) ok = false;
    job.param[i] = static_cast<U8*>(p);
    job.paramSize[i] = p ? n + 1 : 0;
  }
  if (!ok) {
    // The job was zeroed at the start, so a slot the loop never reached is still null when the
    // buffers are freed.
    Job_FreeParams(&job);
    char line[128];
    Util_SNPrintf(line, sizeof line, "Size limit exceeded for dynamic parameter of job %s.",
                  Job_GetTypeName(JT_EXEC_QUORIX_CMD));
    LogWarnMsg(line);
    return -1;
  }
  memcpy(job.param[0], command, len);
  return ScheduleJob(&job, 3, nullptr);
}

int CDeviceProbe::ExecQuorixScript(const char* path) {
  char line[256];
  LogDebugMsg(Msg_Format(227, line, sizeof line));
  return ExecNamedCommand(QUORIX_CMD_SCRIPT_FILE, path, QUORIX_CMD_BUFFER, true);
}

int CDeviceProbe::SetSuppressDeviceSelectionDialog(bool suppress) {
  return ExecNamedCommand(QUORIX_CMD_HIDE_DEVICE_SELECTION, suppress ? "1" : "0", QUORIX_CMD_BUFFER, true);
}

void CDeviceProbe::AddCmdUponQuorixOpen(const QUORIX_OPEN_CMD& entry) {
  QMutexLocker lock(&OpenCmdMutex);
  OpenCmds().push_back(entry);
}

void CDeviceProbe::ClearCmdUponQuorixOpen() {
  QMutexLocker lock(&OpenCmdMutex);
  OpenCmds().clear();
}

// Returns a copy made under the lock, so commands that take long to run never block the GUI thread
// from editing the list.
std::vector<QUORIX_OPEN_CMD> CDeviceProbe::GetCmdsUponQuorixOpen() {
  QMutexLocker lock(&OpenCmdMutex);
  return OpenCmds();
}

// Runs the entries whose beforeOpen equals the argument, in the order they were added.
// ConnectSimple calls it with 1 before opening and with 0 afterwards. A failing command is logged
// by ExecQuorixCmd and does not stop the rest, so the result is 0.
int CDeviceProbe::ExecOpenCommands(U8 beforeOpen) {
  // A copy, so that the GUI thread may change the list while the commands run.
  const std::vector<QUORIX_OPEN_CMD> list = GetCmdsUponQuorixOpen();
  char line[1200];
  std::vector<char> answer(QUORIX_CMD_BUFFER);
  for (const QUORIX_OPEN_CMD& entry : list) {
    if (entry.beforeOpen != beforeOpen) continue;
    Util_SNPrintf(line, sizeof line, "Executing Command %s %s", entry.command.c_str(),
                  beforeOpen ? "before open" : "after open");
    LogDebugMsg(line);
    ExecQuorixCmd(entry.command.c_str(), QUORIX_CMD_BUFFER, answer.data(), entry.logSuccess);
  }
  return 0;
}

// Turns "address=name" items separated by semicolons into loader commands: "1024=CFI" gives
// "DEVICE_SelectLoader BankAddr=1024 Loader=CFI". Bad items are skipped and the last fault decides
// the result, -1 for a wrong number of equals signs and -2 for a bad address. A trailing semicolon
// yields an empty item and so -1, although the good items are in the list.
int CDeviceProbe::ParseFlashLoaderText(const char* text, std::vector<std::string>* list) {
  if (!text || !*text) return -3;
  int result = 0;
  const QStringList items = QString::fromUtf8(text).split(QLatin1Char(';'));
  for (const QString& item : items) {
    const QStringList pieces = item.split(QLatin1Char('='));
    if (pieces.size() != 2) {
      result = -1;
      continue;
    }
    const QString addr = pieces[0].trimmed();
    const QString name = pieces[1].trimmed();
    if (!Util_IsIntegerText(addr, true)) {
      result = -2;
      continue;
    }
    if (list) list->push_back(("DEVICE_SelectLoader BankAddr=" + addr + " Loader=" + name).toStdString());
  }
  return result;
}

// No loader text counts as success. Otherwise the whole text is parsed before a command is sent,
// so one bad item means that none of them reaches the library.
int CDeviceProbe::ApplyFlashLoader(const QUORIX_SETTINGS* record) {
  if (!record || !record->FlashLoader[0]) return 0;
  char text[sizeof record->FlashLoader];
  Util_StrCopyN(text, record->FlashLoader, sizeof text);
  std::vector<std::string> commands;
  if (ParseFlashLoaderText(text, &commands) != 0) return -1;
  char answer[128];
  for (const std::string& command : commands) {
    char copy[1024];
    Util_StrCopyN(copy, command.c_str(), sizeof copy);
    memset(answer, 0, sizeof answer);
    LibExecCommand(copy, answer, sizeof answer);
  }
  return 0;
}

// ---- connection ----

int CDeviceProbe::SelectHostIF() {
  const QUORIX_SETTINGS& s = m_quorixSettings;
  if (s.ConnectMode == QUORIX_CONNECT_IP) {
    if (QUORIXARM_SelectIP(s.HostName, 0) == 1) {
      LogWarnMsg("Connect: error during configuration of IP interface");
      return -1;
    }
    return 0;
  }
  if (s.ConnectMode == QUORIX_CONNECT_USB) {
    // The serial number is used only when it is both enabled and positive; otherwise the choice
    // falls back to SelectUSB(0).
    const int r = s.UseSerialNo && s.USBSerialNo > 0
                      ? QUORIXARM_EMU_SelectByUSBSN(static_cast<U32>(s.USBSerialNo))
                      : QUORIXARM_SelectUSB(0);
    if (r < 0) {
      LogWarnMsg("Connect: serial number not found on usb");
      return -1;
    }
    return 0;
  }
  LogWarnMsg("Connect: unknown host interface");
  return -1;
}

// Opens the probe, configures it from the record and connects to the target. The order matters:
// host interface, log handlers and "before open" commands come ahead of LibOpen, target settings
// ahead of QUORIXARM_Connect. Failures after a successful open close the library again before
// returning -1.
int CDeviceProbe::ConnectSimple() {
  const QUORIX_SETTINGS& s = m_quorixSettings;
  char line[2200];
  ResetSessionState();
  if (SelectHostIF() < 0) return -1;

  // Set before the handlers are installed, so that the first line the library writes already finds
  // its device.
  LogDevice.store(this);
  QUORIXARM_EnableLog(&CDeviceProbe::OnLibLog);
  QUORIXARM_SetErrorOutHandler(&CDeviceProbe::OnLibError);
  QUORIXARM_SetWarnOutHandler(&CDeviceProbe::OnLibWarn);

  if (s.ScriptFile[0]) ExecQuorixScript(s.ScriptFile);

  LogDebugMsg("Opening connection to Quorix...");
  ExecOpenCommands(1);
  LogDebugMsg("Executing QUORIXARM_Open()");
  if (const char* error = LibOpen()) {
    Util_SNPrintf(line, sizeof line, "Open: QUORIX API call failed with error message: %s", error);
    LogWarnMsg(line);
    return -1;
  }
  ExecOpenCommands(0);

  if (s.DeviceIndex == -1) SetSuppressDeviceSelectionDialog(true);
  if (App_GetSysVarValue(VAR_TARGET_POWER_ON, 0) != 0) {
    TurnOnTargetPower();
    // Gives the target's supply half a second to settle before it is used.
    QThread::msleep(500);
  }

  UpdateQuorixSerialNo();
  UpdateQuorixFirmwareStr();
  UpdateQuorixNumDevices();
  UpdateQuorixFuncPtrs();
  UpdateQuorixWebserverURL();

  LogDebugMsg("Configuring hardware...");
  if (ApplyFlashLoader(&s) < 0) {
    LogWarnMsg("Connect: could not configure Quorix");
    QUORIXARM_Close();
    return -1;
  }
  {
    char command[QUORIX_CMD_BUFFER];
    Util_SNPrintf(command, sizeof command, "%s=%s", Device_GetQuorixCmdName(QUORIX_CMD_DEVICE), s.DeviceName);
    std::vector<char> answer(2049);
    // Sent through LibExecCommand directly because a refusal has to abort the connection: any text
    // in the answer counts as one. An empty device name is sent as "device=".
    LibExecCommand(command, answer.data(), static_cast<int>(answer.size()));
    answer.back() = '\0';
    if (answer[0]) {
      LogDebugMsg(answer.data());
      LogWarnMsg("Connect: could not configure Quorix");
      QUORIXARM_Close();
      return -1;
    }
  }

  QUORIXARM_SetEndian(s.Endian);
  QUORIXARM_SetCoreIndex(static_cast<U32>(s.CoreIndex));
  QUORIXARM_TIF_Select(s.TargetIF);
  if (s.MultipleTargets) QUORIXARM_ConfigJTAG(s.IRPre, s.DRPre);
  // UseMaxSpeed wins over UseAdaptive, and Speed counts only when both are off. A Speed of 4000000
  // is then sent as 4000 kHz.
  const U32 kHz = s.UseMaxSpeed ? 0 : s.UseAdaptive ? U32(QUORIX_SPEED_ADAPTIVE) : U32(s.Speed / 1000);
  QUORIXARM_SetSpeed(kHz);

  // A connection needs both a zero result and a positive answer from QUORIXARM_IsConnected. One
  // failed attempt is repeated once before the probe is closed.
  if (QUORIXARM_Connect() != 0 || !QUORIXARM_IsConnected()) {
    SetConnectedFlag(false);
    LogDebugMsg("Connecting to target...");
    if (QUORIXARM_Connect() != 0 || !QUORIXARM_IsConnected()) {
      LogWarnMsg("Connect: QUORIX API call failed");
      QUORIXARM_Close();
      return -1;
    }
  }
  // Must come before the reads below: UpdateHWCapabilityFlags returns at once without a
  // connection, and UpdateEndianess would fall back to the configured byte order.
  SetConnectedFlag(true);
  ReadSpeedBack();
  UpdateHWCapabilityFlags();
  UpdateEndianess();
  UpdateMemZones();
  MarkRunning();
  return 0;
}

// CM_SIMPLE connects without closing an earlier session or running FinishConnect. The other modes
// disconnect first, which does nothing if no connection exists, and finish only after a successful
// connect.
int CDeviceProbe::Connect(CONNECT_MODES mode) {
  SetResetPending(mode == CM_DOWNLOAD_RESET);
  if (mode == CM_SIMPLE) return ConnectSimple();
  Disconnect();
  const int r = ConnectSimple();
  if (r < 0) return r;
  FinishConnect(mode);
  return 0;
}

int CDeviceProbe::FinishConnect(CONNECT_MODES) {
  ClearConnectionFlags();
  if (QUORIXARM_IsOpen()) {
    // The flags were just cleared, so the state is asked from the library again. This has to
    // precede ApplyDataEndianess, which takes a different path when not connected.
    SetConnectedFlag(QUORIXARM_IsConnected() != 0);
    QUORIXARM_EnableSoftBPs(1);
    ApplyDataEndianess(ENDIAN(m_quorixSettings.Endian));
  }
  return 0;
}

int CDeviceProbe::Disconnect() {
  if (!IsConnected()) return 0;
  StopStreams();
  // Breakpoints and data events are removed only while the connection still works, as a lost one
  // cannot carry the commands. The session state is reset and the library closed in both cases.
  if (!IsConnectionLost()) {
    QUORIXARM_ClrBPEx(-1);
    QUORIXARM_ClrDataEvent(QUORIXARM_DATA_EVENT_HANDLE_ALL);
  }
  ResetSessionState();
  QUORIXARM_Close();
  return 0;
}

// ---- byte order ----

void CDeviceProbe::SetEndianess(ENDIAN data, ENDIAN inst) {
  const I32 oldData = m_dataEndian.load();
  const I32 oldInst = m_instEndian.load();
  // The GUI is told only of a real change and receives the old pair, so the values must be read
  // before the stores below.
  if (oldData != data || oldInst != inst) TargetToGUI_EndianessChanged(oldData, oldInst);
  m_dataEndian.store(data);
  m_instEndian.store(inst);
}

void CDeviceProbe::UpdateEndianess() {
  ENDIAN data = ENDIAN(m_quorixSettings.Endian);
  ENDIAN inst = data;
  auto fn = reinterpret_cast<int (*)()>(m_libFuncs[DEVICE_LIB_FUNC_ENDIAN].load());
  if (IsConnected() && fn) {
    const int bits = fn();
    if (bits >= 0) {
      // Bit 0 is the data order and bit 1 the instruction order: a result of 2 gives data 0 and
      // instructions 1. A negative result keeps the configured order for both.
      data = ENDIAN(bits & 1);
      inst = ENDIAN((bits >> 1) & 1);
    }
  }
  SetEndianess(data, inst);
}

// With a connection, the order is sent to the library and then read back, so the stored pair
// reflects the target. Without one, the record is used rather than the argument, so callers must
// store the new order there first, as SetConfigParam does.
void CDeviceProbe::ApplyDataEndianess(ENDIAN endian) {
  if (IsConnected()) {
    QUORIXARM_SetEndian(endian);
    UpdateEndianess();
    return;
  }
  const ENDIAN e = ENDIAN(m_quorixSettings.Endian);
  SetEndianess(e, e);
}
