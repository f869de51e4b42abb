#include "app/wiring.h"

#include "core/code_profile.h"
#include "core/core.h"
#include "core/core_device_step.h"
#include "core/core_plugin_host.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "debuginfo/data_file_elf.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "foundation/app.h"
#include "foundation/data_file.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/session_stream.h"
#include "project/project.h"
#include "project/session_file.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "target/device_session.h"
#include "target/device_step.h"

namespace {

// ---- the installed tables -------------------------------------------------------------------------------

const APP_HOOKS kAppHooks = {
    &SysVar_GetIntValue,
    &SysVar_GetName,
    &SysVar_GetValueName,
    nullptr,  // command execution
    nullptr,  // the project-script loader's folder
};

const FILE_FINDER_HOOKS kFileFinderHooks = {
    [] { return CProject::Instance()->GetFilePath(); },
    [](const QString& path) { return ELFW_GetSrcFileNo(path); },
    [](U32 fileNo) { return ELFW_GetSrcFilePath(fileNo); },
};

const SESSION_STREAM_HOOKS kSessionStreamHooks = {
    &SessionFile_Write,
    &SessionFile_Read,
    &SessionFile_ExpectTag,
    &SessionFile_ReportProgress,
};

ELFW_SERVICE_HOOKS StoreServices() {
  ELFW_SERVICE_HOOKS hooks = {};
  Core::FillStoreHooks(&hooks);
  return hooks;
}

DEVICE_STEP_HOOKS DeviceStepHooks() {
  DEVICE_STEP_HOOKS hooks = {};
  Core::FillDeviceStepHooks(&hooks);
  return hooks;
}

DEVICE_SESSION_HOOKS DeviceHooks() {
  DEVICE_SESSION_HOOKS hooks = {};
  Core::FillDeviceHooks(&hooks);
  return hooks;
}

// ---- the steps, bottom layer first ----------------------------------------------------------------------

// The foundation's seams, answered by the system variables and the session file of the project layer,
// the symbol store and the ELF module of debuginfo, and the file finder's own path expansion.
void InstallFoundation() {
  App_SetHooks(&kAppHooks);
  CFileFinder::SetHooks(&kFileFinderHooks);
  Util_SetPathExpander(&CFileFinder::ExpandPath);
  DataFile_SetElfReader(&DataFile_ElfReader);
  Log_SetElfCurrentFileGetter([]() -> const void* { return ELF_GetCurrentFile(); });
  SessionStream_SetHooks(&kSessionStreamHooks);
}

// The symbol store: its own line table, function and scope modules, and the core support layer's
// services and instruction sizes.
void InstallDebugInfo() {
  ELFW_InstallStoreParts();
  static const ELFW_SERVICE_HOOKS services = StoreServices();
  ELFW_SetServiceHooks(&services);
  ELFW_SetInstSizeQuery(&Core::GetInstSize);
}

// The probe thread: the core support layer's register access and description.
void InstallTarget() {
  static const DEVICE_SESSION_HOOKS hooks = DeviceHooks();
  Device_SetSessionHooks(&hooks);
  static const DEVICE_STEP_HOOKS stepHooks = DeviceStepHooks();
  Device_SetStepHooks(&stepHooks);
}

// The core support layer: the trace store reports through the application log, as the GUI source.
void InstallCore() {
  ITrace_SetLogCallback([](const char* text, int kind) {
    const QString line = QString::fromUtf8(text);
    kind == 0 ? Log_Error(line) : kind == 1 ? Log_Warning(line) : Log_Info(line);
  });
}

// ---- the table of hooks -----------------------------------------------------------------------------------

struct HOOK_ENTRY {
  const char* Name;
  bool (*IsSet)();
  const char* AwaitedProvider;  // the subsystem that will install it; null when its provider exists
};

#define HOOK(TABLE, GETTER, FIELD, AWAITED)                              \
  {                                                                      \
#TABLE "." #FIELD, [] { return (GETTER).FIELD != nullptr; }, AWAITED \
  }
#define SETTER(NAME, GETTER, AWAITED)                 \
  {                                                   \
    NAME, [] { return (GETTER) != nullptr; }, AWAITED \
  }

const HOOK_ENTRY kHooks[] = {
    // foundation
    HOOK(APP_HOOKS, App_GetHooks(), GetSysVarValue, nullptr),
    HOOK(APP_HOOKS, App_GetHooks(), GetSysVarName, nullptr),
    HOOK(APP_HOOKS, App_GetHooks(), FormatSysVarValue, nullptr),
    HOOK(APP_HOOKS, App_GetHooks(), ExecuteCommand, "command execution (commands)"),
    HOOK(APP_HOOKS, App_GetHooks(), GetProjectDir, "project-script loader (script)"),
    HOOK(LOG_SCRIPT_HOOKS, Log_GetScriptHooks(), IsEventHandlerDefined, "project-script events (script)"),
    HOOK(LOG_SCRIPT_HOOKS, Log_GetScriptHooks(), CallFunction, "project-script events (script)"),
    HOOK(LOG_SCRIPT_HOOKS, Log_GetScriptHooks(), IsInErrorState, "project-script events (script)"),
    HOOK(LOG_SCRIPT_HOOKS, Log_GetScriptHooks(), ReportScriptErrorOnce, "project document (project)"),
    HOOK(LOG_SCRIPT_HOOKS, Log_GetScriptHooks(), GetEventName, "project-script events (script)"),
    SETTER("Log_SetConsoleSink", Log_GetConsoleSink(), "console window (ui)"),
    SETTER("Log_SetElfCurrentFileGetter", Log_GetElfCurrentFileGetter(), nullptr),
    SETTER("Util_SetPathExpander", Util_GetPathExpander(), nullptr),
    SETTER("DataFile_SetProgressSink", DataFile_GetProgressSink(), "status bar (ui)"),
    SETTER("DataFile_SetElfReader", DataFile_GetElfReader(), nullptr),
    HOOK(FILE_FINDER_HOOKS, CFileFinder::GetHooks(), GetProjectFilePath, nullptr),
    HOOK(FILE_FINDER_HOOKS, CFileFinder::GetHooks(), GetSrcFileNo, nullptr),
    HOOK(FILE_FINDER_HOOKS, CFileFinder::GetHooks(), GetSrcFilePath, nullptr),
    SETTER("CFileFinder::SetSourceDocLookup", CFileFinder::GetSourceDocLookup(), "source files window (ui)"),
    HOOK(SESSION_STREAM_HOOKS, SessionStream_GetHooks(), Write, nullptr),
    HOOK(SESSION_STREAM_HOOKS, SessionStream_GetHooks(), Read, nullptr),
    HOOK(SESSION_STREAM_HOOKS, SessionStream_GetHooks(), ExpectTag, nullptr),
    HOOK(SESSION_STREAM_HOOKS, SessionStream_GetHooks(), ReportProgress, nullptr),
    // debuginfo
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildLineMapping, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetLineAddrCount, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildInlineExpansions, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildFunctionList, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildFunctionIntervalTree, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildFileFunctionMap, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildFileAddrRanges, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), OnClose, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetSrcLocAt, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetSrcLocsAt, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), HasSrcLocAt, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetPrevLineAddr, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), FindEnclosingFunction, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetEnclosingFunction, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetScopeAncestors, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetLineCountOfRanges, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), OnProgramFileOpened, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), ClearProgramImage, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), LoadProgramImage, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), SetProgramImagePath, "program image path (core)"),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetImageSegmentCount, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetImageSegment, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), CountInstsInRanges, "instruction walks and counts (core)"),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), IsCoreInitialized, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetInstAlignment, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetSPRegIndex, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetPCRegIndex, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetAddrSize, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetMaxInstLen, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), IsDataAddr, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetAddrSizeAt, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetMappingSymbolAt, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetCurrentFramePC, "call-stack service (core)"),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), EvalRegDataLocations, "call-stack service (core)"),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetRegisterNames, "register window (ui)"),
    SETTER("ELFW_SetInstSizeQuery", ELFW_GetInstSizeQuery(), nullptr),
    SETTER("ELFW_SetSrcLocExprEvaluator", ELFW_GetSrcLocExprEvaluator(), "expression evaluator (expr)"),
    // target
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetMainWindowListener, "main window (app)"),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetDataManagerListener,
         "device data manager (target)"),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), IsStartupHaltAddress, "debug session control (app)"),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetPCProbeRegIndex, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), SetVectorCatch, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), RemoveListenerRequests,
         "device data manager (target)"),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetAddrSize, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetRegCount, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetInstAlignment, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetSPProbeRegIndex, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetProbeRegIndex, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), ReadRegs, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), WriteRegs, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), ReadSysReg, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), WriteSysReg, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetResumeSkip, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), IsCoreInitialized, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), GetInstInfo, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), IsDataAddr, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), IsInProgramImage, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), GetBPTypeFlags, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), CheckSemihostingHalt, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), CompleteSemihostingOp, nullptr),
    // core
    SETTER("CorePlugin_SetAskForFileHook", CorePlugin_GetAskForFileHook(), "locate dialog (ui)"),
    SETTER("ITrace_SetLogCallback", ITrace_GetLogCallback(), nullptr),
    HOOK(ITRACE_TIMELINE_HOOKS, ITrace_GetTimelineHooks(), GetEndTimePs, "timeline (ui)"),
    HOOK(ITRACE_TIMELINE_HOOKS, ITrace_GetTimelineHooks(), GetRunningTimeMs, "timeline (ui)"),
    HOOK(CODE_PROFILE_HOOKS, CodeProfile_GetHooks(), IsAddrFiltered, "code profile window (ui)"),
    // script
    SETTER("Script_SetRegistrar", Script_GetRegistrar(), "script API and constants (commands, script)"),
};

#undef HOOK
#undef SETTER

}  // namespace

void Wiring_InstallAll() {
  InstallFoundation();
  InstallDebugInfo();
  InstallTarget();
  InstallCore();
}

void Wiring_RemoveAll() {
  ITrace_SetLogCallback(nullptr);
  Device_SetStepHooks(nullptr);
  Device_SetSessionHooks(nullptr);
  ELFW_SetInstSizeQuery(nullptr);
  ELFW_SetServiceHooks(nullptr);
  ELFW_SetPartHooks(nullptr);
  SessionStream_SetHooks(nullptr);
  Log_SetElfCurrentFileGetter(nullptr);
  DataFile_SetElfReader(nullptr);
  Util_SetPathExpander(nullptr);
  CFileFinder::SetHooks(nullptr);
  App_SetHooks(nullptr);
}

QStringList Wiring_ListUnsetHooks() {
  QStringList names;
  for (const HOOK_ENTRY& e : kHooks)
    if (!e.IsSet()) names << QLatin1String(e.Name);
  return names;
}

QStringList Wiring_ListAwaitedHooks() {
  QStringList names;
  for (const HOOK_ENTRY& e : kHooks)
    if (e.AwaitedProvider) names << QLatin1String(e.Name);
  return names;
}

int Wiring_CheckHooks() {
  int missing = 0;
  for (const HOOK_ENTRY& e : kHooks) {
    if (e.IsSet()) continue;
    if (e.AwaitedProvider) {
      Log_InfoToFile(QStringLiteral("Hook %1 awaits its provider: %2")
                         .arg(QLatin1String(e.Name), QLatin1String(e.AwaitedProvider)));
    } else {
      Log_Warning(QStringLiteral("Hook %1 is not installed").arg(QLatin1String(e.Name)));
      ++missing;
    }
  }
  return missing;
}
