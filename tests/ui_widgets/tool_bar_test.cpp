#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <array>
#include <map>

#include "commands/command_registry.h"
#include "foundation/app.h"
#include "test_app.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/tool_bar.h"

namespace {

// djb2 over the UTF-8 bytes, written out here so that the title hashes are not taken from the code under
// test.
I32 Djb2(const char* text) {
  U32 h = 5381;
  for (const char* p = text; *p; ++p) h = h * 33u + U8(*p);
  return I32(h);
}

TEST(ToolBar, UserFileLinesAreRead) {
  CToolBar debug, view;
  debug.setWindowTitle(QStringLiteral("Debug"));
  view.setWindowTitle(QStringLiteral("View"));
  ASSERT_TRUE(view.ApplyStateLine(QStringLiteral("OpenToolbar=\"View\", Floating=0, x=2, y=1")));
  const I32 H = Djb2("Debug");
  struct Row {
    const char* line;
    bool applies;
    I32 floating, x, y;
  };
  const Row rows[] = {
      {"OpenToolbar=\"Debug\", Floating=1, x=120, y=80 // moved by hand", true, 22, 120, 80},
      {"OpenToolbar=\"Debug\", Floating=0, x=1, y=0", true, 4, 1, 0},
      {"OpenToolbar=\"Debug\", x=-5, Floating=abc, y=3", true, 4, 0, 3},  // any order after the first
      {"OpenToolbar=\"Debug\", Width=300, x=2, y=1", true, 0, 2, 1},      // unknown key ignored
      {"OpenToolbar=\"Debug\", xpos=5", true, 0, 5, 0},                   // begins with x: counts as x
      {"OpenToolbar=\"Debug\", x=4 # comment, y=9", true, 0, 4, 0},       // cut at '#'
      {"OpenToolbar=\"Debug\", x=7, y=9 #no comment // comment", true, 0, 7, 0},  // "//" wins: y is "9 #no.."
      {"  OpenToolbar=\"Debug\" ,Floating=1,  x=3 ,y=2  ", true, 22, 3, 2},       // blanks around items
      {"OpenToolbar=Debug, y=6", true, 0, 0, 6},                                  // quotes are optional
      {"Floating=1, OpenToolbar=\"Debug\"", false, 0, 0, 0},                      // the title must come first
      {"OpenToolbar=\"debug\", x=1", false, 0, 0, 0},                             // case matters
      {"", false, 0, 0, 0},
      {"// OpenToolbar=\"Debug\"", false, 0, 0, 0},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(debug.ApplyStateLine(QStringLiteral("OpenToolbar=\"Debug\", Floating=1, x=11, y=12")));
    EXPECT_EQ(debug.ApplyStateLine(QLatin1String(r.line)), r.applies) << r.line;
    const I32 expected[4] = {H, r.applies ? r.floating : 22, r.applies ? r.x : 11, r.applies ? r.y : 12};
    for (int key = 0; key < 4; ++key)
      EXPECT_EQ(debug.GetStoredValue(key), expected[key]) << r.line << " key " << key;
    // A line for another tool bar never touches this one.
    EXPECT_FALSE(view.ApplyStateLine(QLatin1String(r.line))) << r.line;
    EXPECT_EQ(view.GetStoredValue(CToolBar::KEY_X), 2) << r.line;
    EXPECT_EQ(view.GetStoredValue(CToolBar::KEY_OPEN_TOOLBAR), Djb2("View")) << r.line;
  }
}

TEST(ToolBar, ItemsAndValuesParse) {
  struct Row {
    const char* item;
    bool ok;
    int key, value;
  };
  const Row rows[] = {
      {"Floating=1", true, 1, 22}, {"Floating=0", true, 1, 4},
      {"Floating=x", true, 1, 4},  {"Floating=-3", true, 1, 22},
      {"x=-5", true, 2, 0},        {"y=17", true, 3, 17},
      {"y", true, 3, 0},           {"z=1", false, 0, 0},
      {"floating=1", false, 0, 0}, {"x=\"42\"", true, 2, 42},
  };
  for (const Row& r : rows) {
    int key = -1, value = -1;
    EXPECT_EQ(CToolBar::ParseStateItem(QLatin1String(r.item), &key, &value), r.ok) << r.item;
    if (!r.ok) continue;
    EXPECT_EQ(key, r.key) << r.item;
    EXPECT_EQ(value, r.value) << r.item;
  }
  EXPECT_EQ(CToolBar::ParseStateValue(0, QStringLiteral("\"Custom\"")), Djb2("Custom"));
  EXPECT_EQ(CToolBar::ParseStateValue(9, QStringLiteral("5")), 0);
}

class ToolBarAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setObjectName(QStringLiteral("MainWindow"));
    for (const char* title : {"File", "View", "Debug", "Breakpoints"}) {
      auto* bar = new CToolBar(&window);
      bar->setWindowTitle(QLatin1String(title));
      bar->addAction(QStringLiteral("Act"));
      if (QLatin1String(title) == QLatin1String("Breakpoints")) window.addToolBarBreak();
      window.addToolBar(bar);
      bars[title] = bar;
    }
    custom = new CToolBar(&window);  // a floating one: a window of its own
    custom->setWindowTitle(QStringLiteral("Custom"));
    custom->setWindowFlags(Qt::Tool);
    custom->addAction(QStringLiteral("Act"));
    custom->move(120, 80);
    window.resize(900, 400);
    window.show();
    custom->show();
    ProcessEvents();
  }
  QMainWindow window;
  std::map<std::string, CToolBar*> bars;
  CToolBar* custom = nullptr;
};

TEST_F(ToolBarAreaTest, LinesDescribeRowsAndColumnsAndReadBack) {
  ASSERT_EQ(CToolBar::GetAll().size(), 5);
  ASSERT_EQ(CToolBar::GetRowYs().size(), 2);
  const std::pair<const char*, const char*> expected[] = {
      {"File", "OpenToolbar=\"File\", Floating=0, x=0, y=0"},
      {"View", "OpenToolbar=\"View\", Floating=0, x=1, y=0"},
      {"Debug", "OpenToolbar=\"Debug\", Floating=0, x=2, y=0"},
      {"Breakpoints", "OpenToolbar=\"Breakpoints\", Floating=0, x=0, y=1"},
  };
  for (const auto& [title, line] : expected) {
    CToolBar* bar = bars[title];
    EXPECT_EQ(bar->GetStateLine(), QLatin1String(line));
    // Read back by a fresh tool bar of the same title: the values it stores are the live ones.
    CToolBar reader;
    reader.setWindowTitle(QLatin1String(title));
    ASSERT_TRUE(reader.ApplyStateLine(bar->GetStateLine()));
    for (int key = 1; key < 4; ++key)
      EXPECT_EQ(reader.GetStoredValue(key), CToolBar::GetStateValue(bar, key)) << title << " key " << key;
  }
  EXPECT_EQ(custom->GetStateLine(), QStringLiteral("OpenToolbar=\"Custom\", Floating=1, x=%1, y=%2")
                                        .arg(custom->pos().x())
                                        .arg(custom->pos().y()));
  CToolBar reader;
  reader.setWindowTitle(QStringLiteral("Custom"));
  ASSERT_TRUE(reader.ApplyStateLine(custom->GetStateLine()));
  EXPECT_EQ(reader.GetStoredValue(CToolBar::KEY_FLOATING), CToolBar::FLOATING_CODE);
  EXPECT_EQ(reader.GetStoredValue(CToolBar::KEY_X), custom->pos().x());

  // A hidden tool bar alone in its row has neither row nor column.
  bars["Breakpoints"]->hide();
  EXPECT_EQ(CToolBar::GetStateValue(bars["Breakpoints"], CToolBar::KEY_Y), -1);
  EXPECT_EQ(CToolBar::GetStateValue(bars["Breakpoints"], CToolBar::KEY_X), -1);
  EXPECT_EQ(CToolBar::GetStateValue(bars["Breakpoints"], 0), 0);
  EXPECT_TRUE(Util_WidgetHasNoActions(nullptr));
  EXPECT_TRUE(Util_WidgetHasNoActions(&reader));
  EXPECT_FALSE(Util_WidgetHasNoActions(custom));
}

// Under a list cache the rows and columns read as without it; the list is searched again once the last
// cache ends, so a tool bar added later is counted.
TEST_F(ToolBarAreaTest, AListCacheReadsAsTheLiveSearchUntilItsLastHolderEnds) {
  std::map<std::string, std::array<int, 3>> live;
  for (const auto& [title, bar] : bars)
    for (int key = 1; key < 4; ++key) live[title][key - 1] = CToolBar::GetStateValue(bar, key);
  {
    const CToolBarListCache outer;
    {
      const CToolBarListCache inner;
      for (const auto& [title, bar] : bars)
        for (int key = 1; key < 4; ++key)
          EXPECT_EQ(CToolBar::GetStateValue(bar, key), live[title][key - 1]) << title << " key " << key;
    }
    for (const auto& [title, bar] : bars)
      EXPECT_EQ(CToolBar::GetStateValue(bar, CToolBar::KEY_X), live[title][1]) << title;
  }
  auto* late = new CToolBar(&window);
  late->setWindowTitle(QStringLiteral("Late"));
  late->addAction(QStringLiteral("Act"));
  window.addToolBar(late);
  late->show();
  ProcessEvents();
  EXPECT_EQ(CToolBar::GetAll().size(), 6);
  // Added last, it closes the second row.
  EXPECT_EQ(CToolBar::GetStateValue(late, CToolBar::KEY_Y), 1);
  EXPECT_EQ(CToolBar::GetStateValue(late, CToolBar::KEY_X), 1);
}

// Stands in for the command layer's executor: attaches the arguments to the command's bound action and
// triggers it, as a console line would.
I32 ExecuteThroughTable(I32 id, const QVariantList& args) {
  QAction* action = CmdTable_GetAction(id);
  if (!action) return -1;
  QStringList texts;
  for (const QVariant& a : args) texts << a.toString();
  action->setData(texts);
  action->trigger();
  return 0;
}

TEST_F(ToolBarAreaTest, ClosingAFloatingToolBarRunsTheCloseCommand) {
  // The main window's command: hides the tool bar named by its argument.
  auto* closeAction = new QAction(&window);
  closeAction->setObjectName(QStringLiteral("actionToolbarClose"));
  QStringList ran;
  bool openWhileRunning = false;
  QObject::connect(closeAction, &QAction::triggered, [&] {
    const QString title = closeAction->data().toStringList().value(0);
    ran << title;
    for (CToolBar* bar : CToolBar::GetAll())
      if (bar->windowTitle() == title) {
        openWhileRunning = bar->isVisible();
        bar->hide();
      }
  });
  CmdTable_RegisterActions(&window);
  ASSERT_EQ(CmdTable_GetAction(CToolBar::TOOLBAR_CLOSE_COMMAND), closeAction);

  APP_HOOKS hooks = {};
  hooks.ExecuteCommand = &ExecuteThroughTable;
  App_SetHooks(&hooks);
  EXPECT_FALSE(custom->close());  // the close event itself is refused...
  App_SetHooks(nullptr);
  EXPECT_EQ(ran, QStringList{QStringLiteral("Custom")});
  EXPECT_TRUE(openWhileRunning);      // ...the bar stays open until the command runs
  EXPECT_FALSE(custom->isVisible());  // and the command hid it

  // Without a command table in the process the bar simply hides.
  custom->show();
  custom->close();
  EXPECT_FALSE(custom->isVisible());
  EXPECT_EQ(ran.size(), 1);
}

TEST(PopupMenu, FindsEntriesByTheStartOfTheirText) {
  QMenu menu;
  QAction* copy = menu.addAction(QStringLiteral("&Copy"));
  QAction* copyAll = menu.addAction(QStringLiteral("Copy all lines"));
  menu.addAction(QStringLiteral("copy lower"));
  QAction* paste = menu.addAction(QStringLiteral("Pa&ste Special"));
  EXPECT_EQ(CPopupMenu::FindAction(&menu, QStringLiteral("Copy")), copy);
  EXPECT_EQ(CPopupMenu::FindAction(&menu, QStringLiteral("Copy all")), copyAll);
  EXPECT_EQ(CPopupMenu::FindAction(&menu, QStringLiteral("Paste")), paste);
  EXPECT_EQ(CPopupMenu::FindAction(&menu, QStringLiteral("copy all")), nullptr);
  EXPECT_EQ(CPopupMenu::FindAction(nullptr, QStringLiteral("Copy")), nullptr);
  menu.removeAction(copy);
  EXPECT_EQ(CPopupMenu::FindAction(&menu, QStringLiteral("Copy")), copyAll);

  CPopupMenu::SetCopyPasteIcons(&menu);
  EXPECT_FALSE(copyAll->icon().isNull());
  EXPECT_FALSE(paste->icon().isNull());
  QMenu noPaste;
  QAction* only = noPaste.addAction(QStringLiteral("Copy"));
  CPopupMenu::SetCopyPasteIcons(&noPaste);  // a missing entry is skipped
  EXPECT_FALSE(only->icon().isNull());
}

TEST(PopupMenu, FlagIsSetOnlyWhileTheMenuRuns) {
  QWidget owner;
  owner.setGeometry(100, 100, 300, 200);
  owner.show();
  ProcessEvents();
  CPopupMenu menu(&owner);
  menu.addAction(QStringLiteral("Copy"));
  bool flagInside = false;
  QTimer::singleShot(0, &menu, [&] {
    flagInside = CPopupMenu::s_bMenuOpen;
    menu.close();
  });
  EXPECT_FALSE(CPopupMenu::s_bMenuOpen);
  CPopupMenu::ExecAt(&menu, QPoint(150, 150));
  EXPECT_TRUE(flagInside);
  EXPECT_FALSE(CPopupMenu::s_bMenuOpen);

  CPopupMenu atOwner(owner.mapToGlobal(QPoint(50, 50)));
  EXPECT_EQ(atOwner.parentWidget(), &owner);
  CPopupMenu nowhere(QPoint(-5000, -5000));
  EXPECT_EQ(nowhere.parentWidget(), nullptr);
}

}  // namespace
