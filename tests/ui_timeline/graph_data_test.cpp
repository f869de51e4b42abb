// Block summaries, min/max queries, statistics and graph lists of the graph panes, over the synthetic stores.
#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>
#include <random>

#include "synthetic_source.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/graph_painter.h"

namespace {

// Compares what the graph code keeps for a pane (blocks, range minima and maxima, running
// statistics) with a plain scan of the stored samples or with figures read from a fixture file. A
// test resets the synthetic sources, appends samples to one and lets the graphs take them in,
// either because PlotGraph_Add finds them already stored or because PlotGraph_AddSamples names
// them by index and count. Samples must therefore be in the source before PlotGraph_AddSamples is
// called. Sources and graph lists are global, so the tests that use them start with a reset.
PLOT_MIN_MAX BruteForce(int pane, U32 id, I64 t0, I64 t1) {
  I64 i0 = PlotSource_FindSampleAtTime(pane, U64(t0));
  const I64 i1 = PlotSource_FindSampleAtTime(pane, U64(t1));
  // A negative end index leaves nothing to scan and gives 0, 0. A negative start index only means
  // the range begins before the first sample, so it is raised to 0.
  if (i1 < 0) return {0, 0};
  if (i0 < 0) i0 = 0;
  // Seeded with the first sample and not with 0: samples 3, 5, 4 give 3 and 5, where a start from
  // 0 would report a low of 0.
  PLOT_MIN_MAX r{PlotSource_GetSampleValue(pane, id, U64(i0)), PlotSource_GetSampleValue(pane, id, U64(i0))};
  for (I64 i = i0; i <= i1; ++i) {
    r.Low = std::min(r.Low, PlotSource_GetSampleValue(pane, id, U64(i)));
    r.High = std::max(r.High, PlotSource_GetSampleValue(pane, id, U64(i)));
  }
  return r;
}

// Every block's minimum and maximum must be those of the samples it names, and the blocks must tile the
// summarised indices without gaps.
void ExpectBlocksMatchSamples(const PLOT_GRAPH& graph) {
  // Holds the index just past the previous block. An empty block list passes, and so does one that
  // ends too early, so callers that need full coverage check the last block's end themselves.
  I64 next = 0;
  for (const PLOT_GRAPH_BLOCK& block : graph.Blocks) {
    // ASSERT leaves only this helper, not the test that called it, so the caller goes on after a
    // failure here.
    ASSERT_EQ(block.First, next);
    ASSERT_GT(block.Count, 0);
    ASSERT_LE(block.Count, PLOT_BLOCK_SIZE);
    double lo = 1e300, hi = -1e300;
    for (I32 i = block.First; i < block.First + block.Count; ++i) {
      lo = std::min(lo, PlotSource_GetSampleValue(graph.Source, graph.Id, U64(i)));
      hi = std::max(hi, PlotSource_GetSampleValue(graph.Source, graph.Id, U64(i)));
    }
    // Exact comparison works because a minimum or maximum is one of the samples, copied without
    // arithmetic.
    EXPECT_EQ(block.Min, lo) << "block at " << block.First;
    EXPECT_EQ(block.Max, hi) << "block at " << block.First;
    next = block.First + block.Count;
  }
}

TEST(GraphData, MinMaxOfRandomRangesEqualsScanOfMillionSamples) {
  ResetSyntheticPanes(1);
  std::mt19937_64 rng(132);
  std::uniform_real_distribution<double> value(-1000.0, 1000.0);
  std::uniform_int_distribution<int> gap(1, 2000);
  SYNTHETIC_SOURCE& source = g_synthetic[PLOT_PANE_DATA];
  U64 t = 0;
  for (int i = 0; i < 1000000; ++i) {
    source.Append(t, {value(rng)});
    // Gaps are at least 1, so times strictly increase. They average about 1000, so the widest
    // range below, 300000, spans about 300 samples.
    t += U64(gap(rng));
  }
  // The samples are already stored and PlotGraph_AddSamples is not called, so the blocks checked
  // next come from adding the graph.
  ASSERT_EQ(PlotGraph_Add(PLOT_PANE_DATA, "g", 0, 0, 4, 1, "V"), 0);
  const PLOT_GRAPH& graph = PlotGraph_Get(PLOT_PANE_DATA, 0);
  ExpectBlocksMatchSamples(graph);
  std::uniform_int_distribution<I64> time(0, I64(t));
  std::uniform_int_distribution<I64> width(0, 300000);
  for (int k = 0; k < 1000; ++k) {
    // Half narrow ranges inside one or two blocks, half wide ones across many.
    const I64 t0 = time(rng), t1 = t0 + (k % 2 ? width(rng) : width(rng) / 1000);
    const PLOT_MIN_MAX expected = BruteForce(PLOT_PANE_DATA, 0, t0, t1);
    const PLOT_MIN_MAX got = PlotGraph_GetMinMax(graph, t0, t1);
    ASSERT_EQ(got.Low, expected.Low) << t0 << ".." << t1;
    ASSERT_EQ(got.High, expected.High) << t0 << ".." << t1;
  }
  // The sample at the range's end counts: a spike as the last sample of a range is found.
  const I64 last = I64(PlotSource_GetSampleTime(PLOT_PANE_DATA, 500099));
  // The value is written straight into the store, past the existing blocks, so the graph is
  // removed and added again to have it summarised. Since 5000 lies outside the random values'
  // -1000 to 1000, it can only come from sample 500099, whose time is the range's last.
  source.Values[0][500099] = 5000;
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  PlotGraph_Add(PLOT_PANE_DATA, "g", 0, 0, 4, 1, "V");
  EXPECT_EQ(PlotGraph_GetMinMax(PlotGraph_Get(PLOT_PANE_DATA, 0), last - 5000, last).High, 5000);
}

TEST(GraphData, BlocksFollowTheRingWhenItDropsSamples) {
  ResetSyntheticPanes(2);
  SYNTHETIC_SOURCE& source = g_synthetic[PLOT_PANE_DATA];
  source.Capacity = 1000;
  PlotGraph_Add(PLOT_PANE_DATA, "a", 0, 0, 4, 1, "");
  PlotGraph_Add(PLOT_PANE_DATA, "b", 0, 0, 4, 1, "");
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> value(-50, 50);
  U64 taken = 0;
  // Uneven batches, so that drops cut blocks in their middle.
  const int batches[] = {1, 37, 99, 250, 3, 613, 997, 500};
  for (int batch : batches) {
    for (int i = 0; i < batch; ++i, ++taken) source.Append(taken * 1000, {value(rng), double(taken % 17)});
    // Indices count from the oldest held sample, so the first new one is worked out after the ring
    // has dropped. In the batch of 997 the store holds 1000, and the new samples start at index 3.
    const U64 held = PlotSource_GetSampleCount(PLOT_PANE_DATA);
    const U64 fresh = std::min<U64>(held, U64(batch));
    PlotGraph_AddSamples(PLOT_PANE_DATA, held - fresh, fresh);
    for (int g = 0; g < 2; ++g) ExpectBlocksMatchSamples(PlotGraph_Get(PLOT_PANE_DATA, g));
  }
  ASSERT_EQ(taken, 2500u);
  for (int g = 0; g < 2; ++g) {
    const PLOT_GRAPH& graph = PlotGraph_Get(PLOT_PANE_DATA, g);
    // Together with the tiling check, an end at 1000 shows that the blocks cover the full ring.
    const PLOT_GRAPH_BLOCK& last = graph.Blocks.last();
    EXPECT_EQ(last.First + last.Count, 1000) << "every held sample is summarised";
    // The range starts before the oldest held sample and ends after the newest, so dropped samples
    // must no longer affect the result.
    const PLOT_MIN_MAX all = PlotGraph_GetMinMax(graph, 0, I64(taken * 1000));
    const PLOT_MIN_MAX expected = BruteForce(PLOT_PANE_DATA, U32(g), 0, I64(taken * 1000));
    EXPECT_EQ(all.Low, expected.Low);
    EXPECT_EQ(all.High, expected.High);
  }
  // A batch larger than the whole store keeps only what the store still holds.
  for (int i = 0; i < 1500; ++i, ++taken) source.Append(taken * 1000, {value(rng), 1.0});
  // Index 0 and count 1500 describe more than the 1000 samples held, so the graph code has to
  // limit the count itself.
  PlotGraph_AddSamples(PLOT_PANE_DATA, 0, 1500);
  ExpectBlocksMatchSamples(PlotGraph_Get(PLOT_PANE_DATA, 0));
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 0).Blocks.last().First +
                PlotGraph_Get(PLOT_PANE_DATA, 0).Blocks.last().Count,
            1000);
}

TEST(GraphData, StatisticsEqualPythonOverTheSameValues) {
  QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_timeline/stats_fixture.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&file);
  // Skips the first line. The eight expected figures follow in the order of the reads below, and
  // then the pairs of time and value.
  in.readLine();
  double min, max, mean, minChange, maxChange;
  qint64 changes, maxGap, maxGapIndex;
  in >> min >> max >> mean >> changes >> minChange >> maxChange >> maxGap >> maxGapIndex;
  ResetSyntheticPanes(1);
  SYNTHETIC_SOURCE& source = g_synthetic[PLOT_PANE_DATA];
  // Added while the source is empty, so the statistics can only come from the batches.
  PlotGraph_Add(PLOT_PANE_DATA, "g", 0, 0, 8, 1, "");
  std::vector<std::pair<U64, double>> samples;
  while (!in.atEnd()) {
    qulonglong t;
    double v;
    in >> t >> v;
    // White space after the last pair keeps atEnd() false, so the reads run dry once more. Without
    // this break that failed read would add a false sample.
    if (in.status() != QTextStream::Ok) break;
    samples.emplace_back(t, v);
  }
  ASSERT_EQ(samples.size(), 5000u);
  // Fed in uneven batches, as the periodic update feeds them.
  size_t next = 0;
  // The batches add up to 5000. The first two hold one sample each, so a change or a gap must be
  // measured against the last sample of the batch before.
  for (size_t batch : {size_t(1), size_t(1), size_t(7), size_t(100), size_t(891), size_t(4000)}) {
    const U64 first = source.Times.size();
    for (size_t k = 0; k < batch; ++k, ++next) source.Append(samples[next].first, {samples[next].second});
    PlotGraph_AddSamples(PLOT_PANE_DATA, first, batch);
  }
  ASSERT_EQ(next, samples.size());
  const auto stat = [](int kind) { return PlotGraph_GetStatistic(PLOT_PANE_DATA, 0, kind); };
  EXPECT_EQ(stat(PLOT_STAT_SAMPLE_COUNT), 5000);
  EXPECT_EQ(stat(PLOT_STAT_LAST_TIME), double(samples.back().first));
  EXPECT_EQ(stat(PLOT_STAT_LAST_VALUE), samples.back().second);
  EXPECT_EQ(stat(PLOT_STAT_MIN), min);
  EXPECT_EQ(stat(PLOT_STAT_MAX), max);
  // The mean depends on the order of rounding in a long sum, so it gets a relative tolerance, plus
  // 1e-12 for a mean near 0. The other figures must match exactly.
  EXPECT_NEAR(stat(PLOT_STAT_AVERAGE), mean, 1e-9 * std::fabs(mean) + 1e-12);
  EXPECT_EQ(stat(PLOT_STAT_CHANGES), double(changes));
  EXPECT_EQ(stat(PLOT_STAT_MIN_CHANGE), minChange);
  EXPECT_EQ(stat(PLOT_STAT_MAX_CHANGE), maxChange);
  EXPECT_EQ(stat(PLOT_STAT_MAX_GAP), double(maxGap));
  EXPECT_EQ(stat(PLOT_STAT_MAX_GAP_INDEX), double(maxGapIndex));
  EXPECT_EQ(stat(99), 0);

  // A reset takes the statistics back and empties the blocks; the power pane keeps none.
  PlotGraph_ResetStatistics(PLOT_PANE_DATA);
  EXPECT_TRUE(PlotGraph_Get(PLOT_PANE_DATA, 0).Blocks.isEmpty());
  EXPECT_EQ(stat(PLOT_STAT_CHANGES), 0);
  // After a reset the minimum is a huge start value, which the next sample of ordinary size
  // replaces.
  EXPECT_GT(stat(PLOT_STAT_MIN), 3e38);
}

TEST(GraphData, GraphListsColoursAndUnits) {
  ResetSyntheticPanes(0);
  CGraphPainter painter(PLOT_PANE_DATA);
  // A pane takes 100 graphs, numbered 0 to 99. The next add returns -1 and leaves the count as it
  // was.
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(painter.AddGraph(QStringLiteral("g%1").arg(i), 0, 0, 4, 1, i < 2 ? "mA" : "mA"), i);
  EXPECT_EQ(painter.AddGraph("one too many", 0, 0, 4, 1, "mA"), -1);
  EXPECT_EQ(PlotGraph_GetCount(PLOT_PANE_DATA), 100);
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 20).DrawColor(), PlotGraph_Get(PLOT_PANE_DATA, 0).DrawColor());
  EXPECT_EQ(CGraphPainter::GetDefaultGraphColor(20), QColor(229, 106, 111));
  EXPECT_EQ(CGraphPainter::GetDefaultGraphColor(1), QColor(53, 121, 43));  // slot 14
  EXPECT_EQ(painter.GetUnitText(), "mA");
  // Reading outside the list gives a default record, not another graph.
  EXPECT_FALSE(PlotGraph_Get(PLOT_PANE_DATA, 100).Shown);
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, -1).Name, QString());

  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  painter.AddGraph("a", 0, 0, 4, 1, "mA");
  painter.AddGraph("b", 0, 0, 4, 1, "V");
  EXPECT_EQ(painter.GetUnitText(), QString()) << "two units give no unit text";
  painter.ResetGraphColors();
  // Alpha 0 marks a graph without a colour of its own, for which DrawColor() falls back to the
  // default of its index.
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 1).Color.alpha(), 0);
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 1).DrawColor(), CGraphPainter::GetDefaultGraphColor(1));
}

TEST(GraphData, PaneNumberIsExplicitAndChecked) {
  ResetSyntheticPanes(0);
  // Painters made in any order, or after others were destroyed, keep the pane they were given.
  { CGraphPainter first(PLOT_PANE_DATA); }
  CGraphPainter power(PLOT_PANE_POWER);
  CGraphPainter data(PLOT_PANE_DATA);
  EXPECT_EQ(power.GetSourceIndex(), PLOT_PANE_POWER);
  EXPECT_EQ(data.GetSourceIndex(), PLOT_PANE_DATA);
  // A pane number outside the two panes is stored as -1, and adding a graph then fails instead of
  // reaching another pane's list.
  for (int pane : {-1, 2, 3}) {
    CGraphPainter other(pane);
    EXPECT_EQ(other.GetSourceIndex(), -1);
    EXPECT_EQ(other.AddGraph("x", 0, 0, 4, 1, ""), -1) << pane;
  }
  EXPECT_EQ(power.AddGraph("p", 0, 0, 4, 1, "mA"), 0);
  EXPECT_EQ(PlotGraph_GetCount(PLOT_PANE_DATA), 0);
  EXPECT_EQ(PlotGraph_GetCount(PLOT_PANE_POWER), 1);
}

TEST(GraphData, SpreadLabelBoxesKeepsThemApartAndInBounds) {
  // Three boxes piled on one row between 0 and 200: spread 10 pixels apart, lowest first.
  QList<PLOT_LABEL_BOX> boxes{
      {QRect(0, 50, 40, 20), 0}, {QRect(0, 50, 40, 20), 1}, {QRect(0, 52, 40, 20), 2}};
  const QList<PLOT_LABEL_BOX> spread = SpreadLabelBoxes(boxes, 0, 200);
  ASSERT_EQ(spread.size(), 3);
  // The lowest box on the screen comes first and has the largest y, so the gap runs from its top
  // to the bottom of the next.
  for (int i = 0; i + 1 < spread.size(); ++i)
    EXPECT_GE(spread[i].Rect.top() - spread[i + 1].Rect.bottom(), 10) << i;
  for (const PLOT_LABEL_BOX& b : spread) {
    EXPECT_GE(b.Rect.top(), 0);
    EXPECT_LE(b.Rect.bottom(), 200);
  }
  // One box outside the bounds is moved in.
  EXPECT_EQ(SpreadLabelBoxes({{QRect(0, -30, 10, 10), 0}}, 3, 100).first().Rect.top(), 3);
  // QRect::bottom() is top + height - 1, so this box ends at 104 and has to move up by 4, to a top
  // of 91.
  EXPECT_EQ(SpreadLabelBoxes({{QRect(0, 95, 10, 10), 0}}, 3, 100).first().Rect.bottom(), 100);
}

}  // namespace
