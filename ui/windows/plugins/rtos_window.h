// The RTOS window: pages that the loaded RTOS plug-in (a script through "Threads" or a native library
// through the host table) fills with the target's tasks and further lists, the task model that marks each
// task's state with coloured squares and the current row with a triangle, and the activation of a task row,
// which makes that task's saved registers the debugger's context. GUI thread only.
#pragma once

#include <QList>
#include <QPair>
#include <QRegularExpression>

#include "foundation/types.h"
#include "plugins/rtos_host.h"
#include "ui/windows/plugins/plugin_data_model.h"
#include "ui/windows/plugins/plugin_window.h"

struct CORE_FRAME_REGS;
class QMenu;

struct RTOS_TASK_INFO {
  U32 Id = 0;
  I32 Handle = 0;
  QString Name;
  QString State;
};

// The state classes of a task row, in the order the patterns test them.
enum RTOS_STATE_CLASS : int {
  RTOS_STATE_READY = 0,
  RTOS_STATE_RUNNING = 1,
  RTOS_STATE_WAITING = 2,
  RTOS_STATE_OTHER = 3,
};

class CTaskDataModel : public CPluginDataModel {
  Q_OBJECT
 public:
  CTaskDataModel(QTreeView* view, bool taskList);
  ~CTaskDataModel() override;

  // Pattern 0 finds the state column by its header, patterns 1 to 3 classify a state text; matched
  // case-insensitively anywhere in the text.
  void SetStatePatterns(const QList<QRegularExpression>& patterns);
  const QList<QRegularExpression>& GetStatePatterns() const { return m_patterns; }
  bool IsTaskList() const { return m_taskList; }
  // The column whose header matches pattern 0; -1 when none (or without patterns).
  int FindStateColumn() const;
  // The class of the row's state text.
  int GetStateClass(int row) const;

  const QPixmap& GetIcon(int row, int col) const override;

 private:
  QList<QRegularExpression> m_patterns;
  bool m_taskList = false;
};

class CRTOSWindow : public CPluginWindow, public IRTOSHost {
  Q_OBJECT
 public:
  explicit CRTOSWindow(QWidget* parent = nullptr);
  ~CRTOSWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CRTOSWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // Switches the debugger's context to the task of the row; -1 returns it to the target's current state.
  static void ActivateTask(int row);
  // The id of the task whose registers are the debugger's context; 0 for the CPU's own.
  static U32 GetActiveTaskId();
  // The register of the active task's context: -1 while the CPU's own registers are the context, else the
  // register's status (3 when the table has no such register).
  static I32 ReadTaskContextReg(U32 reg, U32 size, U64* value);
  // The task list for the breakpoints' task filter: false without a window; else the running task's id,
  // after a forced refresh, and every row's (name, id).
  static bool GetTasks(U32* runningId, QList<QPair<QString, U32>>* rows);
  // The name of core register i for the plug-ins' register lists; empty when unknown.
  typedef QString (*REGISTER_NAME_SOURCE)(U32 index);
  static void SetRegisterNameSource(REGISTER_NAME_SOURCE source);
  static REGISTER_NAME_SOURCE GetRegisterNameSource();

  // The name of the loaded RTOS plug-in (the RTOS-awareness script's, else the native plug-in's); "RTOS"
  // while none is loaded. The window keeps its object name "RTOS", by which commands address it.
  QString GetDisplayName() override;
  // Plug-ins address the window by the hash of the plug-in's name.
  U32 GetListViewHandle() override;
  // Also "OS", the name of its View menu entry while no plug-in names it.
  bool IsMatched(QString name) override;
  // Empty while no RTOS plug-in is loaded, and then says so.
  bool IsEmpty() override;
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  static bool IsPluginLoaded();
  // Shows the tables or the empty window's text after a plug-in was loaded or unloaded.
  void UpdateEmptyState();

  int NewPage(const QString& name, bool defaultColumns) override;
  int CreatePage(const QString& name, bool defaultColumns, bool taskList);
  int AddColumn(const QString& name) override;
  void UpdatePage(bool force) override;
  // The view of the page "Task List", else of the first page; null without pages.
  QTreeView* GetTaskListView();
  RTOS_TASK_INFO GetTaskInfo(int row);
  void SetTaskHandle(int row, int handle);
  void SetActiveTaskRegs(const QList<U32>& values);
  void SetStateColors(const QList<QRegularExpression>& patterns);
  void RestoreCpuContext();
  void SetColor(int role, QColor& color) override;

  int GetExecutingRow() const { return m_executingRow; }
  int GetCurrentRow() const { return m_currentRow; }
  int GetStateColumn() const { return m_stateColumn; }
  const QMap<int, int>& GetTaskHandles() const { return m_taskHandles; }
  const QList<U32>& GetActiveTaskRegs() const { return m_activeTaskRegs; }

  // The state icons: the square for the state column and the triangle for the current row, per class.
  static const QPixmap& GetStateSquare(int stateClass);
  static const QPixmap& GetStateTriangle(int stateClass);
  static QColor GetStateColor(int stateClass);
  static void BuildStateIcons();

  // IRTOSHost
  void HostClear() override { Clear(); }
  int HostNewPage(const QString& name, bool defaultColumns) override { return NewPage(name, defaultColumns); }
  bool HostHasPage(const QString& name) override { return GetView(name) != nullptr; }
  void HostSelectPage(const QString& name) override { SelectPage(name); }
  void HostSelectFirstPage() override;
  void HostSetPageVisible(const QString& name, bool show) override { SetPageVisible(name, show); }
  bool HostIsPageVisible(const QString& name) override { return IsPageVisible(name); }
  int HostGetNumRows() override { return GetNumRows(); }
  int HostGetNumColumns() override { return GetNumColumns(); }
  int HostFindColumn(const QString& name) override { return FindColumn(name); }
  QString HostGetValue(int row, int col) override { return GetValue(row, col); }
  int HostAddRow() override { return AddRow(); }
  int HostAddColumn(const QString& name) override { return AddColumn(name); }
  int HostRemoveAllColumns() override { return RemoveAllColumns(); }
  int HostSetValue(int row, int col, const QString& text) override { return SetValue(row, col, text); }
  void HostSetSortByNumber(const QString& column, bool on) override { SetSortByNumber(column, on); }
  void HostSetStateColors(const QStringList& patterns) override;
  void HostSetTaskHandle(int row, int handle) override { SetTaskHandle(row, handle); }
  void HostSetActiveTaskRegs(const QList<U32>& values) override { SetActiveTaskRegs(values); }
  U32 HostGetListViewHandle() override { return GetListViewHandle(); }
  int HostGetUserData() override { return GetUserData(); }
  void HostPerformListViewOp(const QString& op, const QVariant& a1, const QVariant& a2,
                             const QVariant& a3) override {
    PerformListViewOp(op, a1, a2, a3);
  }

  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceStepped(U64 pc) override;
  // The context menu's entries: loading a plug-in always, the pages and plug-in entries once it shows one.
  void BuildContextMenu(QMenu* menu);

 public slots:
  void OnItemActivated(QObject* view, const QModelIndex& index) override;
  void OnActionRefreshTriggered();
  void OnActionReloadTriggered();
  void OnActionEditTriggered();
  void OnActionLoadPluginTriggered();

 protected slots:
  void OnContextMenuRequested(QPoint pos) override;

 private:
  void DoActivateTask(int row);
  int FindExecutingTask();
  // The registers into the CPU register table: 0, or a negative result with the context unchanged.
  int GetTaskRegsFromScript(int row, CORE_FRAME_REGS** table);
  int GetTaskRegs(U32 id, CORE_FRAME_REGS** table);
  static CORE_FRAME_REGS* ResetRegisterTable();
  void ShowTaskPosition(const CORE_FRAME_REGS* table);

  int m_executingRow = 0;
  bool m_hadPlugin = false;
  int m_currentRow = 0;
  int m_idColumn = -1;
  int m_nameColumn = -1;
  int m_stateColumn = -1;
  QMap<int, int> m_taskHandles;
  QList<U32> m_activeTaskRegs;
};
