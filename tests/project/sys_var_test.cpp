// The system-variable table: its rows against the ids of the foundation and the command table, its value
// types, text forms, lookups, changed set and the variables that live in the probe object.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <functional>

#include "commands/command_table.h"
#include "project/sys_var.h"
#include "target/device.h"

namespace {

// Each test leaves the variables and the probe fields behind them as it found them.
struct SysVarTest : ::testing::Test {
  // The three probe fields are kept by hand because SysVar_ResetToDefaults leaves them as they
  // are; without this a value written by one test would reach the next.
  void SetUp() override {
    CDevice* device = CDevice::GetInstance();
    speed = *device->GetTIFSpeedField();
    pos = *device->GetTIFScanChainPosField();
    len = *device->GetTIFScanChainLenField();
    SysVar_ResetToDefaults();
  }
  // Runs after a failed ASSERT as well, so a test that stops halfway still puts the probe fields
  // back.
  void TearDown() override {
    SysVar_ResetToDefaults();
    CDevice* device = CDevice::GetInstance();
    *device->GetTIFSpeedField() = speed;
    *device->GetTIFScanChainPosField() = pos;
    *device->GetTIFScanChainLenField() = len;
  }
  I32 speed = 0;
  U32 pos = 0, len = 0;
};

// Gives null for an id outside the table, and most callers use the result unchecked, so pass
// declared ids.
const SYS_VAR_INFO* Info(U32 id) { return SysVar_GetInfo(static_cast<int>(id)); }

QString Repeat(char c, int n) { return QString(n, QLatin1Char(c)); }

}  // namespace

// The ids are written twice, as the enumeration every layer uses and as the table's rows: both must agree
// name for name.
TEST_F(SysVarTest, RowsMatchTheDeclaredIds) {
  // The header is read from the source tree when the test runs, so the build must define
  // CORVANE_SOURCE_DIR as a string literal and the sources must be present.
  QFile header(QStringLiteral(CORVANE_SOURCE_DIR "/foundation/sys_var_ids.h"));
  ASSERT_TRUE(header.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(header.readAll());
  // Matches lines of the form name, equals sign, decimal number, comma. An id written in another
  // way, such as in hexadecimal or without its number, is passed over and makes the checks on
  // count fail.
  const QRegularExpression entry(QStringLiteral("^\\s*((?:VAR|PREF)_\\w+) = (\\d+),"),
                                 QRegularExpression::MultilineOption);
  int count = 0;
  // The counter doubles as the expected id: the ids have to start at 0 and rise by one in the
  // order of the header, without gaps or repeats.
  for (auto it = entry.globalMatch(text); it.hasNext(); ++count) {
    const QRegularExpressionMatch m = it.next();
    const int id = m.captured(2).toInt();
    EXPECT_EQ(id, count);
    const SYS_VAR_INFO* info = SysVar_GetInfo(id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Id, static_cast<U32>(id));
    EXPECT_EQ(SysVar_IndexOf(info), id);
    EXPECT_EQ(QLatin1String(info->Name), m.captured(1));
  }
  EXPECT_EQ(count, static_cast<int>(SYS_VAR_COUNT));
  EXPECT_EQ(SysVar_GetInfo(-1), nullptr);
  EXPECT_EQ(SysVar_GetInfo(SYS_VAR_COUNT), nullptr);
  // A copy of row 0 has the same content but another address. SysVar_IndexOf must go by the
  // address of the row, so the copy is not found.
  SYS_VAR_INFO stranger = *Info(0);
  EXPECT_EQ(SysVar_IndexOf(&stranger), -1);
}

// The shape of the whole table: dialog flags, type records, and defaults that the value lists allow.
TEST_F(SysVarTest, TableRowsAreConsistent) {
  // The ids of the rows that carry the dialog flag. Giving a row the flag, taking it away or
  // renumbering rows means changing this list as well.
  const QSet<U32> dialog = {0, 1, 2, 3, 4, 11, 16, 21, 39, 42, 43, 44};
  QSet<const SYS_VAR_TYPE*> types;
  for (U32 id = 0; id < SYS_VAR_COUNT; ++id) {
    const SYS_VAR_INFO* info = Info(id);
    SCOPED_TRACE(info->Name);
    EXPECT_EQ(info->DialogFlag, dialog.contains(id) ? 1 : 0);
    EXPECT_TRUE(
        QLatin1String(info->Name).startsWith(id < 45 ? QLatin1String("VAR_") : QLatin1String("PREF_")));
    EXPECT_GT(qstrlen(info->DisplayName), 0u);
    EXPECT_GT(qstrlen(info->Description), 0u);
    ASSERT_NE(info->Type, nullptr);
    // Collected by address, so rows that share a type record count once; the records themselves
    // are checked after the loop.
    types.insert(info->Type);

    const QString defaultText = QString::fromUtf8(info->DefaultText);
    // A selection's default has to be one of its own names, and names and codes must be equally
    // long because they belong together by position.
    if (SysVar_IsSelection(info)) {
      const QStringList names = SysVar_GetValueNames(info);
      EXPECT_TRUE(names.contains(defaultText)) << qPrintable(defaultText);
      EXPECT_EQ(names.size(), SysVar_GetValueCodes(info).size());
      if (id != VAR_TIF_SPEED) {
        EXPECT_EQ(SysVar_FormatValue(info), defaultText);  // the probe's own speed
      }
      continue;
    }
    // A variable that is no selection has no value names; its list holds the two bounds instead,
    // text variables included.
    EXPECT_TRUE(SysVar_GetValueNames(info).isEmpty());
    ASSERT_TRUE(QByteArray(info->ValueList).startsWith("SysVarMin="));
    if (SysVar_IsStringType(info)) {
      EXPECT_EQ(SysVar_FormatValue(info), defaultText);
      continue;
    }
    // Numbers: the default lies in the range, read unsigned where the type is unsigned.
    const QStringList bounds = QString::fromLatin1(info->ValueList)
                                   .remove(QStringLiteral("SysVarMin="))
                                   .split(QStringLiteral(",SysVarMax="));
    // Removing the first key and splitting at the second leaves the two numbers:
    // "SysVarMin=-100000,SysVarMax=100000" becomes "-100000" and "100000". Base 0 in the
    // conversions below also admits bounds written with 0x.
    ASSERT_EQ(bounds.size(), 2);
    if (QByteArray(info->Type->Name) == "signed int") {
      const qlonglong value = SysVar_GetDefault(info);
      EXPECT_GE(value, bounds[0].toLongLong(nullptr, 0));
      EXPECT_LE(value, bounds[1].toLongLong(nullptr, 0));
    } else {
      // SysVar_GetDefault returns a signed number, so a 64-bit default of all ones arrives as -1.
      // The cast turns it back into 18446744073709551615; compared as signed it would fall below a
      // minimum of 0.
      const qulonglong value = static_cast<qulonglong>(SysVar_GetDefault(info));
      bool ok = false;
      EXPECT_GE(value, bounds[0].toULongLong(&ok, 0));
      EXPECT_LE(value, bounds[1].toULongLong(&ok, 0));
      EXPECT_TRUE(ok);
    }
  }
  // Six records but five names: two different records are both called "unsigned int", which is why
  // the records are counted by address and the names apart.
  EXPECT_EQ(types.size(), 6);
  int unsignedInts = 0;
  QSet<QByteArray> names;
  for (const SYS_VAR_TYPE* type : types) {
    names.insert(type->Name);
    if (QByteArray(type->Name) == "unsigned int") ++unsignedInts;
    EXPECT_EQ(type->Release(nullptr), 0);
  }
  EXPECT_EQ(unsignedInts, 2);
  EXPECT_EQ(names, QSet<QByteArray>(
                       {"signed int", "unsigned int", "unsigned long long", "string", "string selection"}));
}

// Commands that set a variable take an argument of the variable's kind: a text for a string variable, a
// number for the others, unsigned for an unsigned one.
TEST_F(SysVarTest, CommandLinksPointAtVariablesOfTheirKind) {
  int links = 0;
  for (int id = 0; id < int(CMD_COUNT); ++id) {
    const CCommandEntry& entry = CmdTable_GetEntry(id);
    if (entry.SysVarId == CMD_NO_SYS_VAR) continue;
    ++links;
    const SYS_VAR_INFO* info = Info(entry.SysVarId);
    ASSERT_NE(info, nullptr) << id;
    SCOPED_TRACE(entry.Prototype.toStdString());
    // Takes what stands between the first opening bracket and the next closing one: a prototype
    // like "void F (int x)" leaves "int x". The check for a comma then makes sure there is no
    // second argument.
    const QString args = entry.Prototype.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    EXPECT_FALSE(args.contains(QLatin1Char(',')));
    const QByteArray type = info->Type->Name;
    // The order of the tests matters: a text argument is recognised first, then an unsigned one,
    // and what remains must belong to a selection or a signed variable.
    if (args.contains(QLatin1String("char*")) || args.contains(QLatin1String("char *")))
      EXPECT_EQ(type, "string");
    else if (args.contains(QLatin1String("unsigned")))
      EXPECT_EQ(type, "unsigned int");
    else
      EXPECT_TRUE(type == "string selection" || type == "signed int") << type.constData();
  }
  // The exact number keeps the loop from passing with nothing checked; a new command linked to a
  // variable has to raise it.
  EXPECT_EQ(links, 7);
}

TEST_F(SysVarTest, IntegerValuesStartAsTheDefaults) {
  // Values are held as signed 64-bit numbers, so an unsigned 64-bit variable with all bits set is
  // listed as -1.
  struct {
    U32 id;
    I64 value;
  } cases[] = {
      {VAR_ACCESS_WIDTH, 0},
      {VAR_BREAK_AT_THIS_PC, -1},  // all ones
      {VAR_STARTUP_COMPLETION_PC, -1},
      {VAR_RESET_MODE, 1},
      {VAR_TRACE_PORT_WIDTH, 4},
      {VAR_TRACE_PORT_DELAY_0, 2000},
      {VAR_TRACE_CORE_CLOCK, 100000000},
      {VAR_DASM_FLAGS, 10},
      {VAR_SWO_PORTMASK, 1},
      {PREF_TAB_SPACING, 2},
      {PREF_TERMINAL_EOL_FORMAT, 1},  // "Unix format (LF)"
      {PREF_TIMELINE_WHEEL_MODE, 0},
      {PREF_AUTO_CREATE_DIR_PATHS, 1},
      {PREF_MAX_STRUCT_DEPTH, 3},
      {PREF_DATA_SAMPLING_DATA_LIMIT, 16000},
      {PREF_MAX_POWER_SAMPLES, 10000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SysVar_GetName(static_cast<I32>(c.id)).toStdString());
    // Preset to a number that no case expects, so a getter that returns true without storing
    // anything is noticed.
    I64 value = 12345;
    ASSERT_TRUE(SysVar_GetIntValue(static_cast<I32>(c.id), &value));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(SysVar_GetDefault(Info(c.id)), c.value);
  }
  EXPECT_EQ(SysVar_GetText(Info(VAR_BREAK_AT_THIS_SYMBOL)), QStringLiteral("main"));
  EXPECT_EQ(SysVar_GetText(Info(VAR_MEM_ZONE_RUNNING)), QStringLiteral("Default"));
  EXPECT_EQ(SysVar_GetText(Info(VAR_TRACE_FILE_PATH)), QString());
  // One variable goes through all three refused calls, for a text variable and for ids on both
  // sides of the table, and must still hold its first value at the end.
  I64 untouched = 12345;
  EXPECT_FALSE(SysVar_GetIntValue(VAR_BREAK_AT_THIS_SYMBOL, &untouched));  // a text variable
  EXPECT_FALSE(SysVar_GetIntValue(-1, &untouched));
  EXPECT_FALSE(SysVar_GetIntValue(SYS_VAR_COUNT, &untouched));
  EXPECT_EQ(untouched, 12345);
}

// Lookups, value texts and parse results, each case an operation and the text of what it gives.
TEST_F(SysVarTest, LookupsTextsAndParseResults) {
  auto find = [](const char* text) { return QString::number(SysVar_FindId(QString::fromUtf8(text))); };
  // Gives the value and the ok flag in one text, as in "2 ok" or "-1 failed". Nothing is stored in
  // the variable.
  auto valueText = [](U32 id, const char* text) {
    bool ok = false;
    const I64 value = SysVar_ParseValueText(Info(id), QString::fromUtf8(text), &ok);
    return QStringLiteral("%1 %2").arg(value).arg(ok ? "ok" : "failed");
  };
  // Parses into a variable and gives the result code and the variable's text afterwards.
  auto parse = [](U32 id, const QString& text) {
    // The text after the result code shows whether the value survived: "-3 2000" is a parse
    // refused as out of range with the default 2000 still in place, and "0 -100000" one that was
    // stored.
    const int result = SysVar_ParseValue(Info(id), text.toUtf8().constData(), false);
    return QStringLiteral("%1 %2").arg(result).arg(SysVar_FormatValue(Info(id)));
  };
  // Stores the number without looking at the result, so that codes without a name and numbers
  // outside the range can be formatted as well.
  auto setAndFormat = [](U32 id, I64 value) {
    SysVar_SetValue(Info(id), value);
    return SysVar_FormatValue(Info(id));
  };
  // The operation is kept as a function and not as its result, so it runs in the loop below, after
  // the reset, and not while the table is built.
  struct CASE {
    const char* what;
    std::function<QString()> actual;
    QString expected;
  };
  // For selections a code wins over a position. Trace port width has the codes 1, 2 and 4: "0" is
  // no code, so it is taken as position 0 and gives 1, while "2" is a code and gives 2, not the 4
  // found at position 2. In the case with 99 bytes the expected 101 is the length of "0 " plus the
  // text.
  const CASE cases[] = {
      {"id as decimal", [&] { return find("5"); }, "5"},
      {"id as hexadecimal", [&] { return find("0x10"); }, "16"},
      {"name in mixed case", [&] { return find("vAr_CoNnEcT_mOdE"); }, "12"},
      {"legacy name", [&] { return find("PREF_SHOW_SIDEBAR_SRC"); }, "76"},
      {"legacy name of a 64-bit preference", [&] { return find("PREF_DATA_GRAPH_DATA_LIMIT"); }, "55"},
      {"legacy names match exactly", [&] { return find("pref_show_sidebar_src"); }, "-1"},
      {"one past the last id", [&] { return find("122"); }, "-1"},
      {"unknown name", [&] { return find("VAR_NO_SUCH_THING"); }, "-1"},

      {"selection name in any case", [&] { return valueText(VAR_CONNECT_MODE, "attach TO running PROGRAM"); },
       "1 ok"},
      {"selection code", [&] { return valueText(VAR_CONNECT_MODE, "2"); }, "2 ok"},
      {"neither code nor position", [&] { return valueText(VAR_CONNECT_MODE, "3"); }, "-1 failed"},
      {"a number below the name count is a position", [&] { return valueText(VAR_TRACE_PORT_WIDTH, "0"); },
       "1 ok"},
      {"a code before a position", [&] { return valueText(VAR_TRACE_PORT_WIDTH, "2"); }, "2 ok"},
      {"script constant naming a code", [&] { return valueText(VAR_TRACE_SOURCE, "TRACE_SOURCE_SWO"); },
       "3 ok"},
      {"speed with its unit", [&] { return valueText(VAR_SWO_SPEED, "4 MHz"); }, "4000000 ok"},
      {"speed as a script constant", [&] { return valueText(VAR_SWO_SPEED, "FREQ_2_KHZ"); }, "2000 ok"},
      {"all 64 bits of an unsigned number",
       [&] { return valueText(VAR_BREAK_AT_THIS_PC, "0xFFFFFFFFFFFFFFFF"); }, "-1 ok"},
      {"no number at all", [&] { return valueText(VAR_SWO_PORTMASK, "lots"); }, "0 failed"},

      {"negative into unsigned", [&] { return parse(VAR_SWO_PORTMASK, "-5"); }, "-2 1"},
      {"hexadecimal prefix without digits", [&] { return parse(VAR_SWO_PORTMASK, "0x"); }, "-4 1"},
      {"blank only", [&] { return parse(VAR_TRACE_PORT_DELAY_0, " "); }, "-4 2000"},
      {"above the range", [&] { return parse(VAR_TRACE_PORT_DELAY_0, "100001"); }, "-3 2000"},
      {"far above the range, no wrap", [&] { return parse(VAR_TRACE_PORT_DELAY_0, "99999999999999999999"); },
       "-3 2000"},
      {"lowest bound", [&] { return parse(VAR_TRACE_PORT_DELAY_0, "-100000"); }, "0 -100000"},
      {"blanks after the sign, text after the digits",
       [&] { return parse(VAR_TRACE_PORT_DELAY_1, "- 12ps"); }, "0 -12"},
      {"unsigned hexadecimal", [&] { return parse(VAR_SWO_PORTMASK, "0xFFFFFFFF"); }, "0 4294967295"},
      {"unsigned above its range", [&] { return parse(PREF_MAX_STRUCT_DEPTH, "101"); }, "-3 3"},
      {"interface speed with unit", [&] { return parse(VAR_SWO_CPU_SPEED, "72 MHz"); }, "0 72 MHz"},
      {"unreadable interface speed", [&] { return parse(VAR_SWO_CPU_SPEED, "fast"); }, "-3 Automatic"},
      {"64-bit hexadecimal", [&] { return parse(VAR_TRACE_CORE_CLOCK, "0x10"); }, "0 16"},
      {"64-bit refuses words", [&] { return parse(VAR_TRACE_CORE_CLOCK, "fast"); }, "-1 100000000"},
      {"selection by quoted name", [&] { return parse(VAR_RESET_MODE, "\"Reset & Run\""); }, "0 Reset & Run"},
      {"selection by code", [&] { return parse(PREF_TIMELINE_WHEEL_MODE, "4"); }, "0 Zoom Y-Axis"},
      {"selection refuses an unknown name", [&] { return parse(VAR_RESET_MODE, "Reset & Dance"); },
       "-1 Reset & Break At Symbol"},
      {"99 bytes fit a text",
       [&] { return QString::number(parse(VAR_TRACE_FILE_PATH, Repeat('a', 99)).size()); }, "101"},
      {"100 bytes do not", [&] { return parse(VAR_BREAK_AT_THIS_SYMBOL, Repeat('b', 100)); }, "-1 main"},
      {"101 bytes do not", [&] { return parse(VAR_BREAK_AT_THIS_SYMBOL, Repeat('b', 101)); }, "-1 main"},

      {"code no name stands for shows a speed", [&] { return setAndFormat(VAR_ACCESS_WIDTH, 3); }, "3 Hz"},
      {"interface speed between named ones", [&] { return setAndFormat(VAR_TIF_SPEED, 4000); }, "4 kHz"},
      {"adaptive interface speed", [&] { return setAndFormat(VAR_TIF_SPEED, 0xFFFF); }, "Adaptive Speed"},
      {"out of range shows a speed", [&] { return setAndFormat(VAR_TRACE_PORT_DELAY_2, 200000); }, "200 kHz"},
      {"names out of code order", [&] { return setAndFormat(PREF_TIMELINE_WHEEL_MODE, 3); }, "Scroll Y-Axis"},
      {"64-bit all ones", [&] { return SysVar_FormatValue(Info(VAR_BREAK_AT_THIS_PC)); },
       "18446744073709551615"},
      {"high speed name", [&] { return setAndFormat(VAR_HSS_SPEED, 1000000); }, "max"},

      {"range of a signed variable", [&] { return SysVar_GetRangeText(Info(VAR_TRACE_PORT_DELAY_0)); },
       "-100000 - 100000"},
      {"range of a 64-bit variable", [&] { return SysVar_GetRangeText(Info(VAR_BREAK_AT_THIS_PC)); },
       "0 - 18446744073709551615"},
      {"range of an unsigned variable", [&] { return SysVar_GetRangeText(Info(PREF_SESSION_SAVE_FLAGS)); },
       "0 - 4294967295"},
      {"range of codes out of order", [&] { return SysVar_GetRangeText(Info(PREF_TIMELINE_WHEEL_MODE)); },
       "0 - 4"},
      {"range of interface speeds", [&] { return SysVar_GetRangeText(Info(VAR_TIF_SPEED)); }, "0 - 50000000"},
  };
  for (const CASE& c : cases) {
    // Each case starts from the defaults, as many of them write to the same few variables. The
    // interface speed is not covered by this reset; what its cases write stays in the probe field
    // until TearDown.
    SysVar_ResetToDefaults();
    EXPECT_EQ(c.actual(), c.expected) << c.what;
  }
  EXPECT_EQ(SysVar_FormatValue(nullptr), QString());
  EXPECT_EQ(SysVar_ParseValue(nullptr, "1", false), -1);
  EXPECT_EQ(SysVar_ParseValue(Info(VAR_SWO_PORTMASK), nullptr, false), -1);
}

// Formatting a value other than the current one shows it without storing it or marking the variable.
TEST_F(SysVarTest, FormattingAnotherValueChangesNothing) {
  // The form with a second argument formats that number by the variable's type and names; the
  // checks below make sure the current value is still the default.
  const SYS_VAR_INFO* reset = Info(VAR_RESET_MODE);
  EXPECT_EQ(SysVar_FormatValue(reset, 2), QStringLiteral("Reset & Run"));
  EXPECT_EQ(SysVar_FormatValue(Info(VAR_TRACE_CORE_CLOCK), 5), QStringLiteral("5"));
  EXPECT_EQ(SysVar_FormatValue(Info(VAR_TIF_SPEED), 2000000), QStringLiteral("2 MHz"));
  EXPECT_EQ(SysVar_GetValue(reset), 1);
  EXPECT_EQ(SysVar_GetValue(Info(VAR_TRACE_CORE_CLOCK)), 100000000);
  // Goes through the whole table and not just the three variables used, so a mark set on the wrong
  // row would show too. SetUp's reset has cleared all marks beforehand.
  for (U32 id = 0; id < SYS_VAR_COUNT; ++id) EXPECT_FALSE(SysVar_WasChanged(Info(id))) << id;
}

TEST_F(SysVarTest, ChangedSetAndSavedValues) {
  const SYS_VAR_INFO* depth = Info(PREF_CALLSTACK_DEPTH_LIMIT);
  const SYS_VAR_INFO* delay = Info(VAR_TRACE_PORT_DELAY_3);
  // Without the third argument just the current value changes and the saved one keeps the default
  // 50; with true, as further down, both take the new value.
  EXPECT_EQ(SysVar_SetValue(depth, 7), 0);
  EXPECT_TRUE(SysVar_WasChanged(depth));
  EXPECT_EQ(SysVar_GetValue(depth), 7);
  EXPECT_EQ(SysVar_GetSavedValue(depth), 50);  // only the current value
  EXPECT_TRUE(SysVar_IsNonDefault(depth));
  EXPECT_EQ(SysVar_SetValue(depth, 8, true), 0);
  EXPECT_EQ(SysVar_GetSavedValue(depth), 8);

  // A failed parse changes no value but still counts as a change.
  EXPECT_EQ(SysVar_ParseValue(delay, "abc", true), -4);
  EXPECT_TRUE(SysVar_WasChanged(delay));
  // The mark and the comparison are separate: after the failed parse the variable counts as
  // changed although its value still equals the default.
  EXPECT_FALSE(SysVar_IsNonDefault(delay));
  EXPECT_EQ(SysVar_ParseValue(delay, "-7", true), 0);
  EXPECT_EQ(SysVar_GetValue(delay), -7);  // signed values widen with their sign
  EXPECT_EQ(SysVar_GetSavedValue(delay), -7);

  const SYS_VAR_INFO* symbol = Info(VAR_BREAK_AT_THIS_SYMBOL);
  EXPECT_EQ(SysVar_ParseValue(symbol, "Reset_Handler", false), 0);
  EXPECT_TRUE(SysVar_IsNonDefault(symbol));
  // Text variables are set by parsing; a number for one is refused, as is a null record.
  EXPECT_EQ(SysVar_SetValue(symbol, 1), -1);  // a text variable
  EXPECT_EQ(SysVar_SetValue(nullptr, 1), -1);

  // Sets the mark by id alone, with no new value, so this also checks that the reset clears marks
  // that did not come from a change.
  SysVar_SetChanged(VAR_CONNECT_MODE, 1);
  EXPECT_TRUE(SysVar_WasChanged(Info(VAR_CONNECT_MODE)));
  // The reset has to undo three things: the marks, the current values and the saved values, the
  // last seen in the delay going from -7 back to 2000.
  SysVar_ResetToDefaults();
  for (U32 id = 0; id < SYS_VAR_COUNT; ++id) EXPECT_FALSE(SysVar_WasChanged(Info(id))) << id;
  EXPECT_EQ(SysVar_GetValue(depth), 50);
  EXPECT_EQ(SysVar_GetSavedValue(delay), 2000);
  EXPECT_EQ(SysVar_GetText(symbol), QStringLiteral("main"));
  EXPECT_FALSE(SysVar_IsNonDefault(symbol));
}

// The interface speed and the scan-chain variables are the probe object's fields: writes go straight
// through in both directions, and a reset never copies the defaults over them.
TEST_F(SysVarTest, ProbeBoundVariablesAreTheProbeFields) {
  CDevice* device = CDevice::GetInstance();
  // The fields differ in type, the speed being signed and the scan-chain values unsigned, so each
  // case brings its own reader and writer working on 64-bit numbers.
  struct {
    U32 id;
    std::function<I64()> field;
    std::function<void(I64)> setField;
  } cases[] = {
      {VAR_TIF_SPEED, [&] { return I64(*device->GetTIFSpeedField()); },
       [&](I64 v) { *device->GetTIFSpeedField() = I32(v); }},
      {VAR_TIF_SCAN_CHAIN_POS, [&] { return I64(*device->GetTIFScanChainPosField()); },
       [&](I64 v) { *device->GetTIFScanChainPosField() = U32(v); }},
      {VAR_TIF_SCAN_CHAIN_LEN, [&] { return I64(*device->GetTIFScanChainLenField()); },
       [&](I64 v) { *device->GetTIFScanChainLenField() = U32(v); }},
  };
  for (const auto& c : cases) {
    const SYS_VAR_INFO* info = Info(c.id);
    SCOPED_TRACE(info->Name);
    ASSERT_EQ(SysVar_ParseValue(info, "4000000", false), 0);
    EXPECT_EQ(c.field(), 4000000);
    // Written past the variable functions, straight into the probe object: SysVar_GetValue must
    // read the field itself and not a copy kept from the parse.
    c.setField(12345);
    EXPECT_EQ(SysVar_GetValue(info), 12345);
    // 12345 differs from the default of 0 checked below, so a reset that wrote the default into
    // the field would be noticed.
    SysVar_ResetToDefaults();
    EXPECT_EQ(c.field(), 12345);
    EXPECT_EQ(SysVar_GetDefault(info), 0);
    // Leaves the field at a known 0. The check after the loop relies on it: the refused scan-chain
    // length must leave that 0 standing.
    c.setField(0);
  }
  EXPECT_EQ(SysVar_ParseValue(Info(VAR_TIF_SCAN_CHAIN_LEN), "1000000001", false), -3);
  EXPECT_EQ(*device->GetTIFScanChainLenField(), 0u);
}

TEST_F(SysVarTest, ValueListsGiveNamesAndCodes) {
  const SYS_VAR_INFO* width = Info(VAR_TRACE_PORT_WIDTH);
  EXPECT_EQ(SysVar_GetValueNames(width), QStringList({"1 bit", "2 bit", "4 bit"}));
  EXPECT_EQ(SysVar_GetValueCodes(width), QList<I64>({1, 2, 4}));
  // For a range the codes are its two bounds, lowest first, although it has no names to go with
  // them.
  EXPECT_EQ(SysVar_GetValueCodes(Info(VAR_TRACE_PORT_DELAY_0)), QList<I64>({-100000, 100000}));
  EXPECT_EQ(SysVar_GetValueCodes(Info(VAR_TIF_SPEED)).at(1), 0xFFFF);  // "Adaptive Speed=0xFFFF"
  EXPECT_EQ(SysVar_GetValueNames(Info(VAR_HSS_SPEED)).last(), QStringLiteral("max"));
  EXPECT_EQ(SysVar_GetValueCodes(Info(VAR_HSS_SPEED)).last(), 1000000);

  EXPECT_EQ(SysVar_GetValueName(VAR_CONNECT_MODE, 1), QStringLiteral("Attach to Running Program"));
  EXPECT_EQ(SysVar_GetValueName(VAR_CONNECT_MODE, 3), QString());
  // 100000 is one of the codes this variable reports, being its upper bound, yet it must not be
  // given a name.
  EXPECT_EQ(SysVar_GetValueName(VAR_TRACE_PORT_DELAY_0, 100000), QString());  // a range names nothing
  EXPECT_EQ(SysVar_GetName(PREF_TRACE_SYNC_WITH_CODE), QStringLiteral("PREF_TRACE_SYNC_WITH_CODE"));
  EXPECT_EQ(SysVar_GetName(SYS_VAR_COUNT), QString());
}

// A record built by hand with lists the table never holds: items without codes, negative codes, and lists
// that do not read.
TEST_F(SysVarTest, ValueListsOfHandMadeRecords) {
  // The copied row keeps the real type functions, but its current and saved values are pointed at
  // these locals, so the variable in the table is not touched.
  SYS_VAR_VALUE current = {}, saved = {};
  SYS_VAR_INFO info = *Info(VAR_ACCESS_WIDTH);
  info.Current = &current;
  info.Saved = &saved;
  auto format = [&](const char* list, U32 code) {
    info.ValueList = list;
    current.Unsigned = code;
    // Cleared first, so that a format call that fails without writing gives an empty text after
    // its result code.
    char buffer[100] = {};
    const int result = info.Type->Format(&info, &current, buffer, sizeof buffer);
    return QStringLiteral("%1 %2").arg(result).arg(QLatin1String(buffer));
  };
  // An item without a code takes the one before plus one, starting at 0: a is 0, b is 1, c is set
  // to 7 and d becomes 8.
  EXPECT_EQ(format("a,b,c=7,d", 1), QStringLiteral("0 b"));
  EXPECT_EQ(format("a,b,c=7,d", 8), QStringLiteral("0 d"));
  EXPECT_EQ(format("a=-3,b", 1), QStringLiteral("0 b"));  // a negative code counts on from 0
  // One unreadable code spoils the whole list and gives -4, while a list that reads but has no
  // item for the value gives -2.
  EXPECT_EQ(format("a=1,b=x", 2), QStringLiteral("-4 "));
  EXPECT_EQ(format("a=1,b=2", 3), QStringLiteral("-2 "));
  // Blanks around the number are skipped, but those around the name belong to it: the expected
  // text is the result 0, a blank, and then the name with a blank on either side.
  EXPECT_EQ(format(" a = 0x10 ,b", 16), QStringLiteral("0  a "));

  info = *Info(VAR_TRACE_PORT_DELAY_0);
  info.Current = &current;
  info.Saved = &saved;
  current.Signed = 5;
  // The current value stays 5 throughout and just the list changes, so each result below comes
  // from how the range is read.
  auto formatSigned = [&](const char* list) {
    info.ValueList = list;
    char buffer[100] = {};
    const int result = info.Type->Format(&info, &current, buffer, sizeof buffer);
    return QStringLiteral("%1 %2").arg(result).arg(QLatin1String(buffer));
  };
  // The keys are found in any letter case and a blank before the number is accepted, which gives a
  // range of -16 to 10 with 5 inside it.
  EXPECT_EQ(formatSigned("sysvarmin=-16,SYSVARMAX= 10"), QStringLiteral("0 5"));
  // Outside the range the buffer gets a message in place of the bare value, so the result code
  // must be looked at before the text is used.
  EXPECT_EQ(formatSigned("SysVarMin=0,SysVarMax=4"),
            QStringLiteral("-3 Value 5 is out of range (Min: 0, Max: 4)"));
  // Three ranges that do not read: a hexadecimal number with a minus sign, a semicolon between the
  // parts, and a letter after the last digit. The value is still written, followed by a note that
  // it could not be checked.
  EXPECT_EQ(formatSigned("SysVarMin=-0x10,SysVarMax=4"), QStringLiteral("-4 5 (Could not check range)."));
  EXPECT_EQ(formatSigned("SysVarMin=0;SysVarMax=4"), QStringLiteral("-4 5 (Could not check range)."));
  EXPECT_EQ(formatSigned("SysVarMin=0,SysVarMax=4x"), QStringLiteral("-4 5 (Could not check range)."));
  EXPECT_EQ(info.Type->Parse(&info, true, "3"), -4);  // the range still does not read
  EXPECT_EQ(current.Signed, 5);
  // With a readable range the same text is accepted, and the true passed to Parse stores the
  // number in the saved value as well as the current one.
  info.ValueList = "SysVarMin=0,SysVarMax=10";
  EXPECT_EQ(info.Type->Parse(&info, true, "3"), 0);
  EXPECT_EQ(current.Signed, 3);
  EXPECT_EQ(saved.Signed, 3);
}
