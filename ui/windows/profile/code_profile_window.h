// The code profile window: the code profile tree in a sortable tree view with a filter header, the
// actions and commands that filter, reset, group, sort and export it, the live intake of the probe's
// program counters and instruction statistics, and the exclusion of trailing NOPs from coverage. One
// window exists from start-up; its model is the one the model's static operations act on. GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QStringList>

#include "ui/framework/model_view_window.h"
#include "ui/widgets/status_bar.h"

class CCodeProfileDataModel;
class QAction;

// The live intake's state; one per process, kept by the window.
struct CODE_PROFILE_LIVE_STATE {
  U64 LastTotalCount = 0;
  U64 LastStatsTotal = 0;
  U64 AccumulatedRunMs = 0;
  QElapsedTimer RunWatch;  // runs while the target runs; invalid while it is halted
  U32 EmptyReadCount = 0;
  bool StatsRequested = false;
  U64 LastCheckMs = 0;
  U64 LastRefreshMs = 0;
  U64 LastDataFetchCount = 0;
};

struct FILTER_DIALOG_RESULT {
  QString Pattern;
  bool Coverage = false;
  bool Load = false;
  bool Include = false;
  bool Accepted = false;
};

class CCodeProfileWindow : public CModelViewWindow {
  Q_OBJECT
 public:
  explicit CCodeProfileWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CCodeProfileWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CCodeProfileWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // Empties both filter sets of the window's model and the filter command history.
  static void RemoveAllFilters();
  static QStringList GetFilterHistory();
  static void AppendFilterHistory(const QStringList& calls);
  static CODE_PROFILE_LIVE_STATE& LiveState();
  // The running time in milliseconds: the accumulated time plus the running stopwatch.
  static U64 GetRunningTimeMs();

  CCodeProfileDataModel* GetDataModel() const { return m_dataModel; }
  QAction* GetAction(const char* objectName) const;

  // One export without a shown dialog: the path with its macros expanded, CODE_PROFILE_EXPORT_FLAGS with
  // a kind bit set, and the item names as one text ("," between names; a "," or blank inside a name is
  // escaped by a backslash). False when the file could not be written.
  static bool ExportCodeProfile(QWidget* parent, const QString& path, U32& options, const QString& items);

  // The include (0) or exclude (1) dialog with the pattern offered, run modally; runs no command.
  FILTER_DIALOG_RESULT RunFilterDialog(int mode, const QString& pattern);

  // ---- live intake ----
  void RequestInstStats();
  void ProcessLiveData();
  // The refresh timer's work at the given time (milliseconds since the epoch); the tick passes the clock.
  void CheckAndRefresh(U64 nowMs);

  // ---- trailing NOPs ----
  QList<U64> CollectTrailingNops();

  // Hidden at an open, the window builds its tree (and excludes the trailing NOPs) only when it is shown
  // or its filters are needed: a filter command, an export, the counter store asking what they exclude.
  bool IsInitDeferred() const { return m_initDeferred; }
  void EnsureInitialized();

  // ---- CWindow ----
  void Clear() override;
  void SetPreference(int id, I64 value) override;
  void Update(U64 pc, U8 flags) override;
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  QString GetEmptyWindowButtonText(DEBUG_STATES state) override;
  QString GetStatusText() override;
  bool IsEmpty() override;
  bool IsUpdating() override;
  QList<int> GetUserSettings() override;
  int GetUserSetting(QString name) override;
  QString GetUserSettingName(int id) override;
  QString GetUserSettingValueStr(int id) override;
  bool SetUserSetting(QString name, QString value) override;
  void OnDebugSnapshotLoaded() override;
  void OnProjectFileAboutToOpen(QString path) override;
  void OnProjectFileOpened(QString path) override;
  void OnProgramFileOpened(QString path) override;
  void UpdateActions() override;
  bool IsFlat() override;
  void OnItemActivated(QModelIndex index) override;
  void OnItemClicked(QModelIndex index) override;
  void OnCurrentItemChanged(const QModelIndex& index);

  // ---- device events ----
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceStartInstTraceDone() override;
  void OnDeviceStopInstTraceDone() override;
  void OnDeviceReadInstStatsDone(U32 rangeCount, U64* ranges, I64 entryCount, U64 totalFetch, U64 totalSkip,
                                 QUORIX_STRACE_INST_STAT* fetchCounts,
                                 QUORIX_STRACE_INST_STAT* skipCounts) override;
  void OnDeviceReadInstTraceDone(U32 requested, I64 readCount, U64 blockKind, U64 newBlock, U64* pcs,
                                 QUORIX_STRACE_TIMESTAMP_INFO* stamps, I64 stampCount) override;

 public slots:
  void OnActionFileOpenTriggered();
  void OnActionShowFiltersTriggered();
  void OnActionGroupBySrcFileTriggered();
  void OnActionResetTriggered();
  void OnActionRemoveAllFiltersTriggered();
  void OnActionExportTriggered();
  void OnActionSortWithFilterTriggered();
  void OnActionParentRelativeLoadTriggered();
  void OnActionShowProfileInSrcTriggered();
  void OnActionShowProfileInDasmTriggered();
  void OnActionToggleFiltersTriggered();
  void OnActionExcludeDialogTriggered();
  void OnActionIncludeDialogTriggered();
  void OnActionExcludeFromLoadTriggered();
  void OnActionExcludeFromCovTriggered();
  void OnActionProfileExcludeTriggered();
  void OnActionProfileIncludeTriggered();
  void OnActionProfileResetTriggered();
  void OnActionCoverageExcludeTriggered();
  void OnActionCoverageExcludeNOPsTriggered();
  void OnActionCoverageIncludeTriggered();
  void ClearDataWithNotification();
  void OnTableColFilteredEdited(int column);
  void Init() override;
  void OnUpdateTimerTimeout() override;
  void OnItemAboutToExpand(QModelIndex index, bool& allow) override;
  void OnContextMenuRequested(QPoint pos) override;
  void OnEmptyWindowButtonClicked() override;
  // Escape cancels the analysis that runs in slices.
  bool IsEscapeKeyOpActive() override;
  void CancelOperation() override;
  void OnVisibilityChanged(bool visible) override;

 private:
  // The data model's slices: progress in the status bar, then the sort by the finished statistics.
  void OnAnalysisState(int state);
  void BuildForm();
  void ConnectActions();
  // Counters, the running time and the last totals back to 0.
  void ResetProfile();
  // Adds the running stopwatch's time to the running time and stops it.
  static void StopRunWatch();
  void ReSort();
  // The body of the four filter commands: list 1 load, 2 coverage.
  void RunFilterCommandBody(const char* command, bool include, int setNo);
  // The include or exclude dialog for the current item, then the commands it asks for, load first.
  void RunFilterDialogAndCommands(int mode);
  // Checks the option action and runs its slot, as the user settings do.
  void SetOption(U32 flag, QAction* action);
  void ExcludeCurrentFrom(int setNo, QAction* action);
  QModelIndex CurrentSourceIndex();

  CCodeProfileDataModel* m_dataModel = nullptr;
  QList<QAction*> m_actions;
  // The last program file opened; the filters belong to it. Closing a program does not forget it.
  QString m_knownProgramFile;
  bool m_projectOpening = false;
  CSliceProgress m_analysisProgress;
  bool m_initNow = false;
  bool m_initDeferred = false;
};
