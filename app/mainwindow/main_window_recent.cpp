// The recent project and program lists, newest first, and their File submenus. The lists keep only existing
// files of their kind; the filter runs at every rebuild, so a deleted file drops out the next time.
#include <QAction>
#include <QMenu>

#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/file_types.h"
#include "foundation/path.h"

namespace {

constexpr int kRecentLimit = 10;

// The list after an open (old path empty) or a save under a new name.
QStringList UpdatedRecentList(QStringList list, const QString& oldPath, const QString& newPath) {
  if (newPath.isEmpty()) return list;
  if (!oldPath.isEmpty() && list.contains(oldPath)) {
    // Whole entries only: a substring replacement would also rewrite "/a/p.cvproj.old/x.cvproj" when
    // "/a/p.cvproj" is saved under another name.
    for (QString& entry : list)
      if (entry == oldPath) entry = newPath;
  } else if (!list.contains(newPath)) {
    if (list.size() >= kRecentLimit) list.removeLast();
  }
  list.removeAll(newPath);
  list.prepend(newPath);
  return list;
}

// The qualifying paths of a stored list, each once, in order.
QStringList Qualifying(const QStringList& paths, bool (*qualifies)(const QString&)) {
  QStringList kept;
  for (const QString& path : paths)
    if (!path.isEmpty() && !kept.contains(path) && qualifies(path)) kept.append(path);
  return kept;
}

bool IsRecentProject(const QString& path) {
  return Util_MatchesFilter(path, QStringLiteral("*.cvproj")) && Util_FileExists(path);
}

bool IsRecentProgram(const QString& path) { return Util_FileExists(path) && Util_IsProgramFile(path); }

}  // namespace

void CMainWindow::UpdateRecentProjects(const QString& oldPath, const QString& newPath) {
  SetRecentProjects(UpdatedRecentList(m_recentProjects, oldPath, newPath));
}

void CMainWindow::UpdateRecentPrograms(const QString& oldPath, const QString& newPath) {
  SetRecentPrograms(UpdatedRecentList(m_recentPrograms, oldPath, newPath));
}

void CMainWindow::SetRecentProjects(const QStringList& paths) {
  m_recentProjects = Qualifying(paths, &IsRecentProject);
  QMenu* menu = ui.menuFileRecentProjects;
  if (!menu) return;
  menu->clear();
  for (const QString& path : m_recentProjects) {
    QAction* entry = menu->addAction(path);
    entry->setData(path);
    connect(entry, &QAction::triggered, this, &CMainWindow::OnActionFileOpenRecentProjectTriggered);
  }
}

void CMainWindow::SetRecentPrograms(const QStringList& paths) {
  m_recentPrograms = Qualifying(paths, &IsRecentProgram);
  QMenu* menu = ui.menuFileRecentPrograms;
  if (!menu) return;
  menu->clear();
  // File.OpenRecent opens the entry's path; until its slot is there, the entry opens like a project entry.
  const bool openRecent = metaObject()->indexOfSlot("OnActionFileOpenRecentProgramTriggered()") >= 0;
  for (const QString& path : m_recentPrograms) {
    QAction* entry = menu->addAction(path);
    entry->setData(path);
    if (openRecent)
      connect(entry, SIGNAL(triggered()), this, SLOT(OnActionFileOpenRecentProgramTriggered()));
    else
      connect(entry, &QAction::triggered, this, &CMainWindow::OnActionFileOpenRecentProjectTriggered);
  }
}

void CMainWindow::OnActionFileOpenRecentProjectTriggered() {
  const auto* entry = qobject_cast<QAction*>(sender());
  if (!entry) return;
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), entry->data().toString());
}
