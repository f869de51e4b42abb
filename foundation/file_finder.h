// The file finder: turns file names from projects, debug information and the user into paths that exist
// here (path macros, environment variables, path substitutes, file aliases and a search order per file
// kind), and turns paths back into macro form for storing. A singleton of the GUI thread.
#pragma once

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "foundation/types.h"

class QTimer;

// What the finder asks of the project and of the symbol store, installed at start-up. A missing entry
// answers "none": no project file, no program source file.
struct FILE_FINDER_HOOKS {
  // The open project's file path; empty while no project is open.
  QString (*GetProjectFilePath)();
  // The symbol store's number of a program source file path; 0 when it knows none.
  U32 (*GetSrcFileNo)(const QString& path);
  // The symbol store's path of a program source file number; empty when it knows none.
  QString (*GetSrcFilePath)(U32 fileNo);
};

class CFileFinder : public QObject {
  Q_OBJECT

 public:
  // Created on first use.
  static CFileFinder* Instance();

  static QString MacroValue(const QString& macro);
  static QString ExpandMacros(const QString& text);
  // Also the path expansion of Util_IsValidFilePath, installed at start-up.
  static QString ExpandPath(const QString& text);
  static QString CollapsePath(const QString& path, const QString& macro);

  // A path that exists, or name itself when none was found.
  QString ResolveFile(const QString& name, bool reportMissing);
  QString ResolveNativePlugin(const QString& name);
  QString ResolveScriptPlugin(const QString& name);

  void AddSearchPath(const QString& folder);
  void AddRootPath(const QString& folder);
  QStringList GetRootPaths() const { return m_rootPaths; }
  QStringList GetSearchPaths() const { return m_searchDirs; }
  void AddFileAlias(const QString& oldPath, const QString& newPath);
  // The path that a file alias replaces by the given path (compared ignoring case); empty when no alias
  // has it as replacement.
  QString GetAliasedPath(const QString& replacementPath) const;
  void AddPathSubstitute(const QString& path, const QString& substitute);
  void SetProgramSourcePaths(const QStringList& paths);
  bool IsProgramSourcePath(const QString& path) const { return m_programSourcePaths.contains(path); }

  I32 ResolvedCount() const { return static_cast<I32>(m_resolvedPaths.size()); }
  I32 UnresolvedCount() const { return static_cast<I32>(m_unresolvedNames.size()); }
  void SetReportEnabled(bool enabled) { m_reportEnabled = enabled; }
  void ClearCache();
  void Reset();

  // The source files window's path of a program source file number, empty when it has none. Installed
  // by that window; none means no window answers.
  typedef QString (*SOURCE_DOC_LOOKUP)(U32 fileNo);
  static void SetSourceDocLookup(SOURCE_DOC_LOOKUP lookup);
  static SOURCE_DOC_LOOKUP GetSourceDocLookup();

  static void SetHooks(const FILE_FINDER_HOOKS* hooks);  // null removes them
  static const FILE_FINDER_HOOKS& GetHooks();

 signals:
  void SrcFilePathResolved(QString name, QString path);
  void SrcFileResStatsChanged();

 public slots:
  void OnDelayTimerTimeout();

 private:
  CFileFinder();

  QString ApplyPathSubstitutes(const QString& path);
  QString ApplyFileAliases(const QString& path) const;
  QString ResolveRelative(const QString& path, bool excludeCurrentDir);
  static QString TestInDir(const QString& folder, const QString& path);
  QString SearchDirs(const QString& fileName, const QStringList& folders, bool matchEntryName);
  void ReportResolution(const QString& name, const QString& answer, bool reportMissing);

  // Runs the relative resolution, then searches the kind's folders for the file name.
  QString ResolveInFolders(const QString& path, const QStringList& folders, bool matchEntryName);
  QString ResolveSourceFile(const QString& path);
  QString ResolveProgramFile(const QString& path);
  QString ResolveDocumentFile(const QString& path);
  QString ResolveSvdFile(const QString& path);
  QString ResolveDescriptionFile(const QString& path);
  QString ResolveNativeLibraryFile(const QString& path);
  QString ResolveScriptFile(const QString& path);
  QString ResolvePlugin(const QString& name, const char* fallbackExtension);

  QTimer* m_delayTimer = nullptr;
  QMap<QString, QString> m_fileAliases;
  QMap<QString, QString> m_pathSubstitutes;
  QMap<QString, bool> m_reportedNames;
  QStringList m_searchDirs;
  QStringList m_rootPaths;
  bool m_quiet = false;
  bool m_reportEnabled = true;
  QSet<QString> m_unresolvedNames;
  QSet<QString> m_resolvedPaths;
  QSet<QString> m_programSourcePaths;
};
