// Find in files from the console: Find.TextInFiles opens the dialog with the text and the documents to
// search, Find All lists the matches in the find results window, and Show.NextResult/Show.PrevResult step
// through them, opening each in the source window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include "mainwindow_test_support.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/find_results_window.h"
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
  ASSERT_EQ(results->GetTextLineCnt(), 4);  // title, two matches, count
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

}  // namespace
