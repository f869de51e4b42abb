// The settings writer: merges settings lines into the OnProjectLoad handler of the project text.
#include <QFile>
#include <QRegularExpression>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_events.h"
#include "script/script_host.h"

namespace {

const QString kDialogMarker = QStringLiteral("  //\n  // Dialog-generated settings\n  //\n");
const QString kUserMarker = QStringLiteral("  //\n  // User settings\n  //\n");
const QString kInsertPositionReason = QStringLiteral(
    "could not determine text insertion position.\nVerify that script function 'OnProjectLoad' is present.");

bool g_saveErrorBoxOpen = false;

QString MessageTitle(I32 id) {
  char buffer[1024];
  return QString::fromUtf8(Msg_FormatTitle(id, buffer, sizeof buffer));
}

bool IsScriptFunctionExecuting() { return Script_GetRunningFunction() != -1 || Script_GetCallDepth() != 0; }

QString BlankComments(const QString& text) {
  const PROJECT_HOOKS& hooks = Project_GetHooks();
  if (!hooks.BlankComments) return text;
  QString blanked = hooks.BlankComments(text);
  // Positions must stay where they were; a blanking that changed the length is not usable.
  return blanked.size() == text.size() ? blanked : text;
}

// Index just past a string or character literal that starts at i (a quote), or the text's end.
qsizetype SkipLiteral(const QString& text, qsizetype i) {
  const QChar quote = text[i];
  for (++i; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('\\')) {
      ++i;
    } else if (text[i] == quote || text[i] == QLatin1Char('\n')) {
      return i + 1;
    }
  }
  return i;
}

// The text with its comments and the insides of its string and character literals blanked: what is left
// is the code's own braces and names, at their old positions.
QString CodeOnly(const QString& text) {
  QString code = BlankComments(text);
  for (qsizetype i = 0; i < code.size();) {
    const QChar c = code[i];
    if (c != QLatin1Char('"') && c != QLatin1Char('\'')) {
      ++i;
      continue;
    }
    const qsizetype next = SkipLiteral(code, i);
    for (qsizetype k = i + 1; k < next; ++k) {
      if (code[k] != QLatin1Char('\n') && !(k == next - 1 && code[k] == c)) code[k] = QLatin1Char(' ');
    }
    i = next;
  }
  return code;
}

// The commands that edit a system variable, by variable id: the first such command in table order.
int CommandOfSysVar(int varId) {
  for (int id = 0; id < static_cast<int>(CMD_COUNT); ++id) {
    const CCommandEntry& e = CmdTable_GetEntry(id);
    if (static_cast<int>(e.SysVarId) == varId && !e.Prototype.isEmpty()) return id;
  }
  return -1;
}

// Ids of the variables with the dialog flag, in id order; built once.
const QList<int>& DialogFlagVariables() {
  static const QList<int> ids = [] {
    QList<int> list;
    for (int id = 0; id < static_cast<int>(SYS_VAR_COUNT); ++id) {
      const SYS_VAR_INFO* info = SysVar_GetInfo(id);
      if (info && info->DialogFlag) list.append(id);
    }
    return list;
  }();
  return ids;
}

// The call text of a command with the given arguments; its attached arguments are cleared again.
QString CallText(int id, const QVariant& a0, const QVariant& a1 = QVariant()) {
  CmdTable_SetActionArgVariants(id, a0, a1);
  const QString text = CmdTable_GetCommandCallText(id);
  CmdTable_ResetCommandState(id);
  return text;
}

// The region of a section inside the body: [start, end). False when there is no body.
bool FindSection(const QString& text, int section, qsizetype* regionStart, qsizetype* regionEnd) {
  qsizetype bodyStart = 0, bodyEnd = 0;
  const bool haveBody = CProject::FindOnProjectLoadBody(text, &bodyStart, &bodyEnd) == 0;
  const bool dialog = section == PROJECT_SECTION_DIALOG;
  if (haveBody) {
    const QString& marker = dialog ? kDialogMarker : kUserMarker;
    const qsizetype at = text.indexOf(marker, bodyStart, Qt::CaseSensitive);
    if (at >= 0 && at + marker.size() <= bodyEnd) {
      *regionStart = at + marker.size();
      *regionEnd = bodyEnd;
      if (dialog) {
        const qsizetype user = text.indexOf(kUserMarker, bodyStart, Qt::CaseSensitive);
        // An empty dialog section ends where the user marker starts, right at the region's start.
        if (user >= 0 && user >= *regionStart && user < bodyEnd) *regionEnd = user;
      }
      return true;
    }
  }
  Log_InfoToFile(MessageTitle(dialog ? 238 : 239));
  if (!haveBody) return false;
  *regionStart = bodyStart;
  *regionEnd = bodyEnd;
  return true;
}

}  // namespace

int CProject::FindOnProjectLoadBody(const QString& text, qsizetype* start, qsizetype* end) {
  const QString name = Script_GetEventHandlerName(SCRIPT_EVENT_ON_PROJECT_LOAD);
  if (name.isEmpty() || text.isEmpty()) return -1;
  // Braces, the name and the line break are sought in the code alone: a "}" in a string argument or a
  // comment does not end the body.
  const QString code = CodeOnly(text);
  const qsizetype nameAt = code.indexOf(name, 0, Qt::CaseSensitive);
  const qsizetype brace = nameAt < 0 ? -1 : code.indexOf(QLatin1Char('{'), nameAt);
  const qsizetype lineBreak = brace < 0 ? -1 : code.indexOf(QLatin1Char('\n'), brace);
  if (lineBreak >= 0) {
    int depth = 1;
    for (qsizetype i = lineBreak + 1; i < code.size(); ++i) {
      if (code[i] == QLatin1Char('{')) ++depth;
      if (code[i] == QLatin1Char('}') && --depth == 0) {
        if (start) *start = lineBreak + 1;
        if (end) *end = i;
        return 0;
      }
    }
  }
  Log_InfoToFile(MessageTitle(240) + QLatin1Char(' ') + name);
  return -1;
}

bool CProject::RemoveSettingsLines(QString* text, const QStringList& patterns, bool regExp) {
  qsizetype start = 0, end = 0;
  if (!text || FindOnProjectLoadBody(*text, &start, &end) != 0) return false;
  const qsizetype length = qMax<qsizetype>(end - start - 1, 0);
  const QStringList lines = text->mid(start, length).split(QLatin1Char('\n'));
  // A commented-out line is the user's note, not a setting: match what the line says outside comments.
  const QStringList code = BlankComments(text->mid(start, length)).split(QLatin1Char('\n'));
  QList<QRegularExpression> expressions;
  if (regExp)
    for (const QString& p : patterns) expressions.append(QRegularExpression(p));
  QStringList kept;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString trimmed = (i < code.size() ? code[i] : lines[i]).trimmed();
    bool drop = false;
    for (qsizetype p = 0; p < patterns.size() && !drop; ++p) {
      drop = regExp ? expressions[p].isValid() && expressions[p].match(trimmed).hasMatch()
                    : trimmed.contains(patterns[p], Qt::CaseSensitive);
    }
    if (!drop) kept.append(lines[i]);
  }
  text->replace(start, length, kept.join(QLatin1Char('\n')));
  return true;
}

void CProject::SplitSettingsLines(const QStringList& lines, QStringList* dialogLines,
                                  QStringList* userLines) {
  QStringList names = TargetSettingsPatterns() + GetTraceSettingsKeys() + SysVarSettingsPatterns();
  names << QStringLiteral("Target.AddMemorySegment") << QStringLiteral("Project.AddSvdFile")
        << QStringLiteral("Project.AddPathSubstitute") << QStringLiteral("Project.ConfigSemihosting");
  QList<QRegularExpression> anchored;
  for (const QString& n : names) {
    if (n.contains(QLatin1String(".*")))
      anchored.append(QRegularExpression(QRegularExpression::anchoredPattern(n + QStringLiteral(".*")),
                                         QRegularExpression::DotMatchesEverythingOption));
  }
  for (const QString& line : lines) {
    bool dialog = false;
    for (const QString& n : names) dialog = dialog || line.startsWith(n, Qt::CaseSensitive);
    for (const QRegularExpression& re : anchored) dialog = dialog || re.match(line).hasMatch();
    if (dialog) {
      if (dialogLines) dialogLines->append(line);
    } else if (userLines) {
      userLines->append(line);
    }
  }
}

bool CProject::InsertSettingsLines(QString* text, bool prepend, int section, const QStringList& lines) {
  qsizetype regionStart = 0, regionEnd = 0;
  if (!text || !FindSection(*text, section, &regionStart, &regionEnd)) {
    ReportSaveError(kInsertPositionReason);
    return false;
  }
  // The line break just before the region's end stays outside; an empty section has none of its own.
  const qsizetype rawLength = regionEnd - regionStart - 1;
  const qsizetype length = qMax<qsizetype>(rawLength, 0);
  const QStringList old = text->mid(regionStart, length).split(QLatin1Char('\n'));
  QStringList all;
  if (lines.isEmpty()) {
    all = old;
  } else if (rawLength < 0) {
    // Nothing but the next marker follows: every new line brings its own line break.
    all = lines;
    all.append(QString());
  } else if (rawLength == 0) {
    // The section is one empty line, whose line break stays outside: the new lines take its place.
    all = lines;
  } else {
    all = prepend ? lines + old : old + lines;
  }
  for (QString& line : all) {
    if (!line.isEmpty()) line = QStringLiteral("  ") + line.trimmed();
  }
  text->replace(regionStart, length, all.join(QLatin1Char('\n')));
  return true;
}

namespace {

// Whether the file's first line ends in CR LF; a file that cannot be read counts as written on this system.
bool UsesCrlf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(64 * 1024);
  const qsizetype lf = head.indexOf('\n');
  return lf > 0 && head.at(lf - 1) == '\r';
}

}  // namespace

int CProject::SaveSettings(const QString& path, bool prepend, const QStringList& lines,
                           const QStringList& patterns, bool regExp) {
  const QString oldText = Script_GetLoadedText();
  if (oldText.isEmpty()) {
    ReportSaveError(MessageTitle(27));
    return PROJECT_SAVE_NO_TEXT;
  }
  // Without the handler there is nowhere to put settings: say so once, not once per section.
  if (FindOnProjectLoadBody(oldText, nullptr, nullptr) != 0) {
    ReportSaveError(kInsertPositionReason);
    return PROJECT_SAVE_NO_TEXT;
  }
  QString newText = oldText;
  RemoveSettingsLines(&newText, patterns, regExp);
  QStringList dialogLines, userLines;
  SplitSettingsLines(lines, &dialogLines, &userLines);
  InsertSettingsLines(&newText, prepend, PROJECT_SECTION_USER, userLines);
  InsertSettingsLines(&newText, prepend, PROJECT_SECTION_DIALOG, dialogLines);
  if (newText == oldText) return PROJECT_SAVE_OK;

  bool reloaded = false;
  if (!IsScriptFunctionExecuting()) {
    if (Script_Load(newText) != 0) {
      // A merge that breaks the project must not reach the file: keep the text that worked.
      const QString error = Script_GetLastError();
      Script_Load(oldText);
      ReportSaveError(error);
      return PROJECT_SAVE_NOT_WRITTEN;
    }
    reloaded = true;
  }
  // The file keeps the line ends it has: a settings line is no reason to rewrite every line of a document.
  if (Util_FileExists(path) && ZFile::WriteText(path, newText, "UTF-8", UsesCrlf(path)) != 0) {
    if (reloaded) Script_Load(oldText);
    return PROJECT_SAVE_NOT_WRITTEN;
  }
  return PROJECT_SAVE_OK;
}

int CProject::WriteVariable(const QString& path, int id, I64 value) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  if (!info) return PROJECT_SAVE_OK;
  const QString valueText = SysVar_FormatValue(info, value);
  const int command =
      CmdTable_FindCommandId(id < static_cast<int>(SYS_VAR_FIRST_STORED) ? QStringLiteral("Edit.SysVar")
                                                                         : QStringLiteral("Edit.Preference"));
  const QString name = QString::fromLatin1(info->Name);
  const QString line = CallText(command, name, valueText);
  const QString pattern = CmdTable_GetCommandName(command) + QStringLiteral(".*") + name;
  // Compared at the variable's width, so that a signed variable's -1 equals its default of -1.
  const bool wide = info->Type && qstrcmp(info->Type->Name, "unsigned long long") == 0;
  const I64 def = info->Current ? SysVar_GetDefault(info) : 0;
  const bool isDefault = wide ? value == def : static_cast<U32>(value) == static_cast<U32>(def);
  return SaveSettings(path, true, isDefault ? QStringList() : QStringList{line}, {pattern}, true);
}

int CProject::SetVariable(int id, I64 value) {
  const int result = WriteVariable(GetFilePath(), id, value);
  if (result == PROJECT_SAVE_OK) emit Saved(GetFilePath());
  return result;
}

int CProject::SaveSystemSettings() {
  const int result =
      SaveSettings(GetFilePath(), true, GetSysVarSettingsLines(), SysVarSettingsPatterns(), true);
  if (result == PROJECT_SAVE_OK) {
    Log_Info(MessageTitle(234));
    emit Saved(GetFilePath());
  }
  return result;
}

int CProject::MergeSettings(const QStringList& lines, const QStringList& patterns, bool regExp,
                            const QString& path) {
  const int result = SaveSettings(path, true, lines, patterns, regExp);
  if (result == PROJECT_SAVE_OK) {
    Log_Info(MessageTitle(235));
    emit Saved(GetFilePath());
  }
  return result;
}

int CProject::UpdateSettings(const QStringList& lines, const QString& path) {
  QStringList patterns;
  for (const QString& name : ExtractCommandNames(lines))
    if (!name.isEmpty()) patterns.append(QRegularExpression::escape(name));
  return MergeSettings(lines, patterns, true, path);
}

QStringList CProject::GetSysVarSettingsLines() {
  QStringList lines;
  for (int id : DialogFlagVariables()) {
    const SYS_VAR_INFO* info = SysVar_GetInfo(id);
    if (!info->Current || !SysVar_IsNonDefault(info)) continue;
    const QString value = SysVar_FormatValue(info);
    const int command = CommandOfSysVar(id);
    if (command >= 0) {
      lines.append(CallText(command, value));
    } else if (id == VAR_BREAK_AT_THIS_SYMBOL || id == VAR_STARTUP_COMPLETION_POINT) {
      lines.append(
          QStringLiteral("Edit.SysVar (%1, %2);").arg(QLatin1String(info->Name), Util_QuoteString(value)));
    } else {
      lines.append(
          CallText(CmdTable_FindCommandId(QStringLiteral("Edit.SysVar")), QLatin1String(info->Name), value));
    }
  }
  return lines;
}

QStringList CProject::TargetSettingsPatterns() {
  return {QStringLiteral("Project.SetCorePlugin"), QStringLiteral("Project.SetDevice"),
          QStringLiteral("Project.SetHostIF"),     QStringLiteral("Project.SetTargetIF"),
          QStringLiteral("Project.SetTIFSpeed"),   QStringLiteral("Project.SetJTAGConfig"),
          QStringLiteral("Target.SetEndianess"),   QStringLiteral("Project.SetQuorixScript")};
}

QStringList CProject::GetProbeSettingsCommands() { return TargetSettingsPatterns(); }

QStringList CProject::GetTraceSettingsKeys() {
  return {QStringLiteral("Project.SetTraceSource"),    QStringLiteral("Project.SetTraceTiming"),
          QStringLiteral("Project.SetTracePortWidth"), QStringLiteral("Project.ConfigSWO"),
          GetSysVarKey(VAR_TRACE_MAX_INST_CNT),        GetSysVarKey(VAR_TRACE_TIMESTAMPS_ENABLED),
          GetSysVarKey(VAR_TRACE_CORE_CLOCK),          GetSysVarKey(VAR_SWO_PORTMASK)};
}

QStringList CProject::SysVarSettingsPatterns() {
  QStringList patterns;
  for (int id : DialogFlagVariables()) {
    patterns.append(GetSysVarKey(id));
    const int command = CommandOfSysVar(id);
    if (command >= 0) patterns.append(CmdTable_GetCommandName(command));
  }
  return patterns;
}

QString CProject::GetSysVarKey(int id) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  if (!info) return QString();
  return QStringLiteral("Edit.SysVar.*") + QLatin1String(info->Name);
}

void CProject::ReportSaveError(const QString& reason) {
  const PROJECT_HOOKS& hooks = Project_GetHooks();
  if (!g_saveErrorBoxOpen && hooks.ShowSaveErrorBox) {
    g_saveErrorBoxOpen = true;
    hooks.ShowSaveErrorBox(QStringLiteral("Project settings could not be saved: %1").arg(reason));
    g_saveErrorBoxOpen = false;
  }
  Log_Error(MessageTitle(83) + QStringLiteral(" :") + reason);
}
