// The timeline window: the "GraphWindow" form with its data, power and code panes, the reset of the sampled
// data, the five context menus (one per pane, one per graph legend) built anew from the form's shared actions
// for every request, the power pane's graphs, legend and average caption, and the window's settings in the
// user file. GUI thread only; there is one window of the class.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "ui/framework/window.h"
#include "ui/windows/timeline/plot/plot_view.h"
#include "ui/windows/timeline/timeline_window_form.h"

class CPlotInputHandler;
class CPopupMenu;
class CTimelineInputHandler;
class QGridLayout;
class QMenu;
class QTimer;
struct ITraceSplitAddrs;
struct TIMELINE_CODE_CONTROLS;

// The window's own user settings beside the CWindow base ids.
enum : int {
  TIMELINE_SETTING_PIN_CURSOR = 22,
  TIMELINE_SETTING_TIME_PER_DIV = 23,
  TIMELINE_SETTING_TIME_STAMP_FORMAT = 24,
  TIMELINE_SETTING_DATA_PANE_SHOWN = 25,
  TIMELINE_SETTING_POWER_PANE_SHOWN = 26,
  TIMELINE_SETTING_CODE_PANE_SHOWN = 27,
  // Pane settings: pane base plus the setting's last two digits.
  TIMELINE_SETTING_DATA_BASE = 10000,
  TIMELINE_SETTING_POWER_BASE = 20000,
  TIMELINE_SETTING_CODE_BASE = 30000,
  TIMELINE_SETTING_LEGEND_SHOWN = 16,
  TIMELINE_SETTING_DRAW_AS_POINTS = 17,
  TIMELINE_SETTING_UNIFORM_SPACING = 19,
  TIMELINE_SETTING_AVG_FILTER_TIME = 20,
  TIMELINE_SETTING_AVG_FILTER_LEN = 21,
  TIMELINE_SETTING_LEGEND_POSITION = 30,
  TIMELINE_SETTING_NAMES_AT_CURSOR = 31,
};

// Panes of the window, also the index of their views.
enum TIMELINE_PANE : int {
  TIMELINE_PANE_DATA = 0,
  TIMELINE_PANE_POWER = 1,
  TIMELINE_PANE_CODE = 2,
};

// The factors of the data legend's "Set Scale" submenu and their texts, largest first.
struct TIMELINE_SCALE_FACTOR {
  double Factor;
  const char* Text;
};
extern const TIMELINE_SCALE_FACTOR TIMELINE_SCALE_FACTORS[24];

// The time filter of "comboBoxAvgFilterTime" entry index in ms, and the sample count of
// "comboBoxAvgFilterLen"; 0 (off) for any index outside the lists.
int Timeline_AvgFilterTimeMs(int index);
int Timeline_AvgFilterLength(int index);
// The legend row at a vertical position in the contents frame, from the layout's top margin and spacing and
// the names grid's row count and height; integer division, unchecked.
int Timeline_LegendRowAtY(int y, int top, int spacing, int rows, int height);
// The pixel width of a custom time per division read back from the user file: nanoseconds x 1000 per
// 18 digit widths, computed in floating point and clamped to the time-scale slider's span so that a
// hand-edited huge value cannot overflow; 0 for a time of 0 or less.
double Timeline_PixelWidthForTimePerDiv(I64 ns, double zeroWidth);

// ---- the time base ----

// The placement of the three panes on the shared axis, in ps.
struct TIMELINE_TIME_BASE {
  I64 Reference;  // where every pane's data ends, before its own offset
  I64 DataStart;
  I64 PowerStart;
  I64 CodeStart;
  I64 AxisMin;
  I64 AxisMax;
  I64 DataPaneStart;  // each start minus the axis minimum
  I64 PowerPaneStart;
  I64 CodePaneStart;
  I64 SampleSpan;  // the larger of the data and the power span
};
// What the time base is computed from.
struct TIMELINE_TIME_INPUTS {
  I64 DataSpan;       // ps
  I64 PowerSpan;      // ps
  double CodeCycles;  // core clock cycles from the oldest fed trace entry to the halt
  I64 CoreClock;      // Hz; 0 or less counts as 1
  I64 Origin;         // PREF_TIMELINE_TIME_ORIGIN: 0 "CPU Halt", 1 "Program Start"
  U64 RunningMs;      // running time since the last reset
  I64 DataOffset;     // the data and power views' PaneOffset, ps
  I64 PowerOffset;
};
TIMELINE_TIME_BASE Timeline_ComputeTimeBase(const TIMELINE_TIME_INPUTS& in);
// Cycles at a core clock into ps, in floating point and clamped to the signed 64-bit range: a whole-number
// product overflows after about 9.2 million cycles.
I64 Timeline_CyclesToPs(double cycles, I64 clockHz);
// Where a halt puts the cursors: half a core clock cycle before the data end.
I64 Timeline_HaltCursorTime(I64 dataMax, I64 clockHz);
// Whether a tick at now (milliseconds) draws a frame, the last one having been drawn at lastFrame.
bool Timeline_FrameDue(I64 now, I64 lastFrame);

// ---- the pane actions ----

// The Go To Time text as a time in ps: a plain number is seconds, else a time with its unit; text that is
// neither gives 0. Non-finite numbers are refused (invalid); times beyond the signed 64-bit range are
// clamped to it.
QVariant Timeline_ParseGoToTime(const QString& text);
// The data legend's text of a graph: its name, and " * " with the factor when that is neither 0 nor 1.
QString Timeline_DataLegendText(const QString& name, double scale);
// The time-scale index the zoom buttons select from the current one (count entries, the last two being
// "Fit Width" and "Continuous").
int Timeline_ZoomInIndex(int index);
int Timeline_ZoomOutIndex(int index, int count);

// ---- what the window reaches above its layer ----

// Installed by the program's wiring; absent entries do nothing (answer false or an empty list).
struct TIMELINE_WINDOW_HOOKS {
  // The main window discards the instruction trace (flush, store, references, trace window, find results,
  // no trace selection).
  void (*DiscardTraceData)();
  // The code profile's execution counters to zero, and its live-trace processing state reset.
  void (*ResetProfileCounters)();
  void (*ResetProfileLiveState)();
  // Whether the instruction trace window is taking in data.
  bool (*IsTraceWindowUpdating)();
  // The texts given by "OS.AddContextSwitchSymbol", in order.
  QStringList (*GetContextSwitchSymbols)();
};
void Timeline_SetWindowHooks(const TIMELINE_WINDOW_HOOKS* hooks);  // null removes them
const TIMELINE_WINDOW_HOOKS& Timeline_GetWindowHooks();

// The context-switch addresses of the code pane: the user's list (numbers are labels, symbols go to
// functions or labels), else the native RTOS plug-in's and then the RTOS script's, at most 100 of each.
// -1 for a null record, else 0. Evaluates symbols through the expression layer.
int Timeline_GetContextSwitchInfo(ITraceSplitAddrs* info);

class CTimelineWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CTimelineWindow(QWidget* parent = nullptr);
  ~CTimelineWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CTimelineWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // Timeline.Reset: data samples, power samples, the instruction trace, the code profile's counters and its
  // live state, in this order; then no trace selection.
  void ResetData();
  int GetResetCount() const { return m_resets; }

  // ---- time base ----
  // New samples in the data or power ring: the time base follows them and the ticks take them in.
  void UpdateTimeBase();
  TIMELINE_TIME_BASE GetTimeBase();
  I64 GetPaneSpan(int pane);
  // Milliseconds run since the last reset: the finished resume-to-halt stretches and the running one.
  U64 GetRunningTimeMs() const;
  // The range callbacks of the three panes.
  static void GetDataRange(I64* low, I64* high, double* yMin, double* yMax, I64* paneStart);
  static void GetPowerRange(I64* low, I64* high, double* yMin, double* yMax, I64* paneStart);
  static void GetCodeRange(I64* low, I64* high, double* yMin, double* yMax, I64* paneStart);

  // ---- feeds ----
  // One tick of each feed at a time in ms since the epoch; true when the pane took in data.
  bool PeriodicUpdateData(I64 nowMs);
  bool PeriodicUpdateCode(I64 nowMs);
  // Analyses what waits for older trace entries once none can come; true when that analysed any.
  static bool SettleCallLevels();
  void RebuildDataGraphs();
  void RebuildDataLegend();
  QString DataLegendName(int row) const;
  // Re-creates the call-level reconstruction: lists, split-address provider, function ranges and blocks.
  static void InitCallLevels();
  // The code pane starts again from an empty reconstruction on its next tick.
  void RequestCodeRebuild() { m_code.Rebuild = true; }
  // The periodic update at a time in ms since the epoch; true when a pane took new data.
  bool PeriodicUpdate(I64 nowMs);
  // Sampling, power sampling or the instruction trace is on: a running target may bring data.
  static bool DataSourceActive();
  // The tick periods: while data may come, once nothing came for a while with the target not running, and
  // once nothing came for long.
  static constexpr int kTickMs = 16;  // a 60 Hz screen's frame: the window looks for data no more often
  // The panes draw at most this often: a frame repaints all three, and a graph that follows the target
  // scrolls smoothly at the pace the ticks make of it (every second tick, about 30 frames a second).
  static constexpr I64 kFrameMs = 20;
  static constexpr int kQuietTickMs = 100;
  static constexpr I64 kQuietAfterMs = 1000;
  static constexpr int kRestTickMs = 1000;
  static constexpr I64 kRestAfterMs = 10000;
  // Closed, the window shows nothing: it ticks only while samples wait in its data or power ring, and rests
  // otherwise. The sampling windows' reads, which bring every sample, wake it through UpdateTimeBase, so its
  // feeds take each sample before the ring overwrites it. The code pane reads the trace store, which keeps
  // its data, and catches up when the window opens.
  // The most records one tick takes from the data ring and from the power ring.
  static constexpr U64 kMaxDataBatch = 25000;
  static constexpr U64 kMaxPowerBatch = 10000;
  // One tick of the periodic timer at a time in ms since the epoch: the update, then the tick's period.
  void Tick(I64 nowMs);
  // The status text of the code pane: "Timeline: n instructions (d)".
  static QString CodeStatusText();
  static QString CodeStatusText(U64 instructions, double cycles, I64 clockHz);

  // ---- cursor and scrolling ----
  void ScrollToEnd();
  void RefreshViews();
  CPlotInputHandler* GetInputHandler(TIMELINE_PANE pane) const { return m_handlers[pane]; }
  // Go To Time: the dialog's answer as a time in ps, invalid when cancelled or refused.
  QVariant ShowGoToTimeDialog(QWidget* parent, const QIcon& icon);

  TimelineWindowForm& GetUi() { return ui; }
  PLOT_VIEW& GetView(TIMELINE_PANE pane) { return m_views[pane]; }
  // The pane the window's cursor and scroll operations act on: code, else data, else power, when shown;
  // the code pane when none is.
  TIMELINE_PANE GetMainPane() const;
  int GetTimeReferenceCount() const { return m_timeReferences; }
  void SetTimeReferenceCount(int count) { m_timeReferences = count; }
  // Where the last context menu was asked for, in global coordinates.
  QPoint GetContextMenuPosition() const { return m_contextMenuPos; }

  // ---- context menus ----
  // Takes the cursor position as the context-menu position and builds the menu it calls for: over a visible
  // legend that legend's menu, else the menu of the focused pane; null when none applies. The caller runs
  // and deletes it.
  CPopupMenu* CreateContextMenu();
  CPopupMenu* CreateDataMenu();
  CPopupMenu* CreatePowerMenu();
  CPopupMenu* CreateCodeMenu();
  CPopupMenu* CreateDataLegendMenu();
  CPopupMenu* CreatePowerLegendMenu();
  void AddCursorMenu(QMenu* menu);
  void AddSamplingFreqMenu(QMenu* menu, TIMELINE_PANE pane);
  void AddTimeScaleMenu(QMenu* menu);
  void AddClearEventMenu(QMenu* menu);
  void AddTimeStampMenu(QMenu* menu);
  void AddAvgFilterLenMenu(QMenu* menu);
  void AddAvgFilterTimeMenu(QMenu* menu);
  QAction* CreateSetScaleAction(int row, QMenu* menu);
  void UpdateDataMenuChecks();
  void UpdatePowerMenuChecks();
  int PowerLegendRowAtCursor();
  int PowerLegendRowAt(QPoint globalPos);
  int DataLegendRowAt(QPoint globalPos);

  // ---- power pane ----
  // The power pane's share of one tick at a time in ms since the epoch; true when samples were fed.
  bool PeriodicUpdatePower(I64 nowMs);
  U64 FeedPowerGraphs();
  // Summarises the samples already fed again: their values read in another unit than when they were fed.
  void ResummarisePowerGraphs();
  QTimer* GetPeriodicTimer() const { return m_periodicTimer; }
  void RebuildPowerGraphs();
  void RebuildPowerLegend();
  void UpdatePowerAverage();
  QPixmap CreateLegendColorPixmap(QColor color);

  // ---- user settings ----
  QList<int> GetUserSettings() override;
  int GetUserSetting(QString Name) override;
  QString GetUserSettingName(int Setting) override;
  QString GetUserSettingValueStr(int Setting) override;
  bool SetUserSetting(QString Name, QString ValueStr) override;
  void ConfigureUser(CUserFile File) override;

  void Repaint() override;
  void Clear() override {}
  void CancelOperation() override;
  bool IsEscapeKeyOpActive() override;
  void SetFont(int FontID, QFont& Font) override;
  void SetPreference(int SysVarID, I64 Value) override;
  void OnSysVarChanged(int VarID, I64 Value) override;
  QString GetStatusText() override;
  bool IsUpdating() override;
  void OnDebugSnapshotLoaded() override;
  void OnInstCacheUpdated() override;
  void OnRunToSymbolDone(U64 PC) override;
  void OnFocusChanged(QWidget* pOld, QWidget* pNew) override;
  void OnVisibilityChanged(bool Visible) override;
  void OnTimeSelected(I64 Time) override;
  void OnBacktraceSelectionChanged(I64 InstIdx) override;
  void OnTimeReferencesChanged() override;
  void OnDragEnter(QDragEnterEvent* pEvent) override;
  void OnDragDrop(QDropEvent* pEvent) override;

  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceAboutToResume(RESUME_MODES mode) override;
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceStepped(U64 pc) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnDeviceReadInstTraceDone(U32 requested, I64 count, U64 kind, U64 newBlock, U64* pcs,
                                 QUORIX_STRACE_TIMESTAMP_INFO* stamps, I64 numStamps) override;

 public slots:
  void OnContextMenuRequested(QPoint Pos) override;
  void OnMenuActionTriggered();
  void OnDataMenuActionTriggered(QAction* action);
  void OnCodeMenuActionTriggered(QAction* action);
  void OnPowerMenuActionTriggered(QAction* action);
  void OnDataLegendMenuActionTriggered(QAction* action);
  void OnPowerLegendMenuActionTriggered(QAction* action);
  void OnCodeLegendMenuActionTriggered(QAction* action);
  void OnClearEventMenuActionTriggered(QAction* action);
  void OnTimeScaleMenuActionTriggered(QAction* action);
  void OnTimeStampMenuActionTriggered(QAction* action);
  void OnAvgFilterTimeMenuActionTriggered(QAction* action);
  void OnAvgFilterLenMenuActionTriggered(QAction* action);
  void OnCursorMenuActionTriggered(QAction* action);
  void OnSamplingFreqMenuActionTriggered(QAction* action);
  void OnComboBoxSamplingFreqIdxChanged();
  void OnComboBoxTimeStampsIdxChanged();
  void OnComboBoxClearEventIdxChanged();
  void OnComboBoxAvgFilterTimeIdxChanged();
  void OnComboBoxAvgFilterLenIdxChanged();
  void OnButtonShowPaneToggled();
  void OnButtonZoomInClicked();
  void OnButtonZoomOutClicked();
  void OnCheckBoxDrawPointsToggled();
  void OnCheckBoxShowNamesAtCursorToggled();
  void OnDataLegendColorButtonClicked();
  void OnDataLegendSelectionChanged();
  void OnPowerLegendColorButtonClicked();
  void OnPowerLegendSelectionChanged();
  void ChooseLegendColor(QGridLayout* names, int pane, QWidget* painter);
  void OnVerticalScrollBarActionTriggered(int action);
  void OnDataSamplingSetupChanged();
  void OnPeriodicUpdateTimeout();
  // Back to the short tick: something happened that may bring data.
  void WakeTicks();
  bool OnPeriodicUpdateTimeoutData();
  bool OnPeriodicUpdateTimeoutPower();
  bool OnPeriodicUpdateTimeoutCode();
  void OnCursorPosChanged();

 private:
  // The construction's set-up, once: not the base's Init, which runs again at every project load.
  void SetUpWindow();
  void BuildControls();
  void InstallPanes();
  void ConnectControls();
  void MoveCursorsTo(I64 time);
  void ShowTimeInAllPanes(I64 time);
  void HaltHook();
  bool TargetRunning() const;
  void FitWidth(TIMELINE_PANE pane);
  void FitHeight(TIMELINE_PANE pane, QAction* shared, bool autoFit);
  CPopupMenu* NewMenu();
  void AddPaneMenuTail(QMenu* menu, TIMELINE_PANE pane);
  void SetSharedActionStates(TIMELINE_PANE pane);
  QMenu* AddMirrorMenu(QMenu* menu, const QString& title, QComboBox* combo, const char* slot);
  QString PowerGraphName(int index) const;
  int LegendRowAt(QPoint globalPos, QFrame* contents, QGridLayout* names);
  QString LegendPositionText(QWidget* legend) const;
  void ApplyLegendPosition(QWidget* legend, const QString& value);
  void ApplyTimePerDiv(const QString& value);
  QString TimePerDivText();
  QAction* ResetAction() const;
  QWidget* LegendOfPane(int base) const;

  TimelineWindowForm ui;
  PLOT_VIEW m_views[3] = {};
  QPoint m_contextMenuPos;
  int m_timeReferences = 0;
  int m_resets = 0;
  QTimer* m_periodicTimer = nullptr;
  I64 m_lastActivityMs = 0;
  // The ticks stopped themselves, having nothing to show: what brings something starts them again (a timer
  // stopped by anyone else stays stopped).
  bool m_resting = false;
  U64 m_pluginState = 0;  // lent to the core support plug-in's halt hook, never written here

  PLOT_CONTROLS m_controls[2] = {};
  TIMELINE_CODE_CONTROLS* m_codeControls = nullptr;
  CLongRangeScrollBar* m_cursorBar = nullptr;
  QAction* m_fitHeight[3] = {};
  QAction* m_autoFitHeight[3] = {};
  CPlotInputHandler* m_handlers[3] = {};

  // Module state of the periodic update.
  bool m_setupChanged = false;
  bool m_scrollToEnd = false;
  bool m_suppressCursorEcho = false;
  I64 m_lastCursor = 0;
  U64 m_runningMs = 0;
  QElapsedTimer m_runWatch;  // started at a resume, invalid while halted
  I64 m_lastStepMs = 0;

  struct DATA_FEED {
    U64 RecordsSeen = 0;
    I64 LastRead = 0;
    I64 LastRepaint = 0;
    I64 LastStatus = 0;
    bool Changed = false;
    bool LegendPending = false;
    QPointer<QWidget> LastFocusedPainter;
  } m_data;
  struct CODE_FEED {
    bool Rebuild = false;
    bool SnapshotLatch = false;
    I64 LastFeed = 0;
    I64 LastRepaint = 0;
    I64 LastStatus = 0;
    bool RepaintPending = false;
    bool StatusPending = false;
    QPointer<QWidget> LastFocusedPainter;
  } m_code;

  // Bookkeeping of the power pane's periodic update; times in ms since the epoch.
  struct POWER_UPDATE {
    U64 RecordsAtLastFeed = 0;
    I64 LastRepaint = 0;
    I64 LastFeed = 0;
    I64 LastStatus = 0;
    I64 LastAverage = 0;
    QPointer<QWidget> LastFocusedPainter;
    bool RepaintPending = false;
    bool RefreshPending = false;
  } m_power;

  // What the feeds of one tick changed, drawn once at its end: the views' ranges and the panes (a bit per
  // TIMELINE_PANE_ value).
  bool m_viewsPending = false;
  bool m_fedSinceFrame = false;
  I64 m_lastFrameMs = 0;
  U32 m_panesPending = 0;
  void DrawTick();
};
