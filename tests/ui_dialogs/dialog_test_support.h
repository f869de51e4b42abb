// The wired program the dialog tests share: catalogue, hooks, the main window's command slots, every other
// command bound to an action of its own, and a project file made by the project-file writer.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <ostream>

#include "app/mainwindow/main_window.h"
#include "app/wiring.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/messages.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/project_file.h"
#include "script/script_host.h"
#include "target/device.h"

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace dialogtest {

inline void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_ui_dialogs";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

// Commands that no built window handles yet get a bare action, so that they run and their call texts can
// be read; the triggered ones are recorded with their arguments.
struct CommandRecorder {
  static CommandRecorder& Get() {
    static CommandRecorder r;
    return r;
  }
  QStringList calls;

 private:
  CommandRecorder() {
    const QList<int> served = CMainWindow::GetInstance()->GetServedCommands();
    auto* owner = new QObject;
    for (int id = 0; id < static_cast<int>(CMD_COUNT); ++id) {
      if (served.contains(id)) continue;
      // The main window's form action of a command it has no slot for yet, or one of our own.
      QAction* action = CmdTable_GetAction(id);
      if (!action) {
        action = new QAction(owner);
        action->setObjectName(CmdTable_GetEntry(id).ActionName);
        CmdTable_BindAction(id, action);
      }
      QObject::connect(action, &QAction::triggered, owner,
                       [this, id] { calls << CmdTable_GetCommandCallText(id); });
    }
  }
};

// The save-error box is replaced by a recorder: a modal box would wait for a click.
inline QStringList& SaveErrorBoxes() {
  static QStringList boxes;
  return boxes;
}

inline int SetDevice(const char* name);

inline void InstallWiredProgram() {
  EnsureApplication();
  Msg_InitCatalogue();
  Wiring_InstallAll();
  PROJECT_HOOKS hooks = Project_GetHooks();
  hooks.ShowSaveErrorBox = [](const QString& text) { SaveErrorBoxes() << text; };
  Project_SetHooks(&hooks);
  CommandRecorder::Get();
  SysVar_ResetToDefaults();
  CDevice::GetInstance()->ResetQuorixSettings();
  SetDevice("");  // no device: no core known from an earlier test
  CProject::Instance()->Close();
  Script_Load(QString());
  CommandRecorder::Get().calls.clear();
  CMainWindow::GetInstance()->ClearRecordedCommands();
  SaveErrorBoxes().clear();
}

inline void RemoveWiredProgram() {
  CProject::Instance()->Close();
  Script_Load(QString());
  SysVar_ResetToDefaults();
  CDevice::GetInstance()->ResetQuorixSettings();
  Wiring_RemoveAll();
  Project_SetHooks(nullptr);
}

// The probe object's device, looked up in the simulated probe's database.
inline int SetDevice(const char* name) {
  QUORIX_SETTINGS* s = CDevice::GetInstance()->GetQuorixSettings();
  qstrncpy(s->DeviceName, name, sizeof s->DeviceName);
  s->DeviceIndex = -1;
  return CDevice::GetInstance()->UpdateDeviceInfo();
}

// A project file as the project-file writer makes it, saved and loaded.
inline QString MakeProject(const QTemporaryDir& dir, const QString& name, const QStringList& settings,
                           const QString& extraBody = QString()) {
  QString text = ProjectFile_GenerateText(nullptr, settings, QString());
  if (!extraBody.isEmpty())
    text.replace(QStringLiteral("void OnProjectLoad (void) {\n"),
                 QStringLiteral("void OnProjectLoad (void) {\n") + extraBody);
  const QString path = dir.filePath(name);
  EXPECT_EQ(0, Script_SaveProjectFile(path, text));
  EXPECT_EQ(0, Script_LoadProjectFile(path)) << Script_GetLastError().toStdString();
  return path;
}

inline QString CopyOf(const QString& path) {
  const QString copy = path + QStringLiteral(".orig");
  QFile::remove(copy);
  QFile::copy(path, copy);
  return copy;
}

// The project-file check in Python over the written file: outside OnProjectLoad unchanged, both sections
// holding exactly the lines expected.
inline ::testing::AssertionResult CheckProjectFile(const QString& written, const QString& original,
                                                   const QStringList& dialog, const QStringList& user) {
  const QString expected = written + QStringLiteral(".expected.json");
  QFile f(expected);
  if (!f.open(QIODevice::WriteOnly)) return ::testing::AssertionFailure() << "cannot write the expectation";
  QJsonObject o;
  o["dialog"] = QJsonArray::fromStringList(dialog);
  o["user"] = QJsonArray::fromStringList(user);
  f.write(QJsonDocument(o).toJson());
  f.close();
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"),
          {QStringLiteral(CORVANE_SOURCE_DIR "/tests/project/project_file_check.py"), written, original,
           expected});
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
    return ::testing::AssertionFailure() << "python3 did not run";
  if (p.exitCode() == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << p.readAll().toStdString();
}

}  // namespace dialogtest
