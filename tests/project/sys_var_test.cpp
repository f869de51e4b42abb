// The system-variable table: its rows against the ids of the foundation, its defaults and value lists.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "project/sys_var.h"

namespace {

struct SysVarTest : ::testing::Test {
  void TearDown() override { SysVar_ResetToDefaults(); }
};

}  // namespace

// The ids are written twice, as the enumeration every layer uses and as the table's rows: both must agree
// name for name.
TEST_F(SysVarTest, RowsMatchTheDeclaredIds) {
  QFile header(QStringLiteral(CORVANE_SOURCE_DIR "/foundation/sys_var_ids.h"));
  ASSERT_TRUE(header.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(header.readAll());
  const QRegularExpression entry(QStringLiteral("^\\s*((?:VAR|PREF)_\\w+) = (\\d+),"),
                                 QRegularExpression::MultilineOption);
  int count = 0;
  for (auto it = entry.globalMatch(text); it.hasNext(); ++count) {
    const QRegularExpressionMatch m = it.next();
    const int id = m.captured(2).toInt();
    EXPECT_EQ(id, count);
    const SYS_VAR_INFO* info = SysVar_GetInfo(id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Id, static_cast<U32>(id));
    EXPECT_EQ(QLatin1String(info->Name), m.captured(1));
  }
  EXPECT_EQ(count, static_cast<int>(SYS_VAR_COUNT));
  EXPECT_EQ(SysVar_GetInfo(-1), nullptr);
  EXPECT_EQ(SysVar_GetInfo(SYS_VAR_COUNT), nullptr);
}

// Every selection's default names one of its values, and every list reads.
TEST_F(SysVarTest, DefaultsAreValuesOfTheirLists) {
  for (U32 id = 0; id < SYS_VAR_COUNT; ++id) {
    const SYS_VAR_INFO* info = SysVar_GetInfo(static_cast<int>(id));
    SCOPED_TRACE(info->Name);
    if (SysVar_IsSelection(info)) {
      const QStringList names = SysVar_GetValueNames(info);
      EXPECT_TRUE(names.contains(QString::fromUtf8(info->DefaultText)));
      EXPECT_EQ(names.size(), SysVar_GetValueCodes(info).size());
    } else {
      EXPECT_TRUE(SysVar_GetValueNames(info).isEmpty());
      EXPECT_EQ(SysVar_GetValueCodes(info).size(), 2);  // a range
    }
  }
}

TEST_F(SysVarTest, IntegerValuesStartAsTheDefaults) {
  struct {
    U32 id;
    I64 value;
  } cases[] = {
      {VAR_ACCESS_WIDTH, 0},
      {VAR_BREAK_AT_THIS_PC, -1},  // all ones
      {VAR_RESET_MODE, 1},
      {VAR_TIF_SPEED, 0},  // "Auto Speed"
      {VAR_TRACE_PORT_WIDTH, 4},
      {VAR_TRACE_PORT_DELAY_0, 2000},  //
      {VAR_TRACE_CORE_CLOCK, 100000000},
      {VAR_DASM_FLAGS, 10},  //
      {PREF_TAB_SPACING, 2},
      {PREF_TERMINAL_EOL_FORMAT, 1},  // "Unix format (LF)"
      {PREF_TIMELINE_WHEEL_MODE, 0},
      {PREF_AUTO_CREATE_DIR_PATHS, 1},  //
      {PREF_MAX_STRUCT_DEPTH, 3},
      {PREF_DATA_SAMPLING_DATA_LIMIT, 16000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SysVar_GetName(static_cast<I32>(c.id)).toStdString());
    I64 value = 12345;
    ASSERT_TRUE(SysVar_GetIntValue(static_cast<I32>(c.id), &value));
    EXPECT_EQ(value, c.value);
  }
  I64 untouched = 12345;
  EXPECT_FALSE(SysVar_GetIntValue(VAR_BREAK_AT_THIS_SYMBOL, &untouched));  // a text variable
  EXPECT_FALSE(SysVar_GetIntValue(-1, &untouched));
  EXPECT_FALSE(SysVar_GetIntValue(SYS_VAR_COUNT, &untouched));
  EXPECT_EQ(untouched, 12345);
}

TEST_F(SysVarTest, ValueListsGiveNamesAndCodes) {
  const SYS_VAR_INFO* width = SysVar_GetInfo(VAR_TRACE_PORT_WIDTH);
  EXPECT_EQ(SysVar_GetValueNames(width), QStringList({"1 bit", "2 bit", "4 bit"}));
  EXPECT_EQ(SysVar_GetValueCodes(width), QList<I64>({1, 2, 4}));
  EXPECT_EQ(SysVar_GetValueCodes(SysVar_GetInfo(VAR_TRACE_PORT_DELAY_0)), QList<I64>({-100000, 100000}));
  EXPECT_EQ(SysVar_GetValueCodes(SysVar_GetInfo(VAR_TIF_SPEED)).at(1), 0xFFFF);  // "Adaptive Speed=0xFFFF"

  EXPECT_EQ(SysVar_GetValueName(VAR_CONNECT_MODE, 1), QStringLiteral("Attach to Running Program"));
  EXPECT_EQ(SysVar_GetValueName(VAR_CONNECT_MODE, 3), QString());
  EXPECT_EQ(SysVar_GetValueName(VAR_TRACE_PORT_DELAY_0, 100000), QString());  // a range names nothing
  EXPECT_EQ(SysVar_GetName(PREF_TRACE_SYNC_WITH_CODE), QStringLiteral("PREF_TRACE_SYNC_WITH_CODE"));
  EXPECT_EQ(SysVar_GetName(SYS_VAR_COUNT), QString());
}

TEST_F(SysVarTest, SetValueAndReset) {
  const SYS_VAR_INFO* depth = SysVar_GetInfo(PREF_CALLSTACK_DEPTH_LIMIT);
  EXPECT_EQ(SysVar_SetValue(depth, 7), 0);
  I64 value = 0;
  ASSERT_TRUE(SysVar_GetIntValue(PREF_CALLSTACK_DEPTH_LIMIT, &value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(SysVar_SetValue(SysVar_GetInfo(VAR_MEM_ZONE_RUNNING), 1), -1);  // a text variable
  EXPECT_EQ(SysVar_SetValue(nullptr, 1), -1);
  SysVar_ResetToDefaults();
  ASSERT_TRUE(SysVar_GetIntValue(PREF_CALLSTACK_DEPTH_LIMIT, &value));
  EXPECT_EQ(value, 50);
}
