// The main window's side of debug snapshots: the 21 snapshot entries over the windows, the snapshot dialog
// and the device, the Debug.SaveSnapshot, Debug.LoadSnapshot and Snapshot.SaveU32 commands, and the
// DebugSnapshotLoaded announcement.
#pragma once

#include <QObject>

#include "project/snapshot_file.h"

class QWidget;

class CMainWindowSnapshot : public QObject {
  Q_OBJECT
 public:
  static CMainWindowSnapshot* GetInstance();
  // Binds the commands to actions below the window (the main window, or a test's stand-in).
  void InstallCommands(QWidget* window);
  // Raised by a load's end; announced once with DebugSnapshotLoaded.
  void SetSnapshotLoadedPending() { m_loadedPending = true; }
  bool IsSnapshotLoadedPending() const { return m_loadedPending; }
  void AnnouncePending();

 signals:
  void DebugSnapshotLoaded();
  void InstCacheUpdated();

 public slots:
  void OnActionDebugSaveSnapshotTriggered();
  void OnActionDebugLoadSnapshotTriggered();
  void OnActionSnapshotSaveU32Triggered();

 private:
  bool m_loadedPending = false;
};

// The entries as the main window copies them into the snapshot layer at start-up.
void MainWindow_FillSnapshotCallbacks(SNAPSHOT_CALLBACKS* callbacks);
// The register, diagnostics and warning services the project side of the entries uses.
void MainWindow_InstallSnapshotDataHooks();
// The system's own version number shown in a snapshot's info text.
constexpr U32 kCorvaneVersion = 10000;
