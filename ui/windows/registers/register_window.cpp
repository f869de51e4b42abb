#include "ui/windows/registers/register_window.h"

#include <QDir>

#include "core/core.h"
#include "foundation/app.h"

QString CRegisterWindow::GetCpuRegisterFilePath(U32 coreId) {
  const auto service = Core::GetPluginAPI().pfGetRegFileName;
  if (!service) return QString();
  char name[1024] = {};
  if (service(coreId, name, sizeof name) != 0) return QString();
  name[sizeof name - 1] = '\0';
  const QString file = QString::fromUtf8(name);
  if (file.isEmpty()) return QString();
  return QDir::cleanPath(QDir::isAbsolutePath(file) ? file : App_GetCpuDir() + file);
}
