// Find in files from the console: Find.TextInFiles opens the dialog with the text and the documents to
// search, Find All lists the matches in the find results window, and Show.NextResult/Show.PrevResult step
// through them, opening each in the source window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/sys_var.h"
#include "tests/ui_source/find_results_lines.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

TEST(FindInFilesCommands, ConsoleOpensTheDialogAndStepsThroughResults) {
  MainWindow();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("find.c"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("int needle;\nint other;\nint needle_too;\n");
  }
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->Open(path);
  ConsoleLines(QStringLiteral("Find.TextInFiles(\"needle\")"));
  CFindReplaceDialog* dialog = CFindReplaceDialog::GetInstance();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->m_findText, QStringLiteral("needle"));
  EXPECT_EQ(dialog->GetFindWhatBox()->currentText(), QStringLiteral("needle"));
  EXPECT_TRUE(dialog->m_openDocs.contains(path));
  dialog->GetLookInBox()->setCurrentIndex(CFindReplaceDialog::LOOK_IN_OPEN_DOCS);
  dialog->FindAllAndClose();
  EXPECT_FALSE(dialog->isVisible());
  CFindResultsWindow* results = CFindResultsWindow::GetInstance();
  ASSERT_EQ(ShownLineCount(results), 4);  // title, two matches, count
  ConsoleLines(QStringLiteral("Show.NextResult()"));
  EXPECT_EQ(results->GetViewer()->GetCursorPos().y(), 1);
  EXPECT_EQ(source->GetEditor()->GetSelectedText(), QStringLiteral("needle"));
  EXPECT_EQ(source->GetEditor()->GetCursorPos().y(), 0);
  ConsoleLines(QStringLiteral("Show.NextResult()"));
  EXPECT_EQ(source->GetEditor()->GetCursorPos().y(), 2);
  ConsoleLines(QStringLiteral("Show.PrevResult()"));
  EXPECT_EQ(source->GetEditor()->GetCursorPos().y(), 0);
  // The main window's later tests expect the docks as the start left them.
  results->Clear();
  if (results->GetDock()) results->GetDock()->hide();
  source->CloseAll();
}

// Show.Line from the console: C integer syntax, clamped to the document, a text that is no number refused
// without moving the caret; the source window's execution-counter switch and Edit.Preference reach the
// window's reactions.
TEST(SourceLineCommands, ShowLineAndPreferencesFromTheConsole) {
  CMainWindow* main = MainWindow();
  // What the shown window connects once it is up; this process never shows it.
  QObject::connect(main, SIGNAL(UserPreferenceEdited(int, I64)), main,
                   SLOT(OnUserPreferenceChanged(int, I64)), Qt::UniqueConnection);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("lines.c"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 120; ++i) file.write(QByteArray("int line_") + QByteArray::number(i) + ";\n");
  }
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->Open(path);
  const struct {
    const char* arg;
    int row;
  } cases[] = {{"0", 0}, {"100000", 119}, {"0x10", 15}, {"7", 6}, {"010", 7}};
  for (const auto& c : cases) {
    const QStringList lines = ConsoleLines(QStringLiteral("Show.Line(%1)").arg(QLatin1String(c.arg)));
    EXPECT_EQ(lines, QStringList{QStringLiteral("Show.Line (%1);").arg(QLatin1String(c.arg))});
    EXPECT_EQ(source->GetEditor()->GetCursorPos(), QPoint(0, c.row)) << c.arg;
  }
  EXPECT_TRUE(ConsoleLines(QStringLiteral("Show.Line(ten)"))
                  .contains(QStringLiteral("Show.Line (ten): Not a number.")));
  EXPECT_EQ(source->GetEditor()->GetCursorPos(), QPoint(0, 7));

  // The execution-counter switch sets its preference through Edit.Preference, whose change every window
  // hears: the side bar makes room for the counts, and Edit.Preference from the console takes it back.
  const SYS_VAR_INFO* counters = SysVar_GetInfo(PREF_SHOW_EXEC_COUNTERS_SRC);
  const I64 old = SysVar_GetValue(counters);
  QAction* toggle = CmdTable_GetAction(309);
  ASSERT_NE(toggle, nullptr);
  toggle->setChecked(old != 0);  // as the action update shows it; the trigger toggles
  EXPECT_EQ(CmdTable_TriggerCommand(309), 0);
  EXPECT_EQ(SysVar_GetValue(counters), old == 0 ? 1 : 0);
  CSideBar* bar = source->GetSideBar();
  EXPECT_EQ(bar->CalcWidth() > bar->GetIconColumnWidth(), old == 0);
  ConsoleLines(QStringLiteral("Edit.Preference(PREF_SHOW_EXEC_COUNTERS_SRC, %1)").arg(old));
  EXPECT_EQ(SysVar_GetValue(counters), old);
  EXPECT_EQ(bar->CalcWidth() > bar->GetIconColumnWidth(), old != 0);
  source->CloseAll();
}

}  // namespace
