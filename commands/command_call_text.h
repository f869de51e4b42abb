// The text form of a command: the function name of a prototype or call text, the split of its argument list,
// and the call text "Family.Name (arg, ...);" that the console echoes, project files store and dialogs run
// through the console again. No state; GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "commands/command_entry.h"

// The last blank-delimited word before the first "(" (white space before the parenthesis skipped), or the
// first word of a text without "(". Fails (empty, ok false) for an empty text, a "(" at position 0 or 1, only
// white space before it, or a one-character name. Only a blank ends the name at its front.
QString CmdTable_ParseFunctionName(const QString& text, bool* ok = nullptr);

// Arguments between the first "(" and the last ")" separated by commas, or, without "(", the blank-separated
// words after the first word. Double quotes protect separators; each piece is trimmed, its flag (appended to
// quoted, which may be null) tells whether it began with a double quote, and one pair of enclosing quotes is
// dropped. A single unquoted "void" means no arguments. There is no escape character. ok is always true.
QStringList CmdTable_SplitArgs(const QString& text, QList<bool>* quoted, bool* ok = nullptr);

// "Name (a, b);" with the command's current arguments, or "Name();" without; empty for a command without
// prototype. String arguments are quoted (a file:line:column location in its display form); other arguments
// are written as a constant name when they name one, stay as they are when they are unsigned C integers, and
// become the speed in Hz when they read as an interface speed.
QString CmdTable_FormatCommandCall(const CCommandEntry& entry);
// The same with the given arguments in place of the attached ones; empty for an id outside the table.
QString CmdTable_FormatCommandCallWith(int id, const QStringList& args);

// What a call text asks of the script layer above: the current name of the constant a text names (null when
// it names none) and an interface speed text read as Hz (-1 when it is not one). Installed by the program's
// wiring; without it no argument is written as a constant name or a speed.
struct CMD_TEXT_HOOKS {
  const char* (*GetConstantName)(const QString& text);
  int (*TextToSpeed)(const char* text);
};
void CmdTable_SetTextHooks(const CMD_TEXT_HOOKS* hooks);
const CMD_TEXT_HOOKS& CmdTable_GetTextHooks();  // all null while none are installed

// The names of known commands called on the lines, as written on them, in line order.
QStringList CmdTable_GetCalledCommandNames(const QStringList& lines);
