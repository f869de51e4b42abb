// The power store and its table: rebasing of the probe's time stamps across runs and past their 32-bit
// wrap, value units, the moving average against a plain mean (and after the power ring was replaced),
// uniform spacing snapped to an offered frequency, the time text after a time reference, and the export
// texts.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "core/trace_timing.h"
#include "project/fifo_buffer.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"

namespace {

U64 Raw(U32 stamp, U32 value) { return (U64(value) << 32) | stamp; }

struct PowerModelTest : ::testing::Test {
  void SetUp() override {
    model = std::make_unique<CPowerSamplingModel>();
    ASSERT_EQ(CPowerSamplingModel::PowerRing().Resize(4096 * POWER_RECORD_SIZE), 0);
    CPowerSamplingModel::PowerRing().Clear();
    model->SetAverageLength(0);
    CPowerSamplingModel::SetRebase(false);
    CPowerSamplingModel::SetUniformSampleSpacing(false);
    CPowerSamplingModel::SetPowerUnit(POWER_UNIT_MICROAMPS);
    CPowerSamplingModel::SetPowerTimeOffset(0);
  }
  void TearDown() override { CPowerSamplingModel::PowerRing().Clear(); }

  // One run of power trace: the first batch rebases.
  void Run(const std::vector<U64>& samples) {
    CPowerSamplingModel::SetRebase(true);
    model->AppendSamples(samples.data(), static_cast<U32>(samples.size()));
    CPowerSamplingModel::SetRebase(false);
  }
  std::vector<I64> TimesUs() const {
    std::vector<I64> out;
    for (U64 r = 0; r < CPowerSamplingModel::GetSampleCount(); ++r)
      out.push_back(CPowerSamplingModel::GetSampleTime(r) / 1000000);
    return out;
  }
  QString Cell(int row, int column, int role = Qt::DisplayRole) const {
    return model->data(model->index(row, column), role).toString();
  }

  std::unique_ptr<CPowerSamplingModel> model;
};

TEST_F(PowerModelTest, RunsContinueTheTimeLineAndSurviveTheStampWrap) {
  Run({Raw(500, 1), Raw(600, 2), Raw(700, 3)});
  EXPECT_EQ(TimesUs(), (std::vector<I64>{0, 100, 200}));
  EXPECT_EQ(CPowerSamplingModel::GetSampleTime(2), 200000000);
  // A later run: its first sample stands for the newest one held and is dropped.
  Run({Raw(900, 9), Raw(950, 4)});
  EXPECT_EQ(TimesUs(), (std::vector<I64>{0, 100, 200, 250}));
  EXPECT_EQ(CPowerSamplingModel::GetValue(false, 3), 0.004);

  // Stamps that wrap past 2^32 microseconds keep rising, and a time still finds its row.
  const std::vector<U64> wrapping{Raw(0xFFFFFF00u, 1), Raw(0xFFFFFF80u, 1), Raw(0x00000010u, 1),
                                  Raw(0x100, 1)};
  model->AppendSamples(wrapping.data(), 4);
  const std::vector<I64> times = TimesUs();
  ASSERT_EQ(times.size(), 8u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]) << i;
  EXPECT_EQ(times[6] - times[5], 0x90);
  EXPECT_EQ(CPowerSamplingModel::FindRowByTime(times[6] * 1000000 + 1), 6u);
  EXPECT_EQ(CPowerSamplingModel::FindRowByTime(times[7] * 1000000 - 1), 6u);
}

TEST_F(PowerModelTest, ValuesAndTextsFollowTheProbeUnit) {
  Run({Raw(0, 12345), Raw(123, 7)});
  const struct {
    U32 Unit;
    const char* Display;
    const char* Export;
    double Value;
  } cases[] = {{POWER_UNIT_MICROAMPS, "12.345 mA ", "12.345", 12.345},
               {POWER_UNIT_MILLIAMPS, "12345.000 mA ", "12345.000", 12345.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Unit);
    CPowerSamplingModel::SetPowerUnit(c.Unit);
    EXPECT_EQ(Cell(0, 2), QString::fromLatin1(c.Display));
    EXPECT_EQ(Cell(0, 2, TABLE_ROLE_EXPORT_TEXT), QString::fromLatin1(c.Export));
    EXPECT_DOUBLE_EQ(model->data(model->index(0, 2), TABLE_ROLE_TIME).toDouble(), c.Value);
  }
  EXPECT_EQ(Cell(1, 1), QStringLiteral("0.000 123 s"));
  EXPECT_EQ(Cell(1, 1, TABLE_ROLE_EXPORT_TEXT), QStringLiteral("0.000123"));
  EXPECT_EQ(model->headerData(2, Qt::Horizontal, TABLE_ROLE_EXPORT_TEXT).toString(),
            QStringLiteral("Ch 0 [mA]"));
  EXPECT_EQ(CPowerSamplingModel::FindRowByTime(0), 0u);
}

TEST_F(PowerModelTest, MovingAverageIsTheRunningMeanThenTheMeanOfTheLastTen) {
  CPowerSamplingModel::SetPowerUnit(POWER_UNIT_MILLIAMPS);
  model->SetAverageLength(10);
  ASSERT_EQ(model->columnCount(), 4);
  std::vector<double> values;
  std::vector<U64> raw;
  for (U32 i = 0; i < 40; ++i) {
    values.push_back((i * 37) % 23 + 1);
    raw.push_back(Raw(i * 10, U32(values.back())));
  }
  // Two reads, the second one continuing the window over the first.
  model->AppendSamples(raw.data(), 15);
  model->AppendSamples(raw.data() + 15, 25);
  auto expectMeans = [&](const char* when) {
    SCOPED_TRACE(when);
    for (size_t i = 0; i < values.size(); ++i) {
      const size_t first = i >= 9 ? i - 9 : 0;
      const double mean =
          std::accumulate(values.begin() + first, values.begin() + i + 1, 0.0) / double(i + 1 - first);
      EXPECT_NEAR(CPowerSamplingModel::GetValue(true, i), mean, 1e-3) << i;
    }
  };
  expectMeans("appended");

  model->SetAverageLength(0);
  EXPECT_EQ(model->columnCount(), 3);
  EXPECT_EQ(CPowerSamplingModel::AverageRing().GetSize(), 0u);
  model->SetAverageLength(10);
  expectMeans("recomputed");

  // The power ring replaced behind the store's back (a snapshot): the average follows after a rebuild.
  CFifoBuffer& ring = CPowerSamplingModel::PowerRing();
  ring.Clear();
  std::vector<POWER_SAMPLE_RECORD> records;
  for (U32 i = 0; i < 40; ++i) records.push_back({i * 10, U32(values[i] = 100 + i), 0});
  ring.Append(records.data(), records.size() * sizeof(POWER_SAMPLE_RECORD));
  model->RebuildAverage();
  expectMeans("after the ring was replaced");
}

// The samples a snapshot brings keep the unit they were measured in, whatever unit the program had: records
// carry their probe's unit, and records of snapshots written before they did are read as microamperes.
TEST_F(PowerModelTest, SamplesOfASnapshotShowInTheUnitTheyWereMeasuredIn) {
  // Measured on a probe of each unit: the records it leaves in the ring.
  const auto measured = [&](U32 unit) {
    CPowerSamplingModel::SetPowerUnit(unit);
    CPowerSamplingModel::PowerRing().Clear();
    Run({Raw(0, 837), Raw(100, 12345)});
    const CFifoBuffer& ring = CPowerSamplingModel::PowerRing();
    return std::vector<U8>(ring.GetData(), ring.GetData() + ring.GetHeldBytes());
  };
  const std::vector<U8> micro = measured(POWER_UNIT_MICROAMPS), milli = measured(POWER_UNIT_MILLIAMPS);
  std::vector<POWER_SAMPLE_RECORD> older{{0, 837, 0}, {100, 12345, 0}};
  const std::vector<U8> old(reinterpret_cast<const U8*>(older.data()),
                            reinterpret_cast<const U8*>(older.data() + older.size()));
  const struct {
    const char* Name;
    const std::vector<U8>& Records;
    const char* Rows[2];
  } cases[] = {{"microamperes", micro, {"0.837 mA ", "12.345 mA "}},
               {"milliamperes", milli, {"837.000 mA ", "12345.000 mA "}},
               {"written before records had a unit", old, {"0.837 mA ", "12.345 mA "}}};
  // A program without a probe has no unit; one with a probe has that probe's.
  for (U32 programUnit : {0u, U32(POWER_UNIT_MILLIAMPS), U32(POWER_UNIT_MICROAMPS)})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", program unit " + std::to_string(programUnit));
      CPowerSamplingModel::SetPowerUnit(programUnit);
      CFifoBuffer& ring = CPowerSamplingModel::PowerRing();
      ring.Clear();
      ring.Append(c.Records.data(), c.Records.size());
      CPowerSamplingModel::TakeUnitFromSamples();
      model->Refresh();
      EXPECT_EQ(Cell(0, 2), QString::fromLatin1(c.Rows[0]));
      EXPECT_EQ(Cell(1, 2), QString::fromLatin1(c.Rows[1]));
    }
  // An empty ring (a snapshot without power samples) leaves the program's unit as it was.
  CPowerSamplingModel::PowerRing().Clear();
  CPowerSamplingModel::SetPowerUnit(POWER_UNIT_MILLIAMPS);
  CPowerSamplingModel::TakeUnitFromSamples();
  Run({Raw(0, 837)});
  EXPECT_EQ(Cell(0, 2), QStringLiteral("837.000 mA "));
}

// A power ring of another layout (as an older snapshot leaves it) shows nothing and takes samples again
// once the store adopts it.
TEST_F(PowerModelTest, ARingOfAnotherLayoutIsAdopted) {
  CFifoBuffer& ring = CPowerSamplingModel::PowerRing();
  ring.SetRecordLayout(8, 0, 4);
  const U32 old[2] = {5, 7};
  ring.Append(old, sizeof old);
  EXPECT_EQ(CPowerSamplingModel::GetSampleCount(), 0u);
  const U64 sample = Raw(10, 3);
  EXPECT_EQ(model->AppendSamples(&sample, 1), 0u);
  CPowerSamplingModel::AdoptRings();
  EXPECT_EQ(ring.GetRecordSize(), POWER_RECORD_SIZE);
  EXPECT_EQ(model->AppendSamples(&sample, 1), POWER_RECORD_SIZE);
  EXPECT_EQ(CPowerSamplingModel::GetSampleCount(), 1u);
}

TEST_F(PowerModelTest, UniformSpacingSnapsToAnOfferedFrequency) {
  const struct {
    U32 StepUs;
    I64 PeriodPs;
  } cases[] = {{1000, 1000000000}, {30, 30000000}, {80, 80000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.StepUs);
    CPowerSamplingModel::PowerRing().Clear();
    std::vector<U64> raw;
    for (U32 i = 0; i < 1000; ++i) raw.push_back(Raw(i * c.StepUs - (i ? (i % 2) : 0), 1));
    Run(raw);
    CPowerSamplingModel::SetUniformSampleSpacing(true);
    EXPECT_EQ(CPowerSamplingModel::GetSampleTime(5), 5 * c.PeriodPs);
    EXPECT_EQ(CPowerSamplingModel::GetSampleTime(1), c.PeriodPs);
    EXPECT_EQ(CPowerSamplingModel::FindRowByTime(7 * c.PeriodPs + 1), 7u);
    CPowerSamplingModel::SetUniformSampleSpacing(false);
  }
}

TEST_F(PowerModelTest, TimesAfterATimeReferenceAreRelativeToIt) {
  ASSERT_EQ(ITrace_CreateTimeRefs(), 0);
  Run({Raw(0, 1), Raw(100, 1), Raw(300, 1)});
  ASSERT_EQ(ITrace_ToggleTimeRef(150000000, 0), 0);  // 150 us
  EXPECT_EQ(Cell(1, 1), QStringLiteral("0.000 100 s"));
  EXPECT_EQ(Cell(2, 1), QStringLiteral("0.000 150 s"));
  ITrace_FreeTimeRefs();
}

}  // namespace
