// A stand-in for a command's slot in tests without the main window: the arguments and echo texts it was
// triggered with.
#pragma once

#include <QAction>
#include <QList>
#include <QStringList>

#include "commands/command_execution.h"
#include "commands/command_registry.h"

class CommandRecorder {
 public:
  explicit CommandRecorder(const char* name) : m_id(CmdTable_FindCommandId(QLatin1String(name))) {
    m_action.setObjectName(QStringLiteral("recorder"));
    CmdTable_BindAction(m_id, &m_action);
    QObject::connect(&m_action, &QAction::triggered, [this] {
      calls << CmdTable_GetActionArgs(m_id);
      echoes << CmdTable_GetCommandCallText(m_id);
    });
  }
  QList<QStringList> calls;
  QStringList echoes;

 private:
  int m_id;
  QAction m_action;
};
