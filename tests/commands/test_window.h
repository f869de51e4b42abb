// A small window that owns a handful of commands, the way the real windows will: its actions are bound to the
// command table, every trigger runs its ActionTriggered signal, the command slot and its ActionPerformed
// signal in this order, and the console listens to both signals. Each slot records the arguments it read and
// then does what the test asked of it.
#pragma once

#include <QAction>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <ostream>

#include "commands/command_console.h"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{';
  for (const QString& text : list) {
    PrintTo(text, os);
    *os << ' ';
  }
  *os << '}';
}

class CTestWindow : public QObject {
  Q_OBJECT

 public:
  // What a slot does after recording its arguments; the default checks the count (every parameter required).
  using Behaviour = std::function<void(int id)>;

  explicit CTestWindow(std::initializer_list<int> ids, bool listen = true);
  ~CTestWindow() override;

  QAction* Action(int id) const { return m_actions.value(id); }
  bool AllBound() const;
  void SetBehaviour(int id, Behaviour behaviour) { m_behaviours[id] = std::move(behaviour); }
  // Arguments each run of the command's slot read, one list per run.
  const QList<QStringList>& Runs(int id) const;
  // Console lines printed, as "<class>|<text>", since construction or the last TakeLines.
  QStringList TakeLines();
  const QStringList& Lines() const { return m_lines; }

 signals:
  void ActionTriggered(QAction* action);
  void ActionPerformed(QAction* action);

 private slots:
  void OnActionTriggered();
  void OnCommand();
  void OnActionPerformed();

 private:
  QHash<int, QAction*> m_actions;
  QHash<int, Behaviour> m_behaviours;
  QHash<int, QList<QStringList>> m_runs;
  QStringList m_lines;
  QMetaObject::Connection m_printConnection;
};
