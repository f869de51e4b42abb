// The program's start after a crash, on a real X server (the Xvfb run of this test): the notice that names
// the last run's crash report comes first, and the New Project Wizard that a start without recent projects
// opens comes once the notice is closed, never over it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include "app/app_crash.h"
#include "foundation/app.h"
#include "mainwindow_test_support.h"

TEST(StartupNotice, TheCrashNoticeComesBeforeTheNewProjectWizard) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs an X server";
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  // Built first: the start-up names the per-user data folder.
  CMainWindow* main = MainWindow();
  App_ResetPathCaches();
  // What the crash handler leaves for the next start: a marker naming the dump.
  const QString dump = App_GetUserDataDir() + QStringLiteral("/a1b2.dmp");
  ASSERT_TRUE(QDir().mkpath(App_GetUserDataDir()));
  {
    QFile marker(App_GetUserDataDir() + QStringLiteral("/pending-crash"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(dump.toUtf8() + "\n");
  }

  // Each window as it comes up: the notice is closed with OK once seen, the wizard cancelled; what else was
  // shown at that moment is recorded with it.
  QStringList seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->property("seen").toBool()) continue;
      const QString title = w->windowTitle();
      if (title != QLatin1String("Exception") && title != QLatin1String("New Project Wizard")) continue;
      w->setProperty("seen", true);
      QStringList others;
      for (QWidget* o : QApplication::topLevelWidgets())
        if (o != w && o->isVisible() && !o->windowTitle().isEmpty() && !qobject_cast<CMainWindow*>(o))
          others << o->windowTitle();
      seen << title + QStringLiteral(" over [") + others.join(u',') + QLatin1Char(']');
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        EXPECT_TRUE(box->text().contains(dump));
        QTimer::singleShot(200, box, [box] { box->button(QMessageBox::Ok)->click(); });
      } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
        QTimer::singleShot(200, dialog, &QDialog::reject);
      }
    }
  });
  poll.start(20);

  main->SetChooseProjectOnShow(true);
  main->show();
  App_ReportCrashWhenShown(main);
  EXPECT_TRUE(WaitFor([&] { return seen.size() == 2 && main->IsFirstProjectChosen(); }, 120000))
      << seen.join(u'\n').toStdString();
  EXPECT_EQ(seen,
            QStringList({QStringLiteral("Exception over []"), QStringLiteral("New Project Wizard over []")}));
  qunsetenv("XDG_DATA_HOME");
}
