// One keystroke in the device filter of the device selection over 10,000 devices: the line edit's live
// change re-runs filtering and sorting of the whole table and scrolls to the current device. Goal: under 30
// ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdio>
#include <cstring>
#include <vector>

#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/settings/util_filter_header.h"

namespace {

std::vector<DEVICE_TABLE_ENTRY> MakeTable(int count) {
  static const char* const makers[] = {"ST", "Corvane", "NXP", "Unspecified", "Acme", "ACME", "Microchip"};
  static const unsigned cores[] = {0x0E0000FF, 0x060000FF, 0x0E0200FF, 0x13FFFFFF, 0x0E0100FF, 0x030000FF};
  std::vector<DEVICE_TABLE_ENTRY> table(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    DEVICE_TABLE_ENTRY& e = table[static_cast<size_t>(i)];
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.Name, sizeof e.Name, "%s%05dF%d", i % 3 ? "STM32H7" : "CVSIM-M", (i * 7919) % 100000,
                  i % 10);
    std::snprintf(e.Manufacturer, sizeof e.Manufacturer, "%s", makers[i % 7]);
    e.CoreId = cores[i % 6];
    e.FlashSize = (1u << (10 + i % 20));
    std::snprintf(e.FlashSizeText, sizeof e.FlashSizeText, "%u KB", e.FlashSize >> 10);
  }
  return table;
}

void BM_DeviceFilterKeystroke(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_ui_device_selection";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  const std::vector<DEVICE_TABLE_ENTRY> table = MakeTable(static_cast<int>(state.range(0)));
  CDeviceSelectionDialog dialog(nullptr, table.data(), static_cast<int>(table.size()));
  dialog.SelectDevice(0);
  auto* filter = qobject_cast<QLineEdit*>(dialog.GetFilterHeader()->GetEditor(1));
  if (!filter) {
    state.SkipWithError("no line edit on the device column");
    return;
  }
  // Alternating between one and two typed characters: each keystroke filters the whole table anew.
  bool longer = false;
  int shown = 0;
  for (auto _ : state) {
    filter->setText(longer ? QStringLiteral("st") : QStringLiteral("s"));
    longer = !longer;
    shown = dialog.GetTableView()->model()->rowCount();
  }
  state.counters["shown"] = shown;
}
BENCHMARK(BM_DeviceFilterKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
