/*
 * Turns a file name that may hold macros, be relative or point into a folder that has moved into
 * the path of an existing file. ResolveFile maps the name through substitutes and aliases, expands
 * it and picks a resolver by file type; the resolvers differ mainly in their folders and share
 * ResolveRelative and SearchDirs. ReportResolution then logs the outcome or, for a program's
 * source paths, counts it and lets a timer signal new totals. Mappings and folders must be added
 * before the names that need them are resolved. m_quiet carries a mark from ResolveRelative to the
 * report.
 */
#include "foundation/file_finder.h"

#include <QDate>
#include <QDir>
#include <QTime>
#include <QTimer>

#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/file_types.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"

namespace {

CFileFinder::SOURCE_DOC_LOOKUP g_sourceDocLookup = nullptr;
// SetHooks copies into this. An entry may be null, so each is tested before it is called.
FILE_FINDER_HOOKS g_hooks = {};

// Emitted counts of the last SrcFileResStatsChanged; never reset.
qsizetype g_lastUnresolvedCount = 0;
// Kept outside the object, so Reset leaves both counts alone and the next timeout still compares
// with what listeners last heard.
qsizetype g_lastResolvedCount = 0;

// ExpandMacros replaces in this order, so a macro inside an inserted value is expanded only if it
// stands later in the list. The closing parenthesis is part of each name, which keeps "$(Date)"
// from matching the start of "$(DateYYYY)".
const char* const kMacroOrder[] = {
    "$(DocDir)",       "$(PluginDir)", "$(ProjectDir)", "$(InstallDir)", "$(ExecutableDir)", "$(AppDir)",
    "$(AppBundleDir)", "$(ConfigDir)", "$(LibraryDir)", "$(Date)",       "$(DateYYYY)",      "$(DateYY)",
    "$(DateMM)",       "$(DateDD)",    "$(Time)",       "$(TimeHH)",     "$(TimeMM)",        "$(TimeSS)"};

QString CleanNormalized(const QString& path) { return QDir::cleanPath(Util_NormalizePath(path)); }

QString ProjectFilePath() { return g_hooks.GetProjectFilePath ? g_hooks.GetProjectFilePath() : QString(); }

QString ProjectFileDir() { return Util_DirOfPath(ProjectFilePath()); }

QString SubDir(const QString& folder, const char* name) {
  return folder + QLatin1Char('/') + QLatin1String(name) + QLatin1Char('/');
}

// The UTF-8 temporaries live until the formatting call ends, so the raw pointers are valid for it.
// A format with a single placeholder leaves b unused.
void LogLine(I32 (*log)(QString), const char* format, const QString& a, const QString& b = QString()) {
  char buffer[2048];
  Util_SNPrintf(buffer, sizeof buffer, format, a.toUtf8().constData(), b.toUtf8().constData());
  log(QString::fromUtf8(buffer));
}

}  // namespace

// The single-shot timer is restarted by each counted source file, so a burst of resolutions ends
// in one timeout, 500 ms after the last of them.
CFileFinder::CFileFinder() {
  m_delayTimer = new QTimer(this);
  m_delayTimer->setSingleShot(true);
  m_delayTimer->setInterval(500);
  connect(m_delayTimer, &QTimer::timeout, this, &CFileFinder::OnDelayTimerTimeout);
  Reset();
}

// Created on first use and not deleted here. The timer belongs to the thread that makes the first
// call and fires through that thread's event loop.
CFileFinder* CFileFinder::Instance() {
  static CFileFinder* finder = new CFileFinder();
  return finder;
}

void CFileFinder::SetSourceDocLookup(SOURCE_DOC_LOOKUP lookup) { g_sourceDocLookup = lookup; }
CFileFinder::SOURCE_DOC_LOOKUP CFileFinder::GetSourceDocLookup() { return g_sourceDocLookup; }

// Null clears all hooks; the caller's structure is copied and need not outlive the call.
void CFileFinder::SetHooks(const FILE_FINDER_HOOKS* hooks) { g_hooks = hooks ? *hooks : FILE_FINDER_HOOKS{}; }
const FILE_FINDER_HOOKS& CFileFinder::GetHooks() { return g_hooks; }

// Compares the macro's exact spelling, unlike ExpandMacros, which finds names in any case but
// passes the spelling of kMacroOrder. An unknown macro gives an empty string. "$(AppDir)" is the
// folder of the project file, while "$(ProjectDir)" is what App_GetProjectDir returns.
QString CFileFinder::MacroValue(const QString& macro) {
  if (macro == u"$(DocDir)") return App_GetDocDir();
  if (macro == u"$(ConfigDir)") return App_GetConfigDir();
  if (macro == u"$(LibraryDir)") return App_GetInstallDir() + QStringLiteral("/Lib/");
  if (macro == u"$(PluginDir)") return App_GetPluginDir();
  if (macro == u"$(ExecutableDir)" || macro == u"$(InstallDir)") return App_GetInstallDir();
  if (macro == u"$(AppBundleDir)") return App_GetAppBundleDir();
  if (macro == u"$(AppDir)") return ProjectFileDir();
  if (macro == u"$(ProjectDir)") return App_GetProjectDir();
  if (macro == u"$(Date)") return Util_FormatDateYYMMDD(QDate::currentDate());
  if (macro == u"$(DateYYYY)") return QDate::currentDate().toString(QStringLiteral("yyyy"));
  if (macro == u"$(DateYY)") return QDate::currentDate().toString(QStringLiteral("yy"));
  if (macro == u"$(DateMM)") return QDate::currentDate().toString(QStringLiteral("MM"));
  if (macro == u"$(DateDD)") return QDate::currentDate().toString(QStringLiteral("dd"));
  if (macro == u"$(Time)") return QTime::currentTime().toString(QStringLiteral("HHmmss"));
  if (macro == u"$(TimeHH)") return QTime::currentTime().toString(QStringLiteral("HH"));
  if (macro == u"$(TimeMM)") return QTime::currentTime().toString(QStringLiteral("mm"));
  if (macro == u"$(TimeSS)") return QTime::currentTime().toString(QStringLiteral("ss"));
  return QString();
}

QString CFileFinder::ExpandMacros(const QString& text) {
  if (!text.contains(u'$')) return text;
  QString result = text;
  for (const char* macro : kMacroOrder) {
    const QString name = QLatin1String(macro);
    if (result.contains(name, Qt::CaseInsensitive))
      result.replace(name, MacroValue(name), Qt::CaseInsensitive);
  }
  return result;
}

// Expands the built-in macros first, then looks up whatever tokens remain as environment
// variables. A token without a value stays in the text, and the search moves on by one character.
QString CFileFinder::ExpandPath(const QString& text) {
  QString result = ExpandMacros(text);
  I32 position = 0;
  for (;;) {
    const QString token = App_NextMacroToken(result, &position);
    if (token.isEmpty()) break;
    const QString value = App_GetEnvVar(token);
    if (value.isEmpty()) {
      ++position;
      continue;
    }
    // Continue after the inserted value, so that a value naming itself cannot expand without end.
    const qsizetype start = position - token.size();
    // The arithmetic takes position as the index just past the token. A 6-character token ending
    // at 10 starts at 4; with a 9-character value the search resumes at 13.
    result.replace(token, value);
    position = static_cast<I32>(start + value.size());
  }
  return result;
}

// The reverse of macro expansion for one macro. Getting the path back unchanged from
// Util_PathBelowDir is taken to mean that it does not lie below the macro's folder.
QString CFileFinder::CollapsePath(const QString& path, const QString& macro) {
  const QString folder = Util_CleanPath(MacroValue(macro));
  if (folder.isEmpty()) return path;
  const QString below = Util_PathBelowDir(path, folder);
  if (below != path) return macro + QLatin1Char('/') + below;
  return path;
}

// A name that already exists returns at once, without aliases, report or source file count. When
// nothing is found the caller gets the original name back, not an empty string, so success has to
// be tested with a file check.
QString CFileFinder::ResolveFile(const QString& name, bool reportMissing) {
  if (name.isEmpty() || Util_FileExists(name)) return name;
  // Substitutes go first because they look for the name, exactly as given, in
  // m_programSourcePaths; an expanded name might no longer match.
  QString path = ApplyPathSubstitutes(name);
  path = ApplyFileAliases(path);
  path = CleanNormalized(ExpandPath(path));

  QString answer;
  if (Util_FileExists(path))
    answer = path;
  else if (Util_MatchesFilter(path, QStringLiteral("*.svd *.xml")))
    answer = ResolveSvdFile(path);
  else if (Util_IsNativeLibraryFile(path))
    answer = ResolveNativeLibraryFile(path);
  else if (Util_IsScriptFile(path))
    answer = ResolveScriptFile(path);
  else if (Util_IsProgramFile(path) || Util_IsProjectFile(path))
    answer = ResolveProgramFile(path);
  else if (Util_IsDocumentFile(path))
    answer = ResolveDocumentFile(path);
  else
    answer = ResolveSourceFile(path);

  ReportResolution(name, answer, reportMissing);
  // Cleared after the report has read it, otherwise a hit in the project folder would silence the
  // next file's report as well.
  m_quiet = false;
  return answer.isEmpty() ? name : answer;
}

// Tries the path with its folders first, then only its file name in the given folders:
// "src/main.c" is searched for as "main.c". The current directory is left out for the path itself.
QString CFileFinder::ResolveInFolders(const QString& path, const QStringList& folders, bool matchEntryName) {
  QString candidate = path;
  if (Util_IsRelativePath(path)) {
    const QString found = ResolveRelative(path, true);
    if (!found.isEmpty()) candidate = found;
  }
  // TestInDir accepts any existing path, so the hit still has to pass the file check here.
  if (Util_FileExists(candidate)) return candidate;
  return SearchDirs(Util_FileNameOfPath(path), folders, matchEntryName);
}

// For a bare name the registered document lookup is asked before any folder, and the hook's path
// for the file number only after the relative search has failed. Without a number hook, both are
// asked with file number 0. An answer that does not exist on disk still falls through to the
// search folders.
QString CFileFinder::ResolveSourceFile(const QString& path) {
  QString candidate = path;
  if (Util_IsRelativePath(path)) {
    QString found;
    U32 fileNo = 0;
    const bool bare = Util_IsBareFileName(path);
    if (bare) {
      fileNo = g_hooks.GetSrcFileNo ? g_hooks.GetSrcFileNo(path) : 0;
      if (g_sourceDocLookup) found = g_sourceDocLookup(fileNo);
    }
    if (found.isEmpty()) found = ResolveRelative(path, true);
    if (found.isEmpty() && bare && g_hooks.GetSrcFilePath) found = g_hooks.GetSrcFilePath(fileNo);
    if (!found.isEmpty()) candidate = found;
  }
  if (Util_FileExists(candidate)) return candidate;
  return SearchDirs(Util_FileNameOfPath(path), m_searchDirs, false);
}

QString CFileFinder::ResolveProgramFile(const QString& path) {
  return ResolveInFolders(path, m_searchDirs, false);
}

QString CFileFinder::ResolveDocumentFile(const QString& path) {
  QStringList folders = m_searchDirs;
  folders << App_GetDocDir() << App_GetInstallDir() + QStringLiteral("/Doc");
  return ResolveInFolders(path, folders, false);
}

// Tries both extensions whichever was given, ".svd" first: "cpu/M4.xml" is looked up as
// "cpu/M4.svd" and then as "cpu/M4.xml".
QString CFileFinder::ResolveSvdFile(const QString& path) {
  if (path.isEmpty()) return QString();
  // Only a '.' of the file name starts the extension.
  const qsizetype dot = path.lastIndexOf(u'.');
  // In "v1.2/chip" the last dot is at 2 and the slash at 4, so the whole path is the stem.
  const QString stem = dot > path.lastIndexOf(u'/') ? path.left(dot) : path;
  const QString svd = ResolveDescriptionFile(stem + QStringLiteral(".svd"));
  if (!svd.isEmpty()) return svd;
  return ResolveDescriptionFile(stem + QStringLiteral(".xml"));
}

// The configuration folders come before the user's search folders, so a file there wins over one
// of the same name in a search folder.
QString CFileFinder::ResolveDescriptionFile(const QString& path) {
  const QString config = App_GetConfigDir();
  QStringList folders{config, SubDir(config, "CPU"), SubDir(config, "Peripherals")};
  folders << m_searchDirs;
  return ResolveInFolders(path, folders, false);
}

QString CFileFinder::ResolveNativeLibraryFile(const QString& path) {
  const QString plugins = App_GetPluginDir();
  QStringList folders{plugins, SubDir(plugins, "OS"), SubDir(plugins, "Disassembly"),
                      SubDir(plugins, "Core")};
  // Appended last, so the plug-in folders take precedence over the search folders.
  folders << m_searchDirs;
  return ResolveInFolders(path, folders, true);
}

QString CFileFinder::ResolveScriptFile(const QString& path) {
  const QString plugins = App_GetPluginDir();
  QStringList folders{plugins, SubDir(plugins, "OS"), SubDir(plugins, "Disassembly"),
                      SubDir(plugins, "SmartView")};
  folders << m_searchDirs;
  return ResolveInFolders(path, folders, true);
}

// The first hit wins: root paths in the order they were added, the project folder, the install
// folder, the folder of the project file and, unless excluded, the current directory.
QString CFileFinder::ResolveRelative(const QString& path, bool excludeCurrentDir) {
  for (const QString& root : m_rootPaths) {
    if (root.isEmpty()) continue;
    const QString hit = TestInDir(root, path);
    if (!hit.isEmpty()) return hit;
  }
  QString hit = TestInDir(App_GetProjectDir(), path);
  if (!hit.isEmpty()) {
    // A file found in the project folder is where it is expected, so ReportResolution logs nothing
    // for it.
    m_quiet = true;
    return hit;
  }
  hit = TestInDir(App_GetInstallDir(), path);
  if (!hit.isEmpty()) return hit;
  if (!ProjectFilePath().isEmpty()) {
    hit = TestInDir(ProjectFileDir(), path);
    if (!hit.isEmpty()) return hit;
  }
  if (!excludeCurrentDir) return TestInDir(QDir::currentPath(), path);
  return QString();
}

// Returns the cleaned path, or an empty string when nothing exists there. The separator is added
// only if neither side brings one.
QString CFileFinder::TestInDir(const QString& folder, const QString& path) {
  if (folder.isEmpty()) return QString();
  const bool joined = folder.endsWith(u'/') || path.startsWith(u'/');
  const QString candidate = joined ? folder + path : folder + QLatin1Char('/') + path;
  return Util_PathExists(candidate) ? QDir::cleanPath(candidate) : QString();
}

// With matchEntryName the folder is listed and names are compared without case, so "myos.so" finds
// "MyOS.so" on a case-sensitive file system too. The listing is unsorted: among names that differ
// only in case, whichever is listed first is taken.
QString CFileFinder::SearchDirs(const QString& fileName, const QStringList& folders, bool matchEntryName) {
  for (const QString& entry : folders) {
    // Relative search folders are resolved anew on each search, so they follow later changes of
    // the root paths and the project folder.
    const QString folder = Util_IsRelativePath(entry) ? ResolveRelative(entry, false) : entry;
    if (folder.isEmpty()) continue;
    if (matchEntryName) {
      const QStringList names = QDir(folder).entryList(
          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
      for (const QString& name : names)
        if (name.compare(fileName, Qt::CaseInsensitive) == 0)
          return CleanNormalized(folder + QLatin1Char('/') + name);
    } else {
      const QString candidate = CleanNormalized(folder + QLatin1Char('/') + fileName);
      if (Util_FileExists(candidate)) return candidate;
    }
  }
  return QString();
}

// Applies to the program's source paths only. With "/build" mapped to "/home/src", "/build/a.c"
// becomes "/home/src/a.c". Each pair works on the result of those before it, and a key matches
// anywhere in the path, in any case.
QString CFileFinder::ApplyPathSubstitutes(const QString& path) {
  if (m_pathSubstitutes.isEmpty() || !m_programSourcePaths.contains(path)) return path;
  QString result = Util_NormalizePath(path);
  bool applied = false;
  for (auto it = m_pathSubstitutes.cbegin(); it != m_pathSubstitutes.cend(); ++it) {
    // An empty key would match everywhere and insert its value between all characters.
    if (it.key().isEmpty() || !result.contains(it.key(), Qt::CaseInsensitive)) continue;
    result.replace(it.key(), it.value(), Qt::CaseInsensitive);
    applied = true;
  }
  if (!applied) return path;
  // The rewritten path joins the set so that a later request under that name is also treated as
  // program source.
  m_programSourcePaths.insert(result);
  return result;
}

// Compares both the path as given and its cleaned form, without case; the first matching alias
// supplies the whole new path.
QString CFileFinder::ApplyFileAliases(const QString& path) const {
  if (m_fileAliases.isEmpty()) return path;
  const QString clean = Util_CleanPath(path);
  for (auto it = m_fileAliases.cbegin(); it != m_fileAliases.cend(); ++it) {
    if (it.key().compare(path, Qt::CaseInsensitive) == 0 ||
        Util_CleanPath(it.key()).compare(clean, Qt::CaseInsensitive) == 0)
      return it.value();
  }
  return path;
}

// Program source files are counted and signalled but not logged. Other names are logged at most
// once, tracked in m_reportedNames until Reset.
void CFileFinder::ReportResolution(const QString& name, const QString& answer, bool reportMissing) {
  if (m_programSourcePaths.contains(name)) {
    if (Util_FileExists(answer)) {
      m_resolvedPaths.insert(answer);
      emit SrcFilePathResolved(name, answer);
    } else {
      m_unresolvedNames.insert(name);
    }
    m_delayTimer->start();
    return;
  }
  const bool report = m_reportEnabled && !m_reportedNames.contains(name);
  if (Util_FileExists(answer)) {
    // Returns without marking the name, so a later resolution that fails or finds it elsewhere can
    // still be logged.
    if (answer == name || m_quiet) return;
    if (report) {
      if (Util_IsBareFileName(name)) {
        LogLine(Log_Info, "File name resolved: \"%s\" was found at \"%s\"", name, answer);
      } else {
        // Only a path that said where the file is can have moved: a relative one (a compile unit's source)
        // is meant to be found below a root path, which is no reason for a warning.
        const QString expanded = ExpandMacros(name);
        const bool moved =
            !QDir::isRelativePath(expanded) && expanded.compare(answer, Qt::CaseInsensitive) != 0;
        LogLine(moved ? Log_Warning : Log_Info, "File path resolved: \"%s\" was found at \"%s\"", name,
                answer);
      }
    }
  } else if (reportMissing && report) {
    LogLine(Log_Error, "File not found: %s", name);
  }
  // Marked even when nothing was logged, so a silent failed attempt also suppresses a later report
  // for the same name.
  m_reportedNames.insert(name, true);
}

// The first attempt is silent and the second, with the extension replaced, logs a miss under the
// retried name. For the fallback "so", "OS/MyOS.dll" is retried as "OS/MyOS.so", and "OS.d/MyOS"
// as "OS.d/MyOS.so" since the folder's dot does not count.
QString CFileFinder::ResolvePlugin(const QString& name, const char* fallbackExtension) {
  if (name.isEmpty() || Util_FileExists(name)) return name;
  QString retry = name;
  const qsizetype dot = retry.lastIndexOf(u'.');
  if (dot > retry.lastIndexOf(u'/')) retry.truncate(dot);
  retry += QLatin1Char('.') + QLatin1String(fallbackExtension);
  // A name that already has the fallback extension is tried once, with the report: a silent first try
  // would mark it reported and hide the missing file for good.
  if (retry == name) return ResolveFile(name, true);
  const QString answer = ResolveFile(name, false);
  if (Util_FileExists(answer)) return answer;
  return ResolveFile(retry, true);
}

// Native plug-ins here are shared objects, so a name without a usable extension is retried as ".so".
QString CFileFinder::ResolveNativePlugin(const QString& name) { return ResolvePlugin(name, "so"); }

QString CFileFinder::ResolveScriptPlugin(const QString& name) { return ResolvePlugin(name, "js"); }

// A relative folder is stored as it is and located by SearchDirs when needed.
void CFileFinder::AddSearchPath(const QString& folder) {
  m_searchDirs << CleanNormalized(ExpandPath(folder));
  ClearCache();
}

// Unlike a search folder, a relative root is resolved now, against the roots added before it, so
// the order of calls matters. If nothing is found it is stored still relative.
void CFileFinder::AddRootPath(const QString& folder) {
  QString path = Util_CleanPath(ExpandPath(folder));
  if (Util_IsRelativePath(path)) {
    const QString found = ResolveRelative(path, false);
    if (!found.isEmpty()) path = found;
    m_quiet = false;  // the mark belongs to a file resolution, not to this folder
  }
  m_rootPaths << path;
  ClearCache();
}

void CFileFinder::AddFileAlias(const QString& oldPath, const QString& newPath) {
  m_fileAliases.insert(ExpandPath(oldPath), Util_CleanPath(ExpandPath(newPath)));
  ClearCache();
}

QString CFileFinder::GetAliasedPath(const QString& replacementPath) const {
  if (replacementPath.isEmpty()) return QString();
  const QString clean = Util_CleanPath(replacementPath);
  for (auto it = m_fileAliases.cbegin(); it != m_fileAliases.cend(); ++it) {
    if (it.value().compare(replacementPath, Qt::CaseInsensitive) == 0 ||
        it.value().compare(clean, Qt::CaseInsensitive) == 0)
      return it.key();
  }
  return QString();
}

// Both sides are normalized because ApplyPathSubstitutes compares with a normalized path.
void CFileFinder::AddPathSubstitute(const QString& path, const QString& substitute) {
  m_pathSubstitutes.insert(Util_NormalizePath(ExpandPath(path)), Util_NormalizePath(ExpandPath(substitute)));
  ClearCache();
}

// Adds to the paths already held; Reset empties them. Names must later be passed to ResolveFile in
// the same spelling to count as program source.
void CFileFinder::SetProgramSourcePaths(const QStringList& paths) {
  for (const QString& p : paths) m_programSourcePaths.insert(p);
}

// Called whenever a folder or mapping is added, since earlier outcomes may no longer hold. It does
// not signal; listeners hear of new totals at the next timeout.
void CFileFinder::ClearCache() {
  m_unresolvedNames.clear();
  m_resolvedPaths.clear();
}

// Leaves the hooks, the document lookup and a running timer as they are, so a pending timeout may
// still announce the emptied counts.
void CFileFinder::Reset() {
  m_rootPaths.clear();
  m_fileAliases.clear();
  m_pathSubstitutes.clear();
  m_searchDirs.clear();
  m_reportedNames.clear();
  m_programSourcePaths.clear();
  ClearCache();
  m_quiet = false;
  m_reportEnabled = true;
}

// Only the totals are compared: if 3 unresolved and 40 resolved were last announced and a fresh
// run ends at 3 and 40 again, no signal goes out, even if the names differ.
void CFileFinder::OnDelayTimerTimeout() {
  if (m_unresolvedNames.size() == g_lastUnresolvedCount && m_resolvedPaths.size() == g_lastResolvedCount)
    return;
  g_lastUnresolvedCount = m_unresolvedNames.size();
  g_lastResolvedCount = m_resolvedPaths.size();
  emit SrcFileResStatsChanged();
}
