// The timeline window: the "GraphWindow" form with its data, power and code panes, the reset of the sampled
// data, the five context menus (one per pane, one per graph legend) built anew from the form's shared actions
// for every request, the power pane's graphs, legend and average caption, and the window's settings in the
// user file. GUI thread only; there is one window of the class.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>

#include "ui/framework/window.h"
#include "ui/windows/timeline/plot/plot_view.h"
#include "ui/windows/timeline/timeline_window_form.h"

class CPopupMenu;
class QMenu;
class QTimer;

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

class CTimelineWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CTimelineWindow(QWidget* parent = nullptr);
  ~CTimelineWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CTimelineWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // Clears the data and power samples.
  void ResetData();
  int GetResetCount() const { return m_resets; }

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

 public slots:
  void OnContextMenuRequested(QPoint Pos) override;
  void OnMenuActionTriggered();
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
  void OnComboBoxAvgFilterTimeIdxChanged();
  void OnComboBoxAvgFilterLenIdxChanged();
  void OnButtonShowPaneToggled();
  void OnCheckBoxDrawPointsToggled();
  void OnPowerLegendColorButtonClicked();
  void OnPowerLegendSelectionChanged();
  void OnPeriodicUpdateTimeout();
  bool OnPeriodicUpdateTimeoutPower();

 private:
  void Init();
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
};
