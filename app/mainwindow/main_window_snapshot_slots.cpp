// The Snapshot data commands as the main window's actions reach them; the snapshot half serves them.
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_snapshot.h"

void CMainWindow::OnActionSnapshotSaveRegTriggered() {
  CMainWindowSnapshot::GetInstance()->OnActionSnapshotSaveRegTriggered();
}

void CMainWindow::OnActionSnapshotReadRegTriggered() {
  CMainWindowSnapshot::GetInstance()->OnActionSnapshotReadRegTriggered();
}

void CMainWindow::OnActionSnapshotReadU32Triggered() {
  CMainWindowSnapshot::GetInstance()->OnActionSnapshotReadU32Triggered();
}

void CMainWindow::OnActionSnapshotLoadRegTriggered() {
  CMainWindowSnapshot::GetInstance()->OnActionSnapshotLoadRegTriggered();
}

void CMainWindow::OnActionSnapshotLoadU32Triggered() {
  CMainWindowSnapshot::GetInstance()->OnActionSnapshotLoadU32Triggered();
}
