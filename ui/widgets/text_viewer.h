// The read-only text widget of the console, terminal and find results windows: it paints only the lines
// in view straight from a line store, with its own scroll bars, a text cursor, a keyboard and mouse
// selection, copy and a font. Every piece of state lives in the viewer object, so any number of viewers
// can live side by side and die in any order. GUI thread only.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "foundation/types.h"

class CTextViewerStore;
class QGridLayout;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QScrollBar;
class QWheelEvent;

class CTextViewer : public QWidget {
 public:
  explicit CTextViewer(QWidget* parent = nullptr);
  ~CTextViewer() override;

  // The store whose lines are shown; not owned. Null reads as zero lines.
  void SetStore(CTextViewerStore* store);
  CTextViewerStore* GetStore() const { return m_pStore; }

  void SetFont(const QFont& font);
  int GetLineHeight() const { return m_LineHeight; }
  void SetLeftOffset(int pixels);
  int GetLeftOffset() const { return m_LeftOffset; }

  // Text positions are (column, line) as QPoint(x, y).
  void SetCursorPos(QPoint pos, bool keepAnchor, bool keepColumn);
  QPoint GetCursorPos() const { return m_Cursor; }
  QPoint GetAnchorPos() const { return m_Anchor; }
  void SelectAll();
  void ClearSelection();
  bool HasSelection() const { return m_Anchor != m_Cursor; }
  QString GetSelectedText() const;
  // In canvas coordinates before the horizontal scroll and the left offset apply.
  QRect GetCursorRect() const;
  // Owners call it when they clear their store.
  void ResetCursor();
  // Owners call it after appending lines.
  void UpdateScrollBars();
  void EnsureCursorVisible();
  QPoint GetTextPosAt(QPoint canvasPoint) const;
  int GetVisibleLineCount() const;
  int GetFirstVisibleLine() const;
  QSize GetContentSize() const { return m_ContentSize; }
  bool IsCursorVisible() const { return m_bCursorVisible; }
  void Refresh();

  // Owners map context-menu positions through the canvas and drive the bars directly.
  QWidget* GetCanvas() const { return m_pCanvas; }
  QScrollBar* GetScrollBarX() const { return m_pScrollBarX; }
  QScrollBar* GetScrollBarY() const { return m_pScrollBarY; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  I32 LineCount() const;
  QString DisplayedText(I32 line) const;
  int TextWidth(const QString& text) const;
  // Draws text starting at x; of a long line in a fixed-pitch font only the columns in view.
  void DrawText(QPainter& painter, int x, int baseline, const QString& text) const;
  void HandleKey(QKeyEvent* event);
  void HandleMousePress(QMouseEvent* event);
  void HandleMouseMove(QMouseEvent* event);
  void HandleWheel(QWheelEvent* event);
  void Paint();
  void PaintSelection(QPainter& painter, int first, int last);
  void CopySelection() const;
  void StartBlink();
  void StopBlink();

  // Form.
  QGridLayout* m_pGridLayout = nullptr;
  QScrollBar* m_pScrollBarY = nullptr;
  QScrollBar* m_pScrollBarX = nullptr;
  QWidget* m_pCanvas = nullptr;

  int m_LeftOffset = 0;
  int m_LineHeight = 0;
  QFontMetrics m_FontMetrics;
  qreal m_ColumnWidth = 0;  // a column's width in a fixed-pitch font, else 0
  CTextViewerStore* m_pStore = nullptr;

  bool m_bCursorVisible = false;
  QSize m_ContentSize;  // height: lines × line height; width: widest line painted since the last reset
  int m_BlinkTimerId = 0;
  int m_RememberedColumn = 0;
  QPoint m_Anchor;
  QPoint m_Cursor;
  // Wheel angles not yet turned into whole steps, scaled by the lines per notch.
  int m_WheelRestX = 0;
  int m_WheelRestY = 0;
};
