#include "plugins/os_plugin.h"

#include <QLibrary>
#include <QMap>
#include <cstring>

#include "foundation/log.h"

namespace {

typedef int (*PLUGIN_SET_API)(const DEBUGGER_API* api);
typedef int (*PLUGIN_GET_API)(OS_PLUGIN_API* api, uint32_t count);
typedef int (*PLUGIN_GET_VERSION)(int* version);
typedef int (*PLUGIN_GET_NAME)(char* name, uint32_t size);

constexpr uint32_t kPluginEntries = 11;
constexpr uint32_t kHostEntries = 17;

struct REGISTRY {
  QMap<int, QString> Path;
  QMap<int, QString> Name;
  QMap<int, int> Version;
  QMap<int, bool> Loaded;
  QMap<int, QString> LastError;
};

REGISTRY& Registry() {
  static REGISTRY registry;
  return registry;
}

OS_PLUGIN_API g_api = {kPluginEntries, 0, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
DEBUGGER_API g_host = {kHostEntries, 0, {}};
QLibrary* g_library = nullptr;
bool g_debugStarted = false;

PLUGIN_SET_API g_setApi = nullptr;
PLUGIN_GET_API g_getApi = nullptr;
PLUGIN_GET_VERSION g_getVersion = nullptr;
PLUGIN_GET_NAME g_getName = nullptr;

void ClearTable() {
  std::memset(&g_api, 0, sizeof g_api);
  g_api.Count = kPluginEntries;
}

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
  if (!g_setApi || !g_getApi || !g_getVersion || !g_getName) {
    g_setApi = nullptr;
    g_getApi = nullptr;
    g_getVersion = nullptr;
    g_getName = nullptr;
    // Nothing of it is used: the library goes again, so that a corrected file can take its place.
    g_library->unload();
    return Fail(QStringLiteral("Plugin does not provide all required functions"));
  }
  r.Path.insert(OS_PLUGIN_TYPE, path);
  char name[500] = {};
  if (g_getName(name, sizeof name) != 0) {
    r.Name.insert(OS_PLUGIN_TYPE, QString());
    return Fail(QStringLiteral("Plugin does not provide a valid name"));
  }
  name[sizeof name - 1] = 0;
  r.Name.insert(OS_PLUGIN_TYPE, QString::fromUtf8(name));
  int version = 0;
  r.Version.insert(OS_PLUGIN_TYPE, g_getVersion(&version) == 0 ? version : 0);
  g_setApi(&g_host);
  ClearTable();
  if (g_getApi(&g_api, kPluginEntries) < 0) {
    // A half-filled table would be called later as if the plug-in were loaded.
    ClearTable();
    return Fail(QStringLiteral("Plugin does not provide required API structure"));
  }
  g_api.Count = kPluginEntries;
  r.Loaded.insert(OS_PLUGIN_TYPE, true);
  return true;
}

bool OSPlugin_Unload(int type) {
  REGISTRY& r = Registry();
  if (type == OS_PLUGIN_TYPE) ClearTable();
  bool answer = false;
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

bool OSPlugin_IsLoaded() { return Registry().Loaded.value(OS_PLUGIN_TYPE, false); }
const OS_PLUGIN_API* OSPlugin_GetAPI() { return &g_api; }
QString OSPlugin_GetLastError(int type) { return Registry().LastError.value(type); }

QString OSPlugin_GetLoadedName() {
  return OSPlugin_IsLoaded() || Registry().Path.isEmpty() ? Registry().Name.value(OS_PLUGIN_TYPE) : QString();
}

void OSPlugin_SetLoadedName(const QString& name) {
  REGISTRY& r = Registry();
  if (name.isEmpty())
    r.Name.remove(OS_PLUGIN_TYPE);
  else
    r.Name.insert(OS_PLUGIN_TYPE, name);
}

int OSPlugin_OnDebugStart() {
  if (g_debugStarted) return 0;
  g_debugStarted = true;
  return CallLogged(g_api.OnDebugStart, "OnDebugStart");
}

int OSPlugin_OnDebugEnd() {
  g_debugStarted = false;
  return CallLogged(g_api.OnDebugEnd, "OnDebugEnd");
}
