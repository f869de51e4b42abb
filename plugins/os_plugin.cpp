/*
 * Loads a native RTOS plug-in library, exchanges function tables with it and implements the
 * functions the plug-in may call back. A load resolves the four exports, reads name and version,
 * hands over the host table and then lets the plug-in fill g_api, through which later calls run.
 * An entry of g_api that is null counts as absent. The list view functions work on the RTOS
 * window, which an installed accessor supplies, and refuse a handle that is not its own. A session
 * mark lets the start of debugging through once until the end of debugging or a new load clears
 * it.
 */
#include "plugins/os_plugin.h"

#include <QLibrary>
#include <QMap>
#include <cstring>

#include <QThread>
#include <algorithm>

#include "core/core.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elfw.h"
#include "debuginfo/member_lookup.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "plugins/rtos_host.h"
#include "script/zapi.h"

namespace {

typedef int (*PLUGIN_SET_API)(const DEBUGGER_API* api);
typedef int (*PLUGIN_GET_API)(OS_PLUGIN_API* api, uint32_t count);
typedef int (*PLUGIN_GET_VERSION)(int* version);
typedef int (*PLUGIN_GET_NAME)(char* name, uint32_t size);

// The pointers that follow Count and Reserved in OS_PLUGIN_API: four reserved ones and seven named
// ones. It changes together with that struct.
constexpr uint32_t kPluginEntries = 11;
// Declared ahead because g_host is initialised from it, while the definition has to follow the
// host functions whose addresses it takes.
DEBUGGER_API MakeHostTable();
constexpr uint32_t kHostEntries = 17;

// One map per property, keyed by plug-in type. They are filled step by step during a load, so a
// failed load can leave a path and a name without the loaded flag.
struct REGISTRY {
  QMap<int, QString> Path;
  QMap<int, QString> Name;
  QMap<int, int> Version;
  QMap<int, bool> Loaded;
  QMap<int, QString> LastError;
};

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals.
REGISTRY& Registry() {
  static REGISTRY registry;
  return registry;
}

OS_PLUGIN_API g_api = {kPluginEntries, 0, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// Has static storage because the plug-in receives its address: a pointer it keeps stays valid
// until exit.
DEBUGGER_API g_host = MakeHostTable();
QLibrary* g_library = nullptr;
bool g_debugStarted = false;

PLUGIN_SET_API g_setApi = nullptr;
PLUGIN_GET_API g_getApi = nullptr;
PLUGIN_GET_VERSION g_getVersion = nullptr;
PLUGIN_GET_NAME g_getName = nullptr;

// Zeroing makes every entry null, which the callers read as absent. The count is cleared along
// with the rest and has to be written again.
void ClearTable() {
  std::memset(&g_api, 0, sizeof g_api);
  g_api.Count = kPluginEntries;
}

// Always returns false, so a failing load step can record its reason and leave in one statement.
bool Fail(const QString& reason) {
  Registry().LastError.insert(OS_PLUGIN_TYPE, reason);
  Log_Warning(reason);
  return false;
}

// Calls an entry when present and logs its result to the log file; -1 when absent.
int CallLogged(int (*entry)(), const char* name) {
  if (!entry) return -1;
  const int result = entry();
  Log_InfoToFile(QLatin1String(name) + QStringLiteral(" returns ") + QString::number(result));
  return result;
}

}  // namespace

bool OSPlugin_Load(const QString& path) {
  REGISTRY& r = Registry();
  Log_InfoToFile(QStringLiteral("Unloading previous plugin"));
  // Has to come before the library object gets a new file name. It also removes the previous last
  // error, so a reason found after a successful reload cannot be an old one.
  if (!r.Path.value(OS_PLUGIN_TYPE).isEmpty()) OSPlugin_Unload(OS_PLUGIN_TYPE);
  Log_InfoToFile(QStringLiteral("Loading plugin from ") + path);
  if (!g_library) g_library = new QLibrary;
  g_library->setFileName(path);
  if (path.isEmpty() || !g_library->load())
    return Fail(QStringLiteral("Plugin libary was not found or could not be loaded"));
  g_setApi = reinterpret_cast<PLUGIN_SET_API>(g_library->resolve("PLUGIN_SetAPI"));
  g_getApi = reinterpret_cast<PLUGIN_GET_API>(g_library->resolve("PLUGIN_GetAPI"));
  g_getVersion = reinterpret_cast<PLUGIN_GET_VERSION>(g_library->resolve("PLUGIN_GetVersion"));
  g_getName = reinterpret_cast<PLUGIN_GET_NAME>(g_library->resolve("PLUGIN_GetName"));
  // The exports are accepted together or not at all; one missing function clears all four
  // pointers.
  if (!g_setApi || !g_getApi || !g_getVersion || !g_getName) {
    g_setApi = nullptr;
    g_getApi = nullptr;
    g_getVersion = nullptr;
    g_getName = nullptr;
    // Nothing of it is used: the library goes again, so that a corrected file can take its place.
    g_library->unload();
    return Fail(QStringLiteral("Plugin does not provide all required functions"));
  }
  // Recorded before the name and table checks. If one of those fails, the library is still loaded,
  // and this path is what makes the next load or unload release it.
  r.Path.insert(OS_PLUGIN_TYPE, path);
  char name[500] = {};
  if (g_getName(name, sizeof name) != 0) {
    r.Name.insert(OS_PLUGIN_TYPE, QString());
    return Fail(QStringLiteral("Plugin does not provide a valid name"));
  }
  // Ends the text even if the plug-in filled the whole buffer, so at most 499 bytes of a name are
  // used.
  name[sizeof name - 1] = 0;
  r.Name.insert(OS_PLUGIN_TYPE, QString::fromUtf8(name));
  int version = 0;
  // A failing version call does not stop the load; the version is then recorded as 0.
  r.Version.insert(OS_PLUGIN_TYPE, g_getVersion(&version) == 0 ? version : 0);
  // The host table goes over first, so the plug-in already has the host's functions when it is
  // asked to fill its own table.
  g_setApi(&g_host);
  ClearTable();
  // Only a negative answer is a failure; 0 and positive values are accepted.
  if (g_getApi(&g_api, kPluginEntries) < 0) {
    // A half-filled table would be called later as if the plug-in were loaded.
    ClearTable();
    return Fail(QStringLiteral("Plugin does not provide required API structure"));
  }
  // Written again because the plug-in had the whole structure to write to and may have changed the
  // count.
  g_api.Count = kPluginEntries;
  r.Loaded.insert(OS_PLUGIN_TYPE, true);
  // A new plug-in has had no session yet: the next halt (or the load itself) must start one for it.
  g_debugStarted = false;
  return true;
}

bool OSPlugin_Unload(int type) {
  REGISTRY& r = Registry();
  // The table is emptied before the library goes, so g_api keeps no pointers into code that is no
  // longer mapped.
  if (type == OS_PLUGIN_TYPE) ClearTable();
  bool answer = false;
  // Without a recorded path nothing is unloaded and the answer is false, but the registry entries
  // are removed all the same.
  if (g_library && !r.Path.value(type).isEmpty()) answer = g_library->unload();
  r.Loaded.remove(type);
  r.Version.remove(type);
  r.LastError.remove(type);
  r.Name.remove(type);
  r.Path.remove(type);
  Log_InfoToFile(QStringLiteral("Plugin unloaded."));
  return answer;
}

bool OSPlugin_UnloadAll() {
  OSPlugin_Unload(OS_PLUGIN_TYPE);
  REGISTRY& r = Registry();
  r.Path.clear();
  r.Name.clear();
  r.Version.clear();
  r.Loaded.clear();
  r.LastError.clear();
  return true;
}

// ---- the host table --------------------------------------------------------------------------------------

namespace {

QString Utf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// The RTOS window when the handle names it; null (and -1 to the caller) otherwise.
IRTOSHost* WindowFor(int handle) {
  IRTOSHost* host = RTOSHost_Get();
  // Handle 0 is refused before the comparison because HostGetListView returns 0 to say that there
  // is no list view.
  if (!host || handle == 0 || static_cast<U32>(handle) != host->HostGetListViewHandle()) return nullptr;
  return host;
}

// Runs a named table operation on the window. The operation gives no result, so 0 means that the
// handle matched and the request was passed on, not that the row or column existed.
int ListOp(int handle, const char* op, const QVariant& a1 = QVariant(), const QVariant& a2 = QVariant(),
           const QVariant& a3 = QVariant()) {
  IRTOSHost* host = WindowFor(handle);
  if (!host) return -1;
  host->HostPerformListViewOp(QLatin1String(op), a1, a2, a3);
  return 0;
}

// Without a member the answer is the symbol's address and size. With one, addr receives the
// member's offset inside the type: a 4-byte member at offset 8 gives 8 and 4. Both outputs are
// zeroed first, so they read 0 after a failure, and either pointer may be null.
int HostGetSymInfo(const char* symbol, const char* member, U32* addr, U32* size) {
  Log_InfoToFile(QStringLiteral("GetSymInfo ") + Utf8(symbol) + QLatin1Char('.') + Utf8(member));
  if (addr) *addr = 0;
  if (size) *size = 0;
  const QString name = Utf8(symbol);
  // Held until the function returns, because the handles found here are used for further symbol
  // queries down to the end.
  QMutexLocker lock(&ELFW_Lock);
  QList<ELF_SYM_HANDLE> found =
      name.isEmpty() ? QList<ELF_SYM_HANDLE>() : ELFW_FindSymbolsByName(name, true, false, true, true, true);
  ELF_SYM_HANDLE handle = found.value(0, 0);
  if (handle && member) {
    // Members belong to the type, so the symbol's handle is replaced by that of its resolved type
    // before the member search.
    handle = ELF_GetResolvedType(handle, false);
  } else if (handle && ELFW_GetSymbolAddr(handle) == static_cast<U64>(-1)) {
    const QList<ELF_SYM_HANDLE> elf = ELFW_FindSymbolsByName(name, false, false, false, true, true);
    if (!elf.isEmpty()) handle = elf.first();
  }
  Log_InfoToFile(QStringLiteral("plugin call to DEBUGGER_GetSymInfo: symbol %1 %2")
                     .arg(name, handle ? QStringLiteral("found") : QStringLiteral("not found")));
  // A symbol that matches nothing must not read as data at address 0.
  if (!handle) return -1;
  U64 address = 0, bytes = 0;
  if (member) {
    U32 path[16] = {};
    const ELF_SYM_HANDLE m = ELF_FindMemberByName(handle, member, 16, path, 0);
    if (!m) {
      Log_InfoToFile(QStringLiteral("plugin call to DEBUGGER_GetSymInfo: member %1 of symbol %2 not found")
                         .arg(Utf8(member), name));
      return -1;
    }
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    bool constant = false;
    U64 offset = 0;
    if (ELF_GetHandleDie(m, &file, &die)) offset = ELF_GetAttrInt(die, DW_AT_data_member_location, &constant);
    // The location counts as an offset only when it was read as a constant and is positive;
    // otherwise the member is reported at offset 0.
    address = constant && static_cast<I64>(offset) > 0 ? offset : 0;
    bytes = ELFW_GetSymbolSize(m);
  } else {
    address = ELFW_GetSymbolAddr(handle);
    if (address == static_cast<U64>(-1)) address = 0;
    bytes = ELFW_GetSymbolSize(handle);
  }
  if (addr) *addr = static_cast<U32>(address);
  if (size) *size = static_cast<U32>(bytes);
  Log_InfoToFile(QStringLiteral("plugin call to DEBUGGER_GetSymInfo returns ") + QString::number(U32(bytes)) +
                 QStringLiteral(" bytes @ ") + Util_FormatHex(U32(address), 0, true, false, false));
  return 0;
}

int HostReadMem(U32 addr, U32 numBytes, void* data) {
  if (!data || numBytes == 0) return -1;
  // Two hex digits per address byte, for the log text only. An unknown address size of 0 is taken
  // as 4 bytes and gives 8 digits.
  const U32 digits =
      2 * std::max<U32>(1, Core::GetStaticInfo().AddrSize ? Core::GetStaticInfo().AddrSize : 4);
  Log_InfoToFile(QStringLiteral("ReadMem ") + QString::number(numBytes) + QStringLiteral(" bytes @ ") +
                 Util_FormatHex(addr, int(digits), true, false, false));
  const I64 result = ZAPI::ReadTargetMemoryToBuffer(addr, numBytes, static_cast<U8*>(data), true);
  Log_InfoToFile(QStringLiteral("ReadMem returns ") + QString::number(result));
  return static_cast<int>(result);
}

// There is one list view, at index 0. The result is 0 for another index or without a window.
int HostGetListView(int index) {
  return index == 0 && RTOSHost_Get() ? int(RTOSHost_Get()->HostGetListViewHandle()) : 0;
}

// Evaluates the expression and copies the value's bytes to the plug-in's buffer. The buffer is
// written only when the evaluation succeeded with a valid result symbol; in other cases it keeps
// its old content, so the plug-in has to look at the result.
int HostGetVar(const char* expression, void* data, U32 numBytes) {
  const QString text = Utf8(expression);
  CExpression e(text);
  Log_InfoToFile(QStringLiteral("Plugin call to DEBUGGER_GetVar ") + QString::number(numBytes) +
                 QStringLiteral(" bytes from ") + text);
  if (!expression || !data || numBytes == 0) return EXPR_ERR_BUFFER_SIZE;
  if (e.GetStatus() < 0) {
    Log_Warning(QStringLiteral("Plugin call to DEBUGGER_GetVar: invalid expression ") + text);
    return e.GetStatus();
  }
  const int result = e.Evaluate(CSrcLoc());
  if (result >= 0) {
    const CSymbol& node = e.GetResultSymbol();
    if (node.IsValid()) {
      // A result without value bytes is taken from its constant value instead.
      const QByteArray& bytes = node.GetValue().isEmpty() ? node.GetConstValue() : node.GetValue();
      // The rest of the buffer is zeroed: a 2-byte value in a 4-byte buffer leaves the last two
      // bytes 0, while an 8-byte value is cut to its first 4.
      std::memset(data, 0, numBytes);
      std::memcpy(data, bytes.constData(), std::min<size_t>(numBytes, size_t(bytes.size())));
    }
  }
  Log_InfoToFile(QStringLiteral("Plugin call to DEBUGGER_GetVar returns ") + QString::number(result));
  return result;
}

int HostAddColumn(int handle, const char* name) {
  // ListOp makes the same check; it is made here as well so that the refusal leaves a line in the
  // log file.
  if (!WindowFor(handle)) {
    Log_InfoToFile(QStringLiteral("Could not determine parent window of listview"));
    return -1;
  }
  return ListOp(handle, "AddColumn", Utf8(name));
}
int HostAddRow(int handle) { return ListOp(handle, "AddRow"); }
int HostRemoveAllRows(int handle) {
  IRTOSHost* host = WindowFor(handle);
  if (!host) return -1;
  // Goes through HostClear and not a list view operation, so by that interface's contract the rows
  // of every page go, while the columns stay.
  host->HostClear();
  return 0;
}
int HostRemoveColumn(int handle, U32 column) { return ListOp(handle, "RemoveColumn", column); }
int HostRemoveRow(int handle, U32 row) { return ListOp(handle, "RemoveRow", row); }
int HostGetValue(int handle, U32 row, U32 column, char* buffer, U32 bufferSize) {
  IRTOSHost* host = WindowFor(handle);
  if (!host) return -1;
  const QByteArray text = host->HostGetValue(int(row), int(column)).toUtf8();
  if (buffer && bufferSize) {
    // One byte is kept for the terminator: a 10-byte text in an 8-byte buffer gives 7 bytes and
    // the null. The limit counts UTF-8 bytes, not characters. A null or zero-sized buffer is
    // skipped and the call still returns 0.
    const size_t n = std::min<size_t>(size_t(text.size()), bufferSize - 1);
    std::memcpy(buffer, text.constData(), n);
    buffer[n] = 0;
  }
  return 0;
}
int HostGetNumColumns(int handle) {
  IRTOSHost* host = WindowFor(handle);
  return host ? host->HostGetNumColumns() : -1;
}
int HostFindColumn(int handle, const char* name) {
  IRTOSHost* host = WindowFor(handle);
  return host ? host->HostFindColumn(Utf8(name)) : -1;
}
int HostGetNumRows(int handle) {
  IRTOSHost* host = WindowFor(handle);
  return host ? host->HostGetNumRows() : -1;
}
int HostSetValue(int handle, U32 row, U32 column, const char* text) {
  return ListOp(handle, "SetValue", row, column, Utf8(text));
}
int HostSetIcon(int handle, U32 row, U32 column, const char* icon) {
  return ListOp(handle, "SetIcon", row, column, Utf8(icon));
}
int HostSetColumnWidth(int handle, U32 column, U32 width) {
  return ListOp(handle, "SetColumnWidth", column, width);
}
int HostSetSelectedRow(int handle, U32 row) { return ListOp(handle, "SetSelectedRow", row); }

// Null until the wiring installs one. It is called anew on each request, so a window that appears
// or disappears later is noticed.
RTOS_HOST_ACCESSOR g_hostAccessor = nullptr;

}  // namespace

namespace {
// The position in the array is the slot the plug-in calls, so the order must match the one
// documented at DEBUGGER_API. The assertion below catches a wrong number of entries but not two
// that were swapped.
DEBUGGER_API MakeHostTable() {
  DEBUGGER_API t = {kHostEntries, 0, {}};
  void* entries[] = {
      reinterpret_cast<void*>(&HostGetSymInfo),     reinterpret_cast<void*>(&HostReadMem),
      reinterpret_cast<void*>(&HostGetListView),    reinterpret_cast<void*>(&HostGetVar),
      reinterpret_cast<void*>(&HostAddColumn),      reinterpret_cast<void*>(&HostAddRow),
      reinterpret_cast<void*>(&HostRemoveAllRows),  reinterpret_cast<void*>(&HostRemoveColumn),
      reinterpret_cast<void*>(&HostRemoveRow),      reinterpret_cast<void*>(&HostGetValue),
      reinterpret_cast<void*>(&HostGetNumColumns),  reinterpret_cast<void*>(&HostFindColumn),
      reinterpret_cast<void*>(&HostGetNumRows),     reinterpret_cast<void*>(&HostSetValue),
      reinterpret_cast<void*>(&HostSetIcon),        reinterpret_cast<void*>(&HostSetColumnWidth),
      reinterpret_cast<void*>(&HostSetSelectedRow),
  };
  static_assert(std::size(entries) == kHostEntries);
  std::copy(std::begin(entries), std::end(entries), t.apEntries);
  return t;
}
}  // namespace

void RTOSHost_SetAccessor(RTOS_HOST_ACCESSOR accessor) { g_hostAccessor = accessor; }
RTOS_HOST_ACCESSOR RTOSHost_GetAccessor() { return g_hostAccessor; }
IRTOSHost* RTOSHost_Get() { return g_hostAccessor ? g_hostAccessor() : nullptr; }

int OSPlugin_GetContextSwitchInfo(QList<U64>* addresses) {
  // Emptied first, so every failure path leaves the caller with an empty list.
  addresses->clear();
  if (!g_api.pfGetContextSwitchInfo) return -1;
  OS_CONTEXT_SWITCH_INFO info = {};
  const int result = g_api.pfGetContextSwitchInfo(&info);
  Log_InfoToFile(QStringLiteral("pfGetContextSwitchInfo returns ") + QString::number(result));
  if (result != 0) return result;
  // The plug-in's count is limited to the array size: a claimed 250 reads 100 addresses.
  const U32 count = std::min<U32>(info.Count, static_cast<U32>(std::size(info.Addresses)));
  for (U32 i = 0; i < count; ++i) addresses->append(info.Addresses[i]);
  return 0;
}

int OSPlugin_CallUpdate(int userData) {
  if (!g_api.OnUpdate) return -1;
  const int result = g_api.OnUpdate(userData);
  Log_InfoToFile(QStringLiteral("OnUpdate returns ") + QString::number(result));
  return result;
}

int OSPlugin_GetTaskRegs(U32 taskId, char* coreName, U8* values, U8* status, const char* regNames,
                         U32 numRegs) {
  // Stays -1 when neither entry exists. Otherwise it is the answer of the last entry called: if
  // GetTaskRegsV2 gives -1 and GetTaskRegs then gives 0, the caller sees 0. Both write to the same
  // buffers, so the second overwrites what the first left.
  int result = -1;
  if (g_api.GetTaskRegsV2) {
    result = g_api.GetTaskRegsV2(taskId, coreName, values, status, regNames, numRegs);
    Log_InfoToFile(QStringLiteral("GetTaskRegsV2 returns ") + QString::number(result));
  }
  if (result != 0 && g_api.GetTaskRegs) {
    result = g_api.GetTaskRegs(taskId, coreName, values, status, regNames, numRegs);
    Log_InfoToFile(QStringLiteral("GetTaskRegs returns ") + QString::number(result));
  }
  return result;
}

bool OSPlugin_IsLoaded() { return Registry().Loaded.value(OS_PLUGIN_TYPE, false); }
const OS_PLUGIN_API* OSPlugin_GetAPI() { return &g_api; }
QString OSPlugin_GetLastError(int type) { return Registry().LastError.value(type); }

QString OSPlugin_GetName(int type) { return Registry().Name.value(type); }
int OSPlugin_GetVersion(int type) { return Registry().Version.value(type, 0); }

QString OSPlugin_GetLoadedName() {
  // A recorded path without the loaded flag means a load that failed late; its name is held back
  // here, although OSPlugin_GetName still gives it.
  return OSPlugin_IsLoaded() || Registry().Path.isEmpty() ? OSPlugin_GetName() : QString();
}

int OSPlugin_OnDebugStart() {
  if (g_debugStarted) return 0;
  // Set before the call, so a nested start from inside the plug-in returns 0 at once. It is set
  // even when the entry is absent: the first call then gives -1 and later ones 0.
  g_debugStarted = true;
  return CallLogged(g_api.OnDebugStart, "OnDebugStart");
}

bool OSPlugin_IsDebugSessionStarted() { return g_debugStarted; }

int OSPlugin_OnDebugEnd() {
  // Cleared whether or not the plug-in has an OnDebugEnd entry, so the next start gets through.
  // The entry is called even if no session was marked as started.
  g_debugStarted = false;
  return CallLogged(g_api.OnDebugEnd, "OnDebugEnd");
}
