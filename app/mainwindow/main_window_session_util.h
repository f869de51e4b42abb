// Small helpers the session files of the main window share: catalogue texts, system variables and command
// ids by name. GUI thread only.
#pragma once

#include <QString>

#include "commands/command_registry.h"
#include "foundation/messages.h"
#include "foundation/types.h"
#include "project/sys_var.h"

namespace MainWindowSession {

// The deferred work of the main window replayed after a message box closed.
enum : int {
  POPUP_PROGRAM_FILE_CHECK = 0,
  POPUP_CONNECTION_LOST = 1,
};

// The catalogue's prepared line ("Not connected.") and its bare title ("Not connected").
inline QString Message(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer));
}
inline QString Title(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_FormatTitle(id, buffer, sizeof buffer));
}

inline I64 Var(I32 id) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  return info ? SysVar_GetValue(info) : 0;
}
inline void SetVar(I32 id, I64 value) {
  if (const SYS_VAR_INFO* info = SysVar_GetInfo(id)) SysVar_SetValue(info, value);
}
inline QString VarText(I32 id) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  return info ? SysVar_GetText(info) : QString();
}

// The id of a command by its "Family.Name"; -1 when the table has none.
inline int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

}  // namespace MainWindowSession
