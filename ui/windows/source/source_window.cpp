#include "ui/windows/source/source_window.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "debuginfo/elfw.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "target/device_event.h"

namespace {
CSourceWindow* g_instance = nullptr;
}  // namespace

CSourceWindow::CSourceWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Source")) {
  if (!g_instance) g_instance = this;
}

CSourceWindow::~CSourceWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CSourceWindow* CSourceWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CSourceWindow(parent);
  return g_instance;
}

bool CSourceWindow::Exists() { return g_instance != nullptr; }

U32 CSourceWindow::GetFileNo(const QString& path) {
  const U32 number = ELFW_GetSrcFileNo(path);
  return number != 0xFFFFFFFFu ? number : Util_HashString(path.toLower());
}

bool CSourceWindow::HasModifiedDocument(bool) const { return false; }

QString CSourceWindow::GetFileTextLine(const CSrcLoc& loc) {
  if (!loc.IsValid()) return QString();
  // Breakpoint rebuilds ask for many lines of few files: the last file read is kept.
  static QString cachedPath;
  static QDateTime cachedTime;
  static QList<QByteArray> cachedLines;
  const QString path = ELFW_GetSrcFilePath(loc.FileNo);
  if (path.isEmpty()) return QString();
  const QDateTime time = QFileInfo(path).lastModified();
  if (path != cachedPath || time != cachedTime) {
    cachedPath = path;
    cachedTime = time;
    cachedLines.clear();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) cachedLines = file.readAll().split('\n');
  }
  const qsizetype index = static_cast<qsizetype>(loc.Line) - 1;
  if (index >= cachedLines.size()) return QString();
  QByteArray line = cachedLines[index];
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

bool CSourceWindow::HasDocumentWithUnsavedChanges(bool) const { return false; }

int CSourceWindow::Open(const QString& path, int, int) {
  if (!m_documents.contains(path)) m_documents.append(path);
  return 0;
}

namespace {

int QueueStep(U32 type) {
  TargetToGUI_AboutToStep();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = type;
  return CDevice::GetInstance()->ScheduleJob(&job, 3);
}

}  // namespace

int CSourceWindow::StepIntoAsync() { return QueueStep(JT_STEP_INTO); }
int CSourceWindow::StepOverAsync() { return QueueStep(JT_STEP_OVER); }
int CSourceWindow::StepOutAsync() { return QueueStep(JT_STEP_OUT); }
