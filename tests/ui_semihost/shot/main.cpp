// The semihosting settings dialog and the unsafe-request question on screen under Xvfb: the dialog with no
// settings (advanced group collapsed) and with every setting made (advanced fields shown), and the rename
// question with both absolute paths; each grabbed into the folder given.
//
//   semihost_shot [--screenshot-dir DIR]      (exit status 1 when a check fails)
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "foundation/messages.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/console/semihost_settings.h"
#include "ui/windows/console/semihost_settings_dialog.h"

namespace {

// Failed checks are counted rather than ending the run, so one run reports them all; main turns
// the count into the exit status.
int g_failures = 0;
QString g_dir;

void Check(bool ok, const QString& what) {
  std::printf("%s  %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
  if (!ok) ++g_failures;
}

// The wait keeps the event loop running so that pending paints reach the screen, and it happens
// even when no folder was given. Window id 0 grabs the whole screen, not one widget. The folder
// must already exist, since saving creates none.
void Shot(const QString& name) {
  QTest::qWait(150);
  if (g_dir.isEmpty()) return;
  QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(g_dir + u'/' + name);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  // Set before the QApplication exists, so settings looked up under this variable land in the
  // temporary folder, not the user's own. Declared first, the folder is also removed last.
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  Msg_InitCatalogue();
  // The bound leaves room for the value: a trailing --screenshot-dir without a folder is ignored.
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--screenshot-dir") g_dir = QString::fromLocal8Bit(argv[i + 1]);

  CSemihostSettingsDialog dialog;
  dialog.move(20, 20);
  // One dialog object is shown twice, so the settings must be in place before each show().
  SemihostSettings_FromText(QString());
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog, 120000)) {
    std::printf("FAIL  the dialog is not exposed\n");
    return 1;
  }
  Shot(QStringLiteral("semihost_settings_empty.png"));
  // findChild gives null when no frame has this name; the checks test the pointer first, so that
  // case counts as a failure.
  const QFrame* advanced = dialog.findChild<QFrame*>(QStringLiteral("frameAdvanced"));
  Check(!dialog.GetGroupBoxAdvanced()->isChecked() && advanced && !advanced->isVisible(),
        QStringLiteral("no settings: the advanced group is collapsed"));
  Check(dialog.GetLabelModeBKPT()->text() == QStringLiteral("Semihosting on BKPT/EBREAK: "),
        QStringLiteral("without a device the BKPT row names both instructions"));
  Check(dialog.windowTitle() == QStringLiteral("Semihosting Settings"), QStringLiteral("the title"));
  // Measured while still collapsed, for the comparison after the second show.
  const int collapsed = dialog.height();
  dialog.hide();

  SemihostSettings_FromText(QStringLiteral(
      "AllowOpenRead=1,AllowOpenWrite=0,AllowRename=1,ModeSVC=1,ModeBKPT=2,ModeBP=1,InputViaTerminal=1,"
      "SVCNumberThumb=0xAB,SVCNumberARM=0x123456,BKPTNumber=0xAB,BPAddress=0x20000100"));
  dialog.show();
  Check(QTest::qWaitForWindowExposed(&dialog, 120000), QStringLiteral("the dialog is exposed again"));
  Shot(QStringLiteral("semihost_settings_full.png"));
  Check(dialog.GetGroupBoxAdvanced()->isChecked() && advanced && advanced->isVisible() &&
            dialog.GetLineEditBPAddr()->text() == QStringLiteral("0x20000100"),
        QStringLiteral("every setting: the advanced fields show"));
  Check(dialog.height() > collapsed, QStringLiteral("the dialog grows with its advanced fields"));
  Check(dialog.GetComboBoxAllowFileWrite()->currentText() == QStringLiteral("No") &&
            dialog.GetComboBoxInputMode()->currentText() == QStringLiteral("User input via terminal window"),
        QStringLiteral("the lists show the settings"));
  dialog.hide();

  // The rename question, answered No after the screenshot.
  QString text;
  // Armed before the question opens, because AskUnsafeSemihostingOp returns only once answered;
  // the timer fires in the event loop running meanwhile. Text is captured by reference and read
  // after the call.
  QTimer::singleShot(300, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<CMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      text = box->GetMessageLabel()->text();
      Shot(QStringLiteral("semihost_rename_question.png"));
      if (QPushButton* no = box->GetButtonBox()->button(QDialogButtonBox::No)) no->click();
    }
  });
  // Starts true so that the check proves the call cleared it.
  bool remember = true;
  // The new path goes first and the old one second, the reverse of the From and To order in the
  // message.
  const int answer = CMessageBox::AskUnsafeSemihostingOp(QStringLiteral("/home/user/work/new.txt"),
                                                         QStringLiteral("/home/user/work/old.txt"),
                                                         QStringLiteral("rename a file"), &remember);
  Check(answer == 0 && !remember, QStringLiteral("No answers no and remembers nothing"));
  Check(text.contains(QStringLiteral("The target application tries to rename a file.")) &&
            text.contains(QStringLiteral("From:\t/home/user/work/old.txt\nTo:  \t/home/user/work/new.txt")),
        QStringLiteral("the rename question names the old file as From and the new one as To"));
  // Any number of failures becomes 1, as a raw count of 256 would wrap to status 0.
  return g_failures ? 1 : 0;
}
