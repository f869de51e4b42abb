/*
 * Writes the text of a new project file and adapts existing project text to a copy in another
 * folder. Generation stamps the creation time first, since the header comment reads that shared
 * stamp, then appends the handlers in id order and may pull a set-up body common to two of them
 * into one function. For a copy, one function scans the text for string literals that name paths
 * and rewrites them from the new folder, and another replaces the path in the header comment.
 */
#include "script/project_file.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <vector>

#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/format.h"
#include "script/script_events.h"

namespace {

constexpr int kBodyBufferSize = 10000;
constexpr int kRuleWidth = 70;
constexpr int kFileOpenCommandId = 2;

// Any fixed text serves; saving a project finds the header of an unsaved text by it.
const char* const kBanner[3] = {
    "*                                                                    *",
    "*                   Corvane debugger project file                    *",
    "*                                                                    *",
};

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CREATION_TIME {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Msec = 0;
};

CREATION_TIME g_creationTime;  // all zero until the first text is generated
PROJECT_FILE_CLOCK g_clock = nullptr;

void TakeCreationTime() {
  const QDateTime now = g_clock ? g_clock() : QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  g_creationTime = {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

// The prototype "void Name (void);" opened as a definition: "void Name (void) {\n".
QString OpenDefinition(const char* prototype) {
  QString text = QString::fromLatin1(prototype);
  const qsizetype semicolon = text.lastIndexOf(';');
  if (semicolon >= 0) text.replace(semicolon, 1, " {\n");
  return text;
}

// "%0", "%1" and "%2" replaced in one pass, so that a path holding such a token stays as it is.
QString FillTemplate(const QString& pattern, const QStringList& values) {
  QString out;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    // A token is a percent sign and one digit below the number of values. With three values "%2"
    // is replaced, while "%3", "%x" and a percent sign at the end are copied as they are.
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const int n = pattern[i + 1].digitValue();
      if (n >= 0 && n < values.size()) {
        out += values[n];
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace

void ProjectFile_SetClock(PROJECT_FILE_CLOCK clock) { g_clock = clock; }

QString ProjectFile_GetHeaderComment(const QString& path) {
  const CREATION_TIME& c = g_creationTime;
  // Before the first text is generated the month is 0; falling back to index 0 keeps the lookup
  // inside the table and gives "Jan".
  const char* month = kMonths[c.Month >= 1 && c.Month <= 12 ? c.Month - 1 : 0];
  char date[64];
  Util_SNPrintf(date, sizeof(date), "%d %s %d %.02d:%.02d", c.Day, month, c.Year, c.Hour, c.Minute);
  QString banner = '/' + QString(kRuleWidth - 1, '*') + '\n';
  for (const char* line : kBanner) banner += QString::fromLatin1(line) + '\n';
  banner += QString(kRuleWidth, '*');
  // ProjectFile_RenameInHeader searches for the "File" label with exactly this spacing, so the two
  // must be changed together.
  return banner + FillTemplate("\n\nFile          : %0\nCreated       : %1\nCorvane Version : %2\n*/\n",
                               {path, QString::fromLatin1(date), App_GetVersion()});
}

QString ProjectFile_FormatSettingsSections(const QStringList& settings) {
  const QString fileOpen = CmdTable_GetCommandName(kFileOpenCommandId);
  qsizetype userLine = -1;
  for (qsizetype i = 0; i < settings.size() && userLine < 0; ++i) {
    // The first hit ends the search, so further File.Open lines stay among the generated settings.
    // An empty command name is ruled out because it would be found in whatever setting comes
    // first.
    if (!fileOpen.isEmpty() && settings[i].contains(fileOpen, Qt::CaseSensitive)) userLine = i;
  }
  QString body = "  //\n  // Dialog-generated settings\n  //\n";
  for (qsizetype i = 0; i < settings.size(); ++i) {
    if (i != userLine) body += "  " + settings[i] + '\n';
  }
  body += "  //\n  // User settings\n  //\n";
  // No line end follows here, as ProjectFile_FormatHandler adds one before the closing brace.
  if (userLine >= 0) body += "  " + settings[userLine];
  return body;
}

QString ProjectFile_GetHandlerDefaultBody(int id, CORE_SCRIPT_FUNC_PARAS* params, bool* supplied) {
  if (supplied) *supplied = false;
  const SCRIPT_EVENT_INFO* info = Script_FindEventHandler(id);
  if (!info) return QString();
  std::vector<char> buffer(kBodyBufferSize, 0);
  // Zero counts as success; other results lead to the table's default body. An empty body from a
  // successful call still sets supplied, so the caller has to test for it.
  if (Core::GetDefaultHandlerBody(id, params, buffer.data(), kBodyBufferSize) == 0) {
    // A body without its terminator inside the buffer is not taken.
    const void* end = std::memchr(buffer.data(), 0, buffer.size());
    if (end) {
      if (supplied) *supplied = true;
      return QString::fromLatin1(buffer.data());
    }
  }
  return QString::fromLatin1(info->DefaultBody);
}

QString ProjectFile_FormatHandler(int id, CORE_SCRIPT_FUNC_PARAS* params, const QStringList& settings,
                                  QString* body) {
  const SCRIPT_EVENT_INFO* info = Script_FindEventHandler(id);
  if (!info) {
    if (body) body->clear();
    return QString();
  }
  QString handlerBody;
  QString function;
  if (id == SCRIPT_EVENT_ON_PROJECT_LOAD) {
    handlerBody = ProjectFile_FormatSettingsSections(settings);
    function = OpenDefinition(info->Prototype) + handlerBody + "\n}\n";
  } else {
    bool supplied = false;
    handlerBody = ProjectFile_GetHandlerDefaultBody(id, params, &supplied);
    // The other branch puts comment marks on the first and last lines only, so a default body has
    // to bring its own marks and its final line end. An empty body gives "//void Name (void) {"
    // directly followed by "//}".
    if (supplied && !handlerBody.isEmpty())
      function = OpenDefinition(info->Prototype) + handlerBody + "\n}\n";
    else
      function = "//" + OpenDefinition(info->Prototype) + handlerBody + "//}\n";
  }
  if (body) *body = handlerBody;
  return QString::fromLatin1(info->CommentHeader) + function;
}

QString ProjectFile_GenerateText(CORE_SCRIPT_FUNC_PARAS* params, const QStringList& settings,
                                 const QString& path) {
  // Has to come before the header is built, which would otherwise carry the time of the previous
  // text, or zeros.
  TakeCreationTime();
  QString text = ProjectFile_GetHeaderComment(path) + '\n';
  QString afterReset, afterDownload;
  for (int id = 0; id < SCRIPT_EVENT_COUNT; ++id) {
    QString body;
    text += ProjectFile_FormatHandler(id, params, settings, &body);
    if (id == SCRIPT_EVENT_AFTER_TARGET_RESET) afterReset = body;
    if (id == SCRIPT_EVENT_AFTER_TARGET_DOWNLOAD) afterDownload = body;
    if (id != SCRIPT_EVENT_COUNT - 1) text += '\n';
  }
  // The same set-up after a reset and after a download is written once, as a function both call.
  if (!afterReset.isEmpty() && afterReset == afterDownload) {
    // This has to happen before _SetupTarget is appended: afterwards its own body would be
    // replaced too and the function would call itself. The test for an empty body matters as well,
    // since replacing an empty string inserts the new text around each character.
    text.replace(afterReset, "  _SetupTarget();");
    text += '\n';
    text += Script_FormatCommentHeader(
        "_SetupTarget", 7, {"Setup the target.", "Called by AfterTargetReset() and AfterTargetDownload()."},
        QString(), {"Auto-generated function. May be overridden by Corvane."});
    text += "void _SetupTarget(void) {\n" + afterReset + "\n}";
  }
  return text;
}

// ---- a copy of the project in another folder ----

namespace {

// The commands whose string argument names a file or folder: the argument's index, -1 for every one.
struct PATH_COMMAND {
  const char* Name;
  int Arg;
};
constexpr PATH_COMMAND kPathCommands[] = {
    {"File.Open", -1},
    {"File.Load", 0},
    {"Debug.LoadSnapshot", 0},
    {"Debug.SaveSnapshot", 0},
    {"Project.SetQuorixScript", 0},
    {"Project.SetQuorixLogFile", 0},
    {"Project.AddSvdFile", 0},
    {"Project.AddRootPath", 0},
    {"Project.AddSearchPath", 0},
    // The first path is the program's (where it was built), the second one here.
    {"Project.AddFileAlias", 1},
    {"Project.AddPathSubstitute", 1},
    {"Project.SetOSPlugin", 0},
    {"Project.SetCorePlugin", 0},
    {"Project.SetDisassemblyPlugin", 0},
    {"Project.SetSmartViewPlugin", 0},
    {"Project.SetTraceFile", 0},
    {"Project.SetConsoleLogFile", 0},
    {"Project.SetTerminalLogFile", 0},
    {"Target.SaveMemory", 0},
    {"Target.LoadMemory", 0},
    {"Target.LoadMemoryMap", 0},
    {"Exec.Download", 0},
};

bool TakesPath(const QString& command, int arg) {
  for (const PATH_COMMAND& c : kPathCommands)
    if (command == QLatin1String(c.Name)) return c.Arg < 0 || c.Arg == arg;
  return false;
}

const QString kProjectDirMacro = QStringLiteral("$(ProjectDir)");

// The path from newDir: "$(ProjectDir)/..." while the two share a folder below the root, else absolute.
QString PathFrom(const QString& absolute, const QString& newDir) {
  const QString target = QDir::cleanPath(absolute);
  const QString base = QDir::cleanPath(newDir);
  const QString relative = QDir(base).relativeFilePath(target);
  // A way that climbs every folder of the new one (or changes drive) shares only the root with it.
  const int ups = int(relative.split(QLatin1Char('/')).count(QStringLiteral("..")));
  // For the base "/home/a/copy" the depth is 3. The target "/home/a/lib/x.c" is one step up and
  // becomes "$(ProjectDir)/../lib/x.c"; "/opt/x.c" needs three steps and stays absolute. Requiring
  // ups above 0 covers a base that is the root itself, whose depth of 0 would otherwise make each
  // result absolute.
  const int depth = int(base.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
  if (QDir::isAbsolutePath(relative) || (ups > 0 && ups >= depth)) return target;
  return relative == QLatin1String(".") ? kProjectDirMacro : kProjectDirMacro + QLatin1Char('/') + relative;
}

// The literal's new text, or a null string when it stays.
QString Rebased(const QString& literal, const QString& command, int arg, const QString& oldDir,
                const QString& newDir) {
  if (literal.isEmpty() || literal.contains(QLatin1Char('\\'))) return QString();
  // The macro marks a path by itself, so neither the command nor the file's existence is checked
  // here. Only the end or a slash may follow it: "$(ProjectDir)Old" stays as it is.
  if (literal.startsWith(kProjectDirMacro, Qt::CaseInsensitive)) {
    const QString rest = literal.mid(kProjectDirMacro.size());
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/'))) return QString();
    return PathFrom(oldDir + rest, newDir);
  }
  // Other macros, environment variables and absolute paths name the same file from anywhere.
  if (!TakesPath(command, arg) || QDir::isAbsolutePath(literal) || literal.contains(QLatin1Char('$')) ||
      literal.contains(QLatin1Char('%')))
    return QString();
  const QString absolute = QDir(oldDir).filePath(literal);
  // Existence decides whether a relative name is carried over; a log file not yet written, for
  // example, keeps its text.
  return QFileInfo::exists(absolute) ? PathFrom(absolute, newDir) : QString();
}

}  // namespace

QString ProjectFile_RenameInHeader(const QString& text, const QString& path) {
  static const QLatin1String kFileLine("\nFile          : ");
  const qsizetype headerEnd = text.startsWith(QLatin1String("/*")) ? text.indexOf(QLatin1String("*/")) : -1;
  const qsizetype at = headerEnd < 0 ? -1 : text.indexOf(kFileLine);
  if (at < 0 || at > headerEnd) return text;
  const qsizetype start = at + kFileLine.size();
  const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
  if (end < 0 || end > headerEnd) return text;
  // With the path "/work/copy.txt" the old entry "demo.txt" becomes "copy.txt", while
  // "/old/demo.txt" becomes the full path. An empty entry, as written for an unsaved project, has
  // no slash and gets the bare name as well.
  const bool bareName = !QStringView(text).mid(start, end - start).contains(QLatin1Char('/'));
  QString out = text;
  out.replace(start, end - start, bareName ? QFileInfo(path).fileName() : path);
  return out;
}

QString ProjectFile_RebasePaths(const QString& text, const QString& oldDir, const QString& newDir) {
  if (oldDir.isEmpty() || newDir.isEmpty() || QDir::cleanPath(oldDir) == QDir::cleanPath(newDir)) return text;
  QString out;
  out.reserve(text.size());
  // The innermost open call: its command (empty when the parenthesis opens no command) and argument.
  struct CALL {
    QString Command;
    int Arg;
  };
  // A stack, because calls nest: in "Project.AddFileAlias (f (a, b), "c")" the inner comma counts
  // for f, and once its parenthesis closes, "c" is argument 1 of the command.
  QList<CALL> calls;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text[i];
    if (c == QLatin1Char('/') && i + 1 < n &&
        (text[i + 1] == QLatin1Char('/') || text[i + 1] == QLatin1Char('*'))) {
      const bool line = text[i + 1] == QLatin1Char('/');
      qsizetype end = line ? text.indexOf(QLatin1Char('\n'), i) : text.indexOf(QLatin1String("*/"), i + 2);
      end = end < 0 ? n : (line ? end : end + 2);
      out += QStringView(text).mid(i, end - i);
      i = end;
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      qsizetype end = i + 1;
      // A backslash takes the next character with it, so an escaped quote does not end the
      // literal. The step of 2 can carry end one past the text, hence the std::min below.
      while (end < n && text[end] != c && text[end] != QLatin1Char('\n'))
        end += text[end] == QLatin1Char('\\') ? 2 : 1;
      if (end >= n || text[end] != c) {
        // An unterminated literal is left as it is.
        out += QStringView(text).mid(i, std::min(end, n) - i);
        i = std::min(end, n);
        continue;
      }
      const QString literal = text.mid(i + 1, end - i - 1);
      const QString command = calls.isEmpty() ? QString() : calls.last().Command;
      const QString rebased =
          Rebased(literal, command, calls.isEmpty() ? -1 : calls.last().Arg, oldDir, newDir);
      QString written = rebased.isNull() ? literal : rebased;
      // A folder name holding the quote must not end the literal.
      if (!rebased.isNull()) written.replace(c, QStringLiteral("\\") + c);
      out += c + written + c;
      i = end + 1;
      continue;
    }
    if (c == QLatin1Char('(')) {
      // The name before the parenthesis: "Project.AddSvdFile (" opens a command call.
      qsizetype j = out.size();
      while (j > 0 && out[j - 1].isSpace()) --j;
      qsizetype start = j;
      while (start > 0 && (out[start - 1].isLetterOrNumber() || out[start - 1] == QLatin1Char('_') ||
                           out[start - 1] == QLatin1Char('.')))
        --start;
      const QString name = out.mid(start, j - start);
      // A name without a dot is no command, yet its entry is still pushed, so that its closing
      // parenthesis removes this entry and not the outer call.
      calls.append(CALL{name.contains(QLatin1Char('.')) ? name : QString(), 0});
    } else if (c == QLatin1Char(')')) {
      if (!calls.isEmpty()) calls.removeLast();
    } else if (c == QLatin1Char(',')) {
      if (!calls.isEmpty()) ++calls.last().Arg;
    } else if (c == QLatin1Char(';') || c == QLatin1Char('{') || c == QLatin1Char('}')) {
      // A statement or block boundary empties the stack, so an unbalanced parenthesis cannot shift
      // the argument count of later statements.
      calls.clear();
    }
    out += c;
    ++i;
  }
  return out;
}
