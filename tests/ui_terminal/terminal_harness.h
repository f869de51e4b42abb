// What the terminal tests share: the widget application with the device-event worker, the log lines the
// program showed, the terminal's lines, and the preferences set the way the terminal reads them.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <string>

#include "foundation/types.h"

class CDockWindow;
class CTerminalWindow;
class QMainWindow;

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

// For failure messages.
inline std::string Joined(const QStringList& list) { return list.join(QStringLiteral(" | ")).toStdString(); }

// Processes events until done() or the time limit; true when done() held.
bool Wait(const std::function<bool()>& done, int timeoutMs = 120000);

// The user-visible log lines since the last Clear (a console's sink: text without class).
struct LOG_LINES {
  static QStringList& Lines();
  static void Install();
  static void Clear() { Lines().clear(); }
  static int Count(const QString& text) { return static_cast<int>(Lines().count(text)); }
  static bool HasPrefix(const QString& prefix);
};

// Each stored line's text.
QStringList TerminalLines(CTerminalWindow* terminal);
// A system variable or preference as the terminal reads it.
void SetVar(I32 id, I64 value);
I64 GetVar(I32 id);
// The preferences and variables the terminal reads, back at their defaults.
void ResetTerminalVars();
// The terminal docked in a shown main window as the program docks it, so that it counts as open; the
// host owns dock and terminal.
struct DOCKED_TERMINAL {
  DOCKED_TERMINAL();
  ~DOCKED_TERMINAL();
  QMainWindow* Host = nullptr;
  CDockWindow* Dock = nullptr;
  CTerminalWindow* Terminal = nullptr;
};

// The output of terminal_check.py with the arguments; exit status in *status when given.
QString Check(const QStringList& args, int* status = nullptr);
