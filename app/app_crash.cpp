#include "app/app_crash.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "foundation/app.h"
#include "foundation/log.h"
#include "platform/crash/crash_handler.h"

namespace {

// The offscreen and minimal platforms draw for no one.
bool CanShowBox() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal")))
    return false;
  return QGuiApplication::primaryScreen() != nullptr;
}

}  // namespace

void App_InstallCrashHandler() {
  const QString dir = App_GetUserDataDir();
  QDir().mkpath(dir);
  CrashHandler_Install(dir.toUtf8().constData());
}

void App_UninstallCrashHandler() { CrashHandler_Uninstall(); }

QString App_CrashNotice(const QString& dumpPath) {
  return QStringLiteral(
             "An unexpected exception occurred and Corvane needs to close.\nA crash report was stored "
             "to:\n\n%1.\n\n"
             "Press OK to copy the file path to the clipboard.")
      .arg(dumpPath);
}

APP_CRASH_REPORT App_OnCrash(QWidget* window) {
  const bool box = CanShowBox();
  // The marker is taken only by a start that reports it.
  if (!box && !App_GetLogFilePath()) return APP_CRASH_REPORT_NONE;
  char dump[2048];
  if (CrashHandler_TakePending(App_GetUserDataDir().toUtf8().constData(), dump, sizeof(dump)) != 1)
    return APP_CRASH_REPORT_NONE;
  const QString path = QString::fromUtf8(dump);
  const QString line =
      QStringLiteral("An earlier run of Corvane ended unexpectedly; its crash report is %1").arg(path);
  if (!box) {
    Log_InfoToFile(line);
    return APP_CRASH_REPORT_LOG;
  }
  Log_Info(line);
  // Over whatever dialog is up already: a notice behind a modal dialog can be neither read nor closed.
  QWidget* modal = QApplication::activeModalWidget();
  auto* message = new QMessageBox(QMessageBox::Critical, QStringLiteral("Exception"), App_CrashNotice(path),
                                  QMessageBox::Ok | QMessageBox::Cancel, modal ? modal : window);
  // The main window holds its first project's dialogs back while this is shown.
  message->setObjectName(QStringLiteral("StartupNotice"));
  message->setAttribute(Qt::WA_DeleteOnClose);
  message->setModal(false);
  QObject::connect(message, &QMessageBox::buttonClicked, message, [message, path](QAbstractButton* button) {
    if (message->standardButton(button) == QMessageBox::Ok) QGuiApplication::clipboard()->setText(path);
  });
  message->show();
  return APP_CRASH_REPORT_BOX;
}

void App_ReportCrashWhenShown(QWidget* window) {
  QPointer<QWidget> guarded(window);
  QTimer::singleShot(0, [guarded] { App_OnCrash(guarded.data()); });
}
