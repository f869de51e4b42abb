// The probe settings record: construction, setters, the reader of its text and the capability flags.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/app.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "target/device_event.h"
#include "target/device_probe.h"

namespace {

// Copies at most max characters and then writes the terminator at dst[n], so dst must hold max + 1
// bytes; callers here pass the buffer size less one. Longer text is cut without notice: with max
// 3, "abcd" becomes "abc".
void CopyMax(char* dst, const char* src, size_t max) {
  const size_t n = strnlen(src, max);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// A job parameter buffer as the job queue allocates them: zero-filled, one byte longer.
bool AllocParam(DEVICE_JOB* job, U32 index, U32 length) {
  // A slot that already holds a buffer is refused, because overwriting the pointer would leak it.
  // Length 0 is refused too, so an empty text needs a length of at least 1.
  if (length == 0 || length > JOB_PARAM_MAX_LENGTH || job->param[index]) return false;
  void* p = calloc(static_cast<size_t>(length) + 1, 1);
  if (!p) return false;
  job->param[index] = static_cast<U8*>(p);
  // The recorded size counts the extra zero byte, so a text of 4 characters is stored with size 5.
  job->paramSize[index] = length + 1;
  return true;
}

}  // namespace

// Goes through ResetQuorixSettings, which also empties the list of open commands. That list is
// static and shared by all probe objects, so commands have to be added after construction.
CDeviceProbe::CDeviceProbe() {
  m_quorixSettings = QuorixSettingsDefault;
  m_quorixSettingsText[0] = '\0';
  ResetQuorixSettings();
  ResetHWCapabilityFlags();
  Util_SNPrintf(m_webserverURL, sizeof m_webserverURL, "http://127.0.0.1:%u",
                static_cast<unsigned>(DEVICE_WEBSERVER_DEFAULT_PORT));
}

// Puts the record back to its defaults, then rebuilds what depends on it. The lock covers only the
// assignment, since that replaces the range table and its count, which GetKVXSearchRanges may be
// copying at that moment.
void CDeviceProbe::ResetQuorixSettings() {
  {
    QMutexLocker lock(&m_kvxRangeMutex);
    m_quorixSettings = QuorixSettingsDefault;
  }
  RewriteSettingsText();
  ClearCmdUponQuorixOpen();
  // What was derived from the old device goes with it: a new project names none until it sets one.
  ClearDeviceItems();
}

void CDeviceProbe::RewriteSettingsText() { WriteQuorixSettings(&m_quorixSettings, m_quorixSettingsText); }

// Appends one range and returns 0, or returns -1 when the table is full. The slot is filled before
// the count grows, both under the lock, so a reader never counts a range that is not yet written.
// The warning is logged after the lock is released.
int CDeviceProbe::AddKVXSearchRange(U64 start, U64 size) {
  QUORIX_SETTINGS& s = m_quorixSettings;
  {
    QMutexLocker lock(&m_kvxRangeMutex);
    if (s.NumKVXSearchRanges >= 0 && s.NumKVXSearchRanges < static_cast<I32>(QUORIX_MAX_KVX_SEARCH_RANGES)) {
      s.KVXSearchRanges[s.NumKVXSearchRanges] = {start, size};
      ++s.NumKVXSearchRanges;
      return 0;
    }
  }
  LogWarnMsg("Could not add KVX search range. Buffer full.");
  return -1;
}

// Returns a copy, so the caller can walk the ranges without holding the mutex. The count is
// clamped again here because it sets the end pointer of the copy: a negative count gives an empty
// vector, and one that is too large stops at the table's end.
std::vector<KVX_SEARCH_RANGE> CDeviceProbe::GetKVXSearchRanges() const {
  QMutexLocker lock(&m_kvxRangeMutex);
  const I32 n = std::clamp(m_quorixSettings.NumKVXSearchRanges, 0, I32(QUORIX_MAX_KVX_SEARCH_RANGES));
  return std::vector<KVX_SEARCH_RANGE>(m_quorixSettings.KVXSearchRanges,
                                       m_quorixSettings.KVXSearchRanges + n);
}

// The record keeps the speed in hertz while the library takes kilohertz: 4000000 is sent as 4000.
// Zero and QUORIX_SPEED_ADAPTIVE are special values and must bypass the division.
void CDeviceProbe::ApplySpeedToProbe() {
  const I32 speed = m_quorixSettings.Speed;
  const U32 kHz = speed == 0 ? 0 : speed == QUORIX_SPEED_ADAPTIVE ? QUORIX_SPEED_ADAPTIVE : U32(speed / 1000);
  QUORIXARM_SetSpeed(kHz);
  if (IsConnected()) ReadSpeedBack();
}

// Stores the speed the library reports, which may differ from the one requested. Kilohertz are
// turned back into hertz, so 4000 becomes 4000000; 0xFFFF is mapped to QUORIX_SPEED_ADAPTIVE
// before it could be multiplied as a plain number.
void CDeviceProbe::ReadSpeedBack() {
  const U16 kHz = QUORIXARM_GetSpeed();
  m_currentSpeed.store(kHz == 0xFFFF ? QUORIX_SPEED_ADAPTIVE : kHz == 0 ? 0 : I32(kHz) * 1000);
}

// Sets a numeric parameter in three steps: store it in the record, pass it on where the probe or
// target must follow, then rewrite the settings text and tell the GUI. An unknown ID returns -1
// before the last two steps. Most values are narrowed to 32 bits; the two addresses keep all 64.
int CDeviceProbe::SetConfigParam(DEV_CONFIG_PARAMS id, I64 value) {
  QUORIX_SETTINGS& s = m_quorixSettings;
  const I32 v32 = static_cast<I32>(value);
  switch (static_cast<I32>(id)) {
    case DCP_DEVICE_INDEX:
      s.DeviceIndex = v32;
      // The calls below run again on each index change, even to the same index. The capability
      // flags go back to 1 until UpdateHWCapabilityFlags measures them on a connected probe.
      UpdateDeviceInfo();
      UpdateQuorixFuncPtrs();
      UpdateMemZones();
      ResetHWCapabilityFlags();
      break;
    case DCP_CORE_INDEX:
      s.CoreIndex = v32;
      break;
    case DCP_USB_SERIAL_NO:
      s.USBSerialNo = v32;
      break;
    case DCP_USE_SERIAL_NO:
      s.UseSerialNo = v32;
      break;
    case DCP_CONNECT_MODE:
      s.ConnectMode = v32;
      break;
    case DCP_TARGET_IF:
      s.TargetIF = v32;
      break;
    case DCP_SPEED:
      s.Speed = v32;
      // Speed and its two flags describe one choice, so setting the speed derives both flags: 0
      // sets UseMaxSpeed, QUORIX_SPEED_ADAPTIVE sets UseAdaptive, and another speed clears both.
      s.UseMaxSpeed = value == 0;
      s.UseAdaptive = value == QUORIX_SPEED_ADAPTIVE;
      break;
    case DCP_USE_MAX_SPEED:
      s.UseMaxSpeed = v32;
      // Only switching the flag on changes Speed. Switching it off keeps the stored speed, so a
      // value of 0 sent after a real speed does no harm.
      if (value > 0) s.Speed = 0;
      break;
    case DCP_USE_ADAPTIVE:
      s.UseAdaptive = v32;
      if (value > 0) s.Speed = QUORIX_SPEED_ADAPTIVE;
      break;
    case DCP_ENDIAN:
      s.Endian = v32;
      break;
    case DCP_DR_PRE:
      s.DRPre = v32;
      break;
    case DCP_IR_PRE:
      s.IRPre = v32;
      break;
    case DCP_MULTIPLE_TARGETS:
      s.MultipleTargets = v32;
      break;
    case DCP_RESERVED_13:
      s.Reserved13 = v32;
      break;
    case DCP_KVX_CB_ADDR:
      s.KVXCtrlBlockAddr = static_cast<U64>(value);
      break;
    case DCP_NUM_KVX_SEARCH_RANGES: {
      // The count indexes a table of 50 ranges.
      QMutexLocker lock(&m_kvxRangeMutex);
      s.NumKVXSearchRanges = std::clamp(v32, 0, I32(QUORIX_MAX_KVX_SEARCH_RANGES));
      break;
    }
    case DCP_SUPPRESS_LOG:
      // Written atomically because IsLogSuppressed reads this plain field through an atomic_ref as
      // well, possibly on another thread.
      std::atomic_ref<I32>(s.SuppressLog).store(v32, std::memory_order_relaxed);
      break;
    case DCP_SEMIHOST_BP_ADDR:
      s.SemihostBPAddr = static_cast<U64>(value);
      break;
    default: {
      char line[96];
      Util_SNPrintf(line, sizeof line, "Unknown configuration parameter with ID %d", static_cast<int>(id));
      LogWarnMsg(line);
      return -1;
    }
  }
  // Runs after the switch because ApplySpeedToProbe takes the speed from the record, not from an
  // argument. Without a connection the value just waits there for ConnectSimple.
  if (id == DCP_SPEED || id == DCP_USE_MAX_SPEED || id == DCP_USE_ADAPTIVE) {
    if (IsConnected()) ApplySpeedToProbe();
  } else if (id == DCP_ENDIAN) {
    ApplyDataEndianess(ENDIAN(v32));
  } else if (id == DCP_SEMIHOST_BP_ADDR) {
    if (!IsTargetHalted() && value != -1)
      SetBreakpoint(static_cast<U64>(value), BP_STATE_ON_HIDDEN,
                    BP_TYPES(App_GetSysVarValue(VAR_BREAKPOINT_TYPE, 0)));
  }
  RewriteSettingsText();
  TargetToGUI_ConfigParamChanged(id, v32);
  return 0;
}

// Sets a text parameter; text too long for its field is cut. A null pointer is refused and the
// stored value stays, while an empty string is accepted and clears the field.
int CDeviceProbe::SetConfigParam(DEV_CONFIG_PARAMS id, const char* value) {
  if (!value) {
    LogWarnMsg("Invalid configuration parameter string value");
    return -1;
  }
  QUORIX_SETTINGS& s = m_quorixSettings;
  switch (static_cast<I32>(id)) {
    case DCP_HOST_NAME:
      CopyMax(s.HostName, value, sizeof s.HostName - 1);
      break;
    case DCP_DEVICE_NAME: {
      CopyMax(s.DeviceName, value, sizeof s.DeviceName - 1);
      // An empty name gives index -1, which ConnectSimple takes as the cue to hide the device
      // selection dialog. The name is copied first, so the numeric setter rewrites the settings
      // text from a record that already holds it.
      const I32 index = s.DeviceName[0] ? QUORIXARM_DEVICE_GetIndex(s.DeviceName) : -1;
      SetConfigParam(DCP_DEVICE_INDEX, I64(index));
      break;
    }
    case DCP_SCRIPT_FILE:
      CopyMax(s.ScriptFile, value, sizeof s.ScriptFile - 1);
      break;
    case DCP_LOG_FILE:
      CopyMax(s.LogFile, value, sizeof s.LogFile - 1);
      QUORIXARM_SetLogFile(s.LogFile);
      break;
    case DCP_FLASH_LOADER:
      CopyMax(s.FlashLoader, value, sizeof s.FlashLoader - 1);
      break;
    default: {
      char line[96];
      Util_SNPrintf(line, sizeof line, "Unknown configuration parameter with ID %d", static_cast<int>(id));
      LogWarnMsg(line);
      return -1;
    }
  }
  TargetToGUI_ConfigParamChanged(id, 0);
  return 0;
}

// Queues the numeric form of the setter as a job: the ID travels in input1, the value in input2,
// and no parameter buffer is attached. The ID is widened through a signed type, so a negative one
// keeps its value when cast back.
int CDeviceProbe::SetConfigParamAsync(DEV_CONFIG_PARAMS id, I64 value) {
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_SET_CONFIG_PARAM;
  job.input1 = static_cast<U64>(static_cast<I64>(id));
  job.input2 = static_cast<U64>(value);
  return ScheduleJob(&job, 3, nullptr);
}

// Queues a text parameter, which travels as a heap copy in param[0], so the caller may release its
// own string after the call. Empty text is refused here; ClearConfigParamStrAsync is the way to
// send it.
int CDeviceProbe::SetConfigParamStrAsync(DEV_CONFIG_PARAMS id, const char* text) {
  if (!text || !*text) {
    LogWarnMsg("Invalid configuration parameter string value");
    return -1;
  }
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_SET_CONFIG_PARAM;
  job.input1 = static_cast<U64>(static_cast<I64>(id));
  const size_t len = strlen(text);
  if (len > JOB_PARAM_MAX_LENGTH || !AllocParam(&job, 0, static_cast<U32>(len))) {
    char line[128];
    Util_SNPrintf(line, sizeof line, "Size limit exceeded for dynamic parameter of job %s.",
                  Job_GetTypeName(JT_SET_CONFIG_PARAM));
    LogWarnMsg(line);
    return -1;
  }
  // The terminator is not copied: the buffer is one byte longer than the text and was zero-filled.
  memcpy(job.param[0], text, len);
  return ScheduleJob(&job, 3, nullptr);
}

int CDeviceProbe::ClearConfigParamStrAsync(DEV_CONFIG_PARAMS id) {
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_SET_CONFIG_PARAM;
  job.input1 = static_cast<U64>(static_cast<I64>(id));
  // A one-byte buffer of zeros: the probe thread reads it as the empty text.
  if (!AllocParam(&job, 0, 1)) return -1;
  return ScheduleJob(&job, 3, nullptr);
}

// Applies settings read from XML by calling the setters one by one, so each value gets the same
// side effects as a single change. A failed read is only logged, and not at all for null or empty
// text; the values in t are applied either way and the result is 0.
int CDeviceProbe::Configure(const char* xmlText) {
  QUORIX_SETTINGS_TEXT t;
  if (ReadQuorixSettingsText(xmlText, &t) < 0 && xmlText && *xmlText)
    LogWarnMsg("Error parsing xml document of the probe settings");
  SetConfigParam(DCP_CONNECT_MODE, I64(t.ConnectMode));
  SetConfigParam(DCP_TARGET_IF, I64(t.TargetIF));
  SetConfigParam(DCP_USB_SERIAL_NO, I64(t.USBSerialNo));
  SetConfigParam(DCP_USE_SERIAL_NO, I64(t.UseSerialNo));
  SetConfigParam(DCP_DEVICE_INDEX, I64(t.DeviceName[0] ? QUORIXARM_DEVICE_GetIndex(t.DeviceName) : -1));
  SetConfigParam(DCP_CORE_INDEX, I64(t.CoreIndex));
  SetConfigParam(DCP_ENDIAN, I64(t.Endian));
  SetConfigParam(DCP_DR_PRE, I64(t.DRPre));
  SetConfigParam(DCP_IR_PRE, I64(t.IRPre));
  SetConfigParam(DCP_MULTIPLE_TARGETS, I64(t.MultipleTargets));
  // The speed goes before its two flags, since setting it recomputes both. The flags then override
  // it: if both are on, adaptive is stored first and maximum speed last, leaving Speed at 0.
  SetConfigParam(DCP_SPEED, I64(t.SpeedKHz * 1000));
  SetConfigParam(DCP_USE_ADAPTIVE, I64(t.UseAdaptive));
  SetConfigParam(DCP_USE_MAX_SPEED, I64(t.UseMaxSpeed));
  // Without a host name in the text the setter gets a null pointer, logs a warning and keeps the
  // host name already in the record.
  SetConfigParam(DCP_HOST_NAME, t.HostNamePresent ? t.HostName : static_cast<const char*>(nullptr));
  SetConfigParam(DCP_DEVICE_NAME, static_cast<const char*>(t.DeviceName));
  RewriteSettingsText();
  return 0;
}

// ---- capabilities ----

void CDeviceProbe::ResetHWCapabilityFlags() {
  for (auto& flag : m_hwCaps) flag.store(1);
}

// Calls the library function through a pointer that may be null, in which case the answer is 0.
// The raw result can be negative; UpdateHWCapabilityFlags turns that into 0 before storing it as
// an unsigned byte, where -1 would become 255.
int CDeviceProbe::ReadBMACapability() {
  auto fn = reinterpret_cast<int (*)()>(m_libFuncs[DEVICE_LIB_FUNC_BMA].load());
  if (!IsConnected() || !fn) return 0;
  const int r = fn();
  if (r == 2) {
    char line[256];
    LogInfoMsg(Msg_Format(241, line, sizeof line));
  }
  return r;
}

void CDeviceProbe::UpdateHWCapabilityFlags() {
  if (!IsConnected()) return;
  for (auto& flag : m_hwCaps) flag.store(0);
  const int bma = ReadBMACapability();
  m_hwCaps[DEVICE_HW_CAP_BMA].store(static_cast<U8>(bma < 0 ? 0 : bma));
  m_hwCaps[DEVICE_HW_CAP_SWO].store(ReadSWOTraceCapability());
  m_hwCaps[DEVICE_HW_CAP_STREAMING_TRACE].store(ReadStreamingTraceCapability());
  m_hwCaps[DEVICE_HW_CAP_POWER_TRACE].store(ReadPowerTraceCapability());
  m_hwCaps[DEVICE_HW_CAP_STRACE_ETM].store(1);
  m_hwCaps[DEVICE_HW_CAP_STRACE_ETB].store(1);
  m_hwCaps[DEVICE_HW_CAP_STRACE_OTHER].store(1);
}

// The checks run from core family to interface to probe, and the first that fails leaves its
// reason for GetErrorMsg. Clearing the message at the start keeps an old reason from outliving a
// later success.
bool CDeviceProbe::ReadSWOTraceCapability() {
  SetErrorMsg(DEVICE_ERR_SWO, "");
  if (!IsConnected()) return true;
  const I32 family = m_coreFamily;
  if (family != 1 && family != 3 && family != 6 && family != 14) {
    SetErrorMsg(DEVICE_ERR_SWO, "SWO trace: not a Cortex-M target device");
    return false;
  }
  if (m_quorixSettings.TargetIF != QUORIXARM_TIF_SWD) {
    SetErrorMsg(DEVICE_ERR_SWO, "SWO trace: target interface not set to SWD");
    return false;
  }
  if (QUORIXARM_EMU_HasCapEx(QUORIX_EMU_CAP_EX_SWO) == 0) {
    SetErrorMsg(DEVICE_ERR_SWO, "Quorix emulator does not support SWO.");
    return false;
  }
  return true;
}

bool CDeviceProbe::ReadStreamingTraceCapability() {
  SetErrorMsg(DEVICE_ERR_STREAMING_TRACE, "");
  if (!IsConnected()) return true;
  if (QUORIXARM_GetDLLVersion() < 61000) return false;
  U32 caps[4] = {};
  QUORIXARM_RAWTRACE_Control(4, caps);
  // The answer is bit 5 of the first word: 0x20 gives true, 0x1F gives false.
  return (caps[0] >> 5) & 1;
}

bool CDeviceProbe::ReadPowerTraceCapability() {
  QUORIX_POWERTRACE_CAPS caps;
  memset(&caps, 0, sizeof caps);
  caps.SizeOfStruct = sizeof caps;
  // The library answers 0 when the probe can sample power.
  const bool capable = QUORIX_POWERTRACE_Control(QUORIX_POWERTRACE_CMD_GET_CAPS, nullptr, &caps) == 0;
  // On failure the mask and flags are zeroed, so the stored copy does not report channels left
  // over from a failed call.
  if (!capable) caps.ChannelMask = caps.Flags = 0;
  m_powerTraceCaps = caps;
  return capable;
}

// Stores the text and logs it if it is not empty, so "" clears a message silently. Null keeps the
// stored text and logs it again.
void CDeviceProbe::SetErrorMsg(DEVICE_ERR_MSGS id, const char* text) {
  if (id < 0 || id >= DEVICE_ERR_MSG_COUNT) return;
  if (text) CopyMax(m_errorMsgs[id], text, DEVICE_ERR_MSG_SIZE - 1);
  if (m_errorMsgs[id][0]) LogDebugMsg(m_errorMsgs[id]);
}

// Returns the internal buffer itself, so the text changes with the next SetErrorMsg for the same
// ID. An ID out of range gives "", never null.
const char* CDeviceProbe::GetErrorMsg(DEVICE_ERR_MSGS id) const {
  return id >= 0 && id < DEVICE_ERR_MSG_COUNT ? m_errorMsgs[id] : "";
}

int CDeviceProbe::SetBreakpoint(U64, BP_STATES, BP_TYPES) { return -1; }
