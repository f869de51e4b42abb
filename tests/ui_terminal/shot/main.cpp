// The terminal on screen under Xvfb: demo output, one line in two colours (plain and error), and the
// context menu with its end-of-line submenu open; pixels of the two-colour line sampled, the menus grabbed.
//
//   terminal_shot [--screenshot FILE]      (exit status 1 when a check fails)
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/console/terminal_window.h"

namespace {

int g_failures = 0;

void Check(bool ok, const QString& what) {
  std::printf("%s  %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
  if (!ok) ++g_failures;
}

bool Holds(const QImage& image, const QRect& rect, QRgb color) {
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFFu) == (color & 0xFFFFFFu)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  Msg_InitCatalogue();
  QString shotPath;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--screenshot") shotPath = QString::fromLocal8Bit(argv[i + 1]);

  // The blocks that give whole pixels of a colour are control characters to the default filter.
  SysVar_SetValue(SysVar_GetInfo(PREF_TERMINAL_NO_CONTROL_CHARS), 0);
  CTerminalWindow* terminal = CTerminalWindow::GetInstance();
  terminal->resize(640, 360);
  terminal->move(20, 20);
  terminal->show();
  if (!QTest::qWaitForWindowExposed(terminal, 120000)) {
    std::printf("FAIL  the window is not exposed\n");
    return 1;
  }
  // What the demo program prints, in the pieces KVX reads deliver.
  for (const char* text :
       {"demo: started\n", "T=25.31 avg=25.02 n=1", "2\n", "T=26.04 avg=25.40 n=13\n", "tick 0\ntick 1\n"})
    terminal->AddText(QLatin1String(text));
  const QString ink = QString(6, QChar(0x2588));  // full blocks: whole pixels in the range's colour
  terminal->AddText(ink + QStringLiteral(" plain "));
  terminal->AddErrorText(ink + QStringLiteral(" error\n"));
  // The cursor's line is highlighted: it goes below the line sampled.
  terminal->AddText(QStringLiteral("> "));
  QCoreApplication::processEvents();

  CTextViewer* viewer = terminal->GetViewer();
  const QImage canvas = viewer->GetCanvas()->grab().toImage();
  const int h = viewer->GetLineHeight();
  const int row = 5;  // the two-colour line
  const QFontMetrics metrics(Util_GetFont(FONT_APP_MONO));
  const int plainEnd = viewer->GetLeftOffset() + metrics.horizontalAdvance(ink + QStringLiteral(" plain "));
  const QRgb error = Util_GetThemeColor(COLOR_LOGGING_ERROR).rgb();
  Check(QStringList(terminal->GetText().split(u'\n')).value(row) ==
            ink + QStringLiteral(" plain ") + ink + QStringLiteral(" error"),
        QStringLiteral("the two pieces form one line"));
  Check(!Holds(canvas, QRect(0, row * h, plainEnd - 1, h), error),
        QStringLiteral("the plain piece is not in the error colour"));
  Check(Holds(canvas, QRect(plainEnd, row * h, canvas.width() - plainEnd, h), error),
        QStringLiteral("the error piece is in the error colour"));

  // The context menu on the canvas, with the end-of-line submenu open.
  QMenu* menu = terminal->BuildContextMenu();
  const QPoint at = viewer->GetCanvas()->mapToGlobal(QPoint(330, 10));
  menu->popup(at);
  QTest::qWait(100);
  QMenu* eol = nullptr;
  QAction* eolEntry = nullptr;
  for (QAction* action : menu->actions())
    if (action->menu()) eol = action->menu(), eolEntry = action;
  Check(eol != nullptr, QStringLiteral("the menu has the end-of-line submenu"));
  if (eol) {
    menu->setActiveAction(eolEntry);
    eol->popup(menu->mapToGlobal(menu->actionGeometry(eolEntry).topRight()));
    QTest::qWait(200);
    Check(menu->isVisible() && eol->isVisible(), QStringLiteral("menu and submenu are open"));
    QStringList checked;
    for (QAction* entry : eol->actions())
      if (entry->isChecked()) checked << entry->text();
    Check(eol->actions().size() == 4 && checked == QStringList{QStringLiteral("Unix format (LF)")},
          QStringLiteral("four line ends, the default checked"));
  }
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  if (!shotPath.isEmpty()) screen.save(shotPath);
  Check(menu->isVisible() && Holds(screen, menu->geometry(), menu->palette().color(QPalette::Window).rgb()),
        QStringLiteral("the menu is on the screen"));
  if (eol) eol->hide();
  menu->hide();
  delete menu;
  delete terminal;
  return g_failures ? 1 : 0;
}
