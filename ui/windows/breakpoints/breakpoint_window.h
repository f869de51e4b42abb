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
class CSymbol;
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
  // After a halt: the window refreshed, then the script callback, console message and popup message of
  // the enabled breakpoint at the halt address (all ones: none), in that order.
  void RunBreakpointActions(U64 address);
  void OnDeviceJobProcessed(DEVICE_JOB* job) override;
  bool IsUpdating() override;
  // The probe thread's tables changed: the window reloads them.
  void OnDeviceBPStateChanged() override { Refresh(); }
  void OnDeviceWPStateChanged() override { Refresh(); }
  void OnDeviceTPStateChanged() override { Refresh(); }
  void OnDeviceWriteAccess(bool) override { Refresh(); }

  // ---- interaction and device events (breakpoint_interaction.cpp) ----
  void OnItemClicked(QModelIndex index) override;
  void OnItemActivated(QModelIndex index) override;
  void OnViewKeyPressed(QKeyEvent* event) override;
  void OnItemClickedBP(QModelIndex index);
  void OnItemClickedWP(QModelIndex index);
  void OnItemClickedTP(QModelIndex index);
  void OnItemActivatedBP(QModelIndex index);
  void OnItemActivatedWP(QModelIndex index);
  void OnItemActivatedTP(QModelIndex index);
  QList<QAction*> GetHeaderMenuActions() override;
  void ShowContextMenu(QPoint pos) override;
  // The entries of the breakpoint view's context menu for the current item, in order; null stands for a
  // separator. What the menu shows of them follows the action rules.
  QList<QAction*> ContextMenuActions(bool withCurrentItem);
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnStartupComplete(U64 pc) override;
  // The probe thread waits at a hit whose entry asks for the GUI's judgement; the answer goes back in
  // one atomic store of the device's condition-answer word.
  void OnDeviceEvalBPCondition(U64 address) override;
  // Whether the hit at an address counts (the target stays halted); the probe's hit count is copied in.
  bool JudgeBreakpointHit(U64 address);
  // Posts every code breakpoint, data breakpoint and tracepoint again, then the catch mask; data
  // breakpoints held through a start-up wait for it.
  void RepostEverything();
  void ArmHeldDataBreakpoints();
  // The command the "Set/Clear Breakpoint" dialog runs for an input text whose address is known: the
  // clear form while a breakpoint of any state but off is there, else the set form; the hexadecimal form
  // for a text that reads as a hexadecimal number, else the source form.
  QString DialogCommandFor(const QString& text, U64 address) const;
  // The OK button's text for an address: "Clear" while a breakpoint of any state but off is there.
  QString DialogButtonTextFor(U64 address) const;
  const QString& GetLastDialogInput() const { return LastDialogInput; }
  bool IsRepostAfterDownloadPending() const { return RepostAfterDownload != 0; }
  // The source location handed to the last OnSrcLocSelected, before any move to a line with code.
  static CSrcLoc LastSelectedSrcLoc;
  // The node of a watch, local-data or global-data window by its item id; null when there is none. The
  // program installs it; without it every id is taken as an address.
  static void SetSymbolByIdLookup(CSymbol* (*lookup)(U64 id));
  static CSymbol* (*GetSymbolByIdLookup())(U64);

  // ---- user file and re-application (breakpoint_user_file.cpp) ----
  QString GetUserConfigStr(CUserFile file) override;
  void ConfigureUser(CUserFile file) override;
  QList<int> GetUserSettings() override;
  int GetUserSetting(QString name) override;
  QString GetUserSettingName(int setting) override;
  QString GetUserSettingValueStr(int setting) override;
  bool SetUserSetting(QString name, QString value) override;
  // The breakpoint, data breakpoint and tracepoint lines of the model, in that order.
  QStringList BuildUserFileLines() const;
  void ReadBreakpointLine(const QString& line);
  void ReadDataBreakpointLine(const QString& line);
  void ReadTracepointLine(const QString& line);
  CBreakpoint MergeWithExisting(const CBreakpoint& read) const;
  // Clears everything on the probe and sets it again: after the same program file was opened anew.
  void ReapplyAll();
  void ReapplyBreakpoints(const QList<CBreakpoint>& list);
  void ReapplySrcBreakpoint(CBreakpoint bp);
  void ReapplyAddrBreakpoint(CBreakpoint bp);
  void ReapplyDataBreakpoints(const QWatchpoints& list);
  void ReapplyTracepoints(const QList<TP>& list);
  // The program line of an edited document's line: source breakpoints moved by ShiftSrcBreakpoints keep
  // the addresses of the line they came from until the program file is opened again.
  static CSrcLoc ProgramLineOf(const CSrcLoc& loc);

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

  // ---- the dialogs (breakpoint_dialogs.cpp) ----
  // The properties of the current code breakpoint; OK applies them by Break.Edit and Break.SetCommand.
  void ShowBreakpointDialog();
  // Sets (mode 0) or edits (mode 1) a data breakpoint starting from the record; OK runs one Break command
  // and leaves the dialog's record in wp.
  void ShowDataBreakpointDialog(QWidget* parent, CWatchpoint& wp, int mode);
  // Sets a tracepoint, or clears the one already at the address, by the Trace commands.
  void OpenTracepointDialog(QWidget* parent);
  // The tracepoint a location text of the dialog names: a line without code (a function's declaration line,
  // as a symbol name gives it) moves to the next line with code, as breakpoints do; Address stays all ones
  // when there is none.
  static TP TracepointFromDialogText(U8 operation, const QString& text);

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
  void OnHeaderContextMenuVectorCatchRequested(QPoint pos);
  void OnInputDialogValueChanged(QString text);

 protected slots:
  void OnContextMenuRequested(QPoint pos) override;
  void OnSrcLocSelected(CSrcLoc loc, int type = 0) override;
  void OnInstSelected(U64 address) override;
  void OnSymbolSelected(U64 id) override;
  void OnDragEnter(QDragEnterEvent* event) override;
  void OnDragDrop(QDropEvent* event) override;
  void OnFloatingStateChanged(bool floating) override;
  void OnProgramFileOpened(QString path) override;
  void OnProgramFileDownloaded(QString path) override;
  void OnPluginLoaded(QString path, PLUGIN_TYPES type) override;
  void OnSysVarChanged(int id, I64 value) override;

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
  // A connection that downloads and resets runs the program's start-up, whose .bss and .data set-up
  // writes every global: data breakpoints are armed once it completed (or the user halted it).
  bool DataBreakpointsHeld = false;
  QString ProgramFilePath;
  bool m_textsApplied = false;
  bool m_refreshDeferred = false;
};
