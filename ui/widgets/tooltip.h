// The system's tooltip: one process-wide top-level widget with a title line, a body text and a two-column
// table of names and values. Windows fill it and ask for it at the mouse position after a delay; a
// single-shot show timer carries out the last request, so a stream of requests while the mouse moves ends
// in one show or hide, and a 500 ms watchdog hides it once the mouse has left the application. It sizes
// and paints itself and opens below and right of the cursor, flipping left or up at the screen's right or
// bottom edge. GUI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "foundation/types.h"

class CToolTip : public QWidget {
  Q_OBJECT
 public:
  static CToolTip* GetInstance();

  // Empties the tooltip and turns the pending request into a hide; starts no timer.
  void Clear();
  void SetTitle(const QString& text);
  // The body: the text wrapped into lines of at most 46 characters.
  void SetText(const QString& text);
  // A missing value is empty; values beyond the last name are dropped.
  void SetTable(const QStringList& names, const QStringList& values);
  // Asks for the tooltip at a global position after delayMs (200 ms when it is visible already).
  void ShowAt(QPoint globalPos, int delayMs);
  // Hides the tooltip soon: clears it and fires the show timer at once, unless a hide is pending.
  void Dismiss();
  // Whether text fits on one line beside the position on its screen, with 24 widths of "x" to spare.
  bool FitsOnScreen(QPoint globalPos, const QString& text);

  // What is shown: the title with the body's first sentence when that makes a short line, else the title
  // alone and the whole body.
  QString GetTitleLine() const;
  QString GetBodyText() const;
  const QString& GetTitle() const { return m_Title; }
  const QStringList& GetNames() const { return m_Names; }
  const QStringList& GetValues() const { return m_Values; }
  QPoint GetLastPos() const { return m_LastPos; }
  bool IsShowPending() const { return m_bPending && m_bShow; }
  bool IsHidePending() const { return m_bPending && !m_bShow; }
  QPoint GetRequestedPos() const { return m_RequestPos; }
  QTimer* GetShowTimer() { return &m_ShowTimer; }
  QTimer* GetWatchdogTimer() { return &m_WatchdogTimer; }

  // Where a tooltip of the size goes for the cursor at pos on a screen of the geometry: 12 right of and 17
  // below the cursor; past the right edge it ends 12 left of the cursor, past the bottom edge at the
  // cursor's row. The left and top edges are left alone.
  static QPoint PlaceAt(QPoint cursorPos, QSize size, const QRect& screen);

  QSize sizeHint() const override;

 public slots:
  void OnShowTimerTimeout();
  void OnWatchdogTimerTimeout();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CToolTip();

  void Measure();
  void ComputeSize();
  // Width and height of a block of lines in the tooltip font; an empty size for an empty text.
  QSize GetTextRect(const QString& text) const;
  int TitleBlockHeight() const;
  int BodyBlockHeight() const;
  // The screen geometry for a global position: the screen under it, else the primary screen.
  static QRect ScreenGeometry(QPoint pos, bool available);

  QTimer m_ShowTimer;
  QTimer m_WatchdogTimer;
  bool m_bPending = false;
  bool m_bShow = false;
  QPoint m_RequestPos;
  I32 m_Width = -1;
  I32 m_Height = -1;
  I32 m_WidestName = 0;
  I32 m_WidestValue = 0;
  I32 m_LineSpacing = 0;
  I32 m_WidthW = 0;
  QPoint m_LastPos;
  QStringList m_Names;
  QStringList m_Values;
  QString m_Title;
  QString m_Body;
};
