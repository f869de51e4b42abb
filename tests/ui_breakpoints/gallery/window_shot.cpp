// The Break & Tracepoints window on screen over the probe thread's tables (unconnected, so they take the
// entries as given) for cm4_o0 with the Arm core support plug-in: a source breakpoint with its address
// children, an address breakpoint, a data breakpoint on a symbol, a start and a stop tracepoint, and the
// plug-in's vector catches in the lower pane. Grabbed and checked; then F9 and Ctrl+F9 are pressed by
// xdotool with a code, a data and a tracepoint selection, and each press must run exactly one command.
// The window is deleted at the end, as at a quit, and the settings written. With --screenshot FILE the grab
// is saved.
#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QSplitter>

#include <cstring>

#include "app/wiring.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "target/device.h"
#include "tests/ui_widgets/screen_grab.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/breakpoints/vector_catch_data_model.h"

namespace {

bool SysVars(I32, I64*) { return false; }

QStringList g_runs;

// Each command a key can run records its name and arguments.
void RecordCommands(QObject* owner) {
  for (const char* name :
       {"Break.Set", "Break.SetOnSrc", "Break.Clear", "Break.ClearOnSrc", "Break.Enable", "Break.EnableOnSrc",
        "Break.Disable", "Break.DisableOnSrc", "Break.ClearOnData", "Break.ClearOnSymbol",
        "Break.EnableOnData", "Break.EnableOnSymbol", "Break.DisableOnData", "Break.DisableOnSymbol",
        "Trace.SetPoint", "Trace.ClearPoint", "Trace.EnablePoint", "Trace.DisablePoint"}) {
    const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
    if (id < 0) continue;
    auto* action = new QAction(QString::fromLatin1(name), owner);
    CmdTable_BindAction(id, action);
    QObject::connect(action, &QAction::triggered, action, [id, name] {
      g_runs << QString::fromLatin1(name) + u' ' + CmdTable_GetActionArgs(id).join(u'|');
    });
  }
}

// Presses a key in the window; the commands it ran.
QStringList Press(CBreakpointWindow* win, const char* key) {
  g_runs.clear();
  win->activateWindow();
  WaitFor([&] { return QApplication::activeWindow() == win; }, 120000);
  win->GetTreeView()->setFocus();
  QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"),
                                                QString::number(win->winId()), QLatin1String(key)});
  WaitFor([] { return !g_runs.isEmpty(); }, 120000);
  // A second run would come with the same events.
  QDeadlineTimer settle(200);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return g_runs;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  App_GuiThreadId = QThread::currentThreadId();
  const QString screenshot = OptionValue(argc, argv, "--screenshot");
  AppData_Load();
  Wiring_InstallAll();
  static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
  App_SetHooks(&hooks);
  CORE_PLUGIN_CONFIG config;
  memset(&config, 0, sizeof config);
  CorePlugin_FillConfig(0x0E000001, &config);
  Expect(CorePlugin_Init(&config) == 0, QStringLiteral("the Arm core support plug-in loads"));
  Expect(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")) == 0,
         QStringLiteral("cm4_o0 opens"));

  CDevice* dev = CDevice::GetInstance();
  CBreakpointWindow* win = CBreakpointWindow::GetInstance();
  const CSrcLoc code = CSrcLoc::FromText(QStringLiteral("compute.c:57"), false);
  const CSrcLoc traced = CSrcLoc::FromText(QStringLiteral("compute.c:36"), false);
  win->BreakpointsModel->SetSourceBreakpoint(code, BP_STATE_ON, BP_TYPE_ANY);
  for (U64 a : CBreakpointWindow::GetSrcLocBreakableAddrs(code))
    dev->SetBreakpoint(a, BP_STATE_ON, BP_TYPE_ANY);
  dev->SetBreakpoint(0x66, BP_STATE_DISABLED, BP_TYPE_ANY);
  WP data =
      CWatchpoint::FromSymbolExpr(QStringLiteral("history"), BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~0ull)
          .ToWP();
  dev->SetWatchpoint(data);
  for (U8 op : {TP_OP_START_TRACE, TP_OP_STOP_TRACE}) {
    TP tp = TP_FromLocationText(
        op, op == TP_OP_START_TRACE ? QStringLiteral("compute.c:36") : QStringLiteral("mem.c:42"));
    tp.State = BP_STATE_ON;
    dev->SetTracepoint(tp);
  }
  win->Refresh();
  win->setWindowTitle(QStringLiteral("Break & Tracepoints"));
  win->resize(760, 520);
  win->move(20, 20);
  win->show();
  if (!WaitExposed(win)) {
    std::fprintf(stderr, "FAIL the window never came on screen\n");
    return 1;
  }
  win->GetTreeView()->expandAll();
  const QImage shot = GrabDrawn(win, QStringLiteral("break_tracepoints"), QString());
  if (!screenshot.isEmpty()) shot.save(screenshot);

  CBreakpointsDataModel* m = win->BreakpointsModel;
  QStringList kinds;
  for (int r = 0; r < m->rowCount(); ++r) kinds << m->index(r, 1).data().toString();
  Expect(kinds.contains(QStringLiteral("Code")) && kinds.contains(QStringLiteral("Data")) &&
             kinds.contains(QStringLiteral("Trace Start")) && kinds.contains(QStringLiteral("Trace Stop")),
         QStringLiteral("rows of each kind: ") + kinds.join(QStringLiteral(", ")));
  Expect(win->VectorCatchModel->rowCount() == CVectorCatchDataModel::QueryCount() &&
             win->VectorCatchModel->rowCount() > 0,
         QStringLiteral("the Arm catches: %1 rows").arg(win->VectorCatchModel->rowCount()));
  const QList<int> sizes = win->Form().splitter->sizes();
  Expect(sizes.size() == 2 && sizes[0] > 0 && sizes[1] > 0 && win->IsVectorCatchPaneShown(),
         QStringLiteral("both panes shown"));
  Expect(win->GetTreeView()->isVisible() && win->VectorCatchView()->isVisible(),
         QStringLiteral("both views"));

  RecordCommands(win);
  const struct {
    const char* What;
    std::function<void()> Select;
    const char* F9;
    const char* CtrlF9;
  } selections[] = {
      {"code", [&] { win->SelectSrcLoc(code); }, "Break.ClearOnSrc", "Break.DisableOnSrc"},
      {"data", [&] { win->SelectSymbol(QStringLiteral("history")); }, "Break.ClearOnSymbol",
       "Break.DisableOnSymbol"},
      {"tracepoint", [&] { win->SelectSrcLoc(traced); }, "Break.SetOnSrc", "Trace.DisablePoint"},
  };
  for (const auto& s : selections) {
    s.Select();
    win->UpdateActions();
    const QStringList f9 = Press(win, "F9");
    Expect(f9.size() == 1 && f9[0].startsWith(QLatin1String(s.F9) + u' '),
           QStringLiteral("%1 selection, F9: %2").arg(QLatin1String(s.What), f9.join(QStringLiteral("; "))));
    const QStringList ctrlF9 = Press(win, "ctrl+F9");
    Expect(ctrlF9.size() == 1 && ctrlF9[0].startsWith(QLatin1String(s.CtrlF9) + u' '),
           QStringLiteral("%1 selection, Ctrl+F9: %2")
               .arg(QLatin1String(s.What), ctrlF9.join(QStringLiteral("; "))));
  }

  // As at a quit: the window goes, its settings reach the store.
  delete win;
  Expect(AppData_Save(), QStringLiteral("settings saved"));
  return g_failures == 0 ? 0 : 1;
}
