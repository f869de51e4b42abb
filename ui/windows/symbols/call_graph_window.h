// The call graph window "Call Graph": the static call graph of the open program as a tree, each top-level
// row a function (by default only those nobody calls), its children the functions it calls. For every
// function it shows the stack it needs alone and with its deepest callees, its code size alone and along
// the largest chain, the call depth below it and where each call is made. The graph comes from the static
// call-graph engine; the tree is loaded lazily one level ahead of what is shown. GUI thread only.
#pragma once

#include <QList>
#include <QString>

#include "debuginfo/call_graph.h"
#include "debuginfo/elfw.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/table_model.h"
#include "ui/widgets/status_bar.h"

class QMouseEvent;
class QTimer;

// One row of the tree.
struct CCallGraphNode {
  ~CCallGraphNode() { qDeleteAll(Children); }
  I32 Row = 0;
  I32 Depth = 0;
  bool Expanded = false;
  ELF_SYM_HANDLE Function = 0;
  QList<CSrcLoc> CallSiteLocs;
  CSrcLoc FunctionLoc;
  QList<U64> CallSites;
  QString Label;
  // What the node keeps of the engine's record when it is made.
  U32 Symbol = static_cast<U32>(CALLGRAPH_UNKNOWN_CALLEE);
  U64 Start = ~0ull;
  U64 End = ~0ull;
  U8 DepthBelow = 0;
  I32 LocalStack = -1;
  I32 TotalStack = -1;
  U64 CodeTotal = 0;
  U32 PathFlags = 0;
  U64 CalleeCount = 0;
  bool ChildrenLoaded = false;
  U32 MarkerSymbol = static_cast<U32>(CALLGRAPH_UNKNOWN_CALLEE);  // the symbol a recursion marker repeats
  QList<CCallGraphNode*> Children;
  CCallGraphNode* Parent = nullptr;

  // The engine row of the node's symbol; -1 when it has none.
  I32 EngineRow() const;
  bool HasCallees() const { return CalleeCount != 0; }
};

class CCallGraphDataModel : public CTableModel {
 public:
  enum {
    COL_NAME,
    COL_STACK_TOTAL,
    COL_STACK_LOCAL,
    COL_CODE_TOTAL,
    COL_CODE_LOCAL,
    COL_DEPTH,
    COL_CALLED_FROM,
    COL_CALL_SITE_PC,
    COL_COUNT
  };

  explicit CCallGraphDataModel(QObject* view);
  ~CCallGraphDataModel() override;

  // The top-level nodes of the engine rows [first, end), appended to the list with their children.
  static void AppendRoots(U32 first, U32 end, QList<CCallGraphNode*>& roots);
  // Takes the nodes as the tree's top level, in one model reset.
  void SetRoots(const QList<CCallGraphNode*>& roots);
  void Clear() override;
  // A node for the ELF symbol (CALLGRAPH_UNKNOWN_CALLEE for a call through a function pointer).
  static CCallGraphNode* MakeNode(U64 symbol);
  // Loads the children of a node that has none yet.
  static void LoadChildren(CCallGraphNode* node);
  // The same for a node the view already shows: the new rows are announced.
  void LoadChildrenNotified(CCallGraphNode* node);
  static CCallGraphNode* NodeOf(const QModelIndex& index);
  QModelIndex IndexOf(CCallGraphNode* node, int column = 0) const;
  const QList<CCallGraphNode*>& GetRoots() const { return m_roots; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  static QString DisplayText(const CCallGraphNode* node, int column, bool exportForm);
  static QVariant SortValue(const CCallGraphNode* node, int column);

 private:
  static bool IsUncertain(const CCallGraphNode* node);
  static QList<CCallGraphNode*> MakeChildren(const CCallGraphNode* node);
  QList<CCallGraphNode*> m_roots;
};

class CCallGraphWindow : public CModelViewWindow {
  Q_OBJECT
 public:
  ~CCallGraphWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CCallGraphWindow* GetInstance(QWidget* parent = nullptr);

  CCallGraphDataModel* GetCallGraphModel() const { return m_dataModel; }
  QAction* GetFormAction(const char* name) const;
  const QList<QList<I32>>& GetSavedPaths() const { return m_savedPaths; }

  // The engine rows from a top-level function to the function at the address the text evaluates to;
  // empty when there is none.
  QList<I32> FindPathToFunction(const QString& text);
  void ExpandPath(const QList<I32>& path, bool makeCurrent);

  // The graph is built in slices between event-loop turns (the engine's rows, their calls, the roots, the
  // tree), with its progress in the status bar, and shown in one model reset at the end; hidden, the
  // window builds it when it is shown.
  bool IsBuildPending() const { return m_build != nullptr; }
  bool IsInitDeferred() const { return m_initDeferred; }
  void SetBuildSlice(int rows) { m_buildSlice = rows > 0 ? static_cast<U32>(rows) : 1; }
  // What is left of a build, at once.
  void FinishBuild();
  // The complete graph now, shown or not: a deferred or pending build runs to its end.
  void EnsureBuilt();
  bool IsEscapeKeyOpActive() override;
  void CancelOperation() override;

  void BackupState() override;
  void Clear() override;
  void Init() override;
  void RestoreState(VIEW_STATE_ELEM_FLAGS flags = VIEW_STATE_ELEM_NONE) override;
  void SetPreference(int id, I64 value) override;
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  bool IsEmpty() override;
  void OnInstCacheUpdated() override;
  void UpdateActions() override;
  QList<QAction*> GetHeaderMenuActions() override;

 public slots:
  void OnActionShowCallSiteTriggered();
  void OnActionShowImplementationTriggered();
  void OnActionShowStackUsagePathTriggered();
  void OnActionGroupCalleesTriggered();
  void OnActionViewModeTriggered();
  void OnContextMenuRequested(QPoint pos) override;
  void OnMouseButtonPressed(QMouseEvent* event);
  void OnItemExpanded(QModelIndex index) override;
  void OnItemClicked(QModelIndex index) override;
  void OnItemActivated(QModelIndex index) override;
  void OnVisibilityChanged(bool visible) override;

 private:
  explicit CCallGraphWindow(QWidget* parent);
  void SetupWindow();
  QAction* MakeAction(const char* name, const QString& text, const QString& tip, bool checkable);
  CCallGraphNode* CurrentNode() const;
  void SaveExpanded(const QModelIndex& parent, int depth);

  struct BUILD;
  void BuildSome(U32 rows);
  bool IsBuildDone() const;
  void EndBuild();
  void DropBuild();
  void OnBuildSlice();

  CCallGraphDataModel* m_dataModel = nullptr;
  BUILD* m_build = nullptr;
  QTimer* m_buildTimer = nullptr;
  U32 m_buildSlice = 1024;
  bool m_buildNow = false;
  bool m_initDeferred = false;
  CSliceProgress m_buildProgress;
  bool m_restoreAfterBuild = false;
  VIEW_STATE_ELEM_FLAGS m_restoreFlags = VIEW_STATE_ELEM_NONE;
  QList<QAction*> m_actions;
  bool m_groupByRoots = true;
  QList<QList<I32>> m_savedPaths;
};
