// Binds the command table to the live GUI actions of the windows and answers name questions about commands.
// GUI thread only.
#pragma once

#include <QList>
#include <QString>

#include "commands/command_table.h"

class QAction;
class QObject;

// Name of the dynamic action property that carries a bound command's availability mark (1 or 0).
#define CMD_AVAILABILITY_PROPERTY "cmdAvailability"

// Binds every action below root whose object name matches an entry's action name (case ignored); the first
// action bound to an entry keeps it. Names that match no entry are remembered for the report.
void CmdTable_RegisterActions(QObject* root);
// Binds one action to one entry: shortcut, status tip and tool tip from the table, availability from the
// action's enabled state, and no arguments or error text yet. Ignores a null action and ids outside the
// table.
void CmdTable_BindAction(int id, QAction* action);

QAction* CmdTable_GetAction(int id);
int CmdTable_GetIdByAction(QAction* action);

// Sets availability mark and enabled state of a bound command together.
void CmdTable_SetCommandEnabled(int id, bool available);
bool CmdTable_IsCommandAvailable(int id);

// The table's default shortcut text of a bound command; empty when unbound.
QString CmdTable_GetShortcut(int id);
// "Family.Name" from the entry's prototype; empty for an entry without prototype.
QString CmdTable_GetCommandName(int id);
// Id of the first command whose name equals name (case matters); -1 when none.
int CmdTable_FindCommandId(const QString& name);
// The command's other name in the old-name table, or empty.
QString CmdTable_GetAliasName(int id);
// The prototype with the command name replaced by its alias name; empty when there is no alias.
QString CmdTable_GetAliasPrototype(int id);
// Copies of the entries, in id order, whose default shortcut has keyText as its alternative key.
QList<CCommandEntry> CmdTable_FindCommandsByAltShortcut(const QString& keyText);

// Writes the action names that matched no entry, sorted, as warnings through the toolkit's warning output.
void CmdTable_ReportUnlinkedActions();
