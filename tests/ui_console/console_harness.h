// What the console tests share: the application with the program's wiring and its own settings folder, a
// window that owns a handful of commands whose slots the tests script, and waits that serve events.
#pragma once

#include <QAction>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <ostream>

#include "ui/framework/window.h"

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.left(300).toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{';
  for (const QString& text : list) {
    PrintTo(text, os);
    *os << ' ';
  }
  *os << '}';
}

// Processes events until done() or the time limit; true when done() held.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 120000);
// The settings folder of this test program ($XDG_CONFIG_HOME).
QString ConfigDir();

// A window with one bound action per command id, connected as every window connects its actions, so that
// the console echoes them; each command's slot runs the behaviour the test gave it.
class CCommandHost : public CWindow {
  Q_OBJECT
 public:
  using Behaviour = std::function<void(int id)>;
  explicit CCommandHost(std::initializer_list<int> ids);
  ~CCommandHost() override;

  QAction* Action(int id) const { return m_actions.value(id); }
  void SetBehaviour(int id, Behaviour behaviour) { m_behaviours[id] = std::move(behaviour); }

 private slots:
  void OnCommand();

 private:
  QHash<int, QAction*> m_actions;
  QHash<int, Behaviour> m_behaviours;
};
