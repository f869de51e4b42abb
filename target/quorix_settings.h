// The probe settings record: how to reach the probe, which device and core to use and how the target
// interface is driven; its default values, the ids through which it changes and its XML text form.
#pragma once

#include <cstddef>

#include "foundation/types.h"
#include "target/device_types.h"

// Ids of DEV_CONFIG_PARAMS. Id 22 names nothing: the setters refuse it like any unknown id.
constexpr DEV_CONFIG_PARAMS DCP_DEVICE_INDEX = DEV_CONFIG_PARAMS(0);
constexpr DEV_CONFIG_PARAMS DCP_CORE_INDEX = DEV_CONFIG_PARAMS(1);
constexpr DEV_CONFIG_PARAMS DCP_USB_SERIAL_NO = DEV_CONFIG_PARAMS(2);
constexpr DEV_CONFIG_PARAMS DCP_USE_SERIAL_NO = DEV_CONFIG_PARAMS(3);
constexpr DEV_CONFIG_PARAMS DCP_CONNECT_MODE = DEV_CONFIG_PARAMS(4);
constexpr DEV_CONFIG_PARAMS DCP_TARGET_IF = DEV_CONFIG_PARAMS(5);
constexpr DEV_CONFIG_PARAMS DCP_SPEED = DEV_CONFIG_PARAMS(6);
constexpr DEV_CONFIG_PARAMS DCP_USE_MAX_SPEED = DEV_CONFIG_PARAMS(7);
constexpr DEV_CONFIG_PARAMS DCP_USE_ADAPTIVE = DEV_CONFIG_PARAMS(8);
constexpr DEV_CONFIG_PARAMS DCP_ENDIAN = DEV_CONFIG_PARAMS(9);
constexpr DEV_CONFIG_PARAMS DCP_DR_PRE = DEV_CONFIG_PARAMS(10);
constexpr DEV_CONFIG_PARAMS DCP_IR_PRE = DEV_CONFIG_PARAMS(11);
constexpr DEV_CONFIG_PARAMS DCP_MULTIPLE_TARGETS = DEV_CONFIG_PARAMS(12);
constexpr DEV_CONFIG_PARAMS DCP_RESERVED_13 = DEV_CONFIG_PARAMS(13);
constexpr DEV_CONFIG_PARAMS DCP_KVX_CB_ADDR = DEV_CONFIG_PARAMS(14);
constexpr DEV_CONFIG_PARAMS DCP_NUM_KVX_SEARCH_RANGES = DEV_CONFIG_PARAMS(15);
constexpr DEV_CONFIG_PARAMS DCP_SUPPRESS_LOG = DEV_CONFIG_PARAMS(16);
constexpr DEV_CONFIG_PARAMS DCP_SEMIHOST_BP_ADDR = DEV_CONFIG_PARAMS(17);
constexpr DEV_CONFIG_PARAMS DCP_HOST_NAME = DEV_CONFIG_PARAMS(18);
constexpr DEV_CONFIG_PARAMS DCP_DEVICE_NAME = DEV_CONFIG_PARAMS(19);
constexpr DEV_CONFIG_PARAMS DCP_SCRIPT_FILE = DEV_CONFIG_PARAMS(20);
constexpr DEV_CONFIG_PARAMS DCP_LOG_FILE = DEV_CONFIG_PARAMS(21);
constexpr DEV_CONFIG_PARAMS DCP_FLASH_LOADER = DEV_CONFIG_PARAMS(23);

// Host interfaces of ConnectMode.
enum : I32 {
  QUORIX_CONNECT_USB = 1,
  QUORIX_CONNECT_IP = 2,
};

constexpr U32 QUORIX_SETTINGS_TEXT_SIZE = 2048;
constexpr U32 QUORIX_MAX_KVX_SEARCH_RANGES = 50;
constexpr I32 QUORIX_SPEED_ADAPTIVE = 0xFFFF;

struct KVX_SEARCH_RANGE {
  U64 start;
  U64 size;
};

struct QUORIX_SETTINGS {
  I32 DeviceIndex;  // -1 none
  I32 CoreIndex;
  I32 USBSerialNo;
  I32 UseSerialNo;
  I32 ConnectMode;  // QUORIX_CONNECT_
  I32 TargetIF;     // 0 JTAG, 1 SWD
  I32 Speed;        // Hz; 0 automatic, 0xFFFF adaptive
  I32 UseMaxSpeed;
  I32 UseAdaptive;
  I32 Endian;  // ENDIAN
  I32 DRPre;
  I32 IRPre;
  I32 MultipleTargets;
  I32 Reserved13;
  U64 KVXCtrlBlockAddr;  // all ones when unknown
  I32 NumKVXSearchRanges;
  I32 SuppressLog;
  U64 SemihostBPAddr;  // all ones for none
  char HostName[256];
  char DeviceName[256];
  char ScriptFile[2048];
  char LogFile[2048];
  KVX_SEARCH_RANGE KVXSearchRanges[QUORIX_MAX_KVX_SEARCH_RANGES];
  char FlashLoader[1024];
};
static_assert(sizeof(QUORIX_SETTINGS) == 6512, "QUORIX_SETTINGS layout");
static_assert(offsetof(QUORIX_SETTINGS, KVXCtrlBlockAddr) == 56 &&
                  offsetof(QUORIX_SETTINGS, HostName) == 80 &&
                  offsetof(QUORIX_SETTINGS, KVXSearchRanges) == 4688,
              "QUORIX_SETTINGS field offsets");

extern const QUORIX_SETTINGS QuorixSettingsDefault;

// Writes the XML text of a record into out (QUORIX_SETTINGS_TEXT_SIZE bytes). 0, or -1 for a null
// argument or a text that would not fit (out is then empty).
int WriteQuorixSettings(const QUORIX_SETTINGS* record, char* out);

// The values a settings text carries, as the reader applies them. Missing elements and unreadable
// numbers hold the reader's defaults; a missing "HostName" leaves HostNamePresent false.
struct QUORIX_SETTINGS_TEXT {
  U64 ConnectMode;
  U64 TargetIF;
  U64 USBSerialNo;
  U64 UseSerialNo;
  U64 CoreIndex;
  U64 Endian;
  U64 DRPre;
  U64 IRPre;
  U64 MultipleTargets;
  U64 SpeedKHz;
  U64 UseAdaptive;
  U64 UseMaxSpeed;
  bool HostNamePresent;
  char HostName[256];
  char DeviceName[256];  // double quotes removed; empty when missing
};

// Reads a settings text (null or broken: all defaults). 0 when the text parsed, -1 otherwise.
int ReadQuorixSettingsText(const char* xmlText, QUORIX_SETTINGS_TEXT* out);

// The speed element's text for a speed in kHz: "Automatic" for 0, "Adaptive" for 0xFFFF, "0" for a
// negative value, else the decimal number.
const char* QuorixSettings_SpeedText(I32 kHz, char* out16);
