#include "commands/console_line.h"

#include <QAction>
#include <QMap>
#include <vector>

#include "commands/command_call_text.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"

namespace {

// Current and old name of every command, taken once: each console line compares against all of them.
struct COMMAND_NAMES {
  QString Name;
  QString Alias;
};

const std::vector<COMMAND_NAMES>& Names() {
  static const std::vector<COMMAND_NAMES> names = [] {
    std::vector<COMMAND_NAMES> v(CMD_COUNT);
    for (U32 id = 0; id < CMD_COUNT; ++id) {
      v[id].Name = CmdTable_GetCommandName(static_cast<int>(id));
      v[id].Alias = CmdTable_GetAliasName(static_cast<int>(id));
    }
    return v;
  }();
  return names;
}

bool NameMatches(const QString& candidate, const QString& typed) {
  return !candidate.isEmpty() && candidate.compare(typed, Qt::CaseInsensitive) == 0;
}

// A field that runs up to or past the next column keeps a blank between it and the next one.
void AppendColumn(QString& line, int column, const QString& field) {
  if (line.size() >= column && !line.endsWith(u' ')) line += u' ';
  while (line.size() < column) line += u' ';
  line += field;
}

QString ListLine(const QString& c0, const QString& c1, const QString& c2, const QString& c3) {
  QString line = c0;
  AppendColumn(line, 29, c1);
  AppendColumn(line, 56, c2);
  AppendColumn(line, 76, c3);
  return line;
}

}  // namespace

CCommandEntry CmdTable_ExecuteConsoleLine(const QString& line, QString& error, bool& ok) {
  ok = false;
  bool nameOk = false;
  const QString name = CmdTable_ParseFunctionName(line, &nameOk);
  if (!nameOk) return CmdTable_GetEntry(CMD_COUNT);

  QList<bool> quoted;
  const QStringList args = CmdTable_SplitArgs(line, &quoted);

  // Candidates by parameter count; a later id replaces an earlier one with the same count.
  QMap<int, int> byCount;
  const std::vector<COMMAND_NAMES>& names = Names();
  for (U32 id = 0; id < CMD_COUNT; ++id) {
    if (NameMatches(names[id].Name, name) || NameMatches(names[id].Alias, name))
      byCount.insert(CmdTable_GetParamCount(static_cast<int>(id)), static_cast<int>(id));
  }

  int chosen = static_cast<int>(CMD_COUNT);
  const auto exact = byCount.constFind(static_cast<int>(args.size()));
  if (exact != byCount.constEnd()) {
    chosen = exact.value();
    for (int i = 0; i < args.size(); ++i) {
      if (quoted.value(i) != CmdTable_IsStringParam(chosen, i)) {
        error = QStringLiteral("wrong argument type: ") + args[i];
        return CmdTable_GetEntry(CMD_COUNT);
      }
    }
  } else if (!byCount.isEmpty()) {
    chosen = byCount.last();  // the largest count; the command's own check reports the mismatch
  }

  if (chosen == static_cast<int>(CMD_COUNT)) {
    error = QStringLiteral(CMD_UNKNOWN_COMMAND_ERROR);
    return CmdTable_GetEntry(CMD_COUNT);
  }
  if (QAction* action = CmdTable_GetAction(chosen))
    action->setData(args.isEmpty() ? QVariant() : QVariant(args));
  ok = true;
  return CmdTable_GetEntry(chosen);
}

QStringList CmdTable_PrintCommandList() {
  QMap<QString, QString> rows;  // by name, in the order of character codes
  for (U32 id = 0; id < CMD_COUNT; ++id) {
    const CCommandEntry& e = CmdTable_GetEntry(static_cast<int>(id));
    if (e.Id >= CMD_COUNT || !e.Action || !e.Echoed) continue;
    const QString name = CmdTable_ParseFunctionName(e.Prototype);
    if (name.isEmpty()) continue;
    rows.insert(name, ListLine(name, e.ArgNames, e.Shortcut.trimmed(), e.Description.trimmed()));
  }
  const QString rule(150, u'-');
  QStringList lines{rule, QString(),
                    ListLine(QStringLiteral("Command"), QStringLiteral("Arguments"), QStringLiteral("Hotkey"),
                             QStringLiteral("Description")),
                    rule};
  lines.append(rows.values());
  return lines;
}
