// What painting asks of the theme on every paint: cached pixmaps, icons, fonts and metrics.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "ui/theme/theme.h"

namespace {

// Times repeated theme lookups under one QApplication, which the first benchmark to run creates
// and the later ones share. The color roles are reset just once, with that application, so each
// benchmark calls this before it touches pixmaps or fonts.
void EnsureApp() {
  static QApplication* app = [] {
    // Qt reads the variable while QApplication is constructed, so it is set first; a non-empty
    // value from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps referring to argc and argv after the constructor returns.
    static int argc = 1;
    static char name[] = "bench_ui_framework";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    for (int role = 0; role < COLOR_ROLE_COUNT; ++role) Util_ResetThemeColor(role);
    return a;
  }();
  (void)app;
}

void BM_PixmapCacheHit(benchmark::State& state) {
  EnsureApp();
  const QString name = QStringLiteral("arrow-pc.png");
  // Takes the first load out of the timed loop.
  Util_GetPixmap(name, 1);
  for (auto _ : state) benchmark::DoNotOptimize(Util_GetPixmap(name, 1));
}
BENCHMARK(BM_PixmapCacheHit);

void BM_TintedArrowRebuild(benchmark::State& state) {
  EnsureApp();
  int i = 0;
  for (auto _ : state) {
    // The hue differs from the previous pass's: i = 359 gives 359, i = 360 wraps to 0.
    Util_SetThemeColor(COLOR_PC_ACTIVE, QColor::fromHsv(i++ % 360, 200, 220), false);
    benchmark::DoNotOptimize(Util_GetPixmap(QStringLiteral("arrow-pc.png"), 1));
  }
}
BENCHMARK(BM_TintedArrowRebuild);

void BM_IconCacheHit(benchmark::State& state) {
  EnsureApp();
  const QString name = QStringLiteral("document-text.png");
  Util_GetIcon(name);
  for (auto _ : state) benchmark::DoNotOptimize(Util_GetIcon(name));
}
BENCHMARK(BM_IconCacheHit);

void BM_TextWidthAndLineHeight(benchmark::State& state) {
  EnsureApp();
  const QString text = QStringLiteral("0x20000F3C  uxTaskGetNumberOfTasks");
  for (auto _ : state) {
    // One iteration covers both calls, so the reported time is their sum.
    benchmark::DoNotOptimize(Util_GetTextWidth(FONT_ITEM_VALUE, text));
    benchmark::DoNotOptimize(Util_GetFontLineHeight(FONT_ITEM_NAME));
  }
}
BENCHMARK(BM_TextWidthAndLineHeight);

void BM_CurrentFontDerived(benchmark::State& state) {
  EnsureApp();
  for (auto _ : state) benchmark::DoNotOptimize(Util_GetCurrentFont(FONT_LINE_NUMBERS));
}
BENCHMARK(BM_CurrentFontDerived);

}  // namespace
