// The host side of the core support plug-in: which library file serves a core, the configuration block
// it receives, initialisation, reconfiguration and release under the device API lock, and the host
// function table through which the plug-in reaches program and target data.
#pragma once

#include <QString>
#include <QStringList>

#include "core/core_plugin_api.h"
#include "foundation/types.h"

int CorePlugin_GetDefaultFileName(U32 coreId, char* path);
int CorePlugin_GetConfiguredPath(U32 coreId, char* path);
int CorePlugin_ComparePaths(const char* a, const char* b);
int CorePlugin_AskForFile(char* path);
void CorePlugin_FillConfig(U32 coreId, CORE_PLUGIN_CONFIG* config);
int CorePlugin_CheckConfig(CORE_PLUGIN_CONFIG* config);
int CorePlugin_Init(CORE_PLUGIN_CONFIG* config);
int CorePlugin_Reconfigure();
int CorePlugin_Deinit();

bool CorePlugin_IsInitialized();
U32 CorePlugin_GetCurrentCoreId();
const char* CorePlugin_GetCurrentPath();
void CorePlugin_SetCurrentCoreId(U32 coreId);
void CorePlugin_SetCurrentPath(const char* path);
// Set from the main window's argument; while false no dialog may open.
void CorePlugin_SetInteractive(bool interactive);

// Seams to the layers above, which install them at start-up.
// The project's core plug-in path (Project.SetCorePlugin); empty when none.
void CorePlugin_SetProjectPath(const QString& path);
QString CorePlugin_GetProjectPath();
// The locate dialog: true and the chosen path when the user accepted.
typedef bool (*CORE_PLUGIN_ASK_FILE)(QString* path);
void CorePlugin_SetAskForFileHook(CORE_PLUGIN_ASK_FILE hook);
CORE_PLUGIN_ASK_FILE CorePlugin_GetAskForFileHook();
// Folders searched for the default plug-in file, in order; empty restores the built-in list (the
// installation's plug-in folder, the application folder and the build's plug-in output folder).
void CorePlugin_SetSearchDirs(const QStringList& dirs);
QStringList CorePlugin_GetSearchDirs(U32 coreFamily);

// The host function table and the disassembly-script hooks handed to the core layer.
const CORE_PLUGIN_HOST_API* CorePlugin_GetHostAPI();
const CORE_PLUGIN_DASM_HOOKS* CorePlugin_GetDasmHooks();
// The walk over the loaded disassembly scripts, installed by the script host above this layer; null (the
// start) lets no script answer. The two disassembly hooks call it on the GUI thread only: the script engine
// is not thread-safe, so a decode on the probe thread gets -1 and the plug-in's own answer. anyScripts, where
// given, tells cheaply whether a script is loaded at all, so that a long walk can skip the hooks.
void CorePlugin_SetDasmScriptHooks(const CORE_PLUGIN_DASM_HOOKS* hooks, int (*anyScripts)() = nullptr);
// False only where a call to the hooks on this thread is sure to answer -1 without side effects.
bool CorePlugin_DasmScriptsMayAnswer();

int CorePluginHost_GetMappingSymbolAt(uint64_t addr, const char** name, uint64_t* start, uint64_t* end);
int CorePluginHost_GetSymbolByAddr(uint64_t addr, const char** name, uint64_t* offset);
int CorePluginHost_GetPointedSymbol(uint64_t addr, const char** name, uint64_t* symbolAddr);
int CorePluginHost_ReadMem(uint64_t addr, uint32_t numBytes, void* data);
int CorePluginHost_ReadImage(uint64_t addr, uint32_t numBytes, void* data);
int CorePluginHost_GetFrameRegTables(CORE_FRAME_REGS** tables);
int CorePluginHost_ReadFrameReg(const int32_t* level, int32_t regIndex, int32_t numBytes, void* data);
int CorePluginHost_Log(const char* text, int32_t kind);
int CorePluginHost_FindCodeRange(uint64_t addr, uint64_t* start, uint64_t* end);
int CorePluginHost_PrintInstViaScript(uint64_t addr, uint32_t instSize, uint32_t mode, uint8_t override,
                                      char* text, uint32_t textSize);
int CorePluginHost_GetInstInfoViaScript(uint64_t addr, uint32_t instSize, uint32_t mode, uint8_t override,
                                        CORE_INST_INFO* info);
