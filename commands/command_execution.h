// Running a command: the arguments attached to its bound action, the trigger, and the result value, data
// bytes and error text that its slot leaves for the caller. Every road in (menu, key, console line, window
// request, project script) ends in CmdTable_TriggerCommand. GUI thread only; nothing is locked.
//
// A command's run-time state lives on its bound action: data() holds the arguments (no value, a string list,
// or the integer 0 as the withdrawn mark) and whatsThis() the error text. Results and data bytes are kept
// per command id until overwritten.
//
// The slot contract: clear a stale error (CmdTable_SetCommandError with empty texts); CmdTable_CheckArgCount;
// read the arguments; ask the user for missing ones and record what was used (CmdTable_SetActionArgVariants),
// or withdraw the invocation when cancelled or refused (CmdTable_ClearActionArgs); report failures with
// CmdTable_SetCommandError; store a query's value with CmdTable_SetCommandResult. The console's after-step,
// not the slot, resets the state.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "commands/command_table.h"

// Command ids that this layer itself names.
enum : int {
  CMD_ID_HELP_COMMANDS = 74,
  CMD_ID_UTIL_SLEEP = 75,
};

// Arguments. Operations on per-command state do nothing (or give an empty value) for ids outside the table
// and for unbound commands.
void CmdTable_SetActionArgs(int id, const QStringList& args);
// Each valid value's text, normalised unless the command takes raw arguments, becomes the argument list.
void CmdTable_SetActionArgVariants(int id, const QVariant& a0 = QVariant(), const QVariant& a1 = QVariant(),
                                   const QVariant& a2 = QVariant(), const QVariant& a3 = QVariant(),
                                   const QVariant& a4 = QVariant(), const QVariant& a5 = QVariant(),
                                   const QVariant& a6 = QVariant(), const QVariant& a7 = QVariant());
// Removes every U+2008 group separator, then one leading and one trailing double quote.
QString CmdTable_NormalizeArg(const QString& text);
// The attached arguments (empty for no value or the withdrawn mark), every double quote removed unless the
// command takes raw arguments.
QStringList CmdTable_GetActionArgs(int id);
// The one argument of a one-parameter command; "Wrong parameter count" for any other number of attached
// arguments; empty without error when none are attached.
QString CmdTable_GetSingleActionArg(int id);
void CmdTable_ClearActionArgs(int id);  // sets the withdrawn mark
bool CmdTable_AreActionArgsCleared(int id);
// Parameters of the prototype; 0 for "(void)", "()" and entries without prototype.
int CmdTable_GetParamCount(int id);
// Parameter i is declared with "char" and "*"; false for an index outside the list, true for an id outside
// the table or an unbound command.
bool CmdTable_IsStringParam(int id, int i);
// Attached-argument count lies between min (-1: every parameter) and the parameter count; otherwise sets
// "Wrong parameter count" and returns false. Unbound commands pass.
bool CmdTable_CheckArgCount(int id, int min);
// The count check of a call typed in the console, made before the command runs, whatever its slot checks:
// as many arguments as the prototype has, or as few or as many as the command takes (a few take optional
// ones); none at all is the state of the menu item and key, left to the slot where the user can trigger
// the command so. On a wrong count the command's error is "Wrong parameter count." and the result false.
bool CmdTable_CheckConsoleArgCount(int id);

// Results and errors. Results and data work for any id.
void CmdTable_SetCommandResult(int id, I64 value);
I64 CmdTable_GetCommandResult(int id);  // 0 when none stored
void CmdTable_SetCommandData(int id, const QByteArray& bytes);
QByteArray CmdTable_GetCommandData(int id);
// Stores the error text (with ": detail" when the command has more than one argument) and the result -1, or,
// for an empty text, clears the error and stores the result 0.
void CmdTable_SetCommandError(int id, const QString& text, const QString& detail);
QString CmdTable_GetCommandError(int id);
// Arguments back to no value, error text empty; results and data stay.
void CmdTable_ResetCommandState(int id);
// The call text of the command with its attached arguments.
QString CmdTable_GetCommandCallText(int id);

// Running. TriggerCommand runs the slot synchronously: 0 when triggered; -1 for an id outside the table, or
// for an unavailable command, which the console reports as disabled and whose attached arguments are dropped.
I64 CmdTable_TriggerCommand(int id);
// Attaches the valid values' texts (when there is at least one; otherwise the arguments attached beforehand
// are used), triggers, and returns the stored result; -1 when the command did not run or set an error.
I64 CmdTable_ExecuteCommand(int id, const QVariant& a0 = QVariant(), const QVariant& a1 = QVariant(),
                            const QVariant& a2 = QVariant(), const QVariant& a3 = QVariant(),
                            const QVariant& a4 = QVariant(), const QVariant& a5 = QVariant(),
                            const QVariant& a6 = QVariant(), const QVariant& a7 = QVariant());
// The same, marking the command as issued by the project script.
I64 CmdTable_ExecuteFromScript(int id, const QVariant& a0 = QVariant(), const QVariant& a1 = QVariant(),
                               const QVariant& a2 = QVariant(), const QVariant& a3 = QVariant(),
                               const QVariant& a4 = QVariant(), const QVariant& a5 = QVariant(),
                               const QVariant& a6 = QVariant(), const QVariant& a7 = QVariant());
// Runs each available command with its attached arguments; results of the commands run, in order.
// Unavailable commands are skipped and their attached arguments dropped.
QList<I64> CmdTable_ExecuteCommands(const QList<int>& ids);
// The same under the name the settings dialogs use: each available command of the list runs with the
// arguments attached while the list was built.
QList<I64> CmdTable_ExecuteCommandList(const QList<int>& ids);

// The script mark of the command being triggered: true when CmdTable_ExecuteFromScript issued it. The
// console's before-step takes it (reading clears it), so commands that start later while the script's
// command still runs, such as user input during a script's Util.Sleep, count as the user's.
bool CmdTable_TakeScriptMark();
// Whether the command running now was issued by the project script, directly or by a command the script
// issued: what a project file asks for is not asked by the user.
bool CmdTable_IsIssuedByScript();
