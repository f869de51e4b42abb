/*
 * Chooses, loads and reconfigures the core support plug-in, and answers the calls that the plug-in
 * makes back into the debugger. A load runs CorePlugin_FillConfig, CorePlugin_CheckConfig and
 * CorePlugin_Init in that order; the last hands Core the two callback tables and keeps the API
 * lock for the whole load. The path and core id settings live in file-level variables, so a later
 * reconfiguration can rebuild the configuration from them. Callbacks may arrive on the GUI thread,
 * the probe thread or a code query worker, and several choose their data source by the calling
 * thread.
 */
#include "core/core_plugin_host.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/core_state.h"
#include "debuginfo/elf.h"
#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "target/device.h"
#include "target/device_event.h"

namespace {

// Size in bytes with the terminator. CopyPath is not told the size of its target, so a buffer
// passed to it, including acPluginPath and the path arguments of the functions below, needs room
// for this many bytes.
constexpr U32 PATH_BYTES = 2048;

bool g_initialized = false;
U32 g_currentCoreId = 0;
char g_currentPath[PATH_BYTES] = {};
bool g_interactive = false;
// True while g_projectPath came from the ask hook and not from CorePlugin_SetProjectPath.
// CorePlugin_GetConfiguredPath discards only paths of the first sort.
bool g_dialogFlag = false;
QString g_projectPath;
CORE_PLUGIN_ASK_FILE g_askHook = nullptr;
QStringList g_searchDirs;
// Only the pointer is kept, so the caller's table must stay alive until another one, or null, is
// registered.
const CORE_PLUGIN_DASM_HOOKS* g_scriptHooks = nullptr;
int (*g_anyScripts)() = nullptr;

// Filled by position: the entries must stand in the same order as the fields of
// CORE_PLUGIN_HOST_API.
const CORE_PLUGIN_HOST_API kHostApi = {
    CorePluginHost_GetMappingSymbolAt, CorePluginHost_GetSymbolByAddr,
    CorePluginHost_GetPointedSymbol,   CorePluginHost_ReadMem,
    CorePluginHost_ReadImage,          CorePluginHost_GetFrameRegTables,
    CorePluginHost_ReadFrameReg,       CorePluginHost_Log,
    CorePluginHost_FindCodeRange,
};

// These wrappers look up g_scriptHooks at each call, so script hooks can be registered or removed
// after the plug-in has received this table.
const CORE_PLUGIN_DASM_HOOKS kDasmHooks = {CorePluginHost_PrintInstViaScript,
                                           CorePluginHost_GetInstInfoViaScript};

void CopyPath(const QString& path, char* out) {
  // The limit counts UTF-8 bytes, not characters: at most 2047 are copied, which leaves one for
  // the terminator.
  const QByteArray bytes = path.toUtf8().left(PATH_BYTES - 1);
  std::memcpy(out, bytes.constData(), static_cast<size_t>(bytes.size()));
  out[bytes.size()] = 0;
}

bool IsProbeThread() { return QThread::currentThreadId() == CDevice::ProbeThreadId(); }

// Without an application object no thread counts as the GUI thread, so script hooks are not called
// then.
bool IsGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

const char* DefaultBaseName(U32 coreId) {
  // The family is the top byte of the core id: 0x13000000 >> 24 is 19 and gives the RISC-V
  // plug-in, 0x0E000000 gives 14 and the ARM one. A family not listed yields null, which
  // CorePlugin_GetDefaultFileName turns into -1.
  switch (coreId >> 24) {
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
    case 20:
      return "CorePluginARM";
    case 19:
      return "CorePluginRISCV";
    default:
      return nullptr;
  }
}

bool FileUsable(const char* path) {
  const QString p = QString::fromUtf8(path);
  // A virtual file is accepted without looking for it on disk.
  return !p.isEmpty() && (ZFile::IsVirtualFile(p) || Util_FileExists(p));
}

// The static description from the plug-in; false after logging when it cannot be read.
bool ReadStaticInfo() {
  const auto query = Core::GetPluginAPI().pfGetStaticInfo;
  if (!query || query(&Core::GetStaticInfo(), CORE_STATIC_INFO_SIZE) != 0) {
    Core::LogMsg("Error reading static core information from plugin", CORE_LOG_ERROR);
    return false;
  }
  return true;
}

// Size of the instruction at an address: the store first, then the plug-in's decoder.
U32 InstSizeAt(U64 addr) {
  CORE_INST_INFO info = {};
  if (const INST_STORE_OPS* store = Core::GetInstStore())
    if (store->Lookup(&info, addr) >= 0 && info.Size != 0) return info.Size;
  const auto decode = Core::GetPluginAPI().pfDecodeInst;
  // Cleared again because a store lookup that was rejected, for instance for a size of 0, may have
  // left data in the structure. A final result of 0 means the size is unknown.
  std::memset(&info, 0, sizeof info);
  if (decode && decode(Core::GetImageModeAt(addr), addr, &info) == CORE_DECODE_OK) return info.Size;
  return 0;
}

// The '$' test drops ARM mapping symbols such as $t and $d, which mark code and data ranges and
// would be useless as labels.
bool UsableSymbolName(const char* name) { return name && name[0] != '$' && name[0] != '.' && name[0] != '?'; }

}  // namespace

// ---- selection and configuration ---------------------------------------------------------------

// A path the project names is its own, not the dialog's stand-in for the default file: it is kept whatever
// its name.
void CorePlugin_SetProjectPath(const QString& path) {
  g_projectPath = path;
  g_dialogFlag = false;
}
QString CorePlugin_GetProjectPath() { return g_projectPath; }
void CorePlugin_SetAskForFileHook(CORE_PLUGIN_ASK_FILE hook) { g_askHook = hook; }
CORE_PLUGIN_ASK_FILE CorePlugin_GetAskForFileHook() { return g_askHook; }
void CorePlugin_SetSearchDirs(const QStringList& dirs) { g_searchDirs = dirs; }
void CorePlugin_SetInteractive(bool interactive) { g_interactive = interactive; }
bool CorePlugin_IsInitialized() { return g_initialized; }
U32 CorePlugin_GetCurrentCoreId() { return g_currentCoreId; }
const char* CorePlugin_GetCurrentPath() { return g_currentPath; }
void CorePlugin_SetCurrentCoreId(U32 coreId) { g_currentCoreId = coreId; }
void CorePlugin_SetCurrentPath(const char* path) {
  // Zeroing the whole buffer guarantees a terminator, since strncpy adds none when it stops at the
  // limit. A null path just leaves it empty. The wipe comes first, so path must not be the pointer
  // returned by CorePlugin_GetCurrentPath.
  std::memset(g_currentPath, 0, sizeof g_currentPath);
  if (path) std::strncpy(g_currentPath, path, sizeof g_currentPath - 1);
}
const CORE_PLUGIN_HOST_API* CorePlugin_GetHostAPI() { return &kHostApi; }
const CORE_PLUGIN_DASM_HOOKS* CorePlugin_GetDasmHooks() { return &kDasmHooks; }

QStringList CorePlugin_GetSearchDirs(U32 coreFamily) {
  // Configured directories replace the built-in ones entirely; they are not added to them. Either
  // way the list is never empty.
  if (!g_searchDirs.isEmpty()) return g_searchDirs;
  QStringList dirs = {App_GetPluginDir() + QStringLiteral("Core"), App_GetInstallDir()};
#ifdef CORVANE_COREPLUGIN_BUILD_DIR
  dirs << QStringLiteral(CORVANE_COREPLUGIN_BUILD_DIR) +
              (coreFamily == 19 ? QStringLiteral("/riscv") : QStringLiteral("/arm"));
#else
  (void)coreFamily;
#endif
  return dirs;
}

// Success means that a name could be formed, not that the file exists. If no directory holds the
// file, the candidate from the first directory is returned, so callers must test it themselves, as
// CorePlugin_FillConfig does.
int CorePlugin_GetDefaultFileName(U32 coreId, char* path) {
  const char* base = DefaultBaseName(coreId);
  if (!base || !path) return -1;
  const QString file = QString::fromLatin1(base) + QStringLiteral(".so");
  const QStringList dirs = CorePlugin_GetSearchDirs(coreId >> 24);
  QString chosen;
  for (const QString& dir : dirs) {
    const QString candidate = Util_NormalizePath(dir + QLatin1Char('/') + file);
    if (chosen.isEmpty()) chosen = candidate;
    if (Util_FileExists(candidate)) {
      chosen = candidate;
      break;
    }
  }
  CopyPath(chosen, path);
  return 0;
}

// Directories and letter case are ignored: /a/CorePluginARM.so and /b/corepluginarm.so give 0, the
// result for a match. Null counts as an empty path.
int CorePlugin_ComparePaths(const char* a, const char* b) {
  const QString na = Util_FileNameOfPath(QString::fromUtf8(a ? a : ""));
  const QString nb = Util_FileNameOfPath(QString::fromUtf8(b ? b : ""));
  return na.compare(nb, Qt::CaseInsensitive) == 0 ? 0 : 1;
}

int CorePlugin_GetConfiguredPath(U32 coreId, char* path) {
  // A path picked in the dialog holds only while its file name matches the default for the core.
  // If CorePluginARM.so was picked and the core is now of family 19, the default is
  // CorePluginRISCV.so, so the pick is forgotten and the search starts over. This happens even
  // when path is null.
  if (g_dialogFlag && !g_projectPath.isEmpty()) {
    char defaultPath[PATH_BYTES];
    const QByteArray project = g_projectPath.toUtf8();
    if (CorePlugin_GetDefaultFileName(coreId, defaultPath) != 0 ||
        CorePlugin_ComparePaths(project.constData(), defaultPath) != 0)
      g_projectPath.clear();
  }
  if (g_projectPath.isEmpty() || !path) return -1;
  CopyPath(g_projectPath, path);
  return 0;
}

int CorePlugin_AskForFile(char* path) {
  if (!g_interactive || !g_askHook || !path) return -1;
  QString chosen;
  // A refusal by the hook leaves both the caller's buffer and the remembered project path as they
  // were.
  if (!g_askHook(&chosen)) return -1;
  CopyPath(chosen, path);
  g_projectPath = chosen;
  g_dialogFlag = true;
  return 0;
}

void CorePlugin_FillConfig(U32 coreId, CORE_PLUGIN_CONFIG* config) {
  if (!config) return;
  std::memset(config, 0, sizeof *config);
  CDevice* device = CDevice::GetInstance();
  config->CoreId = coreId;
  config->DataEndian = device->GetDataEndianess() == 1 ? 1 : 0;
  config->CodeEndian = device->GetInstEndianess() == 1 ? 1 : 0;
  U32 flags = static_cast<U32>(App_GetSysVarValue(VAR_DASM_FLAGS, CORE_DEFAULT_DASM_FLAGS));
  // The two preferences override the matching bits of the stored flags in both directions, so a
  // bit set in VAR_DASM_FLAGS does not survive a preference that says otherwise.
  if (App_GetSysVarValue(PREF_DASM_REG_NAME_FORMAT, 0) == 0)
    flags |= CORE_DASM_FLAG_NUMERIC_REG_NAMES;
  else
    flags &= ~CORE_DASM_FLAG_NUMERIC_REG_NAMES;
  if (App_GetSysVarValue(PREF_SHOW_PSEUDO_INSTS, 1) != 0)
    flags |= CORE_DASM_FLAG_PSEUDO_INSTS;
  else
    flags &= ~CORE_DASM_FLAG_PSEUDO_INSTS;
  config->DasmFlags = flags | 0xC0u;

  // Order of choice: the project's path, then the default file, then the user. The project's path
  // is taken without checking that it exists; CorePlugin_CheckConfig does that.
  if (CorePlugin_GetConfiguredPath(coreId, config->acPluginPath) == 0) return;
  // With nobody to ask, a missing default file is still kept, so that CorePlugin_CheckConfig can
  // name it in its warning.
  if (CorePlugin_GetDefaultFileName(coreId, config->acPluginPath) == 0 &&
      (FileUsable(config->acPluginPath) || !g_interactive))
    return;
  // An empty path marks the failure, since this function returns nothing; CorePlugin_CheckConfig
  // then reports that no plug-in was specified.
  if (CorePlugin_AskForFile(config->acPluginPath) != 0) config->acPluginPath[0] = 0;
}

int CorePlugin_CheckConfig(CORE_PLUGIN_CONFIG* config) {
  if (!config) return -1;
  constexpr MSG_FLAGS flags = 0x2044;
  // The signed cast rejects 0 and also ids with the top bit set: 0xFFFFFFFF becomes -1.
  if (static_cast<I32>(config->CoreId) <= 0) {
    Log_Write("Project Warning: unknown target device specified.", flags);
    return -1;
  }
  // Forces a terminator, because the string calls below would otherwise run past a completely
  // filled array.
  config->acPluginPath[sizeof config->acPluginPath - 1] = 0;
  if (!config->acPluginPath[0]) {
    Log_Write("Project Warning: target core support plugin not specified and could not determine default.",
              flags);
    return -1;
  }
  if (!FileUsable(config->acPluginPath)) {
    // The message is formatted into 256 bytes; a longer path is cut.
    char line[256];
    // Leaves 256 - 60 = 196 bytes for the path. The fixed text takes 57 and the terminator 1, so
    // the longest message uses 254 bytes.
    const int room = static_cast<int>(sizeof line) - 60;
    std::snprintf(line, sizeof line, "Project Warning: target core support plugin not found at %.*s", room,
                  config->acPluginPath);
    Log_Write(line, flags);
    return -1;
  }
  return 0;
}

// Each step runs only if the ones before it succeeded, as each builds on their results. The
// current core id is not recorded here: it must be set through CorePlugin_SetCurrentCoreId,
// because CorePlugin_Reconfigure reads it.
int CorePlugin_Init(CORE_PLUGIN_CONFIG* config) {
  if (!config) return -1;
  QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
  if (Core::IsInitialized()) Core::ResetCoreInfo();
  // Must precede LoadPlugin, so that the tables are in place when the plug-in is brought in.
  Core::SetHostTables(&kHostApi, &kDasmHooks);
  // Copies raw bytes between two type names, so CORE_PLUGIN_CONFIG must begin with the same layout
  // as CORE_CONFIG and be no smaller.
  std::memcpy(&Core::GetConfig(), config, sizeof(CORE_CONFIG));
  bool ok = Core::LoadPlugin(&Core::GetConfig()) == 0;
  if (ok && !ReadStaticInfo()) ok = false;
  if (ok && Core::ValidateCoreInfo() != 0) ok = false;
  if (ok && Core::AllocRegisterTables() != 0) ok = false;
  if (ok && (Core::InstallCoreCallbacks() != 0 || Core::BuildRegIndexMap() != 0)) ok = false;
  // Whatever failed leaves the bridge unloaded, with its defaults back.
  if (!ok) Core::ResetCoreInfo();
  Core::SetInitialized(ok);
  g_initialized = ok;
  return ok ? 0 : -1;
}

int CorePlugin_Reconfigure() {
  if (!g_initialized || !Core::IsInitialized()) {
    if (App_GetLogFilePath())
      Log_Write("Target core support plugin reconfiguration requested but plugin is not initialized", 0x2012);
    return -1;
  }
  CORE_PLUGIN_CONFIG config;
  // Done before the lock is taken, because it may call the ask hook and wait for the user.
  CorePlugin_FillConfig(g_currentCoreId, &config);
  if (CorePlugin_CheckConfig(&config) != 0) return -1;
  QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
  const auto reconfigure = Core::GetPluginAPI().pfReconfigure;
  if (!reconfigure) return -1;
  const int result = reconfigure(&config);
  // If the plug-in refuses, its own code is passed on, and the stored configuration and caches
  // stay untouched.
  if (result != 0) return result;
  std::memcpy(&Core::GetConfig(), &config, sizeof config);
  // Cached results were produced under the old configuration and must not be served under the new
  // one.
  Core::ResetCaches();
  if (!ReadStaticInfo() || Core::ValidateCoreInfo() != 0) return -1;
  Core::ReleaseCaches();
  // A changed description may have another register count: the maps follow it.
  if (Core::AllocRegisterTables() != 0 || Core::InstallCoreCallbacks() != 0 || Core::BuildRegIndexMap() != 0)
    return -1;
  return 0;
}

// Works with nothing loaded too. The project path, search directories and hooks are kept, so a
// later start finds the same settings.
int CorePlugin_Deinit() {
  {
    QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
    if (Core::IsInitialized()) Core::ResetCoreInfo();
  }
  g_currentCoreId = 0;
  g_currentPath[0] = 0;
  g_initialized = false;
  return 0;
}

// ---- host table ------------------------------------------------------------------------------------

int CorePluginHost_GetMappingSymbolAt(uint64_t addr, const char** name, uint64_t* start, uint64_t* end) {
  const I64 position = Core::GetMappingSymbolIndex(addr);
  if (position < 0) return -1;
  return Core::GetMappingSymbolInfo(position, name, nullptr, start, end, nullptr);
}

int CorePluginHost_GetSymbolByAddr(uint64_t addr, const char** name, uint64_t* offset) {
  if (Core::IsAnalyzing()) return -1;
  ELF_FILE* file = Core::GetProgramFile();
  if (!file) file = ELF_GetCurrentFile();
  if (!ELF_IsFileReady(file)) return -1;
  // All three types are tried for an exact match before any inexact one: an exact hit of type 0
  // wins over an inexact hit of type 2. A hit with an unusable name is skipped and the search goes
  // on.
  static const I32 kTypes[] = {2, 1, 0};
  for (U8 exact : {U8(1), U8(0)}) {
    for (I32 type : kTypes) {
      const I32 index = Core::FindElfSymbolAt(addr, exact, type);
      if (index < 0) continue;
      // Kept by the file: the plug-in may hold it until the program closes.
      const char* demangled = ELF_GetElfSymbolDemangledName(file, static_cast<U32>(index));
      if (!UsableSymbolName(demangled)) continue;
      const ELF_SYMBOL* sym = ELF_GetElfSymbol(file, static_cast<U32>(index));
      if (!sym) continue;
      const U64 value = ELF_RelocateAddr(sym->st_value, 1, 0);
      if (name) *name = demangled;
      if (offset) {
        if (type == 2) {
          // Both addresses are rounded down first because a Thumb function symbol carries bit 0.
          // With alignment 2, address 0x1000 and symbol value 0x1001, the offset is 0; a plain
          // subtraction would wrap to a huge number. The alignment is a divisor and must not be 0.
          const U32 a = Core::GetInstAlignment();
          *offset = (addr - addr % a) - (value - value % a);
        } else {
          *offset = addr - value;
        }
      }
      return index;
    }
  }
  return -1;
}

int CorePluginHost_GetPointedSymbol(uint64_t addr, const char** name, uint64_t* symbolAddr) {
  if (Core::IsAnalyzing()) return -1;
  // A worker gives up before any decoding and notes the miss.
  if (Core::CodeQueryWorker::IsWorker()) {
    Core::CodeQueryWorker::NoteMissed();
    return -1;
  }
  const U32 size = InstSizeAt(addr);
  U64 value = 0;
  // The instruction's own bytes are read as a number and passed along with its address to the
  // relocation lookup.
  if (size == 0 || Core::ReadImageValue(addr, size, &value) != 0) return -1;
  return ELF_GetRelocSymbol(addr, value, name, symbolAddr);
}

// Tries the cheapest source first: file image, mapped image, memory cache, then the device. Each
// must supply the whole range, as pieces from different sources are not combined. After -1 the
// buffer's contents must not be used.
int CorePluginHost_ReadMem(uint64_t addr, uint32_t numBytes, void* data) {
  if (!data) return -1;
  if (numBytes == 0) {
    CorePluginHost_Log("invalid target memory read request of size 0", CORE_LOG_ERROR);
    return -1;
  }
  // Keeps addr + numBytes from wrapping, since the sum is used as the end of the range. For 16
  // bytes the highest start allowed is 0xFFFFFFFFFFFFFFEF.
  if (addr > ~0ull - numBytes) return -1;
  if (const U8* image = ELF_GetFileImageData(addr, addr + numBytes)) {
    std::memcpy(data, image, numBytes);
    return 0;
  }
  if (const U8* image = Core::MapImageAddr(addr, numBytes)) {
    std::memcpy(data, image, numBytes);
    return 0;
  }
  // Beyond the program image a worker may not read: the owner reads it again.
  if (Core::CodeQueryWorker::IsWorker()) {
    Core::CodeQueryWorker::NoteMissed();
    return -1;
  }
  const bool probeThread = IsProbeThread();
  const MEM_CACHE_OPS* cache = Core::GetMemCache();
  // The device data manager chooses zones; until it exists the cache is read in its default zone.
  const char* cacheZone = "";
  // The probe thread bypasses the cache both here and when storing the result, so its reads
  // reflect the device itself.
  if (!probeThread && cache &&
      cache->Read(cacheZone, addr, numBytes, static_cast<U8*>(data), nullptr) == MEM_STATUS_VALID)
    return 0;
  CDevice* device = CDevice::GetInstance();
  if (!device->IsConnected()) return -1;
  const bool halted = probeThread ? device->IsTargetHalted() : device->IsHaltedFlag();
  // A running target can be read only if the probe offers memory access in the background.
  if (!halted && !device->IsBackgroundMemAccessAvailable()) return -1;
  const U32 flags = device->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA) == 1 ? 0x13u : 0x1Bu;
  const I8 width = static_cast<I8>(App_GetSysVarValue(VAR_ACCESS_WIDTH, 0));
  // The zone for a running target is the project's running-zone setting (a text variable, read by the
  // layers above); the default zone otherwise.
  static thread_local std::vector<U8> status;
  // One buffer per thread, so no lock is needed. It starts at 5000 bytes or more and never
  // shrinks, which spares most calls an allocation.
  if (status.size() < numBytes) status.resize(numBytes < 5000 ? 5000 : numBytes);
  const int read =
      device->ReadMem(addr, numBytes, 0, width, flags, nullptr, static_cast<U8*>(data), status.data());
  // A partial read counts as a failure and must not reach the cache.
  if (read != static_cast<int>(numBytes)) return -1;
  if (!probeThread && cache) cache->Write(cacheZone, addr, numBytes, static_cast<const U8*>(data), nullptr);
  return 0;
}

int CorePluginHost_ReadImage(uint64_t addr, uint32_t numBytes, void* data) {
  return Core::ReadImage(addr, numBytes, static_cast<U8*>(data));
}

int CorePluginHost_GetFrameRegTables(CORE_FRAME_REGS** tables) {
  if (!tables) return -1;
  // The caller gets a pointer to Core's own row, not a copy.
  CORE_FRAME_REGS* row = Core::GetFrameRegRow(0);
  if (!row) return -1;
  *tables = row;
  return 0;
}

namespace {
// A register of the CPU itself, as numBytes little-endian bytes.
int ReadCpuReg(int32_t regIndex, int32_t numBytes, void* data) {
  const U32 probe = Core::GetProbeRegIndex(static_cast<U32>(regIndex));
  U64 value = 0;
  // An index of ~0u means that the probe has no such register.
  if (probe == ~0u || CDevice::GetInstance()->ReadReg(probe, &value) != 0) return -1;
  // Clearing first pads wide requests: for 16 bytes the value fills the lower 8 and the rest stay
  // 0. A request for 4 bytes gets the low half of the value.
  std::memset(data, 0, static_cast<size_t>(numBytes));
  std::memcpy(data, &value,
              static_cast<U32>(numBytes) < sizeof(value) ? static_cast<U32>(numBytes) : sizeof(value));
  return 0;
}
}  // namespace

// The frame of that level in the main unwinding context, from the per-frame register table.
int CorePluginHost_ReadFrameReg(const int32_t* level, int32_t regIndex, int32_t numBytes, void* data) {
  if (!level || !data || *level < 0 || regIndex < 0 || numBytes <= 0) return -1;
  // The probe thread asks at a halt it is handling (a semihosting trap, say): the GUI's frame table still
  // holds the registers of the previous reported halt, so the innermost frame is read from the core.
  if (*level == 0 && IsProbeThread()) return ReadCpuReg(regIndex, numBytes, data);
  CORE_FRAME_REGS* cell = Core::GetFrameRegEntry(0, static_cast<U32>(*level));
  // The cells hold only the unwound registers; at the innermost level every other register (PSP, which
  // locates an exception frame of a thread on the process stack; a trap CSR the cell left unread) is the
  // CPU's own.
  if (cell && *level == 0 && (static_cast<U32>(regIndex) >= cell->RegCount || cell->pStatus[regIndex] != 0))
    return ReadCpuReg(regIndex, numBytes, data);
  // For outer frames there is nothing to fall back on: the CPU holds only the innermost values, so
  // a register that was not unwound is an error.
  if (!cell || static_cast<U32>(regIndex) >= cell->RegCount || cell->pStatus[regIndex] != 0) return -1;
  const U32 n = static_cast<U32>(numBytes) < cell->ValueWidth ? static_cast<U32>(numBytes) : cell->ValueWidth;
  std::memset(data, 0, static_cast<size_t>(numBytes));
  // Values are packed at a fixed width: with ValueWidth 4, register 3 starts at byte 12. Bytes
  // requested beyond that width stay 0.
  std::memcpy(data, cell->pValues + static_cast<size_t>(regIndex) * cell->ValueWidth, n);
  return 0;
}

int CorePluginHost_Log(const char* text, int32_t kind) {
  static const MSG_FLAGS kDevice[] = {4, 2, 1};
  static const MSG_FLAGS kApp[] = {0x2044, 0x2012, 0x2041};
  // The kind indexes both tables, so it must be checked before either is used.
  if (kind < 0 || kind > 2) return -1;
  if (!text) return 0;
  // The probe thread hands its text over to the GUI instead of writing to the log directly.
  if (IsProbeThread()) {
    TargetToGUI_LogMsg(text, kDevice[kind]);
    return 0;
  }
  if (kind == CORE_LOG_WARNING && !App_GetLogFilePath()) return 0;
  Log_Write(text, kApp[kind]);
  return 0;
}

int CorePluginHost_FindCodeRange(uint64_t addr, uint64_t* start, uint64_t* end) {
  return Core::FindCodeSection(addr, start, end);
}

void CorePlugin_SetDasmScriptHooks(const CORE_PLUGIN_DASM_HOOKS* hooks, int (*anyScripts)()) {
  g_scriptHooks = hooks;
  // Removing the hooks also drops the query callback, so it cannot outlive the table it belongs
  // to.
  g_anyScripts = hooks ? anyScripts : nullptr;
}

bool CorePlugin_DasmScriptsMayAnswer() {
  if (!g_scriptHooks || !IsGuiThread()) return false;
  // Without a query callback the answer is yes, since registered hooks might still respond.
  return !g_anyScripts || g_anyScripts() != 0;
}

// A result of -1 tells the caller that no script was consulted. Off the GUI thread this is always
// so, which keeps script code on a single thread.
int CorePluginHost_PrintInstViaScript(uint64_t addr, uint32_t instSize, uint32_t mode, uint8_t override,
                                      char* text, uint32_t textSize) {
  const CORE_PLUGIN_DASM_HOOKS* hooks = g_scriptHooks;
  if (!hooks || !hooks->pfPrintInstViaScript || !IsGuiThread()) return -1;
  return hooks->pfPrintInstViaScript(addr, instSize, mode, override, text, textSize);
}

int CorePluginHost_GetInstInfoViaScript(uint64_t addr, uint32_t instSize, uint32_t mode, uint8_t override,
                                        CORE_INST_INFO* info) {
  const CORE_PLUGIN_DASM_HOOKS* hooks = g_scriptHooks;
  if (!hooks || !hooks->pfGetInstInfoViaScript || !IsGuiThread()) return -1;
  return hooks->pfGetInstInfoViaScript(addr, instSize, mode, override, info);
}
