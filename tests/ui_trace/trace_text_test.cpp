// The trace window's texts: the unknown-address text, timestamps in every format against a Python
// recomputation from the timestamp records (expected/timestamps.txt, make_timestamp_expected.py), relative
// times, the timestamp column width, headers and status bands.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include "core/trace_timing.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "trace_test_support.h"
#include "ui/windows/trace/inst_trace_text.h"

namespace {

// Digit-group separators for one test.
struct ScopedSeparators {
  // The initialisers read the current globals before the constructor body overwrites them, so the
  // old pair is already saved when the new one goes in.
  U16 hex = Util_HexGroupSeparator, dec = Util_DecGroupSeparator;
  ScopedSeparators(U16 h, U16 d) {
    Util_HexGroupSeparator = h;
    Util_DecGroupSeparator = d;
  }
  // Runs on every exit from the scope, a failed ASSERT included, so one test's separators can't
  // leak into the next.
  ~ScopedSeparators() {
    Util_HexGroupSeparator = hex;
    Util_DecGroupSeparator = dec;
  }
};

// One read whose every entry carries its own timestamp; position 0 newest.
void FillTimedStore(const std::vector<I64>& cycles) {
  // Starts from an empty store, so index i of cycles is also store position i whatever an earlier
  // test left behind.
  ResetStore();
  std::vector<U64> pcs(cycles.size());
  std::vector<QUORIX_STRACE_TIMESTAMP_INFO> stamps(cycles.size());
  for (size_t i = 0; i < cycles.size(); ++i) {
    pcs[i] = In(2, i);
    // The second field is the entry's own index, which ties stamp i to pcs[i].
    stamps[i] = {cycles[i], static_cast<uint32_t>(i), 0};
  }
  // A failed ASSERT here returns from this helper only; the calling test goes on with a store that
  // isn't filled.
  ASSERT_EQ(
      ITrace_AddTraceData(pcs.size(), pcs.data(), stamps.size(), stamps.data(), 1, 0, HR_BREAKPOINT, nullptr),
      pcs.size());
}

// The preference decides whether the eight places are split at all: at 0 the separator is set but
// must not appear, while 1 and 3 both split them in the middle.
TEST(TraceText, UnknownAddressText) {
  struct CASE {
    I64 Pref;
    U16 Separator;
    const char* Want;
  } cases[] = {
      {0, UTIL_HALF_SPACE, "????????"},
      {1, UTIL_HALF_SPACE, "????\u2008????"},
      {3, ',', "????,????"},
  };
  for (const CASE& c : cases) {
    ScopedPref pref(PREF_HEX_BLOCK_SEPARATOR, c.Pref);
    ScopedSeparators separators(c.Separator, 0);
    EXPECT_EQ(CInstTraceText::GetUnknownAddrText(), QString::fromUtf8(c.Want)) << c.Pref;
    // An address of all ones stands for an unknown address, so the instruction text has to open
    // with the same placeholder.
    EXPECT_TRUE(CInstTraceText::GetInstText(~0ull).startsWith(QString::fromUtf8(c.Want))) << c.Pref;
  }
}

// With n entries, position i shows n - i: of five, the newest at position 0 reads 5 and the oldest
// at position 4 reads 1.
TEST(TraceText, InstructionCountFormatCountsFromTheOldest) {
  ResetStore();
  AddRead({In(1, 0), In(1, 1), In(1, 2), In(1, 3), In(1, 4)}, HR_BREAKPOINT);
  ScopedSeparators separators(0, 0);
  QStringList texts;
  bool allDimmed = true;
  for (I64 i = 0; i < 5; ++i) {
    // Starts false on each pass, so the flag counts only if the call itself sets it; one undimmed
    // row turns allDimmed false for good.
    bool dimmed = false;
    texts << CInstTraceText::GetTimestampText(i, true, &dimmed, TIMESTAMP_FORMAT_INST_CNT);
    allDimmed = allDimmed && dimmed;
  }
  EXPECT_EQ(texts.join(QLatin1Char(' ')), QStringLiteral("5 4 3 2 1"));
  EXPECT_TRUE(allDimmed);
  // Position -1 is the current-PC row, newer than any store entry. It shows a label where the
  // counting rule would give 6.
  EXPECT_EQ(CInstTraceText::GetTimestampText(-1, true, nullptr, TIMESTAMP_FORMAT_INST_CNT),
            QStringLiteral("PC"));
  // Off: an empty one-character column, the current-PC row included.
  EXPECT_EQ(CInstTraceText::GetTimestampText(-1, true, nullptr, TIMESTAMP_FORMAT_OFF), QString());
  EXPECT_EQ(CInstTraceText::CalcTimestampColumnWidth(0, 5, TIMESTAMP_FORMAT_OFF), 1);
  // The store is shared by the whole process, so it is emptied for the tests that follow.
  ResetStore();
}

TEST(TraceText, CyclesAndTimesEqualThePythonRecomputation) {
  QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_trace/expected/timestamps.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  ScopedPref origin(PREF_TIMELINE_TIME_ORIGIN, 0);  // CPU halt
  ScopedSeparators separators(0, UTIL_HALF_SPACE);  // half spaces become blanks
  std::unique_ptr<ScopedPref> clock;
  QString run;
  int rows = 0;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.isEmpty()) continue;
    // A "run" line holds a name, the core clock and the cycle stamps, newest first. Other lines
    // hold a position, its cycles, its time and the two expected texts, which belong to the latest
    // run line.
    const QStringList f = line.split(QLatin1Char(' '));
    if (f[0] == QLatin1String("run")) {
      run = f[1];
      // Assignment alone would build the new preference first and destroy the old one after it,
      // and that destructor would overwrite the clock just set.
      clock.reset();  // the previous run's value back first, then this run's
      clock = std::make_unique<ScopedPref>(VAR_TRACE_CORE_CLOCK, f[2].toLongLong());
      std::vector<I64> cycles;
      for (qsizetype i = 3; i < f.size(); ++i) cycles.push_back(f[i].toLongLong());
      FillTimedStore(cycles);
      continue;
    }
    SCOPED_TRACE((run + QLatin1Char(' ') + line).toStdString());
    const I64 position = f[0].toLongLong();
    // Takes everything from the fourth field on as one piece, because the grouped texts contain
    // blanks themselves; "|" then parts the cycles text from the time text.
    const QStringList texts = line.section(QLatin1Char(' '), 3).split(QLatin1Char('|'));
    // Starts true, so the check below passes only if the call writes false.
    bool inexact = true;
    EXPECT_EQ(CInstTraceText::GetTimestampValue(position, false, &inexact, TIMESTAMP_FORMAT_CYCLES),
              f[1].toLongLong());
    EXPECT_FALSE(inexact);
    EXPECT_EQ(CInstTraceText::GetTimestampValue(position, false, nullptr, TIMESTAMP_FORMAT_TIME),
              f[2].toLongLong());
    EXPECT_EQ(CInstTraceText::GetTimestampText(position, true, nullptr, TIMESTAMP_FORMAT_CYCLES), texts[0]);
    EXPECT_EQ(CInstTraceText::GetTimestampText(position, true, nullptr, TIMESTAMP_FORMAT_TIME), texts[1]);
    ++rows;
  }
  // Guards against an empty or shortened expected file, with which the loop would check too little
  // and still pass.
  EXPECT_EQ(rows, 18);
  ResetStore();
}

TEST(TraceText, RelativeTimesAndReferences) {
  ScopedPref origin(PREF_TIMELINE_TIME_ORIGIN, 0);
  ScopedPref clock(VAR_TRACE_CORE_CLOCK, 100000000);
  ScopedSeparators separators(0, 0);
  // The halt lies one step past the newest entry, the step being the gap of the two newest: 1000 +
  // (1000 - 990) = 1010. At 100 MHz a cycle is 10 ns, so entry 950 is 60 cycles, or 600 ns, before
  // the halt.
  FillTimedStore({1000, 990, 950, 900});  // halt at 1010: times -100, -200, -600, -1100 ns
  ASSERT_EQ(ITrace_CreateTimeRefs(), 0);
  // No reference at or before the row: the absolute time.
  EXPECT_EQ(CInstTraceText::GetTimestampValue(2, true, nullptr, TIMESTAMP_FORMAT_TIME), -600);
  // References are kept by time in picoseconds, not by position, so the row is converted before
  // the toggle.
  const I64 ref = ITrace_PosToTimePs(nullptr, 2);
  ASSERT_EQ(ITrace_ToggleTimeRef(ref, 0), 0);
  EXPECT_EQ(CInstTraceText::GetTimestampText(2, true, nullptr, TIMESTAMP_FORMAT_TIME),
            QStringLiteral("** REF **"));
  // Measured from the reference at position 2: 990 - 950 = 40 cycles, or 400 ns. Passing false as
  // the second argument ignores the reference and gives the time from the halt again.
  EXPECT_EQ(CInstTraceText::GetTimestampValue(1, true, nullptr, TIMESTAMP_FORMAT_TIME), 400);
  EXPECT_EQ(CInstTraceText::GetTimestampValue(1, true, nullptr, TIMESTAMP_FORMAT_CYCLES), 40);
  EXPECT_EQ(CInstTraceText::GetTimestampValue(1, false, nullptr, TIMESTAMP_FORMAT_TIME), -200);
  EXPECT_EQ(CInstTraceText::GetTimestampValue(3, true, nullptr, TIMESTAMP_FORMAT_TIME), -1100);  // before it
  // Nanoseconds come out as seconds with nine decimals.
  EXPECT_EQ(CInstTraceText::FormatTimestamp(-1100, false, TIMESTAMP_FORMAT_TIME),
            QStringLiteral("-0.000001100"));
  // With a reference the column holds "** REF **" even with timestamps off.
  EXPECT_EQ(CInstTraceText::CalcTimestampColumnWidth(1, 4, TIMESTAMP_FORMAT_OFF), 11);
  ITrace_FreeTimeRefs();
  ResetStore();
}

TEST(TraceText, TimestampColumnWidths) {
  ScopedPref origin(PREF_TIMELINE_TIME_ORIGIN, 0);
  ScopedPref clock(VAR_TRACE_CORE_CLOCK, 100000000);
  // The halt is extrapolated to 20000010, so the oldest entry, at 0, is the widest value the
  // column must hold.
  FillTimedStore({20000000, 19999990, 0});
  // Want is spelled out as a sum to show what each part adds. For the same eight digits a comma
  // adds 8 / 4 = 2 columns, a half space just one.
  struct CASE {
    I32 Format;
    U16 Separator;
    I32 Want;
  } cases[] = {
      {TIMESTAMP_FORMAT_INST_CNT, 0, 1 + 4 + 1},          // "3": 1 digit
      {TIMESTAMP_FORMAT_CYCLES, 0, 8 + 4 + 1 + 1},        // -20000010: 8 digits, negative
      {TIMESTAMP_FORMAT_CYCLES, ',', 8 + 2 + 4 + 1 + 1},  // w / 4 for other separators
      {TIMESTAMP_FORMAT_CYCLES, UTIL_HALF_SPACE, 8 + 1 + 4 + 1 + 1},
      {TIMESTAMP_FORMAT_TIME, 0, 13 + 2 + 1 + 1},
  };
  for (const CASE& c : cases) {
    // The cases vary the decimal separator alone; the hex one stays off.
    ScopedSeparators separators(0, c.Separator);
    EXPECT_EQ(CInstTraceText::CalcTimestampColumnWidth(1, 3, c.Format), c.Want)
        << c.Format << " " << c.Separator;
  }
  ResetStore();
}

TEST(TraceText, HeadersAndStatusBands) {
  ScopedPref origin(PREF_TIMELINE_TIME_ORIGIN, 0);
  ScopedPref clock(VAR_TRACE_CORE_CLOCK, 100000000);
  ScopedSeparators separators(0, 0);
  // Model instruction i stands for store position i - 1, as instruction 0 is the current-PC row.
  // The three newer rows are therefore positions -1 to 1 and the two older ones 2 and 3; the entry
  // at 800 has no row here.
  FillTimedStore({1000, 990, 950, 900, 800});
  CInstTraceModel model;
  model.SetFuncLookup(kFakeLookup);
  // Addresses in no function: the headers are named "<unknown>".
  const std::vector<U64> older = {kNoFunction, kNoFunction + 2};
  const std::vector<U64> newer = {kNoFunction + 4, kNoFunction + 6, kNoFunction + 8};
  // Chunks go in oldest first, and the last one appended becomes block 0, so header 0 below is the
  // chunk of three.
  model.AppendTraceChunk(2, older.data(), true, false, HR_BREAKPOINT, false);
  model.AppendTraceChunk(3, newer.data(), true, false, 6, false);
  // Count, and the duration from the newer neighbour of row 0 to the oldest row: store positions -2 and 1
  // (1020 and 990 cycles, the halt at 1010), then 1 and 3 (990 and 900).
  EXPECT_EQ(CInstTraceText::GetHeaderText(model, 0, TIMESTAMP_FORMAT_INST_CNT),
            QStringLiteral("<unknown> 3 "));
  EXPECT_EQ(CInstTraceText::GetHeaderText(model, 0, TIMESTAMP_FORMAT_CYCLES),
            QStringLiteral("<unknown> 30 cycles (3) "));
  EXPECT_EQ(CInstTraceText::GetHeaderText(model, 1, TIMESTAMP_FORMAT_TIME),
            QStringLiteral("<unknown> 900 ns (2) "));
  // The text of the older block joins two kinds: its own says why the CPU stopped, the newer
  // block's says how it went on. Kind 4 therefore reads "RunTo complete" as Older and "Running To"
  // as Newer.
  struct CASE {
    I32 Older, Newer;
    const char* Want;
  } cases[] = {
      {3, 1, "CPU halt at breakpoint, Resuming"}, {3, 6, "CPU halt at breakpoint, Single stepping"},
      {4, 9, "RunTo complete, Stepping out"},     {5, 4, "CPU halt at semihosting trap, Running To"},
      {1, 7, "CPU reset, Stepping into"},         {0, 8, "CPU halt, Stepping over"},
  };
  for (const CASE& c : cases) {
    CInstTraceModel m;
    m.SetFuncLookup(kFakeLookup);
    m.AppendTraceChunk(2, older.data(), true, false, c.Older, false);
    m.AppendTraceChunk(3, newer.data(), true, false, c.Newer, false);
    EXPECT_EQ(CInstTraceText::GetBlockStatusText(m, 1), QString::fromLatin1(c.Want));
    // The newest block has no newer neighbour to take the second half from, so it ends in
    // "Resuming" whatever its own kind is.
    EXPECT_TRUE(CInstTraceText::GetBlockStatusText(m, 0).endsWith(QStringLiteral(", Resuming")));
  }
  ResetStore();
}

}  // namespace
