// A line typed into the console, matched to a command and its arguments attached, ready to trigger; and the
// command list that Help.Commands prints. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include "commands/command_entry.h"

// Matches the line's command name (any letter case, current or old name) and arguments against the
// prototypes and attaches the arguments to the command's action (no value for none); never triggers. On
// success ok is true and the entry is returned. On failure ok is false, the entry has id 424, and error is
// "unknown command", "wrong argument type: " with the argument, or left as it was when no name could be
// taken. A wrong argument count is left to the command's own check when it runs.
#define CMD_UNKNOWN_COMMAND_ERROR "unknown command"
CCommandEntry CmdTable_ExecuteConsoleLine(const QString& line, QString& error, bool& ok);

// Two rules of 150 "-" around a blank line and the header, then one line per bound, echoed command with a
// prototype, sorted by name: columns Command, Arguments, Hotkey, Description at 0, 29, 56 and 76.
QStringList CmdTable_PrintCommandList();
