// The Util and Script commands of the main window that project scripts and the console use around a
// session: a text with a value to the console, an error for the user that may end the session, script
// constants from expressions and calls of project-script functions. GUI thread only.
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_execution.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/log.h"
#include "foundation/text_utils.h"
#include "script/script_const.h"
#include "script/script_host.h"
#include "ui/theme/theme.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/console/console_window.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_INVALID_PARAMETER = 35,
};

// Room of a script constant's name, in UTF-8 bytes.
constexpr int kMaxConstNameBytes = 127;

// Util.Error's stop modes.
enum : U32 {
  UTIL_ERROR_ASK_STOP = 1,
  UTIL_ERROR_STOP = 2,
};

// The UTF-8 text cut to at most maxBytes bytes, never inside a character.
QByteArray CutUtf8(const QString& text, int maxBytes) {
  QByteArray utf8 = text.toUtf8();
  if (utf8.size() <= maxBytes) return utf8;
  int end = maxBytes;
  // Continuation bytes are 10xxxxxx: back up to the lead byte of the character that would be cut.
  while (end > 0 && (static_cast<U8>(utf8[end]) & 0xC0) == 0x80) --end;
  utf8.truncate(end);
  return utf8;
}

void RunDebugStop() { CmdTable_ExecuteCommand(Cmd("Debug.Stop")); }

}  // namespace

void CMainWindow::OnActionUtilLogHexTriggered() {
  const int id = Cmd("Util.LogHex");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  CConsoleWindow::PostText(args.value(0) + args.value(1), COLOR_LOGGING_SCRIPT);
  CmdTable_ClearActionArgs(id);
}

void CMainWindow::OnActionUtilErrorTriggered() {
  const int id = Cmd("Util.Error");
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString text = args.value(0);
  bool ok = false;
  U32 mode = args.value(1).trimmed().toUInt(&ok, 10);
  if (!ok) mode = 0;
  if (!text.isEmpty()) {
    CConsoleWindow::PostText(text, COLOR_LOGGING_ERROR);
    // Stopped before the box tells so; with one box open no second one comes and nothing is stopped.
    if (mode == UTIL_ERROR_STOP) RunDebugStop();
    const int answer = CMessageBox::ShowUtilError(
        text, mode == UTIL_ERROR_ASK_STOP || mode == UTIL_ERROR_STOP ? static_cast<int>(mode) : 0);
    if (mode == UTIL_ERROR_ASK_STOP && answer == 1) RunDebugStop();
  }
  CmdTable_ClearActionArgs(id);
}

void CMainWindow::OnActionScriptDefineConstTriggered() {
  const int id = Cmd("Script.DefineConst");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  const QByteArray name = CutUtf8(args.value(0), kMaxConstNameBytes);
  const QString text = args.value(1);
  CExpression expression(text);
  bool ok = false;
  I64 value = 0;
  if (!text.trimmed().isEmpty() && expression.Evaluate(CSrcLoc()) >= 0)
    value = expression.GetResultSymbol().GetIntValue(&ok, true);
  if (!ok) {
    CmdTable_SetCommandError(id, Message(MSG_INVALID_PARAMETER), text);
    return;
  }
  ScriptConst_Define(name.constData(), name.constData(), value);
}

void CMainWindow::OnActionScriptExecTriggered() {
  const int id = Cmd("Script.Exec");
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  if (args.isEmpty()) {
    Log_Error(QStringLiteral("Script.Exec: no function name given"));
    return;
  }
  const QString name = args.first();
  QList<QVariant> params;
  for (int i = 1; i < args.size(); ++i) {
    bool ok = false;
    const I64 v = args[i].trimmed().toLongLong(&ok, 0);
    params.append(QVariant::fromValue<qlonglong>(ok ? v : 0));
  }
  I64 result = 0;
  I32 status = SCRIPT_CALL_FAILED;
  if (IsAppClosing()) {
    Log_Warning(QStringLiteral("Not executing script function: ") + name +
                QStringLiteral(". Project is about to close"));
  } else {
    Log_InfoToFile(QStringLiteral("Executing script function: ") + name);
    status = Script_CallFunction(name, static_cast<I32>(Util_HashString(name)), params, &result);
  }
  if (status >= 0) {
    CmdTable_SetCommandResult(id, result);
    Log_Info(QStringLiteral("Script function \"") + name + QStringLiteral("\" executed"));
    return;
  }
  const QString callText = CmdTable_GetCommandCallText(id).replace(u';', u':');
  const QString hint = QStringLiteral("\"Script.Exec(<funcname> [,<para1>, <para2>,...])\"");
  if (status == SCRIPT_CALL_NO_FUNCTION && !IsAppClosing())
    Log_Error(callText +
              QStringLiteral(" first parameter not a function name or function unknown. Compare with valid "
                             "command syntax: ") +
              hint);
  else
    Log_Error(callText + QLatin1Char(' ') + Script_GetLastError() +
              QStringLiteral(". Check for valid command syntax: ") + hint);
  CmdTable_SetCommandResult(id, 0);
  CmdTable_ClearActionArgs(id);
}
