// Binding the command table to the actions of widget trees (offscreen).
#include <QAction>
#include <QKeySequence>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "commands/command_registry.h"

namespace {

// Binds the process-wide command table to actions in small widget trees and checks what both sides
// hold afterwards. A test fills its own root through AddAction, hands it to
// CmdTable_RegisterActions and reads the result back through the CmdTable getters. The table
// outlives a single test and the first binding of a command wins, so a tree has to be gone by the
// end of its test or it would still hold its commands in the next one. Warning texts reach
// g_warnings only while ReportUnlinked has its handler installed.
QStringList g_warnings;

// Qt takes a plain function pointer as handler, so the texts have to go to a namespace-level list.
// Messages of other types are dropped while it is installed.
void CaptureWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtWarningMsg) g_warnings.append(text);
}

// Runs the report and returns the warning texts it wrote.
QStringList ReportUnlinked() {
  // Starts from an empty list so that two reports in a row can be compared for equality.
  g_warnings.clear();
  QtMessageHandler previous = qInstallMessageHandler(CaptureWarnings);
  CmdTable_ReportUnlinkedActions();
  // Without putting the previous handler back, later Qt messages of the whole test program would
  // end up in g_warnings instead of the output.
  qInstallMessageHandler(previous);
  return g_warnings;
}

// The parent owns the action, so it dies with its tree. Passing a widget as parent makes the
// action a child object but does not add it to the widget's actions() list; registration has to
// find it through the object tree.
QAction* AddAction(QObject* parent, const QString& name, bool enabled = true) {
  auto* action = new QAction(name, parent);
  action->setObjectName(name);
  action->setEnabled(enabled);
  return action;
}

// Expected tool tip: short text, then the shortcut in portable text form in parentheses.
QString ExpectedToolTip(const CCommandEntry& e) {
  // Portable text is independent of language and platform. Entry 2 with "Ctrl+O" gives "Open
  // document (Ctrl+O)"; entry 4 has no shortcut and gives its short text without parentheses.
  const QKeySequence seq(e.Shortcut, QKeySequence::PortableText);
  return seq.isEmpty() ? e.ShortText : e.ShortText + " (" + seq.toString(QKeySequence::PortableText) + ")";
}

}  // namespace

// A main-window-like tree holding every command's action, spread over nested widgets, with a few actions that
// name no command and one without a name.
TEST(CommandRegistry, BindsAWholeWidgetTree) {
  auto root = std::make_unique<QWidget>();
  root->setObjectName("MainWindow");
  QWidget* panes[3] = {new QWidget(root.get()), nullptr, nullptr};
  // This pane lies inside panes[0], so its actions sit two levels below the root and are found
  // only by a recursive search.
  panes[1] = new QWidget(panes[0]);
  panes[2] = new QWidget(root.get());
  QAction* actions[CMD_COUNT];
  for (U32 id = 0; id < CMD_COUNT; ++id) {
    // Spreads the ids by remainder: 5 goes to panes[1] and starts disabled, as 5 % 5 is 0, while 7
    // becomes a direct child of the root and starts enabled.
    QObject* parent = id % 4 == 3 ? static_cast<QObject*>(root.get()) : panes[id % 4];
    actions[id] = AddAction(parent, CommandTable[id].ActionName, id % 5 != 0);
    actions[id]->setShortcut(QKeySequence("Ctrl+Shift+Y"));  // the form's shortcut never survives
    actions[id]->setToolTip("form tool tip");
  }
  AddAction(panes[1], "actionTreeTestNotACommand");
  AddAction(panes[2], "");
  CmdTable_RegisterActions(root.get());

  for (U32 id = 0; id < CMD_COUNT; ++id) {
    const CCommandEntry& e = CmdTable_GetEntry(static_cast<int>(id));
    QAction* a = actions[id];
    SCOPED_TRACE(e.ActionName.toStdString());
    ASSERT_EQ(e.Action, a);
    EXPECT_EQ(CmdTable_GetAction(static_cast<int>(id)), a);
    EXPECT_EQ(CmdTable_GetIdByAction(a), static_cast<int>(id));
    EXPECT_EQ(a->shortcut(), QKeySequence(e.Shortcut, QKeySequence::PortableText));
    EXPECT_EQ(a->shortcut().isEmpty(), e.Shortcut.isEmpty());
    EXPECT_EQ(a->statusTip(), e.Description);
    EXPECT_EQ(a->toolTip(), ExpectedToolTip(e));
    // Binding takes the availability from the action's enabled state at that moment, so ids 0, 5,
    // 10 and so on come out unavailable.
    EXPECT_EQ(CmdTable_IsCommandAvailable(static_cast<int>(id)), id % 5 != 0);
    EXPECT_EQ(a->isEnabled(), id % 5 != 0);
    EXPECT_EQ(CmdTable_GetShortcut(static_cast<int>(id)), e.Shortcut);
  }
  // Literal tool tips, independent of the helper above.
  EXPECT_EQ(actions[2]->toolTip(), QLatin1String("Open document (Ctrl+O)"));
  EXPECT_EQ(actions[2]->statusTip(), QLatin1String("Opens a document"));
  EXPECT_EQ(actions[39]->toolTip(), QLatin1String("Start debug session (F5)"));
  EXPECT_EQ(actions[4]->toolTip(), QLatin1String("Open recent program file"));
  EXPECT_TRUE(actions[4]->shortcut().isEmpty());
  EXPECT_EQ(actions[352]->toolTip(), QLatin1String("Remove from data sampling (Del)"));
  // The plus sign is both the separator of portable text and the key itself here; the parsed
  // shortcut must still end in the plus key.
  EXPECT_EQ(actions[281]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Plus));
  EXPECT_EQ(actions[410]->shortcut(), QKeySequence(Qt::Key_Plus));
  EXPECT_EQ(actions[283]->shortcut(), QKeySequence(Qt::Key_1));
  EXPECT_EQ(actions[84]->shortcut(), QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_D));
  // Key_Return is the main Enter key; Qt has a separate Key_Enter for the keypad.
  EXPECT_EQ(actions[118]->shortcut(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Return));

  EXPECT_EQ(CmdTable_GetIdByAction(nullptr), -1);
  const QStringList report = ReportUnlinked();
  // Looks for single lines instead of comparing the whole report, since names collected by other
  // tests may be in it too.
  EXPECT_TRUE(report.contains("Unknown GUI action could not be linked: actionTreeTestNotACommand"));
  EXPECT_FALSE(report.contains("Unknown GUI action could not be linked: "));

  // Destroying the tree unbinds its actions: nothing keeps a pointer to a deleted action.
  QAction* gone = actions[2];
  root.reset();
  for (U32 id = 0; id < CMD_COUNT; ++id) ASSERT_EQ(CmdTable_GetAction(static_cast<int>(id)), nullptr) << id;
  // The pointer dangles by now. It may be compared with stored addresses but not dereferenced.
  EXPECT_EQ(CmdTable_GetIdByAction(gone), -1);
  EXPECT_TRUE(CmdTable_GetShortcut(2).isEmpty());  // unbound: empty even though the entry has "Ctrl+O"
  EXPECT_FALSE(CmdTable_IsCommandAvailable(2));
}

// Ignoring case is unambiguous only as long as no two action names in the table differ by case
// alone, which the table tests check.
TEST(CommandRegistry, ObjectNamesMatchWithoutRegardToCase) {
  QWidget root;
  QAction* a = AddAction(&root, "ACTIONFILEOPEN");
  CmdTable_RegisterActions(&root);
  EXPECT_EQ(CmdTable_GetAction(2), a);
  EXPECT_EQ(a->toolTip(), QLatin1String("Open document (Ctrl+O)"));
  EXPECT_EQ(CmdTable_GetShortcut(2), QLatin1String("Ctrl+O"));
}

TEST(CommandRegistry, FirstRegisteredActionKeepsTheCommand) {
  QWidget first, second;
  QAction* a1 = AddAction(&first, "actionExpandAll");
  QAction* a2 = AddAction(&second, "actionExpandAll");
  a2->setToolTip("own tool tip");
  CmdTable_RegisterActions(&first);
  CmdTable_RegisterActions(&second);
  CmdTable_RegisterActions(&first);  // registering again changes nothing
  EXPECT_EQ(CmdTable_GetAction(281), a1);
  EXPECT_EQ(CmdTable_GetIdByAction(a2), -1);
  EXPECT_EQ(a2->toolTip(), QLatin1String("own tool tip"));
  // A second action for a bound command is left undressed, yet its name is known and so does not
  // count as unlinked.
  EXPECT_FALSE(ReportUnlinked().contains("Unknown GUI action could not be linked: actionExpandAll"));
}

// Five names with one exact repeat leave four. Spellings that differ in case stay separate here,
// although matching a command ignores case.
TEST(CommandRegistry, UnlinkedNamesAreKeptOnceAndReportedSorted) {
  QWidget root;
  for (const char* name :
       {"zzTestUnlinkedB", "zzTestUnlinkedA", "zzTestUnlinkedB", "zztestunlinkeda", "zzTestUnlinked_"})
    AddAction(&root, name);
  AddAction(&root, "");  // no object name: ignored
  CmdTable_RegisterActions(&root);
  CmdTable_RegisterActions(&root);

  const QStringList report = ReportUnlinked();
  QStringList ours;
  for (const QString& line : report) {
    ASSERT_TRUE(line.startsWith("Unknown GUI action could not be linked: ")) << line.toStdString();
    // "nlinked" fits both spellings of the test names but not the fixed text of the message, where
    // a blank precedes "linked". section() then cuts off everything up to the first ": ".
    if (line.contains("nlinked")) ours.append(line.section(": ", 1));
  }
  EXPECT_TRUE(std::is_sorted(report.begin(), report.end()));
  // Ordinal order: upper case before "_" before lower case.
  EXPECT_EQ(ours, (QStringList{"zzTestUnlinkedA", "zzTestUnlinkedB", "zzTestUnlinked_", "zztestunlinkeda"}));
  EXPECT_EQ(ReportUnlinked(), report);  // the report leaves the list as it was
}

// A shortcut left over from the form would trigger the command by a key that neither the table nor
// the tool tip mentions.
TEST(CommandRegistry, EntryWithoutShortcutClearsTheFormShortcut) {
  QWidget root;
  QAction* a = AddAction(&root, "actionFileOpenRecentProgram");
  a->setShortcut(QKeySequence("Ctrl+Y"));
  CmdTable_RegisterActions(&root);
  ASSERT_EQ(CmdTable_GetAction(4), a);
  EXPECT_TRUE(a->shortcut().isEmpty());
  EXPECT_EQ(a->toolTip(), QLatin1String("Open recent program file"));
  EXPECT_TRUE(CmdTable_GetShortcut(4).isEmpty());
}

TEST(CommandRegistry, AvailabilityFollowsOnlySetCommandEnabled) {
  QWidget root;
  QAction* a = AddAction(&root, "actionDebugHalt", false);
  CmdTable_RegisterActions(&root);
  ASSERT_EQ(CmdTable_GetAction(45), a);
  EXPECT_FALSE(CmdTable_IsCommandAvailable(45));

  a->setEnabled(true);  // enabling by other means leaves the mark alone
  EXPECT_FALSE(CmdTable_IsCommandAvailable(45));

  CmdTable_SetCommandEnabled(45, true);
  EXPECT_TRUE(CmdTable_IsCommandAvailable(45));
  EXPECT_TRUE(a->isEnabled());
  CmdTable_SetCommandEnabled(45, false);
  EXPECT_FALSE(CmdTable_IsCommandAvailable(45));
  EXPECT_FALSE(a->isEnabled());

  // Unbound commands and ids outside the table are never available and ignore the call.
  CmdTable_SetCommandEnabled(424, true);
  CmdTable_SetCommandEnabled(-1, true);
  EXPECT_FALSE(CmdTable_IsCommandAvailable(424));
  // Command 46 has no action in this tree, so this also relies on earlier tests having unbound
  // theirs.
  EXPECT_FALSE(CmdTable_IsCommandAvailable(46));
  EXPECT_EQ(CmdTable_GetAction(424), nullptr);
  EXPECT_EQ(CmdTable_GetAction(-1), nullptr);
}

TEST(CommandRegistry, BindActionIgnoresBadInput) {
  QWidget root;
  QAction* a = AddAction(&root, "someAction");
  a->setToolTip("kept");
  // 424 is the first id past the table and also the id of the fallback entry, which must not take
  // an action because every unknown id shares it.
  CmdTable_BindAction(424, a);
  CmdTable_BindAction(-1, a);
  CmdTable_BindAction(100000, a);
  CmdTable_BindAction(5, nullptr);
  CmdTable_RegisterActions(nullptr);
  EXPECT_EQ(CmdTable_GetIdByAction(a), -1);
  EXPECT_EQ(a->toolTip(), QLatin1String("kept"));
  EXPECT_EQ(CmdTable_GetAction(5), nullptr);

  // Direct binding dresses the action whatever its object name.
  CmdTable_BindAction(5, a);
  // Id 5 and the action were both part of rejected calls above; that they bind now shows those
  // calls left nothing behind.
  EXPECT_EQ(CmdTable_GetAction(5), a);
  EXPECT_EQ(CmdTable_GetIdByAction(a), 5);
  EXPECT_EQ(a->statusTip(), CmdTable_GetEntry(5).Description);
  EXPECT_EQ(a->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
}
