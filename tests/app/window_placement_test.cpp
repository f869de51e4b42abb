// Reading a window's line of the user file: finding it by name or old name, the values stored from it and
// the bar flags it switches.
#include <QFile>
#include <QTemporaryDir>

#include "foundation/text_utils.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/window_placement.h"
#include "window_test_support.h"

namespace {

// Writes the lines to one fixed path in dir, so each call replaces the file of the call before,
// and returns a CUserFile made from that path. The lines are joined without a trailing newline,
// which makes an index into the list the line number that GetUserConfigLineNo is expected to
// report. The open is checked with EXPECT because ASSERT cannot be used in a function that returns
// a value.
CUserFile MakeUserFile(const QTemporaryDir& dir, const QStringList& lines) {
  const QString path = dir.filePath(QStringLiteral("read.cvproj.user"));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(lines.join(QLatin1Char('\n')).toUtf8());
  // Closing flushes the buffered text, so it is on disk before a CUserFile is made from the path.
  f.close();
  return CUserFile(path);
}

}  // namespace

TEST(WindowPlacement, ReadingFindsTheLineAndStoresItsValues) {
  TestApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* What;
    const char* Window;
    QStringList Lines;
    // Counted from 0: in the first case "Watched Data" is the second entry, so 1.
    int LineNo;        // the window's line, -1 for none
    int Area;          // stored DockArea
    int X;             // stored x; the window held 7 before reading, which a line without x keeps
    bool FilterBar;    // the filter bar flag afterwards; it was on before reading
    const char* Name;  // the name whose hash id 0 stores, null for 0
  } cases[] = {
      {"old name, area in lower case",
       "Watched Data 1",
       {"OpenWindow=\"Memory 1\", DockArea=LEFT", "OpenWindow=\"Watched Data\", DockArea=bottom, x=2"},
       1,
       8,
       2,
       true,
       "Watched Data"},
      {"a blank before the key",
       "Memory 1",
       {" OpenWindow=\"Memory 1\", DockArea=RIGHT, x=4"},
       -1,
       0,
       7,
       true,
       nullptr},
      {"no line for the window",
       "Memory 2",
       {"OpenWindow=\"Memory 1\", DockArea=RIGHT"},
       -1,
       0,
       7,
       true,
       nullptr},
      {"filter bar yes",
       "Memory 1",
       {"OpenWindow=\"Memory 1\", DockArea=Floating, FilterBarShown=yes"},
       0,
       22,
       7,
       true,
       "Memory 1"},
      {"filter bar 2",
       "Memory 1",
       {"OpenWindow=\"Memory 1\", DockArea=RIGHT, FilterBarShown=2"},
       0,
       2,
       7,
       false,
       "Memory 1"},
      {"x not a number, area unknown",
       "Memory 1",
       {"OpenWindow=\"Memory 1\", DockArea=TOP, x=abc"},
       0,
       0,
       0,
       true,
       "Memory 1"},
      {"blanks around keys and values, no quotes",
       "Memory 1",
       {"OpenWindow=Memory 1,  x = 12 ,DockArea= left"},
       0,
       1,
       12,
       true,
       "Memory 1"},
      {"the first of two lines",
       "Memory 1",
       {"OpenWindow=\"Memory 1\", DockArea=LEFT, x=1", "OpenWindow=\"Memory 1\", DockArea=RIGHT, x=5"},
       0,
       1,
       1,
       true,
       "Memory 1"},
  };
  // Each case gets a fresh dock and window, so no stored value carries over from the case before.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.What);
    CDockWindow dock(nullptr);
    CWindow window(&dock, QString());
    dock.setWidget(&window);
    window.SetName(QLatin1String(k.Window));
    // Starts on so that a line that switches the bar off can be told from one that leaves it
    // alone: FilterBarShown=2 ends false, a line without the key stays true.
    window.SetFlag(WINDOW_FLAG_FILTER_BAR, true);
    // The reset has to come before x is set, since it would put the 7 back to 0.
    window.ResetUserConfig();
    // The 7 separates a missing x, which keeps it, from x=abc, which overwrites it with 0.
    ASSERT_TRUE(window.SetUserSetting(QStringLiteral("x"), QStringLiteral("7")));
    const CUserFile file = MakeUserFile(dir, k.Lines);
    EXPECT_EQ(window.GetUserConfigLineNo(file), k.LineNo);
    window.ConfigureUser(file);
    EXPECT_EQ(window.GetUserSettingValue(USER_SETTING_DOCK_AREA, true), k.Area);
    EXPECT_EQ(window.GetUserSettingValue(USER_SETTING_X, true), k.X);
    EXPECT_EQ(window.TestFlag(WINDOW_FLAG_FILTER_BAR), k.FilterBar);
    // The hash is of the name written in the line, not of the window's own: "Watched Data 1" ends
    // up with the hash of "Watched Data".
    EXPECT_EQ(U32(window.GetUserSettingValue(USER_SETTING_OPEN_WINDOW, true)),
              k.Name ? Util_HashString(QLatin1String(k.Name)) : 0u);
    // The window is a stack object, and a Qt parent deletes its children, so it is taken out of
    // the dock and unparented before both go out of scope.
    dock.setWidget(nullptr);
    window.setParent(nullptr);
  }
}

TEST(WindowPlacement, ALineIsAppliedItemByItem) {
  TestApp();
  CDockWindow dock(nullptr);
  // Allocated on the heap because the dock is its parent and deletes it.
  auto* window = new CWindow(&dock, QStringLiteral("Memory 1"));
  dock.setWidget(window);
  window->ResetUserConfig();
  // Unknown keys and items without "=" are skipped; the bars follow true words only.
  EXPECT_EQ(window->ApplyUserConfigLine(QStringLiteral("OpenWindow=\"Memory 1\", Bogus=1, , w=412, h=300=5, "
                                                       "TabPos=2, TopOfStack=On, ToolBarShown=enabled, "
                                                       "TotalValueBarShown=0x1, DisplayFormat=16")),
            8);
  // Of the ten items, Bogus and the blank one do not count, which leaves the 8 returned above.
  // "h=300=5" stores 300, and On, enabled and 0x1 each store 1. The filter bar is not in the line,
  // so it stays at the 0 of the reset.
  const struct {
    int Id;
    int Value;
  } stored[] = {{USER_SETTING_W, 412},
                {USER_SETTING_H, 300},
                {USER_SETTING_TAB_POS, 2},
                {USER_SETTING_TOP_OF_STACK, 1},
                {USER_SETTING_TOOLBAR_SHOWN, 1},
                {USER_SETTING_TOTAL_VALUE_BAR_SHOWN, 1},
                {USER_SETTING_DISPLAY_FORMAT, 16},
                {USER_SETTING_FILTER_BAR_SHOWN, 0}};
  for (const auto& s : stored) EXPECT_EQ(window->GetUserSettingValue(s.Id, true), s.Value) << s.Id;
  EXPECT_TRUE(window->TestFlag(WINDOW_FLAG_TOOLBAR));
  EXPECT_TRUE(window->TestFlag(WINDOW_FLAG_TOTAL_VALUE_BAR));
  // Ids outside the known settings, above or below, read as 0.
  EXPECT_EQ(window->GetUserSettingValue(100, true), 0);
  EXPECT_EQ(window->GetUserSettingValue(-1, true), 0);
  // Only the key is case-sensitive; area values such as "left" and "bottom" are accepted in lower
  // case by the test above.
  EXPECT_FALSE(window->SetUserSetting(QStringLiteral("dockarea"), QStringLiteral("LEFT")))
      << "keys are exact";
  window->ResetUserConfig();
  EXPECT_EQ(window->GetUserSettingValue(USER_SETTING_W, true), 0);
}
