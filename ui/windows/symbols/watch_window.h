// A watched data window (one of several, numbered "Watched Data" and its number): the expressions the user
// watches, each a top-level row of the symbol tree, evaluated again when a program file opens. Adding,
// inserting and removing go through the Window commands. Each row keeps its display format, refresh rate
// and memory zone under the serial number of its expression, so they follow the expression when it moves
// and survive every rebuild of the rows. GUI thread only.
#pragma once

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

  // ---- device events ----
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  // Parameter 0 (the probe) may bring or take away background memory access.
  void OnDeviceConfigParamChanged(int param, int value) override;

  // ---- user file ----
  void ConfigureUser(CUserFile File) override;
  QString GetUserConfigStr(CUserFile File) override;

 public slots:
  void OnActionMoveDownTriggered();
  void OnActionMoveUpTriggered();
  int ParseUserFileExpressions(CUserFile File, int ElemCnt, USER_EXPRESSION* paExpressions);
  QStringList GetUserConfigLines();

 private:
  // Evaluates every expression and hands the rows to the model.
  void Rebuild();
  CSymbol* EvaluateExpression(const CExpression& expression) const;
  void InsertExpression(const CExpression& expression, int row);
  int RemoveRow(int row);
  void MoveCurrentRow(int delta);
  // The Refresh column is offered while the probe has background memory access of any kind.
  void UpdateRefreshColumn();
  // Values are read while the target runs when the access is native, or emulated and allowed.
  void UpdateBackgroundAccess();

  CWatchDataModel* m_watchModel = nullptr;
  QAction* actionWatchMoveUp = nullptr;
  QAction* actionWatchMoveDown = nullptr;
  int m_refreshColumnShown = -1;
};
