// Window.Export of the Call Stack and Global Data windows on the demo halted two calls deep, run from the
// console as a user or a project script runs it: closed or hidden, each window exports what it shows when
// open (every frame down to the reset handler, every global's value), read back by Python's csv module.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <utility>

#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/symbols/call_stack_window.h"

namespace {

void Console(const QString& line) { CCommandConsole::GetInstance()->ExecuteCommand(line); }

bool Settled() {
  CDevice* device = CDevice::GetInstance();
  return device->IsHaltedFlag() && device->FindQueuedJob(JT_ANY, 4, 0) < 0 &&
         TargetToGUI_PendingCount() == 0 && TargetToGUI_GetLastHaltReportStopId() == Device_GetStopId();
}

U32 ProbeU32(U64 address) {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  U32 value = 0;
  EXPECT_GE(QUORIX_ReadMemEx_64(address, 4, &value, 0), 0);
  return value;
}

class WindowExportSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    main = MainWindow();
    // Shown as the program shows it: an open window is one on screen.
    ShowMainWindowWired(main);
    SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0);
    bool program = false;
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                              [&](const QString& path) { program = program || !path.isEmpty(); });
    ASSERT_EQ(
        CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), CopyOfDemoProject(dir)),
        0);
    ASSERT_TRUE(WaitFor([&] { return program; }));
    QObject::disconnect(c);
    Console(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    Console(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
    Console(QStringLiteral("Debug.Start()"));
    ASSERT_TRUE(
        WaitFor([] { return SimSessionReady() && App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, 0) == 1; }));
    // format_uint, called by the report task, called by main's scheduler loop.
    const U32 stop = Device_GetStopId();
    Console(QStringLiteral("Break.Set(format_uint)"));
    Console(QStringLiteral("Debug.Continue()"));
    ASSERT_TRUE(WaitFor([&] { return Device_GetStopId() != stop && Settled(); }));
    Console(QStringLiteral("Break.ClearAll()"));
  }
  void TearDown() override { StopSessionIfConnected(); }

  QStringList Export(const char* window, const char* name) {
    const QString path = dir.filePath(QLatin1String(name));
    const QString error =
        ConsoleErrorOf(QStringLiteral("Window.Export(\"%1\", \"%2\")").arg(QLatin1String(window), path));
    EXPECT_EQ(error, QString());
    return PythonCsvRows(path);
  }

  QTemporaryDir dir;
  CMainWindow* main = nullptr;
};

}  // namespace

TEST_F(WindowExportSession, ClosedWindowsExportWhatTheyShowOpen) {
  // Open at the halt, the windows walk every frame and read every value they show.
  Console(QStringLiteral("Window.Show(\"Call Stack\")"));
  Console(QStringLiteral("Window.Show(\"Global Data\")"));
  QStringList stackOpen, globalsOpen;
  EXPECT_TRUE(WaitFor([&] {
    if (!Settled()) return false;
    const QStringList stack = Export("Call Stack", "stack_open.csv");
    const QStringList globals = Export("Global Data", "globals_open.csv");
    // The same twice over: nothing of the open windows is still on its way.
    const bool same = stack == stackOpen && globals == globalsOpen;
    stackOpen = stack;
    globalsOpen = globals;
    return same && stackOpen.join(u'\n').contains(QStringLiteral("Reset_Handler")) &&
           globalsOpen.join(u'\n').contains(QStringLiteral("lcg_state|") +
                                            QString::number(ProbeU32(0x20000008)));
  })) << stackOpen.join(u'\n').toStdString()
      << "\n"
      << globalsOpen.join(u'\n').toStdString();

  // Closed, they export the same.
  Console(QStringLiteral("Window.Close(\"Call Stack\")"));
  Console(QStringLiteral("Window.Close(\"Global Data\")"));
  ASSERT_TRUE(WaitFor(Settled));
  ASSERT_FALSE(main->FindWindowByName(QStringLiteral("Call Stack"))->IsOpen());
  ASSERT_FALSE(main->FindWindowByName(QStringLiteral("Global Data"))->IsOpen());
  const QStringList stackClosed = Export("Call Stack", "stack_closed.csv");
  const QStringList globalsClosed = Export("Global Data", "globals_closed.csv");

  for (const auto& [closed, open] :
       {std::pair{stackClosed, stackOpen}, std::pair{globalsClosed, globalsOpen}}) {
    EXPECT_EQ(closed.size(), open.size());
    for (qsizetype i = 0; i < std::min(closed.size(), open.size()); ++i)
      EXPECT_EQ(closed[i].toStdString(), open[i].toStdString()) << "row " << i;
  }
}
