// The "Break & Tracepoints" window: code breakpoints, data breakpoints and tracepoints over the breakpoints
// model in its upper pane, the core's catchable exception vectors in its lower pane. It is also the
// breakpoint service of the GUI: every change of a breakpoint reaches the probe thread through its
// operations as a device job (breakpoint_operations.cpp), and the other windows ask it for the breakpoint,
// icon or tracepoint at a line or an address (breakpoint_queries.cpp). GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QTreeView>
#include <QVariant>

#include "target/breakpoint.h"
#include "target/device_job.h"
#include "target/device_tracepoint.h"
#include "ui/framework/model_view_window.h"
#include "ui/windows/breakpoints/watchpoint.h"

class CBreakpointsDataModel;
class CFilterHeaderView;
class CVectorCatchDataModel;
class QSplitter;
class QWidget;

// Breakpoint jobs posted and not yet completed, over the whole process. Every poster of a counted job type
// raises it just before scheduling; the window lowers it at each completion, done or failed.
extern I32 OutstandingBreakpointJobs;
// Whether a job type is counted: JT_SET_BP to JT_CLEAR_ALL_TPS, without JT_RESET_BPS.
bool Breakpoints_IsCountedJob(U32 type);

// The first record of a list, else the empty record.
CWatchpoint FirstDataBreakpointOrEmpty(const QWatchpoints& list);

// The form "BreakpointWindow": its 30 actions and the splitter with the two panes.
struct BreakpointWindowForm {
  QAction *actionBPSet = nullptr, *actionBPClear = nullptr, *actionBPEnable = nullptr,
          *actionBPDisable = nullptr, *actionBPEditDialog = nullptr, *actionBPSetDialog = nullptr,
          *actionBPClearAllBP = nullptr;
  QAction *actionBPSetWP = nullptr, *actionBPClearWP = nullptr, *actionBPEnableWP = nullptr,
          *actionBPDisableWP = nullptr, *actionBPEditDialogWP = nullptr, *actionBPSetDialogWP = nullptr,
          *actionBPClearAllWP = nullptr;
  QAction *actionBPSetStartTP = nullptr, *actionBPClearStartTP = nullptr, *actionBPEnableStartTP = nullptr,
          *actionBPDisableStartTP = nullptr, *actionBPSetStopTP = nullptr, *actionBPClearStopTP = nullptr,
          *actionBPEnableStopTP = nullptr, *actionBPDisableStopTP = nullptr, *actionBPSetDialogTP = nullptr,
          *actionBPClearAllTP = nullptr;
  QAction *actionBPEnableAll = nullptr, *actionBPDisableAll = nullptr;
  QAction *actionBPSetVC = nullptr, *actionBPClearVC = nullptr, *actionBPClearAllVC = nullptr,
          *actionBPToggleViewVC = nullptr;
  QSplitter* splitter = nullptr;
  CFilterHeaderView* filterHeaderBreakpoints = nullptr;
  QWidget* frameVectorCatch = nullptr;
  CFilterHeaderView* filterHeaderVectorCatch = nullptr;
};

class CBreakpointWindow : public CModelViewWindow {
  Q_OBJECT
 public:
  ~CBreakpointWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CBreakpointWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  const BreakpointWindowForm& Form() const { return ui; }
  CTreeView* VectorCatchView() const { return m_vectorCatchView; }

  // ---- breakpoint operations (breakpoint_operations.cpp) ----
  static QList<U64> GetSrcLocBreakableAddrs(const CSrcLoc& loc);
  void PostSetBreakpoint(U64 address, BP_STATES state, BP_TYPES type);
  void SetSrcBreakpoint(const CSrcLoc& loc, BP_STATES state, BP_TYPES type);
  void ClearSrcBreakpoint(const CSrcLoc& loc);
  void ClearAllBreakpoints();
  void EnableAllBreakpoints();
  void DisableAllBreakpoints();
  void SetAllBreakpointImpl(BP_TYPES type);
  void PostAllBreakpoints();
  void PostAllDataBreakpoints();
  void PostAllTracepoints();
  void RewriteVectorCatch();
  void UpdateBreakpoint(const CBreakpoint& bp);
  void PostSetDataBreakpoint(const CWatchpoint& wp);
  void PostSetDataBreakpoints(const QWatchpoints& list);
  void PostClearDataBreakpoints(const QWatchpoints& list);
  void PostClearAllDataBreakpoints();
  void EnableAllDataBreakpoints();
  void DisableAllDataBreakpoints();
  void PostSetTracepoint(const TP& tp);
  void PostSetTracepoints(const QList<TP>& list);
  void PostClearTracepoints(const QList<TP>& list);
  void PostClearAllTracepoints();
  void EnableAllTracepoints();
  void DisableAllTracepoints();
  void OnDeviceJobProcessed(DEVICE_JOB* job) override;
  bool IsUpdating() override;
  // The probe thread's tables changed: the window reloads them.
  void OnDeviceBPStateChanged() override { Refresh(); }
  void OnDeviceWPStateChanged() override { Refresh(); }
  void OnDeviceTPStateChanged() override { Refresh(); }

  // ---- queries and location services (breakpoint_queries.cpp) ----
  CBreakpoint GetBreakpointAtSrcLoc(const CSrcLoc& loc) const;
  CBreakpoint GetAddrBreakpointAtSrcLine(const CSrcLoc& loc) const;
  QVariant GetBreakpointIconAtSrcLoc(const CSrcLoc& loc) const;
  QVariant GetBreakpointIcon(U64 address, bool bySrcLine) const;
  bool HasBreakpointAtSrcLoc(const CSrcLoc& loc, BP_STATES state, BP_TYPES type) const;
  bool HasBreakpointAtAddr(U64 address, BP_STATES state, BP_TYPES type) const;
  QWatchpoints GetDataBreakpointsAtAddr(U64 address) const;
  TP GetTracepointAtAddr(U64 address) const;
  // The first tracepoint tied to the source line; the empty record when none is.
  TP GetTracepointAtSrcLoc(const CSrcLoc& loc) const;
  // Source breakpoints of the file at or after the line move by delta lines (lines inserted or removed
  // above them while editing): each is cleared and set again at its new line, keeping state and type.
  void ShiftSrcBreakpoints(const CSrcLoc& from, int delta);
  static CSrcLoc ResolveSrcLocInput(const QString& text, QString& error);
  static CSrcLoc GetNextCodeLine(const CSrcLoc& loc);
  static U64 ResolveAddressInput(const QString& text);
  // The address-map record at an address; the default record when there is none.
  CBreakpoint GetAddressBreakpoint(U64 address) const;

  // ---- the window ----
  void Refresh();
  void SelectSrcLoc(const CSrcLoc& loc);
  void SelectAddress(U64 address);
  void SelectSymbol(const QString& text);
  void UpdateActionTexts();
  void UpdateActions() override;
  bool HasCodeBreakpoints() const;
  bool HasDataBreakpoints() const;
  bool HasTracepoints() const;
  bool IsVectorCatchPaneShown() const;
  void SetSplitterPos(U32 value);
  // The splitter's sizes as stored: first + 10000 × second.
  U32 GetSplitterPos() const;

  void Clear() override;
  void SetPreference(int id, I64 value) override;
  QString GetClearAllPostfix() override;
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  bool IsEmpty() override { return false; }
  bool IsFlat() override;

  const CBreakpoint& GetCurrentBreakpoint() const { return CurrentBreakpoint; }
  const CWatchpoint& GetCurrentDataBreakpoint() const { return CurrentDataBreakpoint; }
  const TP& GetCurrentTracepoint() const { return CurrentTracepoint; }
  void SetSelectionFromWindow(bool fromWindow) { SelectionFromWindow = fromWindow ? 1 : 0; }

  // Whether the current items count as set.
  static bool IsSet(const CBreakpoint& bp);
  static bool IsSet(const CWatchpoint& wp);
  static bool IsSet(const TP& tp);

  CBreakpointsDataModel* BreakpointsModel = nullptr;
  CVectorCatchDataModel* VectorCatchModel = nullptr;

 public slots:
  void OnActionSetTriggeredBP();
  void OnActionClearTriggeredBP();
  void OnActionEnableTriggeredBP();
  void OnActionDisableTriggeredBP();
  void OnActionEnableAllTriggeredBP();
  void OnActionDisableAllTriggeredBP();
  void OnActionEditDialogTriggeredBP();
  void OnActionClearAllTriggeredBP();
  void OnActionSetTriggeredWP();
  void OnActionClearTriggeredWP();
  void OnActionEnableTriggeredWP();
  void OnActionDisableTriggeredWP();
  void OnActionEditDialogTriggeredWP();
  void OnActionClearAllTriggeredWP();
  void OnActionSetStartTriggeredTP();
  void OnActionSetStopTriggeredTP();
  void OnActionClearTriggeredTP();
  void OnActionEnableTriggeredTP();
  void OnActionDisableTriggeredTP();
  void OnActionClearAllTriggeredTP();
  void OnActionSetTriggeredVC();
  void OnActionClearTriggeredVC();
  void OnActionClearAllTriggeredVC();
  void OnActionToggleViewTriggeredVC();
  void OnActionSetDialogTriggeredBP();
  void OnActionSetDialogTriggeredWP();
  void OnActionSetDialogTriggeredTP();
  void OnContextMenuVectorCatchRequested(QPoint pos);

 private:
  explicit CBreakpointWindow(QWidget* parent);
  void BuildForm();
  void AddCommandActions(int first, int last);
  void LoadSettings();
  void SaveSettings();
  void UpdateEnableAllActions();
  void UpdateBreakpointActions();
  void UpdateDataBreakpointActions();
  void UpdateTracepointActions();
  void UpdateVectorCatchActions();
  void RefreshCurrentItems();
  void ReportDataBreakpointErrors();
  U32 CurrentCatchMask() const;
  // Raises the counter and schedules the job; a refused job takes its count back.
  void PostCounted(DEVICE_JOB* job);
  void PostAddressList(U32 type, const QList<U64>& addresses, BP_STATES state, BP_TYPES type2);
  template <typename T>
  void PostRecordList(U32 type, const QList<T>& records);

  BreakpointWindowForm ui;
  CTreeView* m_vectorCatchView = nullptr;
  CBreakpoint CurrentBreakpoint;
  CWatchpoint CurrentDataBreakpoint;
  TP CurrentTracepoint;
  QString LastDialogInput;
  U8 SelectionFromWindow = 1;
  U8 RepostAfterDownload = 0;
  bool m_textsApplied = false;
};
