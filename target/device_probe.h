// What the probe thread keeps and does about the probe itself: the probe settings record and its setters,
// the hardware capability flags, opening and connecting the probe with the commands run on opening, the
// probe log front ends, the target byte order, and what it knows of the probe library, the probe and the
// target device. CDevice derives from it; the few things this needs of the probe thread's own state are
// the pure virtual operations below, which CDevice provides.
#pragma once

#include <QMutex>
#include <atomic>
#include <string>
#include <vector>

#include "foundation/sys_var_ids.h"
#include "foundation/types.h"
#include "platform/quorix/quorix.h"
#include "target/device_job.h"
#include "target/device_types.h"
#include "target/quorix_settings.h"

// Why a trace feature is unavailable; texts of DEVICE_ERR_MSG_SIZE characters.
enum DEVICE_ERR_MSGS : I32 {
  DEVICE_ERR_SWO = 0,
  DEVICE_ERR_SIMPLE_TRACE = 1,
  DEVICE_ERR_STREAMING_TRACE = 2,
  DEVICE_ERR_MSG_COUNT = 3,
};
constexpr U32 DEVICE_ERR_MSG_SIZE = 2048;

// Hardware capability flags; each counts as available (1) until read after a connection.
enum DEVICE_HW_CAPS : U32 {
  DEVICE_HW_CAP_BMA = 0,  // background memory access: 0 none, 1 native, 2 stop mode
  DEVICE_HW_CAP_SWO = 1,
  DEVICE_HW_CAP_STREAMING_TRACE = 2,
  DEVICE_HW_CAP_POWER_TRACE = 3,
  DEVICE_HW_CAP_STRACE_ETM = 4,  // simple trace through the trace pins
  DEVICE_HW_CAP_STRACE_ETB = 5,  // simple trace through the trace buffer
  DEVICE_HW_CAP_STRACE_OTHER = 6,
  DEVICE_HW_CAP_COUNT = 7,
};

// Library functions fetched by number.
enum DEVICE_LIB_FUNCS : U32 {
  DEVICE_LIB_FUNC_ENDIAN = 0,       // number 12: byte-order bits
  DEVICE_LIB_FUNC_BMA = 1,          // number 10: background memory access capability
  DEVICE_LIB_FUNC_WEBSERVER = 2,    // number 33: web control panel
  DEVICE_LIB_FUNC_STOP_NOTIFY = 3,  // number 41: the notification of a run's end
  DEVICE_LIB_FUNC_COUNT = 4,
};

// Names of the probe command table.
enum QUORIX_CMD_NAMES : I32 {
  QUORIX_CMD_SET_KVX_ADDR = 0,
  QUORIX_CMD_SET_KVX_SEARCH_RANGES = 1,
  QUORIX_CMD_READ_INTO_TRACE_CACHE = 2,
  QUORIX_CMD_TRACE_SAMPLE_ADJUST = 3,
  QUORIX_CMD_PORT_WIDTH = 4,
  QUORIX_CMD_TRACE_SET_ENABLE_TIMESTAMPS = 5,
  QUORIX_CMD_SELECT_TRACE_SOURCE = 6,
  QUORIX_CMD_SCRIPT_FILE = 7,
  QUORIX_CMD_DEVICE = 8,
  QUORIX_CMD_HIDE_DEVICE_SELECTION = 9,
  QUORIX_CMD_SUPPLY_POWER = 10,
  QUORIX_CMD_COUNT = 11,
};

// The text of a probe command name; empty for any other index.
const char* Device_GetQuorixCmdName(int index);

// One entry of the list of commands run when the probe is opened.
struct QUORIX_OPEN_CMD {
  std::string command;
  U8 beforeOpen;  // 1 before the probe is opened, 0 after
  U8 logSuccess;  // log a line when it succeeds
};

struct DEVICE_MEM_AREA {
  U64 start;
  U64 size;
};

constexpr U32 DEVICE_MAX_MEM_AREAS = 32;
constexpr U32 DEVICE_MAX_MEM_ZONES = 16;
constexpr U32 DEVICE_MEM_ZONE_NAME_SIZE = 128;
constexpr U32 DEVICE_MAX_SUPPORTED_CORES = 1024;
constexpr U32 DEVICE_MAX_PROBES = 100;  // records EnumerateProbes may fill
constexpr U16 DEVICE_WEBSERVER_DEFAULT_PORT = 19080;

// Log flags of the probe thread's front ends and of the probe library's own output.
enum : MSG_FLAGS {
  DEVICE_LOG_DEBUG = 0x1019,
  DEVICE_LOG_WARN = 0x101A,
  DEVICE_LOG_INFO = 0x1041,
  DEVICE_LOG_ERROR = 0x1044,
  DEVICE_LOG_LIB_INFO = 0x241,
  DEVICE_LOG_LIB_WARN = 0x242,
  DEVICE_LOG_LIB_ERROR = 0x244,
};

class CDeviceProbe {
 public:
  CDeviceProbe();
  virtual ~CDeviceProbe();
  CDeviceProbe(const CDeviceProbe&) = delete;
  CDeviceProbe& operator=(const CDeviceProbe&) = delete;

  // ---- probe settings record ----
  // The record; the GUI thread writes it directly only to reset it and to add KVX search ranges.
  QUORIX_SETTINGS* GetQuorixSettings() { return &m_quorixSettings; }
  // The record's XML text, rewritten after every numeric change and after Configure.
  const char* GetQuorixSettingsText() const { return m_quorixSettingsText; }
  // Closing or creating a project: defaults, their text, and an empty open-command list.
  void ResetQuorixSettings();
  // Project.AddKVXSearchRange: 0, or -1 with "Could not add KVX search range. Buffer full.". Any thread:
  // the table is changed under its lock.
  int AddKVXSearchRange(U64 start, U64 size);
  // A copy of the KVX search ranges taken under the table's lock, for a KVX start on the probe thread.
  std::vector<KVX_SEARCH_RANGE> GetKVXSearchRanges() const;

  int Configure(const char* xmlText);
  int SetConfigParam(DEV_CONFIG_PARAMS id, I64 value);
  int SetConfigParam(DEV_CONFIG_PARAMS id, const char* value);
  // GUI side: schedule the setters as jobs. 0 scheduled, -1 not.
  int SetConfigParamAsync(DEV_CONFIG_PARAMS id, I64 value);
  int SetConfigParamStrAsync(DEV_CONFIG_PARAMS id, const char* text);
  // Empties a text parameter (the host name), which SetConfigParamStrAsync refuses to do. 0 scheduled, -1
  // not.
  int ClearConfigParamStrAsync(DEV_CONFIG_PARAMS id);

  void UpdateHWCapabilityFlags();
  void ResetHWCapabilityFlags();
  int ReadBMACapability();
  bool ReadSWOTraceCapability();
  bool ReadStreamingTraceCapability();
  bool ReadPowerTraceCapability();
  U8 GetHWCapabilityFlag(U32 flag) const { return flag < DEVICE_HW_CAP_COUNT ? m_hwCaps[flag].load() : 0; }
  // A feature found unusable (a failed trace start) until the capabilities are read again.
  void SetHWCapabilityFlag(U32 flag, U8 value) {
    if (flag < DEVICE_HW_CAP_COUNT) m_hwCaps[flag].store(value);
  }

  void SetErrorMsg(DEVICE_ERR_MSGS id, const char* text);
  const char* GetErrorMsg(DEVICE_ERR_MSGS id) const;

  // Interface speed in Hz as last read back from the probe; 0xFFFF adaptive.
  I32 GetCurrentSpeed() const { return m_currentSpeed.load(); }

  // The fields behind the system variables of the interface speed and the JTAG scan-chain position and
  // length: the variables read and write them in place, so they are never copies that go stale.
  I32* GetTIFSpeedField() { return &m_quorixSettings.Speed; }
  U32* GetTIFScanChainPosField() { return &m_tifScanChainPos; }
  U32* GetTIFScanChainLenField() { return &m_tifScanChainLen; }

  // ---- connection ----
  int SelectHostIF();
  int ConnectSimple();
  int Connect(CONNECT_MODES mode);
  int FinishConnect(CONNECT_MODES mode);
  int Disconnect();

  // ---- probe commands ----
  int ExecQuorixCmd(const char* command, U32 answerSize, char* answer, U8 logSuccess);
  int ExecQuorixCmdAsync(const char* command, U8 logSuccess);
  int ExecQuorixScript(const char* path);
  int SetSuppressDeviceSelectionDialog(bool suppress);
  // The process-wide open-command list; any thread.
  static void AddCmdUponQuorixOpen(const QUORIX_OPEN_CMD& entry);
  static void ClearCmdUponQuorixOpen();
  static std::vector<QUORIX_OPEN_CMD> GetCmdsUponQuorixOpen();
  // Loader-selection commands of a flash-loader text, appended to list: 0, -3 empty text, -2 the last bad
  // item's bank address is not an integer, -1 the last bad item did not split at "=" into two pieces.
  static int ParseFlashLoaderText(const char* text, std::vector<std::string>* list);
  int ApplyFlashLoader(const QUORIX_SETTINGS* record);

  // ---- byte order ----
  void ApplyDataEndianess(ENDIAN endian);
  void UpdateEndianess();
  ENDIAN GetDataEndianess() const { return ENDIAN(m_dataEndian.load()); }
  ENDIAN GetInstEndianess() const { return ENDIAN(m_instEndian.load()); }

  // ---- log front ends (any thread) ----
  void LogDebugMsg(const char* text);
  void LogInfoMsg(const char* text);
  void LogWarnMsg(const char* text);
  void LogErrorMsg(const char* text);
  void LogAPICall(const char*) {}
  // Debug lines and warnings are produced only with a log file or the option "debug".
  static bool AreDebugLinesOn();

  // ---- probe library, probe and device information ----
  void UpdateQuorixLibVersion();
  void UpdateQuorixLibPath();
  void UpdateQuorixFirmwareStr();
  void UpdateQuorixSerialNo();
  void UpdateQuorixNumDevices();
  void UpdateQuorixFuncPtrs();
  void UpdateQuorixWebserverURL();
  int UpdateDeviceInfo();
  void UpdateRamAreaInfo(const QUORIXARM_DEVICE_INFO* record);
  void UpdateFlashAreaInfo(const QUORIXARM_DEVICE_INFO* record);
  void UpdateMemZones();
  void UpdateSupportedCoresList();
  int GetDeviceInfo(const char* deviceName, U64* coreId);
  // Lists the probes on the given host interfaces into list (room for DEVICE_MAX_PROBES records): their
  // number, 0 while the probe is open. GUI thread.
  int EnumerateProbes(U32 hostInterfaces, QUORIXARM_EMU_CONNECT_INFO* list);
  // The web control panel's port for what function 33 reported: the port, or -1 to leave the address.
  static int WebserverPort(U32 libVersion, U16 reportedPort);

  U32 GetQuorixLibVersion() const { return m_libVersion; }
  const char* GetQuorixLibPath() const { return m_libPath; }
  U32 GetQuorixSerialNo() const { return m_serialNo; }
  const char* GetQuorixFirmwareStr() const { return m_firmware; }
  I32 GetQuorixNumDevices() const { return m_numDevices; }
  void* GetQuorixFuncPtr(U32 which) const {
    return which < DEVICE_LIB_FUNC_COUNT ? m_libFuncs[which].load() : nullptr;
  }
  const char* GetQuorixWebserverURL() const { return m_webserverURL; }
  U64 GetDeviceRamAddr() const { return m_deviceRamAddr; }
  U32 GetCoreId() const { return m_coreId; }
  I32 GetCoreFamily() const { return m_coreFamily; }
  const char* GetCoreName() const { return m_coreName; }
  U32 GetNumRamAreas() const { return m_numRamAreas; }
  const DEVICE_MEM_AREA* GetRamAreas() const { return m_ramAreas; }
  U32 GetNumFlashAreas() const { return m_numFlashAreas; }
  const DEVICE_MEM_AREA* GetFlashAreas() const { return m_flashAreas; }
  U32 GetNumMemZones() const { return m_numMemZones; }
  const char* GetMemZoneName(U32 index) const { return index < m_numMemZones ? m_memZoneNames[index] : ""; }
  U32 GetNumSupportedCores() const { return m_numSupportedCores; }
  const U32* GetSupportedCores() const { return m_supportedCores; }

 protected:
  // ---- what the probe thread provides ----
  virtual bool IsConnected() const = 0;
  virtual bool IsTargetHalted() = 0;
  virtual void ResetSessionState() = 0;
  virtual int ScheduleJob(DEVICE_JOB* job, U32 prio, U64* pId) = 0;
  // Marks the target running, so that its halt state is polled.
  virtual void MarkRunning() = 0;
  virtual void SetConnectedFlag(bool connected) = 0;
  virtual bool IsConnectionLost() const = 0;
  // Clears connected, connection lost and source step in progress.
  virtual void ClearConnectionFlags() = 0;
  // Set by a connection in CM_DOWNLOAD_RESET mode: the next plain halt reports a reset.
  virtual void SetResetPending(bool pending) = 0;

  // Operations of the streaming, trace and breakpoint parts of the probe thread; the defaults serve
  // until those exist.
  // Stops KVX, HSS, SWO trace on all channels and simple trace before the probe is closed.
  virtual void StopStreams() {}
  virtual int SetBreakpoint(U64 address, BP_STATES state, BP_TYPES type);
  virtual int TurnOnTargetPower();

  // The library's command and open calls, which tests watch.
  virtual int LibExecCommand(const char* command, char* answer, int answerSize);
  virtual const char* LibOpen();

  QUORIX_SETTINGS m_quorixSettings;
  // Guards the KVX search-range table and its count (a leaf): the GUI thread appends while the probe thread
  // may be reading them for a KVX start.
  mutable QMutex m_kvxRangeMutex;
  char m_quorixSettingsText[QUORIX_SETTINGS_TEXT_SIZE];
  // The power-trace capabilities read at the connection; probe thread.
  QUORIX_POWERTRACE_CAPS m_powerTraceCaps = {sizeof(QUORIX_POWERTRACE_CAPS), 0, 0};

 private:
  void RewriteSettingsText();
  void ApplySpeedToProbe();
  void ReadSpeedBack();
  void SetEndianess(ENDIAN data, ENDIAN inst);
  void ClearDeviceItems();
  void UpdateAreaInfo(const QUORIXARM_MEM_AREA* table, DEVICE_MEM_AREA* areas, std::atomic<U32>* count);
  int ExecOpenCommands(U8 beforeOpen);
  int ExecNamedCommand(I32 nameIndex, const char* value, U32 answerSize, bool logSuccess);
  static void OnLibLog(const char* text);
  static void OnLibWarn(const char* text);
  static void OnLibError(const char* text);
  void PostLog(const char* text, MSG_FLAGS flags);
  // SuppressLog is read by every thread that logs.
  bool IsLogSuppressed() const;

  std::atomic<U8> m_hwCaps[DEVICE_HW_CAP_COUNT];
  char m_errorMsgs[DEVICE_ERR_MSG_COUNT][DEVICE_ERR_MSG_SIZE] = {};
  std::atomic<I32> m_currentSpeed{0};
  U32 m_tifScanChainPos = 0;
  U32 m_tifScanChainLen = 0;
  std::atomic<I32> m_dataEndian{0};
  std::atomic<I32> m_instEndian{0};

  U32 m_libVersion = 0;
  char m_libPath[2048] = {};
  U32 m_serialNo = 0;
  char m_firmware[256] = {};
  I32 m_numDevices = 0;
  std::atomic<void*> m_libFuncs[DEVICE_LIB_FUNC_COUNT] = {};
  char m_webserverURL[2048] = {};
  U64 m_deviceRamAddr = ~0ull;
  U32 m_coreId = 0;
  I32 m_coreFamily = 0;
  char m_coreName[32] = {};
  DEVICE_MEM_AREA m_ramAreas[DEVICE_MAX_MEM_AREAS] = {};
  std::atomic<U32> m_numRamAreas{0};
  DEVICE_MEM_AREA m_flashAreas[DEVICE_MAX_MEM_AREAS] = {};
  std::atomic<U32> m_numFlashAreas{0};
  char m_memZoneNames[DEVICE_MAX_MEM_ZONES][DEVICE_MEM_ZONE_NAME_SIZE] = {};
  std::atomic<U32> m_numMemZones{0};
  U32 m_supportedCores[DEVICE_MAX_SUPPORTED_CORES] = {};
  std::atomic<U32> m_numSupportedCores{0};
};
