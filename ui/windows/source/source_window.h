// The tabbed source window, the main window's central widget: a table of source documents, one of them
// shown in the editor with the side bar beside it, a row of tabs above; it follows the program counter from
// document to document, marks the PC line and the call sites, and runs the source-line steps. GUI thread.
#pragma once

#include <QColor>
#include <QMap>
#include <QPoint>
#include <QStringList>

#include "debuginfo/elfw.h"
#include "debuginfo/src_docs.h"
#include "target/device_tracepoint.h"
#include "ui/framework/window.h"
#include "ui/windows/source/source_editor.h"

class QAction;
class QFrame;
class QMenu;
class QScrollBar;
class QTabWidget;
class QToolButton;
class CDocTabWidget;
class CSideBar;
class QComboBox;
class QContextMenuEvent;
class QDrag;
class QMouseEvent;
class QWheelEvent;
class QTimer;
class QMenu;
class CUserFile;

enum DOC_OPEN_MODES : int {
  DOC_OPEN_MODE_ACTIVATE = 0,  // a new tab at the front, made current
  DOC_OPEN_MODE_APPEND = 1,    // a new tab at the end, not made current
  DOC_OPEN_MODE_HIDDEN = 2,    // loaded into the table without a tab
};

// What the window asks of the breakpoint subsystem, which sits above it. Installed at start-up; a missing
// entry answers "none".
struct SOURCE_WINDOW_BP_HOOKS {
  // State (BP_STATES) of the breakpoint set on the source line; 0 when there is none.
  int (*SrcLineBreakpointState)(const CSrcLoc& Loc);
  // Whether an instruction breakpoint (not set on a line) with a state other than 0 maps to the line.
  bool (*HasInstBreakpointAtSrcLine)(const CSrcLoc& Loc);
  // The breakpoint stored for exactly the address: its state (0 none) and whether it was set on a line.
  int (*AddrBreakpointState)(U64 Address, bool* BySrcLine);
  // The first tracepoint tied to the source line, and the one at an address; all zero when none.
  TP (*TracepointAtSrcLoc)(const CSrcLoc& Loc);
  TP (*TracepointAtAddr)(U64 Address);
  // Source breakpoints from the line on move by Delta lines (lines inserted or removed while editing).
  void (*ShiftSrcBreakpoints)(const CSrcLoc& From, int Delta);
  // The access width (AW_*) of a write watch on the symbol's data; -1 when it has no memory location (a
  // function, or an expression that does not resolve).
  int (*SymbolWatchWidth)(const QString& Symbol);
};
void SourceWindow_SetBreakpointHooks(const SOURCE_WINDOW_BP_HOOKS* Hooks);  // null removes them
const SOURCE_WINDOW_BP_HOOKS& SourceWindow_GetBreakpointHooks();

// The code profile, which sits above the window: takes the code ranges of the file a window shows, in place
// of that window's earlier ones, recomputes its counts and repaints. Installed at start-up; null: none.
using SOURCE_WINDOW_PROFILE_HOOK = void (*)(QObject* Window, const QList<ELFW_ADDR_RANGE>& Ranges);
void SourceWindow_SetCodeProfileHook(SOURCE_WINDOW_PROFILE_HOOK Hook);
SOURCE_WINDOW_PROFILE_HOOK SourceWindow_GetCodeProfileHook();

// Row flags of an editor row (GetRowFlags): marks of the side bar and the CSV export.
enum : U32 {
  SRC_ROW_PC = 0x2,
  SRC_ROW_CODE = 0x8,
  SRC_ROW_BP_BY_LINE = 0x10,
  SRC_ROW_TP_UNTIED = 0x20,
  SRC_ROW_CALL_SITE = 0x40,
  SRC_ROW_INST_BP = 0x80,
  SRC_ROW_TP_NO_LOC = 0x100,
  SRC_ROW_TP_START = 0x200,
};

class CSourceWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CSourceWindow(QWidget* parent = nullptr);
  ~CSourceWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CSourceWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
  // The number of a document: the symbol store's source file number of the path, else the hash of the
  // path in lower case. Every per-file table of the source view is keyed by it.
  static U32 GetFileNo(const QString& path);
  // The text of the source line a location names: the open document's text, else the file on disk;
  // empty when the file or the line is unknown.
  static QString GetFileTextLine(const CSrcLoc& loc);

  // "Ln " row + 1, two blanks, "Ch " column + 1: the status bar's caret text.
  static QString GetCursorInfoStr(const CURSOR_INFO& Info);
  // The "Line Number&s" submenu of the editor's menu: one checkable entry per value of the line-number
  // preference, the current one checked; owned by Parent.
  static QMenu* CreateLineNumberFreqMenu(CSourceWindow* Window, QWidget* Parent);

  // The central widget has no dock: its own name, not its parent's.
  QString GetName() override { return objectName(); }
  QString GetStatusText() override;
  // The central widget is never behind another dock's tab: shown is visible.
  bool IsVisible() override { return isVisible(); }
  bool IsEmpty() override { return m_docs.isEmpty(); }

  CSourceEditor* GetEditor() const { return m_editor; }
  CSourceEditor* GetTextEditor() const { return m_editor; }
  CSideBar* GetSideBar() const { return m_sideBar; }
  QTabWidget* GetTabWidget() const { return m_tabWidget; }
  // The document switcher; made when the first document opens, null before.
  CDocTabWidget* GetDocTabWidget() const { return m_docTabWidget; }

  // ---- text queries and display settings (source_window_edit.cpp) ----
  // The text of the editor row of the location while the editor shows its file; empty otherwise.
  QString GetActiveDocTextLine(const CSrcLoc& Loc);
  QString GetSelectedText() override;
  QString GetWordUnderCursor() override;
  // The include file name at the caret.
  QString GetFileNameUnderCursor();
  QPoint GetCursorTextPos() const;
  // (column, row) under a point of the editor's canvas.
  QPoint GetTextPosAt(QPoint Point);
  // The caret point of a text position in window coordinates; a null point without an editor.
  QPoint GetWindowPos(QPoint TextPos);
  void SetFont(int Role, QFont& Font) override;
  void SetColor(int Role, QColor& Color) override;
  void SetPreference(int Id, I64 Value) override;
  bool IsEscapeKeyOpActive() override;
  void CancelOperation() override;
  void UnselectAll() override;
  void SelectAll() override;
  void RemoveCursor();
  void OnInstCacheUpdated() override;

  // ---- documents (source_window_docs.cpp) ----
  int GetDocumentCount() const { return GetOpenDocs().size(); }
  QStringList GetDocumentPaths() const { return GetFilePaths(); }
  bool IsCurrentDocumentModified() const { return GetActiveFile().HasUnsavedChanges; }
  void Open(const QString& FilePath, DOC_OPEN_MODES Mode = DOC_OPEN_MODE_ACTIVATE, int SliderPos = -1,
            QPoint CursorPos = QPoint());
  void Close(const QString& FilePathOrName);
  void CloseAll();
  void Clear() override;
  void CloseAllButThis();
  void CloseAllUneditedDocuments();
  // 0 closed without saving (or nothing to ask), 1 saved and closed, 2 cancelled or the save failed.
  int NotifyUserClose(const QString& FilePathOrName);
  int NotifyUserCloseAll();
  int NotifyUserCloseAllButThis();
  // 0 saved; -1 no such document, no editor, or the write failed (nothing changes then).
  int Save(U32 FileNo);
  int SaveAs(U32 FileNo, const QString& FilePathNew);
  int SaveCopyAs(U32 FileNo, const QString& FilePath);
  // Saves every document with unsaved changes; true when every save succeeded.
  bool SaveAll();
  void ReopenDocument(const QString& FilePathOrName, bool ConfirmIfModified);
  void ReopenAllDocs();
  void ReopenResolvedDocuments();
  void ResetFileSaveStates() { m_savedDocs.clear(); }
  void SetShowSrcDocModifiedNotifications(bool DoShow) { m_showModifiedNotices = DoShow; }
  bool GetShowSrcDocModifiedNotifications() const { return m_showModifiedNotices; }

  using CWindow::IsOpen;
  bool IsOpen(const QString& FilePathOrName) const { return GetFile(FilePathOrName).TabNo != -1; }
  bool IsDocumentModified(U32 FileNo) const;
  bool HasDocumentWithUnsavedChanges(bool LimitToSrcDocs = false) const;
  bool HasModifiedDocument(bool LimitToSrcDocs = false) const;
  QStringList GetDocsWithUnsavedChangesFileNames() const;
  const CSrcFile& GetFile(const QString& FilePathOrName) const;
  const CSrcFile& GetFile(U32 FileNo) const;
  const CSrcFile& GetFileByTab(int TabNo) const { return GetFile(GetTabFileNo(TabNo)); }
  const CSrcFile& GetActiveFile() const { return GetFile(m_activeFileNo); }
  QList<CSrcFile> GetOpenDocs() const;
  QStringList GetFilePaths() const;
  int GetFileCount() const { return static_cast<int>(m_docs.size()); }
  U32 GetActiveFileNo() const { return m_activeFileNo; }
  U32 GetTabFileNo(int TabNo) const;
  QString GetTabFilePath(int TabNo) const;
  QString GetDocText(const QString& FilePathOrName, bool RequireDocOpen = true) const;
  static int GetFileSizeLimitForReload() { return 5242880; }
  // The rows the editor shows for a document: its lines with tabs expanded, and after an expanded line one
  // row per instruction (its disassembly text with IncludeInlineAsmCode, else empty). Find in files
  // searches these rows and reads their source lines from GetDocSrcLineNumbers.
  QStringList GetDocTextLines(const QString& FilePath, bool IncludeInlineAsmCode) const;
  QList<int> GetDocSrcLineNumbers(U32 FileNo, U32 TextLineCnt) const;
  void SetCurrentTab(int Index);
  // A current tab cut off at the right of the tab row changes places with the first tab.
  void KeepCurrentTabVisible();

  // The open documents in the user file: "OpenDocument" lines in tab order.
  void ConfigureUser(CUserFile File) override;
  QString GetUserConfigStr(CUserFile File) override;
  QList<int> GetUserSettings() override { return {}; }

  // ---- program counter and locations (source_window_pc.cpp) ----
  void Update(U64 NewPC, U8 StatusPC) override;
  void SelectPcLine();
  void SelectSrcLoc(const CSrcLoc& Loc, int CharCnt = 0, bool SetFocus = true,
                    bool UpdateCursorHistory = false);
  void SetCursorTextPos(QPoint TextPos);
  // Selects Len characters at a text position (column, row) of the active document; nothing while its
  // file does not exist.
  void SelectText(QPoint TextPos, int Len, bool CenterInEditor = false);
  void SetFocus();
  void SelectNextObsvPoint();
  void SelectPrevObsvPoint();
  U64 GetPcAddr() const { return m_pcAddr; }
  CSrcLoc GetPcLoc() const { return m_pcLoc; }
  QPoint GetPcTextPos() const;
  void SetAutoExpandPcLine(bool Enabled) { m_autoExpandPcLine = Enabled; }
  int GetCursorHistoryCount() const { return static_cast<int>(m_history.size()); }
  int GetCursorHistoryIndex() const { return m_historyIndex; }

  // ---- PC display, side bar and steps (source_window_pc.cpp) ----
  void SetActive(bool Active) override;
  void Repaint() override;
  void HighlightPcLine();
  void HighlightCallSites();
  void ClearHighlights(const QColor& Color);
  void ClearHighlights();
  void UpdateSidebar();
  void UpdateSidebarRowAddrs();
  void UpdateSidebarIcons();
  U32 GetRowFlags(int Row);
  // The breakpoint command a left click on a visible side-bar row runs (entries 373 to 376); 0 for none.
  int GetSidebarClickCommand(int Row);
  // The icon and marker kinds of one row (SBI_*; 0 none).
  void GetRowIconAndMarker(int Row, int* Icon, int* Marker);
  void ScrollToPc(bool CenterInEditor);
  void EnsurePcVisible(bool CenterInEditor);
  // 0 queued, -1 refused by the queue.
  int StepIntoAsync();
  int StepOverAsync();
  int StepOutAsync();
  void OnProgramFileOpened(QString FilePath) override;
  // The main window's back-trace position: its line, or its inline row, becomes the caret row.
  void OnBacktraceSelectionChanged(I64 InstIdx) override;
  void ShowProgramEntryPoint();

  // ---- the window's commands (source_window_actions.cpp) ----
  void UpdateActions() override;

  // ---- CSV export (source_window_export.cpp) ----
  // The active document; "No active file selected" without one.
  bool Export(QString FilePath, QString& OutErrorMsg) override;
  // The rows of the open document SrcFilePath, shown first when another one is active; false when it is
  // not open or the file could not be written (OutErrorMsg stays unchanged).
  bool Export(QString SrcFilePath, QString CsvFilePath, QString& OutErrorMsg);

  // ---- context menus and their actions (source_window_menus.cpp) ----
  // The menus as they open (the caller runs and deletes them); points in editor, side-bar and tab-widget
  // coordinates.
  QMenu* BuildEditorMenu();
  QMenu* BuildSideBarMenu(QPoint Pos);
  QMenu* BuildTabBarMenu(QPoint Pos);
  void OnContextMenuRequested(QPoint Pos) override;
  void OnSideBarContextMenuRequested(QPoint Pos);
  void OnTabBarContextMenuRequested(QPoint Pos);
  // The counterpart of the active document that the program's source file list holds; empty when none.
  QString GetHeaderFilePath();
  QString GetImplFilePath();
  static bool IsHeaderPath(const QString& Path);

  // ---- header bar (source_window_header.cpp) ----
  // Fills the scope box for an open document and restores its two choices; run on every tab activation.
  void InitHeaderBar(U32 FileNo);
  void SetHeaderBarSelection(ELF_SYM_HANDLE hSymbol);
  void SetHeaderBarLocked(bool Locked);
  void SetHeaderBarVisible(bool Visible);
  void AdjustHeaderBarLeftMargin();
  QMenu* BuildHeaderBarMenu();
  QComboBox* GetScopeBox() const { return m_comboBoxScope; }
  QComboBox* GetSymbolBox() const { return m_comboBoxSymbols; }
  QFrame* GetHeaderBar() const { return m_frameHeaderBar; }

  // ---- mouse, drag, tooltips and the context-menu point (source_window_mouse.cpp) ----
  void OnMouseButtonClicked(QObject* Source, QMouseEvent* Event);
  void OnMouseButtonReleased(QObject* Source, QMouseEvent* Event);
  void OnMouseButtonDoubleClicked(QObject* Source, QMouseEvent* Event);
  void OnMouseMoved(QMouseEvent* Event);
  // Canvas points.
  void OnEditorClicked(QPoint Pos);
  void OnEditorDoubleClicked(QPoint Pos);
  // Ctrl + vertical wheel opens the font-size panel; always false, so the canvas still gets the event.
  bool OnMouseWheelScrolled(QObject* Source, QWheelEvent* Event);
  void ShowTooltipDelayed();
  void HideTooltipWhenCursorOutsideEditor();
  void OnTooltipDelayTimerTimeout();
  // Window coordinates: the tab row, side bar, header bar or editor under the point opens its menu.
  void ShowContextMenu(QPoint Pos) override;
  // Below the caret for a keyboard request, else the event's point; window coordinates.
  QPoint GetContextMenuPos(QContextMenuEvent* Event) override;
  // The copy drag of a text, qualified for the caret's scope; owned by the editor.
  QDrag* CreateDragObject(const QString& Text);
  // Canvas points; the row under the point.
  void ShowToolTipAt(const QString& SelectedText, QPoint Point, int Row);
  void ShowIndicatorToolTip(int Row);
  void ShowSelectionToolTip(const QString& Text, QPoint Point, bool SrcRow);
  void ShowValueToolTip(const QString& Word, QPoint Point, bool SrcRow, bool HideOutOfScope);
  void ShowInstRowToolTip(QPoint Point);
  QTimer* GetTooltipDelayTimer() const { return m_tooltipDelayTimer; }
  bool IsDragPending() const { return m_dragPending; }
  const QString& GetDragText() const { return m_dragText; }
  // Window coordinates.
  QPoint GetLastPressPos() const { return m_lastPressPos; }

  // ---- line expansion (source_window_expand.cpp) ----
  // Disassembles the editor's pending addresses into the text cache, a function at a time.
  void PrepareExpansionDisassembly();
  void ExpandAll() override;
  void CollapseAll() override;

 signals:
  void DocumentOpened(QString FilePath);
  void DocumentClosed(QString FilePath);
  void DocumentSaved(QString FilePath);
  void ActiveDocumentChanged(QString FilePath);
  void DocumentStateChanged(U32 FileNo, bool HasUnsavedChanges);
  void ResetExecCounters();

 public slots:
  // The project file saved: its open tab shows the file as written.
  void OnProjectFileSaved(const QString& FilePath);
  void OnTextSelectionChanged();
  // The code profile counts the active document's code.
  void UpdateCodeProfile();
  void OnTabIndexChanged(int Index);
  void OnTabCloseRequested(int Index);
  void OnTabMoved();
  void OnTabBarArrowButtonPressed();
  // A right press makes the tab under the point (tab widget coordinates) current.
  void OnTabBarClicked(QPoint Pos, int Button);
  void UpdateDocTabBar();
  void UpdateDocTabBarHighlights();
  void UpdateDocTabBarTexts();
  void OnDocumentStateChanged(U32 FileNo, bool HasUnsavedChanges);
  void OnCursorPositionChanged();
  void OnSidebarClicked(int Row, int Button);
  void OnDocumentEdited(EDIT_EVENT Event);
  void OnLineExpansionRequested();
  void OnLineExpansionStateToggled(int Line);
  void OnVerticalScrollbarValueChanged(int Value);
  void OnActionShowPCTriggered();
  void OnActionRunToCursorTriggered();
  void OnActionSetNextStmntTriggered();
  void OnActionSetNextPCTriggered();
  void OnActionBreakOnChangeTriggered();
  // F3, Shift+F3 and Ctrl+F3: the find-in-files dialog's search from the caret, wrapping through its
  // documents.
  void OnActionFindNextTriggered();
  void OnActionFindPrevTriggered();
  void OnActionFindNextUnderCursorTriggered();
  // Ctrl+L: asks for a line and runs Show.Line with it.
  void OnActionGotoLineTriggered();
  // Ctrl+Tab and Ctrl+Shift+Tab: the next or previous tab, or the document switcher when it is enabled.
  void OnActionShowNextDocumentTriggered();
  void OnActionShowPrevDocumentTriggered();
  void OnActionCutTriggered();
  void OnActionPasteTriggered();
  // Source.OpenIncludeFile: opens the include file its argument names.
  void OnActionOpenIncludeFileTriggered();
  void OnActionShowCodeProfileTriggered();
  void OnActionShowInstEncodingsTriggered();
  void OnActionLineNumberFreqTriggered(QAction* Action);
  void OnActionExpandLineTriggered();
  void OnActionCollapseLineTriggered();
  void OnActionExpandAllLinesTriggered();
  void OnActionCollapseAllLinesTriggered();
  void OnActionShowPrevObsvPointTriggered();
  void OnActionShowNextObsvPointTriggered();
  // Edit.Preference with the lock's check state; the preference reaction applies it.
  void OnActionLockHeaderBarTriggered();
  void OnActionResetCodeProfileTriggered();
  // Opens the header of an implementation file, or the implementation of a header.
  void OnActionGotoHeaderFileTriggered();
  void OnComboBoxScopeIndexChanged();
  void OnComboBoxSymbolsIndexChanged();
  void OnHeaderBarUpdateTimerTimeout();
  void OnHeaderBarContextMenuRequested(QPoint Pos);
  void OnFontChanged();
  // The font-size panel's size for the source font.
  void OnFontSizeChanged(int Size);
  // Opens the program source file of the number and selects a match there (find results, find in files).
  void SelectTextIn(U32 FileNo, QPoint TextPos, int Len);

 protected:
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceBPStateChanged() override { UpdateSidebar(); }
  void OnDeviceTPStateChanged() override { UpdateSidebar(); }
  void OnCallFrameEvaluated(int StackPos, U32 Cnt, U64* paValues, U8* paStatus) override;
  using CWindow::OnFocusChanged;
  void OnFocusChanged(bool HasFocus) override;
  void OnSizeChanged(int w, int h) override;
  // Adds the window's shared commands, so that their keys reach it.
  void OnGuiInitComplete() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CSrcFile* Record(U32 FileNo);
  void LoadText(CSrcFile* Doc);
  void ShowActiveDocument();
  void RenumberTabs();
  // The text in the saved form of the format; a cancelled mixed-line-end question keeps LF line ends.
  QString PrepareTextForSaving(const QString& Text, int EolFormat);
  int WriteDocument(U32 FileNo, const QString& Path);
  void SetPcSrcLoc(const CSrcLoc& Loc);
  // The path a program source file is shown from: the source files window's, else the symbol store's,
  // resolved through the file finder when it does not exist as it stands.
  static QString DocPathOf(U32 FileNo);
  void ConsiderChangedFileNotice(U32 FileNo);
  bool IsTargetRunning() const;
  int PageRows() const;
  // The cursor's source row, or the source row owning the cursor's inline row; -1 without a cursor row.
  int ActionSourceRow();
  QString CounterpartPath(bool Header, bool Create = true) const;
  void UpdateMenuActions();
  void CreateHeaderBar();
  void RunMenu(QMenu* Menu, QPoint GlobalPos);
  int PcRow() const;
  bool PcOnSourceLine();
  void ScrollPcRowIntoView(int Row, bool CenterInEditor);
  void SetLineHighlight(const CSrcLoc& Loc, const QColor& Color);
  void SetAddrHighlight(U64 Address, const QColor& Color);
  void CreateActions();
  void UpdateRunActions();
  void UpdateSymbolActions();
  void FindFromCursor(const QString& Text, bool Backwards);
  void UpdateDocumentActions();
  void CreateDocTabWidget();
  // The spacer left of the tab row: none while the header bar is locked, else one row and a pixel.
  void UpdateHeaderBarMargin();
  void InstallMouseHandling();
  void AddCursorHistoryPoint(QPoint TextPos);

  struct HISTORY_POINT {
    U32 FileNo;
    int Line;
    int Column;
    int HScroll;
    int VScroll;
  };

  CSourceEditor* m_editor = nullptr;
  CSideBar* m_sideBar = nullptr;
  QTabWidget* m_tabWidget = nullptr;
  QToolButton* m_dropDownButton = nullptr;
  QScrollBar* m_vScrollBar = nullptr;
  QScrollBar* m_hScrollBar = nullptr;
  QFrame* m_frameHeaderBar = nullptr;
  QComboBox* m_comboBoxScope = nullptr;
  QComboBox* m_comboBoxSymbols = nullptr;
  QTimer* m_headerBarTimer = nullptr;
  CDocTabWidget* m_docTabWidget = nullptr;

  QMap<U32, CSrcFile> m_docs;
  QMap<U32, bool> m_savedDocs;
  QMap<U32, bool> m_notifiedDocs;
  U32 m_activeFileNo = ~0u;
  bool m_showModifiedNotices = false;
  U64 m_pcAddr = ~0ull;
  CSrcLoc m_pcLoc;
  bool m_scrollToPcOnShow = false;
  bool m_cursorToPcOnShow = false;
  bool m_autoExpandPcLine = false;
  bool m_guiInitDone = false;
  QList<HISTORY_POINT> m_history;
  int m_historyIndex = -1;
  QString m_storedProgramPath;

  // Mouse and tooltips: the last press in window coordinates, the press on the selected word that may
  // become a drag, and the delay before a tooltip.
  QPoint m_lastPressPos;
  bool m_dragPending = false;
  QString m_dragText;
  QTimer* m_tooltipDelayTimer = nullptr;
  bool m_suppressToolTips = false;
};
