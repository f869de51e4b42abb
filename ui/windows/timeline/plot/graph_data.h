// The graphs of the two graph panes (data 0, power 1): their records, the table of source operations through
// which they read their sample stores, the 100-sample block summaries that answer the lowest and highest
// value between two times without visiting every sample, and the statistics of the data sampling window.
// Free of widgets, so that blocks and statistics test without painting. GUI thread only.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include "foundation/types.h"

// How a pane reaches its sample store; an absent operation counts as returning 0 (FindSampleAtTime: -1).
struct PLOT_SOURCE_OPS {
  U64 (*pfGetSampleCount)();
  U64 (*pfGetMaxSampleCount)();
  U64 (*pfGetSampleTime)(U64 index);  // relative to the pane's sample time 0
  double (*pfGetSampleValue)(U32 id, U64 index);
  I64 (*pfFindSampleAtTime)(U64 time);  // the last sample at or before the time; -1 when none
  U32 (*pfGetValueFormat)(U32 id);
};

enum : int {
  PLOT_PANE_DATA = 0,
  PLOT_PANE_POWER = 1,
  PLOT_PANE_COUNT = 2,
  PLOT_MAX_GRAPHS = 100,
  PLOT_BLOCK_SIZE = 100,
  PLOT_DEFAULT_COLOR_COUNT = 20,
};

// The table entry of a pane; null outside 0 and 1.
PLOT_SOURCE_OPS* Plot_GetSourceOps(int pane);

struct PLOT_GRAPH_BLOCK {
  I32 First;
  I32 Count;
  double Min;
  double Max;
};

struct PLOT_GRAPH {
  U32 Id = 0;
  I32 Source = 0;
  QVector<PLOT_GRAPH_BLOCK> Blocks;
  double Min = 0;
  double Max = 0;
  double MinChange = 0;
  double MaxChange = 0;
  double Average = 0;
  U8 Valid = 0;
  I64 MaxGap = 0;
  I64 MaxGapIndex = 0;
  I64 Changes = 0;
  QColor Color = QColor(Qt::transparent);
  double LabelTime = 0;
  double LabelValue = 0;
  QStringList LabelLines;
  QString Name;
  QString Unit;
  QRect LabelRect = QRect(0, 0, -1, -1);
  double Scale = 1;
  U8 Shown = 0;
  U8 LabelEnabled = 0;
  I32 DisplayFormat = 0;
  U32 ValueType = 0;
  U32 ValueSize = 0;
  U8 Signed = 0;

  PLOT_GRAPH() { ResetStatistics(); }
  // Statistics back to their reset values, blocks emptied, valid set.
  void ResetStatistics();
  // The graph's colour, its default colour when transparent.
  QColor DrawColor() const;
  double Scaled(double value) const { return (Scale == 0 || Scale == 1) ? value : value * Scale; }
};

struct PLOT_MIN_MAX {
  double Low;
  double High;
};

// Statistic kinds of PlotGraph_GetStatistic.
enum : int {
  PLOT_STAT_SAMPLE_COUNT = 0,
  PLOT_STAT_LAST_TIME = 1,
  PLOT_STAT_LAST_VALUE = 2,
  PLOT_STAT_MIN = 3,
  PLOT_STAT_MAX = 4,
  PLOT_STAT_AVERAGE = 5,
  PLOT_STAT_CHANGES = 6,
  PLOT_STAT_MIN_CHANGE = 7,
  PLOT_STAT_MAX_CHANGE = 8,
  PLOT_STAT_MAX_GAP = 9,
  PLOT_STAT_MAX_GAP_INDEX = 10,
};

// Source operations with the defaults of absent ones; a pane outside 0 and 1 has none.
U64 PlotSource_GetSampleCount(int pane);
U64 PlotSource_GetMaxSampleCount(int pane);
U64 PlotSource_GetSampleTime(int pane, U64 index);
double PlotSource_GetSampleValue(int pane, U32 id, U64 index);
I64 PlotSource_FindSampleAtTime(int pane, U64 time);
U32 PlotSource_GetValueFormat(int pane, U32 id);

// ---- the graph lists ----
int PlotGraph_GetCount(int pane);
// The window owns the count: it clears the list (0) or keeps a prefix; larger counts are refused.
void PlotGraph_SetCount(int pane, int count);
// The graph at index; a default record (reset, no blocks) outside 0 .. count-1 or for another pane.
PLOT_GRAPH& PlotGraph_Get(int pane, int index);
// Appends a graph with its blocks built over the samples the source holds; its index, or -1 when the pane
// already holds 100 graphs or the pane is not 0 or 1.
int PlotGraph_Add(int pane, const QString& name, int displayFormat, U32 valueType, U32 valueSize, U8 isSigned,
                  const QString& unit);
// The unit every graph of the pane shares; empty when they differ or there are none.
QString PlotGraph_CommonUnit(int pane);
// Feeds samples first .. first+count-1 (current store indices) into the blocks and, but for the power pane,
// the statistics of every graph of the pane.
void PlotGraph_AddSamples(int pane, U64 first, U64 count);
void PlotGraph_ResetStatistics(int pane);
void PlotGraph_ResetColors(int pane);
double PlotGraph_GetStatistic(int pane, int index, int kind);
// Lowest and highest scaled values of the shown graphs between two relative times; (0, 0) when none.
PLOT_MIN_MAX PlotGraph_GetValueRange(int pane, I64 from, I64 to);
// The default colour of a graph index (20 colours, repeating).
QColor PlotGraph_DefaultColor(int index);

// ---- one graph's summary ----
// Appends count samples from store index first to the blocks; shifts them when the store dropped samples.
void PlotGraph_AppendToBlocks(PLOT_GRAPH& graph, U64 first, U64 count);
// The block that holds a sample index (the last one beyond the end); -1 without blocks.
int PlotGraph_FindBlock(const PLOT_GRAPH& graph, I64 index);
// Unscaled lowest and highest value of the samples that hold between two relative times: from the sample at
// or before t0 up to and including the sample at or before t1; (0, 0) when there is none.
PLOT_MIN_MAX PlotGraph_GetMinMax(const PLOT_GRAPH& graph, I64 t0, I64 t1);
double PlotGraph_GetScaledValue(const PLOT_GRAPH& graph, U64 index);
// The scaled extreme of larger magnitude between two relative times.
double PlotGraph_GetPeakValue(const PLOT_GRAPH& graph, I64 t0, I64 t1);
