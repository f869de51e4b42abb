/*
 * Creates one action per requested command id, hands them to the command table, and keeps two
 * records for the tests: the arguments each slot run read, in m_runs, and the lines the console
 * printed, in m_lines. The three slots find their action through sender(), so they work only when
 * called by a signal. Qt runs them in the order they were connected, which puts the recording step
 * between the two signals.
 */
#include "test_window.h"

#include "commands/command_execution.h"
#include "commands/command_registry.h"

CTestWindow::CTestWindow(std::initializer_list<int> ids, bool listen) {
  for (int id : ids) {
    auto* action = new QAction(this);
    action->setObjectName(CmdTable_GetEntry(id).ActionName);
    m_actions.insert(id, action);
    // The window's connect: before-step, the command slot, after-step.
    connect(action, &QAction::triggered, this, &CTestWindow::OnActionTriggered);
    connect(action, &QAction::triggered, this, &CTestWindow::OnCommand);
    connect(action, &QAction::triggered, this, &CTestWindow::OnActionPerformed);
  }
  CmdTable_RegisterActions(this);
  if (listen) CCommandConsole::GetInstance()->AddCommandListener(this);
  m_printConnection = connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted, this,
                              [this](const QString& text, int messageClass) {
                                m_lines.append(QString::number(messageClass) + QLatin1Char('|') + text);
                              });
}

CTestWindow::~CTestWindow() {
  // The lambda writes to m_lines, which is destroyed before QObject's destructor would drop the
  // connection, so it is cut here.
  disconnect(m_printConnection);
  CCommandConsole::GetInstance()->RemoveCommandListener(this);
}

bool CTestWindow::AllBound() const {
  for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
    if (CmdTable_GetAction(it.key()) != it.value()) return false;
  }
  return true;
}

const QList<QStringList>& CTestWindow::Runs(int id) const {
  // The shared empty list lets a command that never ran be returned by reference too.
  static const QList<QStringList> none;
  auto it = m_runs.constFind(id);
  return it == m_runs.constEnd() ? none : it.value();
}

QStringList CTestWindow::TakeLines() {
  QStringList lines = m_lines;
  m_lines.clear();
  return lines;
}

void CTestWindow::OnActionTriggered() {
  if (auto* action = qobject_cast<QAction*>(sender())) emit ActionTriggered(action);
}

void CTestWindow::OnCommand() {
  const int id = CmdTable_GetIdByAction(qobject_cast<QAction*>(sender()));
  if (id < 0) return;
  // Recorded before the behaviour runs, so a run that is then rejected for its arguments still
  // shows up in Runs.
  m_runs[id].append(CmdTable_GetActionArgs(id));
  auto it = m_behaviours.constFind(id);
  if (it != m_behaviours.constEnd()) {
    it.value()(id);
  } else {
    CmdTable_CheckArgCount(id, -1);
  }
}

void CTestWindow::OnActionPerformed() {
  if (auto* action = qobject_cast<QAction*>(sender())) emit ActionPerformed(action);
}
