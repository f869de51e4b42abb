/*
 * Links the entries of CommandTable to live QAction objects and answers lookups by id, action,
 * name and key text. Registration matches a window's actions to entries by object name, and
 * binding then copies the entry's texts onto the action and records the link in both directions:
 * the entry holds the action, ActionMap holds the id. Both directions are cleared when the action
 * is destroyed, so later lookups see an unbound command. Name and alias lookups work from the
 * prototypes alone and need no bound action, but they do need the table to be built first.
 */
#include "commands/command_registry.h"

#include <QAction>
#include <QDebug>
#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <vector>

#include "commands/command_call_text.h"

namespace {

// Registry state lives until exit; reached through accessors so that no static-initialisation order
// question arises for windows built early.
QHash<QAction*, int>& ActionMap() {
  static QHash<QAction*, int> map;
  return map;
}

QStringList& UnlinkedNames() {
  static QStringList names;
  return names;
}

// The cast makes one comparison cover both ends of the range: -1 wraps to a huge unsigned value
// and fails just as 424 does.
bool IsTableId(int id) { return static_cast<U32>(id) < CMD_COUNT; }

// Alternative key texts by default shortcut, consulted in this order.
struct ALT_KEY {
  const char* Shortcut;
  const char* AltKey;
};
const ALT_KEY kAltKeys[] = {
    {"Ctrl++", "Ctrl+="},
    {"Alt++", "Alt+="},
    {"+", "="},
    {"Ctrl+C", "Ctrl+Ins"},
};

// Old and current command names, consulted in this order. Each pair works both ways; the pair
// "Break.Edit"/"Edit.Break" lists the current name first.
struct NAME_PAIR {
  const char* First;
  const char* Second;
};
const NAME_PAIR kOldNames[] = {
    {"Watch", "Watch.Add"},
    {"Window.SetNumberBase", "Window.SetDisplayFormat"},
    {"Break.Edit", "Edit.Break"},
    {"Project.SetPeripheralFile", "Project.AddSvdFile"},
    {"Project.SetRootPath", "Project.AddRootPath"},
    {"Project.SetTIFScanChain", "Project.SetJTAGConfig"},
    {"Profile.Export", "Export.CodeProfile"},
    {"Debug.SetNextStmnt", "Debug.SetNextStatement"},
    {"Debug.ReadIntoTraceCache", "Debug.ReadIntoInstCache"},
    {"Edit.QuorixSettings", "Tools.QuorixSettings"},
    {"Edit.Preferences", "Tools.Preferences"},
    {"Edit.TraceSettings", "Tools.TraceSettings"},
    {"Edit.SysVars", "Tools.SysVars"},
    {"Edit.Find", "Find.Text"},
    {"File.Find", "Find.TextInFiles"},
    {"File.ExportDisassembly", "Export.Disassembly"},
    {"File.ExportPowerGraphs", "Export.PowerGraphs"},
    {"File.ExportDataGraphs", "Export.DataGraphs"},
    {"Trace.ExportCSV", "Export.Trace"},
    {"Trace", "Trace.Add"},
    {"Help.Manual", "Help.UserGuide"},
    {"View.InstrTrace", "Show.InstTrace"},
    {"View.InstTrace", "Show.InstTrace"},
    {"View.Source", "Show.Source"},
    {"View.MemoryMap", "Show.MemoryMap"},
    {"View.Data", "Show.Data"},
    {"View.Disassembly", "Show.Disassembly"},
    {"View.CallGraph", "Show.CallGraph"},
    {"View.Memory", "Show.Memory"},
    {"View.Line", "Show.Line"},
    {"View.PC", "Show.PC"},
    {"View.PCLine", "Show.PCLine"},
    {"View.NextResult", "Show.NextResult"},
    {"View.PrevResult", "Show.PrevResult"},
};
// Adding or removing a pair stops compilation until this number is adjusted.
static_assert(COUNTOF(kOldNames) == 34);

// Command names from the prototypes, taken once: the table never changes after start-up.
const QString& CommandNameOf(U32 id) {
  static const std::vector<QString> names = [] {
    std::vector<QString> v(CMD_COUNT);
    for (U32 i = 0; i < CMD_COUNT; ++i) v[i] = CmdTable_ParseFunctionName(CommandTable[i].Prototype);
    return v;
  }();
  return names[id];
}

// A destroyed action must not stay reachable through the table or the map.
void ForgetAction(QAction* action) {
  ActionMap().remove(action);
  // The scan does not stop at the first hit, because an action bound under several ids sits in
  // several entries while the map keeps just its last id.
  for (CCommandEntry& e : CommandTable) {
    if (e.Action == action) e.Action = nullptr;
  }
}

}  // namespace

void CmdTable_RegisterActions(QObject* root) {
  if (!root) return;
  const QList<QAction*> actions = root->findChildren<QAction*>();
  for (QAction* action : actions) {
    const QString name = action->objectName();
    // Unnamed actions cannot be matched and are not reported as unlinked either.
    if (name.isEmpty()) continue;
    int match = -1;
    for (U32 id = 0; id < CMD_COUNT; ++id) {
      const QString& actionName = CommandTable[id].ActionName;
      if (!actionName.isEmpty() && actionName.compare(name, Qt::CaseInsensitive) == 0) {
        match = static_cast<int>(id);
        break;
      }
    }
    if (match < 0) {
      if (!UnlinkedNames().contains(name, Qt::CaseSensitive)) UnlinkedNames().append(name);
      continue;
    }
    if (CommandTable[match].Action) continue;  // first binding wins
    CmdTable_BindAction(match, action);
    CmdTable_SetCommandEnabled(match, action->isEnabled());
  }
}

void CmdTable_BindAction(int id, QAction* action) {
  if (!action || !IsTableId(id)) return;
  CCommandEntry& entry = CommandTable[id];
  // An entry without a shortcut gives an empty key sequence, which removes a shortcut the action
  // had before.
  action->setShortcut(QKeySequence(entry.Shortcut, QKeySequence::PortableText));
  action->setStatusTip(entry.Description);
  // Entry 0 yields "New project (Ctrl+N)"; entry 4 has no shortcut and yields just "Open recent
  // program file".
  QString toolTip = entry.ShortText;
  const QKeySequence shortcut = action->shortcut();
  if (!shortcut.isEmpty()) {
    toolTip += QStringLiteral(" (") + shortcut.toString(QKeySequence::PortableText) + QLatin1Char(')');
  }
  action->setToolTip(toolTip);
  // Data and whatsThis carry the command's arguments and error text from now on; a form's own values there
  // would read as a stale invocation.
  action->setData(QVariant());
  action->setWhatsThis(QString());
  entry.Action = action;
  // Tested before the insert below, so that binding the same action again adds no second
  // connection. The handler uses the pointer merely as a key, since the QAction part is already
  // gone when destroyed is emitted.
  if (!ActionMap().contains(action)) {
    QObject::connect(action, &QObject::destroyed, [action] { ForgetAction(action); });
  }
  ActionMap().insert(action, id);
  CmdTable_SetCommandEnabled(id, action->isEnabled());
}

QAction* CmdTable_GetAction(int id) { return IsTableId(id) ? CommandTable[id].Action : nullptr; }

int CmdTable_GetIdByAction(QAction* action) { return ActionMap().value(action, -1); }

void CmdTable_SetCommandEnabled(int id, bool available) {
  QAction* action = CmdTable_GetAction(id);
  if (!action) return;
  action->setProperty(CMD_AVAILABILITY_PROPERTY, available ? 1 : 0);
  action->setEnabled(available);
}

// Reads the mark, not isEnabled(), so a direct setEnabled() on the action does not change the
// answer. Unbound commands count as unavailable.
bool CmdTable_IsCommandAvailable(int id) {
  const QAction* action = CmdTable_GetAction(id);
  return action && action->property(CMD_AVAILABILITY_PROPERTY).toInt() == 1;
}

QString CmdTable_GetShortcut(int id) {
  if (!CmdTable_GetAction(id)) return QString();
  return CommandTable[id].Shortcut;
}

QString CmdTable_GetCommandName(int id) {
  return IsTableId(id) ? CommandNameOf(static_cast<U32>(id)) : QString();
}

int CmdTable_FindCommandId(const QString& name) {
  // Entries without a prototype have empty names, so an empty search text would otherwise match
  // the first of them, id 59.
  if (name.isEmpty()) return -1;
  for (U32 id = 0; id < CMD_COUNT; ++id) {
    if (CommandNameOf(id) == name) return static_cast<int>(id);
  }
  return -1;
}

// The first matching pair decides. "Show.InstTrace" appears in two pairs and therefore yields
// "View.InstrTrace", not "View.InstTrace".
QString CmdTable_GetAliasName(int id) {
  const QString name = CmdTable_GetCommandName(id);
  if (name.isEmpty()) return QString();
  for (const NAME_PAIR& pair : kOldNames) {
    const QString first = QString::fromLatin1(pair.First);
    const QString second = QString::fromLatin1(pair.Second);
    if (name.compare(first, Qt::CaseInsensitive) == 0) return second;
    if (name.compare(second, Qt::CaseInsensitive) == 0) return first;
  }
  return QString();
}

QString CmdTable_GetAliasPrototype(int id) {
  const QString alias = CmdTable_GetAliasName(id);
  if (alias.isEmpty()) return QString();
  // Works on a copy, so the table keeps its text. For id 277, "Watch.Add" becomes "Watch", giving
  // "__api__ int Watch (const char* sExpr);".
  QString prototype = CmdTable_GetEntry(id).Prototype;
  return prototype.replace(CmdTable_GetCommandName(id), alias, Qt::CaseSensitive);
}

// Several commands can share a default shortcut, hence a list: "Alt+=" stands for "Alt++" and
// returns entries 281, 304 and 341.
QList<CCommandEntry> CmdTable_FindCommandsByAltShortcut(const QString& keyText) {
  QList<CCommandEntry> result;
  for (const CCommandEntry& entry : CommandTable) {
    for (const ALT_KEY& alt : kAltKeys) {
      if (entry.Shortcut == QLatin1String(alt.Shortcut)) {
        if (keyText == QLatin1String(alt.AltKey)) result.append(entry);
        break;
      }
    }
  }
  return result;
}

void CmdTable_ReportUnlinkedActions() {
  // Sorts a copy; the collected names stay stored, so a second call reports them again.
  QStringList names = UnlinkedNames();
  std::sort(names.begin(), names.end());  // ordinal order of the UTF-16 code units
  for (const QString& name : names) {
    qWarning().noquote() << QStringLiteral("Unknown GUI action could not be linked: ") + name;
  }
}
