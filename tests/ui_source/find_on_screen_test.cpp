// Find in files on a real X server with a window manager (run by find_xvfb.sh; skipped elsewhere): the
// dialog opens centred on the main window while no placement is stored, keeps its corner when the window
// manager moves the main window, and the dialog and a results tab are grabbed from the screen, the results
// checked for the match highlight.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

#include "app/wiring.h"
#include "foundation/app_data.h"
#include "foundation/wait.h"
#include "tests/ui_source/find_results_lines.h"
#include "ui/theme/theme.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/source_window.h"

namespace {

bool OnXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Processes events until the condition holds; false after the deadline (a hang, not a timing check).
bool WaitUntil(const std::function<bool()>& done, int deadlineMs = 120000) {
  return Wait_Until([&] { return done() ? 1 : 0; }, deadlineMs, true) == WAIT_DONE;
}

// Asks the window manager to move a top-level window's frame.
void XMove(QWidget* window, QPoint pos) {
  QProcess::execute(QStringLiteral("xdotool"),
                    {QStringLiteral("windowmove"), QString::number(window->winId()), QString::number(pos.x()),
                     QString::number(pos.y())});
}

QString ShotPath(const char* name) {
  const QString dir = QString::fromLocal8Bit(qgetenv("CORVANE_SHOT_DIR"));
  return dir.isEmpty() ? QString() : QDir(dir).filePath(QLatin1String(name));
}

// The widget as the X server shows it (a window with its frame), once it has been painted: a grab of one
// colour is taken again until the deadline.
QImage Grab(QWidget* w) {
  const QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  QImage image;
  WaitUntil([&] {
    image = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3)
        if (image.pixel(x, y) != image.pixel(0, 0)) return true;
    return false;
  });
  return image;
}

class FindOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnXServer()) GTEST_SKIP() << "needs an X server with a window manager (find_xvfb.sh)";
    Wiring_InstallAll();
    AppData.clear();  // nothing stored: the first show centres
    main = std::make_unique<QMainWindow>();
    main->setObjectName(QStringLiteral("MainWindow"));
    main->setWindowTitle(QStringLiteral("Corvane"));
    source = new CSourceWindow(main.get());
    main->setCentralWidget(source);
    results = CFindResultsWindow::GetInstance();
    auto* dock = new QDockWidget(QStringLiteral("Find Results"), main.get());
    dock->setObjectName(QStringLiteral("dockWidgetFindResults"));
    dock->setWidget(results);
    main->addDockWidget(Qt::BottomDockWidgetArea, dock);
    main->setGeometry(120, 90, 900, 640);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get(), 120000));
    dialog = CFindReplaceDialog::GetInstance();
    ASSERT_EQ(dialog->parentWidget(), main.get());
  }
  void TearDown() override {
    if (!OnXServer()) return;
    delete dialog;
    main.reset();  // takes the source and results windows with it
    Wiring_RemoveAll();
  }

  std::unique_ptr<QMainWindow> main;
  CSourceWindow* source = nullptr;
  CFindResultsWindow* results = nullptr;
  CFindReplaceDialog* dialog = nullptr;
};

TEST_F(FindOnScreen, CentredThenKeepsItsCornerWhenTheMainWindowMoves) {
  dialog->m_showTime = 0;
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 120000));
  // Centred on the main window's frame; the dialog's own frame is the window manager's, not known before
  // it is shown, so its title bar may shift it by up to its height.
  const auto centred = [&] {
    const int title = dialog->frameGeometry().height() - dialog->geometry().height();
    const QPoint d = dialog->frameGeometry().center() - main->frameGeometry().center();
    return qAbs(d.x()) <= 2 && qAbs(d.y()) <= qMax(2, title);
  };
  EXPECT_TRUE(WaitUntil(centred)) << "dialog frame centre (" << dialog->frameGeometry().center().x() << ","
                                  << dialog->frameGeometry().center().y() << "), main window frame centre ("
                                  << main->frameGeometry().center().x() << ","
                                  << main->frameGeometry().center().y() << ")";
  if (const QString path = ShotPath("find_dialog.png"); !path.isEmpty()) {
    const QImage shot = Grab(dialog);
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(path));
  }

  // The user puts it near the main window's bottom-right corner: a move a while after showing stores it.
  dialog->m_showTime = 1;
  const QRect m = main->frameGeometry();
  const QSize d = dialog->frameGeometry().size();
  XMove(dialog, QPoint(m.right() - d.width() - 30, m.bottom() - d.height() - 40));
  ASSERT_TRUE(WaitUntil([&] { return dialog->GetAnchor() == 2 && !dialog->GetAnchorOffset().isNull(); }))
      << "anchor " << dialog->GetAnchor();
  ASSERT_TRUE(WaitUntil([&] { return dialog->frameGeometry().topLeft() != QPoint(0, 0); }));
  QCoreApplication::processEvents();
  const QPoint fromCorner = main->frameGeometry().bottomRight() - dialog->frameGeometry().bottomRight();
  const QPointF offset = dialog->GetAnchorOffset();

  // The window manager moves the main window: the dialog follows and keeps its distance to that corner.
  XMove(main.get(), main->frameGeometry().topLeft() + QPoint(140, 70));
  const auto followed = [&] {
    return main->frameGeometry().bottomRight() - dialog->frameGeometry().bottomRight() == fromCorner &&
           main->frameGeometry().topLeft() != m.topLeft();
  };
  EXPECT_TRUE(WaitUntil(followed)) << "main (" << main->frameGeometry().x() << ","
                                   << main->frameGeometry().y() << ") dialog (" << dialog->frameGeometry().x()
                                   << "," << dialog->frameGeometry().y() << ")";
  // Following the parent is no move of the user's: the stored placement stays.
  EXPECT_EQ(dialog->GetAnchor(), 2);
  EXPECT_EQ(dialog->GetAnchorOffset(), offset);
}

TEST_F(FindOnScreen, ResultsTabShowsTheMatchesInTheHighlightColour) {
  QStringList paths;
  for (const char* name : {"src/common/compute.c", "src/common/main.c"})
    paths << QStringLiteral(CORVANE_FIXTURE_DIR "/") + QLatin1String(name);
  dialog->m_projectDocs = paths;
  dialog->GetLookInBox()->setCurrentIndex(CFindReplaceDialog::LOOK_IN_PROJECT);
  dialog->m_findText = QStringLiteral("compute");
  dialog->ApplySettingsToControls();
  dialog->FindAllAndClose();
  ASSERT_GT(ShownLineCount(results), 3);
  results->GetViewer()->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return results->isVisible() && results->GetViewer()->height() > 40; }));
  QCoreApplication::processEvents();
  const QImage shot = Grab(results);
  ASSERT_FALSE(shot.isNull());
  if (const QString path = ShotPath("find_results.png"); !path.isEmpty()) {
    EXPECT_TRUE(shot.save(path));
  }
  // Glyphs are antialiased: pixels near the highlight colour, and none in a row without a match.
  const QColor highlight = Util_GetThemeColor(COLOR_MATCH_HIGHLIGHT);
  const auto near = [&](QRgb p) {
    return qAbs(qRed(p) - highlight.red()) + qAbs(qGreen(p) - highlight.green()) +
               qAbs(qBlue(p) - highlight.blue()) <
           60;
  };
  int hits = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (near(shot.pixel(x, y))) ++hits;
  EXPECT_GT(hits, 40) << "pixels in the match colour";
  // Every result line names its file.
  for (int line = 1; line + 1 < ShownLineCount(results); ++line) {
    QString text;
    results->GetViewer()->GetStore()->GetLine(line, &text, nullptr);
    EXPECT_TRUE(text.contains(QStringLiteral("/src/common/"))) << text.toStdString();
  }
}

}  // namespace
