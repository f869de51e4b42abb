// The main window form against the expected structure that scripts/derive_main_window_form.py derives from
// the form's design text (main_window_form.json): object names, parents, order, initial states, icon names,
// dock areas and texts. Then the live main window: the binding of its actions to the commands, its own
// actions, the split buttons, the status bar, the View menu's sections, the docked windows and the timers.
#include <gtest/gtest.h>
#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include "app/mainwindow/main_window.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "mainwindow_test_support.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/menu_separator.h"
#include "ui/widgets/status_bar.h"
#include "ui/widgets/tool_bar.h"
#include "ui/windows/source/source_window.h"

namespace {

// Turns a single area into the word used in the fixture. The default branch also takes
// Qt::NoDockWidgetArea, which Qt returns for a dock not yet added to the window, so such a dock
// shows up as "none" in the comparison instead of stopping the dump.
QString AreaName(Qt::DockWidgetArea area) {
  switch (area) {
    case Qt::LeftDockWidgetArea:
      return QStringLiteral("left");
    case Qt::RightDockWidgetArea:
      return QStringLiteral("right");
    case Qt::BottomDockWidgetArea:
      return QStringLiteral("bottom");
    case Qt::TopDockWidgetArea:
      return QStringLiteral("top");
    default:
      return QStringLiteral("none");
  }
}

// The areas are tested in the fixed order left, right, top, bottom, because JSON arrays compare
// element by element. Left and bottom together give ["left", "bottom"], whatever order the flags
// were combined in; the fixture has to list them in the same order.
QJsonArray AreaNames(Qt::DockWidgetAreas areas) {
  QJsonArray out;
  for (Qt::DockWidgetArea a :
       {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea})
    if (areas & a) out.append(AreaName(a));
  return out;
}

// Qt's icon text when none is set: the text without "..." and mnemonic marks ("&&" stays one "&").
QString DefaultIconText(QString text) {
  text.remove(QLatin1String("..."));
  // After a removal the next character moves to i and the loop steps past it, which is how the
  // second "&" of a pair survives. "Save &As..." becomes "Save As", and "Break && Trace" becomes
  // "Break & Trace".
  for (int i = 0; i < text.size(); ++i)
    if (text.at(i) == QLatin1Char('&')) text.remove(i, 1);
  return text.trimmed();
}

// Lists a menu or tool bar in display order, with "-" for a plain separator. A sub-menu is listed
// by the name of its QMenu, because the action standing for it is made by Qt and is not the object
// the form names.
QJsonArray Items(const QList<QAction*>& actions) {
  QJsonArray out;
  for (QAction* a : actions) {
    if (a->isSeparator())
      out.append(QStringLiteral("-"));
    else if (a->menu())
      out.append(a->menu()->objectName());
    else
      out.append(a->objectName());
  }
  return out;
}

// Qt's own default for an action is WindowShortcut, so an action whose context was never set reads
// "Window"; "Widget" is the remaining case.
QString ContextName(Qt::ShortcutContext c) {
  switch (c) {
    case Qt::ApplicationShortcut:
      return QStringLiteral("Application");
    case Qt::WidgetWithChildrenShortcut:
      return QStringLiteral("WidgetWithChildren");
    case Qt::WindowShortcut:
      return QStringLiteral("Window");
    default:
      return QStringLiteral("Widget");
  }
}

// The form as built on the window, in the fixture's shape.
QJsonObject Dump(QMainWindow* window, const MainWindowForm& form) {
  // A QIcon does not tell which file it came from, so for the window icon the dump can show just
  // whether one is set. Likewise a two-way choice such as "NonModal" or "Modal" folds the other
  // values together. The order of the entries here is free, since QJsonObject compares by key.
  QJsonObject w{
      {"objectName", window->objectName()},
      {"title", window->windowTitle()},
      {"size", QJsonArray{window->width(), window->height()}},
      {"modality", window->windowModality() == Qt::NonModal ? "NonModal" : "Modal"},
      {"contextMenuPolicy", window->contextMenuPolicy() == Qt::NoContextMenu ? "NoContextMenu" : "Other"},
      {"windowIcon", window->windowIcon().isNull() ? "" : "magnifier-32.png"},
      {"styleSheet", window->styleSheet()},
      {"animated", window->isAnimated()},
      {"documentMode", window->documentMode()},
      {"tabShape", window->tabShape() == QTabWidget::Triangular ? "Triangular" : "Rounded"},
      {"dockNestingEnabled", window->isDockNestingEnabled()},
      {"dockOptions", static_cast<int>(window->dockOptions())},
  };
  // The margins are written as left, top, right, bottom, the order the fixture's array must
  // follow.
  const QMargins m = form.gridLayout->contentsMargins();
  QJsonObject central{{"name", form.centralwidget->objectName()},
                      {"layout", form.gridLayout->objectName()},
                      {"spacing", form.gridLayout->spacing()},
                      {"margins", QJsonArray{m.left(), m.top(), m.right(), m.bottom()}}};
  const QRect g = form.menubar->geometry();
  QJsonArray barMenus;
  // Each entry on the menu bar must carry a menu; a plain action placed there would be a null
  // dereference here.
  for (QAction* a : form.menubar->actions()) barMenus.append(a->menu()->objectName());
  QJsonObject bar{{"name", form.menubar->objectName()},
                  {"geometry", QJsonArray{g.x(), g.y(), g.width(), g.height()}},
                  {"menus", barMenus}};

  QJsonArray actions;
  for (QAction* a : form.GetActions()) {
    // Being a child of the window matters for ownership: Qt deletes the action together with its
    // parent.
    EXPECT_EQ(a->parent(), window) << a->objectName().toStdString();
    // The icon's file name is read from the dynamic property "iconName", since QIcon cannot supply
    // it. The name is reported only when an icon is really set, so a property without an icon
    // gives an empty string and differs from a fixture entry that names one.
    actions.append(QJsonObject{
        {"name", a->objectName()},
        {"text", a->text()},
        {"iconText", a->iconText()},
        {"icon", a->icon().isNull() ? QString() : a->property("iconName").toString()},
        {"enabled", a->isEnabled()},
        {"visible", a->isVisible()},
        {"checkable", a->isCheckable()},
        {"checked", a->isChecked()},
        {"iconVisibleInMenu", a->isIconVisibleInMenu()},
        {"shortcutContext", ContextName(a->shortcutContext())},
        {"menuRole", a->menuRole() == QAction::NoRole ? "NoRole" : "TextHeuristicRole"},
    });
  }
  QJsonArray menus;
  // The menus by name: the window's children list holds them nested, not in the form's table order. Qt's
  // own menus (a tool bar's overflow) have no name.
  QList<QMenu*> menuList = window->findChildren<QMenu*>();
  // This must come before the sort and the loop, so that menus made by Qt itself do not add
  // entries that the fixture lacks.
  menuList.removeIf([](const QMenu* m) { return m->objectName().isEmpty(); });
  // Uses the same comparison by name as SortedByName(), which the test applies to the fixture's
  // menus. The two lists are then matched by index, so both orderings have to stay the same.
  std::sort(menuList.begin(), menuList.end(),
            [](const QMenu* a, const QMenu* b) { return a->objectName() < b->objectName(); });
  for (QMenu* menu : menuList) {
    // The menu bar is recognised by pointer and written as the fixed word "menubar"; a nested menu
    // gives the object name of the menu that holds it.
    const QString parent =
        menu->parent() == form.menubar ? QStringLiteral("menubar") : menu->parent()->objectName();
    menus.append(QJsonObject{
        {"name", menu->objectName()},
        {"parent", parent},
        {"title", menu->title()},
        {"icon", menu->icon().isNull() ? QString() : menu->property("iconName").toString()},
        {"enabled", menu->isEnabled()},
        {"items", Items(menu->actions())},
    });
  }
  QJsonArray bars;
  // Direct children are enough because the form puts its tool bars straight on the window. Their
  // order is kept and compared, unlike that of the menus.
  for (CToolBar* t : window->findChildren<CToolBar*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_EQ(t->parent(), window);
    // Allowed areas other than exactly the top one give an empty array, which then differs from
    // ["top"]. Only the width of the icon size is recorded, so a change in height alone would not
    // be noticed.
    bars.append(QJsonObject{
        {"name", t->objectName()},
        {"title", t->windowTitle()},
        {"toolTip", t->toolTip()},
        {"area", window->toolBarArea(t) == Qt::TopToolBarArea ? "top" : "other"},
        {"allowedAreas", t->allowedAreas() == Qt::TopToolBarArea ? QJsonArray{"top"} : QJsonArray{}},
        {"iconSize", t->iconSize().width()},
        {"items", Items(t->actions())},
    });
  }
  QJsonArray docks;
  // Each dock must already have its content widget when the dump runs, as its name is read without
  // a null check.
  for (CDockWindow* d : window->findChildren<CDockWindow*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_EQ(d->parent(), window);
    docks.append(QJsonObject{
        {"name", d->objectName()},
        {"contents", d->widget()->objectName()},
        {"area", AreaName(window->dockWidgetArea(d))},
        {"allowedAreas", AreaNames(d->allowedAreas())},
        {"title", d->windowTitle()},
        {"styleSheet", d->styleSheet()},
    });
  }
  return QJsonObject{{"window", w},        {"centralWidget", central},
                     {"menuBar", bar},     {"statusBar", form.statusbar->objectName()},
                     {"actions", actions}, {"menus", menus},
                     {"toolBars", bars},   {"docks", docks}};
}

// The fixture with each empty icon text replaced by the one Qt makes from the caption.
QJsonObject Fixture() {
  QFile f(QStringLiteral(CORVANE_FORM_FIXTURE));
  // This expectation does not stop the function. If the file cannot be opened, the parsed object
  // is empty and the comparisons that follow fail too, so the first message is the one to read.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QJsonObject fixture = QJsonDocument::fromJson(f.readAll()).object();
  QJsonArray actions = fixture["actions"].toArray();
  for (qsizetype i = 0; i < actions.size(); ++i) {
    // toObject() returns a copy, so the changed object has to be stored back in the array, and the
    // array back in the fixture, for the edit to count.
    QJsonObject a = actions[i].toObject();
    // QAction::iconText() derives a text from the caption when none was set, so the live action
    // does not report the empty string of the design. A caption "&Open..." with no icon text is
    // therefore expected as "Open".
    if (a["iconText"].toString().isEmpty()) a["iconText"] = DefaultIconText(a["text"].toString());
    actions[i] = a;
  }
  fixture["actions"] = actions;
  return fixture;
}

// Works on a QList copy and leaves the argument as it is. Names should be unique: std::sort gives
// no fixed order to equal names, and the index comparison would then depend on chance.
QJsonArray SortedByName(const QJsonArray& list) {
  QList<QJsonValue> items(list.begin(), list.end());
  std::sort(items.begin(), items.end(), [](const QJsonValue& a, const QJsonValue& b) {
    return a.toObject()["name"].toString() < b.toObject()["name"].toString();
  });
  QJsonArray out;
  for (const QJsonValue& v : items) out.append(v);
  return out;
}

// Element by element, so that a difference names the object.
void ExpectSameList(const QJsonArray& expected, const QJsonArray& actual, const char* what) {
  // The assertion leaves this helper alone, not the calling test, so the other parts are still
  // compared. It also makes the indexing below valid for both lists.
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (qsizetype i = 0; i < expected.size(); ++i)
    EXPECT_EQ(expected[i], actual[i])
        << what << " #" << i << "\n expected " << QJsonDocument(expected[i].toObject()).toJson().toStdString()
        << " actual " << QJsonDocument(actual[i].toObject()).toJson().toStdString();
}

}  // namespace

TEST(MainWindowForm, MatchesTheStructureDerivedFromTheDesignText) {
  // Qt needs its application object before a widget is created, so this call comes first. The form
  // is then built on a bare QMainWindow, which keeps the texts as designed; on the live window the
  // command binding has already replaced tool tips and shortcuts.
  TestApp();
  QMainWindow window;
  MainWindowForm form;
  form.SetupUi(&window);
  const QJsonObject expected = Fixture();
  const QJsonObject actual = Dump(&window, form);
  for (const char* part : {"window", "centralWidget", "menuBar", "statusBar"})
    EXPECT_EQ(expected[part], actual[part]) << part << "\n"
                                            << QJsonDocument(actual[part].toObject()).toJson().toStdString();
  // These lists must agree in order as well as in content, so moving an action within GetActions()
  // makes this test fail.
  for (const char* part : {"actions", "toolBars", "docks"})
    ExpectSameList(expected[part].toArray(), actual[part].toArray(), part);
  // Only the fixture's side is sorted here, because Dump() has already sorted its menus.
  ExpectSameList(SortedByName(expected["menus"].toArray()), actual["menus"].toArray(), "menus");
}

TEST(MainWindowForm, EveryNamedIconComesFromTheIconTable) {
  TestApp();
  QMainWindow window;
  MainWindowForm form;
  form.SetupUi(&window);
  int withIcon = 0;
  for (QAction* a : form.GetActions()) {
    const QString name = a->property("iconName").toString();
    if (name.isEmpty()) continue;
    ++withIcon;
    // A QIcon made from a file name that does not exist is still not null, so the test asks for a
    // pixmap, which is null when nothing could be loaded.
    EXPECT_FALSE(a->icon().pixmap(16, 16).isNull()) << name.toStdString();
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Resources/Icons/") + name)) << name.toStdString();
  }
  // The exact count keeps the loop from passing with nothing checked, for example if the
  // "iconName" property were no longer set. It has to be updated when a form action gains or loses
  // an icon.
  EXPECT_EQ(withIcon, 153);
  for (const char* name : {"magnifier-32.png", "edit-mathematics-white.png", "menu-indicator.png",
                           "menu-indicator-green.png", "reset.png"})
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Resources/Icons/") + name)) << name;
}

TEST(MainWindow, BindsEveryFormActionButTheNineWithoutACommand) {
  CMainWindow* main = MainWindow();
  // Compared as a list with the actions found in the loop, so the names stand in the order of
  // GetActions().
  const QStringList unbound = {
      "actionExportCodeProfileDlg",  "actionExportDasmDlg",       "actionExportTraceDlg",
      "actionExportPowerGraphsDlg",  "actionExportDataGraphsDlg", "actionFileOpenProjectFolder",
      "actionFileOpenProgramFolder", "actionFileOpenSrcFolder",   "actionFileOpenCorvaneFolder"};
  const QList<QAction*> actions = main->GetForm().GetActions();
  // With nine actions unbound, 267 of the 276 must lead to a command.
  ASSERT_EQ(actions.size(), 276);
  QStringList ruled;
  // Only the names of the computed states are used, so default predicates will do. A rule may be
  // named after a command or after an action, which is why both names are looked up further down.
  for (const ACTION_STATE& s : MainWindow_ComputeActionStates(ACTION_PREDICATES()))
    ruled << QString::fromLatin1(s.Name);
  QStringList foundUnbound;
  for (QAction* a : actions) {
    SCOPED_TRACE(a->objectName().toStdString());
    const int id = CmdTable_GetIdByAction(a);
    if (id < 0) {
      foundUnbound << a->objectName();
      // QAction::toolTip() falls back to a text made from the caption, so an action that never got
      // a tip of its own may still return one.
      EXPECT_TRUE(a->toolTip().isEmpty() || a->toolTip() == DefaultIconText(a->text()));
      EXPECT_TRUE(a->statusTip().isEmpty());
      EXPECT_TRUE(a->shortcut().isEmpty());
      continue;
    }
    const CCommandEntry& entry = CmdTable_GetEntry(id);
    // These two take the texts of the sampling windows that they show after binding.
    if (a == main->GetForm().actionWindowShowDataGraph || a == main->GetForm().actionWindowShowPowerGraph)
      continue;
    const QString shortcut = a->shortcut().toString(QKeySequence::PortableText);
    // Both sides pass through QKeySequence and its portable text, so differences in spelling or
    // platform do not count, only the keys themselves.
    EXPECT_EQ(shortcut, QKeySequence(entry.Shortcut).toString(QKeySequence::PortableText));
    // A command with a shortcut shows it in brackets after its short text, as in "Open (Ctrl+O)"
    // for a short text "Open"; without one the short text stands alone.
    EXPECT_EQ(a->toolTip(), shortcut.isEmpty() ? entry.ShortText : entry.ShortText + " (" + shortcut + ")");
    EXPECT_EQ(a->statusTip(), entry.Description);
    // A disabled form action starts as an unavailable command, unless the action rules decide its state
    // (checked against their table in action_availability_test.cpp).
    if (!ruled.contains(CmdTable_GetCommandName(id)) && !ruled.contains(a->objectName())) {
      // The form's enabled flag and the command's availability have to agree at the start, or a
      // menu entry and its command would give different answers.
      EXPECT_EQ(CmdTable_IsCommandAvailable(id), a->isEnabled());
    }
  }
  EXPECT_EQ(foundUnbound, unbound);
  const QString openTip = main->GetForm().actionFileOpen->toolTip();
  EXPECT_TRUE(openTip.endsWith(QStringLiteral(" (Ctrl+O)"))) << openTip.toStdString();

  // The two sub-menus stand for Debug.Start and Debug.Reset.
  for (QMenu* menu : {main->GetForm().menuConnect, main->GetForm().menuReset}) {
    // A QMenu is not an action itself. Its menuAction() carries the command binding, and also the
    // shortcut that the split buttons show.
    const int id = CmdTable_GetIdByAction(menu->menuAction());
    ASSERT_GE(id, 0) << menu->objectName().toStdString();
    EXPECT_EQ(CmdTable_GetCommandName(id), menu == main->GetForm().menuConnect
                                               ? QStringLiteral("Debug.Start")
                                               : QStringLiteral("Debug.Reset"));
  }
  EXPECT_FALSE(main->GetForm().menuReset->isEnabled());
}

TEST(MainWindow, HoldsTheShortcutsOfItsOwnActionsButNotCopyAndSelectAll) {
  CMainWindow* main = MainWindow();
  const MainWindowForm& ui = main->GetForm();
  int formActions = 0;
  // The window also holds actions from outside GetActions(), such as those of the two sub-menus,
  // so only form actions are counted: 231 are expected.
  for (QAction* a : main->actions())
    if (ui.GetActions().contains(a)) ++formActions;
  EXPECT_EQ(formActions, 233 - 2);  // the form's 233 less Copy and Select All, which act in their windows
  EXPECT_FALSE(main->actions().contains(ui.actionEditCopy));
  EXPECT_FALSE(main->actions().contains(ui.actionEditSelectAll));
  EXPECT_FALSE(main->actions().contains(ui.actionExportDasmDlg));
  EXPECT_TRUE(main->actions().contains(ui.actionUtilSleep));  // in no menu, still answers its shortcut
  // A shortcut works only while its action is added to a widget, so the two menu actions that
  // carry the start and reset keys must be on the window as well.
  EXPECT_TRUE(main->actions().contains(ui.menuConnect->menuAction()));
  EXPECT_TRUE(main->actions().contains(ui.menuReset->menuAction()));
}

TEST(MainWindow, DebugToolBarHasTheTwoSplitButtonsAroundTheRunActions) {
  CMainWindow* main = MainWindow();
  const MainWindowForm& ui = main->GetForm();
  QStringList order;
  for (QAction* a : ui.toolBarDebug->actions()) {
    QWidget* w = ui.toolBarDebug->widgetForAction(a);
    // An embedded panel is wrapped in a QWidgetAction, so it is known by its widget's name. For an
    // ordinary action the tool bar makes a QToolButton, and there the action's own name is used.
    order << (qobject_cast<QWidgetAction*>(a) || (w && !qobject_cast<QToolButton*>(w)) ? w->objectName()
                                                                                       : a->objectName());
  }
  EXPECT_EQ(order,
            QStringList({"ConnectPanel", "actionDebugStop", "actionDebugContinue", "actionDebugHalt",
                         "ResetPanel", "actionDebugStepOver", "actionDebugStepInto", "actionDebugStepOut"}));
  const ConnectPanelForm& connect = main->GetConnectPanel();
  const ResetPanelForm& reset = main->GetResetPanel();
  // The arrow buttons open the form's own menu objects, not copies, so a change to an entry shows
  // in both places.
  EXPECT_EQ(connect.buttonConnectMenu->menu(), ui.menuConnect);
  EXPECT_EQ(reset.buttonResetMenu->menu(), ui.menuReset);
  // Without focus on click, pressing one of these buttons leaves the keyboard focus in the window
  // the user was working in.
  for (QToolButton* b :
       {connect.buttonConnect, connect.buttonConnectMenu, reset.buttonReset, reset.buttonResetMenu})
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
  EXPECT_EQ(reset.buttonResetMenu->popupMode(), QToolButton::InstantPopup);

  // Dressed for the start-up modes, with the command's shortcut even where the entry has none.
  const QString startKey = ui.menuConnect->menuAction()->shortcut().toString(QKeySequence::PortableText);
  // The key comes from the sub-menu's action, while the tip comes from the entry for the current
  // mode. The button joins the two, which is why the expected texts are built from two actions.
  const QString resetKey = ui.menuReset->menuAction()->shortcut().toString(QKeySequence::PortableText);
  EXPECT_EQ(connect.buttonConnect->toolTip(), ui.actionDebugDownloadReset->toolTip() + " (" + startKey + ")");
  EXPECT_EQ(reset.buttonReset->toolTip(),
            ui.actionDebugResetBreakAtSymbol->toolTip() + " (" + resetKey + ")");
  EXPECT_EQ(reset.buttonReset->statusTip(), ui.actionDebugResetBreakAtSymbol->statusTip());
  main->SetResetModeButton(0);  // reset and halt
  EXPECT_EQ(reset.buttonReset->toolTip(), ui.actionDebugResetHalt->toolTip() + " (" + resetKey + ")");
  // The main window is shared by the tests, so the mode must not be left at 0 for those that run
  // later.
  main->SetResetModeButton(1);
}

TEST(MainWindow, StatusBarIsTheSingletonWithItsStartTexts) {
  CMainWindow* main = MainWindow();
  CStatusBar* bar = CStatusBar::GetInstance();
  EXPECT_EQ(main->statusBar(), bar);
  EXPECT_FALSE(bar->isSizeGripEnabled());
  // The labels are refreshed here first, so that the texts read below are current.
  bar->UpdateWidgets();
  EXPECT_EQ(bar->GetStatusLabel()->text(), QStringLiteral("Ready"));
  EXPECT_EQ(bar->GetConnectionLabel()->text(), QStringLiteral("Disconnected"));
  // Until a window reports its status text the bar shows the editor's start position; once the windows are
  // wired (first show) a report without text of its own falls back to the source window's.
  const QString windowStatus = bar->GetWindowStatusLabel()->text();
  // Both texts are accepted because the result depends on whether an earlier test in the same
  // process has already shown the window.
  EXPECT_TRUE(windowStatus == QStringLiteral("Ln 0  Ch 0") ||
              windowStatus == CSourceWindow::GetInstance()->GetStatusText())
      << windowStatus.toStdString();
}

TEST(MainWindow, ViewMenuOpensWithTheGeneralHeaderAndKeepsItsLastSeparatorPlain) {
  CMainWindow* main = MainWindow();
  const QList<QAction*> entries = main->GetForm().menuView->actions();
  QStringList headers;
  int plain = 0;
  for (QAction* a : entries) {
    // A titled header is a QWidgetAction holding a CMenuSeparator and is not a separator to Qt, so
    // it is not counted here; the two kinds are tallied apart.
    if (a->isSeparator()) ++plain;
    if (auto* wa = qobject_cast<QWidgetAction*>(a))
      if (auto* s = qobject_cast<CMenuSeparator*>(wa->defaultWidget())) headers << s->GetText();
  }
  EXPECT_EQ(headers, QStringList({"General", "Advanced", "Static", "Information"}));
  EXPECT_EQ(plain, 1);
  ASSERT_FALSE(entries.isEmpty());
  EXPECT_TRUE(qobject_cast<QWidgetAction*>(entries.first()));
  // The plain separator must be followed by exactly two entries: in a menu of 30 it would be at
  // index 27, with 28 and 29 after it.
  EXPECT_EQ(entries[entries.size() - 3]->isSeparator(), true);
}

TEST(MainWindow, DebugWindowsStartHiddenInTheirDocksInCreationOrder) {
  CMainWindow* main = MainWindow();
  QStringList names;
  for (CWindow* w : main->GetWindowList()) names << w->GetName();
  // The order is that of GetWindowList(), so a window created earlier or later than before changes
  // this list. The first entry is the main window itself.
  const QStringList expected = {
      "MainWindow",     "Call Stack",          "Registers 1", "Source Files",  "Disassembly",
      "Source",         "Break & Tracepoints", "Memory 1",    "Global Data",   "Local Data",
      "Watched Data 1", "SmartView 1",         "Functions",   "Call Graph",    "Memory Usage",
      "Code Profile",   "Instruction Trace",   "Terminal",    "Data Sampling", "Power Sampling",
      "Timeline",       "Find Results",        "Console",     "RTOS"};
  // Test windows added later by other tests come after these.
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(names.mid(0, expected.size()), expected);
  EXPECT_EQ(main->centralWidget()->objectName(), QStringLiteral("Source"));
  // Takes the 23 windows after the main window. "Source" is then passed over because it is the
  // central widget, which leaves 22 windows that must have a dock.
  for (CWindow* w : main->GetWindowList().mid(1, expected.size() - 1)) {
    if (w->GetName() == QLatin1String("Source")) continue;
    SCOPED_TRACE(w->GetName().toStdString());
    ASSERT_NE(w->GetDock(), nullptr);
    // The default layout opens these four.
    const bool shown = QStringList{"Registers 1", "Memory 1", "Functions", "Console"}.contains(w->GetName());
    // isVisibleTo() answers whether the dock would be visible if the main window were shown, so
    // the check holds while the main window is still hidden.
    EXPECT_EQ(w->GetDock()->isVisibleTo(main), shown);
    // QMainWindow saves and restores its layout by the object names of the docks, so a renamed
    // window would no longer match a saved layout.
    EXPECT_EQ(w->GetDock()->objectName(), w->GetName());
  }
  CWindow* breakpoints = main->FindWindowByName(QStringLiteral("Break & Tracepoints"));
  ASSERT_NE(breakpoints, nullptr);
  // The tab bar reads the title with its ampersand doubled; the title bar shows it once.
  EXPECT_EQ(breakpoints->GetDock()->windowTitle(), QStringLiteral("Break && Tracepoints"));
  EXPECT_EQ(breakpoints->GetDock()->GetShownTitle(), QStringLiteral("Break & Tracepoints"));
  EXPECT_EQ(main->GetForm().dockWidgetWatches->objectName(), QStringLiteral("dockWidgetWatches"));
  EXPECT_EQ(main->GetWindowActions().size(), 19);
  // The default passed to value() is a window that is not null. Getting null therefore proves that
  // the action is in the map with a null window; a missing key would have returned breakpoints.
  EXPECT_EQ(main->GetWindowActions().value(main->GetForm().actionWindowShowQuorixCtrlPanel, breakpoints),
            nullptr);
  EXPECT_EQ(main->GetWindowActions().value(main->GetForm().actionWindowShowBreakpoints), breakpoints);
  // An index below zero or past the last watch window gives null. Only index 0 exists here, so 1
  // is already out of range.
  EXPECT_EQ(main->GetWatchWindow(-1), nullptr);
  EXPECT_EQ(main->GetWatchWindow(1), nullptr);
  EXPECT_NE(main->GetWatchWindow(0), nullptr);
}

TEST(MainWindow, OnlyTheOnlineUpdateTimerRepeats) {
  CMainWindow* main = MainWindow();
  const QList<QTimer*> timers = MainWindowTimers(main);
  // Given in milliseconds and in the order of MainWindowTimers(). Index 0 is the repeating timer
  // at 200 ms; the other five fire once per start, so code that needs them again must start them
  // again.
  const int intervals[] = {200, 100, 300, 200, 10, 100};
  ASSERT_EQ(timers.size(), 6);
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(timers[i], nullptr) << i;
    EXPECT_EQ(timers[i]->interval(), intervals[i]) << i;
    EXPECT_EQ(timers[i]->isSingleShot(), i != 0) << i;
    // No timer may run before something asks for it, so building the window alone starts no
    // periodic work.
    EXPECT_FALSE(timers[i]->isActive()) << i;
  }
}

TEST(MainWindow, GetInstanceBuildsOneWindow) {
  CMainWindow* main = MainWindow();
  EXPECT_EQ(CMainWindow::GetInstance(), main);
  // A QSettings object built without arguments takes its storage place from these two names, so
  // changing them would make such an object look elsewhere.
  EXPECT_EQ(QApplication::organizationName(), QStringLiteral("TARVEX"));
  EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Corvane"));
}

TEST(MainWindow, CtrlORunsFileOpenThroughTheCommandLayer) {
  CMainWindow* main = MainWindow();
  // Commands recorded by earlier tests are dropped, so that first() below is the one caused by the
  // key press.
  main->ClearRecordedCommands();
  main->show();
  main->activateWindow();
  // Qt matches a window's shortcuts only while that window is active, so the key must not be sent
  // earlier. The long limit of two minutes allows for slow machines.
  ASSERT_TRUE(QTest::qWaitForWindowActive(main, 120000));
  // Without a path File.Open asks for one: the dialog is cancelled, which withdraws the command.
  QString dialogTitle;
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      // The title is read before reject(), since the dialog may be gone once it has closed.
      dialogTitle = dialog->windowTitle();
      dialog->reject();
    }
  });
  // The timer must be running before the key is sent: a modal dialog runs its own event loop, and
  // keyClick() may not return until it closes. It repeats every 20 ms because the dialog may not
  // be open at the first tick.
  cancel.start(20);
  QTest::keyClick(main, Qt::Key_O, Qt::ControlModifier);
  // Waits for both results, so the test does not depend on whether the command is recorded before
  // or after the dialog closes.
  ASSERT_TRUE(WaitFor([&] { return !main->GetRecordedCommands().isEmpty() && !dialogTitle.isEmpty(); }));
  EXPECT_TRUE(main->GetRecordedCommands().first().startsWith(QStringLiteral("File.Open")))
      << main->GetRecordedCommands().first().toStdString();
  EXPECT_EQ(dialogTitle, QStringLiteral("Open File"));
  // Leaves the shared window hidden again for the tests that follow.
  main->hide();
}
