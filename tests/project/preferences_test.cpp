// Preferences through the real settings store: the INI file the platform keeps for the program, read and
// written by Python's own INI reader.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "foundation/app_data.h"
#include "project/sys_var.h"
#include "python_runner.h"

namespace {

// The settings store finds its folder once per process, so the folder is set before any test runs.
class ConfigHomeEnvironment : public ::testing::Environment {
 public:
  // Qt looks up its per-user settings folder through XDG_CONFIG_HOME, so redirecting it keeps the
  // tests away from the settings of whoever runs them.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
  }
  // Reads the variable back instead of m_dir because the function is static. It gives the right
  // path only after SetUp has set the variable.
  static QString StorePath() {
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/TARVEX/Corvane.conf";
  }

 private:
  QTemporaryDir m_dir;
};

// Registering from a static initialiser puts the environment in place before the tests start.
// googletest owns the object and deletes it, so nothing here frees it.
[[maybe_unused]] ::testing::Environment* const g_configHome =
    ::testing::AddGlobalTestEnvironment(new ConfigHomeEnvironment);

// AppData, the variables and the store file outlive a single test, so both tests start from an
// empty AppData, no file and default values.
struct PreferencesTest : ::testing::Test {
  void SetUp() override {
    AppData.clear();
    QFile::remove(ConfigHomeEnvironment::StorePath());
    SysVar_ResetToDefaults();
  }
  void TearDown() override {
    AppData.clear();
    SysVar_ResetToDefaults();
  }
};

const SYS_VAR_INFO* Info(U32 id) { return SysVar_GetInfo(static_cast<int>(id)); }

// Start-up as the main window does it: the store into AppData, defaults, then the preferences.
void StartUp() {
  // Emptied first, so that a value found afterwards must have come from the file. The defaults go
  // in before the preferences: an entry that is missing or unreadable then keeps its default,
  // while the reverse order would wipe the loaded values.
  AppData.clear();
  AppData_Load();
  SysVar_ResetToDefaults();
  SysVar_LoadPreferences();
}

}  // namespace

TEST_F(PreferencesTest, SavedValuesReachTheStoreUnderTheirNames) {
  ASSERT_EQ(SysVar_SetValue(Info(PREF_SHOW_TOOLTIPS), 0, true), 0);  // default 1
  ASSERT_EQ(SysVar_ParseValue(Info(PREF_TAB_SPACING), "4", true), 0);
  // 5000000000 is above 2^32, so a step that kept 32 bits would give 705032704 instead.
  ASSERT_EQ(SysVar_SetValue(Info(PREF_MAX_POWER_SAMPLES), 5000000000LL, true), 0);
  ASSERT_EQ(SysVar_SetValue(Info(PREF_TERMINAL_DATA_LIMIT), 0xFFFFFFFFLL, true), 0);
  ASSERT_EQ(SysVar_ParseValue(Info(PREF_TIMELINE_WHEEL_MODE), "Zoom Y-Axis", true), 0);
  // Changed for this run only: the store keeps the saved value.
  ASSERT_EQ(SysVar_SetValue(Info(PREF_CALLSTACK_DEPTH_LIMIT), 77, false), 0);
  // Id 45 is a project variable despite its name: never stored.
  ASSERT_EQ(SysVar_ParseValue(Info(PREF_ASK_MAX_SYM_MEMBERS), "no", true), 0);
  SysVar_SavePreferences();
  ASSERT_TRUE(AppData_Save());
  ASSERT_TRUE(QFileInfo::exists(ConfigHomeEnvironment::StorePath()));

  // The expected store text of the variables touched above. The call-stack limit is listed with
  // its saved 50, not with the 77 set for this run.
  const QHash<U32, QString> edited = {
      {PREF_SHOW_TOOLTIPS, "0"},
      {PREF_TAB_SPACING, "4"},
      {PREF_MAX_POWER_SAMPLES, "5000000000"},
      {PREF_TERMINAL_DATA_LIMIT, "4294967295"},
      {PREF_TIMELINE_WHEEL_MODE, "4"},
      {PREF_CALLSTACK_DEPTH_LIMIT, "50"},
  };
  QStringList args = {ConfigHomeEnvironment::StorePath(),
                      QStringLiteral(CORVANE_SOURCE_DIR "/foundation/sys_var_ids.h")};
  // Builds Name=value for the stored ids, with the default where nothing was edited, so unchanged
  // variables are checked too.
  for (U32 id = SYS_VAR_FIRST_STORED; id < SYS_VAR_COUNT; ++id)
    args << QStringLiteral("%1=%2").arg(QLatin1String(Info(id)->Name),
                                        edited.value(id, QString::number(SysVar_GetDefault(Info(id)))));
  QString output;
  EXPECT_EQ(
      RunPythonCheck(QStringLiteral("prefs_store.py"), QStringList{QStringLiteral("check")} + args, &output),
      0)
      << qPrintable(output);

  // And back: the saved values, the 64-bit one whole.
  StartUp();
  EXPECT_EQ(SysVar_GetValue(Info(PREF_SHOW_TOOLTIPS)), 0);
  EXPECT_EQ(SysVar_GetValue(Info(PREF_MAX_POWER_SAMPLES)), 5000000000LL);
  EXPECT_EQ(SysVar_GetValue(Info(PREF_TERMINAL_DATA_LIMIT)), 0xFFFFFFFFLL);
  EXPECT_EQ(SysVar_GetValue(Info(PREF_CALLSTACK_DEPTH_LIMIT)), 50);
  EXPECT_EQ(SysVar_FormatValue(Info(PREF_TIMELINE_WHEEL_MODE)), QStringLiteral("Zoom Y-Axis"));
  EXPECT_EQ(SysVar_GetValue(Info(PREF_ASK_MAX_SYM_MEMBERS)), 1);
}

TEST_F(PreferencesTest, StoreWrittenByHandLoadsWhatReads) {
  QDir().mkpath(QFileInfo(ConfigHomeEnvironment::StorePath()).path());
  QString output;
  ASSERT_EQ(RunPythonCheck(QStringLiteral("prefs_store.py"),
                           {QStringLiteral("write"), ConfigHomeEnvironment::StorePath()}, &output),
            0)
      << qPrintable(output);
  StartUp();
  // The value is a signed 64-bit number, so 2^64 - 1 comes back as -1, while the 32-bit pattern of
  // -1 comes back as 4294967295.
  struct {
    U32 id;
    I64 value;
    const char* why;
  } cases[] = {
      {PREF_CALLSTACK_DEPTH_LIMIT, 50, "missing: the default"},
      {PREF_MAX_SYMBOL_MEMBERS, 512, "a word: the default"},
      {PREF_MAX_POWER_SAMPLES, 5000000000LL, "64 bits kept"},
      {PREF_DATA_SAMPLING_DATA_LIMIT, -1, "the largest unsigned 64-bit number"},
      {PREF_SHOW_TOOLTIPS, 0, "0 where the default is 1"},
      {PREF_SESSION_SAVE_FLAGS, 0xFFFFFFFFLL, "an older signed 32-bit value"},
      {PREF_MAX_STRUCT_DEPTH, 3, "too wide for 32 bits: the default"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SysVar_GetValue(Info(c.id)), c.value) << c.why;
    EXPECT_EQ(SysVar_GetSavedValue(Info(c.id)), c.value) << c.why;
  }
  // Loading marks the stored ids as changed, even those that fell back to their default. The ids
  // below SYS_VAR_FIRST_STORED stay unmarked, and the reset below clears the marks again.
  for (U32 id = 0; id < SYS_VAR_COUNT; ++id)
    EXPECT_EQ(SysVar_WasChanged(Info(id)), id >= SYS_VAR_FIRST_STORED) << Info(id)->Name;
  SysVar_ResetToDefaults();
  for (U32 id = 0; id < SYS_VAR_COUNT; ++id) EXPECT_FALSE(SysVar_WasChanged(Info(id))) << Info(id)->Name;
  EXPECT_EQ(SysVar_GetValue(Info(PREF_MAX_POWER_SAMPLES)), 10000000);
}
