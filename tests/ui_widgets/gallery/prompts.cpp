// The prompt gallery: each of the message box's twelve ready-made prompts is opened over a main window,
// grabbed from the screen once it is drawn, checked not blank, and its message read back from the box's
// widget tree and compared with the expected text; then it is answered with Escape. With --screenshot
// FILE the twelve grabs are put side by side into one picture. Exit code 0 when every check passes.
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "tests/ui_widgets/screen_grab.h"
#include "ui/widgets/message_box.h"

namespace {

// One prompt to try. Calling open shows the box and does not come back until it has been answered;
// the return value is the box's result code.
struct PROMPT {
  const char* name;
  std::function<int()> open;
  QString text;  // the message the box must show
};

struct GRAB {
  QString name;
  QImage image;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString screenshot = OptionValue(argc, argv, "--screenshot");

  SysVar_ResetToDefaults();
  // AskStopDebugging and InformBreakSymbolMissing take no arguments, so the symbol name in the
  // latter's expected message has to come from this variable. The reset before it drops other
  // values first, so the order of the two calls matters.
  SysVar_ParseValue(SysVar_GetInfo(int(VAR_BREAK_AT_THIS_SYMBOL)), "Reset_Handler", false);

  QMainWindow window;
  window.setObjectName(QStringLiteral("MainWindow"));
  window.setWindowTitle(QStringLiteral("Prompt gallery"));
  window.resize(900, 600);
  window.move(10, 10);
  window.show();

  // Only the last prompt uses this head; its file name line is appended there. The words "open a
  // file for reading" come back from the third argument of that call.
  const QString semihostHead = QStringLiteral(
      "The target application tries to open a file for reading.\nThis is potentially insecure and could harm "
      "your host system.\n\nDo you want to perform this operation?\n\n");
  const QList<PROMPT> prompts = {
      {"ShowInfo", [] { return CMessageBox::ShowInfo("Export", "Exported 1,024 rows."); },
       QStringLiteral("Exported 1,024 rows.")},
      {"AskClearSamplingData", [] { return CMessageBox::AskClearSamplingData(); },
       QStringLiteral("This action requires sampling data to be cleared. Continue?")},
      {"InformNotEditableWhileDebugging",
       [] { return CMessageBox::InformNotEditableWhileDebugging("Target Interface"); },
       QStringLiteral("This setting cannot be edited while debugging")},
      {"AskStopDebugging", [] { return CMessageBox::AskStopDebugging(); },
       QStringLiteral("Close this Session?")},
      {"AskSaveDocument", [] { return CMessageBox::AskSaveDocument("main.c"); },
       QStringLiteral("main.c is modified. Save changes?")},
      {"AskSaveModifiedDocuments",
       [] {
         return CMessageBox::AskSaveModifiedDocuments({"main.c", "startup.s", "board.h"});
       },
       QStringLiteral(
           "The following documents are modified:\n\nmain.c\nstartup.s\nboard.h\n\nSave all changes "
           "before closing?")},
      {"AskOverwriteFile", [] { return CMessageBox::AskOverwriteFile("Corvane_Call_Stack.csv"); },
       QStringLiteral("Corvane_Call_Stack.csv already exists.\nDo you want to replace it?")},
      {"AskReloadDocument", [] { return CMessageBox::AskReloadDocument("/work/src/main.c", true); },
       QStringLiteral("/work/src/main.c\n\nThis document has been modified within Corvane and has also been "
                      "modified externally.\n\nDo you want Corvane to reload this document?")},
      {"ShowUtilError", [] { return CMessageBox::ShowUtilError("Checksum mismatch at 0x08000400", 1); },
       QStringLiteral("Checksum mismatch at 0x08000400\n\nStop the debug session?")},
      {"InformBreakSymbolMissing", [] { return CMessageBox::InformBreakSymbolMissing(); },
       QStringLiteral("Symbol Reset_Handler is unknown. Program halts at first instruction.")},
      {"AskClear", [] { return CMessageBox::AskClear("Clear All", "Breakpoints"); },
       QStringLiteral("Clear all Breakpoints? ")},
      {"AskUnsafeSemihostingOp",
       [] {
         return CMessageBox::AskUnsafeSemihostingOp("/tmp/log.txt", "", "open a file for reading", nullptr);
       },
       semihostHead + QStringLiteral("Filename: /tmp/log.txt")},
  };

  int failures = 0;
  // A failed check is counted and printed but does not stop the run, so one bad prompt still lets
  // the others be tried. The count decides the exit code.
  const auto expect = [&](bool ok, const QString& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    if (!ok) ++failures;
  };
  expect(WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 120000),
         QStringLiteral("main window exposed"));

  QList<GRAB> grabs;
  for (const PROMPT& prompt : prompts) {
    const QString name = QLatin1String(prompt.name);
    bool seen = false;
    // The timer has to be running before open is called, because open blocks until the box is
    // answered and the ticks arrive while it waits. Being local to the loop body, the timer is
    // gone before the next prompt starts.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
      // A box that is not on screen yet is left alone, and the next tick, 5 ms later, looks again.
      // The seen flag together with stop() keeps the work below to one run per prompt, even if
      // events are handled during the wait for the picture.
      if (!box || seen || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
      seen = true;
      driver.stop();
      // The text as the widget tree holds it.
      auto* label = box->findChild<QLabel*>(QStringLiteral("labelMessage"));
      expect(label && label->text() == prompt.text,
             name + QStringLiteral(": message read from the widget tree"));
      // The picture, once drawn: more than a handful of colours (icon, text, buttons, frame).
      QImage image;
      // Each attempt replaces image, so the size and colour count reported below belong to the
      // last grab, also when the wait runs out.
      const bool drawn = WaitFor(
          [&] {
            image = GrabFromScreen(box);
            return Colours(image) > 16;
          },
          120000);
      expect(drawn, name + QStringLiteral(": grabbed %1 x %2, %3 colours")
                               .arg(image.width())
                               .arg(image.height())
                               .arg(Colours(image)));
      // The grab is kept even when the colour check failed, so the sheet shows what was on screen
      // and the final count tells only how many boxes appeared.
      grabs.append({name, image});
      // Escape goes straight to the box rather than to whatever has the focus. It is what lets the
      // blocked open call return.
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(box, &escape);
    });
    driver.start(5);
    const int result = prompt.open();
    // Each prompt must give 2 for Escape, whichever buttons it offers.
    expect(seen && result == 2, name + QStringLiteral(": shown and closed with Escape (%1)").arg(result));
  }

  if (!screenshot.isEmpty()) {
    const int columns = 3;
    int cellW = 0, cellH = 0;
    // Cells share one size, taken from the widest and the tallest grab; the extra 20 pixels hold
    // the name above the picture.
    for (const GRAB& g : grabs) {
      cellW = qMax(cellW, g.image.width());
      cellH = qMax(cellH, g.image.height() + 20);
    }
    // Rounds up to whole rows: 12 grabs give (12 + 2) / 3 = 4 rows, and 13 would give 5. With no
    // grabs it is 0, and qMax then keeps the sheet at 1 x 1, so the painter still has a valid
    // image.
    const int rows = (int(grabs.size()) + columns - 1) / columns;
    QImage sheet(qMax(1, columns * (cellW + 10)), qMax(1, rows * (cellH + 10)), QImage::Format_RGB32);
    sheet.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    for (int i = 0; i < grabs.size(); ++i) {
      // Fills row by row with a margin of 5. Grab 4 lands in column 1 of row 1, at x = cellW + 15
      // and y = cellH + 15.
      const QPoint at((i % columns) * (cellW + 10) + 5, (i / columns) * (cellH + 10) + 5);
      painter.drawText(at + QPoint(0, 14), grabs[i].name);
      painter.drawImage(at + QPoint(0, 20), grabs[i].image);
    }
    // Painting has to be finished before the sheet is read for saving.
    painter.end();
    expect(sheet.save(screenshot), QStringLiteral("gallery saved to %1").arg(screenshot));
  }
  expect(grabs.size() == 12, QStringLiteral("%1 prompts grabbed").arg(grabs.size()));
  return failures == 0 ? 0 : 1;
}
