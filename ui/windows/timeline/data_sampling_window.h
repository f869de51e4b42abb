// The data sampling window: a window named "Data Sampling" that the main window docks, shows and addresses
// by name like every debug window. Its Setup tab lists the sampled expressions (typed into the entry row,
// or added by Window.Add), its Samples tab every sample held. Expressions are checked before they are
// added: only scalars of at most 8 bytes at a fixed, frame-independent address can be sampled.
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QStringList>
#include <vector>

#include "expr/value_extra.h"
#include "ui/framework/model_view_window.h"

class CDataSamplingModel;
struct PLOT_SOURCE_OPS;
class CUserFile;

// One expression's settings as a user-file line holds them.
struct GRAPHED_EXPRESSION {
  I32 Reserved = 0;
  I32 DisplayFormat = 0;
  QString Expression;
  QString MemoryZone;
  double YScale = 1.0;
  bool Shown = true;
  QColor Color = QColor(0, 0, 0);
};
class CDataSamplingSetupModel;
class CTableWidget;
class QAction;
class QComboBox;
class QMenu;
class QTabWidget;
class CTreeView;
class QTimer;

class CFramePacer;

class CDataSamplingWindow : public CModelViewWindow {
  Q_OBJECT
 public:
  explicit CDataSamplingWindow(QWidget* parent = nullptr);
  ~CDataSamplingWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CDataSamplingWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
  // Whether an expression can be sampled; otherwise false with the reason.
  static bool CheckSampleableExpression(const QString& expression, QString& reason);
  static bool IsSampleableExpression(const QString& expression);

  QStringList GetExpressions() const;
  // Adds a sampleable expression (a refused one is logged as a warning; a duplicate adds nothing).
  void AddItemByText(QString text) override;
  // Adds the texts not listed yet that can be sampled (the others are logged as warnings) and restarts
  // sampling; with defaultFormats, integers show in decimal and pointers or arrays in hexadecimal.
  void AddExpressions(const QStringList& texts, bool defaultFormats);
  void InitDisplayFormats(int count);
  void RemoveItemByText(QString text) override;
  void Clear() override;
  // Empties the ring and resets the tables.
  void ClearSamples();
  void SetPreference(int id, I64 value) override;
  void Repaint() override;
  // The views with the samples read since the last frame: the tables' contents, not the window around them.
  void DrawNewSamples();
  CFramePacer* GetPacer() const { return m_pacer; }
  void SetUniformSampleSpacing(bool uniform);
  bool GetUniformSampleSpacing() const;
  QString GetStatusText() override;
  // File > Export > Data Graphs: the samples, a row each, as Export.DataGraphs writes them; the window's
  // own table export would write the setup table's statistics.
  void ExportDialog() override;
  bool IsUpdating() override { return m_reading; }
  // The setup table always has its entry row, so the window never shows the empty frame.
  bool IsEmpty() override { return false; }

  // Acquisition: high-speed sampling of the merged ranges at the period of the sampling frequency, read
  // every 20 ms while it runs.
  void StartSampling();
  void StopSampling();
  void SetReadTimerActive(bool on);
  // The start job's {start, end} pairs; more ranges than the probe takes give none.
  static QList<U64> BuildRangePairs(const QList<EXPR_RANGE>& ranges);
  static U32 PeriodUs(I64 frequencyHz);

  void OnDeviceStartHSSDone(U32 count, U64* ranges, int periodUs, int flags) override;
  void OnDeviceStartHSSFailed(U32 count, U64* ranges, int periodUs, int flags) override;
  void OnDeviceReadHSSDone(U32 requested, I64 read, U8* buffer) override;
  void OnDeviceReadHSSFailed(U32 requested) override;
  void OnDeviceAboutToDisconnect() override;
  void OnDeviceAboutToResume(RESUME_MODES mode) override;
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnSysVarChanged(int id, I64 value) override;
  void OnDeviceStopHSSDone() override;
  void OnDeviceStopHSSFailed() override;
  void OnStartupComplete(U64 pc) override;
  // User file: one "GraphedExpression" line per expression, and the window's "VisibleTab" and
  // "UniformSampleSpacing".
  QStringList BuildGraphedExpressionLines() const;
  static QList<GRAPHED_EXPRESSION> ParseGraphedExpressionLines(const CUserFile& file);
  QString GetUserConfigStr(CUserFile file) override;
  void ConfigureUser(CUserFile file) override;
  QList<int> GetUserSettings() override;
  int GetUserSetting(QString name) override;
  QString GetUserSettingName(int setting) override;
  QString GetUserSettingValueStr(int setting) override;
  bool SetUserSetting(QString name, QString value) override;
  // A ring whose records do not match the restored expressions (one refused now) is emptied.
  void OnDebugSnapshotLoaded() override;
  // A text or symbol dropped on the window is graphed through DataGraph.Add; an empty one does nothing.
  void OnDragEnter(QDragEnterEvent* event) override;
  void OnDragDrop(QDropEvent* event) override;
  // "Display All As": every row takes the format.
  void SetDisplayFormat(int format) override;
  // The data pane's sample operations over the store, for a timeline that has not installed its own.
  static void InstallPaneOperations(PLOT_SOURCE_OPS* ops);
  // The setup table's menu: remove, the row's display format, the sampling frequency, add and remove all,
  // the timeline's reset and the header's bars.
  QMenu* BuildSetupMenu();
  // "Sampling Fre&quency": one checkable entry per entry of the tool bar's frequency box, the current one
  // checked; a choice selects that entry.
  QMenu* CreateSamplingFreqMenu();
  QComboBox* GetFrequencyCombo() const { return m_comboFreq; }
  // The Samples tab's menu: the sampling frequency, the table's Go To Time and Export, the timeline's
  // reset and the Toolbar switch.
  QMenu* BuildSamplesMenu();
  // Tab on the setup view, the samples table or the frequency box moves the focus on instead of within
  // the tab: setup view, samples table, frequency box, setup view.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The header's entries: the Toolbar switch beside the filter and total-value bars, then Export.
  QList<QAction*> GetHeaderMenuActions() override;
  // Right-clicks of the window end here: the menu of the tab shown.
  void OnContextMenuRequested(QPoint pos) override;
  // A flat table: no branch column.
  bool IsFlat() override { return true; }

 public slots:
  void OnReadTimerTimeout();
  // DataGraph.Add: its one argument is added with Window.Add (after the clear question when samples are
  // held).
  void OnActionDataGraphAddTriggered();
  // The current row's expression removed with Window.Remove.
  void OnActionRemoveTriggered();
  void OnContextMenuSetupRequested(QPoint pos);
  void OnContextMenuSamplesRequested(QPoint pos);
  // The box's entry becomes the sampling frequency: the project keeps it and Edit.SysVar sets it.
  void OnComboBoxSamplFreqIdxChanged(int index);
  void OnSamplingFreqMenuActionTriggered(QAction* action);

 public:
  CDataSamplingSetupModel* GetSetupModel() const { return m_setup; }
  CDataSamplingModel* GetSamplesModel() const { return m_samples; }
  CTreeView* GetSetupView() const { return m_setupView; }
  // The setup model's row of the view's current item; -1 for none.
  int CurrentSetupRow();
  QTabWidget* GetTabs() const { return m_tabs; }
  // The sample table; its export writes a header line and one comma-separated line per sample.
  CTableWidget* GetTable() const { return m_table; }
  // The held samples into the file; false when it could not be written.
  bool ExportTable(const QString& path);

 private:
  void CreateToolBar();
  void MoveFocusOnFrom(QObject* from);
  // The reads that came in while the table exported, into the store after it.
  void AppendHeldReads();

  CDataSamplingSetupModel* m_setup = nullptr;
  CDataSamplingModel* m_samples = nullptr;
  QTabWidget* m_tabs = nullptr;
  CTreeView* m_setupView = nullptr;
  CTableWidget* m_table = nullptr;
  QTimer* m_readTimer = nullptr;
  // New samples are drawn once per frame of the screen, into the two views only.
  CFramePacer* m_pacer = nullptr;
  // The statistics are texts to read: they follow new samples at a reading pace, not at every frame.
  CFramePacer* m_statisticsPacer = nullptr;
  QComboBox* m_comboFreq = nullptr;
  QAction* m_actionGraph = nullptr;
  QAction* m_actionRemove = nullptr;
  int m_emptyReads = 0;
  // Since the status text was last announced: while reads come in it is announced at most 4 times a second
  // (counting the samples walks them all), and once more when the reads end.
  QElapsedTimer m_sinceStatus;
  // The largest gap between neighbouring samples, over the first Scanned samples of the store.
  struct MAX_DELTA {
    U64 Scanned = 0;
    I64 FirstUs = 0;
    I64 LastUs = 0;
    I64 DeltaUs = 0;
    I64 AtUs = 0;
  } m_maxDelta;
  // A frequency change's start waits for its stop's completion: started before, the probe skips it as
  // "already running".
  bool m_restartAfterStop = false;
  bool m_reading = false;
  // Reads held while the table exports: the export writes the rows the store held at its start, while
  // sampling goes on.
  std::vector<QByteArray> m_heldReads;
};
