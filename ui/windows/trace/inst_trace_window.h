// The instruction trace window: the trace store as a list of trace blocks, function blocks with their
// header rows and instruction rows, newest at the bottom. The window keeps the display model beside the
// store (CInstTraceModel), takes live reads from the probe thread, rebuilds from the store when shown, and
// paints everything itself on a canvas beside a 64-bit vertical scroll bar. GUI thread only.
#pragma once

#include <QFile>
#include <QRect>
#include <memory>

#include "ui/framework/window.h"
#include "ui/windows/trace/inst_trace_model.h"

class CLongRangeScrollBar;
class CSideBar;
class CInstTraceExportDialog;
class QAction;
class QElapsedTimer;
class QMenu;
class QPainter;
class QScrollBar;

// The window's own actions, each bound to its command of the command table by its object name.
struct InstTraceWindowForm {
  QAction* actionITraceGotoBlockTop = nullptr;
  QAction* actionITraceGotoBlockBottom = nullptr;
  QAction* actionITraceGotoFuncTop = nullptr;
  QAction* actionITraceGotoFuncBottom = nullptr;
  QAction* actionITraceCollapseAll = nullptr;
  QAction* actionITraceExpandAll = nullptr;
  QAction* actionITraceShowInstEnc = nullptr;
  QAction* actionITraceToggleTimeRef = nullptr;
  QAction* actionITraceClearTimeRefs = nullptr;
  QAction* actionITraceGotoTimeRef = nullptr;
  QAction* actionITraceFindNext = nullptr;
  QAction* actionITraceFindPrev = nullptr;
  QAction* actionITraceFindNextUnderCursor = nullptr;
  QAction* actionITraceSetSyncWithCode = nullptr;
};

class CInstTraceWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CInstTraceWindow(QWidget* parent = nullptr);
  ~CInstTraceWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CInstTraceWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  const InstTraceWindowForm& Form() const { return ui; }
  // The update timer's period while instruction trace runs; closed while the target runs, the window neither
  // reads nor shows anything until the next halt, and the timer slows down to kClosedRunningUpdateMs, as it
  // does halted once the halt's trace is read.
  static constexpr int kUpdateMs = 5;
  static constexpr int kClosedRunningUpdateMs = 250;
  QTimer* GetUpdateTimer() const { return m_updateTimer; }
  QTimer* GetCaretTimer() const { return m_caretTimer; }

  CInstTraceModel& Model() { return m_model; }
  const CInstTraceModel& Model() const { return m_model; }
  QWidget* GetCanvas() const { return m_canvas; }
  CLongRangeScrollBar* GetVerticalScrollBar() const { return m_vScroll; }
  QScrollBar* GetHorizontalScrollBar() const { return m_hScroll; }

  // ---- model (live intake and rebuild) ----
  // Adds the program counters of one read as AppendTraceChunk does, while the window is visible and
  // enabled; keeps cursor numbers, drops the selection and follows the newest end on a new block.
  void AddTraceData(I64 count, const U64* pcs, bool newBlock, bool continuation, I32 kind, bool dropHeadRow);
  // Rebuilds the whole model from the store (on an empty model); lets non-input events through between
  // slices.
  void ProcessTraceBuffer();
  void ExpandFuncBlock(I64 index, bool keepView);
  void CollapseFuncBlock(I64 index);
  // The device's current program counter: the cached PC while valid, all ones otherwise.
  static U64 GetCurrentPC();
  U64 GetInstAddr(I64 inst) const;

  // ---- geometry (canvas coordinates) ----
  struct VISIBLE_RANGE {
    I64 First = 0;
    I64 Last = -1;
    I64 Count = 0;
  };
  // Content offset (pixels above the newest end) of a canvas row and back.
  I64 OffsetAtY(int y) const;
  // The canvas rectangle of an element whose lower edge lies at the content offset; empty when it lies far
  // outside the canvas.
  QRect ContentToCanvas(I64 offset, I64 height, int x, int width) const;
  QRect GetViewportRect() const;
  QRect GetTextAreaRect(bool withoutHeaderBand) const;
  I64 FindFuncBlock(I64 key, int mode) const;
  VISIBLE_RANGE GetVisibleFuncBlocks() const;
  VISIBLE_RANGE GetVisibleRows(I64 funcBlock) const;
  I64 FindPinnedFuncBlock() const;
  QRect GetFuncBlockRect(I64 funcBlock) const;
  QRect GetItemRect(const TRIPLE& item) const;
  I64 GetItemInstIndex(const TRIPLE& item) const;
  TRIPLE ItemAt(QPoint point, bool headerBeyondRows) const;
  TRIPLE ItemOfInstIndex(I64 inst) const;
  int GetInstTextX(U64 address) const;
  I32 GetTimestampColumnWidth() const { return m_tsWidth; }
  I64 GetPinnedFuncBlock() const { return m_pinned; }
  int GetRowHeight() const { return m_rowHeight; }
  int GetCharWidth() const { return m_charWidth; }
  int GetHeaderFontHeight() const { return m_headerFontHeight; }
  void UpdateScrollExtents();
  void UpdateScrollBars();
  bool IsRepaintNeeded();
  QString GetItemText(const TRIPLE& item) const;

  // ---- cursor, selection and scrolling ----
  const TRIPLE& GetCursor() const { return m_model.m_cursor; }
  const TRIPLE& GetAnchor() const { return m_model.m_anchor; }
  bool IsBlockSelection() const { return m_rectSelection; }
  // The item above (older) and below (newer) in canvas order; counter (may be null) receives the
  // instructions passed. None beyond the ends.
  TRIPLE GetItemAbove(const TRIPLE& item, I64* counter = nullptr) const;
  TRIPLE GetItemBelow(const TRIPLE& item, I64* counter = nullptr) const;
  void EnsureItemVisible(const TRIPLE& item, I64 rows, I32 columns);
  bool IsItemVisible(const TRIPLE& item) const;
  // Selects and centres the row of a window instruction index, expanding its function block.
  void GotoItemAtIndex(I64 inst);

  // ---- export ----
  // The CSV export behind "Export.Trace": at most maxCount rows (0: all), an empty path writes an
  // in-memory file. False for an invalid path or a failed write.
  bool ExportTrace(const QString& path, U64 maxCount);
  // The context menu's entries, in order, for the current selection and trace source.
  void FillContextMenu(QMenu* menu);

 public slots:
  void SelectItem(TRIPLE item, bool extend);
  void SelectItem(TRIPLE item);
  void SelectItemText(TRIPLE item, int length);

  // ---- CWindow ----
  void Clear() override;
  bool IsEmpty() override;
  QString GetStatusText() override;
  void ExpandAll() override;
  void CollapseAll() override;
  void Repaint() override;
  void UnselectAll() override;
  void SelectAll() override;
  void CancelOperation() override;
  void ScrollBy(int dx, int dy) override;
  void ShowContextMenu(QPoint Pos) override;
  void Update(U64 NewPC, U8 StatusPC) override;
  void SetFont(int FontID, QFont& Font) override;
  QString GetSelectedText() override;
  QString GetEmptyWindowText(DEBUG_STATES State) override;
  QString GetEmptyWindowButtonText(DEBUG_STATES State) override;
  QPoint GetContextMenuPos(QContextMenuEvent* pEvent) override;
  bool IsUpdating() override;
  bool IsEscapeKeyOpActive() override;
  void UpdateActions() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  void OnDeviceStartInstTraceDone() override;
  void OnDeviceStartInstTraceFailed() override;
  void OnDeviceStopInstTraceDone() override;
  void OnDeviceStartSimpleInstTraceFailed(int flag, int value) override;

  void OnDeviceReadInstTraceDone(U32 requested, I64 count, U64 kind, U64 newBlock, U64* pcs,
                                 QUORIX_STRACE_TIMESTAMP_INFO* stamps, I64 numStamps) override;
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;

 protected slots:
  bool OnPaint(QWidget* pWidget) override;
  void OnVisibilityChanged(bool Visible) override;
  void OnDebugSnapshotLoaded() override;
  void OnInstCacheUpdated() override;
  void OnFocusChanged(bool HasFocus) override;
  void OnSizeChanged(int w, int h) override;
  void OnContextMenuRequested(QPoint Pos) override;
  void OnEmptyWindowButtonClicked() override;
  void OnActionExportTriggered() override;
  void OnBacktraceSelectionChanged(I64 InstIdx) override;
  void OnUpdateTimerTimeout();
  void OnCursorBlinkTimeout();
  void OnActionGotoFuncTopTriggered();
  void OnActionGotoFuncBottomTriggered();
  void OnActionGotoBlockTopTriggered();
  void OnActionGotoBlockBottomTriggered();
  void OnActionExpandAllTriggered();
  void OnActionCollapseAllTriggered();
  void OnActionShowInstEncodingsTriggered();
  void OnActionToggleTimeRefTriggered();
  void OnActionClearAllTimeRefs();
  void OnActionSetSyncWithCodeTriggered();
  void OnActionGotoTimeRefTriggered();
  void OnActionTimestampFormatTriggered(QAction* action);
  void OnActionFindNextTriggered();
  void OnActionFindPreviousTriggered();
  void OnActionFindNextUnderCursorTriggered();
  void OnScrollBarActionTriggered(int action);
  void OnScrollBarValueChanged();

 private:
  void BuildForm();
  void ConnectForm();
  void TakeFontMetrics();
  // Input (through the event filter).
  bool HandleKeyPress(QKeyEvent* event);
  void HandleMouseMove(QMouseEvent* event);
  void HandleMousePress(QMouseEvent* event);
  bool HandleWheel(QObject* watched, QWheelEvent* event);
  // Moves the cursor by a key: extend keeps the anchor; then the cursor is made visible.
  void MoveCursorTo(const TRIPLE& item, bool extend);
  I64 ItemInstIndex(const TRIPLE& item, bool headerIsOldest) const;
  // The navigation commands' end: select without extending, then make visible with the margin.
  void SelectAndShow(const TRIPLE& item, I64 rows);
  I64 RowsInView() const;
  void ScheduleTraceRead();
  // Appends the read's timestamp records to the "logtimestamps" file as 12 little-endian bytes each.
  void LogTimestamps(const QUORIX_STRACE_TIMESTAMP_INFO* stamps, I64 count);
  // Painting passes.
  void DrawFuncBlocks(QPainter& painter, const VISIBLE_RANGE& range, int pass, bool selected);
  void DrawFuncBlockHeader(QPainter& painter, I64 f, const QRect& blockRect, int pass, bool selected);
  void DrawInstRows(QPainter& painter, I64 f, int pass, bool selected);
  void DrawInstRow(QPainter& painter, I64 f, I64 r, const QRect& rowRect, bool selected);
  bool DrawCodeMarker(QPainter& painter, U64 address, const QRect& rowRect, int x);
  void DrawSourceTexts(QPainter& painter, I64 f, bool selected);
  void DrawSourceGroupLines(QPainter& painter, I64 f, const QRect& blockRect);
  void DrawBlockStatus(QPainter& painter, I64 block, int pass, bool selected);
  QRect GetRowRect(I64 f, I64 r) const;
  QRect GetHeaderRect(I64 f, const QRect& blockRect) const;
  bool IsHeaderPinned(I64 f, const QRect& blockRect) const;
  QColor GetItemBackgroundColor(const TRIPLE& cell, bool currentPC);
  QColor GetItemTextColor(const TRIPLE& cell, bool selected);
  QColor SelectionColor();
  bool HasSelection() const { return !(m_model.m_cursor == m_model.m_anchor); }
  TRIPLE GetSelectionStart() const;
  TRIPLE GetSelectionEnd() const;
  // The item below in canvas order (towards the newest end); none below function block 0's row 0.
  TRIPLE NextItemDown(const TRIPLE& item) const;
  QRegion GetSelectionRegion() const;

  struct PAINT_STATE {
    I64 FuncBlocks = -1, Insts = -1, TimeRefs = -1, ContentWidth = -1, ContentHeight = -1;
    U64 VScroll = 0;
    int HScroll = 0;
    TRIPLE Cursor, Anchor;
    QRect Canvas;
    bool Backtrace = false;
    bool operator==(const PAINT_STATE&) const = default;
  };

  CInstTraceModel m_model;
  QWidget* m_canvas = nullptr;
  CLongRangeScrollBar* m_vScroll = nullptr;
  QScrollBar* m_hScroll = nullptr;
  std::unique_ptr<CSideBar> m_icons;  // the gutter's scaled marker icons
  QTimer* m_caretTimer = nullptr;
  bool m_caretVisible = false;
  bool m_rectSelection = false;
  bool m_viewDirty = true;
  PAINT_STATE m_lastPainted;
  I32 m_tsWidth = 0;
  I64 m_pinned = -1;
  int m_charWidth = 8;
  int m_rowHeight = 16;
  int m_markerWidth = 16;
  int m_markerIconHeight = 10;
  int m_headerFontHeight = 16;
  int m_contentWidth = 0;
  QFont m_asmFont;
  QFont m_appFont;
  I64 m_emptyReadCount = 0;
  QFile m_timestampFile;
  InstTraceWindowForm ui;
  QTimer* m_updateTimer = nullptr;
  bool m_updating = false;
  QPoint m_pageAnchor;  // (0, 0): unset
  bool m_forwardingWheel = false;
};
