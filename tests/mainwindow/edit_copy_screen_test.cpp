// Edit.Copy on a real X server: the focused window's selection goes to the X clipboard, where another
// program (xclip) reads it, and the call shows the same text as its argument. Skipped without X.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTest>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "mainwindow_test_support.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/console/console_window.h"

namespace {

// The X clipboard as xclip reads it, while this process keeps answering the selection requests.
bool ReadXClipboardOfCopy(QString* text) {
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"),
              {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  if (!xclip.waitForStarted(5000)) return false;
  if (!WaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 120000)) {
    xclip.kill();
    return false;
  }
  *text = QString::fromUtf8(xclip.readAllStandardOutput());
  return xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0;
}

}  // namespace

TEST(EditCopyScreen, TheFocusedWindowsSelectionReachesTheXClipboardAndTheEcho) {
  CMainWindow* main = MainWindow();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  main->resize(1000, 700);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  CConsoleWindow* console = CConsoleWindow::GetInstance();
  main->ShowWindow(console, true);
  console->Clear();
  const QString marker = QStringLiteral("clipboard marker 4711");
  CConsoleWindow::PostText(marker, CONSOLE_CLASS_COMMAND);
  ASSERT_TRUE(WaitFor([&] {
    console->GetViewer()->SelectAll();
    return console->GetSelectedText().contains(marker);
  }));
  const QString selected = console->GetSelectedText();
  // The focus inside the console window, as a click into its text would leave it.
  console->GetViewer()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return main->GetFocusedWindow() == console; }, 120000));

  QGuiApplication::clipboard()->setText(QStringLiteral("before"), QClipboard::Clipboard);
  // Run as the key or the menu runs it; the call shows what it copied until its state is reset.
  const int id = CmdTable_FindCommandId(QStringLiteral("Edit.Copy"));
  CCommandConsole::GetInstance()->RemoveCommandListener(main);
  CmdTable_SetActionArgs(id, {});
  CmdTable_TriggerCommand(id);
  EXPECT_EQ(CmdTable_GetCommandError(id), QString());
  EXPECT_EQ(CmdTable_GetActionArgs(id), QStringList{selected});
  EXPECT_TRUE(CmdTable_GetCommandCallText(id).contains(marker))
      << CmdTable_GetCommandCallText(id).toStdString();
  CmdTable_ResetCommandState(id);
  CCommandConsole::GetInstance()->AddCommandListener(main);

  QString clipboard;
  ASSERT_TRUE(ReadXClipboardOfCopy(&clipboard));
  EXPECT_EQ(clipboard, selected);
  EXPECT_TRUE(clipboard.contains(marker));

  // A given text goes to the clipboard as it is, whatever has the focus.
  ConsoleLines(QStringLiteral("Edit.Copy(\"given text\")"));
  ASSERT_TRUE(ReadXClipboardOfCopy(&clipboard));
  EXPECT_EQ(clipboard, QStringLiteral("given text"));
  main->hide();
}
