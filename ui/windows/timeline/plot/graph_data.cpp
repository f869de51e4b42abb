/*
 * Keeps a list of graphs for each pane and summarises their samples, which stay in stores reached
 * through tables of function pointers. New samples must already be in the store when
 * PlotGraph_AddSamples is called; it folds them into blocks with their lowest and highest values
 * and, for the data pane, into running statistics. Range queries turn times into sample indices,
 * use the ready extremes of fully covered blocks and scan only the partly covered ones at the
 * ends. The lists, counts and tables are globals without locking, shared by these functions.
 */
#include "ui/windows/timeline/plot/graph_data.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

constexpr double kSame = 1e-15;

PLOT_SOURCE_OPS g_sourceOps[PLOT_PANE_COUNT] = {};
// Only the entries below the pane's g_graphCount are in use; PlotGraph_Add resets a slot before
// filling it.
PLOT_GRAPH g_graphs[PLOT_PANE_COUNT][PLOT_MAX_GRAPHS];
int g_graphCount[PLOT_PANE_COUNT] = {};

bool ValidPane(int pane) { return pane >= 0 && pane < PLOT_PANE_COUNT; }

// Each palette index occurs once here, so the first 20 graphs get different entries; graph 1, for
// instance, takes palette entry 14.
const int kColorSlots[PLOT_DEFAULT_COLOR_COUNT] = {0,  14, 7,  11, 6,  12, 5,  18, 9,  13,
                                                   10, 4,  17, 1,  16, 2,  15, 8,  19, 3};
const QRgb kPalette[PLOT_DEFAULT_COLOR_COUNT] = {
    qRgb(229, 106, 111), qRgb(244, 151, 88),  qRgb(255, 204, 83),  qRgb(255, 249, 89),  qRgb(134, 210, 126),
    qRgb(127, 211, 183), qRgb(179, 195, 142), qRgb(118, 157, 218), qRgb(149, 123, 210), qRgb(197, 135, 165),
    qRgb(170, 29, 36),   qRgb(177, 79, 13),   qRgb(171, 123, 5),   qRgb(153, 148, 1),   qRgb(53, 121, 43),
    qRgb(46, 125, 100),  qRgb(95, 108, 58),   qRgb(42, 81, 145),   qRgb(80, 50, 143),   qRgb(130, 55, 95)};

PLOT_MIN_MAX Ordered(double a, double b) { return a <= b ? PLOT_MIN_MAX{a, b} : PLOT_MIN_MAX{b, a}; }

}  // namespace

PLOT_SOURCE_OPS* Plot_GetSourceOps(int pane) { return ValidPane(pane) ? &g_sourceOps[pane] : nullptr; }

U64 PlotSource_GetSampleCount(int pane) {
  const PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(pane);
  return ops && ops->pfGetSampleCount ? ops->pfGetSampleCount() : 0;
}
U64 PlotSource_GetMaxSampleCount(int pane) {
  const PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(pane);
  return ops && ops->pfGetMaxSampleCount ? ops->pfGetMaxSampleCount() : 0;
}
U64 PlotSource_GetSampleTime(int pane, U64 index) {
  const PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(pane);
  return ops && ops->pfGetSampleTime ? ops->pfGetSampleTime(index) : 0;
}
double PlotSource_GetSampleValue(int pane, U32 id, U64 index) {
  const PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(pane);
  return ops && ops->pfGetSampleValue ? ops->pfGetSampleValue(id, index) : 0;
}
// The fallback is -1 because 0 is a valid sample index.
I64 PlotSource_FindSampleAtTime(int pane, U64 time) {
  const PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(pane);
  return ops && ops->pfFindSampleAtTime ? ops->pfFindSampleAtTime(time) : -1;
}
U32 PlotSource_GetValueFormat(int pane, U32 id) {
  const PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(pane);
  return ops && ops->pfGetValueFormat ? ops->pfGetValueFormat(id) : 0;
}

// Min starts at the largest float and Max at its negative so that the first ordinary sample
// replaces both. Since the blocks are emptied too, samples must be fed again before range queries
// find anything.
void PLOT_GRAPH::ResetStatistics() {
  Blocks.clear();
  Min = FLT_MAX;
  Max = -FLT_MAX;
  MinChange = FLT_MAX;
  MaxChange = -FLT_MAX;
  Average = 0;
  MaxGap = 0;
  MaxGapIndex = 0;
  Changes = 0;
  Valid = 1;
}

QColor PLOT_GRAPH::DrawColor() const { return Color.alpha() == 0 ? PlotGraph_DefaultColor(int(Id)) : Color; }

QColor PlotGraph_DefaultColor(int index) {
  if (index < 0) index = 0;
  return QColor(kPalette[kColorSlots[index % PLOT_DEFAULT_COLOR_COUNT]]);
}

int PlotGraph_GetCount(int pane) { return ValidPane(pane) ? g_graphCount[pane] : 0; }

void PlotGraph_SetCount(int pane, int count) {
  if (!ValidPane(pane) || count < 0 || count > g_graphCount[pane]) return;
  for (int i = count; i < g_graphCount[pane]; ++i) g_graphs[pane][i] = PLOT_GRAPH();
  g_graphCount[pane] = count;
}

// Results for invalid indices share one static record, so the next such call resets what an
// earlier caller may still refer to.
PLOT_GRAPH& PlotGraph_Get(int pane, int index) {
  if (ValidPane(pane) && index >= 0 && index < g_graphCount[pane]) return g_graphs[pane][index];
  // A fresh default each time, so that a caller writing into it changes no later answer.
  static PLOT_GRAPH outside;
  outside = PLOT_GRAPH();
  return outside;
}

int PlotGraph_Add(int pane, const QString& name, int displayFormat, U32 valueType, U32 valueSize, U8 isSigned,
                  const QString& unit) {
  if (!ValidPane(pane) || g_graphCount[pane] >= PLOT_MAX_GRAPHS) return -1;
  const int index = g_graphCount[pane];
  PLOT_GRAPH& graph = g_graphs[pane][index];
  graph = PLOT_GRAPH();
  graph.Id = U32(index);
  graph.Source = pane;
  graph.Name = name;
  graph.Unit = unit;
  graph.DisplayFormat = displayFormat;
  graph.ValueType = valueType;
  graph.ValueSize = valueSize;
  graph.Signed = isSigned;
  graph.Color = PlotGraph_DefaultColor(index);
  graph.Shown = 1;
  graph.LabelEnabled = 1;
  // Source and Id must be set by now, because the store is read through them. Only the blocks are
  // filled here; Min, Max and the other statistics keep their reset values.
  PlotGraph_AppendToBlocks(graph, 0, PlotSource_GetSampleCount(pane));
  g_graphCount[pane] = index + 1;
  return index;
}

QString PlotGraph_CommonUnit(int pane) {
  const int count = PlotGraph_GetCount(pane);
  if (count == 0) return QString();
  const QString unit = g_graphs[pane][0].Unit;
  for (int i = 1; i < count; ++i)
    if (g_graphs[pane][i].Unit != unit) return QString();
  return unit;
}

namespace {
void AppendValuesToBlocks(PLOT_GRAPH& graph, U64 first, U64 count, const double* values);
}  // namespace

void PlotGraph_AppendToBlocks(PLOT_GRAPH& graph, U64 first, U64 count) {
  AppendValuesToBlocks(graph, first, count, nullptr);
}

namespace {

// values, when given, holds the count samples from first on, read once by the caller.
void AppendValuesToBlocks(PLOT_GRAPH& graph, U64 first, U64 count, const double* values) {
  if (count == 0) return;
  const int pane = graph.Source;
  const U64 capacity = PlotSource_GetMaxSampleCount(pane);
  QVector<PLOT_GRAPH_BLOCK>& blocks = graph.Blocks;
  // Never read beyond the store: a batch larger than the store is held only in part.
  const U64 held = PlotSource_GetSampleCount(pane);
  if (first >= held) return;
  count = std::min(count, held - first);
  // Counts the samples already in blocks without visiting each block, as those between the first
  // and the last are full: a first block of 40, one full block and a last of 25 give 40 + 25 + 100
  // = 165.
  I64 summarised = 0;
  if (!blocks.isEmpty()) {
    summarised = blocks.first().Count;
    if (blocks.size() >= 2) summarised += blocks.last().Count + I64(PLOT_BLOCK_SIZE) * (blocks.size() - 2);
  }
  for (U64 k = 0; k < count; ++k) {
    const double v = values ? values[k] : PlotSource_GetSampleValue(pane, graph.Id, first + k);
    if (!blocks.isEmpty() && blocks.last().Count < PLOT_BLOCK_SIZE) {
      PLOT_GRAPH_BLOCK& last = blocks.last();
      ++last.Count;
      last.Min = std::min(last.Min, v);
      last.Max = std::max(last.Max, v);
    } else {
      // First is numbered here as if nothing had been dropped yet, whereas values are read at
      // current store indices; the shift below brings the two together.
      blocks.append({I32(summarised + I64(k)), 1, v, v});
    }
  }
  if (capacity == 0 || count + U64(summarised) <= capacity) return;
  // The store dropped its oldest samples: shift the blocks down with the indices.
  const I64 dropped = I64(count + U64(summarised) - capacity);
  for (PLOT_GRAPH_BLOCK& block : blocks) block.First -= I32(dropped);
  int gone = 0;
  while (gone < blocks.size() && blocks[gone].First + blocks[gone].Count <= 0) ++gone;
  blocks.remove(0, gone);
  if (!blocks.isEmpty() && blocks.first().First < 0) {
    // This block lost part of its samples: First -30 and Count 100 become 0 and 70. Its extremes
    // may have belonged to dropped samples, so they are computed anew from those still held.
    PLOT_GRAPH_BLOCK& head = blocks.first();
    head.Count += head.First;
    head.First = 0;
    head.Min = head.Max = PlotSource_GetSampleValue(pane, graph.Id, 0);
    for (I32 i = 1; i < head.Count; ++i) {
      const double v = PlotSource_GetSampleValue(pane, graph.Id, U64(i));
      head.Min = std::min(head.Min, v);
      head.Max = std::max(head.Max, v);
    }
  }
}

}  // namespace

int PlotGraph_FindBlock(const PLOT_GRAPH& graph, I64 index) {
  const QVector<PLOT_GRAPH_BLOCK>& blocks = graph.Blocks;
  if (blocks.isEmpty()) return -1;
  // Every block but the first and the last holds 100 samples: try the block that arithmetic names first.
  if (blocks.size() > 2 && index >= blocks[1].First) {
    // With block starts 0, 70, 170 and 270, index 200 gives 1 + (200 - 70) / 100 = 2, the block
    // from 170 to 269. The guess is checked before use, and a miss falls through to the search.
    const I64 guess = std::min<I64>(1 + (index - blocks[1].First) / PLOT_BLOCK_SIZE, blocks.size() - 1);
    const PLOT_GRAPH_BLOCK& b = blocks[int(guess)];
    if (b.First <= index && (index < I64(b.First) + b.Count || guess == blocks.size() - 1)) return int(guess);
  }
  // Finds the first block that starts at or after the index, which needs the starts in ascending
  // order. Unless that block starts exactly there, the one before it holds the sample: with starts
  // 0 and 70, index 50 finds the second block and returns 0.
  const auto it = std::lower_bound(blocks.begin(), blocks.end(), index,
                                   [](const PLOT_GRAPH_BLOCK& b, I64 i) { return I64(b.First) < i; });
  if (it == blocks.end()) return int(blocks.size()) - 1;
  if (I64(it->First) == index) return int(it - blocks.begin());
  return int(it - blocks.begin()) - 1;
}

PLOT_MIN_MAX PlotGraph_GetMinMax(const PLOT_GRAPH& graph, I64 t0, I64 t1) {
  if (t1 < t0) std::swap(t0, t1);
  const int pane = graph.Source;
  I64 i0 = PlotSource_FindSampleAtTime(pane, U64(std::max<I64>(t0, 0)));
  const I64 i1 = PlotSource_FindSampleAtTime(pane, U64(std::max<I64>(t1, 0)));
  // No sample at or before the later time means the range holds none. An invalid pane also leaves
  // here, since its lookup gives -1, so the source table used below is not null.
  if (i1 < 0) return {0, 0};
  // A range that starts before the first sample holds from that sample on.
  if (i0 < 0) i0 = 0;
  const int b0 = PlotGraph_FindBlock(graph, i0);
  const int b1 = PlotGraph_FindBlock(graph, i1);
  if (b0 < 0 || b1 < 0) return {0, 0};
  double low = PlotSource_GetSampleValue(pane, graph.Id, U64(i0));
  double high = low;
  // The scans are most of the cost of a drawn column: the operation is looked up once.
  double (*const value)(U32, U64) = Plot_GetSourceOps(pane)->pfGetSampleValue;
  if (!value) return {0, 0};
  const auto scan = [&](I64 from, I64 to) {
    for (I64 i = from; i < to; ++i) {
      const double v = value(graph.Id, U64(i));
      low = std::min(low, v);
      high = std::max(high, v);
    }
  };
  const auto take = [&](const PLOT_GRAPH_BLOCK& block) {
    low = std::min(low, block.Min);
    high = std::max(high, block.Max);
  };
  // A block at either end gives its stored extremes only if the range covers all of it; otherwise
  // the covered part is scanned. For samples 30 to 250 in blocks of 100 from 0, that scans 30 to
  // 99 and 200 to 250 and takes block 1 whole.
  const PLOT_GRAPH_BLOCK& first = graph.Blocks[b0];
  const I64 end0 = I64(first.First) + first.Count;
  if (i0 > first.First || i1 < end0 - 1)
    scan(i0, std::min(i1 + 1, end0));
  else
    take(first);
  if (b1 != b0) {
    const PLOT_GRAPH_BLOCK& last = graph.Blocks[b1];
    const I64 end1 = I64(last.First) + last.Count;
    if (i1 < end1 - 1)
      scan(last.First, std::min(i1 + 1, end1));
    else
      take(last);
  }
  for (int b = b0 + 1; b < b1; ++b) take(graph.Blocks[b]);
  return {low, high};
}

double PlotGraph_GetScaledValue(const PLOT_GRAPH& graph, U64 index) {
  return graph.Scaled(PlotSource_GetSampleValue(graph.Source, graph.Id, index));
}

double PlotGraph_GetPeakValue(const PLOT_GRAPH& graph, I64 t0, I64 t1) {
  const PLOT_MIN_MAX raw = PlotGraph_GetMinMax(graph, t0, t1);
  const double low = graph.Scaled(raw.Low), high = graph.Scaled(raw.High);
  // The sign is kept: -5 and 3 give -5. On a tie the value scaled from the raw low is returned.
  return std::fabs(high) > std::fabs(low) ? high : low;
}

void PlotGraph_AddSamples(int pane, U64 first, U64 count) {
  const U64 held = PlotSource_GetSampleCount(pane);
  if (!ValidPane(pane) || first >= held) return;
  count = std::min(count, held - first);
  // Each sample's value and time is read once: the store answers through calls that are not free, and a
  // batch may be 25,000 samples of many graphs. Element 0 is the sample before the batch (when there is one).
  const U64 lead = first > 0 ? 1 : 0;
  std::vector<I64> times;
  std::vector<double> values(count + lead);
  for (int g = 0; g < g_graphCount[pane]; ++g) {
    PLOT_GRAPH& graph = g_graphs[pane][g];
    if (!graph.Valid) continue;
    for (U64 k = 0; k < count + lead; ++k)
      values[k] = PlotSource_GetSampleValue(pane, graph.Id, first - lead + k);
    AppendValuesToBlocks(graph, first, count, values.data() + lead);
    if (pane == PLOT_PANE_POWER) continue;
    // Sample times belong to the pane, not to a graph, so the first graph that needs them loads
    // them for the rest.
    if (times.empty()) {
      times.resize(count + lead);
      for (U64 k = 0; k < count + lead; ++k) times[k] = I64(PlotSource_GetSampleTime(pane, first - lead + k));
    }
    double sum = 0;
    for (U64 k = lead; k < count + lead; ++k) {
      const U64 e = first - lead + k;
      const double v = values[k];
      if (held > 1) {
        graph.Min = std::min(graph.Min, v);
        graph.Max = std::max(graph.Max, v);
      } else {
        graph.Min = graph.Max = v;
      }
      // Sample 0 has no predecessor. For later ones values[k - 1] exists, because a batch that
      // starts after 0 carries the lead sample.
      if (e > 0) {
        const double d = v - values[k - 1];
        graph.MaxChange = std::max(graph.MaxChange, d);
        graph.MinChange = std::min(graph.MinChange, d);
        if (std::fabs(d) >= kSame) ++graph.Changes;
        const I64 gap = times[k] - times[k - 1];
        // The comparison is strict, so the earliest of equal gaps stays; the index stored is that
        // of the sample ending the gap.
        if (held > 1 && gap > graph.MaxGap) {
          graph.MaxGap = gap;
          graph.MaxGapIndex = I64(e);
        }
      }
      sum += v;
    }
    // Three samples averaging 10, followed by a batch with the single sample 20, give (20 + 3 *
    // 10) / 4 = 12.5.
    if (held > 1) {
      // A running mean: the samples before this batch keep their weight. The samples held after the batch
      // are not in it yet: weighting by all that are held would shrink the mean while a feed catches up.
      graph.Average = (sum + double(first) * graph.Average) / double(first + count);
    } else {
      graph.Average = values[lead + count - 1];
    }
  }
}

void PlotGraph_ResetStatistics(int pane) {
  for (int g = 0; g < PlotGraph_GetCount(pane); ++g)
    if (g_graphs[pane][g].Valid) g_graphs[pane][g].ResetStatistics();
}

// Transparent stands for no chosen colour: DrawColor then returns the default one.
void PlotGraph_ResetColors(int pane) {
  for (int g = 0; g < PlotGraph_GetCount(pane); ++g)
    if (g_graphs[pane][g].Valid) g_graphs[pane][g].Color = QColor(Qt::transparent);
}

double PlotGraph_GetStatistic(int pane, int index, int kind) {
  if (!ValidPane(pane) || index < 0 || index >= g_graphCount[pane]) return 0;
  const PLOT_GRAPH& graph = g_graphs[pane][index];
  const U64 held = PlotSource_GetSampleCount(pane);
  switch (kind) {
    case PLOT_STAT_SAMPLE_COUNT:
      return double(held);
    case PLOT_STAT_LAST_TIME:
      // The count is unsigned, so held - 1 on an empty store would wrap to a huge index.
      return held ? double(PlotSource_GetSampleTime(pane, held - 1)) : 0;
    case PLOT_STAT_LAST_VALUE:
      return held ? PlotSource_GetSampleValue(pane, graph.Id, held - 1) : 0;
    case PLOT_STAT_MIN:
      return graph.Min;
    case PLOT_STAT_MAX:
      return graph.Max;
    case PLOT_STAT_AVERAGE:
      return graph.Average;
    case PLOT_STAT_CHANGES:
      return double(graph.Changes);
    case PLOT_STAT_MIN_CHANGE:
      return graph.MinChange;
    case PLOT_STAT_MAX_CHANGE:
      return graph.MaxChange;
    case PLOT_STAT_MAX_GAP:
      return double(graph.MaxGap);
    case PLOT_STAT_MAX_GAP_INDEX:
      return double(graph.MaxGapIndex);
    default:
      return 0;
  }
}

PLOT_MIN_MAX PlotGraph_GetValueRange(int pane, I64 from, I64 to) {
  bool any = false;
  PLOT_MIN_MAX range{0, 0};
  for (int g = 0; g < PlotGraph_GetCount(pane); ++g) {
    const PLOT_GRAPH& graph = g_graphs[pane][g];
    if (!graph.Valid || !graph.Shown || graph.Blocks.isEmpty()) continue;
    const PLOT_MIN_MAX raw = PlotGraph_GetMinMax(graph, std::max<I64>(from, 0), std::max<I64>(to, 0));
    // A negative scale swaps the ends: 1 to 3 scaled by -2 gives -2 and -6, so they are put in
    // order before merging.
    const PLOT_MIN_MAX scaled = Ordered(graph.Scaled(raw.Low), graph.Scaled(raw.High));
    // The first graph replaces the initial (0, 0) instead of merging with it; otherwise a range of
    // 5 to 9 would become 0 to 9.
    range = any ? PLOT_MIN_MAX{std::min(range.Low, scaled.Low), std::max(range.High, scaled.High)} : scaled;
    any = true;
  }
  return range;
}
