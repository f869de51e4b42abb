/*
 * Turns raw probe samples into 16-byte records with a 64-bit time, keeps them in the power ring
 * beside an optional ring of moving averages, and serves both as Qt table rows in mA.
 * AppendSamples unpacks and dates a batch, lets UpdateAverage extend the average, and only then
 * writes the batch to the power ring. Readers go from a row number through SampleAt or AverageAt
 * to a value, a time or a text. Settings, the last stamp and the cached period sit in one static
 * POWER_STORE, so all model objects share them.
 */
#include "ui/windows/timeline/sampling/power_sampling_model.h"

#include <QFontMetrics>
#include <QSize>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/trace_timing.h"
#include "foundation/chunk_array.h"
#include "foundation/conversions.h"
#include "foundation/format.h"
#include "project/fifo_buffer.h"
#include "ui/theme/theme.h"
#include "ui/windows/timeline/sampling/sample_time_text.h"

namespace {

struct POWER_STORE {
  int AverageLength = 0;
  // While set, AppendSamples maps the first sample of each call onto the newest time held; it does
  // not clear the flag itself.
  bool Rebase = false;
  // The probe stamp and the extended time of the newest sample converted, continuing the time line.
  bool HaveLast = false;
  U32 LastStamp = 0;
  U64 LastTimeUs = 0;
  std::vector<POWER_SAMPLE_RECORD> Converted;
  bool Uniform = false;
  I64 PeriodPs = 1000000000000;
  // The ring's state when the period was estimated: its total written, and the times of its oldest and
  // newest records, since a cleared ring can reach the same total with other samples.
  U64 PeriodKey[3] = {~U64(0), 0, 0};
  I64 PowerTimeOffsetPs = 0;
  bool OffsetHeld = false;
  I64 HeldOffsetPs = 0;
  // Goes into each record stored and also decides how GetValue scales a row, whatever unit the
  // record itself carries.
  U32 Unit = 0;
};

POWER_STORE& Store() {
  static POWER_STORE store;
  return store;
}

// The sampling frequencies offered, in Hz; 0 is "Off".
constexpr U32 kFrequencies[] = {0,     1000,  2000,  4000,  5000,   10000, 12500,
                                20000, 25000, 33333, 50000, 100000, 200000};

bool Ours(const CFifoBuffer& ring) { return ring.GetRecordSize() == POWER_RECORD_SIZE; }

// Returns a copy, all zeros when the ring gives no record or has another layout, so callers need
// no null check but cannot tell that case from a real zero.
POWER_SAMPLE_RECORD SampleAt(U64 row) {
  POWER_SAMPLE_RECORD r{};
  const CFifoBuffer& ring = CFifoBuffer::PowerSamples();
  if (!Ours(ring)) return r;
  if (const U8* p = ring.GetRecord(row)) std::memcpy(&r, p, sizeof r);
  return r;
}

POWER_AVERAGE_RECORD AverageAt(U64 row) {
  POWER_AVERAGE_RECORD r{};
  const CFifoBuffer& ring = CPowerSamplingModel::AverageRing();
  if (!Ours(ring)) return r;
  if (const U8* p = ring.GetRecord(row)) std::memcpy(&r, p, sizeof r);
  return r;
}

void UpdatePeriod() {
  POWER_STORE& s = Store();
  const U64 n = CPowerSamplingModel::GetSampleCount();
  const U64 key[3] = {CFifoBuffer::PowerSamples().GetTotalWritten(), SampleAt(0).TimeUs,
                      n ? SampleAt(n - 1).TimeUs : 0};
  if (std::equal(key, key + 3, s.PeriodKey)) return;
  CPowerSamplingModel::EstimateSamplePeriod();
  std::copy(key, key + 3, s.PeriodKey);
}

QString SecondsText(I64 us) {
  const QString magnitude = QString::number(double(us < 0 ? -us : us) / 1e6, 'f', 6);
  return us < 0 ? QStringLiteral("-") + magnitude : magnitude;
}

}  // namespace

CPowerSamplingModel::CPowerSamplingModel(QObject* parent) : QAbstractTableModel(parent) {
  PowerRing().SetRecordLayout(POWER_RECORD_SIZE, 0, 8);
  AverageRing().SetRecordLayout(POWER_RECORD_SIZE, 0, 8);
}

CFifoBuffer& CPowerSamplingModel::PowerRing() { return CFifoBuffer::PowerSamples(); }

CFifoBuffer& CPowerSamplingModel::AverageRing() {
  static CFifoBuffer ring;
  return ring;
}

void CPowerSamplingModel::AdoptRings() {
  for (CFifoBuffer* ring : {&PowerRing(), &AverageRing()})
    if (!Ours(*ring) || ring->GetKeySize() != 8) ring->SetRecordLayout(POWER_RECORD_SIZE, 0, 8);
}

U64 CPowerSamplingModel::GetSampleCount() {
  const CFifoBuffer& ring = PowerRing();
  return Ours(ring) ? ring.GetRecordCount() : 0;
}

// Returns bytes, not samples: three stored samples give 48. A sample dropped by the rebase is not
// counted.
U64 CPowerSamplingModel::AppendSamples(const U64* samples, U32 count) {
  POWER_STORE& s = Store();
  CFifoBuffer& ring = PowerRing();
  if (!Ours(ring) || !samples) return 0;
  if (s.Converted.size() < count) s.Converted.resize(count);
  const U64 held = ring.GetRecordCount();
  U64 n = 0;
  for (U32 i = 0; i < count; ++i) {
    const U32 stamp = static_cast<U32>(samples[i]);
    const U32 value = static_cast<U32>(samples[i] >> 32);
    U64 time;
    bool drop = false;
    // With the newest record at 5000 us and stamps 100 and 350, the first sample only anchors the
    // time line at 5000 and is dropped, since storing it would repeat a key; the second is stored
    // at 5250.
    if (s.Rebase && i == 0) {
      // A new run continues at the newest time held: the first sample stands for that newest record.
      time = held ? SampleAt(held - 1).TimeUs : 0;
      drop = held > 0;
    } else if (!s.HaveLast) {
      time = stamp;
    } else {
      // Unsigned subtraction carries the time over a wrap of the stamp: from 0xFFFFFFFB to 5 the
      // difference is 10 us. A pause longer than a full wrap loses the whole wraps in it.
      time = s.LastTimeUs + static_cast<U32>(stamp - s.LastStamp);
    }
    s.HaveLast = true;
    s.LastStamp = stamp;
    s.LastTimeUs = time;
    if (!drop) s.Converted[n++] = POWER_SAMPLE_RECORD{time, value, s.Unit};
  }
  // This must come before the append, because UpdateAverage finds the samples leaving its window
  // by counting back from the records the power ring holds without this batch.
  if (s.AverageLength > 0) UpdateAverage(n, s.Converted.data(), true);
  ring.Append(s.Converted.data(), n * POWER_RECORD_SIZE);
  return n * POWER_RECORD_SIZE;
}

// Computes a running mean without summing the window anew: it takes the leaving sample out of the
// previous mean and works the new one in. With length 4, a previous mean of 10, 4 leaving and 20
// entering, u is (40 - 4) / 3 = 12 and the new mean is 12 + (20 - 12) / 4 = 14.
void CPowerSamplingModel::UpdateAverage(U64 n, const POWER_SAMPLE_RECORD* samples, bool appending) {
  const I64 length = Store().AverageLength;
  if (length <= 1 || n == 0) return;  // a length of 1 would divide by 0 below
  CFifoBuffer& avg = AverageRing();
  const I64 held = static_cast<I64>(GetSampleCount());
  const float l = static_cast<float>(length);
  // The records gather here and enter the ring in few appends; a rebuild of a whole ring goes in chunks.
  constexpr U64 kChunk = 10000;
  static std::vector<POWER_AVERAGE_RECORD> out(kChunk);
  U64 gathered = 0;
  U64 c = avg.GetRecordCount();
  const U64 capacity = avg.GetCapacity();
  float prev = c ? AverageAt(c - 1).Average : 0.0f;
  for (U64 i = 0; i < n; ++i) {
    bool leaving = false;
    float v = 0;
    // Once the batch itself reaches back a full window, the leaving sample is in the batch; before
    // that it is counted back from the end of the ring, so 100 records held, length 10 and i = 3
    // give row 93.
    if (I64(i) >= length) {
      leaving = true;
      v = static_cast<float>(samples[i - U64(length)].Value);
    } else if (appending && held + I64(i) - length >= 0) {
      leaving = true;
      v = static_cast<float>(SampleAt(U64(held + I64(i) - length)).Value);
    }
    const float u = leaving ? (l * prev - v) / (l - 1) : prev;
    // Until the window is full the divisor grows with the averages held: with 2 averages before
    // it, a third sample is weighted by 1/3. From then on it stays at length.
    const float d = static_cast<float>(std::min<U64>(c, U64(length - 1)) + 1);
    prev = u + (static_cast<float>(samples[i].Value) - u) / d;
    out[gathered++] = POWER_AVERAGE_RECORD{samples[i].TimeUs, prev, 0};
    if (c < capacity) ++c;
    if (gathered == kChunk || i + 1 == n) {
      avg.Append(out.data(), gathered * sizeof(POWER_AVERAGE_RECORD));
      gathered = 0;
    }
  }
}

void CPowerSamplingModel::SetAverageLength(int length) {
  beginResetModel();
  POWER_STORE& s = Store();
  s.AverageLength = length > 0 ? length : 0;
  CFifoBuffer& avg = AverageRing();
  if (s.AverageLength > 0) {
    avg.Resize(PowerRing().GetSize());
    avg.Clear();
    const U64 n = GetSampleCount();
    std::vector<POWER_SAMPLE_RECORD> all(n);
    for (U64 i = 0; i < n; ++i) all[i] = SampleAt(i);
    // The samples are the ring's own records here, so appending is false; otherwise the ring would
    // be read as if it held samples before them.
    UpdateAverage(n, all.data(), false);
  } else {
    avg.Resize(0);
  }
  endResetModel();
}

int CPowerSamplingModel::GetAverageLength() { return Store().AverageLength; }

double CPowerSamplingModel::GetValue(bool average, U64 row) {
  double v = average ? double(AverageAt(row).Average) : double(SampleAt(row).Value);
  if (Store().Unit == POWER_UNIT_MICROAMPS) v /= 1000;
  return v;
}

QString CPowerSamplingModel::GetValueText(bool average, U64 row, bool unit) {
  const QString text = QString::number(GetValue(average, row), 'f', 3);
  return unit ? text + QStringLiteral(" mA ") : text;
}

I64 CPowerSamplingModel::GetSampleTime(U64 row) {
  if (Store().Uniform) {
    UpdatePeriod();
    return static_cast<I64>(row) * Store().PeriodPs;
  }
  return static_cast<I64>(SampleAt(row).TimeUs - SampleAt(0).TimeUs) * 1000000;
}

QString CPowerSamplingModel::GetTimeText(U64 row) {
  return Sampling_TimeText(GetSampleTime(row) + Store().PowerTimeOffsetPs);
}

// Picks the offered sampling period nearest to the mean spacing. 1001 samples over 1000000 us give
// 999 us in whole numbers, nearest to the 1000 us of 1 kHz, so the period becomes 1000000000 ps.
void CPowerSamplingModel::EstimateSamplePeriod() {
  POWER_STORE& s = Store();
  const U64 n = GetSampleCount();
  if (n == 0) {
    s.PeriodPs = 1000000000000;
    return;
  }
  const I64 span = std::llabs(static_cast<I64>(SampleAt(n - 1).TimeUs - SampleAt(0).TimeUs));
  const double a = static_cast<double>(span / static_cast<I64>(n));
  double best = INFINITY;
  for (U32 code : kFrequencies) {
    const double p = code ? 1e6 / code : INFINITY;
    // The infinite period of "Off" never wins: the first finite one replaces it, and after that
    // only a strictly nearer one does, so the longer period stays on a tie.
    if (std::isinf(best) ? !std::isinf(p) : std::fabs(p - a) < std::fabs(best - a)) best = p;
  }
  s.PeriodPs = static_cast<I64>(std::trunc(best)) * 1000000;
}

U64 CPowerSamplingModel::FindRowByTime(I64 timePs) {
  if (timePs < 0) timePs = 0;
  if (Store().Uniform) {
    UpdatePeriod();
    const I64 period = Store().PeriodPs ? Store().PeriodPs : 1;
    return static_cast<U64>(timePs / period);
  }
  if (!GetSampleCount()) return 0;
  return PowerRing().FindKey(static_cast<U64>(timePs / 1000000) + SampleAt(0).TimeUs, false);
}

void CPowerSamplingModel::SetRebase(bool rebase) { Store().Rebase = rebase; }
bool CPowerSamplingModel::GetRebase() { return Store().Rebase; }
void CPowerSamplingModel::SetUniformSampleSpacing(bool uniform) { Store().Uniform = uniform; }
bool CPowerSamplingModel::GetUniformSampleSpacing() { return Store().Uniform; }
void CPowerSamplingModel::SetPowerTimeOffset(I64 offsetPs) {
  POWER_STORE& s = Store();
  (s.OffsetHeld ? s.HeldOffsetPs : s.PowerTimeOffsetPs) = offsetPs;
}
// A repeated hold changes nothing, so it cannot overwrite an offset that is waiting. Starting a
// hold copies the current offset, so that ending it without a new one puts the same value back.
void CPowerSamplingModel::HoldPowerTimeOffset(bool hold) {
  POWER_STORE& s = Store();
  if (hold == s.OffsetHeld) return;
  if (hold)
    s.HeldOffsetPs = s.PowerTimeOffsetPs;
  else
    s.PowerTimeOffsetPs = s.HeldOffsetPs;
  s.OffsetHeld = hold;
}
I64 CPowerSamplingModel::GetPowerTimeOffset() { return Store().PowerTimeOffsetPs; }
void CPowerSamplingModel::SetPowerUnit(U32 unit) { Store().Unit = unit; }

void CPowerSamplingModel::TakeUnitFromSamples() {
  const U64 n = GetSampleCount();
  if (n == 0) return;
  const U32 unit = SampleAt(n - 1).Unit;
  Store().Unit = unit ? unit : U32(POWER_UNIT_MICROAMPS);
}

void CPowerSamplingModel::Refresh() {
  beginResetModel();
  endResetModel();
}

int CPowerSamplingModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<U64>(GetSampleCount(), 0x7FFFFFFF));
}

int CPowerSamplingModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return Store().AverageLength > 0 ? 4 : 3;
}

// Lets a time be looked up through the plain model interface: with TABLE_ROLE_ROW_OF_TIME as the
// column, the row argument is the time, which travels in the internal id until data() with the
// same role turns it into a row number.
QModelIndex CPowerSamplingModel::index(int row, int column, const QModelIndex& parent) const {
  if (column == TABLE_ROLE_ROW_OF_TIME) return createIndex(0, 0, quintptr(row));
  return QAbstractTableModel::index(row, column, parent);
}

// The power time offset is taken off first: with an offset of 2000000 ps and the oldest record at
// 500 us, time 10 becomes 8 and the key searched is 508.
I64 CPowerSamplingModel::GetRowOfTime(I64 timeUs) const {
  // The displayed times are relative to the oldest record held, so the key is too.
  const I64 rel = std::max<I64>(0, timeUs - Store().PowerTimeOffsetPs / 1000000);
  if (!GetSampleCount()) return 0;
  return static_cast<I64>(PowerRing().FindKey(static_cast<U64>(rel) + SampleAt(0).TimeUs, true));
}

QVariant CPowerSamplingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // This comes before the row and column are used, since such an index carries only a time.
  if (role == TABLE_ROLE_ROW_OF_TIME)
    return QVariant::fromValue<qulonglong>(GetRowOfTime(I64(index.internalId())));
  const U64 row = static_cast<U64>(index.row());
  const int column = index.column();
  if (column < 0 || column >= columnCount()) return {};
  const I64 time = column == 1 ? GetSampleTime(row) + Store().PowerTimeOffsetPs : 0;
  switch (role) {
    case Qt::DisplayRole:
      if (column == 0) return Util_FormatUInt64Grouped(row, true, false);
      if (column == 1) return GetTimeText(row);
      return GetValueText(column == 3, row, true);
    case TABLE_ROLE_TIME:
      // The table takes this role in microseconds.
      if (column == 0) return {};
      if (column == 1) return QVariant::fromValue<qulonglong>(static_cast<U64>(time / 1000000));
      return GetValue(column == 3, row);
    case TABLE_ROLE_EXPORT_TEXT:
      if (column == 0) return QString::number(row);
      if (column == 1) return SecondsText(time / 1000000);
      return GetValueText(column == 3, row, false);
    default:
      return {};
  }
}

QVariant CPowerSamplingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section > 3) return {};
  static const char* const kNames[] = {"Index", "Time", "Ch 0", "Ch 0 Avg"};
  static const char* const kExport[] = {"Index", "Time", "Ch 0 [mA]", "Ch 0 Avg [mA]"};
  static const int kWidths[] = {12, 17, 18, 18};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromLatin1(kNames[section]);
    case TABLE_ROLE_EXPORT_TEXT:
      return QString::fromLatin1(kExport[section]);
    case Qt::TextAlignmentRole:
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::SizeHintRole: {
      const int w = QFontMetrics(Util_GetFont(FONT_ITEM_NAME)).horizontalAdvance(QLatin1Char('0'));
      return QSize(w * kWidths[section], 0);
    }
    default:
      return {};
  }
}

Qt::ItemFlags CPowerSamplingModel::flags(const QModelIndex&) const { return Qt::ItemIsEnabled; }
