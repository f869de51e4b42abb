#include "project/project_trust.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "foundation/app_data.h"
#include "project/project.h"

namespace {

const char* KindName(int kind) {
  switch (kind) {
    case PROJECT_TRUST_NATIVE_PLUGIN:
      return "NativePlugin";
    case PROJECT_TRUST_WRITE_FILE:
      return "WriteFile";
    case PROJECT_TRUST_SEMIHOST_EVERYWHERE:
      return "SemihostEverywhere";
    case PROJECT_TRUST_READ_FILE:
      return "ReadFile";
    default:
      return "Other";
  }
}

// A path as one key segment: the store splits keys at "/".
QString Segment(const QString& path) {
  return path.isEmpty() ? QStringLiteral("*") : QString::fromLatin1(QUrl::toPercentEncoding(path));
}

// The group of the open project's answers: its file's canonical path, so that a link to the project or
// another spelling of its path finds the same answers. Empty without a project file.
QStringList Groups() {
  const QString project = CProject::Instance()->GetFilePath();
  if (project.isEmpty()) return {};
  return {QStringLiteral("ProjectTrust"), Segment(ProjectTrust_ResolvedPath(project))};
}

QString KeyOf(int kind, const QString& path) {
  return QLatin1String(KindName(kind)) + QLatin1Char('/') + Segment(path);
}

}  // namespace

int ProjectTrust_GetAnswer(int kind, const QString& path) {
  const QStringList groups = Groups();
  if (groups.isEmpty()) return -1;
  const QVariant value = AppData_GetValue(groups, KeyOf(kind, path));
  if (!value.isValid()) return -1;
  const QString text = value.toString().trimmed();
  return text == QLatin1String("1") ? 1 : text == QLatin1String("0") ? 0 : -1;
}

bool ProjectTrust_SetAnswer(int kind, const QString& path, bool allowed) {
  const QStringList groups = Groups();
  if (groups.isEmpty()) return false;
  return AppData_SetValueNow(groups, KeyOf(kind, path), allowed ? 1 : 0);
}

QString ProjectTrust_ProjectFolder() {
  const QString project = CProject::Instance()->GetFilePath();
  return project.isEmpty() ? QString() : QFileInfo(project).absolutePath();
}

namespace {

// As ProjectTrust_ResolvedPath; links followed at most this often, as the system does.
QString Resolved(const QString& path, int links) {
  if (path.isEmpty()) return QString();
  const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
  const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString resolved = QStringLiteral("/");
  qsizetype i = 0;
  for (; i < parts.size(); ++i) {
    const QString next =
        (resolved.endsWith(QLatin1Char('/')) ? resolved : resolved + QLatin1Char('/')) + parts[i];
    const QFileInfo info(next);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) {
      resolved = canonical;
      continue;
    }
    // A link to nothing yet: a write through it makes the file it names, wherever that is.
    if (info.isSymLink() && links > 0) {
      QString rest = info.symLinkTarget();
      for (qsizetype j = i + 1; j < parts.size(); ++j) rest += QLatin1Char('/') + parts[j];
      return Resolved(rest, links - 1);
    }
    break;
  }
  for (; i < parts.size(); ++i) resolved += QLatin1Char('/') + parts[i];
  return QDir::cleanPath(resolved);
}

}  // namespace

QString ProjectTrust_ResolvedPath(const QString& path) { return Resolved(path, 40); }

bool ProjectTrust_IsInFolder(const QString& path, const QString& folder) {
  const QString inner = ProjectTrust_ResolvedPath(path), outer = ProjectTrust_ResolvedPath(folder);
  if (inner.isEmpty() || outer.isEmpty()) return false;
  return inner == outer || inner.startsWith(outer == QLatin1String("/") ? outer : outer + QLatin1Char('/'));
}
