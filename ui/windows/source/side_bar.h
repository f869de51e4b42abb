// The narrow gutter at the left of a line view (source, disassembly, instruction trace): per visible row a
// breakpoint-column icon and a marker (program counter, call site, play, stop), and on request an
// execution-profile column with a coverage swatch and the row's execution count, whose tooltip breaks the
// count down. It knows nothing of breakpoints or lines: the owner hands it icon kinds and address ranges per
// visible row, and decides what a click on a row means. GUI thread only.
#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QWidget>

#include "foundation/types.h"
#include "target/device_event.h"

class CWindow;
class QTimer;

enum SIDEBAR_ICONS : int {
  SBI_BP = 1,
  SBI_BP_CLEAR = 2,
  SBI_BP_LARGE = 3,
  SBI_BP_DISABLED_LARGE = 4,
  SBI_TP = 5,
  SBI_TP_DISABLED = 6,
  SBI_TP_LARGE = 7,
  SBI_TP_DISABLED_LARGE = 8,
  SBI_GREY_DOT = 9,
  SBI_CALL_SITE = 10,
  SBI_PC = 11,
  SBI_PLAY = 12,
  SBI_STOP = 13,
};

class CSideBar : public QWidget, public CDeviceEventListener {
  Q_OBJECT
 public:
  explicit CSideBar(QWidget* parent = nullptr);
  ~CSideBar() override;

  // The resource name of an icon kind (1 to 13); empty for any other number.
  static QString GetIconName(int kind);

  // Written by the owner, which then loads the icons (after an active change), updates the icon sizes with
  // row height - 5 and repaints.
  int m_rowHeight = 0;
  bool m_active = false;

  void LoadIcons();
  void UpdateIconSizes(int size);
  void ScaleIcon(int kind, int size);
  void SetCountFont(const QFont& font);
  void SetExecCountsVisible(bool visible);
  void SetIconsVisible(bool visible);
  // Three lists of equal length; when rows and icons differ in length the bar is left without icons.
  void SetRowIcons(const QList<int>& rows, const QList<int>& icons, const QList<int>& markers);
  // blockStarts, when given, holds per row the first address of each address range a source line has (a
  // loop condition often has one where the loop is entered and one at its end): the row's counts sum them.
  // Without it, or for an empty entry, a row counts its start.
  void SetRowAddresses(const QList<int>& rows, const QList<U64>& starts, const QList<U64>& ends,
                       const QList<QList<U64>>& blockStarts = {});
  // Empties icons and address ranges; the markers stay until the next SetRowIcons.
  void Clear();
  int GetVisibleRowCount() const;
  int GetIconColumnWidth() const;
  int CalcWidth() const;
  bool IsSourceRow(int row) const;
  // The row under a widget y; -1 while the row height is 0.
  int RowAt(int y) const;
  void ShowExecProfileToolTip(QPoint pos);

  // What the bar holds, for the owner and for tests.
  int GetDigitWidth() const { return m_digitWidth; }
  // The count painted in a visible row: the executions of its ranges' starts; 0 for a row without a range.
  U64 GetRowExecCount(int row) const;
  // The fetches of the same addresses, as the row's tooltip shows them.
  U64 GetRowFetchCount(int row) const;
  bool GetExecCountsVisible() const { return m_showExecCounts; }
  bool GetIconsVisible() const { return m_showIcons; }
  QPixmap GetScaledIcon(int kind) const { return m_scaledIcons.value(kind); }
  const QMap<int, int>& GetRowIcons() const { return m_rowIcons; }
  const QMap<int, int>& GetRowMarkers() const { return m_rowMarkers; }
  const QHash<int, QPair<U64, U64>>& GetRowRanges() const { return m_rowRanges; }
  QPair<U64, U64> GetCoveringRange() const { return qMakePair(m_coverStart, m_coverSize); }
  CWindow* GetOwner() const { return m_owner; }
  QTimer* GetUpdateTimer() const { return m_updateTimer; }
  QTimer* GetToolTipDelayTimer() const { return m_toolTipTimer; }

  QSize sizeHint() const override;

  // The trace's reads are its change signal: a read that brought counts schedules one repaint check.
  void OnDeviceReadInstTraceDone(U32, I64 count, U64, U64, U64*, QUORIX_STRACE_TIMESTAMP_INFO*, I64) override;
  void OnDeviceReadInstStatsDone(U32, U64*, I64, U64 totalFetch, U64, QUORIX_STRACE_INST_STAT*,
                                 QUORIX_STRACE_INST_STAT*) override;

 signals:
  void MouseClicked(int row, int button);
  void StateChanged();

 public slots:
  void OnUpdateTimerTimeout();
  void OnToolTipDelayTimerTimeout();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The execution count of a range's start: fetched minus never executed, 0 when negative.
  static U64 ExecCountAt(U64 start);
  // The addresses whose counts make a row's: its ranges' starts; empty for a row without a range.
  QList<U64> RowCountAddrs(int row) const;
  void PaintIcons(QPainter& painter);
  void PaintProfileColumn(QPainter& painter);
  void ApplyWidth();

  void ScheduleCountCheck();

  QTimer* m_updateTimer = nullptr;
  // The total execution count this bar last drew.
  U64 m_lastTotal = 0;
  // The total the last statistics read reported: a read that repeats it changed nothing.
  U64 m_lastStatsTotal = 0;
  QTimer* m_toolTipTimer = nullptr;
  CWindow* m_owner = nullptr;
  int m_digitWidth = 0;
  int m_width = 20;
  bool m_showExecCounts = false;
  bool m_showIcons = true;
  U64 m_coverStart = 0;
  U64 m_coverSize = 0;
  QHash<int, QPair<U64, U64>> m_rowRanges;
  QHash<int, QList<U64>> m_rowBlockStarts;  // rows of more than one range
  QMap<int, QPixmap> m_loadedIcons;
  QMap<int, QPixmap> m_scaledIcons;
  QMap<int, int> m_rowIcons;
  QMap<int, int> m_rowMarkers;
};
