/*
 * Normalises, splits and tests paths, leaving most parsing and all disk queries to QDir and
 * QFileInfo. Existence and size tests ask ZFile first, so virtual files need no entry on disk. The
 * only shared state is the installed expander, which the validity test applies before it looks at
 * the folder.
 */
#include "foundation/path.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

#include "foundation/file.h"

namespace {

// Atomic, so it can be replaced while another thread tests a path.
std::atomic<UTIL_PATH_EXPANDER> g_pathExpander{nullptr};

}  // namespace

QString Util_NormalizePath(const QString& Path) {
  if (Path.isEmpty()) return Path;
  QString s = Path;
  s.replace(u'\\', u'/');
  qsizetype from = 0;
  for (;;) {
    const qsizetype i = s.indexOf(QLatin1String("//"), from);
    if (i < 0) break;
    if (i > 0 && s.at(i - 1) != u':') {
      s.remove(i, 1);
      // Searching again from the same place shrinks longer runs: "a///b" becomes "a//b", then
      // "a/b".
      from = i;
    } else {
      from = i + 1;
    }
  }
  return s;
}

QString Util_CleanPath(const QString& Path) { return QDir::cleanPath(Util_NormalizePath(Path)); }

bool Util_IsRelativePath(const QString& Path) {
  const qsizetype colon = Path.indexOf(u':');
  if (colon > 0 && Path.at(colon - 1).isLetter()) return false;
  return QFileInfo(Path).isRelative();
}

void Util_SetPathExpander(UTIL_PATH_EXPANDER Expander) { g_pathExpander.store(Expander); }
UTIL_PATH_EXPANDER Util_GetPathExpander() { return g_pathExpander.load(); }

bool Util_IsValidFilePath(const QString& Path) {
  // Loaded once, so the pointer tested for null is the one called.
  const UTIL_PATH_EXPANDER expand = g_pathExpander.load();
  const QString expanded = expand ? expand(Path) : Path;
  if (expanded.isEmpty()) return false;
  QDir folder = QFileInfo(expanded).dir();
  return folder.makeAbsolute();
}

bool Util_IsBareFileName(const QString& Path) {
  return QFileInfo(Path).fileName().compare(Path, Qt::CaseInsensitive) == 0;
}

QString Util_PathBelowDir(const QString& Path, const QString& Folder) {
  const QDir folder(Folder);
  qsizetype a = Path.size() - 1;
  while (a >= 0) {
    // Tries the longest leading part first and shortens it by one separator at a time. The cut
    // includes the separator, so "a/b/c.txt" below "a" gives "b/c.txt".
    if (QDir(Path.left(a + 1)) == folder) return Path.mid(a + 1);
    // Without the a > 0 guard the start index would be -1, which Qt takes as the last character,
    // and the walk would start over.
    qsizetype next = a > 0 ? Path.lastIndexOf(u'/', a - 1) : -1;
    if (next < 0 && a > 0) next = Path.lastIndexOf(u'\\', a - 1);
    a = next;
  }
  return Path;
}

QString Util_FileNameOfPath(const QString& Path) {
  const qsizetype cut = qMax(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
  return cut < 0 ? Path : Path.mid(cut + 1);
}

QString Util_BaseNameOfPath(const QString& Path) { return QFileInfo(Path).baseName(); }

QString Util_DirOfPath(const QString& Path) {
  if (Path.isEmpty()) return QString();
  return QFileInfo(Path).dir().path();
}

bool Util_FileExists(const QString& Path) {
  if (Path.isEmpty()) return false;
  return ZFile::IsVirtualFile(Path) || QFileInfo(Path).isFile();
}

bool Util_PathExists(const QString& Path) {
  if (Path.isEmpty()) return false;
  return ZFile::IsVirtualFile(Path) || QFileInfo::exists(Path);
}

I64 Util_FileSize(const QString& Path) {
  if (Path.isEmpty()) return 0;
  // Reads the whole virtual file to learn its length.
  if (ZFile::IsVirtualFile(Path)) return ZFile::ReadData(Path).size();
  const QFileInfo info(Path);
  return info.exists() ? info.size() : 0;
}

QStringList Util_ListFiles(const QString& Folder, const QStringList& NameFilters) {
  QStringList paths;
  const QDir dir(Folder);
  if (Folder.isEmpty() || !dir.exists()) return paths;
  const QFileInfoList entries = dir.entryInfoList(NameFilters, QDir::Files, QDir::Unsorted);
  for (const QFileInfo& entry : entries) paths.append(entry.absoluteFilePath());
  return paths;
}
