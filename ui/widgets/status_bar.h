// The main window's status bar: a status text with a progress bar beside it, the active window's status
// and the connection information. Setters only store the new state and start a 50 ms single-shot timer;
// at its expiry the state is copied into the widgets, touching only what differs, so the bar repaints at
// most once per 50 ms however often it is fed. GUI thread only; the progress entries handed to the file
// readers forward calls from other threads to the GUI thread.
#pragma once

#include <QStatusBar>
#include <QString>

#include "foundation/types.h"

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;
struct DATA_FILE_PROGRESS;

class CStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit CStatusBar(QWidget* parent = nullptr);

  // Created without parent on the first call; the main window installs it as its status bar.
  static CStatusBar* GetInstance();

  // Copies the stored state into the widgets.
  void UpdateWidgets();

  // The form's widgets, for layout and tests.
  QLabel* GetStatusLabel() const { return m_pLabelStatus; }
  QLabel* GetWindowStatusLabel() const { return m_pLabelWindowStatus; }
  QLabel* GetConnectionLabel() const { return m_pLabelConnectionInfo; }
  QProgressBar* GetProgressBar() const { return m_pProgressBar; }
  QTimer* GetRepaintTimer() const { return m_pTimer; }

 public slots:
  void SetProgressValue(int value);
  // What the progress bar shows now, not the stored value.
  int GetProgressValue();
  int GetWindowActionTextWidth();
  void StartProgress(int min, int max, bool deferred);
  void StartProgress(int min, int max);
  void EndProgress();
  bool WasCanceled();
  void SetStatusMessage(const QString& text);
  void SetProgressMessage(const QString& text);
  void SetConnectionInfo(const QString& text);
  void SetActiveWindowStatus(const QString& text);
  void SetFont(const QFont& font);
  void OnTempStatusMsgChanged(const QString& text);
  void OnButtonCancelClicked();
  void OnTimerTimeout();

 private:
  void Kick();
  void BuildForm();

  QTimer* m_pTimer = nullptr;
  QWidget* m_pContainer = nullptr;
  QFrame* m_pFrameStatus = nullptr;
  QLabel* m_pLabelStatus = nullptr;
  QFrame* m_pFrameProgressBar = nullptr;
  QProgressBar* m_pProgressBar = nullptr;
  QFrame* m_pFrameCursorInfo = nullptr;
  QLabel* m_pLabelWindowStatus = nullptr;
  QFrame* m_pFrameConnectionInfo = nullptr;
  QLabel* m_pLabelConnectionInfo = nullptr;

  I32 m_ProgressValue = 0;
  I32 m_ProgressMax = 0;
  I32 m_ProgressMin = 0;
  QString m_StatusText;
  QString m_ProgressText;
  QString m_TempText;
  QString m_ConnectionText;
  QString m_WindowStatusText;
  bool m_bCanceled = false;
  bool m_bProgressVisible = false;
  bool m_bEndPending = false;
};

// The progress of work a window does in slices between event-loop turns: the bar and its message come up
// at the first slice and go at the end, however the work ends.
class CSliceProgress {
 public:
  // The share of total done, as a percentage.
  void Show(const QString& message, U64 done, U64 total);
  void End();
  bool IsShown() const { return m_shown; }

 private:
  bool m_shown = false;
};

// Progress reporters for plain function-pointer users; each works on the singleton.
void StatusBar_OnProgressStart(int min, int max, const QString& text);
void StatusBar_OnProgressEnd();
void StatusBar_OnProgressValue(int value);

// The progress entries of the file readers, answered by the singleton. Calls from another thread are
// queued to the GUI thread.
const DATA_FILE_PROGRESS* StatusBar_GetDataFileProgress();
