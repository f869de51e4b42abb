#include "ui/windows/plugins/rtos_window.h"

#include "plugins/javascript_manager.h"
#include "plugins/os_plugin.h"

namespace {
CRTOSWindow* g_instance = nullptr;
int g_activeTask = -1;
}  // namespace

CRTOSWindow::CRTOSWindow(QWidget* parent) : CPluginWindow(parent, QStringLiteral("RTOS")) {
  if (!g_instance) g_instance = this;
}

CRTOSWindow::~CRTOSWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CRTOSWindow* CRTOSWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CRTOSWindow(parent);
  return g_instance;
}

bool CRTOSWindow::Exists() { return g_instance != nullptr; }

// No task list exists yet, so only the return to the target's context has an effect.
void CRTOSWindow::ActivateTask(int row) { g_activeTask = row < 0 ? -1 : g_activeTask; }

int CRTOSWindow::GetActiveTask() { return g_activeTask; }

QString CRTOSWindow::GetDisplayName() {
  if (const CJavaScript* script = CJavaScriptManager::Instance()->GetRTOSScript())
    if (!script->GetDisplayName().isEmpty()) return script->GetDisplayName();
  const QString native = OSPlugin_GetLoadedName();
  return native.isEmpty() ? QStringLiteral("RTOS") : native;
}
