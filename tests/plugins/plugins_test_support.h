// Shared by the plug-in script tests: the widget application, the error lines the log prints, script files
// written to a folder of the test's own, and a clean manager and time limit after every test.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "ecmascript/context.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "tests/mainwindow/mainwindow_test_support.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// A report as the console shows it: the log starts every line with a capital letter.
inline QString Shown(QString report) {
  if (!report.isEmpty()) report[0] = report[0].toUpper();
  return report;
}

inline const QString kSampleScripts = QStringLiteral(CORVANE_SOURCE_DIR "/tests/plugins/scripts/");

inline QStringList& LoggedLines() {
  static QStringList lines;
  return lines;
}

inline void UnloadAllScripts() {
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  for (SCRIPT_PLUGIN_TYPES type : {SCRIPT_PLUGIN_RTOS, SCRIPT_PLUGIN_DASM, SCRIPT_PLUGIN_SMARTVIEW})
    for (CJavaScript* script : scripts->GetScriptsOfType(type)) scripts->UnloadScript(script);
}

inline void SetTimeLimit(U64 ms) {
  SysVar_SetValue(SysVar_GetInfo(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT), I64(ms));
}

inline QString FixtureProgram(const char* name) {
  return QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(name) + QStringLiteral(".elf");
}

// Opens the program for the device through a project file written into the folder, as a user does; the
// core support plug-in is configured once it returns.
inline void OpenProgram(CMainWindow* main, const QTemporaryDir& dir, const char* device,
                        const QString& program) {
  const QString path = dir.filePath(QStringLiteral("target.cvproj"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
  f.write(
      QStringLiteral("void OnProjectLoad (void) {\n  Project.SetDevice (\"%1\");\n  File.Open (\"%2\");\n}\n")
          .arg(QLatin1String(device), program)
          .toUtf8());
  f.close();
  bool opened = false;
  auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                            [&](const QString& p) { opened = opened || !p.isEmpty(); });
  ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path), 0);
  ASSERT_TRUE(WaitFor([&] { return opened; }, 120000));
  QObject::disconnect(c);
  ASSERT_TRUE(CorePlugin_IsInitialized());
}

// Nothing queued on the probe thread and nothing undelivered.
inline bool ProbeSettled() {
  return CDevice::GetInstance()->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
}

// A session started from the console that ran to main and settled there; whether it did within a minute.
inline bool StartAtMain() {
  CDevice* device = CDevice::GetInstance();
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ConsoleLines(QStringLiteral("Debug.Start()"));
  return WaitFor(
      [&] {
        return device->IsConnected() && App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, -1) == 1 &&
               device->IsHaltedFlag() && ProbeSettled();
      },
      60000);
}

// The pcs of the halts the windows have heard. The device reads halted at the new pc while the probe thread
// still handles the halt, before its report is queued: a window that hears it later undoes what a test did
// in between (the RTOS window goes back to the CPU's context).
class HeardHalts : public CDeviceEventListener {
 public:
  void OnDeviceHaltDone(U64 pc, HALT_REASONS) override { pcs.append(pc); }
  QList<U64> pcs;
};

// A breakpoint at stop and a continue from the console; whether the windows heard the target halt there
// and it settled.
inline bool ContinueTo(U64 stop) {
  CDevice* device = CDevice::GetInstance();
  HeardHalts heard;
  ConsoleLines(QStringLiteral("Break.Set(0x%1)").arg(stop, 0, 16));
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  return WaitFor(
      [&] {
        return heard.pcs.contains(stop) && device->IsHaltedFlag() && ProbeSettled() &&
               device->GetLastKnownPC() == stop;
      },
      120000);
}

// The application log file, open for one test: the lines written to it, read after closing it.
class LogFile {
 public:
  explicit LogFile(const QString& path) : m_path(path) {
    CmdLineParams.LogFile = path;
    App_ResetPathCaches();
    ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, App_GetLogFilePath());
  }
  ~LogFile() { Close(); }
  QStringList Lines() {
    Close();
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  }
  int Count(const QString& text) {
    int n = 0;
    for (const QString& line : Lines()) n += line.endsWith(text) ? 1 : 0;
    return n;
  }

 private:
  void Close() {
    if (m_closed) return;
    m_closed = true;
    Log_FlushAndCloseFile();
    CmdLineParams.LogFile.clear();
    App_ResetPathCaches();
  }
  QString m_path;
  bool m_closed = false;
};

class PluginScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(dir.isValid());
    LoggedLines().clear();
    Log_SetConsoleSink([](const QString& text, I32) { LoggedLines().append(text); });
  }
  void TearDown() override {
    Log_SetConsoleSink(nullptr);
    UnloadAllScripts();
    SetTimeLimit(0);
  }

  // The file written with the bytes; its full path.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  // The value of the expression in the script; undefined (and a test failure) when it threw.
  static ESValue EvalIn(CJavaScript* script, const QString& expression) {
    ESCompletion c;
    if (!script || script->Execute(expression + QLatin1Char('\n'), &c) < 0) {
      ADD_FAILURE() << expression.toStdString() << ": "
                    << LoggedLines().join(QLatin1Char('\n')).toStdString();
      return ESValue();
    }
    return c.result;
  }

  // The lines the console received since the last call.
  static QStringList TakeLines() {
    const QStringList lines = LoggedLines();
    LoggedLines().clear();
    return lines;
  }

  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  QTemporaryDir dir;
};
