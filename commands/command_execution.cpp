/*
 * Carries a command from its attached arguments through the trigger to its result. Arguments and
 * error text sit on the bound action, while results, data bytes and the script marks sit in one
 * shared state that lives as long as the program. A caller attaches the arguments, triggers, and
 * then reads the result; the slot runs inside the trigger, so the value is there on return. The
 * error text may already be reset by then, which leaves the result -1 as the sign of failure.
 * Argument counts are measured against the prototypes, with a table of exceptions for calls typed
 * in the console.
 */
#include "commands/command_execution.h"

#include <QAction>
#include <QHash>
#include <QPointer>
#include <vector>

#include "commands/command_call_text.h"
#include "commands/command_console.h"
#include "commands/command_registry.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"

namespace {

constexpr char16_t kHalfSpace = 0x2008;  // digit-group separator of displayed numbers

struct EXEC_STATE {
  QHash<int, I64> Results;
  QHash<int, QByteArray> Data;
  // Belongs to the one command about to be triggered and is used up by the console's before-step,
  // whereas ScriptDepth stays raised until the script's command has returned.
  bool ScriptMark = false;
  // Commands of the project script running now, the commands they run in turn included.
  int ScriptDepth = 0;
};

// Built on first use, so it does not depend on the order in which static objects of other sources
// are initialised.
EXEC_STATE& State() {
  static EXEC_STATE state;
  return state;
}

// The cast turns a negative id into a huge number, -1 into 4294967295, so one comparison rejects
// both ends.
bool IsTableId(int id) { return static_cast<U32>(id) < CMD_COUNT; }

// The commands whose slots take another count than the prototype's: the fewest and the most arguments.
struct ARG_COUNT_RULE {
  const char* Name;
  int Min;
  int Max;
};
// Consulted by CmdTable_CheckConsoleArgCount alone; the slots' own CmdTable_CheckArgCount does not
// know these limits. Names must match the command name exactly, case included, and a row that
// matches none has no effect. A command without a row must get exactly the count of its prototype.
constexpr ARG_COUNT_RULE kArgCountRules[] = {
    {"File.Open", 0, 1},
    {"File.Close", 0, 1},
    {"File.SaveProjectAs", 0, 1},
    {"Edit.Copy", 0, 1},
    {"Edit.Font", 0, 2},
    {"Edit.DisplayFormat", 0, 2},
    {"Edit.Preference", 2, 4},
    {"Edit.SysVar", 2, 3},
    {"Find.TextInFiles", 0, 1},
    {"Find.TextInTrace", 0, 1},
    {"Window.Show", 1, 2},
    {"Window.Close", 0, 1},
    {"Util.Error", 0, 8},
    {"Script.Exec", 0, 8},
    {"Debug.LoadSnapshot", 0, 1},
    {"Project.SetDevice", 0, 1},
    {"Project.SetQuorixScript", 0, 1},
    {"Project.SetQuorixLogFile", 0, 1},
    {"Project.SetHostIF", 1, 2},
    {"Watch.Quick", 0, 1},
    {"Break.OnChange", 0, 1},
    // A data breakpoint's further fields have defaults.
    {"Break.SetOnData", 1, 6},
    {"Break.ClearOnData", 1, 6},
    {"Break.EnableOnData", 1, 6},
    {"Break.DisableOnData", 1, 6},
    {"Break.EditOnData", 1, 6},
    {"Break.SetOnSymbol", 1, 5},
    {"Break.ClearOnSymbol", 1, 5},
    {"Break.EnableOnSymbol", 1, 5},
    {"Break.DisableOnSymbol", 1, 5},
    {"Break.EditOnSymbol", 1, 5},
    // Slots that ask for what is missing, or take a further flag.
    {"File.OpenRecent", 0, 1},
    {"File.Load", 0, 2},
    {"File.Locate", 0, 1},
    {"File.Save", 0, 1},
    {"File.SaveAs", 0, 2},
    {"File.SaveCopyAs", 0, 2},
    {"Debug.SaveSnapshot", 0, 2},
    // The target's reads and writes take a quiet flag, its block commands a memory zone.
    {"Target.SetReg", 2, 3},
    {"Target.GetReg", 1, 2},
    {"Target.WriteU8", 2, 3},
    {"Target.WriteU16", 2, 3},
    {"Target.WriteU32", 2, 3},
    {"Target.WriteU64", 2, 3},
    {"Target.ReadU8", 1, 2},
    {"Target.ReadU16", 1, 2},
    {"Target.ReadU32", 1, 2},
    {"Target.ReadU64", 1, 2},
    {"Target.ReadMemory", 2, 3},
    {"Target.FillMemory", 3, 4},
    {"Target.FillMemoryEx", 4, 5},
    {"Target.SaveMemory", 0, 4},
    {"Target.LoadMemory", 2, 3},
};

// An action the user can trigger without arguments: from a menu, a tool bar, a context menu or a key.
bool IsUserTriggerable(const QAction* action) {
  return !action->associatedObjects().isEmpty() || !action->shortcut().isEmpty();
}

// Parameter declarations of every prototype, split once: the table never changes after start-up.
const std::vector<QStringList>& ParamDeclarations() {
  static const std::vector<QStringList> params = [] {
    std::vector<QStringList> v(CMD_COUNT);
    // The prototype goes through the same split as a call text, so "(int a, char* b)" gives the
    // two entries "int a" and "char* b", and "(void)" gives an empty list.
    for (U32 id = 0; id < CMD_COUNT; ++id) v[id] = CmdTable_SplitArgs(CommandTable[id].Prototype, nullptr);
    return v;
  }();
  return params;
}

// A catalogue message as the command's error text; the bare title should the catalogue not be prepared,
// so that a failure never reads as an empty error (success).
QString CatalogueText(I32 msgId) {
  char buffer[256];
  QString text = QString::fromUtf8(Msg_Format(msgId, buffer, sizeof(buffer)));
  if (text.isEmpty()) text = QString::fromUtf8(Msg_FormatTitle(msgId, buffer, sizeof(buffer)));
  return text;
}

// Invalid values are skipped and do not end the list, so a gap closes up: valid, invalid, valid
// gives two texts, the third value becoming the second argument. A valid but empty string stays an
// argument.
QStringList TextsOf(std::initializer_list<const QVariant*> values, bool normalize) {
  QStringList texts;
  for (const QVariant* v : values) {
    if (!v->isValid()) continue;
    texts.append(normalize ? CmdTable_NormalizeArg(v->toString()) : v->toString());
  }
  return texts;
}

// The type is tested first because toLongLong also gives 0 for a variant without a value, and a
// command with no arguments would then look withdrawn.
bool IsIntegerZero(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return v.toLongLong() == 0;
    default:
      return false;
  }
}

}  // namespace

void CmdTable_SetActionArgs(int id, const QStringList& args) {
  // Replaces whatever data() held, the withdrawn mark included. An empty list still counts as
  // arguments given, which CmdTable_GetSingleActionArg and CmdTable_CheckConsoleArgCount tell
  // apart from no value.
  if (QAction* action = CmdTable_GetAction(id)) action->setData(QVariant(args));
}

void CmdTable_SetActionArgVariants(int id, const QVariant& a0, const QVariant& a1, const QVariant& a2,
                                   const QVariant& a3, const QVariant& a4, const QVariant& a5,
                                   const QVariant& a6, const QVariant& a7) {
  const bool raw = CmdTable_GetEntry(id).RawArgs != 0;
  CmdTable_SetActionArgs(id, TextsOf({&a0, &a1, &a2, &a3, &a4, &a5, &a6, &a7}, !raw));
}

QString CmdTable_NormalizeArg(const QString& text) {
  QString s = text;
  // Separators go first, so that one standing outside the quotes does not hide them from the
  // unquoting. A quoted 1000 written with a separator after the 1 comes out as plain 1000.
  s.remove(QChar(kHalfSpace));
  return Util_UnquoteString(s);
}

QStringList CmdTable_GetActionArgs(int id) {
  const QAction* action = CmdTable_GetAction(id);
  if (!action || action->data().typeId() != QMetaType::QStringList) return QStringList();
  QStringList args = action->data().toStringList();
  if (!CmdTable_GetEntry(id).RawArgs) {
    // Changes a copy; the list attached to the action keeps its quotes.
    for (QString& a : args) a.remove(u'"');
  }
  return args;
}

QString CmdTable_GetSingleActionArg(int id) {
  const QAction* action = CmdTable_GetAction(id);
  if (!action) {
    Log_InfoToFile(QStringLiteral("failed to get GUI element of action with ID ") + QString::number(id));
    return QString();
  }
  // Nothing attached returns here without an error, so the slot can ask the user. An attached list
  // of any size but one, an empty list included, sets the error below. Both return an empty
  // string, and the error text tells them apart.
  if (action->data().typeId() != QMetaType::QStringList) return QString();
  const QStringList args = CmdTable_GetActionArgs(id);
  if (args.size() == 1) return args.first();
  CmdTable_SetCommandError(id, CatalogueText(34), QString());  // "Wrong parameter count"
  return QString();
}

void CmdTable_ClearActionArgs(int id) {
  // The mark takes the place of the arguments, so a slot that still needs them must read them
  // before it withdraws.
  if (QAction* action = CmdTable_GetAction(id)) action->setData(QVariant(0));
}

bool CmdTable_AreActionArgsCleared(int id) {
  const QAction* action = CmdTable_GetAction(id);
  return action && IsIntegerZero(action->data());
}

int CmdTable_GetParamCount(int id) {
  if (!IsTableId(id)) return 0;
  return static_cast<int>(ParamDeclarations()[static_cast<size_t>(id)].size());
}

bool CmdTable_IsStringParam(int id, int i) {
  // This test also keeps an id outside the table from indexing the declarations below.
  if (!CmdTable_GetAction(id)) return true;
  const QStringList& params = ParamDeclarations()[static_cast<size_t>(id)];
  if (i < 0 || i >= params.size()) return false;
  // "const char* s" is a string parameter; "char c" and "U8* p" are not, as each lacks one of the
  // two marks.
  return params[i].contains(QLatin1String("char")) && params[i].contains(u'*');
}

bool CmdTable_CheckArgCount(int id, int min) {
  if (!CmdTable_GetAction(id)) return true;
  const int n = static_cast<int>(CmdTable_GetActionArgs(id).size());
  const int p = CmdTable_GetParamCount(id);
  // With three parameters, min 1 accepts one to three arguments and min -1 exactly three. The
  // upper limit is the prototype's count in both cases.
  const int lower = min == -1 ? p : min;
  if (n < lower || n > p) {
    CmdTable_SetCommandError(id, CatalogueText(34), QString());  // "Wrong parameter count"
    return false;
  }
  return true;
}

bool CmdTable_CheckConsoleArgCount(int id) {
  const QAction* action = CmdTable_GetAction(id);
  if (!action) return true;
  // Tells an attached list, even an empty one, from no list at all; the exemption for menu and key
  // commands below applies to the second case only.
  const bool given = action->data().typeId() == QMetaType::QStringList;
  const int n = given ? static_cast<int>(action->data().toStringList().size()) : 0;
  const int p = CmdTable_GetParamCount(id);
  // The prototype's count is both limits unless a rule replaces them. Edit.Preference, with the
  // rule 2 to 4, refuses one argument and five.
  int min = p, max = p;
  const QString name = CmdTable_GetCommandName(id);
  for (const ARG_COUNT_RULE& rule : kArgCountRules) {
    if (name != QLatin1String(rule.Name)) continue;
    min = rule.Min;
    max = rule.Max;
  }
  if (n == 0 && !given && IsUserTriggerable(action)) return true;
  if (n >= min && n <= max) return true;
  CmdTable_SetCommandError(id, CatalogueText(34), QString());  // "Wrong parameter count"
  return false;
}

void CmdTable_SetCommandResult(int id, I64 value) { State().Results.insert(id, value); }

I64 CmdTable_GetCommandResult(int id) { return State().Results.value(id, 0); }

void CmdTable_SetCommandData(int id, const QByteArray& bytes) { State().Data.insert(id, bytes); }

QByteArray CmdTable_GetCommandData(int id) { return State().Data.value(id); }

void CmdTable_SetCommandError(int id, const QString& text, const QString& detail) {
  QAction* action = CmdTable_GetAction(id);
  if (!action) return;
  // A detail without a text is no error: the state stays consistent with the result 0.
  if (text.isEmpty()) {
    action->setWhatsThis(QString());
    CmdTable_SetCommandResult(id, 0);
    return;
  }
  QString error = text;
  // Counts the arguments attached at this moment, so a detail is dropped once the invocation has
  // been withdrawn. With two arguments, "Cannot open file." and the detail "busy" become "Cannot
  // open file: busy".
  if (CmdTable_GetActionArgs(id).size() > 1 && !detail.isEmpty()) {
    if (error.endsWith(u'.')) error.chop(1);
    error += QLatin1String(": ") + detail;
  }
  action->setWhatsThis(error);
  // The -1 is all that CmdTable_ExecuteCommand hands back of a failure. A result stored after this
  // call would replace it while the error text stayed.
  CmdTable_SetCommandResult(id, -1);
}

QString CmdTable_GetCommandError(int id) {
  const QAction* action = CmdTable_GetAction(id);
  return action ? action->whatsThis() : QString();
}

// Clears the withdrawn mark along with the arguments. The stored result must survive, because the
// console's after-step calls this before CmdTable_ExecuteCommand reads the result.
void CmdTable_ResetCommandState(int id) {
  QAction* action = CmdTable_GetAction(id);
  if (!action) return;
  action->setData(QVariant());
  action->setWhatsThis(QString());
}

QString CmdTable_GetCommandCallText(int id) { return CmdTable_FormatCommandCall(CmdTable_GetEntry(id)); }

I64 CmdTable_TriggerCommand(int id) {
  if (!IsTableId(id)) return -1;
  if (!CmdTable_IsCommandAvailable(id)) {
    // An entry without a prototype may have no command name; the line then shows the name of its
    // action.
    QString name = CmdTable_GetCommandName(id);
    if (name.isEmpty()) name = CommandTable[id].ActionName;
    CCommandConsole::GetInstance()->PrintCommandDisabled(name);
    // Arguments meant for this run must not surface in a later run from a menu or key.
    CmdTable_ResetCommandState(id);
    return -1;
  }
  QAction* action = CmdTable_GetAction(id);
  if (action->isEnabled()) {
    action->trigger();
  } else {
    // The availability mark alone decides, but the toolkit ignores triggers of a disabled action: do what a
    // trigger does.
    QPointer<QAction> guard(action);
    // A real trigger flips a checkable action before it reports. The flip emits toggled, whose
    // handlers may delete the action; the guard is then null and the second signal is not sent.
    if (action->isCheckable()) action->setChecked(!action->isChecked());
    if (guard) emit action->triggered(action->isChecked());
  }
  // Says that the command was triggered, not that it succeeded; a failure shows in the stored
  // result.
  return 0;
}

I64 CmdTable_ExecuteCommand(int id, const QVariant& a0, const QVariant& a1, const QVariant& a2,
                            const QVariant& a3, const QVariant& a4, const QVariant& a5, const QVariant& a6,
                            const QVariant& a7) {
  if (!IsTableId(id)) return -1;
  // The texts are attached as given, without the normalising that CmdTable_SetActionArgVariants
  // does.
  const QStringList texts = TextsOf({&a0, &a1, &a2, &a3, &a4, &a5, &a6, &a7}, false);
  if (!texts.isEmpty()) CmdTable_SetActionArgs(id, texts);
  if (CmdTable_TriggerCommand(id) < 0) return -1;
  // A query whose value is -1 cannot be told from a failure here.
  return CmdTable_GetCommandResult(id);
}

I64 CmdTable_ExecuteFromScript(int id, const QVariant& a0, const QVariant& a1, const QVariant& a2,
                               const QVariant& a3, const QVariant& a4, const QVariant& a5, const QVariant& a6,
                               const QVariant& a7) {
  State().ScriptMark = true;
  // A count and not a flag, because a script's command may run another through this function: the
  // depth goes 1, 2, 1, 0, and the inner return does not end the outer one.
  ++State().ScriptDepth;
  const I64 result = CmdTable_ExecuteCommand(id, a0, a1, a2, a3, a4, a5, a6, a7);
  --State().ScriptDepth;
  // A command that was not available never reached the before-step and left the mark set; the
  // user's next command would then pass for the script's.
  State().ScriptMark = false;
  return result;
}

bool CmdTable_IsIssuedByScript() { return State().ScriptDepth > 0; }

QList<I64> CmdTable_ExecuteCommands(const QList<int>& ids) {
  QList<I64> results;
  for (int id : ids) {
    // Asked just before each run, so a command may make a later one of the list available or
    // unavailable. Results carry no ids: of three commands with the second unavailable, the second
    // result belongs to the third.
    if (CmdTable_IsCommandAvailable(id)) {
      results.append(CmdTable_ExecuteCommand(id));
    } else {
      // Dropped silently, whereas CmdTable_TriggerCommand would print a "Command disabled" line.
      CmdTable_ResetCommandState(id);
    }
  }
  return results;
}

QList<I64> CmdTable_ExecuteCommandList(const QList<int>& ids) { return CmdTable_ExecuteCommands(ids); }

// A second call for the same command returns false, so any further caller ahead of the console's
// before-step would take the mark from it.
bool CmdTable_TakeScriptMark() {
  const bool mark = State().ScriptMark;
  State().ScriptMark = false;
  return mark;
}
