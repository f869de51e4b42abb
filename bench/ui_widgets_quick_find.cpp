// One keystroke in the quick-find popup: in function mode over the generated 36,000-function program
// (c300x120 of generated_programs.h; goal under 30 ms) and in text mode over a 100,000-line document (goal
// under 100 ms). Text mode also with an expression that matches the empty text, which gives every line as
// many rows as it has characters plus one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QThread>
#include <QToolButton>
#include <memory>

#include "app/wiring.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "generated_programs.h"
#include "ui/widgets/quick_find_widget.h"

namespace {

void EnsureQuickFindApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_ui_widgets";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    Wiring_InstallAll();
    return a;
  }();
  (void)app;
}

// A C-like document of 100,000 lines, indented as code is.
QStringList Document() {
  static const QStringList lines = [] {
    QStringList out;
    out.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
      switch (i % 5) {
        case 0:
          out << QStringLiteral("static uint32_t counter_%1 = %1;").arg(i);
          break;
        case 1:
          out << QStringLiteral("uint32_t read_%1(uint32_t x) {").arg(i);
          break;
        case 2:
          out << QStringLiteral("    return x + counter_%1 * 2u;  /* count it */").arg(i - 2);
          break;
        case 3:
          out << QStringLiteral("}");
          break;
        default:
          out << QString();
      }
    }
    return out;
  }();
  return lines;
}

const QUICK_FIND_HOOKS kDocumentHooks = {
    [](bool) { return Document(); }, [] { return U32(1); }, nullptr, nullptr, nullptr,
};

// Alternates between two texts so that every iteration is a real change of the field.
void Type(CQuickFindWidget* popup, const QString& a, const QString& b, benchmark::State& state) {
  bool flip = false;
  for (auto _ : state) {
    popup->GetLineEdit()->setText(flip ? a : b);
    flip = !flip;
  }
  state.counters["rows"] = double(popup->GetModelStrings().size());
}

void BM_QuickFindFunctionKeystroke(benchmark::State& state) {
  EnsureQuickFindApp();
  static const bool opened = [] {
    const std::string elf = bench_programs::GeneratedProgram("c300x120");
    return !elf.empty() && ELFW_Open(QString::fromStdString(elf)) == 0;
  }();
  if (!opened) {
    state.SkipWithError("arm-none-eabi-gcc missing or the program did not open");
    return;
  }
  auto popup = std::make_unique<CQuickFindWidget>(QF_FUNCTION);
  popup->show();
  Type(popup.get(), QStringLiteral("u12_f1"), QStringLiteral("u12_f"), state);
}
BENCHMARK(BM_QuickFindFunctionKeystroke)->Unit(benchmark::kMillisecond);

// Argument 0: plain text; 1: the expression x*, which matches the empty text everywhere.
void BM_QuickFindTextKeystroke(benchmark::State& state) {
  EnsureQuickFindApp();
  QuickFind_SetHooks(&kDocumentHooks);
  auto popup = std::make_unique<CQuickFindWidget>(QF_TEXT);
  popup->GetButton("buttonUseRegexp")->setChecked(state.range(0) == 1);
  popup->show();
  if (state.range(0) == 1)
    Type(popup.get(), QStringLiteral("x*"), QStringLiteral("y*"), state);
  else
    Type(popup.get(), QStringLiteral("counter_4"), QStringLiteral("counter_"), state);
  popup->GetButton("buttonUseRegexp")->setChecked(false);
}
BENCHMARK(BM_QuickFindTextKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
