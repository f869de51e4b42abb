// The Window menu as it is rebuilt when it opens, and Window.Show, which its window entries run.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "mainwindow_test_support.h"

namespace {

QStringList Entries(QMenu* menu) {
  QStringList texts;
  for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

// The texts of the commands' actions, in the order given.
QStringList TextsOf(std::initializer_list<int> ids) {
  QStringList texts;
  for (int id : ids) {
    const QAction* action = CmdTable_GetAction(id);
    EXPECT_NE(action, nullptr) << id;
    if (action) texts << action->text();
  }
  return texts;
}

void CloseAllDocks(CMainWindow* main) {
  for (QDockWidget* dock : main->findChildren<QDockWidget*>()) dock->hide();
}

}  // namespace

TEST(WindowMenu, ListsTheOpenWindowsByNameBetweenTheLayoutAndDocumentCommands) {
  CMainWindow* main = MainWindow();
  main->show();
  CloseAllDocks(main);
  QMenu* menu = main->GetForm().menuWindow;
  // Window.Close, Window.CloseAll and the third layout command; File.Close, File.CloseAll and
  // File.CloseAllUnedited.
  const QStringList layout = TextsOf({107, 108, 110});
  const QStringList documents = TextsOf({6, 7, 9});

  // Nothing open: the two empty groups leave two separators in a row.
  emit menu->aboutToShow();
  EXPECT_EQ(Entries(menu), (layout + QStringList{"-", "-"} + documents + QStringList{"-"}));

  const int show = CmdTable_FindCommandId(QStringLiteral("Window.Show"));
  for (const char* name : {"Source Files", "Call Stack", "Break & Tracepoints"}) {
    EXPECT_EQ(CmdTable_ExecuteCommand(show, QString::fromLatin1(name)), 0) << name;
    EXPECT_TRUE(CmdTable_GetCommandError(show).isEmpty()) << name;
  }
  emit menu->aboutToShow();
  // By display name, each marked with its View-menu letter, '&' doubled.
  const QStringList windows{"-", "&Break && Tracepoints", "Call Stac&k", "So&urce Files", "-"};
  EXPECT_EQ(Entries(menu), (layout + windows + documents + QStringList{"-"}));
  for (const QAction* a : menu->actions()) {
    if (a->text() == QStringLiteral("Call Stac&k")) EXPECT_TRUE(a->isCheckable());
  }
  // The window entries are the menu's own and go with the next rebuild; the command actions stay.
  QList<QPointer<QAction>> entries;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && !layout.contains(a->text()) && !documents.contains(a->text())) entries << a;
  ASSERT_EQ(entries.size(), 3);
  emit menu->aboutToShow();
  for (const QPointer<QAction>& a : entries) EXPECT_TRUE(a.isNull());
  EXPECT_EQ(Entries(menu), (layout + windows + documents + QStringList{"-"}));
  CloseAllDocks(main);
  main->hide();
}

TEST(WindowMenu, AnEntryShowsItsWindowThroughWindowShow) {
  CMainWindow* main = MainWindow();
  main->show();
  CloseAllDocks(main);
  CWindow* callStack = main->FindWindowByName(QStringLiteral("Call Stack"));
  ASSERT_NE(callStack, nullptr);
  QMenu* menu = main->GetForm().menuWindow;
  // An entry made for a closed window, as a menu built just before it closed would hold.
  QAction* entry = main->CreateWindowMenuAction(menu, callStack, main->GetWindowMnemonic(callStack));
  ASSERT_EQ(entry->text(), QStringLiteral("Call Stac&k"));
  menu->addAction(entry);
  ASSERT_FALSE(callStack->IsOpen());
  emit menu->triggered(entry);
  EXPECT_TRUE(callStack->IsOpen());
  CloseAllDocks(main);
  main->hide();
}

TEST(WindowMenu, WindowShowRefusesAnUnknownWindowAndAWrongArgumentCount) {
  MainWindow();
  const int show = CmdTable_FindCommandId(QStringLiteral("Window.Show"));
  const struct {
    QStringList Args;
    const char* Error;
  } cases[] = {
      {{"No Such Window"}, "Unknown window"},
      {{"MainWindow"}, "Unknown window"},
      // No name is no window: the command takes none to two arguments.
      {{}, "Unknown window"},
      {{"Console", "1", "2"}, "Wrong parameter count"},
  };
  // The console prints the failure and resets the command: its error line is the record.
  QSignalSpy printed(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(',').toStdString());
    printed.clear();
    CmdTable_SetActionArgs(show, c.Args);
    EXPECT_EQ(CmdTable_TriggerCommand(show), 0);
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_TRUE(printed.last().first().toString().contains(QString::fromLatin1(c.Error)))
        << printed.last().first().toString().toStdString();
  }
}
