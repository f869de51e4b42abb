// The disassembly window: machine instructions as text lines around any code address, each optionally
// preceded by its labels and by the source lines that begin at it. It never decodes by itself: the core
// support layer walks and disassembles the instructions of a range into its text cache, the symbol store
// gives labels and source locations. One instance; GUI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

#include "core/core_plugin_api.h"
#include "debuginfo/elfw.h"
#include "target/device_tracepoint.h"
#include "ui/framework/window.h"

class QAction;
class QPainter;
class QRect;
class QScrollBar;
class QTimer;
class QMenu;
class QKeyEvent;
class QWheelEvent;
class QContextMenuEvent;

// One displayed text line. Instruction lines carry a single blank: their text is built when painted.
struct DASM_LINE {
  QString Text;
  U32 TextColor = 0;   // 0xAARRGGBB; read for label and source lines only
  U32 Background = 0;  // 0 none, 1..40 a theme colour role, larger an RGB value
  U64 Address = ~0ull;
  CSrcLoc SrcLoc;
};

struct DASM_LINE_RANGE {
  U64 Start = 0;
  U64 Size = 0;
  QVector<DASM_LINE> Lines;
};

struct DASM_WAYPOINT {
  U64 TopAddr;
  U64 CursorAddr;
  bool operator==(const DASM_WAYPOINT& o) const { return TopAddr == o.TopAddr && CursorAddr == o.CursorAddr; }
};

// What the window asks of the side bar and the breakpoint subsystem, both of which sit in window families
// that already use this one. Installed at start-up; a missing entry answers "none".
struct DASM_WINDOW_HOOKS {
  // The gutter widget; it emits MouseClicked(int row, int button).
  QWidget* (*CreateSideBar)(QWidget* Parent, CWindow* Owner);
  // Row height and active look; the bar reloads and sizes its icons to the row height - 5.
  void (*ConfigureSideBar)(QWidget* Bar, int RowHeight, bool Active);
  void (*SetRowIcons)(QWidget* Bar, const QList<int>& Rows, const QList<int>& Icons,
                      const QList<int>& Markers);
  void (*SetRowAddresses)(QWidget* Bar, const QList<int>& Rows, const QList<U64>& Starts,
                          const QList<U64>& Ends);
  void (*ClearSideBar)(QWidget* Bar);
  // The breakpoint stored for exactly the address: its state (0 none) and whether it was set on a line.
  int (*AddrBreakpointState)(U64 Address, bool* BySrcLine);
  TP (*TracepointAtAddr)(U64 Address);
  // The other code window gives up being the active one.
  void (*DeactivateSourceWindow)();
  // Shows or hides the gutter's execution-count column, counted in the disassembly's counter font.
  void (*ShowExecCounts)(QWidget* Bar, bool Visible);
};
void DasmWindow_SetHooks(const DASM_WINDOW_HOOKS* Hooks);  // null removes them
const DASM_WINDOW_HOOKS& DasmWindow_GetHooks();

class CDisassemblyWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CDisassemblyWindow(QWidget* parent = nullptr);
  ~CDisassemblyWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CDisassemblyWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // ---- lines and arrangement ----
  void ShowAddress(U64 Address, bool FromFuncStart, bool RecordWaypoint);
  U64 ReadjustAddr(U64 Address, bool Log);
  void ArrangeRange(U64 Start, U64 End);
  int GetLineOfAddr(U64 Address) const;
  U64 GetLineAddr(int Line) const;
  U64 GetFirstLineAddr() const;
  bool IsPrefixLine(int Line) const;
  int GetVisibleLineCount() const;
  void EnsureLineVisible(int Line);
  void Rearrange();
  // The cursor at (column, line); with Extend the anchor stays, otherwise it follows. KeepColumn puts the
  // cursor on the remembered column instead of Column and keeps that column remembered.
  void SetCursorPos(int Column, int Line, bool Extend = false, bool KeepColumn = false);
  void EnsureCursorVisible();
  // The cursor line's address; without a cursor the program counter (all ones when not valid).
  U64 GetCursorAddr() const;
  // The cursor line's source location; without a cursor the program counter's.
  CSrcLoc GetCursorSrcLoc() const;
  // Makes this window the active code window, gives the canvas the focus and announces the cursor.
  void SetFocus();
  int GetRememberedColumn() const { return m_rememberedColumn; }
  bool IsBlockSelection() const { return m_blockSelection; }
  // Register or symbol tooltip for a word, armed at the mouse after the delay; false when nothing was.
  // XPos below the operand field's start (in pixels) arms no symbol tooltip; -1 sets no limit.
  bool ShowWordToolTip(const QString& Word, bool EncodingsShown, int XPos, int DelayMs);
  // Tooltip for the word of an instruction line text under a point (x from the text's left edge).
  bool ShowToolTipAt(QPoint Point, int XOffset, int CharWidth, bool EncodingsShown, bool InstText,
                     const QString& Text);
  bool ShowToolTipOrHide(QPoint Point, int XOffset, int CharWidth, bool EncodingsShown, bool InstText,
                         const QString& Text);
  bool ShowSelectionToolTip(const QString& Selected, QPoint Point);
  // The Edit Plugin submenu of the canvas menu: one entry per loaded disassembly support script.
  void AddEditPluginMenu(QMenu* Menu);
  bool PushWaypoint();
  void UpdateSidebar();
  void MarkRowDirty(int Line);
  QString ShowGotoDialog();

  // For the window's commands and tests.
  const DASM_LINE_RANGE& GetRange() const { return m_range; }
  int GetTopLine() const { return m_topLine; }
  void SetTopLine(int Line);
  QPoint GetCursorPos() const { return m_cursor; }
  QPoint GetAnchorPos() const { return m_anchor; }
  U64 GetLastShownAddr() const { return m_lastShownAddr; }
  void SetLastShownAddr(U64 Address) { m_lastShownAddr = Address; }
  const std::vector<DASM_WAYPOINT>& GetWaypoints() const { return m_waypoints; }
  int GetWaypointPos() const { return m_waypointPos; }
  int GetLineHeight() const { return m_lineHeight; }
  int GetCharWidth() const { return m_charWidth; }
  QWidget* GetCanvas() const { return m_canvas; }
  QWidget* GetSideBar() const { return m_sideBar; }
  QScrollBar* GetVertScrollBar() const { return m_vScrollBar; }
  QTimer* GetWorkTimer() const { return m_workTimer; }
  QAction* GetAction(const char* ObjectName) const;
  // The menu the canvas's context menu request would run, built but not run.
  QMenu* BuildCanvasMenu();

  // ---- line text ----
  // The plain text of one instruction line after the window's column rule: indent (while labels or source
  // lines are shown), address, encoding when asked, instruction text with aligned comments.
  static QString GetInstLineText(U64 address, bool withEncoding, bool alignComments, bool indent);
  // The compact form other windows print (trace, code profile): address, two blanks, encoding, text.
  static QString GetInstLineText(U64 address, bool showEncodings, int prefixFlags);
  // Draws the compact form; plain leaves the painter's pen, otherwise the text is coloured by tokens.
  static void DrawInstText(QPainter* painter, const QRect& rect, U64 address, bool plain, bool showEncodings,
                           int flags, int alpha);
  QString GetLineText(int Line) const;
  static QString GetAddrText(U64 Address);
  static QString GetEncodingText(U64 Address);
  // The encoding text of the item of itemSize bytes at Address into text (kEncodingTextSize bytes); its
  // length, 0 when the image holds no bytes there.
  static constexpr int kEncodingTextSize = 48;
  static int FormatEncoding(U64 Address, U32 itemSize, char* text);
  static QString AlignComment(const QString& Text);
  int GetAddrColumnWidth() const { return m_addrColumns; }
  QColor GetLineBackColor(int Line);
  QColor GetLineTextColor(int Line);
  bool IsCallSiteRow(int Row) const;

  // Instruction steps of the halted target. StepInstAsync: the step-started notification and one
  // instruction step. StepOverInstAsync: a call at the program counter runs to the instruction after it
  // (with the stack pointer, so that a recursive call does not stop early); anything else steps one
  // instruction. 0 queued, -1 refused.
  int StepInstAsync();
  int StepOverInstAsync();

  // ---- window base ----
  void Clear() override;
  void CancelOperation() override;
  void Repaint() override;
  void SetFont(int FontID, QFont& Font) override;
  void SetColor(int ColorID, QColor& Color) override;
  void SetPreference(int SysVarID, I64 Value) override;
  void ShowContextMenu(QPoint Pos) override;
  void SetActive(bool Active) override;
  void SelectAll() override;
  void UnselectAll() override;
  bool IsEscapeKeyOpActive() override;
  QPoint GetContextMenuPos(QContextMenuEvent* pEvent) override;
  using CWindow::OnFocusChanged;
  void OnFocusChanged(bool HasFocus) override;
  void Update(U64 NewPC, U8 StatusPC) override;
  QString GetSelectedText() override;
  QString GetWordUnderCursor() override;
  QString GetEmptyWindowText(DEBUG_STATES State) override;
  bool IsEmpty() override;
  void OnCallFrameEvaluated(int StackPos, U32 Cnt, U64* paValues, U8* paStatus) override;
  void OnProgramFileOpened(QString FilePath) override;
  // The main window's back-trace position: its address becomes the cursor line.
  void OnBacktraceSelectionChanged(I64 InstIdx) override;
  void OnInstCacheUpdated() override;
  bool OnPaint(QWidget* pWidget) override;
  void OnSizeChanged(int w, int h) override;
  void OnVisibilityChanged(bool Visible) override;
  void OnContextMenuRequested(QPoint Pos) override;
  void OnGuiInitComplete() override;
  void OnContentChanged() override;
  // The export dialog preset from the cursor and the visible lines; the export runs as Export.Disassembly.
  void OnActionExportTriggered() override;
  void UpdateActions() override;

  void OnDeviceConnectDone(CONNECT_MODES Mode) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceResumeDone(RESUME_MODES Mode) override;
  void OnDeviceStepped(U64 PC) override;
  void OnDeviceConfigParamChanged(int Param, int Value) override;
  void OnDeviceBPStateChanged() override;
  void OnDeviceTPStateChanged() override;
  void OnDeviceWriteAccess(bool Registers) override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void ResetExecCounters();

 public slots:
  void OnWorkTimerTimeout();
  void OnCursorBlinkTimeout();
  void OnSidebarClicked(int Row, int Button);
  void OnSidebarStateChanged();
  void OnActionGotoAddrTriggered();
  void OnActionShowTargetAddrTriggered();
  void OnActionGoBackTriggered();
  void OnActionGoForwardTriggered();
  void OnActionShowPCTriggered();
  void OnActionShowSourceTriggered();
  void OnActionShowPseudoInstsTriggered();
  void OnActionShowLabelsTriggered();
  void OnActionShowInstEncodingsTriggered();
  void OnActionShowCodeProfileTriggered();
  void OnActionSetNextPCTriggered();
  void OnActionRunToCursorTriggered();
  void OnActionLoadPluginTriggered();
  void OnActionEditPluginTriggered();
  void OnActionReloadPluginsTriggered();
  void OnEditorClicked(QPoint Pos, int Button);
  void OnEditorDoubleClicked(QPoint Pos, int Button);
  void OnEditorMouseMoved(QPoint Pos, Qt::MouseButtons Buttons);
  bool OnKeyPressed(QKeyEvent* Event);
  void OnReturnKeyPressed(QKeyEvent* Event);
  void OnSpaceBarPressed();
  void OnHomeEndKeyPressed(QKeyEvent* Event);
  void OnArrowKeyPressed(QKeyEvent* Event);
  void OnPageKeyPressed(QKeyEvent* Event);
  void OnMouseWheelScrolled(QWheelEvent* Event);
  void OnVertScrollbarActionTriggered(int Action);
  void OnHorizScrollbarActionTriggered(int Action);
  void OnDisassArangeDone(U64 Start, U64 End);
  void OnDisassArangeFailed(U64 Start, U64 End);

 private:
  void BuildForm();
  void BuildActions();
  QVector<DASM_LINE> BuildPrefixLines(U64 Address) const;
  DASM_LINE_RANGE BuildLineRange(U64 Start, U64 End, bool WithPrefixes) const;
  static DASM_LINE_RANGE MergeLineRanges(const DASM_LINE_RANGE& First, const DASM_LINE_RANGE& Second);
  int FindPrefixLineAbove(int Line) const;
  int GetBlockStartLine(int Line) const;
  bool ShowsPrefixes() const;
  void CheckCoreConfig();
  void RestartWorkTimer();
  void UpdateVertScrollBar();
  void UpdateHorizScrollBar();
  void UpdateAddrColumnWidth();
  void MarkCallSiteRows();
  QColor GetCanvasColor();
  QColor SelectionBack();
  QColor SelectionText();
  bool IsHalted() const;
  bool HasSelection() const { return m_anchor != m_cursor; }
  QString ClipToSelection(int Line, const QString& Text, QRect* Rect, int H) const;
  void PaintSelection(QPainter& Painter);
  int DrawLineText(QPainter& Painter, const QRect& Rect, U64 Address, bool Plain, bool WithEncoding);
  void DrawTokenizedText(QPainter& Painter, QRect Rect, const QString& Text, int Alpha);
  bool FetchInstInfo(U64 Address, CORE_INST_INFO* Info) const;
  void ShowAddrWithCursor(U64 Address, bool RecordWaypoint);
  void ShowWaypoint(int Index);
  void RunMenu(QMenu* Menu, QPoint GlobalPos);
  // (column, line) of a canvas point; (-1, -1) before the metrics are known.
  QPoint PosOfPoint(QPoint Point) const;
  int LastLine() const { return m_range.Lines.size() - 1; }

  DASM_LINE_RANGE m_range;
  std::vector<U64> m_addrTable;
  int m_topLine = 0;
  QPoint m_cursor{-1, -1};  // (column, line)
  QPoint m_anchor{-1, -1};
  int m_rememberedColumn = 0;
  bool m_blockSelection = false;
  bool m_cursorVisible = true;
  int m_pendingArrangement = 0;
  U64 m_lastShownAddr = ~0ull;
  U64 m_lastPCAddr = ~0ull;
  U64 m_deferredAddr = ~0ull;  // to show once the window becomes visible
  I32 m_coreConfig = -1;
  QString m_programPath;
  int m_maxTextWidth = 0;
  int m_lineHeight = 0;
  int m_charWidth = 0;
  int m_addrColumns = 11;
  QList<int> m_dirtyRows;
  bool m_fullRepaintDue = false;  // until the next paint: every row, whatever is marked meanwhile
  std::vector<U8> m_callSiteRows;
  int m_callSiteCount = 0;
  std::vector<DASM_WAYPOINT> m_waypoints;
  int m_waypointPos = 0;
  QString m_lastGotoText = QStringLiteral("0");
  QColor m_canvasColor;
  mutable QHash<U32, QStringList> m_docLines;  // source documents' lines during one fill

  QWidget* m_canvas = nullptr;
  QWidget* m_sideBar = nullptr;
  QScrollBar* m_vScrollBar = nullptr;
  QScrollBar* m_hScrollBar = nullptr;
  QWidget* m_hScrollFrame = nullptr;
  QTimer* m_workTimer = nullptr;
  QTimer* m_blinkTimer = nullptr;
  QList<QAction*> m_actions;
};
