// What the probe thread knows of the probe library, the probe and the target device, and the list of
// probes connected to the host.
#include <dlfcn.h>

#include <cstring>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "target/device_event.h"
#include "target/device_probe.h"

namespace {

// Copies at most max characters and then writes the terminator, so dst must hold max + 1 bytes;
// callers pass the array size less one. src must not be null but needs no terminator within max.
void CopyMax(char* dst, const char* src, size_t max) {
  const size_t n = strnlen(src, max);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Leaves the text as it is when the word does not occur; text must be terminated for strstr.
void CutAt(char* text, const char* word) {
  if (char* p = strstr(text, word)) *p = '\0';
}

// Run before each query, so that members the library leaves alone read as zero or null, which the
// name test in UpdateDeviceInfo relies on.
void PrepareDeviceRecord(QUORIXARM_DEVICE_INFO* record) {
  memset(record, 0, sizeof *record);
  record->SizeOfStruct = QUORIXARM_DEVICE_INFO_SIZE;
}

bool IsSupportedCoreFamily(I32 family) {
  switch (family) {
    case 1:
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 19:
    case 20:
      return true;
    default:
      return false;
  }
}

// The top byte of the core id, taken as signed: 0x0E000000 gives 14, while 0xFF000000 gives -1,
// which IsSupportedCoreFamily turns down.
I32 CoreFamilyOf(U32 coreId) { return static_cast<I8>(coreId >> 24); }

}  // namespace

void CDeviceProbe::UpdateQuorixLibVersion() { m_libVersion = QUORIXARM_GetDLLVersion(); }

void CDeviceProbe::UpdateQuorixLibPath() {
  // The module that holds the library's code: a shared library, or the program when linked in.
  Dl_info info;
  memset(&info, 0, sizeof info);
  // dladdr returns 0 when no loaded object holds the address; m_libPath then keeps its former
  // text.
  if (dladdr(reinterpret_cast<void*>(&QUORIXARM_Open), &info) && info.dli_fname) {
    CopyMax(m_libPath, info.dli_fname, sizeof m_libPath - 1);
    for (char* p = m_libPath; *p; ++p) {
      if (*p == '\\') *p = '/';
    }
  }
}

void CDeviceProbe::UpdateQuorixFirmwareStr() {
  char text[256];
  memset(text, 0, sizeof text);
  QUORIXARM_GetFirmwareString(text, sizeof text);
  text[sizeof text - 1] = '\0';
  CutAt(text, "compiled");
  // Copies the full member size whatever the text length, so m_firmware must not be larger than
  // the local buffer of 256 bytes.
  memcpy(m_firmware, text, sizeof m_firmware);
}

void CDeviceProbe::UpdateQuorixSerialNo() { m_serialNo = static_cast<U32>(QUORIXARM_GetSN()); }

// Index -1 without a record asks for the number of devices, which UpdateSupportedCoresList also
// uses as its loop bound.
void CDeviceProbe::UpdateQuorixNumDevices() { m_numDevices = QUORIXARM_DEVICE_GetInfo(-1, nullptr); }

// Every slot is emptied before the look-ups, so a user must be ready to load null. Run this before
// UpdateQuorixWebserverURL, which otherwise finds no function and takes the default port.
void CDeviceProbe::UpdateQuorixFuncPtrs() {
  for (auto& fn : m_libFuncs) fn.store(nullptr);
  m_libFuncs[DEVICE_LIB_FUNC_ENDIAN].store(QUORIX_GetpFunc(QUORIX_IFUNC_GET_ENDIAN_BITS));
  m_libFuncs[DEVICE_LIB_FUNC_BMA].store(QUORIX_GetpFunc(QUORIX_IFUNC_GET_BMA_CAP));
  m_libFuncs[DEVICE_LIB_FUNC_WEBSERVER].store(QUORIX_GetpFunc(QUORIX_IFUNC_GET_WEBSERVER));
  m_libFuncs[DEVICE_LIB_FUNC_STOP_NOTIFY].store(QUORIX_GetpFunc(QUORIX_IFUNC_SET_STOP_NOTIFY));
}

// A reported port wins over any version rule. With port 0, versions 62005 and 62100 give the
// default port, while 62006 and 62102 give -1, meaning no panel address.
int CDeviceProbe::WebserverPort(U32 libVersion, U16 reportedPort) {
  if (reportedPort != 0) return reportedPort;
  // Older libraries and two known releases report no port although the panel listens on the default.
  if (libVersion == 62100 || libVersion == 62101 || libVersion < 62006) return DEVICE_WEBSERVER_DEFAULT_PORT;
  return -1;
}

void CDeviceProbe::UpdateQuorixWebserverURL() {
  // The default stands only when the library offers no query function; with one, its answer
  // replaces the default, even an answer of 0.
  U16 port = DEVICE_WEBSERVER_DEFAULT_PORT;
  auto fn = reinterpret_cast<int (*)(QUORIX_WEBSERVER_INFO*)>(m_libFuncs[DEVICE_LIB_FUNC_WEBSERVER].load());
  if (fn) {
    QUORIX_WEBSERVER_INFO info;
    memset(&info, 0, sizeof info);
    info.SizeOfStruct = sizeof info;
    fn(&info);
    port = info.Port;
  }
  // Asks the library itself while m_libVersion is still 0, so the result does not depend on
  // UpdateQuorixLibVersion having run.
  const int p = WebserverPort(m_libVersion ? m_libVersion : QUORIXARM_GetDLLVersion(), port);
  if (p < 0) return;
  Util_SNPrintf(m_webserverURL, sizeof m_webserverURL, "http://127.0.0.1:%d", p);
}

void CDeviceProbe::ClearDeviceItems() {
  m_coreName[0] = '\0';
  m_coreId = 0;
  m_coreFamily = 0;
  // All ones stands for an unknown RAM address, since 0 is a value a device record can hold.
  m_deviceRamAddr = ~0ull;
}

// Resolves the configured device to a database record and takes over its name, core and memory
// areas. An index of 0 or more wins over the name; the name is looked up only when the index is
// negative. Returns 0, or -1 when nothing was found.
int CDeviceProbe::UpdateDeviceInfo() {
  QUORIX_SETTINGS& s = m_quorixSettings;
  // Cleared before any look-up, so that a failure does not leave the core and RAM address of the
  // device chosen before.
  ClearDeviceItems();
  if (s.DeviceIndex < 0) {
    s.DeviceIndex = s.DeviceName[0] ? QUORIXARM_DEVICE_GetIndex(s.DeviceName) : -1;
    if (s.DeviceIndex < 0) {
      if (s.DeviceName[0]) {
        char line[512];
        LogErrorMsg(Msg_Format(89, line, sizeof line, s.DeviceName));
      }
      return -1;
    }
  }
  QUORIXARM_DEVICE_INFO record;
  PrepareDeviceRecord(&record);
  if (QUORIXARM_DEVICE_GetInfo(s.DeviceIndex, &record) < 0) {
    // An index the database does not hold: nothing to describe.
    char index[16];
    Util_SNPrintf(index, sizeof index, "%d", s.DeviceIndex);
    char line[512];
    LogErrorMsg(Msg_Format(89, line, sizeof line, s.DeviceName[0] ? s.DeviceName : index));
    UpdateRamAreaInfo(nullptr);
    UpdateFlashAreaInfo(nullptr);
    return -1;
  }
  // The name in the settings is replaced by the database's own, so a device chosen by index gets a
  // name too.
  if (record.sName && record.sName[0])
    CopyMax(s.DeviceName, record.sName, sizeof s.DeviceName - 1);
  else
    strcpy(s.DeviceName, "Unspecified");
  m_deviceRamAddr = record.RAMAddr;
  m_coreId = record.Core;
  m_coreFamily = CoreFamilyOf(record.Core);
  char name[32];
  memset(name, 0, sizeof name);
  QUORIXARM_Core2CoreName(record.Core, name, sizeof name);
  name[sizeof name - 1] = '\0';
  // Copies the whole member from a zeroed buffer of 32 bytes, so m_coreName must not be larger
  // than that.
  memcpy(m_coreName, name, sizeof m_coreName);
  UpdateRamAreaInfo(&record);
  UpdateFlashAreaInfo(&record);
  return 0;
}

// Copies a table that ends at the first area of size 0 or at DEVICE_MAX_MEM_AREAS: sizes 0x20000,
// 0x8000, 0 give two areas. The count is 0 while entries change and is set last, so a count loaded
// meanwhile does not cover half-written entries.
void CDeviceProbe::UpdateAreaInfo(const QUORIXARM_MEM_AREA* table, DEVICE_MEM_AREA* areas,
                                  std::atomic<U32>* count) {
  count->store(0);
  if (!table) return;
  U32 n = 0;
  while (n < DEVICE_MAX_MEM_AREAS && table[n].Size != 0) {
    areas[n] = {table[n].Addr, table[n].Size};
    ++n;
  }
  count->store(n);
}

// A null record empties the list; the flash variant below does the same.
void CDeviceProbe::UpdateRamAreaInfo(const QUORIXARM_DEVICE_INFO* record) {
  UpdateAreaInfo(record ? record->aRAMArea : nullptr, m_ramAreas, &m_numRamAreas);
}

void CDeviceProbe::UpdateFlashAreaInfo(const QUORIXARM_DEVICE_INFO* record) {
  UpdateAreaInfo(record ? record->aFlashArea : nullptr, m_flashAreas, &m_numFlashAreas);
}

void CDeviceProbe::UpdateMemZones() {
  if (!IsConnected()) return;
  m_numMemZones.store(0);
  memset(m_memZoneNames, 0, sizeof m_memZoneNames);
  QUORIX_MEM_ZONE_INFO zones[DEVICE_MAX_MEM_ZONES];
  memset(zones, 0, sizeof zones);
  int n = QUORIX_GetMemZones(zones, DEVICE_MAX_MEM_ZONES);
  // The library reports every zone it has, also those that did not fit.
  if (n < 0) n = 0;
  if (n > static_cast<int>(DEVICE_MAX_MEM_ZONES)) n = DEVICE_MAX_MEM_ZONES;
  for (int i = 0; i < n; ++i) {
    // A zone without a name keeps its slot with an empty text, so positions still match the
    // library's order.
    if (zones[i].sName) CopyMax(m_memZoneNames[i], zones[i].sName, DEVICE_MEM_ZONE_NAME_SIZE - 1);
  }
  m_numMemZones.store(static_cast<U32>(n));
}

// Collects each distinct core id of a supported family once, in database order; the count is
// published only after the list is complete.
void CDeviceProbe::UpdateSupportedCoresList() {
  m_numSupportedCores.store(0);
  const int numDevices = QUORIXARM_DEVICE_GetInfo(-1, nullptr);
  U32 count = 0;
  for (int i = 0; i < numDevices; ++i) {
    if (count == DEVICE_MAX_SUPPORTED_CORES) {
      TargetToGUI_LogMsg("Internal error. supported cores list has insufficent size.", 0x44);
      break;
    }
    QUORIXARM_DEVICE_INFO record;
    PrepareDeviceRecord(&record);
    if (QUORIXARM_DEVICE_GetInfo(i, &record) < 0) continue;
    const U32 core = record.Core;
    if (!IsSupportedCoreFamily(CoreFamilyOf(core))) continue;
    bool known = false;
    for (U32 k = 0; k < count && !known; ++k) known = m_supportedCores[k] == core;
    if (known) continue;
    m_supportedCores[count++] = core;
  }
  m_numSupportedCores.store(count);
}

// Looks up any device by name without touching the current settings or the stored device data.
// coreId may be null and is not written on failure.
int CDeviceProbe::GetDeviceInfo(const char* deviceName, U64* coreId) {
  if (!deviceName) {
    LogWarnMsg("Invalid device name supplied to function GetDeviceInfo.");
    return -1;
  }
  const int index = deviceName[0] ? QUORIXARM_DEVICE_GetIndex(deviceName) : -1;
  QUORIXARM_DEVICE_INFO record;
  PrepareDeviceRecord(&record);
  if (index < 0 || QUORIXARM_DEVICE_GetInfo(index, &record) < 0) {
    char line[512];
    LogErrorMsg(Msg_Format(89, line, sizeof line, deviceName));
    return -1;
  }
  if (coreId) *coreId = record.Core;
  return 0;
}

// Fills list, which must have room for DEVICE_MAX_PROBES records, and opens each USB probe in turn
// to complete its record. A probe that cannot be selected or opened still counts in the result.
int CDeviceProbe::EnumerateProbes(U32 hostInterfaces, QUORIXARM_EMU_CONNECT_INFO* list) {
  if (!list) return -1;
  int n = QUORIXARM_EMU_GetList(static_cast<int>(hostInterfaces), list, DEVICE_MAX_PROBES);
  if (n <= 0) return n;
  // The library counts every probe it sees, also those beyond the records it was given.
  if (n > static_cast<int>(DEVICE_MAX_PROBES)) n = DEVICE_MAX_PROBES;
  // The loop below selects, opens and closes probes, which would disturb a connection in use, so
  // none is reported then.
  if (QUORIXARM_IsOpen()) return 0;
  static const char* const quietCommands[] = {"DisableAutoUpdateFW", "SuppressControlPanel",
                                              "SuppressBGThread", "SuppressEmuUSBDialog"};
  char answer[128];
  for (const char* command : quietCommands) QUORIXARM_ExecCommand(command, answer, sizeof answer);

  for (int i = 0; i < n; ++i) {
    QUORIXARM_EMU_CONNECT_INFO& r = list[i];
    if (r.Connection == QUORIX_HOSTIF_USB) {
      if (r.USBAddr != 0 || r.SerialNumber == 123456) {
        if (QUORIXARM_SelectUSB(static_cast<int>(r.USBAddr)) & 0x80) continue;
      } else if (QUORIXARM_EMU_SelectByUSBSN(r.SerialNumber) < 0) {
        continue;
      }
      if (QUORIXARM_Open()) continue;
      memset(r.acFWString, 0, sizeof r.acFWString);
      memset(r.acProduct, 0, sizeof r.acProduct);
      QUORIXARM_GetFirmwareString(r.acFWString, sizeof r.acFWString);
      QUORIXARM_EMU_GetProductName(r.acProduct, sizeof r.acProduct);
      r.acFWString[sizeof r.acFWString - 1] = '\0';
      r.acProduct[sizeof r.acProduct - 1] = '\0';
      memset(r.acNickName, 0, sizeof r.acNickName);
      U8 config[256];
      // Filled with 0xFF beforehand, so a read that delivers nothing looks like a probe without a
      // nickname at the test below.
      memset(config, 0xFF, sizeof config);
      QUORIXARM_ReadEmuConfigMem(config, 0, sizeof config);
      if (config[80] != 0xFF) {
        char nick[32];
        memcpy(nick, config + 80, 31);
        nick[31] = '\0';
        CopyMax(r.acNickName, nick, 31);
      }
      r.HWVersion = QUORIXARM_GetHardwareVersion();
      // Closed before the next probe is selected; left open, it would also make the next
      // enumeration stop at the IsOpen test.
      QUORIXARM_Close();
    }
    r.acFWString[sizeof r.acFWString - 1] = '\0';
    r.acProduct[sizeof r.acProduct - 1] = '\0';
    CutAt(r.acFWString, " compiled");
    CutAt(r.acProduct, " compiled");
  }
  return n;
}
