// The native RTOS-awareness plug-in: a shared library with the four exports PLUGIN_SetAPI, PLUGIN_GetAPI,
// PLUGIN_GetVersion and PLUGIN_GetName, the table of entries it fills (OS_PLUGIN_API), the registry of the
// loaded one (path, name, version, loaded flag, last error) and the start and end of its debug session.
// At most one is loaded at a time. GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>

// The registry's key of the native RTOS plug-in (PLUGIN_TYPES 1).
constexpr int OS_PLUGIN_TYPE = 1;

// The plug-in's table: the host writes the count (11) and zeroes the rest before PLUGIN_GetAPI; an entry
// left null is absent and never called.
struct OS_PLUGIN_API {
  uint32_t Count;
  uint32_t Reserved;
  void* apReserved[4];  // entries 0 to 3: part of the layout, never called
  int (*GetTaskRegs)(uint32_t taskId, char* coreName, uint8_t* values, uint8_t* status, const char* regNames,
                     uint32_t numRegs);
  int (*OnInit)();
  int (*OnDebugStart)();
  int (*OnDebugEnd)();
  int (*OnUpdate)(int userData);
  int (*pfGetContextSwitchInfo)(void* info);
  int (*GetTaskRegsV2)(uint32_t taskId, char* coreName, uint8_t* values, uint8_t* status,
                       const char* regNames, uint32_t numRegs);
};
static_assert(sizeof(OS_PLUGIN_API) == 8 + 11 * 8, "OS_PLUGIN_API size");
static_assert(offsetof(OS_PLUGIN_API, OnInit) == 8 + 5 * 8, "OS_PLUGIN_API layout");

// The host's table handed to PLUGIN_SetAPI: the count (17) and the entries, in this order: GetSymInfo,
// ReadMem, GetListView, GetVar, AddColumn, AddRow, RemoveAllRows, RemoveColumn, RemoveRow, GetValue,
// GetNumColumns, FindColumn, GetNumRows, SetValue, SetIcon, SetColumnWidth, SetSelectedRow.
struct DEBUGGER_API {
  uint32_t Count;
  uint32_t Reserved;
  void* apEntries[17];
};
static_assert(sizeof(DEBUGGER_API) == 8 + 17 * 8, "DEBUGGER_API size");

// Loads the library and exchanges the tables; true when the plug-in is loaded. A loaded plug-in starts
// without a session, so that the next OSPlugin_OnDebugStart reaches it. On failure the reason is the
// registry's last error (OSPlugin_GetLastError) and a warning in the log.
bool OSPlugin_Load(const QString& path);
// Unloads the library of the type, empties its registry entries and logs "Plugin unloaded." to the log file;
// the library loader's answer.
bool OSPlugin_Unload(int type);
// OSPlugin_Unload of the RTOS plug-in, then the whole registry emptied; true.
bool OSPlugin_UnloadAll();
bool OSPlugin_IsLoaded();
// The table the loaded plug-in filled; every entry null while none is loaded.
const OS_PLUGIN_API* OSPlugin_GetAPI();
// The registry's reason of the last failed load of the type; empty when none was recorded.
QString OSPlugin_GetLastError(int type = OS_PLUGIN_TYPE);

// The registry's name and version of the type, recorded also by a load that failed after reading them.
QString OSPlugin_GetName(int type = OS_PLUGIN_TYPE);
int OSPlugin_GetVersion(int type = OS_PLUGIN_TYPE);
// The registry's name of the loaded plug-in; empty when no native RTOS-awareness plug-in is loaded.
QString OSPlugin_GetLoadedName();
// The start of debugging reaches the plug-in once per session: the first call sets the mark and calls
// OnDebugStart, later calls return 0 until OSPlugin_OnDebugEnd clears the mark. -1 when the entry is absent.
int OSPlugin_OnDebugStart();
// Whether OnDebugStart was let through since the last OSPlugin_OnDebugEnd.
bool OSPlugin_IsDebugSessionStarted();
int OSPlugin_OnDebugEnd();

// The plug-in's calls, each logged to the log file with its result; -1 when the entry is absent.
int OSPlugin_CallUpdate(int userData);
// GetTaskRegsV2, then GetTaskRegs when that is absent or fails: 0 when one delivered the registers.
int OSPlugin_GetTaskRegs(uint32_t taskId, char* coreName, uint8_t* values, uint8_t* status,
                         const char* regNames, uint32_t numRegs);
// The answer pfGetContextSwitchInfo fills: the number of addresses, then up to 100 code addresses.
struct OS_CONTEXT_SWITCH_INFO {
  uint32_t Count;
  uint32_t Reserved;
  uint64_t Addresses[100];
};
static_assert(sizeof(OS_CONTEXT_SWITCH_INFO) == 8 + 100 * 8, "OS_CONTEXT_SWITCH_INFO size");
// The code addresses at which tasks switch, at most 100 whatever count the plug-in claims: 0, or the
// plug-in's failure (-1 when absent).
int OSPlugin_GetContextSwitchInfo(QList<uint64_t>* addresses);
