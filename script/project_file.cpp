#include "script/project_file.h"

#include <QByteArray>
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
  const char* month = kMonths[c.Month >= 1 && c.Month <= 12 ? c.Month - 1 : 0];
  char date[64];
  Util_SNPrintf(date, sizeof(date), "%d %s %d %.02d:%.02d", c.Day, month, c.Year, c.Hour, c.Minute);
  QString banner = '/' + QString(kRuleWidth - 1, '*') + '\n';
  for (const char* line : kBanner) banner += QString::fromLatin1(line) + '\n';
  banner += QString(kRuleWidth, '*');
  return banner + FillTemplate("\n\nFile          : %0\nCreated       : %1\nCorvane Version : %2\n*/\n",
                               {path, QString::fromLatin1(date), App_GetVersion()});
}

QString ProjectFile_FormatSettingsSections(const QStringList& settings) {
  const QString fileOpen = CmdTable_GetCommandName(kFileOpenCommandId);
  qsizetype userLine = -1;
  for (qsizetype i = 0; i < settings.size() && userLine < 0; ++i) {
    if (!fileOpen.isEmpty() && settings[i].contains(fileOpen, Qt::CaseSensitive)) userLine = i;
  }
  QString body = "  //\n  // Dialog-generated settings\n  //\n";
  for (qsizetype i = 0; i < settings.size(); ++i) {
    if (i != userLine) body += "  " + settings[i] + '\n';
  }
  body += "  //\n  // User settings\n  //\n";
  if (userLine >= 0) body += "  " + settings[userLine];
  return body;
}

QString ProjectFile_GetHandlerDefaultBody(int id, CORE_SCRIPT_FUNC_PARAS* params, bool* supplied) {
  if (supplied) *supplied = false;
  const SCRIPT_EVENT_INFO* info = Script_FindEventHandler(id);
  if (!info) return QString();
  std::vector<char> buffer(kBodyBufferSize, 0);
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
    text.replace(afterReset, "  _SetupTarget();");
    text += '\n';
    text += Script_FormatCommentHeader(
        "_SetupTarget", 7, {"Setup the target.", "Called by AfterTargetReset() and AfterTargetDownload()."},
        QString(), {"Auto-generated function. May be overridden by Corvane."});
    text += "void _SetupTarget(void) {\n" + afterReset + "\n}";
  }
  return text;
}
