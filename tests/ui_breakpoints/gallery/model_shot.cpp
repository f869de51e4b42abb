// The breakpoints model in a tree view on screen, over the probe thread's tables (unconnected, so they take
// the entries as given) for cm4_o2: a source breakpoint on a line that begins three times, with its three
// address breakpoints as children, one of them disabled (a partial box); a data breakpoint; a start and a
// stop tracepoint. Grabbed from the screen under Xvfb and checked: the rows, the boxes as the model states
// them, and the three box pictures (partial, checked, unchecked) told apart. With --screenshot FILE the
// grab is saved.
#include <QApplication>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <cstring>

#include "app/wiring.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "target/device.h"
#include "tests/ui_widgets/screen_grab.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/item_roles.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"

namespace {

bool SysVars(I32, I64*) { return false; }

// The pixels of a row's check box cell, for comparing pictures.
QImage BoxPixels(const QImage& shot, const QRect& cell) {
  return shot.copy(cell.left(), cell.top(), 22, cell.height());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  App_GuiThreadId = QThread::currentThreadId();
  const QString screenshot = OptionValue(argc, argv, "--screenshot");
  Wiring_InstallAll();
  static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
  App_SetHooks(&hooks);
  CORE_PLUGIN_CONFIG config;
  memset(&config, 0, sizeof config);
  CorePlugin_FillConfig(0x0E000001, &config);
  Expect(CorePlugin_Init(&config) == 0, QStringLiteral("the Arm core support plug-in loads"));
  Expect(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o2.elf")) == 0,
         QStringLiteral("cm4_o2 opens"));

  CDevice* dev = CDevice::GetInstance();
  const CSrcLoc line = CSrcLoc::FromText(QStringLiteral("mem.c:39"), false);
  QList<U64> starts;
  for (U64 a : ELFW_GetSrcLocAddrs(line))
    if (ELFW_IsLineStartAddr(a)) starts.append(a);
  Expect(starts.size() == 3, QStringLiteral("mem.c:39 begins three times"));
  for (qsizetype i = 0; i < starts.size(); ++i)
    dev->SetBreakpoint(starts[i], i == 1 ? BP_STATE_DISABLED : BP_STATE_ON, BP_TYPE_HARD);
  CWatchpoint wp;
  CWatchpoint::FromArgList({QStringLiteral("0x20000100"), QStringLiteral("FF"), QStringLiteral("Read/Write"),
                            QStringLiteral("4"), QStringLiteral("1234"), QStringLiteral("FF")},
                           &wp);
  wp.State = BP_STATE_ON;
  WP entry = wp.ToWP();
  dev->SetWatchpoint(entry);
  for (U8 op : {TP_OP_START_TRACE, TP_OP_STOP_TRACE}) {
    TP tp = TP_FromLocationText(
        op, op == TP_OP_START_TRACE ? QStringLiteral("mem.c:41") : QStringLiteral("mem.c:44"));
    tp.State = BP_STATE_ON;
    dev->SetTracepoint(tp);
  }

  CTreeView view(nullptr, true);
  auto* model = new CBreakpointsDataModel(&view);
  view.setModel(model);
  model->SetSourceBreakpoint(line, BP_STATE_ON, BP_TYPE_HARD);
  model->Rebuild();
  view.expandAll();
  view.setWindowTitle(QStringLiteral("Break & Tracepoints"));
  view.resize(720, 260);
  view.show();
  if (!WaitExposed(&view)) {
    std::fprintf(stderr, "FAIL the view never came on screen\n");
    return 1;
  }
  // Wide enough for the texts, as the window's header would keep them.
  const int widths[] = {60, 90, 200, 340};
  for (int c = 0; c < 4; ++c) view.setColumnWidth(c, widths[c]);
  QDeadlineTimer settle(300);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const QImage shot = GrabFromScreen(&view);
  if (!screenshot.isEmpty()) shot.save(screenshot);

  const QModelIndex source = model->index(0, 0);
  Expect(model->rowCount() == 4, QStringLiteral("four rows: source, data, start, stop"));
  Expect(model->rowCount(source) == 3, QStringLiteral("the source row has three children"));
  Expect(source.data(Qt::CheckStateRole).toInt() == Qt::PartiallyChecked,
         QStringLiteral("its box is partial"));
  QStringList kinds;
  for (int r = 0; r < model->rowCount(); ++r) kinds << model->index(r, 1).data().toString();
  Expect(kinds == QStringList({QStringLiteral("Code"), QStringLiteral("Data"), QStringLiteral("Trace Start"),
                               QStringLiteral("Trace Stop")}),
         QStringLiteral("rows: ") + kinds.join(QStringLiteral(", ")));
  Expect(model->index(1, 2).data().toString().endsWith(QStringLiteral("01XX")),
         QStringLiteral("the data row's masked location: ") + model->index(1, 2).data().toString());
  Expect(Colours(shot) > 8, QStringLiteral("the picture is not blank"));

  // Boxes in the grab: the partial one, a checked child and the disabled (unchecked) child all differ.
  const QPoint frame = view.geometry().topLeft() - view.frameGeometry().topLeft();
  const auto cell = [&](const QModelIndex& i) {
    return view.visualRect(i).translated(view.viewport()->mapTo(&view, QPoint(0, 0)) + frame);
  };
  const QImage partial = BoxPixels(shot, cell(source));
  const QImage checked = BoxPixels(shot, cell(model->index(0, 0, source)).translated(-view.indentation(), 0));
  const QImage unchecked =
      BoxPixels(shot, cell(model->index(1, 0, source)).translated(-view.indentation(), 0));
  Expect(partial != checked && partial != unchecked && checked != unchecked,
         QStringLiteral("partial, checked and unchecked boxes look different"));
  return g_failures == 0 ? 0 : 1;
}
