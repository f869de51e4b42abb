// The snapshot dialog under Xvfb, in save mode and in load mode with the info of a real snapshot, each
// opened over a main window, grabbed from the screen once drawn, checked not blank and read back from its
// widget tree, then closed by its own button. With --screenshots DIR the grabs are written there as PNG
// files. Exit code 0 when every check passes.
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "app/wiring.h"
#include "foundation/messages.h"
#include "project/snapshot_file.h"
#include "ui/dialogs/snapshot_dialog.h"

namespace {

int g_failures = 0;

void Expect(bool ok, const QString& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
  if (!ok) ++g_failures;
}

int Colours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y) | 0xFF000000u);
  return int(colours.size());
}

template <typename F>
bool WaitFor(F condition, int ms) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs open(), which shows a modal dialog; check() reads it once it is drawn and closes it.
void Grab(const QString& name, const QString& dir, const std::function<void()>& open,
          const std::function<void(QDialog*)>& check) {
  bool seen = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || seen || !dialog->windowHandle() || !dialog->windowHandle()->isExposed()) return;
    seen = true;
    driver.stop();
    QImage image;
    const bool drawn = WaitFor(
        [&] {
          const QRect frame = dialog->frameGeometry();
          image =
              dialog->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
          return Colours(image) > 16;
        },
        10000);
    Expect(drawn, name + QStringLiteral(": grabbed %1 x %2, %3 colours")
                             .arg(image.width())
                             .arg(image.height())
                             .arg(Colours(image)));
    if (!dir.isEmpty()) Expect(image.save(QDir(dir).filePath(name + ".png")), name + ": saved");
    check(dialog);
  });
  driver.start(20);
  open();
  Expect(seen, name + QStringLiteral(": shown"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString dir;
  for (int i = 1; i + 1 < argc; ++i)
    if (QLatin1String(argv[i]) == QLatin1String("--screenshots")) dir = QString::fromLocal8Bit(argv[i + 1]);
  if (!dir.isEmpty()) QDir().mkpath(dir);
  Msg_InitCatalogue();
  Wiring_InstallAll();

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Snapshot gallery"));
  window.resize(1000, 700);
  window.move(10, 10);
  window.show();
  Expect(WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 15000),
         QStringLiteral("main window exposed"));

  QTemporaryDir temp;
  const QString snapshot = temp.filePath(QStringLiteral("gallery.cvsnap"));
  Expect(SessionFile_Save(snapshot.toUtf8().constData(), 0x7F) == 0, QStringLiteral("snapshot written"));

  CSnapshotDialog dialog(&window);
  // Two boxes off, so the grab shows Select All partly checked.
  dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxTrace"))->setChecked(false);
  dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxConsole"))->setChecked(false);
  dialog.SetSaveMode(true);
  dialog.SetFilePath(temp.filePath(QStringLiteral("board_save.cvsnap")));
  Grab(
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
        Expect(dialog.IsOkEnabled(), QStringLiteral("save: OK enabled"));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
      });

  dialog.SetSaveMode(false);
  dialog.SetFilePath(snapshot);
  Grab(
      QStringLiteral("snapshot_load"), dir, [&] { dialog.exec(); },
      [&](QDialog* d) {
        Expect(d == &dialog && d->windowTitle() == "Load Debug Snapshot", QStringLiteral("load: title"));
        Expect(!dialog.findChild<QWidget*>(QStringLiteral("frameSaveSnapshot"))->isVisible() &&
                   dialog.findChild<QWidget*>(QStringLiteral("groupBoxSnapshotInfo"))->isVisible(),
               QStringLiteral("load: info shown, content boxes hidden"));
        const QStringList labels =
            dialog.findChild<QLabel*>(QStringLiteral("labelProperty"))->text().split(QLatin1Char('\n'));
        Expect(labels.size() == 10 && labels.last() == "File size:", QStringLiteral("load: ten info lines"));
        Expect(dialog.IsOkEnabled(), QStringLiteral("load: OK enabled"));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
      });

  Wiring_RemoveAll();
  std::printf("%d failures\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
