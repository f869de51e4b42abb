// What the source view's panels cost every other event of the program: each panel filters every event of
// the application while it exists. An event delivered to a plain object with no panel, with the switcher
// and the font-size panel hidden, and with both shown; a mouse move over another widget the same way.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <memory>

#include "ui/widgets/doc_tab_widget.h"
#include "ui/widgets/font_size_widget.h"

namespace {

void EnsureApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_ui_widgets";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

struct Panels {
  explicit Panels(int panels, QWidget* editor) {
    if (panels == 0) return;
    switcher = std::make_unique<CDocTabWidget>(editor);
    switcher->SetupAsPanel();
    fontSize = std::make_unique<CFontSizeWidget>(editor);
    fontSize->SetupAsPanel();
    if (panels == 2) {
      switcher->show();
      fontSize->show();
    }
  }
  std::unique_ptr<CDocTabWidget> switcher;
  std::unique_ptr<CFontSizeWidget> fontSize;
};

// Argument: 0 no panel, 1 both panels hidden, 2 both shown.
void BM_PlainEvent(benchmark::State& state) {
  EnsureApp();
  QWidget editor;
  Panels panels(int(state.range(0)), &editor);
  QObject receiver;
  QEvent event(QEvent::User);
  for (auto _ : state) QCoreApplication::sendEvent(&receiver, &event);
}
BENCHMARK(BM_PlainEvent)->Arg(0)->Arg(1)->Arg(2);

void BM_MouseMoveElsewhere(benchmark::State& state) {
  EnsureApp();
  QWidget editor;
  editor.resize(400, 300);
  Panels panels(int(state.range(0)), &editor);
  QWidget other;
  other.resize(100, 100);
  QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  for (auto _ : state) QCoreApplication::sendEvent(&other, &move);
}
BENCHMARK(BM_MouseMoveElsewhere)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
