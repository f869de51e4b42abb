// The main window's wiring: every form action against the table derived from the design text, the echo of
// announced commands, the split buttons, meta types, the selection mesh between windows, the numbered
// windows and their View submenus, status texts, the first-show log lines and the small slots.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMetaType>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cstring>

#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_frame.h"
#include "core/trace_params.h"
#include "core/trace_store.h"
#include "debuginfo/elfw.h"
#include "debuginfo/sym_loc_meta.h"
#include "expr/symbol.h"
#include "foundation/addr_range.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "target/device.h"
#include "target/device_job.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/breakpoints/watchpoint.h"
#include "ui/windows/memory/hex_editor.h"
#include "ui/windows/memory/mem_block.h"
#include "ui/windows/memory/memory_window.h"
#include "ui/windows/symbols/call_stack_window.h"

using MainWindowSession::Cmd;

namespace {

QJsonObject WiringTable() {
  QFile file(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/action_wiring.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList CommittedAwaited() {
  QFile file(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/awaited_slots.txt"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  QStringList lines;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (!line.trimmed().isEmpty() && !line.startsWith('#')) lines << QString::fromUtf8(line.trimmed());
  return lines;
}

// Log lines that reach the console, for the tests that read them.
QStringList& ConsoleLog() {
  static QStringList lines;
  return lines;
}
void RecordConsoleLine(const QString& text, I32) { ConsoleLog() << text; }

struct ConsoleCapture {
  LOG_CONSOLE_SINK previous = Log_GetConsoleSink();
  ConsoleCapture() {
    ConsoleLog().clear();
    Log_SetConsoleSink(&RecordConsoleLine);
  }
  ~ConsoleCapture() { Log_SetConsoleSink(previous); }
};

// A window that records the selections and repaints it receives.
class RecordingWindow : public CWindow {
 public:
  explicit RecordingWindow(const QString& name) : CWindow(nullptr, name) {}
  QList<CWindow*> srcLocFrom;
  QList<I64> times;
  int repaints = 0;
  void Repaint() override { ++repaints; }

 protected:
  void OnSrcLocSelected(CSrcLoc, int) override { srcLocFrom << qobject_cast<CWindow*>(sender()); }
  void OnTimeSelected(I64 time) override { times << time; }
};

// A window whose status text and focus the test sets.
class StatusWindow : public CWindow {
 public:
  explicit StatusWindow(const QString& name) : CWindow(nullptr, name) {}
  QString text;
  bool focused = false;
  QString GetStatusText() override { return text; }
  bool HasFocus() override { return focused; }
  void Report() { emit StatusTextChanged(); }
};

void HideAllDocks(CMainWindow* main) {
  for (QDockWidget* dock : main->findChildren<QDockWidget*>()) dock->hide();
}

QStringList DockNames(CMainWindow* main, NUMBERED_WINDOW_KINDS kind) {
  QStringList names;
  for (CWindow* w : main->GetNumberedWindows(kind))
    names << w->GetName() + QLatin1Char('/') + Util_GetDockOfWidget(w)->objectName();
  return names;
}

// Closes a window as the dock's close button does; the window goes from the event loop.
void CloseWindow(CWindow* window) {
  CmdTable_ExecuteCommand(Cmd("Window.Close"), window->GetName());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Back to one window of the kind.
void TrimKind(CMainWindow* main, NUMBERED_WINDOW_KINDS kind) {
  while (main->GetNumberedWindows(kind).size() > 1) {
    CWindow* last = main->GetNumberedWindows(kind).last();
    CmdTable_ExecuteCommand(Cmd("Window.Show"), last->GetName());
    CloseWindow(last);
  }
}

// Takes the values of a queued call.
typedef CSrcLoc QSrcLoc;
class JobReceiver : public QObject {
  Q_OBJECT
 public:
  CSrcLoc loc;
  DEVICE_JOB job{};
  bool arrived = false;
 public slots:
  void Take(QSrcLoc l, DEVICE_JOB j) {
    loc = l;
    job = j;
    arrived = true;
  }
};

}  // namespace

TEST(ActionWiring, EveryFormActionIsConnectedAsTheDesignTextSays) {
  CMainWindow* main = MainWindow();
  const QJsonObject table = WiringTable();
  struct Expected {
    QString Slot;
    bool Announced;
  };
  QHash<QString, Expected> expected;
  for (const char* group : {"rule", "project"}) {
    const QJsonObject rows = table.value(QLatin1String(group)).toObject();
    for (auto it = rows.begin(); it != rows.end(); ++it)
      expected.insert(it.key(), {it.value().toString(), true});
  }
  ASSERT_EQ(expected.size(), 224);
  QString viewSlot;
  for (const QJsonValue& v : table.value(QStringLiteral("special")).toArray()) {
    const QJsonObject row = v.toObject();
    if (row.value(QStringLiteral("sender")).toString() == QStringLiteral("*view*")) {
      viewSlot = row.value(QStringLiteral("slot")).toString();
      continue;
    }
    expected.insert(
        row.value(QStringLiteral("sender")).toString(),
        {row.value(QStringLiteral("slot")).toString(), row.value(QStringLiteral("announced")).toBool()});
  }
  ASSERT_FALSE(viewSlot.isEmpty());

  const QStringList awaited = main->GetAwaitedSlots();
  QHash<QString, MAIN_WINDOW_WIRING> wired;
  for (const MAIN_WINDOW_WIRING& w : main->GetActionWiring()) {
    if (!w.Sender.startsWith(QLatin1String("action")) && !w.Sender.startsWith(QLatin1String("menu")) &&
        !w.Sender.startsWith(QLatin1String("button")))
      continue;  // the project, the file finder and the windows send several signals each
    EXPECT_FALSE(wired.contains(w.Sender)) << w.Sender.toStdString() << " wired twice";
    wired.insert(w.Sender, w);
  }
  const QMap<QAction*, CWindow*> viewMap = main->GetWindowActions();
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    const std::string name = it.key().toStdString();
    if (wired.contains(it.key())) {
      EXPECT_EQ(QString::fromLatin1(wired[it.key()].Slot), it->Slot) << name;
      EXPECT_EQ(wired[it.key()].Announced, it->Announced) << name;
    } else {
      EXPECT_TRUE(awaited.contains(it->Slot)) << name << " is neither connected nor awaited";
    }
  }
  // Every action of the form is accounted for: by the rules and the table, the View map, or as the carrier
  // of a numbered kind's submenu.
  const MainWindowForm& ui = main->GetForm();
  const QList<QAction*> carriers = {ui.actionWindowShowRegisters, ui.actionWindowShowMemory,
                                    ui.actionWindowShowWatchedData, ui.actionWindowShowSmartView};
  QStringList unaccounted;
  for (QAction* a : ui.GetActions()) {
    if (expected.contains(a->objectName()) || carriers.contains(a)) continue;
    if (viewMap.contains(a)) {
      EXPECT_EQ(QString::fromLatin1(wired.value(a->objectName()).Slot), viewSlot)
          << a->objectName().toStdString();
      continue;
    }
    unaccounted << a->objectName();
  }
  EXPECT_TRUE(unaccounted.isEmpty()) << unaccounted.join(QLatin1Char(' ')).toStdString();
  for (QAction* carrier : carriers) EXPECT_NE(carrier->menu(), nullptr);

  // The slots not built yet are the committed list: a new slot takes its line out.
  QStringList sortedAwaited = awaited;
  sortedAwaited.sort();
  QStringList committed = CommittedAwaited();
  committed.sort();
  EXPECT_EQ(sortedAwaited.join(QLatin1Char('\n')).toStdString(),
            committed.join(QLatin1Char('\n')).toStdString());
  // A served command runs through the slot: none of its announced connections is missing.
  EXPECT_TRUE(main->GetServedCommands().contains(Cmd("Util.Sleep")));
  EXPECT_TRUE(main->GetServedCommands().contains(Cmd("Util.LogHex")));
}

TEST(ActionWiring, UtilLogIsNotEchoedWhileUtilSleepIsAnnouncedAroundItsSlot) {
  CMainWindow* main = MainWindow();
  const MainWindowForm& ui = main->GetForm();
  QStringList order;
  auto t = QObject::connect(main, &CWindow::ActionTriggered,
                            [&](QAction* a) { order << "before " + a->objectName(); });
  auto p = QObject::connect(main, &CWindow::ActionPerformed,
                            [&](QAction* a) { order << "after " + a->objectName(); });
  QSignalSpy echoed(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted);
  {
    ConsoleCapture log;
    CmdTable_SetActionArgs(Cmd("Util.Log"), {QStringLiteral("Plain words")});
    ui.actionUtilLog->setEnabled(true);
    ui.actionUtilLog->trigger();
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(echoed.count(), 0);
    EXPECT_TRUE(ConsoleLog().contains(QStringLiteral("Plain words"))) << ConsoleLog().join('|').toStdString();
    EXPECT_TRUE(CmdTable_AreActionArgsCleared(Cmd("Util.Log")));
  }
  {
    ConsoleCapture log;
    // The slot's own log lines sit between the two announcements.
    auto inSlot = QObject::connect(main, &CWindow::ActionTriggered, [&] { order << ConsoleLog().join('|'); });
    auto afterSlot =
        QObject::connect(main, &CWindow::ActionPerformed, [&] { order << ConsoleLog().join('|'); });
    // From a script, so that the console's before-step does not withdraw the sleep's own argument.
    ui.actionUtilSleep->setEnabled(true);
    CmdTable_ExecuteFromScript(Cmd("Util.Sleep"), 1);
    QObject::disconnect(inSlot);
    QObject::disconnect(afterSlot);
    ASSERT_EQ(order.size(), 4);
    EXPECT_EQ(order[0], QStringLiteral("before actionUtilSleep"));
    EXPECT_EQ(order[1], QString());
    EXPECT_EQ(order[2], QStringLiteral("after actionUtilSleep"));
    EXPECT_EQ(order[3],
              QStringLiteral("Entering Util.Sleep loop, TimeMS=1|Leaving Util.Sleep loop, TimeMS=1"));
  }
  QObject::disconnect(t);
  QObject::disconnect(p);
}

TEST(ActionWiring, EachResetSenderRunsItsSlotOnce) {
  CMainWindow* main = MainWindow();
  const MainWindowForm& ui = main->GetForm();
  ASSERT_FALSE(CDevice::GetInstance()->IsConnected());
  const int id = Cmd("Debug.Reset");
  // Disconnected, every run ends in "Not connected."; each action announces itself once, the split
  // button runs the slot without an announcement.
  const QList<QObject*> senders = {ui.menuReset->menuAction(), ui.actionDebugResetHalt,
                                   ui.actionDebugResetRun, ui.actionDebugResetBreakAtSymbol,
                                   main->GetResetPanel().buttonReset};
  for (QObject* sender : senders) {
    QSignalSpy announced(main, &CWindow::ActionTriggered);
    QSignalSpy printed(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted);
    CmdTable_SetCommandError(id, QString(), QString());
    if (auto* action = qobject_cast<QAction*>(sender)) {
      // Disconnected, the action states would refuse the trigger before the slot.
      const bool enabled = action->isEnabled();
      action->setEnabled(true);
      action->trigger();
      action->setEnabled(enabled);
    } else {
      emit qobject_cast<QToolButton*>(sender)->pressed();
    }
    // The command's own action is echoed, and the echo prints and resets the error.
    int refusals = CmdTable_GetCommandError(id).isEmpty() ? 0 : 1;
    for (const QList<QVariant>& line : printed)
      if (line.at(0).toString().contains(QLatin1String("Not connected"))) ++refusals;
    EXPECT_EQ(refusals, 1) << sender->objectName().toStdString();
    EXPECT_EQ(announced.count(), qobject_cast<QAction*>(sender) ? 1 : 0)
        << sender->objectName().toStdString();
    CmdTable_ResetCommandState(id);
  }
  // The start side's senders are wired once each to their slot (the wiring table test); running them would
  // start a session.
  int starts = 0;
  for (const MAIN_WINDOW_WIRING& w : main->GetActionWiring())
    if (w.Slot == "OnActionDebugStartTriggered()") ++starts;
  EXPECT_EQ(starts, 5);
}

TEST(MetaTypes, EveryNameResolvesToItsTypeAndValuesTravelQueued) {
  MainWindow();
  const struct {
    const char* Name;
    QMetaType Type;
  } rows[] = {
      {"QStringList&", QMetaType::fromType<QStringList>()},
      {"CCallFrame", QMetaType::fromType<CCallFrame>()},
      {"CCallFrame&", QMetaType::fromType<CCallFrame>()},
      {"CAddrRange", QMetaType::fromType<CAddrRange>()},
      {"CAddrRange&", QMetaType::fromType<CAddrRange>()},
      {"CMemBlock", QMetaType::fromType<CMemBlock>()},
      {"CSymbol", QMetaType::fromType<CSymbol>()},
      {"QSrcLoc", QMetaType::fromType<CSrcLoc>()},
      {"CWatchpoint", QMetaType::fromType<CWatchpoint>()},
      {"CWatchpoint&", QMetaType::fromType<CWatchpoint>()},
      {"QWatchpoints", QMetaType::fromType<QWatchpoints>()},
      {"QWatchpoints&", QMetaType::fromType<QWatchpoints>()},
      {"ELF_SYM_HANDLE", QMetaType::fromType<U64>()},
      {"ELF_SYM_HANDLE&", QMetaType::fromType<U64>()},
      {"ELF_SYM_LOC", QMetaType::fromType<ELF_SYM_LOC>()},
      {"ELF_SYM_LOC&", QMetaType::fromType<ELF_SYM_LOC>()},
      {"ELF_SYM_LOCS", QMetaType::fromType<ELF_SYM_LOCS>()},
      {"ELF_SYM_LOCS&", QMetaType::fromType<ELF_SYM_LOCS>()},
      {"QList<U32>", QMetaType::fromType<QList<U32>>()},
      {"QList<U32>&", QMetaType::fromType<QList<U32>>()},
      {"QList<I64>", QMetaType::fromType<QList<I64>>()},
      {"QList<I64>&", QMetaType::fromType<QList<I64>>()},
      {"QAddrList", QMetaType::fromType<QAddrList>()},
      {"QList<QString>", QMetaType::fromType<QList<QString>>()},
      {"QList<CMemBlock>", QMetaType::fromType<QMemBlocks>()},
      {"QMemBlocks", QMetaType::fromType<QMemBlocks>()},
      {"QList<CAddrRange>", QMetaType::fromType<QAddrRanges>()},
      {"QAddrRanges", QMetaType::fromType<QAddrRanges>()},
      {"DEVICE_JOB", QMetaType::fromType<DEVICE_JOB>()},
      {"DEVICE_JOB&", QMetaType::fromType<DEVICE_JOB>()},
      {"U32", QMetaType::fromType<U32>()},
      {"I32", QMetaType::fromType<I32>()},
      {"I64", QMetaType::fromType<I64>()},
      {"U64", QMetaType::fromType<U64>()},
      {"U8", QMetaType::fromType<U8>()},
      {"PLUGIN_TYPES", QMetaType::fromType<PLUGIN_TYPES>()},
  };
  for (const auto& row : rows) {
    const QMetaType found = QMetaType::fromName(row.Name);
    EXPECT_TRUE(found.isValid()) << row.Name;
    EXPECT_EQ(found.id(), row.Type.id()) << row.Name;
  }

  // Queued calls copy their arguments through the types registered under these names.
  JobReceiver receiver;
  CSrcLoc loc;
  loc.FileNo = 7;
  loc.Line = 1234;
  loc.Column = 5;
  DEVICE_JOB job{};
  job.type = JT_SET_CONFIG_PARAM;
  job.input1 = 6;
  job.input2 = 0x1122334455667788ull;
  job.stopId = 99;
  ASSERT_TRUE(QMetaObject::invokeMethod(&receiver, "Take", Qt::QueuedConnection, Q_ARG(QSrcLoc, loc),
                                        Q_ARG(DEVICE_JOB, job)));
  EXPECT_FALSE(receiver.arrived);
  EXPECT_TRUE(WaitFor([&] { return receiver.arrived; }));
  EXPECT_EQ(receiver.loc, loc);
  EXPECT_EQ(std::memcmp(&receiver.job, &job, sizeof job), 0);
}

#include "main_window_wiring_test.moc"

TEST(SelectionMesh, ASelectionReachesEveryWindowOnceIncludingItsSender) {
  CMainWindow* main = MainWindow();
  main->ConnectWindow(main, true);
  std::vector<std::unique_ptr<RecordingWindow>> windows;
  for (int i = 0; i < 30; ++i) {
    windows.push_back(std::make_unique<RecordingWindow>(QStringLiteral("Recorder %1").arg(i)));
    main->AddWindow(windows.back().get());
    main->ConnectWindow(windows.back().get(), false);
  }
  // Wiring a window again adds nothing.
  main->ConnectWindow(windows[3].get(), false);
  emit windows[3]->SrcLocSelected(CSrcLoc{}, 0);
  for (const auto& w : windows) EXPECT_EQ(w->srcLocFrom, QList<CWindow*>{windows[3].get()});

  // A window destroyed leaves no stale entry behind: the next selection reaches the others only.
  windows[5].reset();
  for (const auto& w : windows)
    if (w) w->srcLocFrom.clear();
  emit windows[0]->SrcLocSelected(CSrcLoc{}, 0);
  for (const auto& w : windows)
    if (w) {
      EXPECT_EQ(w->srcLocFrom.size(), 1);
    }
  windows.clear();
}

// Each kind's View submenu holds its New entry from the start, before it first opens (its filling was
// asked for by a method signature where a name belongs, and did nothing).
TEST(NumberedWindows, KindSubmenusAreFilledBeforeTheyFirstOpen) {
  CMainWindow* main = MainWindow();
  const MainWindowForm& form = main->GetForm();
  const std::pair<QAction*, QAction*> kinds[] = {
      {form.actionWindowShowRegisters, form.actionWindowNewRegistersWindow},
      {form.actionWindowShowMemory, form.actionWindowNewMemoryWindow},
      {form.actionWindowShowWatchedData, form.actionWindowNewWatchWindow},
      {form.actionWindowShowSmartView, form.actionWindowNewSmartViewWindow}};
  for (const auto& [show, create] : kinds) {
    ASSERT_NE(show->menu(), nullptr) << show->objectName().toStdString();
    EXPECT_TRUE(show->menu()->actions().contains(create)) << show->objectName().toStdString();
  }
}

TEST(NumberedWindows, NewMemoryWindowsAreNumberedDockedAndConnected) {
  CMainWindow* main = MainWindow();
  main->show();
  HideAllDocks(main);
  TrimKind(main, NUMBERED_MEMORY);
  CmdTable_ExecuteCommand(Cmd("Window.Show"), QStringLiteral("Memory 1"));
  QAction* newWindow = main->GetForm().actionWindowNewMemoryWindow;
  newWindow->trigger();
  newWindow->trigger();
  EXPECT_EQ(DockNames(main, NUMBERED_MEMORY),
            (QStringList{"Memory 1/Memory 1", "Memory 2/Memory 2", "Memory 3/Memory 3"}));
  for (CWindow* w : main->GetNumberedWindows(NUMBERED_MEMORY)) {
    EXPECT_TRUE(w->IsOpen()) << w->GetName().toStdString();
    EXPECT_EQ(main->dockWidgetArea(Util_GetDockOfWidget(w)), Qt::BottomDockWidgetArea);
    // Each hosts its own hex editor, named like its dock.
    auto* memory = qobject_cast<CMemoryWindow*>(w);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(memory->GetEditor(), nullptr);
    EXPECT_EQ(memory->centralWidget(), memory->GetEditor());
    EXPECT_EQ(memory->GetEditor()->objectName(), w->GetName());
  }
  // The call stack's time selection reaches the new window exactly once.
  // A window added later (here one that counts what its slot receives) hears the call stack's time once.
  RecordingWindow extra(QStringLiteral("Extra"));
  main->AddWindow(&extra);
  main->ConnectWindow(&extra, false);
  emit CCallStackWindow::GetInstance()->TimeSelected(42);
  EXPECT_EQ(extra.times, QList<I64>{42});
}

// Show.Memory brings the current memory window's editor to the address and selects the given size.
TEST(NumberedWindows, ShowMemoryMovesTheCurrentMemoryWindowsEditor) {
  CMainWindow* main = MainWindow();
  main->show();
  HideAllDocks(main);
  TrimKind(main, NUMBERED_MEMORY);
  main->AddMemoryWindow();
  CWindow* second = main->GetNumberedWindows(NUMBERED_MEMORY)[1];
  emit second->FocusChanged(true);
  ASSERT_EQ(main->GetCurrentMemoryWindowIndex(), 1);
  EXPECT_EQ(CmdTable_ExecuteCommand(Cmd("Show.Memory"), QStringLiteral("0x20000100"), QStringLiteral("0x10")),
            0);
  CHexEditor* editor = qobject_cast<CMemoryWindow*>(second)->GetEditor();
  EXPECT_TRUE(second->IsOpen());
  EXPECT_EQ(editor->GetViewStart(), 0x20000100u);
  EXPECT_EQ(editor->GetCursorAddress(), 0x20000100u);
  EXPECT_EQ(editor->GetSelectionLength(), 0x10u);
  EXPECT_EQ(std::min(editor->GetSelectionAnchor(), editor->GetSelectionEnd()), 0x20000100u);
  // The first window stays where it was; a text that is no address is refused.
  EXPECT_NE(
      qobject_cast<CMemoryWindow*>(main->GetNumberedWindows(NUMBERED_MEMORY)[0])->GetEditor()->GetViewStart(),
      0x20000100u);
  EXPECT_EQ(CmdTable_ExecuteCommand(Cmd("Show.Memory"), QStringLiteral("no_such_symbol_here")), -1);
  EXPECT_EQ(editor->GetViewStart(), 0x20000100u);
}

TEST(NumberedWindows, ClosingRenumbersAndMovesTheCurrentIndexWithItsWindow) {
  CMainWindow* main = MainWindow();
  main->show();
  HideAllDocks(main);
  TrimKind(main, NUMBERED_MEMORY);
  main->AddMemoryWindow();
  main->AddMemoryWindow();
  QPointer<CWindow> second = main->GetNumberedWindows(NUMBERED_MEMORY)[1];
  QPointer<QDockWidget> secondDock = Util_GetDockOfWidget(second);
  CWindow* third = main->GetNumberedWindows(NUMBERED_MEMORY)[2];
  emit third->FocusChanged(true);
  EXPECT_EQ(main->GetCurrentMemoryWindowIndex(), 2);
  CmdTable_ExecuteCommand(Cmd("Window.Show"), QStringLiteral("Memory 2"));
  CloseWindow(second);
  EXPECT_TRUE(second.isNull());
  EXPECT_TRUE(secondDock.isNull());
  EXPECT_EQ(DockNames(main, NUMBERED_MEMORY), (QStringList{"Memory 1/Memory 1", "Memory 2/Memory 2"}));
  EXPECT_EQ(main->GetNumberedWindows(NUMBERED_MEMORY)[1], third);
  // A memory window's title is its display name: the name and the view start.
  EXPECT_TRUE(Util_GetDockOfWidget(third)->windowTitle().startsWith(QStringLiteral("Memory 2 @ ")));
  // The current window is still the one that had the focus.
  EXPECT_EQ(main->GetCurrentMemoryWindowIndex(), 1);
  CmdTable_ExecuteCommand(Cmd("Window.Show"), QStringLiteral("Memory 2"));
  CloseWindow(third);
  EXPECT_EQ(main->GetCurrentMemoryWindowIndex(), 0);

  // The only watch window stays, hidden, and becomes the current one.
  TrimKind(main, NUMBERED_WATCH);
  CWindow* watch = main->GetNumberedWindows(NUMBERED_WATCH).first();
  CmdTable_ExecuteCommand(Cmd("Window.Show"), watch->GetName());
  CloseWindow(watch);
  EXPECT_EQ(main->GetNumberedWindows(NUMBERED_WATCH), QList<CWindow*>{watch});
  EXPECT_FALSE(watch->IsOpen());
  EXPECT_EQ(main->GetCurrentWatchWindowIndex(), 0);
  // Null and foreign windows change nothing.
  main->RemoveWatchWindow(nullptr);
  main->RemoveWatchWindow(main->GetNumberedWindows(NUMBERED_MEMORY).first());
  EXPECT_EQ(main->GetNumberedWindows(NUMBERED_MEMORY).size(), 1);
}

TEST(NumberedWindows, TheViewSubmenuListsOnlyOpenWindowsAndLeavesNoStaleMapEntries) {
  CMainWindow* main = MainWindow();
  main->show();
  HideAllDocks(main);
  TrimKind(main, NUMBERED_MEMORY);
  main->AddMemoryWindow();
  QMenu* menu = main->GetForm().actionWindowShowMemory->menu();
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToShow();
  ASSERT_EQ(menu->actions().size(), 2);  // the new-window action and the separator
  EXPECT_EQ(menu->actions()[0], main->GetForm().actionWindowNewMemoryWindow);
  CmdTable_ExecuteCommand(Cmd("Window.Show"), QStringLiteral("Memory 2"));
  const int mapBefore = main->GetWindowActions().size();
  emit menu->aboutToShow();
  emit menu->aboutToShow();
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(texts.mid(1), (QStringList{"-", main->GetNumberedWindows(NUMBERED_MEMORY)[1]->GetDisplayName()}));
  EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Memory 2 @ ")));
  EXPECT_EQ(main->GetWindowActions().size(), mapBefore + 1);
  // The entry shows its window through Window.Show.
  HideAllDocks(main);
  menu->actions().last()->trigger();
  EXPECT_TRUE(main->GetNumberedWindows(NUMBERED_MEMORY)[1]->IsOpen());
  TrimKind(main, NUMBERED_MEMORY);
  emit menu->aboutToShow();
  EXPECT_EQ(main->GetWindowActions().size(), mapBefore);
}

TEST(StatusTexts, WithTheMainWindowActiveOnlyTheFocusedWindowReachesTheBar) {
  CMainWindow* main = MainWindow();
  StatusWindow a(QStringLiteral("Status A")), b(QStringLiteral("Status B"));
  for (StatusWindow* w : {&a, &b}) {
    main->AddWindow(w);
    main->ConnectWindow(w, false);
  }
  main->show();
  main->activateWindow();
  QApplication::setActiveWindow(main);
  if (!main->isActiveWindow()) GTEST_SKIP() << "the platform gives no window activation";
  a.text = QStringLiteral("from A");
  b.text = QStringLiteral("from B");
  b.focused = true;
  a.Report();
  b.Report();
  CStatusBar::GetInstance()->UpdateWidgets();
  EXPECT_EQ(CStatusBar::GetInstance()->GetWindowStatusLabel()->text(), QStringLiteral("from B"));
}

TEST(SmallSlots, ConnectionLostRunsFromTheEventLoopAndTraceSettingsAreStored) {
  CMainWindow* main = MainWindow();
  ConsoleCapture log;
  emit main->DeviceConnectionLostSignalled();
  // Queued: nothing ran inside the emission.
  EXPECT_TRUE(ConsoleLog().isEmpty());
  EXPECT_TRUE(WaitFor([] { return !ConsoleLog().isEmpty(); }));

  emit main->SysVarEdited(VAR_TRACE_CORE_CLOCK, 0);
  EXPECT_EQ(ITrace_GetCoreClock(), 1);
  emit main->SysVarEdited(VAR_TRACE_CORE_CLOCK, 48000000);
  EXPECT_EQ(ITrace_GetCoreClock(), 48000000);
  const I64 capacity = ITraceMaxEntries;
  emit main->SysVarEdited(VAR_TRACE_MAX_INST_CNT, 5000);
  EXPECT_EQ(ITraceMaxEntries, 5000) << "the trace store keeps that many instructions";
  emit main->SysVarEdited(VAR_TRACE_MAX_INST_CNT, capacity);
}

// The mode follows the selection and the trace's sync-with-code preference as each changes, without the
// online update's timer (which runs only while the target does): one repaint per window per change.
TEST(SmallSlots, SwitchingTraceSyncOffEndsTheBacktraceModeAtOnceWithOneRepaintPerWindow) {
  CMainWindow* main = MainWindow();
  RecordingWindow w(QStringLiteral("Backtrace"));
  main->AddWindow(&w);
  MainWindowSession::SetVar(PREF_TRACE_SYNC_WITH_CODE, 1);
  main->ConnectWindow(main, true);
  w.repaints = 0;
  emit main->BacktraceSelectionChanged(12);
  EXPECT_TRUE(g_BacktraceMode);
  EXPECT_EQ(w.repaints, 1);
  emit main->BacktraceSelectionChanged(13);
  EXPECT_EQ(w.repaints, 1);
  // As the trace window's menu item and the Preferences dialog switch it: by Edit.Preference. Applying the
  // preference repaints the windows by itself: an edit that leaves the mode as it is counts that.
  const auto edit = [&](const char* value) {
    const int before = w.repaints;
    CmdTable_ExecuteCommand(Cmd("Edit.Preference"), QStringLiteral("PREF_TRACE_SYNC_WITH_CODE"),
                            QString::fromLatin1(value));
    return w.repaints - before;
  };
  const int own = edit("1");
  EXPECT_TRUE(g_BacktraceMode);
  EXPECT_EQ(edit("0"), own + 1);
  EXPECT_FALSE(g_BacktraceMode);
  const int repaints = w.repaints;
  QMetaObject::invokeMethod(main, "OnOnlinePeriodicUpdateTimerTimeout");
  EXPECT_EQ(w.repaints, repaints);
  EXPECT_EQ(edit("1"), own + 1);
  EXPECT_TRUE(g_BacktraceMode);
  emit main->BacktraceSelectionChanged(-1);
  EXPECT_FALSE(g_BacktraceMode);
}

TEST(FirstShowLog, TheCommandLineIsLoggedOnlyWithALogFileOrDebug) {
  const struct {
    QStringList Args;
    bool LogFile, Debug;
    const char* Expected;
  } rows[] = {
      {{}, true, true, ""},
      {{"-device", "CVSIM-M4F"}, false, false, ""},
      {{"-device", "CVSIM-M4F"}, true, false, "CLI Parameters: -device CVSIM-M4F"},
      {{"-debug"}, false, true, "CLI Parameters: -debug"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(MainWindow_CliParametersLine(row.Args, row.LogFile, row.Debug),
              QString::fromLatin1(row.Expected))
        << row.Args.join(' ').toStdString();
}

TEST(FirstShowLog, TheProbeSoftwareFolderIsLoggedOnceWhenTheConsoleExists) {
  CMainWindow* main = MainWindow();
  ConsoleCapture log;
  main->LogProbeSoftwarePath();
  int found = 0;
  for (const QString& line : ConsoleLog())
    if (line.startsWith(QLatin1String("Quorix software found at: "))) ++found;
  EXPECT_EQ(found, 1);
}

TEST(NumberedWindows, AWindowClosedDuringItsOwnCloseAnnouncementCrashesNothing) {
  CMainWindow* main = MainWindow();
  // Window.Close takes only windows on the screen: the main window is shown.
  main->show();
  TrimKind(main, NUMBERED_SMARTVIEW);
  main->AddSmartViewWindow();
  QPointer<CWindow> second = main->GetNumberedWindows(NUMBERED_SMARTVIEW)[1];
  // The window's own reaction to its close announcement closes it once more and then repaints.
  auto reentry = QObject::connect(main, &CMainWindow::WindowClosed, second, [&](CWindow* w) {
    if (w != second) return;
    main->RemoveSmartViewWindow(w);
    w->Repaint();
  });
  CmdTable_ExecuteCommand(Cmd("Window.Show"), second->GetName());
  CmdTable_ExecuteCommand(Cmd("Window.Close"), second->GetName());
  // Still alive until the event loop runs; already out of every list.
  ASSERT_FALSE(second.isNull());
  EXPECT_FALSE(main->GetWindowList().contains(second.data()));
  EXPECT_EQ(main->GetNumberedWindows(NUMBERED_SMARTVIEW).size(), 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(second.isNull());
  QObject::disconnect(reentry);
  // A selection after the removal reaches only live windows.
  emit main->GetNumberedWindows(NUMBERED_SMARTVIEW).first()->SrcLocSelected(CSrcLoc{}, 0);
  main->hide();
}

// On a real X server: the View menu opened on its memory entry, the submenu beside it, saved as a picture
// (CORVANE_SCREENSHOT_DIR) for a person to look at.
TEST(NumberedWindowsScreen, TheOpenedViewMenuShowsTheMemorySubmenu) {
  CMainWindow* main = MainWindow();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  main->resize(1000, 700);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  HideAllDocks(main);
  TrimKind(main, NUMBERED_MEMORY);
  CmdTable_ExecuteCommand(Cmd("Window.Show"), QStringLiteral("Memory 1"));
  main->GetForm().actionWindowNewMemoryWindow->trigger();
  main->GetForm().actionWindowNewMemoryWindow->trigger();
  CloseWindow(main->GetNumberedWindows(NUMBERED_MEMORY)[1]);  // Memory 1 and the renumbered Memory 2 stay
  QMenu* view = main->GetForm().menuView;
  view->popup(main->mapToGlobal(QPoint(40, 30)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view, 120000));
  QAction* memory = main->GetForm().actionWindowShowMemory;
  view->setActiveAction(memory);
  QMenu* sub = memory->menu();
  ASSERT_TRUE(WaitFor([&] { return sub->isVisible(); }, 120000));
  QStringList texts;
  for (QAction* a : sub->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  // Each entry is its window's display name: the name and the address the window shows.
  const QList<CWindow*> memories = main->GetNumberedWindows(NUMBERED_MEMORY);
  ASSERT_EQ(memories.size(), 2);
  EXPECT_EQ(texts.mid(1), (QStringList{"-", memories[0]->GetDisplayName(), memories[1]->GetDisplayName()}));
  EXPECT_TRUE(texts.value(2).startsWith(QStringLiteral("Memory 1 @ "))) << texts.value(2).toStdString();
  EXPECT_TRUE(texts.value(3).startsWith(QStringLiteral("Memory 2 @ "))) << texts.value(3).toStdString();
  QTest::qWait(200);
  const QByteArray dir = qgetenv("CORVANE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    const QPixmap shot = main->screen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/view_menu_memory.png")));
  }
  sub->hide();
  view->hide();
  TrimKind(main, NUMBERED_MEMORY);
}
