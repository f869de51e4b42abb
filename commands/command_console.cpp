/*
 * Turns a typed line into a run of its command and turns each command run in a listening window
 * into console lines. ExecuteCommand has the line parsed, checks the argument count, and triggers
 * the command. The window's two signals then lead back to OnActionTriggered before the slot and
 * OnActionPerformed after it, for menu and key runs as well. The two steps share the run counts
 * and the echo holds, and take call text, error and result from the command's state, so they must
 * read that state before they reset it.
 */
#include "commands/command_console.h"

#include <QAction>

#include "commands/command_call_text.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "commands/console_line.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/messages.h"

namespace {

QString Hex(U64 value) { return Util_FormatHex(value, 0, true, false, false); }

// Up to eight bytes read as one little-endian number: the bytes 34 12 (hex) give the value 1234
// hex. Longer data is listed byte by byte in memory order, cut after 16.
QString DataText(const QByteArray& data) {
  const qsizetype n = data.size();
  if (n <= 8) {
    U64 value = 0;
    // Runs from the last byte to the first, so the first byte ends up lowest. The cast to U8 keeps
    // a byte above 7F hex from being sign-extended over the bytes already collected.
    for (qsizetype i = n; i-- > 0;) value = (value << 8) | static_cast<U8>(data[i]);
    return Hex(value);
  }
  QStringList bytes;
  for (qsizetype i = 0; i < qMin<qsizetype>(n, 16); ++i) bytes.append(Hex(static_cast<U8>(data[i])));
  QString text = bytes.join(QLatin1String(", "));
  // With 9 to 16 bytes nothing is cut and no note follows; 20 bytes give "(4 further bytes not
  // displayed)".
  if (n == 17) {
    text += QLatin1String(" (1 further byte not displayed)");
  } else if (n > 17) {
    text += QLatin1String(" (") + QString::number(n - 16) + QLatin1String(" further bytes not displayed)");
  }
  return text;
}

}  // namespace

QString CmdTable_FormatCommandEcho(const QString& callText, bool query, I64 result, const QByteArray& data) {
  QString line = callText;
  if (!query) return line;
  line += QLatin1String(" // returns ");
  // Handled before the hexadecimal form, where the cast to U64 would show -1 as sixteen F digits.
  // Data bytes are left out in this case.
  if (result == -1) return line + QLatin1String("-1");
  line += Hex(static_cast<U64>(result));
  if (!data.isEmpty()) line += QLatin1String(", data is ") + DataText(data);
  return line;
}

// The call text "File.Close ();" with the error "No file" becomes "File.Close (): No file".
QString CmdTable_FormatCommandError(const QString& text, const QString& error) {
  QString line = text;
  if (!line.isEmpty()) {
    line.remove(u';');
    line += u':';
  }
  line += u' ';
  if (!error.isEmpty()) return line + error;
  char buffer[256];
  return line + QLatin1String("unknown command. ") +
         QString::fromUtf8(Msg_Format(209, buffer, sizeof(buffer)));
}

CCommandConsole* CCommandConsole::GetInstance() {
  static CCommandConsole* instance = new CCommandConsole;
  return instance;
}

bool CCommandConsole::AddCommandListener(QObject* window) {
  if (!window) return false;
  if (IsCommandListener(window)) return true;
  const QMetaObject* meta = window->metaObject();
  // Both signals are looked up before either is connected, so a window that has just one of them
  // is refused whole and never left half connected.
  if (meta->indexOfSignal("ActionTriggered(QAction*)") < 0 ||
      meta->indexOfSignal("ActionPerformed(QAction*)") < 0)
    return false;
  // The window classes live above this layer, so their signals are reached by name.
  connect(window, SIGNAL(ActionTriggered(QAction*)), this, SLOT(OnActionTriggered(QAction*)));
  connect(window, SIGNAL(ActionPerformed(QAction*)), this, SLOT(OnActionPerformed(QAction*)));
  // A window destroyed without RemoveCommandListener leaves a null pointer in the list; such
  // entries are dropped here. Qt has already cut their connections.
  m_listeners.removeAll(QPointer<QObject>());
  m_listeners.append(window);
  return true;
}

void CCommandConsole::RemoveCommandListener(QObject* window) {
  if (!window || !IsCommandListener(window)) return;
  disconnect(window, SIGNAL(ActionTriggered(QAction*)), this, SLOT(OnActionTriggered(QAction*)));
  disconnect(window, SIGNAL(ActionPerformed(QAction*)), this, SLOT(OnActionPerformed(QAction*)));
  m_listeners.removeAll(QPointer<QObject>(window));
}

bool CCommandConsole::IsCommandListener(QObject* window) const {
  // The null test comes first because a null window would otherwise match the entry of a destroyed
  // one.
  return window && m_listeners.contains(QPointer<QObject>(window));
}

int CCommandConsole::ExecuteCommand(const QString& line) {
  // The line is compared untrimmed, so " help" with a leading blank goes on to the parser.
  if (line == QLatin1String("?") || line.compare(QLatin1String("help"), Qt::CaseInsensitive) == 0) {
    CmdTable_TriggerCommand(CMD_ID_HELP_COMMANDS);
    return 1;
  }
  if (line.trimmed().isEmpty()) {
    PrintCommandError(line, QString());
    return 0;
  }
  QString error;
  bool ok = false;
  const CCommandEntry entry = CmdTable_ExecuteConsoleLine(line, error, ok);
  if (!ok) {
    PrintCommandError(line, error);
    return 0;
  }
  const int id = static_cast<int>(entry.Id);
  // A wrong count runs nothing, whether or not the slot would have checked it, and is the answer also
  // while the command is not available.
  if (!CmdTable_CheckConsoleArgCount(id)) {
    // The call text and the error both live in the state that the next line clears, so they are
    // printed first.
    PrintCommandError(CmdTable_GetCommandCallText(id), CmdTable_GetCommandError(id));
    CmdTable_ResetCommandState(id);
    return 0;
  }
  // Tested here although CmdTable_TriggerCommand tests it too, because this method must tell its
  // caller 2 apart from 1. The 1 says that the command was triggered, not that it succeeded; an
  // error of the slot is printed by OnActionPerformed.
  if (CmdTable_IsCommandAvailable(id)) {
    CmdTable_TriggerCommand(id);
    return 1;
  }
  PrintCommandDisabled(line);
  // The typed arguments must not surface when the command later runs from a menu or key.
  CmdTable_ResetCommandState(id);
  return 2;
}

void CCommandConsole::PrintCommandHelp() {
  const QStringList lines = CmdTable_PrintCommandList();
  for (const QString& line : lines) Print(line, CONSOLE_CLASS_COMMAND);
}

// Takes a whole call text or a bare name, since the parse falls back to the first word when there
// is no parenthesis.
void CCommandConsole::PrintCommandDisabled(const QString& line) {
  Print(CmdTable_ParseFunctionName(line) + QLatin1String(": Command disabled"), CONSOLE_CLASS_COMMAND);
}

void CCommandConsole::PrintCommandEcho(const QString& callText, bool query, I64 result,
                                       const QByteArray& data) {
  Print(CmdTable_FormatCommandEcho(callText, query, result, data), CONSOLE_CLASS_COMMAND);
}

void CCommandConsole::PrintCommandError(const QString& text, const QString& error) {
  const QString line = CmdTable_FormatCommandError(text, error);
  Print(line, CONSOLE_CLASS_ERROR);
  // An error the user sees in red is an error to the project's OnError handler too.
  Log_RunErrorHandler(line);
}

// The echo holds are not consulted, so a command that holds the echoes of others can still echo
// its own call. The range test must precede the table access.
void CCommandConsole::PrintCallEcho(int id, const QStringList& args) {
  if (id < 0 || id >= int(CMD_COUNT) || !CmdTable_GetEntry(id).Echoed) return;
  const QString callText = CmdTable_FormatCommandCallWith(id, args);
  if (!callText.isEmpty()) PrintCommandEcho(callText, false, 0, QByteArray());
}

void CCommandConsole::OnActionTriggered(QAction* action) {
  const int id = CmdTable_GetIdByAction(action);
  if (id < 0) return;
  // Counted before the early returns below, so that the decrement in OnActionPerformed finds its
  // counterpart.
  ++m_running[id];
  // Any command the script did not issue ends a running Util.Sleep at its next poll; a Util.Sleep itself
  // must keep the arguments it is about to read.
  const bool fromScript = CmdTable_TakeScriptMark();
  if (!fromScript && id != CMD_ID_UTIL_SLEEP) CmdTable_ClearActionArgs(CMD_ID_UTIL_SLEEP);
  // Keeps a command that stores no result from handing its caller the value of an earlier run.
  CmdTable_SetCommandResult(id, 0);
  const CCommandEntry& entry = CmdTable_GetEntry(id);
  // A withdrawn invocation is never echoed.
  if (entry.EchoAfterExec || CmdTable_AreActionArgsCleared(id)) return;
  const QString callText = CmdTable_GetCommandCallText(id);
  if (callText.isEmpty()) {
    CmdTable_ResetCommandState(id);
  } else if (entry.Echoed && m_echoHolds == 0) {
    PrintCommandEcho(callText, entry.Query, CmdTable_GetCommandResult(id), QByteArray());
  }
}

void CCommandConsole::OnActionPerformed(QAction* action) {
  const int id = CmdTable_GetIdByAction(action);
  if (id < 0) return;
  // A command started again during its own run counts 1, 2, 1, 0 and is reported as running until
  // the outer run ends. The test for a positive count keeps an unmatched signal from driving it
  // below zero.
  if (m_running.value(id) > 0 && --m_running[id] == 0) m_running.remove(id);
  if (CmdTable_AreActionArgsCleared(id)) {
    // Takes the withdrawn mark away, or the next run from a menu would count as withdrawn too.
    CmdTable_ResetCommandState(id);
    return;
  }
  const QString callText = CmdTable_GetCommandCallText(id);
  if (callText.isEmpty()) {
    CmdTable_ResetCommandState(id);
    return;
  }
  const CCommandEntry& entry = CmdTable_GetEntry(id);
  if (entry.EchoAfterExec && entry.Echoed && m_echoHolds == 0)
    PrintCommandEcho(callText, entry.Query, CmdTable_GetCommandResult(id), CmdTable_GetCommandData(id));
  const QString error = CmdTable_GetCommandError(id);
  if (!error.isEmpty()) {
    PrintCommandError(callText, error);
    // After an error the state is cleared whatever ResetAfterExec says, since a kept error text
    // would be printed again after the next run. After a clean run without that flag the arguments
    // stay attached.
    CmdTable_ResetCommandState(id);
  } else if (entry.ResetAfterExec) {
    CmdTable_ResetCommandState(id);
  }
}

void CCommandConsole::Print(const QString& text, int messageClass) { emit LinePrinted(text, messageClass); }
