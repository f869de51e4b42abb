// The plot harness on the screen under Xvfb: each scene's pane grabbed from the screen at 800 x 300 pixels,
// its pixels sampled against the mapping of the source values, the grabs written with --screenshots DIR.
#include <QApplication>
#include <QScreen>

#include "plot_scenes.h"
#include "screen_grab.h"

namespace {

QFont GalleryFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"), 9);
  font.setStyleHint(QFont::Monospace);
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qputenv("QT_LOGGING_RULES", "default.debug=false");
  const QString dir = ScreenshotDir(argc, argv);
  InstallSyntheticSources();
  const SceneGrab grab = [&](PlotHarness& h, int pane, const QString& name) {
    CGraphPainter* painter = h.painter(pane);
    painter->repaint();
    QImage image;
    WaitFor(
        [&] {
          QCoreApplication::processEvents();
          const QPoint at = painter->mapToGlobal(QPoint(0, 0));
          image =
              painter->screen()->grabWindow(0, at.x(), at.y(), painter->width(), painter->height()).toImage();
          return Colours(image) > 3;
        },
        120000);
    Expect(image.size() == QSize(HARNESS_PANE_WIDTH, HARNESS_PANE_HEIGHT),
           name + QStringLiteral(": grabbed %1 x %2").arg(image.width()).arg(image.height()));
    if (!dir.isEmpty()) image.save(QDir(dir).filePath(name + ".png"));
    return image;
  };
  const auto run = [&](int panes, SceneChecks (*scene)(PlotHarness&, const SceneGrab&)) {
    ResetSyntheticPanes(1);
    PlotHarness h(panes, GalleryFont());
    h.move(20, 20);
    h.show();
    Expect(WaitExposed(&h), QStringLiteral("harness with %1 pane(s) exposed").arg(panes));
    for (const SCENE_CHECK& check : scene(h, grab)) Expect(check.Ok, check.What);
  };
  run(1, SceneGraphLines);
  run(1, ScenePoints);
  run(2, SceneMarkers);
  std::printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
