/*
 * Answers questions about the running program and its folders, and passes requests on to other
 * subsystems through two tables of function pointers. Until those tables are installed, the
 * functions that need them return a default value, an empty string or false, or do nothing. The
 * fixed folders all derive from the executable's own folder. App_NextMacroToken and App_GetEnvVar
 * fit together in a loop: the first cuts a token out of a text, the second turns it into its
 * value. The log paths are copied once into static buffers, so plain C pointers to them can be
 * handed out.
 */
#include "foundation/app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "corvane_version.h"
#include "foundation/app_quit.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"

namespace {
std::atomic<bool> g_appQuitting{false};
}  // namespace

void App_SetQuitting(bool quitting) { g_appQuitting = quitting; }
bool App_IsQuitting() { return g_appQuitting; }

Qt::HANDLE App_GuiThreadId = nullptr;
QString App_StartupFolder;

namespace {

APP_HOOKS g_hooks{};

// Cached C copy of a command-line path, filled once; the log reads it from any thread.
struct PATH_CACHE {
  std::mutex mutex;
  // Stored with release order after the text is complete, so a thread that loads true with acquire
  // order sees the whole text without taking the mutex.
  std::atomic<bool> filled{false};
  char text[2048];
};
PATH_CACHE g_logPath;
PATH_CACHE g_timestampPath;

// Once the cache is filled, value is not looked at again until App_ResetPathCaches. An empty value
// is not remembered, so a path set later is still picked up.
const char* CachedPath(PATH_CACHE& cache, const QString& value) {
  if (cache.filled.load(std::memory_order_acquire)) return cache.text;
  if (value.isEmpty()) return nullptr;
  std::lock_guard<std::mutex> lock(cache.mutex);
  // Another thread may have filled the cache while this one waited for the mutex.
  if (!cache.filled.load(std::memory_order_relaxed)) {
    const QByteArray utf8 = value.toUtf8();
    // A path of 3000 bytes is cut to 2047. If byte 2047 continues a character begun at 2046, n
    // drops to 2046 and that character is left out whole.
    size_t n = qMin<size_t>(static_cast<size_t>(utf8.size()), sizeof(cache.text) - 1);
    // Never end inside a multi-byte character.
    while (n > 0 && n < static_cast<size_t>(utf8.size()) &&
           (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
      --n;
    memcpy(cache.text, utf8.constData(), n);
    cache.text[n] = 0;
    if (n == 0) return nullptr;
    cache.filled.store(true, std::memory_order_release);
  }
  return cache.text;
}

bool MatchesSuffix(const QString& path, std::initializer_list<const char*> suffixes) {
  for (const char* s : suffixes)
    if (path.endsWith(QLatin1String(s), Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace

// Copies the table, so the caller's record need not outlive the call. No lock guards the copy:
// install it before other threads read hooks.
void App_SetHooks(const APP_HOOKS* hooks) { g_hooks = hooks ? *hooks : APP_HOOKS{}; }
const APP_HOOKS& App_GetHooks() { return g_hooks; }

I64 App_GetSysVarValue(I32 id, I64 defaultValue) {
  I64 value = 0;
  if (g_hooks.GetSysVarValue && g_hooks.GetSysVarValue(id, &value)) return value;
  return defaultValue;
}

U32 App_GetVersionNumber() {
  return CORVANE_VERSION_MAJOR * 10000u + CORVANE_VERSION_MINOR * 100u + CORVANE_VERSION_LETTER;
}

// Undoes the packing: 10402 splits into major 1, minor 4 and letter 2 and gives "V1.04b"; 10400
// gives "V1.04".
QString App_FormatVersion(U32 number) {
  const U32 letter = number % 100;
  return QStringLiteral("V%1.%2").arg(number / 10000).arg((number % 10000) / 100, 2, 10, QLatin1Char('0')) +
         (letter ? QString(QLatin1Char(static_cast<char>('a' + letter - 1))) : QString());
}

QString App_GetVersion() { return App_FormatVersion(App_GetVersionNumber()); }

QString App_GetTitle(bool withMaker, bool withVersion, bool withSuffix) {
  QString title = QStringLiteral("Corvane");
  if (withSuffix) title += QStringLiteral(" - The Quorix Debugger");
  if (withMaker) title.prepend(QStringLiteral("TARVEX "));
  if (withVersion) title += QLatin1Char(' ') + App_GetVersion();
  return title;
}

QString App_GetInstallDir() {
  // Resolves symbolic links, so the folders beside the real executable are found when the program
  // is started through a link. The static keeps the first answer, so the application object must
  // exist before the first call.
  static const QString dir = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
  return dir;
}

QString App_GetAppBundleDir() { return App_GetInstallDir(); }
QString App_GetConfigDir() { return App_GetInstallDir() + QStringLiteral("/Config/"); }
QString App_GetDocDir() { return App_GetInstallDir() + QStringLiteral("/Doc/"); }
QString App_GetPluginDir() { return App_GetInstallDir() + QStringLiteral("/Plugins/"); }
QString App_GetCpuDir() { return App_GetConfigDir() + QStringLiteral("/CPU/"); }

QString App_GetUserDataDir() {
  QString location = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absolutePath();
  const QString sub = QStringLiteral("TARVEX/Corvane");
  // Qt already puts the organisation and application names into this location once they are set;
  // the sub-folder is added only when the path lacks it.
  if (!location.contains(sub, Qt::CaseInsensitive)) {
    if (!location.endsWith(QLatin1Char('/'))) location += QLatin1Char('/');
    location += sub;
  }
  return location;
}

QString App_GetProjectDir() { return g_hooks.GetProjectDir ? g_hooks.GetProjectDir() : QString(); }

// A file that exists on disk decides by its own folder. Otherwise the suffix decides, in any
// letter case, then the project folder, and the home folder comes last.
QString App_GetDefaultDirForFile(const QString& path) {
  if (!path.isEmpty() && (ZFile::IsVirtualFile(path) || QFileInfo(path).isFile()))
    return QFileInfo(path).canonicalPath();
  if (MatchesSuffix(path, {".svd", ".xml"})) return App_GetConfigDir() + QStringLiteral("/Peripherals/");
  if (MatchesSuffix(path, {".txt", ".pdf", ".html"})) return App_GetDocDir();
  if (MatchesSuffix(path, {".dll", ".so", ".dylib"})) return App_GetPluginDir();
  const QString project = App_GetProjectDir();
  return project.isEmpty() ? QDir::homePath() : project;
}

QString App_GetEnvVar(const QString& token) {
  QString name = token.trimmed();
  // "$(" is tested before "$", or the parenthesis would stay in the name. "$(HOME)", "%HOME%",
  // "$HOME" and plain "HOME" all look up HOME.
  if (name.startsWith(QLatin1String("$(")))
    name.remove(0, 2);
  else if (name.startsWith(QLatin1Char('%')) || name.startsWith(QLatin1Char('$')))
    name.remove(0, 1);
  if (name.endsWith(QLatin1Char(')')) || name.endsWith(QLatin1Char('%'))) name.chop(1);
  if (name.isEmpty()) return QString();
  const char* value = getenv(name.toUtf8().constData());
  return value ? QString::fromUtf8(value) : QString();
}

// Returns the next token with its delimiters and moves *position behind it; an empty result ends
// the loop and leaves *position alone. In "a%X%b$(Y)" a start at 0 gives "%X%" and position 4, the
// next call "$(Y)" and position 9.
QString App_NextMacroToken(const QString& text, I32* position) {
  if (!position) return QString();
  const qsizetype from = qMax<qsizetype>(0, *position);
  if (from >= text.size()) return QString();
  // The earlier of the two kinds wins, so that a "$(" further on never hides a "%" before it.
  const qsizetype paren = text.indexOf(QLatin1String("$("), from);
  const qsizetype percent = text.indexOf(QLatin1Char('%'), from);
  qsizetype start;
  qsizetype prefix;
  if (paren >= 0 && (percent < 0 || paren < percent)) {
    start = paren;
    prefix = 2;
  } else if (percent >= 0) {
    start = percent;
    prefix = 1;
  } else {
    return QString();
  }
  // Starts behind the prefix, so an opening '%' is not taken for the closing one. Either
  // terminator ends either kind of token, and an unterminated token runs to the end of the text.
  qsizetype end = start + prefix;
  while (end < text.size() && text[end] != QLatin1Char('%') && text[end] != QLatin1Char(')')) ++end;
  if (end < text.size()) ++end;  // the terminator belongs to the token
  *position = static_cast<I32>(end);
  return text.mid(start, end - start);
}

const char* App_GetLogFilePath() { return CachedPath(g_logPath, CmdLineParams.LogFile); }
const char* App_GetTimestampLogPath() { return CachedPath(g_timestampPath, CmdLineParams.LogTimestampsFile); }

// Pointers handed out earlier refer to these same buffers: they read as empty afterwards and
// change with the next fill.
void App_ResetPathCaches() {
  for (PATH_CACHE* c : {&g_logPath, &g_timestampPath}) {
    std::lock_guard<std::mutex> lock(c->mutex);
    c->filled.store(false, std::memory_order_release);
    c->text[0] = 0;
  }
}

namespace {
// True means that the command was issued; the command's own result is not passed on.
bool EditVariable(I32 commandId, I32 id, I64 value, QVariantList extra) {
  if (id < 0 || id >= static_cast<I32>(SYS_VAR_COUNT) || !g_hooks.ExecuteCommand || !g_hooks.GetSysVarName)
    return false;
  QString text = g_hooks.FormatSysVarValue ? g_hooks.FormatSysVarValue(id, value) : QString();
  // A value without a name in the variable's list is passed as its decimal number.
  if (text.isEmpty()) text = QString::number(value);
  QVariantList args{g_hooks.GetSysVarName(id), text};
  args += extra;
  g_hooks.ExecuteCommand(commandId, args);
  return true;
}
}  // namespace

bool App_EditPreference(I32 id, I64 value, bool firstFlag, bool secondFlag) {
  return EditVariable(APP_CMD_EDIT_PREFERENCE, id, value, {firstFlag, secondFlag});
}

bool App_EditSysVar(I32 id, I64 value, bool firstFlag) {
  return EditVariable(APP_CMD_EDIT_SYSVAR, id, value, {firstFlag});
}

namespace {
APP_SHELL_HOOKS g_shellHooks{};
}  // namespace

void App_SetShellHooks(const APP_SHELL_HOOKS* hooks) { g_shellHooks = hooks ? *hooks : APP_SHELL_HOOKS{}; }

const APP_SHELL_HOOKS& App_GetShellHooks() { return g_shellHooks; }

void App_ShowInExplorer(const QString& path) {
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  // A path that does not exist is no file either, so it is handed on below as if it were a folder.
  const bool isFile = info.isFile();
  const QString absolute = info.absoluteFilePath();
  if (isFile && g_shellHooks.ShowItems &&
      g_shellHooks.ShowItems({QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)}))
    return;
  const QString folder = isFile ? info.absolutePath() : absolute;
  if (g_shellHooks.OpenUrl) g_shellHooks.OpenUrl(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded));
}
