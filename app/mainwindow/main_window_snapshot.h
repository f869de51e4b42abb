// The main window's side of debug snapshots: the 21 snapshot entries over the windows, the snapshot dialog
// and the device, the Debug.SaveSnapshot and Debug.LoadSnapshot commands, the six Snapshot commands that
// keep register and memory values in the snapshot data store and give them back, and the
// DebugSnapshotLoaded announcement.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include "foundation/address_range.h"
#include "project/snapshot_file.h"

class CMainWindowSnapshot : public QObject {
  Q_OBJECT
 public:
  static CMainWindowSnapshot* GetInstance();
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
  void OnActionSnapshotSaveRegTriggered();
  void OnActionSnapshotReadRegTriggered();
  void OnActionSnapshotReadU32Triggered();
  void OnActionSnapshotLoadRegTriggered();
  void OnActionSnapshotLoadU32Triggered();

 private:
  // What the store holds for the register named by the command's one argument: the CPU register's bytes
  // first (when the name is one), then one array per memory location of a memory-mapped register.
  struct REGISTER_DATA {
    bool Found = false;
    U32 Key = 0xFFFFFFFFu;
    QList<ADDR_RANGE> Locations;
    QList<QByteArray> Data;
  };
  REGISTER_DATA GetSnapshotRegisterData(int id);
  // The 32-bit value kept for the address of the command's one argument.
  bool GetSnapshotU32(int id, U64* address, U32* value);
  bool m_loadedPending = false;
};

// The entries as the main window copies them into the snapshot layer at start-up.
void MainWindow_FillSnapshotCallbacks(SNAPSHOT_CALLBACKS* callbacks);
// The register, diagnostics and warning services the project side of the entries uses.
void MainWindow_InstallSnapshotDataHooks();
