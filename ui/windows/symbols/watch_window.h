// A watched data window (one of several, numbered "Watched Data" and its number): the expressions the user
// watches, each a top-level row of the symbol tree, evaluated again when a program file opens. Adding,
// inserting and removing go through the Window commands. Each row keeps its display format, refresh rate
// and memory zone under the serial number of its expression, so they follow the expression when it moves
// and survive every rebuild of the rows. GUI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>

#include "expr/expression.h"
#include "ui/windows/symbols/symbols_data_model.h"
#include "ui/windows/symbols/symbols_window.h"

class CUserFile;

// One watched-expression line of the user file, as read.
struct USER_EXPRESSION {
  I32 RefreshRate;
  I32 DisplayFormat;
  char acExpression[2048];
  char acMemZone[2048];
};

class CWatchDataModel : public CSymbolsDataModel {
 public:
  explicit CWatchDataModel(QObject* view);

  // ---- the expressions, one per top-level row ----
  const QList<CExpression>& GetExpressions() const { return m_expressions; }
  void SetExpressions(const QList<CExpression>& list) { m_expressions = list; }
  void InsertExpression(int row, const CExpression& expression) { m_expressions.insert(row, expression); }
  void RemoveExpression(int row) { m_expressions.removeAt(row); }
  // The zone the row's evaluation reads through: the row's memory zone as the model holds it now.
  void TakeRowZone(int row);
  // While on, one more top-level row follows the expressions: the entry row, where a new one is typed.
  void SetEntryRowMode(bool on) { m_entryRow = on; }
  bool IsEntryRow(const QModelIndex& index) const;

  // ---- Qt item-model operations ----
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // ---- CTableModel ----
  void Clear() override;
  // A top-level row: its expression's serial number; a member row: a hash over the texts up to it and the
  // serial of its top-level row, so that two rows of the same text never share state.
  U32 ComputeRowId(const QModelIndex& index) const override;

 private:
  QList<CExpression> m_expressions;
  bool m_entryRow = false;
};

class CWatchWindow : public CSymbolsWindow {
  Q_OBJECT
 public:
  explicit CWatchWindow(QWidget* parent = nullptr, int number = 1);
  ~CWatchWindow() override;

  // The name of the window with the number: the kind's name, one blank and the number.
  static QString MakeWindowName(int number);
  // The number of watch windows that exist.
  static int GetInstanceCount();

  // The watched expressions in row order.
  QStringList GetExpressions() const;
  CWatchDataModel* GetWatchModel() const { return m_watchModel; }

  // Sets a row's refresh rate (source-model index), brought to 0, 1, 2 or 5 Hz.
  void SetItemRefreshRate(QModelIndex index, int rate);
  // The rate brought to one of the offered values: 0 (off), 1, 2 or 5 Hz.
  static int ClampRefreshRate(int rate);

  // The window a watched-expression line of the user file belongs to: its Window, else the first window.
  static QString GetUserLineWindow(const QString& line);
  // Splits a user-file line into its "Key=Value" items at the commas outside double quotes.
  static QStringList SplitUserLine(const QString& line);

  // ---- CModelViewWindow ----
  void AddItemByText(QString text) override;
  // A row outside 0 to the row count is ignored.
  void InsertItemByText(QString text, int position) override;
  // Removes the current row when its expression is the text, else every row with exactly the text, else
  // every row whose expression ends with it.
  void RemoveItemByText(QString text) override;
  void OnItemTextEdited(QModelIndex index, QString text) override;
  void Clear() override;
  void OnProgramFileOpened(QString path) override;
  void OnUpdateTimerTimeout() override;
  bool IsMatched(QString name) override;
  // Escape belongs to the window while a button of it has the focus.
  bool IsEscapeKeyOpActive() override;
  void CancelOperation() override;
  // A frame was selected: the expressions are evaluated in its scope at once.
  void OnCallFrameEvaluated(int stackPos, U32 count, U64* values, U8* statuses) override;
  QString GetClearAllPostfix() override { return QStringLiteral("expressions"); }
  QString GetEmptyWindowText(DEBUG_STATES) override { return QStringLiteral("No variables watched"); }
  // The entry row is always there to type into.
  bool IsEmpty() override {
    return !TestFlag(WINDOW_FLAG_ENTRY_ROW) && m_watchModel->GetExpressions().isEmpty();
  }

  void OnContextMenuRequested(QPoint pos) override;
  // One click on the entry row, or a character typed while it is current, opens it for a new expression.
  void OnViewMousePressed(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Drags carry the row's expression as text; drops add, insert or (for this window's own rows) move.
  QDrag* CreateDragObject(QModelIndex index) override;
  void OnDragEnter(QDragEnterEvent* event) override;
  void OnDragMove(QDragMoveEvent* event) override;
  void OnDragDrop(QDropEvent* event) override;
  QList<QAction*> GetHeaderMenuActions() override;
  // The two submenus of a row while the probe offers background access of any kind; the zone menu only
  // when the probe names zones. Null when left out.
  QMenu* AddRefreshRateMenu(QMenu* menu, const QModelIndex& source);
  QMenu* AddMemZoneMenu(QMenu* menu, const QModelIndex& source);

  // ---- live update ----
  // True while a row in view has a refresh rate: the main window keeps background access for it.
  bool IsBackgrMemAccRequired() override;
  void OnSysVarChanged(int VarID, I64 Value) override;
  void OnStartupComplete(U64 PC) override;
  // The rows in view whose rate makes them due at now (monotonic milliseconds), their read times set to
  // now; the last row in view counts only when it is an expression (the entry row never does).
  QList<QModelIndex> CollectDueRows(I64 now);
  QTimer* GetLiveUpdateTimer() const { return m_liveTimer; }

  // ---- device events ----
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  void OnDebugSnapshotLoaded() override;
  // Its live reads go on: a semihosting call may have come before the run was seen running.
  void OnDeviceSemihostingResumeDone(RESUME_MODES) override;
  // Parameter 0 (the probe) may bring or take away background memory access.
  void OnDeviceConfigParamChanged(int param, int value) override;

  // ---- user file ----
  // "ToolBarShown" is the visibility of the window's own tool bar.
  int GetUserSettingValue(int Setting, bool GetConfiguredValue) override;
  bool SetUserSetting(QString Name, QString ValueStr) override;
  void ConfigureUser(CUserFile File) override;
  QString GetUserConfigStr(CUserFile File) override;

 public slots:
  void OnActionMoveDownTriggered();
  void OnActionMoveUpTriggered();
  int ParseUserFileExpressions(CUserFile File, int ElemCnt, USER_EXPRESSION* paExpressions);
  QStringList GetUserConfigLines();
  void OnLiveUpdateTimerTimeout();
  void OnRefreshRateMenuActionTriggered(QAction* action);
  void OnMemZoneMenuActionTriggered(QAction* action);

 private:
  // Evaluates every expression and hands the rows to the model; force rebuilds the rows even when the
  // list has the same layout.
  void Rebuild(bool force = true);
  CSymbol* EvaluateExpression(const CExpression& expression) const;
  void InsertExpression(const CExpression& expression, int row);
  int RemoveRow(int row);
  void MoveCurrentRow(int delta);
  // The move buttons at the right end of a hidden tool bar at the top.
  void CreateToolBar();
  // Moves a top-level expression from one row to another, keeping its settings.
  void MoveExpression(int from, int to);
  // The Refresh column is offered while the probe has background memory access of any kind.
  void UpdateRefreshColumn();
  // Values are read while the target runs when the access is native, or emulated and allowed.
  void UpdateBackgroundAccess();

  bool HasVisibleLiveItems() const;
  // Starts the timer or stops it as the live update is wanted: background access, a row in view with a
  // rate, a running target and a complete start-up.
  void UpdateLiveUpdateState();
  // One tick at 100 ms, which then decides whether the live update runs on at 50 ms.
  void StartLiveTimerOnce();

  CWatchDataModel* m_watchModel = nullptr;
  QTimer* m_liveTimer = nullptr;
  QHash<U32, I64> m_lastLiveRead;
  ELF_SYM_HANDLE m_scopeFunction = 0;
  QAction* actionWatchMoveUp = nullptr;
  QAction* actionWatchMoveDown = nullptr;
  int m_refreshColumnShown = -1;
};
