/*
 * Prepares the process for the console tests and supplies the window whose commands they script. A
 * global gtest environment creates the temporary settings folder, then the QApplication, then
 * installs the program's wiring; teardown deletes application and folder in reverse. CCommandHost
 * names its QActions after the command table, so OnCommand can map the triggering action back to
 * its id, clear that command's error and run the behaviour stored for it. The host is a command
 * listener from construction to destruction.
 */
#include "console_harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>

#include "app/wiring.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "foundation/wait.h"

namespace {

QTemporaryDir* g_configDir = nullptr;

class ConsoleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_configDir = new QTemporaryDir;
    ASSERT_TRUE(g_configDir->isValid());
    // A child run of the history test reads the settings its parent wrote.
    if (!qEnvironmentVariableIsSet("CONSOLE_HISTORY_CHILD"))
      qputenv("XDG_CONFIG_HOME", g_configDir->path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv as long as it lives, so both are static
    // instead of local to this call.
    static int argc = 1;
    static char name[] = "test_ui_console";
    static char* argv[] = {name, nullptr};
    m_app = new QApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    Msg_InitCatalogue();
    Wiring_InstallAll();
  }
  void TearDown() override {
    delete m_app;
    m_app = nullptr;
    delete g_configDir;
    g_configDir = nullptr;
  }

 private:
  QApplication* m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

}  // namespace

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  return Wait_Until([&] { return done() ? 1 : 0; }, timeoutMs, true) == WAIT_DONE;
}

QString ConfigDir() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }

CCommandHost::CCommandHost(std::initializer_list<int> ids) : CWindow(nullptr, QStringLiteral("Host")) {
  for (int id : ids) {
    auto* action = new QAction(this);
    action->setObjectName(CmdTable_GetEntry(id).ActionName);
    addAction(action);
    m_actions.insert(id, action);
    ConnectSignal(action, SIGNAL(triggered()), this, SLOT(OnCommand()));
  }
  CmdTable_RegisterActions(this);
  CCommandConsole::GetInstance()->AddCommandListener(this);
}

CCommandHost::~CCommandHost() { CCommandConsole::GetInstance()->RemoveCommandListener(this); }

void CCommandHost::OnCommand() {
  const int id = CmdTable_GetIdByAction(qobject_cast<QAction*>(sender()));
  CmdTable_SetCommandError(id, QString(), QString());
  // An id without a behaviour yields an empty function, which tests false; such a command ends
  // here with its error cleared.
  if (const Behaviour behaviour = m_behaviours.value(id)) behaviour(id);
}
