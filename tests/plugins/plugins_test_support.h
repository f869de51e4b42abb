// Shared by the plug-in script tests: the widget application, the error lines the log prints, script files
// written to a folder of the test's own, and a clean manager and time limit after every test.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"
#include "project/sys_var.h"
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

  // The lines the console received since the last call.
  static QStringList TakeLines() {
    const QStringList lines = LoggedLines();
    LoggedLines().clear();
    return lines;
  }

  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  QTemporaryDir dir;
};
