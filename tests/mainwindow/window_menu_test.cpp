// The Window menu as it is rebuilt when it opens, and Window.Show, which its window entries run.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "mainwindow_test_support.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/source/source_window.h"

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

// An open debug window of a chosen display name, without a dock.
class CNamedWindow : public CWindow {
 public:
  explicit CNamedWindow(const QString& name)
      : CWindow(nullptr, QStringLiteral("NamedWindow")), m_name(name) {}
  QString GetDisplayName() override { return m_name; }
  bool IsOpen() override { return true; }

 private:
  QString m_name;
};

// The entries after the last separator: the document group.
QList<QAction*> DocumentEntries(QMenu* menu) {
  QList<QAction*> entries;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator())
      entries.clear();
    else
      entries << a;
  }
  return entries;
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
  // The windows the user sees are checked; one behind another's tab is not.
  for (const QAction* a : menu->actions()) {
    if (!windows.contains(a->text()) || a->text() == QStringLiteral("-")) continue;
    QString name = a->text();
    name.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&'));
    CWindow* window = main->FindWindowByName(name.replace(QLatin1Char('\x01'), QLatin1Char('&')));
    ASSERT_NE(window, nullptr) << a->text().toStdString();
    EXPECT_TRUE(a->isCheckable());
    EXPECT_EQ(a->isChecked(), !window->GetDock()->visibleRegion().isEmpty()) << a->text().toStdString();
  }
  int checked = 0;
  for (const QAction* a : menu->actions()) checked += a->isChecked() ? 1 : 0;
  EXPECT_GE(checked, 1);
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

TEST(WindowMenu, TwoWindowsOfOneDisplayNameGiveOneEntryForTheLaterWindow) {
  CMainWindow* main = MainWindow();
  main->show();
  CloseAllDocks(main);
  auto first = std::make_unique<CNamedWindow>(QStringLiteral("Twin & Co"));
  auto second = std::make_unique<CNamedWindow>(QStringLiteral("Twin & Co"));
  main->AddWindow(first.get());
  main->AddWindow(second.get());
  QMap<QString, CWindow*> open;
  main->GetOpenWindows(open);
  EXPECT_EQ(open.value(QStringLiteral("Twin & Co")), second.get());
  QMenu* menu = main->GetForm().menuWindow;
  emit menu->aboutToShow();
  // No View entry names it: no mnemonic, only the '&' doubled.
  EXPECT_EQ(Entries(menu).count(QStringLiteral("Twin && Co")), 1);
  EXPECT_EQ(main->GetWindowMnemonic(second.get()), 0);
  first.reset();
  second.reset();
  main->hide();
}

TEST(WindowMenu, ListsTheDocumentsOpenInTabsNumberedWithTheActiveOneChecked) {
  CMainWindow* main = MainWindow();
  main->show();
  CloseAllDocks(main);
  CSourceWindow* source = CSourceWindow::GetInstance();
  QTemporaryDir dir;
  auto write = [&](const char* name) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("int x;\n");
    return path;
  };
  const QString a = write("a.c"), b = write("b.c"), c = write("c.c"), hidden = write("h.c");
  for (const QString& path : {a, b, c}) source->Open(path, DOC_OPEN_MODE_APPEND);
  // Known to the source window without a tab: no entry and no number.
  source->Open(hidden, DOC_OPEN_MODE_HIDDEN);
  source->Open(b);
  QWidget* canvas = source->GetEditor()->GetCanvas();
  canvas->setFocus();
  QTest::keyClicks(canvas, QStringLiteral("m"));
  ASSERT_TRUE(source->GetFile(b).HasUnsavedChanges);
  QMenu* menu = main->GetForm().menuWindow;
  emit menu->aboutToShow();
  const QList<QAction*> docs = DocumentEntries(menu);
  QStringList texts;
  QList<bool> checked;
  for (const QAction* d : docs) {
    texts << d->text();
    checked << d->isChecked();
  }
  EXPECT_EQ(texts, (QStringList{"&1 a.c", "&2 b.c*", "&3 c.c"}));
  EXPECT_EQ(checked, (QList<bool>{false, true, false}));
  // Choosing an entry makes its document the active one.
  ASSERT_EQ(docs.size(), 3);
  emit menu->triggered(docs.at(2));
  EXPECT_EQ(source->GetActiveFile().Path, c);
  {
    ModalAnswerer no([](QWidget* w) {
      if (!ModalAnswerer::Click(w, QStringLiteral("&No")) && !ModalAnswerer::Click(w, QStringLiteral("No")))
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    });
    source->CloseAll();
  }
  main->hide();
}
