// The console's command half, below the widgets: runs a typed line, echoes every command of the listening
// windows before and after its slot runs (call text, result, data bytes), prints error, "Command disabled"
// and help lines, and resets each command's argument state after its run. Lines leave through LinePrinted;
// the console window shows them, and forwards its ExecuteCommand, PrintCommandHelp and listener calls here.
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/types.h"

class QAction;

// Message classes of the printed lines.
enum : int {
  CONSOLE_CLASS_COMMAND = 12,
  CONSOLE_CLASS_ERROR = 14,
};

class CCommandConsole : public QObject {
  Q_OBJECT

 public:
  // Created on first use, without parent; lives until exit.
  static CCommandConsole* GetInstance();

  // Connects the window's ActionTriggered(QAction*) and ActionPerformed(QAction*) signals to the two echo
  // steps. False when the window has no such signals; adding a listed window again does nothing.
  bool AddCommandListener(QObject* window);
  void RemoveCommandListener(QObject* window);
  bool IsCommandListener(QObject* window) const;

  // A typed line: 1 when "?"/"help" was given or a command was triggered, 0 when the line was blank or did
  // not parse (an error line is printed), 2 when the command is not available ("Command disabled").
  int ExecuteCommand(const QString& line);

  void PrintCommandHelp();
  void PrintCommandDisabled(const QString& line);
  void PrintCommandEcho(const QString& callText, bool query, I64 result, const QByteArray& data);
  void PrintCommandError(const QString& text, const QString& error);
  // Echoes the command's call with these arguments: for a command whose window learns its argument only
  // after the command ran, such as the text a find dialog is then asked to search. Nothing for a command
  // that is not echoed.
  void PrintCallEcho(int id, const QStringList& args);
  // Whether the command's slot is running: between the echo steps around it.
  bool IsCommandRunning(int id) const { return m_running.value(id) > 0; }
  // While held, commands run without their echo lines (their errors still print): a command that carries
  // out another one for the user echoes itself, the call that replays what the user did, not the other.
  void HoldEchoes() { ++m_echoHolds; }
  void ReleaseEchoes() { m_echoHolds = m_echoHolds > 0 ? m_echoHolds - 1 : 0; }

 public slots:
  // Before the command's slot: ends a running Util.Sleep unless the script issued this command, clears the
  // stored result and echoes the call unless the command echoes after execution.
  void OnActionTriggered(QAction* action);
  // After the slot: echoes (with result and data for queries), prints the error line, resets the state.
  void OnActionPerformed(QAction* action);

 signals:
  void LinePrinted(const QString& text, int messageClass);

 private:
  CCommandConsole() = default;
  void Print(const QString& text, int messageClass);

  QList<QPointer<QObject>> m_listeners;
  // Per command id, how many of its runs are between the two echo steps.
  QHash<int, int> m_running;
  int m_echoHolds = 0;
};

// The echo line: the call text, and for a query " // returns " with -1 in decimal or any other value in
// hexadecimal, then ", data is " and the bytes when there are any.
QString CmdTable_FormatCommandEcho(const QString& callText, bool query, I64 result, const QByteArray& data);
// The error line: the text without ";" and with ":" (when not empty), a blank, and the error, or "unknown
// command." and the hint to type ? or help when the error is empty.
QString CmdTable_FormatCommandError(const QString& text, const QString& error);
