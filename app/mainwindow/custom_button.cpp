#include "app/mainwindow/custom_button.h"

#include "commands/command_execution.h"
#include "commands/command_registry.h"

namespace {
constexpr qsizetype kMaxCallLength = 1024;
}  // namespace

CCustomButton::CCustomButton(const QString& name, QWidget* parent, const QStringList& call)
    : QPushButton(name, parent), m_Call(call) {
  setAutoDefault(false);
  connect(this, &QAbstractButton::clicked, this, &CCustomButton::OnClicked);
}

QStringList CCustomButton::ParseCall(const QString& text) {
  // Calls typed by hand or written by a script are short; a huge or binary text is a fault, not a call.
  if (text.size() > kMaxCallLength || text.contains(QChar(0))) return {};
  const qsizetype open = text.indexOf(QLatin1Char('('));
  const qsizetype last = text.size() - 1;
  // A ")" anywhere but at the very end (blanks after it included) is no call.
  if (open < 0 || last <= 0 || text.at(last) != QLatin1Char(')')) return {};
  QString args = text.mid(open + 1, last - open - 1);
  // The argument texts go to Script.Exec unquoted: an unbalanced one would change what the call means.
  int depth = 0;
  for (QChar c : args) {
    if (c == QLatin1Char('(')) ++depth;
    if (c == QLatin1Char(')') && --depth < 0) return {};
  }
  if (depth != 0) return {};
  args.remove(QLatin1Char(' '));
  args.remove(QLatin1Char('\t'));
  QStringList call{text.left(open)};
  call += args.split(QLatin1Char(','), Qt::KeepEmptyParts);
  return call;
}

void CCustomButton::OnClicked() {
  if (m_Call.isEmpty()) return;
  const int id = CmdTable_FindCommandId(QStringLiteral("Script.Exec"));
  CmdTable_SetActionArgs(id, m_Call);
  CmdTable_TriggerCommand(id);
}
