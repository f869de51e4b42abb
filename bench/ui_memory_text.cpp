// The hex editor's line text: one 64-byte line of 1-byte and of 4-byte items into a buffer of the layout's
// length, all bytes valid and printable. BM_FullRepaint: every line of a 1920 x 1080 editor (offscreen)
// painted into the viewport's pixmap, over a page of a host that answers every byte. BM_WheelNotch: one wheel
// notch on that editor as the user's reaches it: the wheel event through the event loop to the window, and
// the repaint that follows into the window's backing store, also from the event loop.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QWheelEvent>
#include <QWindow>
#include <memory>
#include <vector>

#include "ui/windows/memory/hex_editor.h"
#include "ui/windows/memory/hex_editor_text.h"

namespace {

void BM_FormatLine(benchmark::State& state) {
  HEX_EDITOR_LAYOUT layout;
  layout.AddrSize = 4;
  layout.ItemSize = static_cast<U32>(state.range(0));
  layout.BytesPerLine = 64;
  std::vector<U8> bytes(64), statuses(64, HEX_BYTE_VALID);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<U8>(0x20 + i);
  std::vector<char> text(layout.LineTextLength());
  for (auto _ : state) {
    char* end = layout.FormatLine(text.data(), text.data() + text.size(), 0x20000000, 64, bytes.data(),
                                  statuses.data());
    benchmark::DoNotOptimize(end);
  }
}
BENCHMARK(BM_FormatLine)->ArgName("B")->Arg(1)->Arg(4);

// An editor of 1920 x 1080 pixels over memory that reads as its address, shown at 0x20000000.
std::unique_ptr<CHexEditor> ShownEditor() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_ui_memory";
  static char* argv[] = {name, nullptr};
  // The memory window's benchmarks of this program may have made it first.
  static QApplication* app =
      qobject_cast<QApplication*>(QCoreApplication::instance()) ? nullptr : new QApplication(argc, argv);
  (void)app;
  CHexEditorHostApi host;
  host.ReadMem = [](const HEX_MEM_REQUEST& r, U8* data, U8* status) {
    for (U64 i = 0; i < r.Length; ++i) {
      data[i] = static_cast<U8>(r.Address + i);
      status[i] = HEX_BYTE_VALID;
    }
    return 0;
  };
  host.SaveSettings = [](const QString&, const QStringList&, const QVariantList&) { return 0; };
  host.LoadSettings = [](const QString&, const QStringList&, QVariantList&) { return 0; };
  auto editor = std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 1"), host);
  editor->SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
  editor->resize(1920, 1080);
  editor->show();
  editor->SetViewStart(0x20000000);
  // Shown and painted once, so that what follows finds its pixels in the window.
  for (int i = 0; i < 100000 && !(editor->windowHandle() && editor->windowHandle()->isExposed()); ++i)
    QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  return editor;
}

void BM_FullRepaint(benchmark::State& state) {
  auto editor = ShownEditor();
  QWidget* viewport = editor->GetTextEditor()->viewport();
  QPixmap pixmap(viewport->size());
  for (auto _ : state) {
    editor->MarkAllLinesDirty();
    viewport->render(&pixmap);
  }
  state.counters["lines"] = editor->GetVisibleLines();
  state.counters["bytes_per_line"] = editor->GetBytesPerLine();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// One wheel notch as the user turns it: the event posted to the window, which hands it to the line area; the
// platform's lines (three), the page cache shifted and read again; then the event loop runs until the paint
// that follows has been done. Notches alternate in direction so that the view stays put. The CPU time is the
// process's, so that any work of the toolkit's own threads counts.
void BM_WheelNotch(benchmark::State& state) {
  auto editor = ShownEditor();
  QWidget* viewport = editor->GetTextEditor()->viewport();
  QWindow* window = editor->windowHandle();
  const QPointF at = viewport->mapTo(editor.get(), QPointF(5, 5));
  bool painted = true;
  const auto turn = [&](int delta) {
    const U64 before = editor->GetPaintedBandCount();
    QCoreApplication::postEvent(
        window, new QWheelEvent(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                                Qt::NoModifier, Qt::NoScrollPhase, false));
    for (int i = 0; i < 100000 && editor->GetPaintedBandCount() == before; ++i)
      QCoreApplication::processEvents();
    painted = painted && editor->GetPaintedBandCount() != before;
  };
  const U64 start = editor->GetViewStart();
  turn(120);
  state.counters["lines_per_notch"] =
      double(start - std::min(start, editor->GetViewStart())) / std::max<U32>(1, editor->GetBytesPerLine());
  turn(-120);
  int n = 0;
  const U64 bands = editor->GetPaintedBandCount();
  for (auto _ : state) turn((n++ & 1) ? -120 : 120);
  if (!painted) state.SkipWithError("a notch was not painted");
  state.counters["lines_painted_per_notch"] = double(editor->GetPaintedBandCount() - bands) / std::max(1, n);
  state.counters["lines"] = editor->GetVisibleLines();
}
BENCHMARK(BM_WheelNotch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
