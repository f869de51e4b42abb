// Window.Export of the source window through the main window: the active document's rows reach the file
// with CR LF line ends; a folder that does not exist is refused with the path and nothing is written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "mainwindow_test_support.h"
#include "ui/windows/source/source_window.h"

TEST(SourceExportCommand, WritesTheActiveDocumentAndRefusesAMissingFolder) {
  MainWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString doc = dir.filePath(QStringLiteral("notes.c"));
  {
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("int a;\nchar* s = \"x\";\n\nint b;\n");
  }
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->Open(doc);
  ASSERT_EQ(source->GetActiveFile().Path, doc);

  const QString csv = dir.filePath(QStringLiteral("notes.csv"));
  EXPECT_EQ(CommandErrorOf(QStringLiteral("Window.Export"), {source->GetName(), csv}), QString());
  QFile out(csv);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QByteArray bytes = out.readAll();
  const QList<QByteArray> lines = bytes.split('\n');
  ASSERT_GE(lines.size(), 5) << bytes.toStdString();
  EXPECT_EQ(lines[0],
            "LineNo,ExecIndicator,BreakPointIndicator,TracePointIndicator,LineExpansionIndicator,"
            "Address,SrcLine\r");
  EXPECT_EQ(lines[1], "1,  , , , ,          ,\"int a;\"\r");
  EXPECT_EQ(lines[2], "2,  , , , ,          ,\"char* s = \"\"x\"\";\"\r");
  EXPECT_EQ(lines[3], "3,  , , , ,          ,\r");

  const QString missing = dir.filePath(QStringLiteral("no/such/notes.csv"));
  const QString error = CommandErrorOf(QStringLiteral("Window.Export"), {source->GetName(), missing});
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(QFile::exists(missing));
  EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("no"))).exists());
  if (source->IsOpen(csv)) source->Close(csv);
  source->Close(doc);
}
