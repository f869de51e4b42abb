// The source editor's costs on a generated C file of 100,000 lines: showing it (rows and the tokenizer's
// start states), painting one page at a time while scrolling it from top to bottom (the spans of every page
// are built on its first paint), the tokenizer's rate over the file's lines, and one edit key (a letter
// typed, then taken back with Backspace), after which every row is rebuilt from the edit buffer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <memory>

#include "ui/theme/theme.h"
#include "ui/widgets/src_tokenizer.h"
#include "ui/windows/source/source_editor.h"

namespace {

void EnsureApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_ui_source";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

// Functions of about 20 lines with comments (some of them block comments over several lines), strings,
// directives and keywords, like a generated table-driven source.
const QString& GeneratedFile() {
  static const QString text = [] {
    QString s;
    s.reserve(100000 * 40);
    s += QStringLiteral("#include <stdint.h>\n#include \"board.h\"\n");
    int line = 2;
    for (int f = 0; line < 100000; ++f) {
      const QString n = QString::number(f);
      const QString body = QStringLiteral(
                               "/* step %1: scales the input\n"
                               " * and accumulates it */\n"
                               "static uint32_t step_%1(const uint32_t* table, int count) {\n"
                               "  uint32_t acc = 0x%1u; // seed\n"
                               "  for (int i = 0; i < count; ++i) {\n"
                               "    if (table[i] & 1u)\n"
                               "      acc += table[i] * 3u;\n"
                               "    else\n"
                               "      acc ^= (table[i] >> 2) | 'x';\n"
                               "  }\n"
                               "#ifdef TRACE_%1\n"
                               "  trace(\"step_%1 %d\\n\", acc);\n"
                               "#endif\n"
                               "  switch (acc & 3u) {\n"
                               "    case 0: return acc;\n"
                               "    default: break;\n"
                               "  }\n"
                               "  return acc + sizeof(table);\n"
                               "}\n"
                               "\n")
                               .arg(n);
      s += body;
      line += 20;
    }
    return s;
  }();
  return text;
}

struct Owner {
  Owner() {
    EnsureApp();
    widget = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(widget.get());
    grid->setContentsMargins(0, 0, 0, 0);
    editor = new CSourceEditor(widget.get());
    vBar = new QScrollBar(Qt::Vertical, widget.get());
    hBar = new QScrollBar(Qt::Horizontal, widget.get());
    grid->addWidget(editor, 0, 0);
    grid->addWidget(vBar, 0, 1);
    grid->addWidget(hBar, 1, 0);
    editor->SetScrollBars(vBar, hBar);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    Util_SetFont(FONT_SRC_CODE, font, false);
    Util_SetFont(FONT_LINE_NUMBERS, font, false);
    editor->OnFontChanged(Util_GetFont(FONT_SRC_CODE));
    widget->resize(1000, 900);
    widget->show();
    QCoreApplication::processEvents();
  }
  std::unique_ptr<QWidget> widget;
  CSourceEditor* editor;
  QScrollBar* vBar;
  QScrollBar* hBar;
};

void BM_SetDocument(benchmark::State& state) {
  Owner owner;
  const QString& text = GeneratedFile();
  for (auto _ : state) {
    owner.editor->SetDocument(text, QStringLiteral("generated.c"));
    benchmark::DoNotOptimize(owner.editor->GetRowCount());
  }
  state.counters["lines"] = owner.editor->GetRowCount();
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_SetDocument)->Unit(benchmark::kMillisecond);

// One page painted per iteration, scrolling down a page each time and starting over at the end (with the
// document shown again, so that every page is painted with its spans built afresh).
void BM_PaintPageScrolling(benchmark::State& state) {
  Owner owner;
  owner.editor->SetDocument(GeneratedFile(), QStringLiteral("generated.c"));
  QWidget* canvas = owner.editor->GetCanvas();
  QImage image(canvas->size(), QImage::Format_RGB32);
  owner.editor->UpdateScrollRanges();
  const int page = std::max(owner.editor->GetVisibleRowCount() - 1, 1);
  int top = 0;
  for (auto _ : state) {
    if (top > owner.vBar->maximum()) {
      state.PauseTiming();
      owner.editor->SetDocument(GeneratedFile(), QStringLiteral("generated.c"));
      top = 0;
      state.ResumeTiming();
    }
    owner.vBar->setValue(top);
    canvas->render(&image);
    top += page;
  }
  state.counters["rows/page"] = owner.editor->GetVisibleRowCount();
}
BENCHMARK(BM_PaintPageScrolling)->Unit(benchmark::kMicrosecond);

// Goal: under 30 ms per key.
void BM_EditKey(benchmark::State& state) {
  Owner owner;
  owner.editor->SetDocument(GeneratedFile(), QStringLiteral("/tmp/generated.c"));
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
  QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  // The buffer is made by the first key, outside the timing.
  owner.editor->OnKeyPressed(&letter);
  owner.editor->OnKeyPressed(&backspace);
  bool typed = false;
  for (auto _ : state) {
    owner.editor->OnKeyPressed(typed ? &backspace : &letter);
    typed = !typed;
    benchmark::DoNotOptimize(owner.editor->GetRowCount());
  }
  state.counters["lines"] = owner.editor->GetRowCount();
}
BENCHMARK(BM_EditKey)->Unit(benchmark::kMillisecond);

void BM_TokenizeLines(benchmark::State& state) {
  EnsureApp();
  const QStringList lines = GeneratedFile().split(QLatin1Char('\n'));
  QList<SRC_SPAN> spans;
  QList<int> kinds;
  qint64 characters = 0;
  for (const QString& l : lines) characters += l.size() + 1;
  for (auto _ : state) {
    int carried = 0;
    for (const QString& l : lines) {
      SrcTokenizer_TokenizeLine(SM_C, 0, l, &spans, &kinds, &carried);
      benchmark::DoNotOptimize(spans.size());
    }
  }
  // One byte per character: the tokenizer scans the 8-bit form.
  state.SetBytesProcessed(state.iterations() * characters);
}
BENCHMARK(BM_TokenizeLines)->Unit(benchmark::kMillisecond);

}  // namespace
