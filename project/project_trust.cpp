#include "project/project_trust.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "project/project.h"
#include "project/user_file.h"

namespace {

const char* KindName(int kind) {
  switch (kind) {
    case PROJECT_TRUST_NATIVE_PLUGIN:
      return "NativePlugin";
    case PROJECT_TRUST_LOG_FILE:
      return "LogFile";
    case PROJECT_TRUST_SEMIHOST_EVERYWHERE:
      return "SemihostEverywhere";
    default:
      return "Other";
  }
}

QString UserFilePath() {
  const QString project = CProject::Instance()->GetFilePath();
  return project.isEmpty() ? QString() : CProject::GetUserFilePath(project);
}

// The line's text up to its answer. The path is percent-encoded: commas, "=" and quotes would end the
// user file's items.
QString KeyOf(int kind, const QString& path) {
  return ProjectTrust_LinePrefix() + QLatin1String(KindName(kind)) + QStringLiteral(", Path=") +
         QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) + QStringLiteral(", Allowed=");
}

// The path with every folder that exists resolved as the system resolves it; the part that does not exist
// yet (which can hold no link) is appended as written.
QString Resolved(const QString& path) {
  if (path.isEmpty()) return QString();
  const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
  const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString resolved = QStringLiteral("/");
  qsizetype i = 0;
  for (; i < parts.size(); ++i) {
    const QString next =
        (resolved.endsWith(QLatin1Char('/')) ? resolved : resolved + QLatin1Char('/')) + parts[i];
    const QString canonical = QFileInfo(next).canonicalFilePath();
    if (canonical.isEmpty()) break;
    resolved = canonical;
  }
  for (; i < parts.size(); ++i) resolved += QLatin1Char('/') + parts[i];
  return QDir::cleanPath(resolved);
}

}  // namespace

QString ProjectTrust_LinePrefix() { return QStringLiteral("ProjectTrust="); }

int ProjectTrust_GetAnswer(int kind, const QString& path) {
  const QString file = UserFilePath();
  if (file.isEmpty()) return -1;
  const QString key = KeyOf(kind, path);
  int answer = -1;
  for (const QString& line : CUserFile(file).FindLines(key)) {
    const QString value = line.mid(key.size()).trimmed();
    if (value == QLatin1String("1"))
      answer = 1;
    else if (value == QLatin1String("0"))
      answer = 0;
  }
  return answer;
}

bool ProjectTrust_SetAnswer(int kind, const QString& path, bool allowed) {
  const QString file = UserFilePath();
  if (file.isEmpty()) return false;
  const QString key = KeyOf(kind, path);
  QStringList lines = CUserFile(file).GetLines();
  lines.removeIf([&key](const QString& line) { return line.startsWith(key) || line.isEmpty(); });
  lines << key + (allowed ? QLatin1Char('1') : QLatin1Char('0'));
  return CUserFile::Write(file, lines) == 0;
}

QString ProjectTrust_ProjectFolder() {
  const QString project = CProject::Instance()->GetFilePath();
  return project.isEmpty() ? QString() : QFileInfo(project).absolutePath();
}

bool ProjectTrust_IsInFolder(const QString& path, const QString& folder) {
  const QString inner = Resolved(path), outer = Resolved(folder);
  if (inner.isEmpty() || outer.isEmpty()) return false;
  return inner == outer || inner.startsWith(outer == QLatin1String("/") ? outer : outer + QLatin1Char('/'));
}
