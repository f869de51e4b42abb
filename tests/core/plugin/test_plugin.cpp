// A small core support plug-in for the bridge's tests. Its answers are steered through the exported
// control record, which a test reaches by loading the same library (one shared copy per process).
#include <cstring>

#include "core/core_plugin_api.h"

#ifndef TEST_PLUGIN_API_SIZE
// Plays the part of a core support plug-in whose behaviour a test sets at run time. The host
// obtains the function table through CORE_PLUGIN_GetAPI and hands over its own through
// CORE_PLUGIN_SetAPI. The entry points share g_control: results to return, entries to leave out
// and register data go in, while call counts, the last configuration and the host table come out.
// TestPlugin_Reset restores the defaults between tests.
#define TEST_PLUGIN_API_SIZE CORE_PLUGIN_API_SIZE
#endif

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

// Zero is the normal case throughout the switches: result fields are returned as they are, and a
// non-zero No... field withholds an entry or an answer.
struct TEST_PLUGIN_CONTROL {
  int GetApiResult;
  int SetApiResult;
  int InitResult;
  int NoInit;
  int NoStaticInfo;
  int StaticInfoResult;
  int NoMappingPrefix;
  int ReconfigureResult;
  int InitCalls;
  int SetApiCalls;
  CORE_STATIC_INFO Info;
  CORE_STATIC_INFO ReconfiguredInfo;
  CORE_CONFIG LastConfig;
  const CORE_PLUGIN_HOST_API* pHost;
};

namespace {

TEST_PLUGIN_CONTROL g_control;

void Defaults() {
  std::memset(&g_control, 0, sizeof g_control);
  CORE_STATIC_INFO& i = g_control.Info;
  i.PointerSize = 4;
  i.AddrSize = 4;
  i.RegCount = 20;
  i.RegSize = 4;
  i.PCRegSize = 4;
  i.SPRegSize = 4;
  i.InstAlignment = 2;
  i.MinInstLen = 2;
  i.MaxInstLen = 4;
  i.MaxMnemonicLen = 8;
  // Follows from GetProbeRegIndex: 2 * 19 + 2 = 40.
  i.MaxProbeRegIndex = 40;  // register 19 maps to it
  i.MaxUnwindRegIndex = 15;
  i.RegBitmapLen = 3;
  i.SPRegIndex = 13;
  i.LRRegIndex = 14;
  i.PCRegIndex = 15;
  // Both records start equal, so a reconfiguration changes nothing until a test edits this one.
  g_control.ReconfiguredInfo = i;
}

// Fills the record while the library loads, so the plug-in answers sensibly even before a test
// calls TestPlugin_Reset.
struct AUTO_DEFAULTS {
  AUTO_DEFAULTS() { Defaults(); }
} g_autoDefaults;

int Init(const CORE_CONFIG* config) {
  ++g_control.InitCalls;
  if (config) g_control.LastConfig = *config;
  return g_control.InitResult;
}

int Reconfigure(const CORE_CONFIG* config) {
  if (config) g_control.LastConfig = *config;
  // A refused reconfiguration leaves the static data alone, though the configuration has been
  // recorded by then.
  if (g_control.ReconfigureResult == 0) g_control.Info = g_control.ReconfiguredInfo;
  return g_control.ReconfigureResult;
}

int GetStaticInfo(CORE_STATIC_INFO* info, uint32_t size) {
  if (!info || size != sizeof(CORE_STATIC_INFO)) return -1;
  *info = g_control.Info;
  return g_control.StaticInfoResult;
}

// Debugger register i is probe register 2i + 2: the highest register lands on the highest index.
int32_t GetProbeRegIndex(uint32_t reg) {
  return reg < g_control.Info.RegCount ? static_cast<int32_t>(2 * reg + 2) : -1;
}

// Returns the prefix length, or 0 for none. Two bytes are the minimum, for the character and its
// terminator.
int GetMappingSymbolPrefix(char* text, uint32_t size) {
  if (g_control.NoMappingPrefix || !text || size < 2) return 0;
  std::strcpy(text, "$");
  return 1;
}

int TranslateMappingSymbol(const char* name, uint8_t* isData, char* text, uint32_t size) {
  if (!name || name[0] != '$') return -1;
  // The letter must end the name or be followed by a dot: $d and $d.1 are data, $dx is refused.
  const bool data = name[1] == 'd' && (name[2] == 0 || name[2] == '.');
  const bool code = (name[1] == 't' || name[1] == 'a') && (name[2] == 0 || name[2] == '.');
  if (!data && !code) return -1;
  if (isData) *isData = data ? 1 : 0;
  if (text && size) {
    std::strncpy(text, data ? "data" : name[1] == 't' ? "thumb" : "arm", size - 1);
    text[size - 1] = 0;
  }
  return 0;
}

int GetProgramInfo(uint32_t size, const uint8_t* header, uint32_t* dataEndian, int32_t* codeEndian) {
  if (size != 52 || !header) return -1;
  const int big = header[5] == 2;
  if (dataEndian) *dataEndian = big;
  if (codeEndian) *codeEndian = big;
  return 0;
}

}  // namespace

TEST_EXPORT TEST_PLUGIN_CONTROL* TestPlugin_GetControl() { return &g_control; }
TEST_EXPORT void TestPlugin_Reset() { Defaults(); }

// The entries are filled only once both checks pass; a withheld one keeps whatever the host put
// there.
TEST_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, uint32_t size, uint32_t) {
  // A plug-in built for another table size refuses the host's table.
  if (!api || size != TEST_PLUGIN_API_SIZE) return 1;
  if (g_control.GetApiResult) return g_control.GetApiResult;
  if (!g_control.NoInit) api->pfInit = Init;
  api->pfReconfigure = Reconfigure;
  if (!g_control.NoStaticInfo) api->pfGetStaticInfo = GetStaticInfo;
  api->pfGetProbeRegIndex = GetProbeRegIndex;
  api->pfGetMappingSymbolPrefix = GetMappingSymbolPrefix;
  api->pfTranslateMappingSymbol = TranslateMappingSymbol;
  api->pfGetProgramInfo = GetProgramInfo;
  return 0;
}

TEST_EXPORT int CORE_PLUGIN_SetAPI(const CORE_PLUGIN_HOST_API* host, uint32_t size) {
  // Counted before the size check, so refused calls show up too.
  ++g_control.SetApiCalls;
  if (size != CORE_PLUGIN_HOST_API_SIZE) return 1;
  g_control.pHost = host;
  return g_control.SetApiResult;
}

TEST_EXPORT uint32_t CORE_PLUGIN_GetVersion() { return 10000; }

#ifndef TEST_PLUGIN_OMIT_GETNAME
TEST_EXPORT const char* CORE_PLUGIN_GetName() { return "Test core support"; }
#endif
