// The power store and its table: the current samples the probe measures while power sampling runs, held
// in the power ring (CFifoBuffer::PowerSamples) with an optional moving average in a second ring, and
// shown as rows "Index", "Time", "Ch 0" and, while the average is on, "Ch 0 Avg". The store is
// process-wide; the power sampling window owns the one model object. GUI thread only.
//
// Probe time stamps are 32-bit microsecond counters that wrap after about 71.6 minutes, while a ring of
// the default ten million samples at 1 kHz spans hours: records therefore keep a 64-bit time, extended
// from the probe's stamps by their 32-bit differences, so that times keep rising and stay searchable.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include "foundation/types.h"
#include "ui/widgets/table_widget.h"

class CFifoBuffer;

// The probe's unit of a power value.
enum POWER_UNITS : U32 {
  POWER_UNIT_MILLIAMPS = 1000,
  POWER_UNIT_MICROAMPS = 1000000,
};

// A record of the power ring: the rebased time in microseconds (the key), then the current in the probe's
// unit, then that unit (POWER_UNITS). A debug snapshot stores the ring's records, so the unit goes with
// the samples to a program without a probe. Snapshots written before records carried it hold 0 there.
struct POWER_SAMPLE_RECORD {
  U64 TimeUs;
  U32 Value;
  U32 Unit;
};
// A record of the average ring: the time of the sample it belongs to, then the average in the probe's unit.
struct POWER_AVERAGE_RECORD {
  U64 TimeUs;
  float Average;
  U32 Reserved;
};
static_assert(sizeof(POWER_SAMPLE_RECORD) == 16 && sizeof(POWER_AVERAGE_RECORD) == 16);
constexpr U64 POWER_RECORD_SIZE = 16;

class CPowerSamplingModel : public QAbstractTableModel, public CTimeRowLookup {
  Q_OBJECT
 public:
  explicit CPowerSamplingModel(QObject* parent = nullptr);

  static CFifoBuffer& PowerRing();
  static CFifoBuffer& AverageRing();
  // Gives a ring of another record layout (a snapshot of another layout, or one that failed to load) the
  // store's layout again, emptied with its storage kept: otherwise it would take no more samples.
  static void AdoptRings();

  // Raw probe samples (low 32 bits time stamp in microseconds, high 32 bits value in the probe's unit) into
  // the store; the number of bytes stored.
  U64 AppendSamples(const U64* samples, U32 count);
  // Moving-average length in samples (0 = off); rebuilds the average of every record held.
  void SetAverageLength(int length);
  static int GetAverageLength();
  // The average recomputed from the records held (after the power ring was replaced, as by a snapshot).
  void RebuildAverage() { SetAverageLength(GetAverageLength()); }

  // The value of a row in mA: the current, or with average the moving average.
  static double GetValue(bool average, U64 row);
  static QString GetValueText(bool average, U64 row, bool unit);
  // A row's time in ps after the oldest sample held (or row x period with uniform spacing), without the
  // power time offset.
  static I64 GetSampleTime(U64 row);
  static QString GetTimeText(U64 row);
  // The row at or before a time in ps on the power samples' own time base.
  static U64 FindRowByTime(I64 timePs);
  static void EstimateSamplePeriod();

  static void SetRebase(bool rebase);
  static bool GetRebase();
  static void SetUniformSampleSpacing(bool uniform);
  static bool GetUniformSampleSpacing();
  static void SetPowerTimeOffset(I64 offsetPs);
  // While held, a new offset waits until the hold ends: an export writes every row with the offset it
  // began with.
  static void HoldPowerTimeOffset(bool hold);
  static I64 GetPowerTimeOffset();
  static void SetPowerUnit(U32 unit);
  // After a debug snapshot replaced the power ring: the unit becomes that of its newest record. Records
  // without one, from snapshots written before records carried it, are taken as microamperes, the unit of
  // the simulated probe and of every probe with microampere resolution. An empty ring leaves the unit.
  static void TakeUnitFromSamples();
  // Records held; 0 while the power ring holds records of another layout (an old snapshot's).
  static U64 GetSampleCount();

  // Views read everything again.
  void Refresh();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  I64 GetRowOfTime(I64 timeUs) const override;

 private:
  static void UpdateAverage(U64 n, const POWER_SAMPLE_RECORD* samples, bool appending);
};
