// The snapshot dialog under Xvfb, in save mode and in load mode with the info of a real snapshot, each
// opened over a main window, grabbed from the screen once drawn, checked not blank and read back from its
// widget tree, then closed by its own button. With --screenshots DIR the grabs are written there as PNG
// files. Exit code 0 when every check passes.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

#include "app/mainwindow/snapshot_dialog.h"
#include "app/wiring.h"
#include "foundation/messages.h"
#include "project/snapshot_file.h"
#include "tests/ui_widgets/screen_grab.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString dir = ScreenshotDir(argc, argv);
  Msg_InitCatalogue();
  Wiring_InstallAll();

  QMainWindow window;
  ShowHostWindow(window, QStringLiteral("Snapshot gallery"));

  QTemporaryDir temp;
  const QString snapshot = temp.filePath(QStringLiteral("gallery.cvsnap"));
  Expect(SessionFile_Save(snapshot.toUtf8().constData(), 0x7F) == 0, QStringLiteral("snapshot written"));

  CSnapshotDialog dialog(&window);
  // Two boxes off, so the grab shows Select All partly checked.
  dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxTrace"))->setChecked(false);
  dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxConsole"))->setChecked(false);
  dialog.SetSaveMode(true);
  dialog.findChild<QLineEdit*>(QStringLiteral("editBoxFile"))
      ->setText(temp.filePath(QStringLiteral("board_save.cvsnap")));
  GrabModal(
      QStringLiteral("snapshot_save"), dir, [&] { dialog.exec(); },
      [&](QDialog* d) {
        Expect(d == &dialog && d->windowTitle() == "Save Debug Snapshot", QStringLiteral("save: title"));
        Expect(dialog.findChild<QWidget*>(QStringLiteral("frameSaveSnapshot"))->isVisible() &&
                   !dialog.findChild<QWidget*>(QStringLiteral("groupBoxSnapshotInfo"))->isVisible(),
               QStringLiteral("save: content boxes shown, info hidden"));
        Expect(dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxSelectAll"))->checkState() ==
                   Qt::PartiallyChecked,
               QStringLiteral("save: Select All partly checked"));
        Expect(dialog.GetFlags() == (DISABLE_SAVE_TRACE | DISABLE_SAVE_CONSOLE),
               QStringLiteral("save: flags"));
        Expect(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled(),
               QStringLiteral("save: OK enabled"));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
      });

  dialog.SetSaveMode(false);
  dialog.findChild<QLineEdit*>(QStringLiteral("editBoxFile"))->setText(snapshot);
  GrabModal(
      QStringLiteral("snapshot_load"), dir, [&] { dialog.exec(); },
      [&](QDialog* d) {
        Expect(d == &dialog && d->windowTitle() == "Load Debug Snapshot", QStringLiteral("load: title"));
        Expect(!dialog.findChild<QWidget*>(QStringLiteral("frameSaveSnapshot"))->isVisible() &&
                   dialog.findChild<QWidget*>(QStringLiteral("groupBoxSnapshotInfo"))->isVisible(),
               QStringLiteral("load: info shown, content boxes hidden"));
        const QStringList labels =
            dialog.findChild<QLabel*>(QStringLiteral("labelProperty"))->text().split(QLatin1Char('\n'));
        Expect(labels.size() == 10 && labels.last() == "File size:", QStringLiteral("load: ten info lines"));
        Expect(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled(),
               QStringLiteral("load: OK enabled"));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
      });

  Wiring_RemoveAll();
  std::printf("%d failures\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
