// The terminal window: the character output of the target program (SWO stimulus port 0, the KVX terminal
// buffer and semihosting) assembled into coloured lines, and an input line whose text goes back to the
// target through KVX. The window polls the probe every 20 ms while the target may produce output (halted,
// until each source is read empty; closed, only as often as keeps the target's rings from filling), starts
// and stops the sources as the session goes, and keeps an optional log file of what it received.
// GUI thread only: every caller of AddText must be on it.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include "ui/framework/window.h"
#include "ui/widgets/line_store.h"

class CTextViewer;
class QAction;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTimer;

class CTerminalWindow : public CWindow {
  Q_OBJECT
 public:
  static constexpr int kPollIntervalMs = 20;
  // While the target runs and a read came back with at least kBusyReadBytes, the target writes faster than
  // a 20 ms poll takes its buffer away: the next poll comes after kBusyPollIntervalMs.
  static constexpr int kBusyPollIntervalMs = 5;
  static constexpr I64 kBusyReadBytes = 1024;
  static constexpr int kIdlePollLimit = 5;
  // Closed while the target runs, nothing shows the output, but it must not be lost: the window reads each
  // source often enough that, at the fastest rate it has delivered since KVX started, at most
  // 1 / kClosedFillShare of its ring fills between two reads of it (a KVX channel's ring as the probe
  // describes it, SWO's one read), and at least every kClosedPollMaxMs. A ring of unknown size gets the open
  // pace.
  static constexpr int kClosedPollMaxMs = 500;
  static constexpr double kClosedFillShare = 4;
  static constexpr U32 kSWOReadSize = 4000;
  static constexpr U32 kKVXReadSize = 200000;
  // The most KVX up channels the terminal reads, one per poll in turn.
  static constexpr U32 kKVXMaxChannels = 16;
  static constexpr int kMaxHistory = 50;
  // The input line's background while a semihosting read waits for it.
  static constexpr QRgb kInputWaitingColor = 0xFF98FB98;

  explicit CTerminalWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CTerminalWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CTerminalWindow* GetInstance(QWidget* parent = nullptr);
  static const QString& ResetSeparator();

  CTextViewer* GetViewer() const { return m_viewer; }
  CTextViewerStore* GetStore() const { return m_store; }
  QLineEdit* GetInputLine() const { return m_lineEdit; }
  QAction* GetActionEnableSWO() const { return m_actionEnableSWO; }
  QAction* GetActionEnableKVX() const { return m_actionEnableKVX; }
  QAction* GetActionClearOnReset() const { return m_actionClearOnReset; }
  QAction* GetActionZeroTermInput() const { return m_actionZeroTermInput; }
  QAction* GetActionEchoInput() const { return m_actionEchoInput; }
  QAction* GetActionOpenSHSettings() const { return m_actionOpenSHSettings; }
  // Characters stored since the last clear, line feeds not counted.
  U64 GetStoredCharCount() const { return m_storedChars; }
  // The limit above which incoming text is dropped: the preference in KB times 1000.
  static U64 GetDataLimit();
  // Sent lines, newest first.
  QStringList GetInputHistory() const { return m_history; }
  // The context menu as built for a request, for tests; the caller owns it.
  QMenu* BuildContextMenu();

  bool eventFilter(QObject* watched, QEvent* event) override;
  void UpdateActions() override;

  // Device events.
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  // Its reads go on: a semihosting call may have come before the run was seen running.
  void OnDeviceSemihostingResumeDone(RESUME_MODES) override { StartUpdateTimer(); }
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnDeviceStepped(U64 pc) override;
  void OnDeviceEndDownloadDone(const char* path, DOWNLOAD_MODES mode) override;
  void OnDeviceStartSWOTraceFailed(U32 cpuSpeed, U32 swoSpeed, U32 portMask) override;
  void OnDeviceReadSWOTraceDone(U32 port, U32 maxBytes, I64 bytesRead, U8* data) override;
  void OnDeviceStartKVXFailed() override;
  void OnDeviceWriteKVXDone(U32 index, U32 length, U8* data) override;
  void OnDeviceWriteKVXFailed(U32 index, U32 length, I64 written, U8* data) override;
  void OnDeviceReadKVXDone(U32 index, U32 maxBytes, I64 bytesRead, U8* data) override;
  void OnDeviceReadKVXFailed(U32 index, U32 maxBytes) override;
  void OnDeviceReadSWOTraceFailed(U32 port, U32 maxBytes) override;
  void OnDeviceStartKVXDone() override;
  void OnDeviceAboutToResume(RESUME_MODES mode) override;
  void OnDeviceJobProcessed(DEVICE_JOB* job) override;
  // The up channels read: 0, the terminal's own, and the others the target writes to (the demo's echo).
  U32 GetKVXChannelCount() const { return m_kvxChannels; }
  void OnDeviceClearAllBPsDone() override;
  void OnDeviceAboutToDisconnect() override;
  void OnDeviceMeasureCoreSpeedDone(I64 hz) override;
  void OnDeviceMeasureCoreSpeedFailed() override;
  // Shown again: the next poll comes at once, so that what the closed window's slower polls left in the
  // target's rings shows without delay.
  void OnVisibilityChanged(bool visible) override;

 signals:
  void TextEntered(QString text);

 public slots:
  void Clear() override;
  void ClearSelection();
  void CancelOperation() override;
  QPoint GetContextMenuPos(QContextMenuEvent* event) override;
  QString GetClearAllPostfix() override;
  QString GetSelectedText() override;
  QString GetText();
  void SetPreference(int id, I64 value) override;
  void SelectAll() override;
  void SetFont(int role, QFont& font) override;
  bool IsEmpty() override;
  bool IsBackgrMemAccRequired() override;
  bool IsEscapeKeyOpActive() override;
  void AddText(const QString& text, const QColor& color);
  void AddText(const QString& text);
  void AddErrorText(const QString& text);
  void ConfigSemihosting(QString text);
  void GenerateAndStoreDataObjects(const QString& text, const QColor& color);
  bool IsCapturingSWO();
  bool IsCapturingKVX();
  void RestartSWO();
  void RestartKVX();
  void RestartSemihosting();
  // A semihosting read waits for a line: the input line turns light green and takes the focus.
  void WaitForInput();
  // Ends the wait: the pending read is completed as one that received nothing.
  void CancelWaitForInput();
  bool IsWaitingForInput() const { return m_waitingForInput; }
  void SetSuppressControlCharacters(bool on);
  void SetInputBoxFocus();
  // Whether the terminal captures SWO (the trace source is SWO); while connected SWO starts or stops at
  // once with the frequencies of the system variables.
  void SetCaptureSWO(bool on);
  // Whether the terminal captures the KVX output channel; while connected the probe starts or stops KVX.
  void SetCaptureKVX(bool on);
  // A non-empty path (re)opens the terminal log file, an empty one closes it; each logged.
  void SetLogFile(QString path);
  // The text, its line end and optional zero byte, written to KVX down buffer 0.
  void SendKVX(QString text);
  bool Export(QString path, QString& error) override;
  void OnContextMenuRequested(QPoint pos) override;
  bool OnInputFieldKeyPressed(QKeyEvent* event);
  void OnActionEnableSWOTriggered();
  void OnActionEnableKVXTriggered();
  void OnActionClearOnResetTriggered();
  void OnActionEchoInputTriggered();
  void OnActionZeroTermInputTriggered();
  void OnUpdateTimerTimeout();
  void OnActionOpenSHSettingsDialogTriggered();
  void OnEndOfLineMenuActionTriggered(QAction* action);
  void OnTextEntered(QString text);
  void OnProgramFileOpened(QString path) override;
  void OnProgramFileAboutToDownload(QString path) override;
  void OnProgramFileDownloaded(QString path) override;
  void OnProjectFileAboutToOpen(QString path) override;
  void OnDebugSnapshotLoaded() override;
  void OnStartupComplete(U64 pc) override;
  void OnSysVarChanged(int id, I64 value) override;
  void OnRunToSymbolDone(U64 pc) override;

 private:
  void SetupForm();
  void SetInputBackground(const QColor& color);
  void ScrollToEnd();
  void StartUpdateTimer();
  void UpdateSWOCapture();
  void RestoreTraceSourceBeforeSWO();
  void UpdateKVXCapture();
  void SetCaptureKVXState(bool on);
  // Records the reset's PC, then clears (Clear On Reset) or adds the reset separator.
  void OnProgramReset(U64 pc, bool separator);
  // Clear On Reset with the target still at the point it was reset to: what arrives is old output.
  bool IsStaleOutput() const;
  void ResetKVXChannels();
  static bool IsTargetHalted();
  bool IsReadingSWO() const;
  // Halted: every source read by a read of this halt and found empty.
  bool IsDrained() const;
  // The completion being dispatched is that of a read of the drain under way.
  bool IsDrainRead() const;
  void EndDrain();
  // The poll period of a closed window while the target runs.
  int ClosedPollMs() const;
  // A read of a source (a KVX channel, or kSWOSource) brought that many bytes.
  void NoteRead(U32 source, I64 bytes);
  static constexpr U32 kSWOSource = kKVXMaxChannels;

  CTextViewerStore* m_store = nullptr;
  CTextViewer* m_viewer = nullptr;
  QFrame* m_frameLineEdit = nullptr;
  QLabel* m_label = nullptr;
  QLineEdit* m_lineEdit = nullptr;
  QAction* m_actionEnableSWO = nullptr;
  QAction* m_actionEnableKVX = nullptr;
  QAction* m_actionClearOnReset = nullptr;
  QAction* m_actionZeroTermInput = nullptr;
  QAction* m_actionEchoInput = nullptr;
  QAction* m_actionOpenSHSettings = nullptr;
  QTimer* m_updateTimer = nullptr;

  // 64-bit: a 32-bit count would wrap after 4 G characters and lift the data limit.
  U64 m_storedChars = 0;
  bool m_lastLineComplete = true;
  // The target sits where a reset left it; cleared by a resume and by the end of a download.
  bool m_heldAfterReset = false;
  // The trace source SWO capture replaced: the one it gives back when it ends or fails to start.
  I64 m_traceSourceBeforeSWO = 0;
  U32 m_resetPC = 0;
  int m_swoBytesLast = 0;
  int m_kvxBytesLast = 0;
  // A read since the last poll brought at least kBusyReadBytes.
  bool m_readBusy = false;
  // Up channels read in turn, one per poll; a channel the probe cannot read while KVX runs ends the turn.
  U32 m_kvxChannels = kKVXMaxChannels;
  U32 m_kvxNextChannel = 0;
  // Starts of KVX the terminal asked for that have not completed: meanwhile a failed read names no channel.
  int m_kvxStartsPending = 0;
  // Halted, the polls drain the sources and then end. Reads of a drain carry its epoch in input3; a
  // resume, a halt or a restart begins a new epoch.
  bool m_draining = false;
  U64 m_drainEpoch = 1;
  U64 m_completedReadTag = 0;
  U32 m_drainedChannels = 0;
  bool m_swoDrained = false;
  // Per source: the start of its current rate window (ms of a monotonic clock, 0 before its first read), the
  // bytes read since, and the fastest rate (bytes per ms) of a whole window since KVX started. Windows of at
  // least kRateWindowMs smooth out completions that arrive together; a negative rate: no window ended yet.
  static constexpr I64 kRateWindowMs = 250;
  I64 m_rateStartMs[kKVXMaxChannels + 1] = {};
  I64 m_rateBytes[kKVXMaxChannels + 1] = {};
  double m_peakRate[kKVXMaxChannels + 1] = {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            -1, -1, -1, -1, -1, -1, -1, -1};
  // The terminal itself switched KVX for the program opened last; the user has not touched it since.
  bool m_kvxSetByProgram = false;

  bool m_waitingForInput = false;
  QStringList m_history;
  int m_historyPos = -1;
};
