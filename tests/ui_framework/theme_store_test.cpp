// Colours and fonts through the real settings store: the INI file the platform keeps for the program, read
// and written by Python's own INI reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>

#include "foundation/app_data.h"
#include "test_app.h"
#include "ui/theme/theme.h"

namespace {

// Start-up as the main window does it: the store into AppData, overrides dropped, roles reset, then load.
void StartUp() {
  AppData.clear();
  AppData_Load();
  Util_ResetFontOverrides();
  for (int role = 0; role < COLOR_ROLE_COUNT; ++role) Util_ResetThemeColor(role);
  Util_LoadThemeSettings();
}

struct ThemeStoreTest : ::testing::Test {
  void SetUp() override {
    AppData.clear();
    QFile::remove(TestSettingsStorePath());
    QDir().mkpath(QFileInfo(TestSettingsStorePath()).path());
    StartUp();
  }
  void TearDown() override {
    AppData.clear();
    QFile::remove(TestSettingsStorePath());
    StartUp();
  }
};

}  // namespace

TEST_F(ThemeStoreTest, OnlyChangedRolesReachTheStore) {
  Util_SetThemeColor(COLOR_PC_ACTIVE, QColor(0x12, 0x34, 0x56), true);
  Util_SetThemeColor(COLOR_SYNTAX_KEYWORD, QColor(0xAB, 0xCD, 0xEF, 0x40), true);  // stored opaque
  // Set and then set back to the default: no key.
  Util_SetThemeColor(COLOR_MATCH_HIGHLIGHT, QColor(0x11, 0x11, 0x11), true);
  Util_SetThemeColor(COLOR_MATCH_HIGHLIGHT, QColor(0xCC, 0x00, 0x00), true);
  // Changed for this run only after a saved change: the saved colour is what is stored.
  Util_SetThemeColor(COLOR_ASM_BACKG, QColor(0x01, 0x02, 0x03), true);
  Util_SetThemeColor(COLOR_ASM_BACKG, QColor(0x0A, 0x0B, 0x0C), false);
  Util_SetFont(FONT_SRC_CODE, QFont(QStringLiteral("DejaVu Sans Mono"), 10, QFont::Bold, true), true);
  Util_SetFont(FONT_CONSOLE, QFont(QStringLiteral("DejaVu Serif"), 14), false);  // not saved
  Util_SaveThemeSettings();
  ASSERT_TRUE(AppData_Save());

  QString output;
  EXPECT_EQ(RunPythonCheck(QStringLiteral("theme_store.py"),
                           {QStringLiteral("check"), TestSettingsStorePath(), "COLOR_PC_ACTIVE=#123456",
                            "COLOR_SYNTAX_KEYWORD=#abcdef", "COLOR_ASM_BACKG=#010203",
                            "FONT_SRC_CODE=DejaVu Sans Mono,  10pt,  Bold Italic"},
                           &output),
            0)
      << output.toStdString();

  // The next start restores what was saved.
  StartUp();
  EXPECT_EQ(Util_GetThemeColor(COLOR_PC_ACTIVE), QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(Util_GetThemeColor(COLOR_ASM_BACKG), QColor(0x01, 0x02, 0x03));
  EXPECT_EQ(Util_GetThemeColor(COLOR_MATCH_HIGHLIGHT), QColor(0xCC, 0x00, 0x00));
  const QFontInfo src(Util_GetCurrentFont(FONT_SRC_CODE));
  EXPECT_EQ(src.pointSize(), 10);
  EXPECT_TRUE(src.italic());
  EXPECT_EQ(src.weight(), QFont::Bold);
  EXPECT_FALSE(Util_IsFontChanged(FONT_CONSOLE));

  // Back at the defaults, the keys go.
  Util_ResetThemeColor(COLOR_PC_ACTIVE);
  Util_ResetThemeColor(COLOR_SYNTAX_KEYWORD);
  Util_ResetThemeColor(COLOR_ASM_BACKG);
  Util_SetFont(FONT_SRC_CODE, Util_GetFont(FONT_SRC_CODE), true);
  Util_SaveThemeSettings();
  ASSERT_TRUE(AppData_Save());
  EXPECT_EQ(RunPythonCheck(QStringLiteral("theme_store.py"),
                           {QStringLiteral("check"), TestSettingsStorePath()}, &output),
            0)
      << output.toStdString();
}

TEST_F(ThemeStoreTest, UnreadableEntriesLeaveTheirRolesAtTheDefault) {
  QString output;
  ASSERT_EQ(RunPythonCheck(QStringLiteral("theme_store.py"),
                           {QStringLiteral("write"), TestSettingsStorePath()}, &output),
            0)
      << output.toStdString();
  StartUp();
  EXPECT_EQ(Util_GetThemeColor(COLOR_PC_ACTIVE).rgba(), 0xFF77FF6Du);
  EXPECT_TRUE(Util_GetThemeColor(COLOR_PC_ACTIVE).isValid());
  EXPECT_EQ(Util_GetThemeColor(COLOR_SYNTAX_TEXT).rgba(), 0xFF000000u);
  EXPECT_EQ(Util_GetThemeColor(COLOR_ASM_BACKG), QColor(0x12, 0x34, 0x56));
  EXPECT_FALSE(Util_IsFontChanged(FONT_APP));
  EXPECT_EQ(QFontInfo(Util_GetCurrentFont(FONT_APP)).pointSize(), 8);
  EXPECT_FALSE(Util_IsFontChanged(FONT_CONSOLE));
  // Written without quotes, the INI store reads it as a list; it is still the font.
  const QFontInfo src(Util_GetCurrentFont(FONT_SRC_CODE));
  EXPECT_EQ(src.family(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(src.pointSize(), 12);
  EXPECT_EQ(src.weight(), QFont::Bold);
}
