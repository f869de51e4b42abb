// Application settings store, against a settings location of its own so that the user's settings stay
// untouched.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "foundation/app_data.h"

namespace {

// Points the settings at a temporary folder and empties the AppData map before and after each
// test. The map is global, so entries left behind would leak into the next test.
class AppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    // Saved before it is overwritten. A null result means the variable was not set, which is
    // different from being set to nothing.
    m_savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    // The path only affects QSettings objects created later, so it must be set before a test opens
    // the store.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    AppData.clear();
  }
  void TearDown() override {
    AppData.clear();
    // Putting back a null value with qputenv would leave the variable defined but empty, so it is
    // removed instead.
    if (m_savedConfig.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", m_savedConfig);
    QStandardPaths::setTestModeEnabled(false);
  }
  // The platform store as another program sees it.
  static QSettings Store() { return QSettings(QStringLiteral("TARVEX"), QStringLiteral("Corvane")); }

  // A new fixture object is built for each test, so each gets its own empty folder, deleted with
  // the fixture.
  QTemporaryDir m_dir;
  QByteArray m_savedConfig;
};

}  // namespace

// Groups and key are joined with a slash, then double slashes are reduced once: "AppData/X/" and
// "Y" first make "AppData/X//Y", then "AppData/X/Y". An empty key leaves the trailing slash, and
// with no groups there is no leading one.
TEST(AppDataKey, MakeKey) {
  struct {
    QStringList groups;
    const char* key;
    const char* expected;
  } cases[] = {
      {{"AppData", "FindInTraceDialog"}, "SearchHistory", "AppData/FindInTraceDialog/SearchHistory"},
      {{"AppData", "X/"}, "Y", "AppData/X/Y"},
      {{"AppData", "MessageTimeouts"}, "", "AppData/MessageTimeouts/"},
      {{"AppData", "MessageTimeouts"}, "/A", "AppData/MessageTimeouts/A"},
      {{"AppData", "X//"}, "Y", "AppData/X//Y"},  // "///" becomes "//" in one pass
      {{}, "Top", "Top"},
      {{"AppData"}, "Preferences/Colors/COLOR_X", "AppData/Preferences/Colors/COLOR_X"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppData_MakeKey(c.groups, QString::fromLatin1(c.key)), QLatin1String(c.expected));
}

TEST_F(AppDataTest, MapOperations) {
  const QStringList g{"AppData", "BreakpointDialog"};
  // Asking with a default only returns it; the next check shows that it was not stored.
  EXPECT_EQ(AppData_GetValue(g, "Recent", 7).toInt(), 7);
  EXPECT_FALSE(AppData_Contains(g, "Recent"));
  AppData_SetValue(g, "Recent", QStringList{"a", "b"});
  EXPECT_TRUE(AppData_Contains(g, "Recent"));
  EXPECT_EQ(AppData_GetValue(g, "Recent", 7).toStringList(), (QStringList{"a", "b"}));
  // Setting again replaces the value together with its type, here a list by a number.
  AppData_SetValue(g, "Recent", 3);
  EXPECT_EQ(AppData_GetValue(g, "Recent").toInt(), 3);
  AppData_Remove(g, "Recent");
  EXPECT_FALSE(AppData_Contains(g, "Recent"));
  EXPECT_EQ(AppData_GetValue(g, "Recent", "dflt").toString(), QStringLiteral("dflt"));
  AppData_Remove(g, "Recent");  // absent: nothing happens
  // Keys compare case-sensitively.
  AppData_SetValue(g, "Case", 1);
  EXPECT_FALSE(AppData_Contains(g, "case"));
}

TEST_F(AppDataTest, ChildKeys) {
  const QStringList g{"AppData", "MessageTimeouts"};
  AppData_SetValue(g, "A", 1);
  AppData_SetValue(g, "B", 2);
  AppData_SetValue({"AppData", "Other"}, "C", 3);
  const QStringList children = AppData_ChildKeys(g);
  // Child keys come back with a leading slash. They can still be passed to the remove call with
  // the same groups, because key building reduces "MessageTimeouts//A" to "MessageTimeouts/A".
  EXPECT_EQ(children, (QStringList{"/A", "/B"}));
  for (const QString& child : children) AppData_Remove(g, child);
  EXPECT_TRUE(AppData_ChildKeys(g).isEmpty());
  EXPECT_TRUE(AppData_Contains({"AppData", "Other"}, "C"));

  // Any depth, last segment only.
  AppData_SetValue({"AppData", "Deep", "Inner"}, "Leaf", 1);
  // The middle group "Inner" is dropped, so this result joined with the same groups names
  // AppData/Deep/Leaf and not the entry it came from.
  EXPECT_EQ(AppData_ChildKeys({"AppData", "Deep"}), (QStringList{"/Leaf"}));
}

TEST_F(AppDataTest, LoadAndSaveMirrorTheStore) {
  {
    // The inner scope matters: destroying the QSettings object writes its pending changes before
    // the load reads them.
    QSettings s = Store();
    s.setValue("AppData/RecentProjects", QStringList{"/p/a.cvproj", "/p/b.cvproj"});
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    s.setValue("AppData/WindowGeometry", QByteArray("\x01\x00\xff geometry", 12));
    s.setValue("AppData/Preferences/Fonts/FONT_APP", "Sans,10");
    s.setValue("Perspectives/Debug", 42);
    s.setValue("AppData/Flag", true);
    s.setValue("AppData/Old", "remove me");
  }
  AppData_Load();
  // Every stored key is loaded, also the one outside the AppData group.
  EXPECT_EQ(AppData.size(), 6);
  EXPECT_EQ(AppData_GetValue({"AppData"}, "RecentProjects").toStringList(),
            (QStringList{"/p/a.cvproj", "/p/b.cvproj"}));
  EXPECT_EQ(AppData_GetValue({"AppData"}, "WindowGeometry").toByteArray(),
            QByteArray("\x01\x00\xff geometry", 12));
  EXPECT_EQ(AppData_GetValue({"AppData", "Preferences", "Fonts"}, "FONT_APP").toString(),
            QStringLiteral("Sans,10"));
  EXPECT_EQ(AppData_GetValue({"Perspectives"}, "Debug").toInt(), 42);
  EXPECT_TRUE(AppData_GetValue({"AppData"}, "Flag").toBool());

  AppData_Remove({"AppData"}, "Old");
  AppData_SetValue({"AppData", "New"}, "Value", QStringLiteral("fresh"));
  // Written by another program while we run: lost, because the store is cleared before the write.
  Store().setValue("Intruder/Key", 1);

  ASSERT_TRUE(AppData_Save());
  {
    QSettings s = Store();
    QStringList keys = s.allKeys();
    // Sorted so that the comparison does not depend on the order in which the store lists its
    // keys.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"AppData/Flag", "AppData/New/Value", "AppData/Preferences/Fonts/FONT_APP",
                                 "AppData/RecentProjects", "AppData/WindowGeometry", "Perspectives/Debug"}));
    EXPECT_EQ(s.value("AppData/WindowGeometry").toByteArray(), QByteArray("\x01\x00\xff geometry", 12));
    EXPECT_EQ(s.value("AppData/New/Value").toString(), QStringLiteral("fresh"));
  }

  // Loading then saving without changes leaves the store as it was.
  AppData.clear();
  // The map was cleared first, since entries still in it could pass for loaded ones.
  AppData_Load();
  // A copy that survives clearing AppData. It comes from a load and not from the values set above,
  // so both sides of the comparison have been through the store.
  const QMap<QString, QVariant> before = AppData;
  ASSERT_TRUE(AppData_Save());
  AppData.clear();
  AppData_Load();
  EXPECT_EQ(AppData.keys(), before.keys());
  for (auto it = before.constBegin(); it != before.constEnd(); ++it)
    EXPECT_EQ(AppData.value(it.key()), it.value()) << qPrintable(it.key());

  // The store lives under the test location, never in the user's folder.
  EXPECT_TRUE(QFile::exists(m_dir.path() + QStringLiteral("/TARVEX/Corvane.conf")));
}

// The temporary folder has no settings yet, so the load finds no keys and must leave existing
// entries alone.
TEST_F(AppDataTest, LoadingAnEmptyStoreKeepsTheMap) {
  AppData_SetValue({"AppData"}, "Kept", 1);
  AppData_Load();
  EXPECT_TRUE(AppData_Contains({"AppData"}, "Kept"));
}
