// Console line fuzz target: any input, decoded as UTF-8 the way typed text reaches the console, runs through
// the console's line executor against a handful of bound commands whose slots read their arguments and fail
// the way real slots do. A run must return one of its three results and leave every command's argument and
// error state reset, so the next line starts clean.
#include <QAction>
#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <cstdlib>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/messages.h"

namespace {

// File.Open, Edit.Copy (raw), Debug.Halt, Debug.SetResetMode, Help.Commands, Util.Sleep, Window.Show,
// Project.SetJTAGConfig, Show.Data (keeps its arguments), Break.Edit (seven parameters), Target.ReadMemory
// (query with data).
const int kIds[] = {2, 19, 45, 53, 74, 75, 106, 145, 171, 216, 233};
constexpr int kShowData = 171;
constexpr int kUtilSleep = 75;

QObject* g_window = nullptr;

void CommandSlot(int id) {
  if (id == 74) {
    CCommandConsole::GetInstance()->PrintCommandHelp();
    return;
  }
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  if (CmdTable_GetParamCount(id) == 1) CmdTable_GetSingleActionArg(id);
  if (id == 233) {
    CmdTable_SetCommandResult(id, args.value(1).size());
    CmdTable_SetCommandData(id, args.value(0).toUtf8().left(40));
  }
  if (!args.isEmpty() && args.first().startsWith(u'x'))
    CmdTable_SetCommandError(id, "Invalid parameter.", args.first());
  if (!args.isEmpty() && args.first().startsWith(u'w')) CmdTable_ClearActionArgs(id);
}

void Setup() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_console_line";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  Msg_InitCatalogue();
  g_window = new QObject;
  CCommandConsole* console = CCommandConsole::GetInstance();
  for (int id : kIds) {
    auto* action = new QAction(g_window);
    action->setObjectName(CmdTable_GetEntry(id).ActionName);
    QObject::connect(action, &QAction::triggered, [console, action] { console->OnActionTriggered(action); });
    QObject::connect(action, &QAction::triggered, [id] { CommandSlot(id); });
    QObject::connect(action, &QAction::triggered, [console, action] { console->OnActionPerformed(action); });
  }
  CmdTable_RegisterActions(g_window);
  CmdTable_SetCommandEnabled(106, false);  // a disabled command among them
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  const QString line =
      QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  const int result = CCommandConsole::GetInstance()->ExecuteCommand(line);
  if (result < 0 || result > 2) abort();
  for (int id : kIds) {
    const QAction* action = CmdTable_GetAction(id);
    if (!action) abort();
    // Show.Data keeps the arguments of a clean run by design, and every command the user starts leaves the
    // withdrawn mark on Util.Sleep; everything else must be back at rest.
    const bool argsAtRest =
        !action->data().isValid() || (id == kUtilSleep && CmdTable_AreActionArgsCleared(id));
    if (id != kShowData && (!argsAtRest || !action->whatsThis().isEmpty())) abort();
  }
  CmdTable_ResetCommandState(kShowData);
  return 0;
}
