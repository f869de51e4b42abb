// Shared set-up of the entry-point tests: one GUI application (actions need it), the device-event worker
// the main window would install, and a stand-in for the windows that own commands: it binds an action to
// each command, runs the console's before- and after-step around every trigger, records the arguments the
// slot read and then does what the test asked.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QStringList>
#include <QThread>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "target/device_event.h"

inline QGuiApplication* ZapiTestApp() {
  static QGuiApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char arg0[] = "test_script";
    static char* argv[] = {arg0, nullptr};
    auto* a = new QGuiApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    Msg_InitCatalogue();
    CDeviceEventWorker::Install(a);
    return a;
  }();
  return app;
}

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{';
  for (const QString& text : list) {
    PrintTo(text, os);
    *os << ' ';
  }
  *os << '}';
}

class CommandRecorder {
 public:
  // What a slot does after its arguments were recorded; the default stores nothing (result 0).
  using Behaviour = std::function<void(int id, const QStringList& args)>;

  explicit CommandRecorder(const std::vector<int>& ids) {
    for (int id : ids) {
      auto* action = new QAction();
      action->setObjectName(CmdTable_GetEntry(id).ActionName);
      CmdTable_BindAction(id, action);
      m_actions[id] = action;
      QObject::connect(action, &QAction::triggered, [this, id, action] {
        // Mark and arguments are taken before the console's step: it takes the mark, and for a command
        // it then counts as the user's it withdraws Util.Sleep's arguments.
        m_marks[id].push_back(CmdTable_TakeScriptMark());
        const QStringList args = CmdTable_GetActionArgs(id);
        m_runs[id].push_back(args);
        CCommandConsole* console = CCommandConsole::GetInstance();
        console->OnActionTriggered(action);
        auto it = m_behaviours.find(id);
        if (it != m_behaviours.end()) it->second(id, args);
        console->OnActionPerformed(action);
      });
    }
  }
  ~CommandRecorder() {
    for (auto& [id, action] : m_actions) delete action;
  }
  CommandRecorder(const CommandRecorder&) = delete;
  CommandRecorder& operator=(const CommandRecorder&) = delete;

  void On(int id, Behaviour behaviour) { m_behaviours[id] = std::move(behaviour); }
  void SetAvailable(int id, bool available) { CmdTable_SetCommandEnabled(id, available); }
  const std::vector<QStringList>& Runs(int id) { return m_runs[id]; }
  QStringList LastRun(int id) {
    const std::vector<QStringList>& runs = m_runs[id];
    return runs.empty() ? QStringList{QStringLiteral("<not run>")} : runs.back();
  }
  size_t RunCount(int id) { return m_runs[id].size(); }
  // Whether the last run was issued by the project script.
  bool LastMark(int id) { return !m_marks[id].empty() && m_marks[id].back(); }

 private:
  std::map<int, QAction*> m_actions;
  std::map<int, Behaviour> m_behaviours;
  std::map<int, std::vector<QStringList>> m_runs;
  std::map<int, std::vector<bool>> m_marks;
};
