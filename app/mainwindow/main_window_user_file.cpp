// The project's user file as a whole: the lines of every window, tool bar, table header and the snapshot
// dialog written sorted when the project closes, and the file applied when a project opens: windows created
// and configured, docks rebuilt in their areas, rows, columns and tab groups or floated, tool bars placed
// and table headers set. Placement read from the file is checked: an unknown dock area leaves the dock
// where it is, floating geometry is kept on a screen. GUI thread only.
#include <QApplication>
#include <QHash>
#include <QLayout>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/snapshot_dialog.h"
#include "foundation/log.h"
#include "project/project.h"
#include "project/user_file.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/window_placement.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/table_header.h"
#include "ui/widgets/tool_bar.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/symbols/watch_window.h"

namespace {

constexpr unsigned kKeepToolBarLines = 0x1;
constexpr unsigned kKeepTableHeaderLines = 0x2;

void AppendLines(QStringList& lines, const QString& text) {
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) lines << line;
}

// The stored dock area when the main window can place it; 0 for none or a value it cannot.
int StoredArea(CWindow* window) {
  const int area = window->GetUserSettingValue(USER_SETTING_DOCK_AREA, true);
  switch (area) {
    case DOCK_AREA_LEFT:
    case DOCK_AREA_RIGHT:
    case DOCK_AREA_BOTTOM:
    case DOCK_AREA_FLOATING:
      return area;
    default:
      return DOCK_AREA_NONE;
  }
}

int Stored(CWindow* window, int setting) { return window->GetUserSettingValue(setting, true); }

// While one stands, the main window's layout is not activated: each dock shown, docked, split or tabbed,
// each new tab group and each tool bar put back would otherwise lay out the whole window and measure every
// dock in it. The window is laid out once when it ends.
class CLayoutHold {
 public:
  explicit CLayoutHold(QWidget* window) : m_Window(window), m_Layout(window->layout()) {
    if (m_Layout && m_Layout->isEnabled())
      m_Layout->setEnabled(false);
    else
      m_Layout = nullptr;
  }
  ~CLayoutHold() {
    if (!m_Layout) return;
    m_Layout->setEnabled(true);
    // A hidden window is laid out when it is shown.
    if (m_Window->isVisible()) m_Layout->activate();
  }
  CLayoutHold(const CLayoutHold&) = delete;
  CLayoutHold& operator=(const CLayoutHold&) = delete;

 private:
  QWidget* m_Window;
  QLayout* m_Layout;
};

}  // namespace

QRect MainWindow_FloatingGeometry(int x, int y, int w, int h, const QRect& given) {
  const QRect area = given.isEmpty()
                         ? MainWindow_AvailableAreaFor(QRect(std::clamp(x, -1000000, 1000000),
                                                             std::clamp(y, -1000000, 1000000), 50, 30))
                         : given;
  // Sizes from the file may be anything; a dock keeps at least a grip's size.
  const int width = std::clamp(w, 50, std::max(50, area.width()));
  const int height = std::clamp(h, 30, std::max(30, area.height()));
  const QRect frame(std::clamp(x, -1000000, 1000000), std::clamp(y, -1000000, 1000000), width, height);
  return MainWindow_FitIntoArea(frame, area);
}

void CMainWindow::SaveUserFile() {
  const QString projectPath = CProject::Instance()->GetFilePath();
  if (projectPath.isEmpty()) return;
  SaveUserFile(CProject::GetUserFilePath(projectPath));
}

void CMainWindow::ReadUserFile() {
  const QString projectPath = CProject::Instance()->GetFilePath();
  if (projectPath.isEmpty()) return;
  ConfigureFromUserFile(CProject::GetUserFilePath(projectPath));
}

QStringList CMainWindow::CollectWindowConfigLines(const CUserFile& file) const {
  QStringList lines;
  for (CWindow* window : GetWindowList())
    if (window && window != this) AppendLines(lines, window->GetUserConfigStr(file));
  return lines;
}

QStringList CMainWindow::CollectToolBarConfigLines(const CUserFile& file) const {
  if (Util_TestSessionSaveFlags(kKeepToolBarLines)) return file.FindLines(QStringLiteral("OpenToolbar"));
  QStringList lines;
  for (CToolBar* bar : GetToolBars()) {
    if (!bar || bar->isHidden() || Util_WidgetHasNoActions(bar)) continue;
    lines << bar->GetStateLine();
  }
  return lines;
}

QStringList CMainWindow::CollectTableHeaderConfigLines(const CUserFile& file) const {
  if (Util_TestSessionSaveFlags(kKeepTableHeaderLines)) return file.FindLines(QStringLiteral("TableHeader"));
  QStringList lines;
  for (CTableHeader* header : findChildren<CTableHeader*>()) {
    CModelViewWindow* owner = nullptr;
    for (QObject* o = header->parent(); o && !owner; o = o->parent())
      owner = qobject_cast<CModelViewWindow*>(o);
    if (owner && !owner->IsOpen()) continue;
    const QString line = header->GetUserConfigStr();
    if (!line.isEmpty()) lines << line;
  }
  return lines;
}

int CMainWindow::SaveUserFile(const QString& path) {
  if (path.isEmpty()) return -1;
  const CUserFile file(path);
  // The expressions of a watch window that does not exist (yet) are kept for it: the file may come from a
  // session with more watch windows.
  QStringList watchNames;
  for (CWindow* watch : GetNumberedWindows(NUMBERED_WATCH)) watchNames << watch->GetName();
  QStringList lines;
  for (const QString& line : file.FindLines(QStringLiteral("WatchedExpression=")))
    if (!watchNames.contains(CWatchWindow::GetUserLineWindow(line))) lines << line;
  lines << CollectWindowConfigLines(file);
  // Answers the user file claimed for the user (an older version kept them here, and a shipped file may
  // pretend to) are not carried on: they live in the user's settings.
  lines << CollectToolBarConfigLines(file);
  lines << CollectTableHeaderConfigLines(file);
  AppendLines(lines, CSnapshotDialog::GetInstance()->GetUserConfigStr(file));
  CUserFile::SortLines(lines);
  // Nothing to keep makes no file, and an unchanged file is left alone.
  if (lines.isEmpty() && file.GetLines().isEmpty()) return 0;
  if (lines == file.GetLines()) return 0;
  // The project's layout and breakpoints would be lost unseen at close.
  if (CUserFile::Write(path, lines) != 0) {
    Log_Error(QStringLiteral("Cannot write the user file ") + path);
    return -1;
  }
  return 0;
}

void CMainWindow::ConfigureFromUserFile(const QString& path) {
  const CUserFile file(path);
  QList<CWindow*> docked;
  CWindow* source = CSourceWindow::Exists() ? CSourceWindow::GetInstance() : nullptr;
  // A file without window lines (one that kept breakpoints only) leaves the windows as they are: closing
  // them all would lose the perspective's layout for nothing.
  const bool withWindows = !file.FindLines(QStringLiteral("OpenWindow")).isEmpty();
  // Nothing is painted while the layout is rebuilt: the intermediate states would be drawn for nothing.
  const bool updates = updatesEnabled();
  if (updates && withWindows) setUpdatesEnabled(false);
  if (!file.GetLines().isEmpty()) {
    // As many windows of the four numbered kinds as the file describes (the first of a kind always stays).
    struct Kind {
      QString base;
      QList<CWindow*>* list;
      void (CMainWindow::*add)();
      void (CMainWindow::*remove)(CWindow*);
    };
    const Kind kinds[] = {{QStringLiteral("Memory"), &m_MemoryWindows, &CMainWindow::AddMemoryWindow,
                           &CMainWindow::RemoveMemoryWindow},
                          {QStringLiteral("Registers"), &m_RegisterWindows, &CMainWindow::AddRegisterWindow,
                           &CMainWindow::RemoveRegisterWindow},
                          {QStringLiteral("Watched Data"), &m_WatchWindows, &CMainWindow::AddWatchWindow,
                           &CMainWindow::RemoveWatchWindow},
                          {QStringLiteral("SmartView"), &m_SmartViewWindows, &CMainWindow::AddSmartViewWindow,
                           &CMainWindow::RemoveSmartViewWindow}};
    for (const Kind& kind : kinds) {
      if (!withWindows || kind.list->isEmpty()) continue;
      const QRegularExpression name(QStringLiteral("^OpenWindow=\"%1 [1-9][0-9]{0,3}\"(,|$)")
                                        .arg(QRegularExpression::escape(kind.base)));
      int count = 0;
      for (const QString& line : file.GetLines())
        if (name.match(line).hasMatch()) ++count;
      // A file of many lines cannot make windows without bound.
      count = std::clamp(count, 1, 32);
      while (kind.list->size() > count) (this->*kind.remove)(kind.list->last());
      for (qsizetype i = kind.list->size(); i < count; ++i) (this->*kind.add)();
    }
    for (CWindow* window : GetWindowList()) {
      if (!window) continue;
      if (!withWindows && window != this && window->GetDock()) {
        window->ConfigureUser(file);
        continue;
      }
      window->ClearStateBackup();
      window->ResetUserConfig();
      window->ConfigureUser(file);
    }
    // Windows the file places stay open through the rebuild: closing and reopening every dock would lay the
    // main window out twice over. The others are closed (an additional numbered window goes with its close).
    if (withWindows)
      for (CWindow* window : GetWindowList())
        if (window && window != this && window != source && window->GetDock() &&
            Stored(window, USER_SETTING_DOCK_AREA) == DOCK_AREA_NONE)
          CloseWindow(window, false);
    for (CWindow* window : GetWindowList())
      if (window && window != this && window != source && window->GetDock()) docked << window;
    if (withWindows) ApplyDockLayout(docked);
    ++m_TabBarUpdatesHeld;
    for (CWindow* window : docked) {
      if (!withWindows || StoredArea(window) != DOCK_AREA_FLOATING) continue;
      CDockWindow* dock = window->GetDock();
      dock->setFloating(true);
      dock->show();
      // The frame is what has to stay on the screen; the window system adds it around the dock.
      const QSize frame = dock->frameGeometry().size() - dock->size();
      const QRect g = MainWindow_FloatingGeometry(
          Stored(window, USER_SETTING_X), Stored(window, USER_SETTING_Y),
          int(std::clamp<qint64>(qint64(Stored(window, USER_SETTING_W)) + frame.width(), 0, INT_MAX)),
          int(std::clamp<qint64>(qint64(Stored(window, USER_SETTING_H)) + frame.height(), 0, INT_MAX)),
          QRect());
      dock->resize(g.size() - frame);
      dock->move(g.topLeft());
    }
    --m_TabBarUpdatesHeld;
    m_TabBarUpdateDue = false;
    UpdateTabBars();
    ApplyToolBarLayout(file);
    for (CTableHeader* header : findChildren<CTableHeader*>()) {
      if (header->ConfigureUserFromLines(file.GetLines()) && header->HasValidUserConfig())
        header->ApplyUserConfig();
      // The perspective may have left it so, from a session that lost its columns.
      header->ShowAllIfNoNamedColumn();
    }
    CSnapshotDialog::GetInstance()->ConfigureUser(file);
  }
  if (updates && !updatesEnabled()) setUpdatesEnabled(true);
  ++m_TabBarUpdatesHeld;
  for (CWindow* window : GetWindowList()) {
    if (!window || window == this || window == source || !window->GetDock()) continue;
    CDockWindow* dock = window->GetDock();
    if (!dock->visibleRegion().isEmpty()) emit dock->visibilityChanged(true);
    if (dock->isFloating()) emit dock->topLevelChanged(true);
  }
  --m_TabBarUpdatesHeld;
  if (std::exchange(m_TabBarUpdateDue, false)) UpdateTabBars();
}

void CMainWindow::ApplyDockLayout(const QList<CWindow*>& windows) {
  // A project that closed with the layout it opens with finds every dock in place: rebuilding that layout
  // would change nothing, and it is most of the time the application takes.
  std::optional<CDockEdgeCache> edges(std::in_place);
  const bool inPlace = std::all_of(windows.begin(), windows.end(), [](CWindow* window) {
    const int area = StoredArea(window);
    if (area == DOCK_AREA_FLOATING) return true;
    if (area == DOCK_AREA_NONE) return Stored(window, USER_SETTING_DOCK_AREA) == DOCK_AREA_NONE;
    const CDockWindow* dock = window->GetDock();
    if (dock->isHidden() || dock->isFloating()) return false;
    for (int setting : {int(USER_SETTING_DOCK_AREA), int(USER_SETTING_X), int(USER_SETTING_Y)})
      if (window->GetUserSettingValue(setting, false) != Stored(window, setting)) return false;
    // A dock outside any tab group is at tab -1, which a file keeps as 0.
    return std::max(0, window->GetUserSettingValue(USER_SETTING_TAB_POS, false)) ==
           std::max(0, Stored(window, USER_SETTING_TAB_POS));
  });
  edges.reset();
  // Sizes that stand already need no settling, nor the window held at its size.
  auto sizeOf = [](CWindow* window) {
    const int area = StoredArea(window);
    if (area == DOCK_AREA_LEFT || area == DOCK_AREA_RIGHT) return USER_SETTING_W;
    if (area == DOCK_AREA_BOTTOM) return USER_SETTING_H;
    return USER_SETTING_COUNT;
  };
  const bool sized =
      inPlace && std::all_of(windows.begin(), windows.end(), [&sizeOf](CWindow* window) {
        const int setting = sizeOf(window);
        return setting == USER_SETTING_COUNT || Stored(window, setting) <= 0 ||
               std::abs(window->GetUserSettingValue(setting, false) - Stored(window, setting)) <= 1;
      });
  const QSize frozen = size();
  // A maximised or full-screen window is held by the window system already; a fixed size there would make
  // the window manager drop the mode.
  const bool freeze = !sized && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
  if (freeze) setFixedSize(frozen);
  // Every move of the rebuild would otherwise start an animation of its own.
  const bool animated = isAnimated();
  if (!inPlace) setAnimated(false);
  // The windows would otherwise see every intermediate state of the rebuild.
  for (CWindow* window : inPlace ? QList<CWindow*>() : windows) {
    CDockWindow* dock = window->GetDock();
    disconnect(dock, SIGNAL(visibilityChanged(bool)), window, SIGNAL(VisibilityChanged(bool)));
    disconnect(dock, SIGNAL(topLevelChanged(bool)), window, SIGNAL(FloatingStateChanged(bool)));
  }
  if (inPlace) {
    for (CWindow* window : windows)
      if (StoredArea(window) != DOCK_AREA_FLOATING && Stored(window, USER_SETTING_TOP_OF_STACK) != 0)
        window->GetDock()->raise();
  } else {
    const CLayoutHold hold(this);
    for (CWindow* window : windows) {
      CDockWindow* dock = window->GetDock();
      // Docking a docked dock again still re-lays it out.
      if (dock->isFloating()) dock->setFloating(false);
      const int area = StoredArea(window);
      if (area == DOCK_AREA_NONE) {
        // A line with an area the layout cannot take leaves the dock where it was, open.
        if (Stored(window, USER_SETTING_DOCK_AREA) != DOCK_AREA_NONE) {
          if (dockWidgetArea(dock) == Qt::NoDockWidgetArea) addDockWidget(Qt::RightDockWidgetArea, dock);
          dock->show();
        } else {
          dock->hide();
        }
        continue;
      }
      // Adding moves a dock that is in the layout already without hiding it, which saves a hide and show of
      // each. A floating dock keeps a place in the layout, or it could never be docked again.
      if (area != DOCK_AREA_FLOATING)
        addDockWidget(static_cast<Qt::DockWidgetArea>(area), dock);
      else if (dockWidgetArea(dock) == Qt::NoDockWidgetArea)
        addDockWidget(Qt::RightDockWidgetArea, dock);
    }
    // Docks of one area by row, column and tab, later docks first on equal keys.
    auto stored = [&windows](int area, int column, int row) {
      QList<CWindow*> found;
      for (CWindow* window : windows)
        if (StoredArea(window) == area && (column < 0 || Stored(window, USER_SETTING_X) == column) &&
            (row < 0 || Stored(window, USER_SETTING_Y) == row))
          found.prepend(window);
      auto key = [](CWindow* w) {
        return qint64(Stored(w, USER_SETTING_Y)) * 1000 + qint64(Stored(w, USER_SETTING_X)) * 100 +
               Stored(w, USER_SETTING_TAB_POS);
      };
      std::stable_sort(found.begin(), found.end(),
                       [&key](CWindow* a, CWindow* b) { return key(a) < key(b); });
      return found;
    };
    for (int area : {int(DOCK_AREA_LEFT), int(DOCK_AREA_RIGHT), int(DOCK_AREA_BOTTOM)}) {
      const auto qtArea = static_cast<Qt::DockWidgetArea>(area);
      for (CWindow* window : stored(area, -1, -1)) window->GetDock()->show();
      const QList<CWindow*> column0 = stored(area, 0, -1);
      if (column0.isEmpty()) continue;
      addDockWidget(qtArea, column0[0]->GetDock());
      for (qsizetype k = 1; k < column0.size(); ++k)
        splitDockWidget(column0[k - 1]->GetDock(), column0[k]->GetDock(), Qt::Vertical);
      // The rows visited are those column 0 opened, as many as it holds docks.
      const int count = int(column0.size());
      int columns = 0;
      for (int row = 0; row < count; ++row) {
        const QList<CWindow*> inRow = stored(area, -1, row);
        for (qsizetype k = 1; k < inRow.size(); ++k)
          splitDockWidget(inRow[k - 1]->GetDock(), inRow[k]->GetDock(), Qt::Horizontal);
        columns = std::max(columns, int(inRow.size()));
      }
      for (int row = 0; row < count; ++row) {
        for (int column = 0; column < columns; ++column) {
          const QList<CWindow*> cell = stored(area, column, row);
          for (qsizetype l = 1; l < cell.size(); ++l)
            tabifyDockWidget(cell[l - 1]->GetDock(), cell[l]->GetDock());
          for (CWindow* window : cell)
            if (Stored(window, USER_SETTING_TOP_OF_STACK) != 0) {
              window->GetDock()->raise();
              break;
            }
        }
      }
    }
  }
  // The stored sizes hold while the layout settles, then every constraint is released.
  for (CWindow* window : sized ? QList<CWindow*>() : windows) {
    CDockWindow* dock = window->GetDock();
    const int area = StoredArea(window);
    const int w = std::clamp(Stored(window, USER_SETTING_W), 0, frozen.width());
    const int h = std::clamp(Stored(window, USER_SETTING_H), 0, frozen.height());
    if ((area == DOCK_AREA_LEFT || area == DOCK_AREA_RIGHT) && w > 0) dock->setFixedWidth(w);
    if (area == DOCK_AREA_BOTTOM && h > 0) dock->setFixedHeight(h);
  }
  if (!sized) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    for (CWindow* window : windows) {
      CDockWindow* dock = window->GetDock();
      dock->setMinimumSize(0, 0);
      dock->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
  }
  if (!inPlace) setAnimated(animated);
  if (freeze) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  for (CWindow* window : inPlace ? QList<CWindow*>() : windows) {
    CDockWindow* dock = window->GetDock();
    connect(dock, SIGNAL(visibilityChanged(bool)), window, SIGNAL(VisibilityChanged(bool)),
            Qt::UniqueConnection);
    connect(dock, SIGNAL(topLevelChanged(bool)), window, SIGNAL(FloatingStateChanged(bool)),
            Qt::UniqueConnection);
  }
}

void CMainWindow::ApplyToolBarLayout(const CUserFile& file) {
  // Tool bars that took no line keep no stored place.
  QHash<CToolBar*, bool> placed;
  bool any = false;
  for (CToolBar* bar : GetToolBars()) {
    if (!bar) continue;
    for (const QString& line : file.GetLines())
      if (!line.isEmpty() && bar->ApplyStateLine(line)) placed[bar] = true;
    any = any || placed.value(bar);
  }
  if (!any) return;
  auto area = [&placed](CToolBar* bar) {
    return placed.value(bar) ? bar->GetStoredValue(CToolBar::KEY_FLOATING) : 0;
  };
  const std::pair<CToolBar*, QAction*> actions[] = {{ui.toolBarBreakpoints, ui.actionToolbarShowBreakpoints},
                                                    {ui.toolBarDebug, ui.actionToolbarShowDebug},
                                                    {ui.toolBarFile, ui.actionToolbarShowFile},
                                                    {ui.toolBarView, ui.actionToolbarShowViews},
                                                    {ui.toolBarCustom, ui.actionToolbarShowCustom}};
  auto checkActions = [&actions] {
    for (const auto& [bar, action] : actions)
      if (bar && action) action->setChecked(!bar->isHidden());
  };
  // Tool bars that stand where the file puts them already are not taken out and put back.
  const QList<CToolBar*> bars = GetToolBars();
  std::optional<CToolBarListCache> rows(std::in_place);
  const bool inPlace = std::all_of(bars.begin(), bars.end(), [&area](CToolBar* bar) {
    if (!bar) return true;
    const int stored = area(bar);
    if (stored == 0) return bar->isHidden();
    if (stored != CToolBar::DOCKED_CODE || bar->isHidden() == !bar->actions().isEmpty()) return false;
    return CToolBar::GetStateValue(bar, CToolBar::KEY_FLOATING) == CToolBar::DOCKED_CODE &&
           CToolBar::GetStateValue(bar, CToolBar::KEY_X) == bar->GetStoredValue(CToolBar::KEY_X) &&
           CToolBar::GetStateValue(bar, CToolBar::KEY_Y) == bar->GetStoredValue(CToolBar::KEY_Y);
  });
  rows.reset();
  if (inPlace) {
    checkActions();
    return;
  }
  // Each tool bar shown would lay out the whole window again: it is laid out once, when all stand.
  const CLayoutHold hold(this);
  for (CToolBar* bar : GetToolBars()) {
    if (!bar) continue;
    bar->hide();
    removeToolBar(bar);
  }
  auto showIfFilled = [](CToolBar* bar) { bar->setVisible(!bar->actions().isEmpty()); };
  // A docked tool bar stored in a row the loop never visits would be taken out of the window for good: it
  // goes to the first row.
  auto rowOf = [](CToolBar* bar) {
    const int row = bar->GetStoredValue(CToolBar::KEY_Y);
    return row >= 0 && row < 10 ? row : 0;
  };
  for (int row = 0; row < 10; ++row) {
    QList<CToolBar*> inRow;
    for (CToolBar* bar : GetToolBars())
      if (bar && area(bar) == CToolBar::DOCKED_CODE && rowOf(bar) == row) inRow << bar;
    std::stable_sort(inRow.begin(), inRow.end(), [](CToolBar* a, CToolBar* b) {
      return a->GetStoredValue(CToolBar::KEY_X) < b->GetStoredValue(CToolBar::KEY_X);
    });
    if (row != 0 && !inRow.isEmpty()) addToolBarBreak(Qt::TopToolBarArea);
    for (CToolBar* bar : inRow) {
      addToolBar(Qt::TopToolBarArea, bar);
      showIfFilled(bar);
    }
    if (row == 0)
      for (CToolBar* bar : GetToolBars())
        if (bar && area(bar) == 0) {
          addToolBar(Qt::TopToolBarArea, bar);
          bar->hide();
        }
  }
  for (CToolBar* bar : GetToolBars()) {
    if (!bar || area(bar) != CToolBar::FLOATING_CODE) continue;
    addToolBar(Qt::TopToolBarArea, bar);
    bar->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    const QRect g = MainWindow_FloatingGeometry(bar->GetStoredValue(CToolBar::KEY_X),
                                                bar->GetStoredValue(CToolBar::KEY_Y), bar->sizeHint().width(),
                                                bar->sizeHint().height(), QRect());
    bar->move(g.topLeft());
    showIfFilled(bar);
  }
  checkActions();
}
