// Small helpers the session files of the main window share: catalogue texts, system variables and command
// ids by name. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/messages.h"
#include "foundation/types.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/schedule_job.h"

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

// A job of the type with its inputs, scheduled by automatic priority; 0 queued, -1 refused.
inline int ScheduleSessionJob(U32 type, U64 input1 = 0, U64 input2 = 0, U64 input3 = 0, U64 input4 = 0) {
  return Device_ScheduleJobWith(type, input1, input2, input3, input4) ? 0 : -1;
}

// The id of a command by its "Family.Name"; -1 when the table has none.
inline int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// The slot pattern of the command families in one place: a stale error cleared, the count rule checked (-1
// exactly the prototype's count, 0 none up to it, 1 one up to it), the arguments read as texts (one not given
// reads as empty), and a failure left as the catalogue's text with its detail (shown only after a call with
// more than one argument).
class CCommandSlot {
 public:
  CCommandSlot(const char* name, int countRule) : m_id(Cmd(name)) {
    CmdTable_SetCommandError(m_id, QString(), QString());
    m_ok = CmdTable_CheckArgCount(m_id, countRule);
    if (m_ok) m_args = CmdTable_GetActionArgs(m_id);
  }
  bool Ok() const { return m_ok; }
  int Id() const { return m_id; }
  QString Arg(int i) const { return m_args.value(i); }
  void Fail(I32 message, const QString& detail = QString()) const {
    CmdTable_SetCommandError(m_id, Message(message), detail);
  }

 private:
  int m_id;
  bool m_ok = false;
  QStringList m_args;
};

}  // namespace MainWindowSession
