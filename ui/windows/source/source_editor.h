// The source window's text canvas: one source document at a time as a list of rows (the source lines, and
// the inline disassembly rows shown under an expanded line), the caret and the selection, scrolling, the
// position queries of the source window (which row holds a line or an address, which word lies under the
// mouse or the caret), mouse input, and the painting of rows, selection, margin and caret.
//
// Positions are (display column, row): a tab advances to the next multiple of the tab width, and rows count
// the inline rows, so a row is not a line; CSrcLoc lines (1-based) and character indexes are converted only
// at this class's boundary. Plain ASCII rows are placed by fixed-width arithmetic (the editor's font is
// taken as fixed pitch), other rows are measured with the font's floating-point metrics.
//
// A plain framed widget inside the source window, which attaches the two scroll bars, sets the font and the
// display flags and reacts to the signals. GUI thread only.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

#include "debuginfo/elfw.h"
#include "foundation/types.h"

class QGridLayout;
class QKeyEvent;
class QMouseEvent;
class QPlainTextEdit;
class QPainter;
class QScrollBar;
class QTimer;
class QWheelEvent;

// A syntax colour span of a row: characters of the row text (tabs not expanded) and an ARGB colour.
struct SRC_COLOR_SPAN {
  I32 Start;
  I32 Length;
  U32 Color;
};

// One row: a source line, or an inline disassembly line under an expanded source line.
struct SRC_EDIT_ROW {
  U8 IsSource = 1;
  U8 Expanded = 0;       // a source row while its inline rows are shown
  U8 PlainAscii = 1;     // every character below 128
  I32 HasCode = -1;      // whether the line starts code: -1 not known yet, 0 no, 1 yes (inline rows 0)
  I32 StartState = 0;    // tokenizer state at the line start
  I32 TextOffset = 0;    // of the line in the document text; -1 only for the shared empty row
  I32 Length = 0;        // characters, line feed excluded
  I32 Indent = -1;       // inline rows: indentation in columns, -1 until computed
  I32 BackDistance = 0;  // inline rows: rows back to the source row
  I32 InlineCount = 0;   // source rows: inline rows below it
  I32 Line = 0;          // source line number, 1-based; an inline row has its source row's
  I32 BlockCounter = 0;  // inline rows: address gaps before this instruction within its line
  U64 Address = ~0ull;   // source rows: first code address, -1 until looked up; inline rows: the instruction
  U64 LastAddress = ~0ull;
  QList<U64> Addresses;         // source rows: the instruction addresses of the line once expanded
  QStringView Text;             // the line inside the document text, or the instruction text
  QList<SRC_COLOR_SPAN> Spans;  // built on first paint
};

// The selection: all four coordinates -1 when there is none.
struct SRC_SELECTION {
  bool Block = false;
  I32 AnchorCol = -1, AnchorRow = -1;
  I32 EndCol = -1, EndRow = -1;

  bool IsComplete() const { return AnchorCol >= 0 && AnchorRow >= 0 && EndCol >= 0 && EndRow >= 0; }
  bool IsEmpty() const { return IsComplete() && AnchorCol == EndCol && AnchorRow == EndRow; }
  bool IsSet() const { return IsComplete() && !IsEmpty(); }
  void Clear() { AnchorCol = AnchorRow = EndCol = EndRow = -1; }
  // The ordered start and end: a block's end row is exclusive; stream points in document order, a
  // negative coordinate read as (0, 0).
  void Normalize(QPoint* start, QPoint* end) const;
};

// The caret record: (column, row), both -1 without a caret.
struct CURSOR_INFO {
  I32 Col = -1;
  I32 Row = -1;
};

// What an edit did to the line count: kind 0 unchanged, 1 lines inserted, 2 lines removed; for kinds 1 and 2
// the caret row after the edit minus the line delta, and the delta (new minus old line count).
struct EDIT_EVENT {
  I32 Kind = 0;
  I32 Row = 0;
  I32 LineDelta = 0;
};
Q_DECLARE_METATYPE(EDIT_EVENT)

class CSourceEditor : public QFrame {
  Q_OBJECT
 public:
  explicit CSourceEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CSourceEditor() override;

  // The canvas the rows are painted on; mouse input and focus belong to it.
  QWidget* GetCanvas() const { return m_canvas; }
  // The owner's scroll bars; it connects their valueChanged(int) to the two value slots. Without them
  // every scroll does nothing and the view starts at (0, 0).
  void SetScrollBars(QScrollBar* vertical, QScrollBar* horizontal);

  // ---- document ----
  // Shows a document: rows from the text's lines, tokenizer start states.
  void SetDocument(const QString& text, const QString& path);
  // Forgets the shown document, the caret and the selection.
  void Reset();
  const QString& GetFilePath() const { return m_filePath; }
  const QString& GetFileSuffix() const { return m_fileSuffix; }
  U32 GetFileNo() const { return m_fileNo; }
  const QString& GetText() const { return m_text; }
  int GetRowCount() const { return static_cast<int>(m_rows.size()); }
  int GetLineCount() const { return m_lineCount; }
  // The row record; outside the rows a fresh copy of the shared empty row (text offset -1).
  SRC_EDIT_ROW* GetRow(int row);
  // The row text with tabs expanded; an inline row prefixed by its indentation.
  QString GetRowText(int row);
  // Display width of a row: the column after its last character (an inline row's indentation included).
  int GetRowWidth(int row);
  // The largest display width of all rows (cached until the rows change).
  int GetWidestRow();
  int GetRowIndent(int row);
  // Whether the row is a source row whose line starts code (looked up once and kept).
  bool RowHasCode(int row);
  // The remembered expanded lines of a file (by file number).
  bool IsLineExpanded(const CSrcLoc& loc) const;

  // ---- display settings ----
  int GetTabWidth() const { return m_tabWidth; }
  void SetTabWidth(int width);
  bool GetShowLineNumbers() const { return m_showLineNumbers; }
  void SetShowLineNumbers(bool show);
  bool GetSyntaxColoring() const { return m_syntaxColoring; }
  void SetSyntaxColoring(bool on);
  // Whether the expansion-indicator column is shown (the user preference, read each time).
  static bool ShowsIndicators();

  // ---- geometry (pixels of the canvas; see the rows for document pixels) ----
  int GetCharWidth() const { return m_charWidth; }
  int GetRowHeight() const { return m_rowHeight; }
  int GetStrokeWidth() const { return m_strokeWidth; }
  // Decimal digits of the line count, at least 1.
  int GetDigits() const;
  // Width of the line-number column, 0 without line numbers.
  int GetLineNumberWidth() const;
  // Where the text area begins.
  int GetTextLeft() const;
  // Where the caret is drawn, in the canvas; a blink repaints this much.
  QRect GetCaretRect();
  int GetFirstVisibleRow() const;
  int GetVisibleRowCount() const;
  int GetRowAt(int y) const;
  // Display column under a canvas point; -1 left of the text or before a font is set. With inline set an
  // inline row's column excludes its indentation.
  int GetColumnAt(QPoint point, bool round, bool inLine);
  // Pixel offset of a column from the text area's start; -1 for a negative row.
  int GetColumnX(int row, int column);
  // Top-left of a (column, row) position in canvas pixels.
  QPoint GetCursorPoint(QPoint pos);
  // The row's rectangle in document pixels.
  QRect GetRowRect(int row);
  // Whether a canvas x lies over the expansion-indicator column.
  bool IsOverIndicatorColumn(int x) const;

  // ---- positions ----
  QPoint SrcLocToPos(const CSrcLoc& loc);
  // (0, row) of the row holding the address; (0, 0) when none does.
  QPoint AddrToPos(U64 address);
  // The caret row while it is visible, else the row of the program counter's line.
  int GetActionRow();

  // ---- caret ----
  QPoint GetCursorPos() const { return m_cursor; }
  CURSOR_INFO GetCursorInfo() const { return {m_cursor.x(), m_cursor.y()}; }
  int GetStickyColumn() const { return m_stickyColumn; }
  bool GetCursorPhase() const { return m_cursorPhase; }
  void SetCursorToPoint(QPoint point);
  // The caret to a text position (column, row), the column limited to the row's width.
  void SetCursorTextPos(QPoint pos);
  void MoveCursorToPc();
  void MoveCursorLeft(bool block);
  void MoveCursorRight(bool block);
  void MoveCursorToRowStart();
  void MoveCursorToRowEnd();
  void MoveCursorToTextStart();
  void MoveCursorToTextEnd();
  void MoveCursorToFirstVisibleRow();
  void MoveCursorToLastVisibleRow();
  void MoveCursorWordRight();
  void MoveCursorWordLeft();
  bool IsCursorAtLineEnd();

  // ---- selection ----
  const SRC_SELECTION& GetSelection() const { return m_selection; }
  void SelectText(QPoint pos, int length);
  void SelectAll();
  QString GetSelectedText();
  void ExtendSelectionTo(QPoint point);
  // Removes the selection (no anchor, no end, block mode off) and repaints.
  void ClearSelection();
  // The caret becomes (-1, -1): no row has it.
  void RemoveCursor();
  // Every row recomputes its indentation and colour spans at the next paint, with the new colours or tab
  // width.
  void InvalidateRowFormats();
  // Forgets the remembered expanded lines of every file.
  void ForgetExpansions() { m_expandedLines.clear(); }

  // ---- line expansion: the editor collects lines and their addresses and emits LineExpansionRequested;
  // the owner prepares the disassembly text of the addresses, calls PerformPendingExpansions and then
  // ClearPendingExpansions. Requests name lines that are not expanded. ----
  void RequestLineExpansion(const CSrcLoc& loc);
  void RequestLineExpansions(const QList<CSrcLoc>& locs);
  // Requests every line with code that is not expanded.
  void ExpandAll();
  // Requests the remembered lines of the shown file.
  void ReapplyExpansions();
  // Collapses (and forgets) an expanded row with code, or requests a collapsed one.
  void ToggleRowExpansion(int row);
  void PerformPendingExpansions();
  void CollapseLine(const CSrcLoc& loc, bool forget);
  void CollapseAll(bool forget);
  const QList<CSrcLoc>& GetPendingLocs() const { return m_pendingLocs; }
  const QSet<U64>& GetPendingAddrs() const { return m_pendingAddrs; }
  void ClearPendingExpansions();

  // ---- text under a point ----
  // Mode 0 the word, 1 the C expression.
  QString GetTextAt(QPoint point, int mode, bool round);
  // Mode 0 the word, 2 the include file name.
  QString GetTextAtCursor(int mode);

  // ---- scrolling ----
  void UpdateScrollRanges();
  void EnsureRowVisible(int row, int margin);
  // A margin of -1 means 10 columns.
  void EnsureColumnVisible(int column, int margin = -1);
  void EnsureCursorVisible();
  // Adds to the scroll values; the differences applied.
  QPoint ScrollBy(int dx, int dy);
  // Horizontal scroll needed to show a column with a margin: negative to the left, positive to the right.
  int GetHorizontalDistance(int column, int margin);

  // Whether the editor has the focus: the first window among its parents answers, else the canvas.
  bool HasFocus() const;

  // ---- edit mode: per file number a hidden plain-text buffer that takes the editing keys ----
  // Runs a synthetic key press through OnKeyPressed (the window's cut and paste are Ctrl+X and Ctrl+V).
  bool SimulateKeyPress(int key, Qt::KeyboardModifiers modifiers);
  // The shown file's buffer, else a shared empty one.
  QPlainTextEdit* GetEditBuffer();
  void CreateEditBuffer();
  void DiscardEditBuffer(U32 fileNo);
  void DiscardAllEditBuffers();
  bool HasEditBuffer(U32 fileNo) const { return m_editBuffers.contains(fileNo); }
  // The text of a file's edit buffer; a null text when the file has none.
  QString GetEditBufferText(U32 fileNo) const;
  bool IsModified(U32 fileNo) const;
  // The window's save: the file's own buffer state becomes its saved state, then DocumentStateChanged.
  void RecordSavedState(U32 fileNo);
  // Whether editing the shown file may go on: asks once per file while a device is connected.
  bool ConfirmEditing();

  // ---- program counter and highlights (kept up to date by the source window) ----
  U64 GetPcAddr() const { return m_pcAddr; }
  // The caret row's background tells the PC row: a change repaints, the same value does not.
  void SetPcAddr(U64 address);
  const CSrcLoc& GetPcSrcLoc() const { return m_pcSrcLoc; }
  void SetPcSrcLoc(const CSrcLoc& loc);
  const QHash<int, QRgb>& GetLineHighlights() const { return m_lineHighlights; }
  const QHash<U64, QRgb>& GetAddrHighlights() const { return m_addrHighlights; }
  void SetLineHighlight(int line, QRgb color);
  void SetAddrHighlight(U64 address, QRgb color);
  // Removes a colour from both maps; an invalid colour empties them. Nothing while no document is shown.
  void RemoveHighlights(const QColor& color);

  // ---- painting ----
  void Paint();
  QRgb GetRowBackground(int row);
  QRgb GetRowTextColor(int row);
  void TokenizeRow(int row);
  // The indicator square in document pixels; empty while the indicators are hidden.
  QRect GetIndicatorRect(int row) const;

 signals:
  void CursorPositionChanged(QPoint pos);
  void TextSelectionChanged();
  void CustomContextMenuRequested(QPoint pos);
  void DocumentStateChanged(U32 fileNo, bool modified);
  void DocumentEdited(EDIT_EVENT event);
  // Inline rows were shown or hidden: the line when exactly one line changed, -1 when several did.
  void LineExpansionStateToggled(int line);
  void LineExpansionRequested();

 public slots:
  bool OnPaint(QWidget* widget);
  void OnFontChanged(const QFont& font);
  void OnActionSelectAllTriggered();
  void OnActionCopyTriggered();
  void OnCursorBlinkTimerTimeout();
  void OnHScrollBarValueChanged(int value);
  void OnVScrollBarValueChanged(int value);
  void OnMouseButtonClicked(const QMouseEvent* event);
  void OnMouseButtonDoubleClicked(const QMouseEvent* event);
  void OnMouseButtonReleased(const QMouseEvent* event);
  void OnMouseMoved(const QMouseEvent* event);
  void OnMouseWheelScrolled(const QWheelEvent* event);
  bool OnKeyPressed(QKeyEvent* event);
  bool OnKeyPressedViewMode(QKeyEvent* event);
  void OnArrowKeyPressedViewMode(QKeyEvent* event);
  void OnPageKeyPressedViewMode(QKeyEvent* event);
  void OnHomeEndKeyPressedViewMode(QKeyEvent* event);
  bool OnKeyPressedEditMode(QKeyEvent* event);
  void OnDocumentEdited(EDIT_EVENT event);
  void OnKeyReleased(QKeyEvent* event);
  void OnActionExpandAllTriggered() { ExpandAll(); }
  void OnActionCollapseAllTriggered() { CollapseAll(true); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend struct SourceEditorTestPeer;

  const SRC_EDIT_ROW& Row(int row) const;
  bool IsInlineRow(int row) const;
  // Inserts the inline rows of the pending lines in one pass over the rows.
  void ExpandLines(const QList<CSrcLoc>& locs);
  SRC_EDIT_ROW MakeInlineRow(int sourceRow, int previousRow, U64 address);
  // The row of a source line of the shown file; -1 when none.
  int RowOfLine(int line) const;
  // Sets the caret and, when told, the sticky column; then shows the column, repaints and announces.
  void PlaceCursor(int column, int row, std::optional<int> sticky);
  // Display column of a character index of a row, and back.
  int CharIndexOfColumn(int row, int column);
  int ColumnFromX(const QString& text, int x) const;
  double TextWidth(const QString& text) const;
  QPoint PosOfCharIndex(int line, int index);
  int HScroll() const;
  int MnemonicColumn() const;

  // Edit-mode steps.
  // The Shift rules around a navigation move; block: Shift and (Alt or a block selection).
  void ApplyShiftBeforeMove(const QKeyEvent* event);
  void ApplyShiftAfterMove(const QKeyEvent* event);
  bool IsBlockMove(const QKeyEvent* event) const;
  // A (column, row) position as (block number, character index) of the buffer, and back.
  QPoint PosToBufferPos(QPoint pos);
  QPoint BufferPosToPos(int block, int index);
  void SyncEditCursor();
  void SyncFromEditCursor();
  void ApplyKeyToBlock(QKeyEvent* event);

  // Painting steps.
  void SetPainterFont(QPainter& painter, int role);
  void PaintRowSpans(QPainter& painter, int row);
  void PaintRowText(QPainter& painter, int row, QRgb color);
  // The selection's part of a row in document pixels: x from, x to (exclusive).
  bool SelectionRowRange(int row, const QPoint& start, const QPoint& end, int* from, int* to);
  void PaintSelectionBackground(QPainter& painter);
  void PaintSelectionText(QPainter& painter);
  void PaintMarginBackground(QPainter& painter);
  void PaintMargin(QPainter& painter);
  void PaintIndicator(QPainter& painter, int row);
  void PaintInlineConnector(QPainter& painter, int row);
  void PaintLineNumber(QPainter& painter, int row);
  void PaintCursor(QPainter& painter, bool shown);

  QGridLayout* m_layout = nullptr;
  QWidget* m_canvas = nullptr;
  QScrollBar* m_vBar = nullptr;
  QScrollBar* m_hBar = nullptr;
  QTimer* m_blinkTimer = nullptr;

  // Document.
  QString m_filePath;
  QString m_fileSuffix;
  int m_syntaxMode = 0;
  U32 m_fileNo = 0;
  QString m_text;
  std::vector<SRC_EDIT_ROW> m_rows;
  SRC_EDIT_ROW m_emptyRow;
  int m_lineCount = 0;
  int m_widestRow = -1;
  int m_restorePos = -1;

  // Caret and selection.
  QPoint m_cursor{-1, -1};
  int m_stickyColumn = 0;
  bool m_cursorPhase = false;
  // The part of the canvas the current paint event asks for.
  QRect m_paintRect;
  SRC_SELECTION m_selection;

  // Display metrics and settings.
  int m_charWidth = 0;
  int m_rowHeight = 0;
  int m_strokeWidth = 1;
  int m_lineNumberDigitWidth = 0;
  std::optional<QFontMetricsF> m_metrics;
  int m_tabWidth = 0;
  bool m_showLineNumbers = true;
  bool m_syntaxColoring = true;

  // Per file number: the lines whose inline rows were shown.
  QHash<U32, QSet<int>> m_expandedLines;
  // Instruction texts of the inline rows, by address.
  QHash<U64, QString> m_instTexts;
  QList<CSrcLoc> m_pendingLocs;
  QSet<U64> m_pendingAddrs;
  QHash<int, QRgb> m_lineHighlights;
  QHash<U64, QRgb> m_addrHighlights;
  U64 m_pcAddr = ~0ull;
  CSrcLoc m_pcSrcLoc;

  // Edit mode.
  struct EDIT_STATE {
    I32 Edited = 0;
    I32 SavedUndoCount = 0;
  };
  QHash<U32, QPlainTextEdit*> m_editBuffers;  // owned
  QPlainTextEdit* m_emptyBuffer = nullptr;    // owned, created on first need
  QHash<U32, EDIT_STATE> m_editStates;
  QSet<U32> m_editConfirmed;

  // Paint state: the fonts of this paint and the role the painter holds.
  QFont m_paintFonts[2];
  int m_painterFontRole = -1;
};
