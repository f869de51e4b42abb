#include "app/app_crash.h"

#include <QDir>

#include "foundation/app.h"
#include "platform/crash/crash_handler.h"

void App_InstallCrashHandler() {
  const QString dir = App_GetUserDataDir();
  QDir().mkpath(dir);
  CrashHandler_Install(dir.toUtf8().constData());
}

void App_UninstallCrashHandler() { CrashHandler_Uninstall(); }

QString App_OnCrash() {
  char dump[2048];
  if (CrashHandler_TakePending(App_GetUserDataDir().toUtf8().constData(), dump, sizeof(dump)) != 1)
    return QString();
  return QStringLiteral(
             "An unexpected exception occurred and Corvane needs to close.\nA crash report was stored "
             "to:\n\n%1.\n\n"
             "Press OK to copy the file path to the clipboard.")
      .arg(QString::fromUtf8(dump));
}
