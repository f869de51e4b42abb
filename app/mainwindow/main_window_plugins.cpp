// The main window's side of the plug-ins: (re)initialising the core support plug-in when the target core
// or its configuration changes and announcing the outcome with PluginLoaded, PluginUnloaded and
// PluginReconfigured; the main window's own reactions to those signals (log lines, script constants, the
// caches that depend on instruction decoding, the OS plug-in's start and the RTOS window's name); the
// reactions to loaded, reloaded and unloaded plug-in scripts; the locate dialog of a missing core support
// plug-in file. GUI thread only.
#include <QDockWidget>
#include <QFileInfo>
#include <cstring>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/dasm_cache.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "plugins/javascript_manager.h"
#include "plugins/os_plugin.h"
#include "script/script_const.h"
#include "target/device.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/plugins/rtos_window.h"
#include "ui/windows/plugins/smart_view_window.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_CORE_PLUGIN_LOADED = 210,
  MSG_CORE_PLUGIN_UNLOADED = 211,
};

constexpr PLUGIN_TYPES kCorePlugin = PLUGIN_TYPE_CORE_SUPPORT;
constexpr PLUGIN_TYPES kOSPlugin = PLUGIN_TYPE_OS;
// The current plug-in path holds at most this many bytes; a longer one would be cut and then loaded.
constexpr qsizetype kMaxPluginPathBytes = 2047;

QString CurrentPluginPath() { return QString::fromUtf8(CorePlugin_GetCurrentPath()); }

// The catalogue's bare line, the path and a full stop, as the other plug-ins announce themselves, formatted
// into 256 bytes as the log line of old.
void LogPluginLine(I32 id, const QString& path) {
  char line[256];
  std::snprintf(line, sizeof line, "%s: %s.", Title(id).toUtf8().constData(), path.toUtf8().constData());
  Log_Info(QString::fromUtf8(line));
}

// Every constant the plug-in's enumeration entry offers, as script constants; nothing without the entry.
void DefinePluginScriptConstants() {
  const auto enumerate = Core::GetPluginAPI().pfGetScriptConst;
  if (!enumerate) return;
  const int count = enumerate(-1, nullptr);
  for (int i = 0; i < count; ++i) {
    CORE_SCRIPT_CONST record;
    std::memset(&record, 0, sizeof record);
    if (enumerate(i, &record) != 0 || !record.sIdent) continue;
    ScriptConst_Define(record.sIdent, record.sText, static_cast<I64>(record.Value));
  }
}

// The instruction cache emptied and filled again from the program file's code.
void RebuildInstCache() {
  Core::ClearDisasmCache();
  InstCache_Clear();
  // The program's sections without asking the probe's trace cache: only the decoding changed.
  InstCache_Update(0);
}

QList<CSmartViewWindow*> SmartViewWindows(const CMainWindow* main) {
  QList<CSmartViewWindow*> windows;
  for (CWindow* w : main->GetNumberedWindows(NUMBERED_SMARTVIEW))
    if (auto* smartView = qobject_cast<CSmartViewWindow*>(w)) windows << smartView;
  return windows;
}

}  // namespace

// ---- core support plug-in ----------------------------------------------------------------------------

int CMainWindow::InitCoreSupportPlugin(U32 coreId, int ask) {
  CorePlugin_SetInteractive(ask == 1);
  CORE_PLUGIN_CONFIG config;
  CorePlugin_FillConfig(coreId, &config);
  // A configured path beyond the record's room would be cut and a different file loaded and announced.
  const bool tooLong = CorePlugin_GetProjectPath().toUtf8().size() > kMaxPluginPathBytes;
  if (tooLong) Log_Write("Project Warning: target core support plugin path is too long.", 0x2044);
  if (tooLong || CorePlugin_CheckConfig(&config) != 0) {
    CorePlugin_Deinit();
    emit PluginUnloaded(CurrentPluginPath(), kCorePlugin);
    return -1;
  }
  CorePlugin_SetCurrentCoreId(coreId);
  if (CorePlugin_IsInitialized() &&
      CorePlugin_ComparePaths(CorePlugin_GetCurrentPath(), config.acPluginPath) == 0) {
    const int result = CorePlugin_Reconfigure();
    if (result == 1) return 1;
    if (result == 0) {
      emit PluginReconfigured(CurrentPluginPath(), kCorePlugin);
      return 2;
    }
  }
  if (CorePlugin_Deinit() != 0) {
    Log_Write("Failed to deinitialize target core support plugin prior to initialization", 0x2044);
    emit PluginUnloaded(CurrentPluginPath(), kCorePlugin);
    return -1;
  }
  CorePlugin_SetCurrentCoreId(coreId);
  CorePlugin_SetCurrentPath(config.acPluginPath);
  const int result = CorePlugin_Init(&config);
  if (result == 0) {
    CSemiHost::GetInstance()->ActivateForCorePlugin();
    emit PluginLoaded(CurrentPluginPath(), kCorePlugin);
    return 0;
  }
  if (result == 2) {
    emit PluginReconfigured(CurrentPluginPath(), kCorePlugin);
    return 2;
  }
  if (result < 0) emit PluginUnloaded(CurrentPluginPath(), kCorePlugin);
  return result;
}

int CMainWindow::ReconfigureCoreSupportPlugin() {
  const int result = CorePlugin_Reconfigure();
  if (result == 0) emit PluginReconfigured(CurrentPluginPath(), kCorePlugin);
  UpdateActions();
  return result;
}

void CMainWindow::OnPluginLoaded(QString path, PLUGIN_TYPES type) {
  CWindow::OnPluginLoaded(path, type);
  if (type == kCorePlugin) {
    LogPluginLine(MSG_CORE_PLUGIN_LOADED, path);
    DefinePluginScriptConstants();
    OnPluginReconfigured(path, kCorePlugin);
  } else if (type == kOSPlugin) {
    if (const auto onInit = OSPlugin_GetAPI()->OnInit)
      Log_InfoToFile(QStringLiteral("OnInit returns ") + QString::number(onInit()));
    CDevice* device = CDevice::GetInstance();
    // While the target runs, the session of the plug-in starts at the next halt.
    if (!device->IsConnected() || device->IsHaltedFlag()) {
      OSPlugin_OnDebugEnd();
      OSPlugin_OnDebugStart();
    }
    RefreshRTOSWindowName();
  }
  UpdateActions();
}

void CMainWindow::OnPluginUnloaded(QString path, PLUGIN_TYPES type) {
  CWindow::OnPluginUnloaded(path, type);
  if (type == kCorePlugin) LogPluginLine(MSG_CORE_PLUGIN_UNLOADED, path);
  if (type == kOSPlugin) RefreshRTOSWindowName();
  UpdateActions();
}

void CMainWindow::OnPluginReconfigured(QString path, PLUGIN_TYPES type) {
  CWindow::OnPluginReconfigured(path, type);
  if (type != kCorePlugin) return;
  ELFW_ResetCodeRangeCaches();
  RebuildInstCache();
  UpdateActions();
}

void CMainWindow::RefreshRTOSWindowName() {
  if (!CRTOSWindow::Exists()) return;
  CRTOSWindow* window = CRTOSWindow::GetInstance();
  const QString name = window->GetDisplayName();
  ui.actionWindowShowOS->setText(QLatin1Char('&') + name);
  if (QDockWidget* dock = qobject_cast<QDockWidget*>(window->parentWidget())) dock->setWindowTitle(name);
  window->SetWindowTitle(name);
  window->UpdatePage(false);
  window->UpdateEmptyState();
}

// ---- plug-in scripts --------------------------------------------------------------------------------

void CMainWindow::OnJavaScriptLoaded(QString path) {
  if (CJavaScript* script = CJavaScriptManager::Instance()->FindScript(path)) {
    script->CallInit();
    switch (script->GetType()) {
      case SCRIPT_PLUGIN_RTOS:
        RefreshRTOSWindowName();
        break;
      case SCRIPT_PLUGIN_SMARTVIEW:
        for (CSmartViewWindow* window : SmartViewWindows(this)) {
          if (window->GetPluginFile() == path) window->SetPageBuilt(false);
          window->UpdatePluginPageDropDown();
          window->UpdatePage(false);
        }
        break;
      case SCRIPT_PLUGIN_DASM:
        RebuildInstCache();
        break;
      default:
        break;
    }
  }
  UpdateActions();
}

void CMainWindow::OnJavaScriptReloaded(QString path) {
  CJavaScript* script = CJavaScriptManager::Instance()->FindScript(path);
  if (!script) return;
  if (script->GetType() != SCRIPT_PLUGIN_SMARTVIEW) {
    OnJavaScriptLoaded(path);
    return;
  }
  script->CallInit();
  for (CSmartViewWindow* window : SmartViewWindows(this)) {
    if (window->GetPluginFile() != path) continue;
    window->SetPageBuilt(false);
    window->SetScript(script);
    window->UpdatePluginPageDropDown();
    window->SetPageBuilt(false);
    window->UpdatePage(false);
  }
  UpdateActions();
}

void CMainWindow::OnJavaScriptUnloaded(QString path) {
  for (CSmartViewWindow* window : SmartViewWindows(this)) window->OnScriptUnloaded(path);
}

int CMainWindow::ReloadPluginScript(const QString& path) {
  CJavaScriptManager* manager = CJavaScriptManager::Instance();
  CJavaScript* script = manager->FindScript(path);
  if (!script || script->GetType() == SCRIPT_PLUGIN_NONE) return -1;
  const SCRIPT_PLUGIN_TYPES type = script->GetType();
  // The windows still point at the old script until the reaction below; nothing reads it in between.
  manager->UnloadScript(script);
  if (manager->LoadScript(type, path) == 0) {
    OnJavaScriptReloaded(path);
    return 0;
  }
  OnJavaScriptUnloaded(path);
  return -1;
}

void CMainWindow::UnloadPluginScripts() {
  CJavaScriptManager* manager = CJavaScriptManager::Instance();
  for (const CJavaScript* script : manager->GetScriptsOfType(SCRIPT_PLUGIN_SMARTVIEW)) {
    for (CSmartViewWindow* window : SmartViewWindows(this)) {
      if (window->GetPluginFile() != script->GetFilePath()) continue;
      window->SetPageBuilt(false);
      window->SetScript(nullptr);
      window->SetPluginFile(QString());
      window->SetPageName(QString());
      window->UpdatePluginPageDropDown();
      window->UpdatePage(false);
    }
  }
  for (SCRIPT_PLUGIN_TYPES type :
       {SCRIPT_PLUGIN_RTOS, SCRIPT_PLUGIN_DASM, SCRIPT_PLUGIN_SMARTVIEW, SCRIPT_PLUGIN_NONE})
    for (CJavaScript* script : manager->GetScriptsOfType(type)) manager->UnloadScript(script);
  // The drop-downs no longer offer what went.
  for (CSmartViewWindow* window : SmartViewWindows(this)) window->UpdatePluginPageDropDown();
}

// ---- the locate dialog --------------------------------------------------------------------------------

bool MainWindow_AskForCorePluginFile(QString* path) {
  if (!path || !CMainWindow::Exists()) return false;
  CMainWindow* main = CMainWindow::GetInstance();
  const QString chosen =
      Util_GetOpenFileName(main, main, QStringLiteral("Locate Target Core Support Plugin"), QString(),
                           QStringLiteral("Plugin files (*.so);;") + Util_FilterAllFiles());
  if (chosen.isEmpty()) return false;
  *path = chosen;
  return true;
}
