// The painter of the timeline's code pane: the call levels rebuilt from the instruction trace, one row per
// level and one block per execution of a function, labelled with the function's name; behind them the task
// periods between context switches with their yellow markers, inside them an instruction tick each when
// zoomed in. Cost is bounded by the pixel width: one lookup per pixel column and level, a jump past every
// block found. The selected and the cursor block (kept by the input handler) are drawn last. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QVector>
#include <utility>

#include "core/trace_call_levels.h"
#include "debuginfo/elfw.h"
#include "ui/windows/timeline/plot/plot_painter.h"

// The marked functions (exception handlers) are filled in this colour.
constexpr QRgb TIMELINE_COLOR_MARKED = 0xFFFFD779;
constexpr QRgb TIMELINE_COLOR_OUTLINE = 0xFF282828;
constexpr QRgb TIMELINE_COLOR_SWITCH = 0xFFFFF400;
constexpr QRgb TIMELINE_COLOR_PERIOD_EVEN = 0xFFF2F8FF;
constexpr QRgb TIMELINE_COLOR_PERIOD_ODD = 0xFFF8FFFF;
// Blocks narrower than this many pixels get no label.
constexpr int TIMELINE_MIN_LABEL_WIDTH = 8;
// Ticks appear once consecutive instructions are this many pixels apart.
constexpr double TIMELINE_TICK_SPACING = 10.0;

// The call-level store as one paint or one search sees it.
struct TIMELINE_SNAPSHOT {
  U64 N;    // instructions covered
  U64 Fed;  // handed over so far
  U8 BaseLevel;
  U8 TopLevel;
  U8 HasSplits;
};
TIMELINE_SNAPSHOT Timeline_TakeSnapshot();

// A block is a call-level segment in relative form (level from the base level, start and end effective).
// An end of 0 is no block.
inline bool Timeline_IsBlock(const ITraceCallSegment& b) { return b.End != 0; }
bool Timeline_SameBlock(const ITraceCallSegment& a, const ITraceCallSegment& b);

// The function number outside every function.
constexpr U32 TIMELINE_NO_FUNCTION = 0xFFFFFFFFu;

class CTimelinePainter : public CPlotPainter {
  Q_OBJECT
 public:
  explicit CTimelinePainter(QWidget* parent = nullptr);
  ~CTimelinePainter() override;

  // The code pane's painter and the blocks the input handler keeps, shared by the pane's parts.
  static CTimelinePainter* Instance();
  static void PublishBlocks(const ITraceCallSegment* selected, const ITraceCallSegment* cursor);
  // The breakpoint window sits above the timeline: the icon beside a function's label (a QPixmap or QIcon in
  // the variant, or nothing) comes through this hook, which the program's wiring installs.
  using BreakpointIconFn = QVariant (*)(U64 address);
  static void SetBreakpointIconHook(BreakpointIconFn hook);

  // The pane's vertical data range over a time span: (0, number of levels holding entries there).
  static std::pair<double, double> GetLevelRange(I64 startTime, I64 endTime);
  // The time of an execution index (fractional) in picoseconds.
  static I64 IndexToTime(double index);
  QRectF GetBlockRect(const ITraceCallSegment& block) const;
  QColor GetBlockFillColor(const ITraceCallSegment& block) const;

  static ELF_SYM_HANDLE GetFunctionSymbol(U32 function);
  static QString GetFunctionName(U32 function);
  static QString GetFunctionText(U32 function, bool display);
  static U64 GetFunctionAddress(U32 function);
  // The function's start address in the function-range list; all ones outside it.
  static U64 GetFunctionStart(U32 function);
  static bool IsMarkedFunction(U32 function);

  // The blocks the last paint collected (relative level, entry number), and the task-switch marker columns.
  const QList<QPair<int, I64>>& GetCollectedBlocks() const { return m_Blocks; }
  const QList<int>& GetMarkerColumns() const { return m_MarkerColumns; }
  // The window of a painter: false while the target runs (grid and ruler only).
  static bool IsTargetStopped();

 protected:
  void paintEvent(QPaintEvent* event) override;

  void CollectVisibleBlocks(int right);
  void DrawTaskSwitchBands(QPainter& painter);
  void FillBand(QPainter& painter, U64 startIndex, U64 endIndex, QRgb color, int leftLimit, int rightLimit);
  void FillBlock(QPainter& painter, const ITraceCallSegment& block);
  void DrawBlockTicks(QPainter& painter, const ITraceCallSegment& block);
  void DrawBlock(QPainter& painter, const ITraceCallSegment& block);
  void DrawBlockLabel(QPainter& painter, const ITraceCallSegment& block);
  void DrawTaskSwitchLabels(QPainter& painter);
  void DrawTaskSwitchLabel(QPainter& painter, int column);

 private:
  int ColumnOf(I64 time) const;
  I64 TimeAtColumn(int x) const;
  I64 IndexAtColumn(int x) const;
  bool IsSelected(const ITraceCallSegment& b) const;
  bool IsCursor(const ITraceCallSegment& b) const;
  bool BacktraceHighlighted() const;
  void SetPen(QPainter& painter, QRgb color);

  QList<QPair<int, I64>> m_Blocks;
  QList<int> m_MarkerColumns;
  int m_LastLabelWidth = 0;
  QFont m_SmallFont;
  int m_SmallFontSize = 0;
  int m_SmallCharWidth = 0;
  int m_CharWidth = 5;
  QRgb m_LastPen = 0;
  QVector<I64> m_ColumnIndexes;
  QImage m_BackBuffer;
  QRect m_PlotRect;
  bool m_InPaint = false;
  bool m_PenSet = false;
};
