// Find All over a generated C file of 100,000 lines, open in the source window: a literal and a regular
// expression, each into a new find results tab; beside them grep -n on the same file, the goal's measure
// (Find All within three times grep).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/wiring.h"
#include "tests/ui_source/find_results_lines.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/source_window.h"

namespace {

void EnsureFindApp() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_ui_source_find";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

QString WriteSearchedFile(const QTemporaryDir& dir) {
  QByteArray text;
  text.reserve(100000 * 48);
  for (int i = 0; i < 100000; ++i)
    text += "    total = mix_value(total, value_" + QByteArray::number(i) + ");\n";
  const QString path = dir.filePath(QStringLiteral("searched.c"));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
  return path;
}

// Arguments: 0 literal, 1 regular expression.
void BM_FindAll(benchmark::State& state) {
  EnsureFindApp();
  Wiring_InstallAll();
  QTemporaryDir dir;
  const QString path = WriteSearchedFile(dir);
  CSourceWindow window;
  window.Open(path);
  CFindReplaceDialog* dialog = CFindReplaceDialog::GetInstance();
  dialog->m_openDocs = {path};
  dialog->m_lookIn = CFindReplaceDialog::LOOK_IN_OPEN_DOCS;
  const bool regexp = state.range(0) == 1;
  dialog->m_findText = regexp ? QStringLiteral("value_[0-9]*7\\)") : QStringLiteral("value_4");
  if (regexp) dialog->findChild<QObject*>(QStringLiteral("checkBoxUseRegexp"))->setProperty("checked", true);
  // As the command leaves it: the find-what box holds the text.
  dialog->ApplySettingsToControls();
  for (auto _ : state) {
    dialog->FindAll();
    state.PauseTiming();
    if (ShownLineCount(CFindResultsWindow::GetInstance()) < 3) state.SkipWithError("nothing found");
    CFindResultsWindow::GetInstance()->Clear();
    state.ResumeTiming();
  }
  if (regexp) dialog->findChild<QObject*>(QStringLiteral("checkBoxUseRegexp"))->setProperty("checked", false);
  delete CFindResultsWindow::GetInstance();
  delete dialog;
}
BENCHMARK(BM_FindAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// grep -n of the same texts on the same file, process start included.
void BM_GrepBaseline(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = WriteSearchedFile(dir);
  const QStringList args = state.range(0) == 1
                               ? QStringList{QStringLiteral("-n"), QStringLiteral("-i"), QStringLiteral("-E"),
                                             QStringLiteral("value_[0-9]*7\\)"), path}
                               : QStringList{QStringLiteral("-n"), QStringLiteral("-i"), QStringLiteral("-F"),
                                             QStringLiteral("value_4"), path};
  for (auto _ : state) {
    QProcess grep;
    grep.start(QStringLiteral("grep"), args);
    grep.waitForFinished(-1);
    benchmark::DoNotOptimize(grep.readAllStandardOutput().size());
  }
}
BENCHMARK(BM_GrepBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
