// The source view's two panels on a real X server with a window manager (run by with_openbox.sh), over
// the stand-in editor area: the document switcher shown by the next-document action, walked with Ctrl+Tab
// from the keyboard and closed by letting go of Ctrl, and closed when another window is activated; the
// font-size panel opened by Ctrl + wheel over the editor, zoomed by the next turn, closed by Escape and by a
// deactivation. Keys, wheel turns and activations go through xdotool. With --screenshots DIR both panels
// are grabbed from the screen over the editor area. One line per check; exit code 0 when all pass.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QSlider>

#include "../screen_grab.h"
#include "../source_view_stand_in.h"

namespace {

bool Xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }

QString WindowId(QWidget* widget) { return QString::number(widget->winId()); }

// Activates the window through the window manager and waits until the program sees it active, asking
// again while it does not. The manager drops a request for a window it has not taken yet, so the window
// is waited for on the screen first; xdotool is not asked to wait itself, which would hold this event loop.
bool Activate(QWidget* window) {
  if (!WaitExposed(window)) return false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    Xdotool({QStringLiteral("windowactivate"), WindowId(window)});
    if (WaitFor([&] { return window->isActiveWindow(); }, 120000)) return true;
  }
  return false;
}

// A window the program hid keeps its frame on the screen until the window manager has let go of it (its
// state no longer "Normal"); until then a wheel turn at its place goes to the frame, not to the editor.
bool LetGoByWindowManager(QWidget* window) {
  return WaitFor(
      [&] {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), WindowId(window), QStringLiteral("WM_STATE")});
        return xprop.waitForFinished() && xprop.exitCode() == 0 &&
               !xprop.readAllStandardOutput().contains("window state: Normal");
      },
      120000);
}

// Closed: hidden by the program and let go by the window manager.
bool Closed(QWidget* panel, int ms) {
  return WaitFor([&] { return panel->isHidden(); }, ms) && LetGoByWindowManager(panel);
}

// Activating the editor takes the activation from the panel, which must close.
bool ClosedByDeactivation(QWidget* panel, QWidget* editor) {
  if (!Activate(panel)) return false;
  Activate(editor);
  return Closed(panel, 10000);
}

// The screen where the panel is shown, grabbed once with it and once after it closed, must differ.
bool ShownOnScreen(const QImage& with, QWidget* panel, QWidget* editor) {
  const QRect area(editor->mapFromGlobal(panel->pos()), panel->size());
  panel->hide();
  QImage without;
  WaitFor(
      [&] {
        QCoreApplication::processEvents();
        without = GrabFromScreen(editor);
        return without.copy(area) != with.copy(area);
      },
      120000);
  return without.copy(area) != with.copy(area) && LetGoByWindowManager(panel);
}

void CtrlWheelUp() {
  Xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"), QStringLiteral("4"),
           QStringLiteral("keyup"), QStringLiteral("ctrl")});
}

void Switcher(StandInSourceView& view, const QString& dir) {
  const QStringList paths = {
      QStringLiteral("/work/demo/src/main.c"), QStringLiteral("/work/demo/src/startup.s"),
      QStringLiteral("/work/demo/include/board.h"), QStringLiteral("/work/demo/Makefile")};
  for (const QString& path : paths) view.OpenDocument(path);
  CDocTabWidget* switcher = view.switcher;
  view.ShowNextDocument();
  Expect(WaitExposed(switcher), QStringLiteral("switcher shown"));
  const QRect r = view.editor.rect();
  const QPoint centre((r.left() + r.right()) / 2 - switcher->width() / 2,
                      (r.top() + r.bottom()) / 2 - switcher->height() / 2);
  Expect(view.editor.mapFromGlobal(switcher->pos()) == centre,
         QStringLiteral("switcher centred on the editor"));
  Expect(switcher->GetFileNameLabel()->text() == QStringLiteral("board.h"),
         QStringLiteral("switcher shows the previous document: ") + switcher->GetFileNameLabel()->text());
  Expect(switcher->GetDirPathLabel()->text() == QStringLiteral("/work/demo/include/"),
         QStringLiteral("a short folder is shown whole: ") + switcher->GetDirPathLabel()->text());
  const QImage shot = GrabDrawn(&view.editor, QStringLiteral("switcher"), dir);
  Expect(ShownOnScreen(shot, switcher, &view.editor), QStringLiteral("switcher drawn over the editor"));

  // From the keyboard: Ctrl held, Tab twice, Ctrl let go picks the entry two rows further on.
  view.ShowNextDocument();
  Expect(Activate(switcher), QStringLiteral("switcher active"));
  Xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("key"), QStringLiteral("Tab"),
           QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("keyup"), QStringLiteral("ctrl")});
  const bool chosen = WaitFor([&] { return !view.opened.isEmpty(); }, 120000);
  Expect(chosen && view.opened.last() == paths.first(),
         QStringLiteral("Ctrl+Tab twice and letting go of Ctrl opens ") + view.opened.join(QLatin1Char(' ')));
  Expect(Closed(switcher, 5000), QStringLiteral("switcher closed after the choice"));

  view.ShowNextDocument();
  Expect(ClosedByDeactivation(switcher, &view.editor), QStringLiteral("switcher closed by a deactivation"));
}

void FontSize(StandInSourceView& view, const QString& dir) {
  const QPoint centre = view.editor.mapToGlobal(view.editor.rect().center());
  Xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
  CtrlWheelUp();
  Expect(WaitFor([&] { return view.panel && view.panel->isVisible(); }, 120000),
         QStringLiteral("Ctrl + wheel opens the font-size panel"));
  if (!view.panel) return;
  CFontSizeWidget* panel = view.panel;
  Expect(WaitExposed(panel), QStringLiteral("font-size panel exposed"));
  Expect(view.applied.isEmpty() && panel->GetSlider()->value() == 10,
         QStringLiteral("the opening turn changes nothing"));
  CtrlWheelUp();
  Expect(WaitFor([&] { return !view.applied.isEmpty(); }, 120000) && view.applied == QList<int>{11},
         QStringLiteral("the next turn zooms to 11"));
  const QImage shot = GrabDrawn(&view.editor, QStringLiteral("font_size"), dir);
  Expect(ShownOnScreen(shot, panel, &view.editor), QStringLiteral("font-size panel drawn over the editor"));

  CtrlWheelUp();
  Expect(WaitFor([&] { return panel->isVisible(); }, 120000), QStringLiteral("shown again"));
  Expect(Activate(panel), QStringLiteral("font-size panel active"));
  Xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
  Expect(Closed(panel, 10000), QStringLiteral("Escape closes the font-size panel"));

  CtrlWheelUp();
  Expect(WaitFor([&] { return panel->isVisible(); }, 120000), QStringLiteral("shown once more"));
  const QPoint at = view.editor.mapFromGlobal(panel->pos());
  Expect(ClosedByDeactivation(panel, &view.editor),
         QStringLiteral("font-size panel closed by a deactivation"));
  Expect(panel->GetRememberedPosition() == at, QStringLiteral("position remembered at the deactivation"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString dir = ScreenshotDir(argc, argv);
  Util_SetFont(FONT_SRC_CODE, QFont(QStringLiteral("DejaVu Sans Mono"), 10), false);
  StandInSourceView view;
  view.editor.setWindowTitle(QStringLiteral("Source stand-in"));
  view.editor.resize(900, 640);
  view.editor.move(20, 20);
  view.editor.show();
  Expect(WaitExposed(&view.editor), QStringLiteral("editor area exposed"));
  Expect(Activate(&view.editor), QStringLiteral("editor area active"));
  Switcher(view, dir);
  FontSize(view, dir);
  std::printf("%s\n", g_failures ? "FAIL" : "PASS");
  return g_failures ? 1 : 0;
}
