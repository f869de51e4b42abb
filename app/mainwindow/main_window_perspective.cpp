// The main window's application-wide state in the settings store: its own group (recent lists, the open
// folder, the version that wrote them) and the perspective (window mode, dock layouts, tool bars, table
// headers), with the default layout that stands when the perspective holds none. GUI thread only.
#include <QApplication>
#include <QDir>
#include <QHeaderView>

#include "app/mainwindow/main_window.h"
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/model_view_window.h"
#include "ui/widgets/tool_bar.h"

namespace {

const QStringList kAppGroup{QStringLiteral("AppData"), QStringLiteral("MainWindow")};
const QStringList kOldAppGroup{QStringLiteral("AppData")};

// The perspective's groups; any number but Edit (0) and Debug (1) writes directly under "AppData".
QStringList PerspectiveGroups(int perspective) {
  QStringList groups{QStringLiteral("AppData")};
  if (perspective == 0) groups << QStringLiteral("Perspectives") << QStringLiteral("Edit");
  if (perspective == 1) groups << QStringLiteral("Perspectives") << QStringLiteral("Debug");
  return groups;
}

struct ToolBarKey {
  CToolBar* MainWindowForm::*bar;
  QAction* MainWindowForm::*action;
  const char* key;
  bool shown;
};

// In the order the perspective reads and writes them.
const ToolBarKey kToolBarKeys[] = {
    {&MainWindowForm::toolBarFile, &MainWindowForm::actionToolbarShowFile, "ToolbarFileState", false},
    {&MainWindowForm::toolBarView, &MainWindowForm::actionToolbarShowViews, "ToolbarWindowState", false},
    {&MainWindowForm::toolBarDebug, &MainWindowForm::actionToolbarShowDebug, "ToolbarDebugState", true},
    {&MainWindowForm::toolBarBreakpoints, &MainWindowForm::actionToolbarShowBreakpoints,
     "ToolbarBreakpointState", false},
    {&MainWindowForm::toolBarCustom, &MainWindowForm::actionToolbarShowCustom, "ToolbarCustomState", false},
};

// A stored flag as the store hands it back: a bool, or a text the settings file gave; anything else false.
bool ReadFlag(const QStringList& groups, const QString& key, bool fallback) {
  const QVariant v = AppData_GetValue(groups, key);
  if (!v.isValid()) return fallback;
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  bool ok = false;
  const bool value = Util_ParseBool(v.toString(), &ok);
  return ok && value;
}

}  // namespace

void CMainWindow::LoadSettings() {
  // Older versions kept the keys directly under "AppData"; they count until the group has its own.
  auto read = [](const char* key) {
    const QString name = QString::fromLatin1(key);
    const QVariant v = AppData_GetValue(kAppGroup, name);
    return v.isValid() ? v : AppData_GetValue(kOldAppGroup, name);
  };
  const QVariant dir = read("DefaultDirOpen");
  m_defaultDirOpen = dir.isValid() ? dir.toString() : QDir::homePath();
  SetRecentProjects(read("RecentProjects").toStringList());
  SetRecentPrograms(read("RecentPrograms").toStringList());
}

void CMainWindow::SaveSettings() {
  AppData_SetValue(kAppGroup, QStringLiteral("DefaultDirOpen"), m_defaultDirOpen);
  AppData_SetValue(kAppGroup, QStringLiteral("RecentProjects"), m_recentProjects);
  AppData_SetValue(kAppGroup, QStringLiteral("RecentPrograms"), m_recentPrograms);
  AppData_SetValue(kAppGroup, QStringLiteral("Version"), App_GetVersion());
  // The group now carries them: the old copies would otherwise be read again should it ever lose them.
  for (const char* key : {"DefaultDirOpen", "RecentProjects", "RecentPrograms"})
    AppData_Remove(kOldAppGroup, QString::fromLatin1(key));
}

void CMainWindow::SetDefaultLayout() {
  for (const ToolBarKey& t : kToolBarKeys)
    if (CToolBar* bar = ui.*(t.bar)) bar->hide();
  for (CWindow* window : GetWindowList()) {
    if (!window || window == this) continue;
    if (CDockWindow* dock = window->GetDock()) dock->hide();
  }
  if (ui.toolBarDebug) ui.toolBarDebug->show();
  auto showDock = [](CWindow* window) {
    if (!window) return;
    if (CDockWindow* dock = window->GetDock()) dock->show();
  };
  showDock(GetMemoryWindow(0));
  showDock(GetRegisterWindow(0));
  showDock(FindWindowByName(QStringLiteral("Console")));
  showDock(FindWindowByName(QStringLiteral("Functions")));
  if (ui.toolBarDebug) ui.toolBarDebug->show();
}

void CMainWindow::SavePerspective() {
  const QStringList groups = PerspectiveGroups(m_Perspective);
  if (isFullScreen()) {
    m_WindowStateFullScreen = saveState();
  } else if (isMaximized() || m_LastWindowState == 32) {
    m_WindowStateMaximized = saveState();
  } else {
    m_WindowState = saveState();
    m_WindowGeometry = saveGeometry();
  }
  AppData_SetValue(groups, QStringLiteral("WindowModeFullScreen"), isFullScreen());
  AppData_SetValue(groups, QStringLiteral("WindowModeMaximized"), isMaximized());
  AppData_SetValue(groups, QStringLiteral("WindowState"), GetSavedLayout(0));
  AppData_SetValue(groups, QStringLiteral("WindowStateMaximized"), GetSavedLayout(2));
  AppData_SetValue(groups, QStringLiteral("WindowStateFullScreenMode"), GetSavedLayout(4));
  AppData_SetValue(groups, QStringLiteral("WindowGeometry"), GetSavedLayout(-1));
  for (const ToolBarKey& t : kToolBarKeys) {
    CToolBar* bar = ui.*(t.bar);
    AppData_SetValue(groups, QString::fromLatin1(t.key), bar && !bar->isHidden());
  }
  SaveTableHeaderStates(m_Perspective);
}

void CMainWindow::LoadPerspective() {
  const QStringList groups = PerspectiveGroups(1);
  const QPointer<QWidget> focus = QApplication::focusWidget();
  SetDefaultLayout();
  // The store hands back whatever was written there: a value of another type reads as empty or false.
  auto bytes = [&groups](const char* key) {
    const QVariant v = AppData_GetValue(groups, QString::fromLatin1(key));
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
  };
  m_WindowModeFullScreen = ReadFlag(groups, QStringLiteral("WindowModeFullScreen"), false);
  m_WindowModeMaximized = ReadFlag(groups, QStringLiteral("WindowModeMaximized"), false);
  m_WindowStateFullScreen = bytes("WindowStateFullScreenMode");
  m_WindowState = bytes("WindowState");
  m_WindowStateMaximized = bytes("WindowStateMaximized");
  m_WindowGeometry = bytes("WindowGeometry");
  RestoreWindowState(false, false, true);
  RestoreWindowState(m_WindowModeFullScreen, m_WindowModeMaximized, true);
  for (const ToolBarKey& t : kToolBarKeys) {
    CToolBar* bar = ui.*(t.bar);
    if (!bar) continue;
    bool shown = ReadFlag(groups, QString::fromLatin1(t.key), t.shown);
    // An empty Custom tool bar would show as a bare handle.
    if (bar == ui.toolBarCustom && bar->actions().isEmpty()) shown = false;
    bar->setVisible(shown);
    if (QAction* action = ui.*(t.action)) action->setChecked(shown);
  }
  if (focus && focus->isVisible()) focus->setFocus();
  m_Perspective = 1;
}

void CMainWindow::SaveTableHeaderStates(int perspective) {
  const QStringList groups = PerspectiveGroups(perspective) << QStringLiteral("TableHeaderState");
  for (CWindow* window : GetWindowList()) {
    auto* view = qobject_cast<CModelViewWindow*>(window);
    if (!view) continue;
    QHeaderView* header = view->GetHeader();
    AppData_SetValue(groups, view->GetName(), header ? header->saveState() : QByteArray());
  }
}

void CMainWindow::RestoreTableHeaderStates() {
  const QStringList groups = PerspectiveGroups(1) << QStringLiteral("TableHeaderState");
  for (CWindow* window : GetWindowList()) {
    auto* view = qobject_cast<CModelViewWindow*>(window);
    if (!view) continue;
    const QVariant v = AppData_GetValue(groups, view->GetName());
    // A window added since the last close has no entry and keeps its defaults.
    if (v.typeId() == QMetaType::QByteArray && !v.toByteArray().isEmpty())
      view->RestoreHeaderState(v.toByteArray());
  }
}
