// The dialog gallery under Xvfb: the "Project Load Diagnostics" dialog with findings and their fix-ups,
// and the "System Variables" dialog, each opened over a main window, grabbed from the screen once drawn,
// checked not blank and read back from its widget tree, then closed by its own button. With
// --screenshots DIR the grabs are written there as PNG files. Exit code 0 when every check passes.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "app/wiring.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/dialogs/sys_vars_editor.h"
#include "ui/dialogs/warnings_dialog.h"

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

QString Finding(I32 id, const char* arg = nullptr) {
  char b[1024];
  return QString::fromUtf8(arg ? Msg_Format(id, b, sizeof b, arg) : Msg_Format(id, b, sizeof b));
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
  SysVar_ResetToDefaults();
  SysVar_SetValue(SysVar_GetInfo(VAR_RESET_MODE), 2);

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Dialog gallery"));
  window.resize(1000, 700);
  window.move(10, 10);
  window.show();
  Expect(WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 15000),
         QStringLiteral("main window exposed"));

  const QStringList findings{
      Finding(136, "Project.SetDevice"), Finding(134), Finding(135),
      Finding(90, "STM32F407.svd"),      Finding(175), Finding(177, "\"GHS 2019.1.4\"")};
  int result = -1;
  U32 clicked = 0;
  Grab(
      QStringLiteral("project_load_diagnostics"), dir,
      [&] { result = WarningsDialog_ShowLoadDiagnostics(findings, &clicked); },
      [&](QDialog* dialog) {
        auto* d = qobject_cast<CWarningsDialog*>(dialog);
        Expect(d && d->windowTitle() == "Project Load Diagnostics", QStringLiteral("diagnostics: title"));
        if (!d) return;
        Expect(d->GetWarningsList()->count() == findings.size(),
               QStringLiteral("diagnostics: every finding"));
        Expect(d->GetSuggestionsList()->count() == 6, QStringLiteral("diagnostics: five remedies and hide"));
        Expect(d->GetButtonBox()->button(QDialogButtonBox::Ignore)->text() == " Continue ",
               QStringLiteral("diagnostics: Continue"));
        d->GetButtonBox()->button(QDialogButtonBox::Ignore)->click();
      });
  Expect(result == 1 && clicked == QDialogButtonBox::Ignore, QStringLiteral("diagnostics: continued"));

  Grab(
      QStringLiteral("system_variables"), dir,
      [&] {
        CSysVarsDialog dialog(&window);
        dialog.exec();
      },
      [&](QDialog* dialog) {
        auto* d = qobject_cast<CSysVarsDialog*>(dialog);
        Expect(d && d->windowTitle() == "System Variables", QStringLiteral("system variables: title"));
        if (!d) return;
        Expect(d->GetEditor()->rowCount() == 12, QStringLiteral("system variables: twelve rows"));
        Expect(d->GetButtonBox()->button(QDialogButtonBox::Save)->text() == "  Save to Project  ",
               QStringLiteral("system variables: Save to Project"));
        d->GetButtonBox()->button(QDialogButtonBox::Close)->click();
      });

  Wiring_RemoveAll();
  std::printf("%d failures\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
