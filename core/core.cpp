// The core support plug-in bridge: loading and validating the plug-in, installing the back-ends and
// caches, the register index maps and the per-frame register table.
#include "core/core.h"

#include <QByteArray>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/call_stack.h"
#include "core/core_state.h"
#include "core/dasm_cache.h"
#include "core/inst_walk.h"
#include "core/unwind_rules.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/ctype_info.h"
#include "foundation/data_file.h"
#include "foundation/log.h"
#include "target/device_session.h"

namespace {

// The digest's alignment starts at 1, so address arithmetic works before a core has been
// installed.
CORE_STATE g_state = [] {
  CORE_STATE s{};
  s.Digest.InstAlignment = 1;
  return s;
}();

// Null sends loader messages to Log_Write.
Core::APP_LOG_FUNC g_appLog = nullptr;

int AppLog(const char* text, MSG_FLAGS flags) {
  const Core::APP_LOG_FUNC log = g_appLog;
  return log ? log(text, flags) : Log_Write(text, flags);
}

constexpr MSG_FLAGS LOADER_MSG_FLAGS = 0x1A;  // warning to standard output and the log file

static_assert(sizeof(CORE_CTYPE_INFO) == sizeof(CORE_TYPE_INFO), "the C type records share one layout");

// Adapter between the debugger's C type query and the plug-in's. The two record types are distinct
// but equal in size, so the content is copied across and back instead of casting the pointer. The
// copy back also happens when the query fails. The plug-in entry is read on each call, so after an
// unload the answer is -1.
I32 CTypeInfoThunk(U32 typeContext, U32 baseType, CORE_CTYPE_INFO* info) {
  const auto query = g_state.API.pfGetTypeInfo;
  if (!query || !info) return -1;
  CORE_TYPE_INFO record;
  std::memcpy(&record, info, sizeof record);
  const int result = query(typeContext, baseType, &record);
  std::memcpy(info, &record, sizeof record);
  return result;
}

// Leaves the cell empty, with its pointers and counts reset, so freeing it again does nothing and
// GetFrameRegEntry can allocate it anew.
void FreeCell(CORE_FRAME_REGS& cell) {
  std::free(cell.pValues);
  std::free(cell.pStatus);
  std::free(cell.paRules);
  cell = CORE_FRAME_REGS{};
}

// Uses Levels as the length of the rows, so it has to run before Levels is changed. Null rows are
// skipped, which lets it clean up after a failed allocation in ResetFrameRegTable.
void FreeFrameTable() {
  CORE_FRAME_TABLE& t = g_state.Frames;
  for (CORE_FRAME_REGS*& row : t.apRow) {
    if (!row) continue;
    for (U32 i = 0; i < t.Levels; ++i) FreeCell(row[i]);
    std::free(row);
    row = nullptr;
  }
  // With no rows, GetFrameRegEntry and GetFrameRegRow answer null.
  t.Rows = 0;
}

// Allocates a cell's arrays: values zero, statuses as given, rules zeroed. false on allocation failure.
bool AllocCell(CORE_FRAME_REGS& cell, U32 regs, U8 status) {
  // Eight bytes for each register, which has to agree with the ValueWidth set below;
  // SetFrameRegValue computes its slots from that width.
  cell.pValues = static_cast<U8*>(std::calloc(regs, 8));
  cell.pStatus = static_cast<U8*>(std::malloc(regs));
  cell.paRules = static_cast<CORE_UNWIND_RULE*>(std::calloc(regs, sizeof(CORE_UNWIND_RULE)));
  // FreeCell releases whichever arrays were obtained, as free ignores null pointers.
  if (!cell.pValues || !cell.pStatus || !cell.paRules) {
    FreeCell(cell);
    return false;
  }
  std::memset(cell.pStatus, status, regs);
  cell.RegCount = regs;
  cell.ValueWidth = 8;
  return true;
}

void UnloadLibrary() {
  CORE_STATE& s = g_state;
  if (s.pLibrary) {
    // Destroying a QLibrary does not unload the library, so this has to be asked for explicitly.
    s.pLibrary->unload();
    delete s.pLibrary;
    s.pLibrary = nullptr;
  }
  s.pfGetAPI = nullptr;
  s.pfSetAPI = nullptr;
  s.pfGetVersion = nullptr;
  s.pfGetName = nullptr;
  s.pfDecodeInstText = nullptr;
  s.pfDecodesConcurrently = nullptr;
  // The entries point into the unloaded code. Zeroing them makes the null tests before each
  // optional plug-in call take the "not offered" path.
  std::memset(&s.API, 0, sizeof s.API);
}

// Does not touch the reverse map, which BuildRegIndexMap allocates and which is freed separately.
void FreeRegisterTables() {
  CORE_STATE& s = g_state;
  std::free(s.pForwardMap);
  s.pForwardMap = nullptr;
  s.ForwardCount = 0;
  std::free(s.pRegRules);
  s.pRegRules = nullptr;
  FreeCell(s.Spare);
}

}  // namespace

CORE_STATE& Core_State() { return g_state; }

namespace Core {

void SetAppLog(APP_LOG_FUNC log) { g_appLog = log; }

CORE_STATIC_INFO& GetStaticInfo() { return g_state.Static; }
CORE_CONFIG& GetConfig() { return g_state.Config; }
const CORE_PLUGIN_API& GetPluginAPI() { return g_state.API; }
const CORE_PLUGIN_HOST_API* GetHostAPI() { return g_state.pHost; }
const CORE_PLUGIN_DASM_HOOKS* GetDasmHooks() { return g_state.pHooks; }
CORE_PLUGIN_DECODE_INST_TEXT_FUNC GetDecodeInstText() { return g_state.pfDecodeInstText; }
// A plug-in without this export is taken to decode on one thread at a time.
bool PluginDecodesConcurrently() {
  return g_state.pfDecodesConcurrently && g_state.pfDecodesConcurrently() != 0;
}

U32 GetInstAlignment() { return g_state.Digest.InstAlignment ? g_state.Digest.InstAlignment : 1; }
U32 GetSPRegIndex() { return g_state.Digest.SPRegIndex; }
U32 GetPCRegIndex() { return g_state.Digest.PCRegIndex; }

bool IsInitialized() { return g_state.Initialized; }
void SetInitialized(bool initialized) { g_state.Initialized = initialized; }

bool IsAnalyzing() { return g_state.Busy; }
void SetAnalyzing(bool busy) { g_state.Busy = busy; }
// Handed out by reference so that callers can advance the count; ResetCaches sets it back to zero.
U64& AnalyzedBytes() { return g_state.AnalyzedBytes; }

const INST_STORE_OPS* GetInstStore() { return g_state.pStore; }
const MEM_CACHE_OPS* GetMemCache() { return g_state.pMemCache; }

// Keeps the pointers, not copies, so both tables must stay alive while a plug-in uses them.
// LoadPlugin passes the host table on to the plug-in, so this call comes before it.
void SetHostTables(const CORE_PLUGIN_HOST_API* host, const CORE_PLUGIN_DASM_HOOKS* hooks) {
  g_state.pHost = host;
  g_state.pHooks = hooks;
  g_state.pfLog = host ? host->pfLog : nullptr;
}

void LogMsg(const char* text, int kind) {
  // Messages are dropped silently while no log function is set, as after ResetCoreInfo.
  const auto log = g_state.pfLog;
  if (log && text) log(text, kind);
}

// Looks up a required export. A failure is reported twice, through the application log and through
// the host's log, and the second text stays in acMsg. Optional exports are resolved directly to
// avoid these messages.
void* GetPluginExport(const char* name) {
  CORE_STATE& s = g_state;
  void* fn = (s.pLibrary && name) ? reinterpret_cast<void*>(s.pLibrary->resolve(name)) : nullptr;
  if (fn) return fn;
  char line[512];
  std::snprintf(line, sizeof line, "DLL function %s(...) not found !", name ? name : "");
  AppLog(line, LOADER_MSG_FLAGS);
  std::snprintf(s.acMsg, sizeof s.acMsg,
                "invalid target core support plugin: required function '%s' not found.", name ? name : "");
  LogMsg(s.acMsg, CORE_LOG_ERROR);
  return nullptr;
}

// Loads the plug-in named in the configuration, resolves its exports, exchanges the two API tables
// and runs its Init. On success the library stays loaded; each failure ends with the library
// unloaded, its entries cleared and -1.
int LoadPlugin(CORE_CONFIG* config) {
  CORE_STATE& s = g_state;
  // A failed earlier attempt set this to null, so it is taken from the host table again.
  s.pfLog = s.pHost ? s.pHost->pfLog : nullptr;
  UnloadLibrary();
  // The additional zero byte terminates the path even when it fills the configuration's array
  // completely. The sizeof does not evaluate config, which may be null here.
  char path[sizeof config->acPluginPath + 1] = {};
  if (config) std::memcpy(path, config->acPluginPath, sizeof config->acPluginPath);
  s.pLibrary = new QLibrary(QFile::decodeName(path));
  if (!config || !path[0] || !s.pLibrary->load()) {
    char line[2048];
    std::snprintf(line, sizeof line, "Failed to load library at %.*s", static_cast<int>(sizeof line) - 32,
                  path);
    AppLog(line, LOADER_MSG_FLAGS);
    UnloadLibrary();
    return -1;
  }
  // The four required exports are fetched before any of them is tested, so one attempt reports
  // every missing one.
  s.pfGetAPI = reinterpret_cast<CORE_PLUGIN_GET_API_FUNC>(GetPluginExport(CORE_PLUGIN_EXPORT_GET_API));
  s.pfSetAPI = reinterpret_cast<CORE_PLUGIN_SET_API_FUNC>(GetPluginExport(CORE_PLUGIN_EXPORT_SET_API));
  s.pfGetVersion = GetPluginExport(CORE_PLUGIN_EXPORT_GET_VERSION);
  s.pfGetName = GetPluginExport(CORE_PLUGIN_EXPORT_GET_NAME);
  // Optional: looked up without the loader's complaint about a missing export.
  s.pfDecodeInstText = reinterpret_cast<CORE_PLUGIN_DECODE_INST_TEXT_FUNC>(
      s.pLibrary->resolve(CORE_PLUGIN_EXPORT_DECODE_INST_TEXT));
  s.pfDecodesConcurrently = reinterpret_cast<CORE_PLUGIN_DECODES_CONCURRENTLY_FUNC>(
      s.pLibrary->resolve(CORE_PLUGIN_EXPORT_DECODES_CONCURRENTLY));

  // A missing export was reported as it was looked up; the other failures report here.
  const char* failure = nullptr;
  if (s.pfGetAPI && s.pfSetAPI && s.pfGetVersion && s.pfGetName) {
    // Entries that the plug-in does not fill in stay null, and that is how the callers recognize
    // functions it does not offer.
    std::memset(&s.API, 0, sizeof s.API);
    // The order is part of the protocol: the plug-in hands over its functions, then receives the
    // host's, and Init runs last, when it can already call back into the debugger.
    if (s.pfGetAPI(&s.API, CORE_PLUGIN_API_SIZE, config->CoreId) != 0) {
      failure = "Target core support plugin initialization failed: incompatible plugin API";
    } else if (s.pfSetAPI(s.pHost, CORE_PLUGIN_HOST_API_SIZE) != 0) {
      failure = "Target core support plugin initialization failed: incompatible debugger API";
    } else if (!s.API.pfInit) {
      failure = "Target core support plugin initialization failed: plugin API is missing init function";
    } else {
      const int code = s.API.pfInit(config);
      if (code == 0) return 0;
      std::snprintf(s.acMsg, sizeof s.acMsg,
                    "Target core support plugin initialization failed: plugin API function 'Init' returned "
                    "error code %d",
                    code);
      failure = s.acMsg;
    }
  }
  // Has to come before pfLog is cleared, because LogMsg writes through it.
  if (failure) LogMsg(failure, CORE_LOG_ERROR);
  s.pfLog = nullptr;
  UnloadLibrary();
  return -1;
}

// Checks the limits in the static core information and reports the first violation only. Texts
// that begin with "Warning" refuse the core as well. The register indices are tested after the
// register count, and each must lie below it: with 16 registers, index 15 passes and 16 does not.
int ValidateCoreInfo() {
  const CORE_STATIC_INFO& i = g_state.Static;
  const char* problem = nullptr;
  if (i.MinInstLen == 0 || i.MinInstLen > i.MaxInstLen)
    problem = "invalid minimum instruction length.";
  else if (i.MaxInstLen == 0)
    problem = "invalid maximum instruction length";
  else if (i.MaxMnemonicLen == 0)
    problem = "invalid maximum mnemonic length";
  else if (i.InstAlignment == 0)
    problem = "invalid instruction alignment";
  else if (i.RegCount == 0)
    problem = "invalid register count";
  else if (i.RegSize == 0)
    problem = "invalid register size";
  else if (i.RegSize > 8)
    problem = "Warning: register sizes > 64 bit are not yet supported";
  else if (i.SPRegSize > 8)
    problem =
        "Error: SP register is larger than 64 bit. This is not supported. Check core plugin compatibility.";
  else if (i.PCRegSize > 8)
    problem = "Warning: PC register is larger than 64 bit. This is not yet supported";
  else if (i.SPRegIndex >= i.RegCount)
    problem = "invalid SP register index";
  else if (i.LRRegIndex >= i.RegCount)
    problem = "invalid LR register index";
  else if (i.PCRegIndex >= i.RegCount)
    problem = "invalid PC register index";
  else if (i.MaxUnwindRegIndex >= i.RegCount)
    problem = "invalid maximum unwindable register index";
  if (!problem) return 0;
  LogMsg(problem, CORE_LOG_ERROR);
  return -1;
}

// Allocates the forward index map, the register rules and the spare cell for RegCount registers,
// replacing earlier ones. Without registers it succeeds and leaves the tables empty. The map's
// content follows later from BuildRegIndexMap.
int AllocRegisterTables() {
  CORE_STATE& s = g_state;
  FreeRegisterTables();
  const U32 n = s.Static.RegCount;
  if (n == 0) return 0;
  s.pForwardMap = static_cast<U32*>(std::malloc(sizeof(U32) * n));
  s.pRegRules = static_cast<CORE_UNWIND_RULE*>(std::calloc(n, sizeof(CORE_UNWIND_RULE)));
  // The spare cell holds values for every register but describes the unwindable ones only.
  if (!s.pForwardMap || !s.pRegRules || !AllocCell(s.Spare, n, MEM_STATUS_NOT_CACHED)) {
    FreeRegisterTables();
    return -1;
  }
  // Sets each entry to ~0u, the answer for a register without a probe index.
  std::memset(s.pForwardMap, 0xFF, sizeof(U32) * n);
  s.ForwardCount = n;
  // MaxUnwindRegIndex is the highest index, hence the + 1: with 40 registers and index 15 the cell
  // describes 16. CopyFrameRegs goes by this count, so it copies those 16 while the arrays have
  // room for 40.
  U32 perCell = s.Static.MaxUnwindRegIndex + 1;
  if (perCell > n) perCell = n;
  s.Spare.RegCount = perCell;
  return 0;
}

// Sets up everything that depends on the core: digest, mapping tables, instruction store, frame
// table, register caches and memory cache. The static information and the configuration must be
// filled in before, since address size, register limits and data byte order are taken from them.
int InstallCoreCallbacks() {
  CORE_STATE& s = g_state;
  FreeMappingTables();
  s.Digest.SPRegIndex = s.Static.SPRegIndex;
  s.Digest.PCRegIndex = s.Static.PCRegIndex;
  // A zero leaves the former alignment in place, so the digest does not become unusable for
  // address stepping.
  if (s.Static.InstAlignment != 0) s.Digest.InstAlignment = s.Static.InstAlignment;

  // A program can be open before the core is set up. It is handed over again here because the
  // mapping tables were just freed.
  ELF_FILE* file = ELFW_FileLoaded ? ELFW_GetCurrentFile() : nullptr;
  if (file) SetProgramFile(file);

  // The back-end depends on the address size, so the choice has to be repeated for a core with
  // another size.
  s.pStore = InstStore_GetOps(s.Static.AddrSize);
  s.pStore->Create();
  ResetFrameRegTable(
      static_cast<U32>(App_GetSysVarValue(PREF_CALLSTACK_DEPTH_LIMIT, CORE_DEFAULT_CALLSTACK_DEPTH)),
      s.Static.MaxUnwindRegIndex + 1);
  CreateRegCaches(s.Static.MaxProbeRegIndex);
  s.pMemCache = MemCache_GetOps(s.Static.AddrSize);
  s.pMemCache->Create(static_cast<I32>(s.Config.DataEndian));
  // Null tells the type code that there is no query, instead of installing a thunk that could only
  // fail.
  CTypeInfoQuery = s.API.pfGetTypeInfo ? CTypeInfoThunk : nullptr;
  return 0;
}

// Empties the caches but keeps the back-ends for further use, whereas ReleaseCaches destroys them.
// The null tests allow the call before a core has been installed.
int ResetCaches() {
  CORE_STATE& s = g_state;
  if (s.pMemCache) s.pMemCache->InvalidateAll();
  EmptyRegCaches();
  if (s.pStore) s.pStore->Clear();
  s.AnalyzedBytes = 0;
  ClearInstCounts();
  return 0;
}

int ReleaseCaches() {
  CORE_STATE& s = g_state;
  FreeRegCaches();
  if (s.pMemCache) s.pMemCache->Destroy();
  // Call stacks are reset before the frame cells go away, the same order that ResetFrameRegTable
  // keeps.
  CallStack_ResetAll();
  FreeFrameTable();
  if (s.pStore) s.pStore->Destroy();
  FreeMappingTables();
  return 0;
}

// Returns the module to its state without a plug-in. The caches are emptied and released while the
// back-end pointers are still set; clearing the pointers first would skip the Destroy calls. The
// library goes last, after what was built on it.
int ResetCoreInfo() {
  CORE_STATE& s = g_state;
  s.Static = CORE_STATIC_INFO{};
  s.Static.InstAlignment = 2;
  s.Static.MinInstLen = 1;
  s.Static.MaxInstLen = 1;
  std::memset(&s.Config, 0, sizeof s.Config);
  ResetCaches();
  FreeRegisterTables();
  // FreeRegisterTables leaves this map alone, so it is released here.
  std::free(s.pReverseMap);
  s.pReverseMap = nullptr;
  s.ReverseCount = 0;
  ReleaseCaches();
  s.pStore = nullptr;
  s.pMemCache = nullptr;
  s.Initialized = false;
  s.pfLog = nullptr;
  s.pHost = nullptr;
  s.pHooks = nullptr;
  s.AnalyzedBytes = 0;
  CTypeInfoQuery = nullptr;
  UnloadLibrary();
  return 0;
}

// Fills both directions between debugger and probe register indices by asking the plug-in. If
// register 3 has probe index 7, the forward map holds 7 at 3 and the reverse map 3 at 7.
// AllocRegisterTables must have run, otherwise ForwardCount is 0 and no register is entered.
int BuildRegIndexMap() {
  CORE_STATE& s = g_state;
  std::free(s.pReverseMap);
  s.pReverseMap = nullptr;
  s.ReverseCount = 0;
  // Computed in 64 bits because the highest 32-bit index plus one would wrap to 0.
  const U64 count = static_cast<U64>(s.Static.MaxProbeRegIndex) + 1;
  auto* reverse = static_cast<U32*>(std::malloc(sizeof(U32) * count));
  if (!reverse) return -1;
  std::memset(reverse, 0xFF, sizeof(U32) * count);
  s.pReverseMap = reverse;
  s.ReverseCount = static_cast<U32>(count);
  const auto query = s.API.pfGetProbeRegIndex;
  for (U32 i = 0; i < s.Static.RegCount && i < s.ForwardCount; ++i) {
    const I32 probe = query ? query(i) : -1;
    // A plug-in answer of -1 becomes ~0u, the value GetProbeRegIndex also returns for an index out
    // of range.
    s.pForwardMap[i] = static_cast<U32>(probe);
    // The bound protects the reverse array, which ends at MaxProbeRegIndex. If two registers
    // report the same probe index, the later one stays in the reverse map.
    if (probe >= 0 && static_cast<U32>(probe) <= s.Static.MaxProbeRegIndex) reverse[probe] = i;
  }
  return 0;
}

U32 GetProbeRegIndex(U32 reg) {
  const CORE_STATE& s = g_state;
  return s.pForwardMap && reg < s.ForwardCount ? s.pForwardMap[reg] : ~0u;
}

U32 GetDebuggerRegIndex(U32 probeReg) {
  const CORE_STATE& s = g_state;
  return s.pReverseMap && probeReg < s.ReverseCount ? s.pReverseMap[probeReg] : ~0u;
}

// ---- per-frame register table -------------------------------------------------------------------

int ResetFrameRegTable(U32 levels, U32 regsPerCell) {
  CORE_FRAME_TABLE& t = g_state.Frames;
  CallStack_ResetAll();
  // Must precede the new Levels, since the old rows are freed by their old length.
  FreeFrameTable();
  t.Levels = levels ? levels : 1;
  t.RegsPerCell = regsPerCell ? regsPerCell : 1;
  for (CORE_FRAME_REGS*& row : t.apRow) {
    row = static_cast<CORE_FRAME_REGS*>(std::calloc(t.Levels, sizeof(CORE_FRAME_REGS)));
    if (!row) {
      FreeFrameTable();
      return -1;
    }
  }
  // Set once both rows exist; on failure FreeFrameTable has left it at 0.
  t.Rows = 2;
  return 0;
}

// Returns the cell of a level and allocates its arrays on the first request, so unused levels cost
// just their empty record. Null for a context or level outside the table, or when memory runs out.
// With 4 levels, 0 to 3 are valid.
CORE_FRAME_REGS* GetFrameRegEntry(U32 context, U32 level) {
  CORE_FRAME_TABLE& t = g_state.Frames;
  if (context >= t.Rows || level >= t.Levels || !t.apRow[context]) return nullptr;
  CORE_FRAME_REGS& cell = t.apRow[context][level];
  // A count of 0 marks a cell that has no arrays yet.
  if (cell.RegCount == 0) {
    if (!AllocCell(cell, t.RegsPerCell, 1)) return nullptr;
    cell.Level = level;
  }
  return &cell;
}

// Gives the row without allocating anything, so its cells can still be empty; test RegCount before
// using their arrays.
CORE_FRAME_REGS* GetFrameRegRow(U32 context) {
  CORE_FRAME_TABLE& t = g_state.Frames;
  return context < t.Rows ? t.apRow[context] : nullptr;
}

U32 GetFrameRegLevels() { return g_state.Frames.Rows ? g_state.Frames.Levels : 0; }

CORE_FRAME_REGS* GetSpareFrameRegs() { return &g_state.Spare; }

int SetFrameRegValue(U32 context, U32 level, U32 reg, U64 value, U8 status) {
  CORE_FRAME_REGS* cell = GetFrameRegEntry(context, level);
  // Tests the cell's own count as well as the table's, as either could be the smaller one.
  if (!cell || reg >= g_state.Frames.RegsPerCell || reg >= cell->RegCount) return -1;
  const U32 width = cell->ValueWidth < 8 ? cell->ValueWidth : 8;
  U8* slot = cell->pValues + static_cast<size_t>(reg) * cell->ValueWidth;
  // Clears the whole slot first, so bytes beyond the copied width do not keep parts of an older
  // value.
  std::memset(slot, 0, cell->ValueWidth);
  std::memcpy(slot, &value, width);
  cell->pStatus[reg] = status;
  return 0;
}

// Copies the registers that both cells have, together with statuses, rules and function bounds.
// The target keeps its own arrays, register count and value width. The checks come first, so a -1
// leaves the target unchanged.
int CopyFrameRegs(CORE_FRAME_REGS* to, const CORE_FRAME_REGS* from) {
  if (!to || !from) return -1;
  // From 40 registers into a cell of 16, the first 16 are copied.
  const U32 n = to->RegCount < from->RegCount ? to->RegCount : from->RegCount;
  if (n == 0 || to->RegCount * to->ValueWidth == 0 || from->RegCount * from->ValueWidth == 0) return -1;
  if (!to->pValues || !to->pStatus || !from->pValues || !from->pStatus) return -1;
  std::memcpy(to->pStatus, from->pStatus, n);
  // Rules are optional: the copy goes ahead without them when one side has none.
  if (to->paRules && from->paRules) std::memcpy(to->paRules, from->paRules, sizeof(CORE_UNWIND_RULE) * n);
  const U64 toBytes = static_cast<U64>(to->RegCount) * to->ValueWidth;
  const U64 fromBytes = static_cast<U64>(from->RegCount) * from->ValueWidth;
  if (toBytes == fromBytes) {
    std::memcpy(to->pValues, from->pValues, static_cast<size_t>(toBytes));
  } else {
    std::memset(to->pValues, 0, static_cast<size_t>(toBytes));
    const U32 width = to->ValueWidth < from->ValueWidth ? to->ValueWidth : from->ValueWidth;
    // Copied one register at a time because the slots of the two cells can have different sizes;
    // the narrower width limits each copy.
    for (U32 i = 0; i < n; ++i)
      std::memcpy(to->pValues + static_cast<size_t>(i) * to->ValueWidth,
                  from->pValues + static_cast<size_t>(i) * from->ValueWidth, width);
  }
  to->FuncStart = from->FuncStart;
  to->FuncEnd = from->FuncEnd;
  to->Level = from->Level;
  return 0;
}

// Connects the debug information service to this module. Where the signatures differ, a lambda
// without captures adapts arguments and results; such a lambda converts to a plain function
// pointer, so it cannot carry state and reads the module's state when called.
void FillStoreHooks(ELFW_SERVICE_HOOKS* hooks) {
  if (!hooks) return;
  hooks->OnProgramFileOpened = [](ELF_FILE* file) -> U32 {
    Unwind_ClearRuleCache();  // cached rules describe the code of the previous program
    return SetProgramFile(file) == 0 ? 0 : 1;
  };
  hooks->ClearProgramImage = [] { LoadProgramImage(0, nullptr); };
  hooks->LoadProgramImage = [](U32 count, const LOAD_SEGMENT* segments) -> I32 {
    return LoadProgramImage(count, segments);
  };
  hooks->SetProgramImagePath = &SetProgramImagePath;
  hooks->CountInstsInRanges = [](const QList<ELFW_ADDR_RANGE>& ranges) -> U64 {
    const I64 n = CountRangesInsts(ranges);
    // A negative count reports a failure, which the unsigned result cannot express, so it becomes
    // 0.
    return n > 0 ? static_cast<U64>(n) : 0;
  };
  hooks->GetImageSegmentCount = &GetImageSegmentCount;
  hooks->GetImageSegment = &GetImageSegment;
  hooks->IsCoreInitialized = &IsInitialized;
  hooks->GetInstAlignment = &GetInstAlignment;
  hooks->GetSPRegIndex = &GetSPRegIndex;
  hooks->GetPCRegIndex = &GetPCRegIndex;
  hooks->GetAddrSize = [] { return GetStaticInfo().AddrSize; };
  hooks->GetMaxInstLen = [] { return GetStaticInfo().MaxInstLen; };
  hooks->IsDataAddr = [](U64 address) { return IsDataAddr(address) != 0; };
  hooks->GetAddrSizeAt = &GetAddrSizeAt;
  hooks->GetMappingSymbolAt = [](U64 address, const char** name, const char** text, U64* start) {
    const I64 position = GetMappingSymbolIndex(address);
    // A negative position means that no mapping symbol applies, so the details are not asked for.
    return position >= 0 && GetMappingSymbolInfo(position, name, text, start, nullptr, nullptr) >= 0;
  };
}

void FillDeviceHooks(DEVICE_SESSION_HOOKS* hooks) {
  if (!hooks) return;
  hooks->GetPCProbeRegIndex = [] {
    // Asks the plug-in directly, so the answer does not depend on BuildRegIndexMap having run.
    const auto map = GetPluginAPI().pfGetProbeRegIndex;
    return map ? static_cast<I32>(map(GetPCRegIndex())) : -1;
  };
  // A plug-in offers vector catch only with both entries: the catches and their setter.
  hooks->SetVectorCatch = [](U32 mask, U32* regBits) -> I32 {
    const CORE_PLUGIN_API& api = GetPluginAPI();
    if (!api.pfGetVectorCatchInfo || !api.pfSetVectorCatch) return -1;
    const I32 r = api.pfSetVectorCatch(mask);
    // The catches are set by now; a caller without regBits wants no more than the result.
    if (r != 0 || !regBits) return r;
    *regBits = 0;
    // Called without a record, the function is used for its result, the number of catches.
    const int count = api.pfGetVectorCatchInfo(0, nullptr);
    // The mask has 32 bits, so later catches could not be selected and the shift would be
    // undefined.
    for (int i = 0; i < count && i < 32; ++i) {
      CORE_VECTOR_CATCH_INFO info;
      memset(&info, 0, sizeof info);
      // Translates the selected catches into register bits. Mask 5 selects catches 0 and 2; if
      // they report bits 4 and 10, the result is 0x410. The limit on Bit keeps the shift within 32
      // bits.
      if ((mask >> i & 1u) && api.pfGetVectorCatchInfo(static_cast<uint32_t>(i), &info) == 0 && info.Bit < 32)
        *regBits |= 1u << info.Bit;
    }
    return 0;
  };
  hooks->GetAddrSize = [] { return GetStaticInfo().AddrSize; };
  hooks->GetRegCount = [] { return GetStaticInfo().RegCount; };
  hooks->GetInstAlignment = &GetInstAlignment;
  hooks->GetSPProbeRegIndex = [] {
    const auto map = GetPluginAPI().pfGetProbeRegIndex;
    return map ? static_cast<I32>(map(GetSPRegIndex())) : -1;
  };
  hooks->GetProbeRegIndex = &GetProbeRegIndex;
  // This and the three hooks below share their result codes: 1 when the plug-in does not offer the
  // function, 0 for success and -1 for a failed access.
  hooks->ReadRegs = [](U32 count, const U32* indices, U64* values, U8* statuses) -> I32 {
    const auto read = GetPluginAPI().pfReadRegs;
    if (!read) return 1;
    // The third argument is the size of the value buffer in bytes, eight for each register.
    return read(count, indices, count * 8, values, statuses) == 0 ? 0 : -1;
  };
  hooks->WriteRegs = [](U32 count, const U32* indices, const U64* values) -> I32 {
    const auto write = GetPluginAPI().pfWriteRegs;
    if (!write) return 1;
    return write(count, indices, count * 8, values, nullptr) == 0 ? 0 : -1;
  };
  hooks->ReadSysReg = [](const char* name, U64* value) -> I32 {
    const auto read = GetPluginAPI().pfReadSysReg;
    if (!read) return 1;
    return read(name, 8, value) == 0 ? 0 : -1;
  };
  hooks->WriteSysReg = [](const char* name, U64 value) -> I32 {
    const auto write = GetPluginAPI().pfWriteSysReg;
    if (!write) return 1;
    return write(name, 8, &value) == 0 ? 0 : -1;
  };
  // Returns how many bytes to step over at pc when resuming, or 0 for none. The instruction store
  // is tried first and decoding is the fallback. An instruction found by neither is not skipped; a
  // flagged one of 2 bytes gives 2.
  hooks->GetResumeSkip = [](U64 pc) -> U32 {
    CORE_INST_INFO info;
    memset(&info, 0, sizeof info);
    const INST_STORE_OPS* store = GetInstStore();
    bool known = store && store->Lookup && store->Lookup(&info, pc) >= 0 && info.Size != 0;
    if (!known) known = GetInstInfo(GetImageModeAt(pc), pc, &info) >= 0 && info.Size != 0;
    return known && (info.Flags & CORE_INST_FLAG_SKIP_ON_RESUME) ? info.Size : 0;
  };
}

}  // namespace Core
