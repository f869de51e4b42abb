// Screenshots of the three windows under Xvfb (CORVANE_STACK_SHOT names the folder): the call stack at
// cm4_unwind's SysTick breakpoint with the exception frame, the call graph of cm4_callgraph with the path of
// the largest stack expanded and selected, and the functions of cm4_store with an inlined function's
// instances expanded. Without the variable the same states are built and checked, and nothing is written.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstring>

#include "app/wiring.h"
#include "core/call_stack.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"
#include "foundation/wait.h"
#include "tests/core/unwind_session.h"
#include "tests/ui_symbols/symbols_fixture.h"
#include "ui/windows/symbols/call_graph_window.h"
#include "ui/windows/symbols/call_stack_window.h"
#include "ui/windows/symbols/functions_window.h"

namespace {

// A failed ASSERT here leaves only this helper. The callers do not stop on it, so their Clear and
// RestoreDocks still run.
void Save(QWidget* window, const char* name) {
  const QByteArray folder = qgetenv("CORVANE_STACK_SHOT");
  if (folder.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(folder));
  const QImage image = window->grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromLatin1(name))));
}

// Filled by ShowDocked and emptied by RestoreDocks. The list does not own the docks; the host
// window does.
QList<CDockWindow*>& HiddenDocks() {
  static QList<CDockWindow*> docks;
  return docks;
}

// Clearing the list keeps a later call from showing docks that this picture did not hide.
void RestoreDocks() {
  for (CDockWindow* dock : HiddenDocks()) dock->show();
  HiddenDocks().clear();
}

// Call it through ASSERT_NO_FATAL_FAILURE, because its own ASSERTs return only from here and the
// test would go on with a window that is not ready. Each call needs a RestoreDocks after the
// picture.
void ShowDocked(CWindow* window, int w, int h) {
  auto* dock = qobject_cast<CDockWindow*>(window->parent());
  ASSERT_TRUE(dock);
  if (dock->widget() != window) dock->setWidget(window);
  SymbolsHost::Get().Window()->resize(w, h);
  SymbolsHost::Get().Window()->show();
  dock->show();
  // Only this window's dock in view, wide enough for every column; the others come back after the picture.
  for (CDockWindow* other : SymbolsHost::Get().Window()->findChildren<CDockWindow*>())
    if (other != dock && !other->isHidden()) {
      // Only docks that were showing get here and are recorded, so RestoreDocks does not open one
      // that was hidden before.
      other->hide();
      HiddenDocks().append(other);
    }
  // This is Qt's default maximum, so an earlier width limit no longer keeps the dock narrow.
  window->setMaximumWidth(16777215);
  // The dock is asked to take nearly the whole host: 1080 of 1100 pixels.
  SymbolsHost::Get().Window()->resizeDocks({dock}, {w - 20}, Qt::Horizontal);
  ASSERT_TRUE(WaitFor([window] { return window->IsOpen(); }));
  window->SetEnabled(true);
  window->SetActive(true);
}

// Adds nothing to the session; it only gives these tests a suite name of their own.
class StackShot : public UnwindSession {};

TEST_F(StackShot, CallStackAtTheSysTickHandler) {
  Open("cm4_unwind");
  ASSERT_NO_FATAL_FAILURE(PrepareUnwinding());
  CCallStackWindow* stack =
      CCallStackWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Call Stack")));
  ASSERT_NO_FATAL_FAILURE(ShowDocked(stack, 1100, 500));
  ASSERT_TRUE(RunToAddr(symbols.at("SysTick_Handler")));
  bool complete = false;
  // Declared after `complete`, so it is destroyed first and takes the connection with it. The
  // singleton call stack can then no longer write to a flag that is gone.
  QObject context;
  // Connected before Unwind(), so that a completion signalled during the call is not missed.
  QObject::connect(CCallStack::GetInstance(), &CCallStack::UnwindComplete, &context,
                   [&complete] { complete = true; });
  stack->Unwind();
  ASSERT_TRUE(DrainUntil([&] { return complete; }, 120000));
  ASSERT_GT(stack->GetCallStackModel()->rowCount(), 3);
  // Lets pending events, such as layout and painting, run before the picture is taken.
  ProcessEvents(50);
  Save(stack, "call_stack_systick.png");
  stack->Clear();
  RestoreDocks();
}

// Works on the program image alone, without a debug session. Each test calls Open itself, and
// TearDown undoes its steps in reverse order.
class StackShotImage : public ::testing::Test {
 protected:
  void Open(const char* fixture) {
    Wiring_InstallAll();
    CORE_PLUGIN_CONFIG config;
    // Members that CorePlugin_FillConfig may leave alone are zero instead of undefined.
    std::memset(&config, 0, sizeof config);
    CorePlugin_FillConfig(0x0E000001, &config);
    ASSERT_EQ(CorePlugin_Init(&config), 0) << config.acPluginPath;
    ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/%1.elf").arg(QLatin1String(fixture))), 0);
    // The cache is emptied first and filled only once the program is open, since its contents come
    // from that program's sections.
    InstCache_Clear();
    InstCache_UpdateFromSections();
  }
  // Googletest also runs this after a failed ASSERT in the test body, so a test that stops early
  // does not leave the program or the plug-in to the next one.
  void TearDown() override {
    InstCache_Clear();
    ELFW_Close();
    CorePlugin_Deinit();
    Wiring_RemoveAll();
  }
};

TEST_F(StackShotImage, CallGraphWithTheLargestStackPath) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph"));
  CCallGraphWindow* graph =
      CCallGraphWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Call Graph")));
  ASSERT_NO_FATAL_FAILURE(ShowDocked(graph, 1100, 600));
  graph->Init();
  graph->FinishBuild();
  CCallGraphDataModel* model = graph->GetCallGraphModel();
  QModelIndex root;
  // The loop ends at the first match. Only the start of the text is compared, so a row may show
  // more after the name.
  for (int r = 0; r < model->rowCount() && !root.isValid(); ++r)
    if (model->index(r, 0).data().toString().startsWith(QStringLiteral("Reset_Handler")))
      root = model->index(r, 0);
  ASSERT_TRUE(root.isValid());
  // The action below starts from the current row, so the root is selected first. The view shows a
  // proxy, hence the mapping from the source index.
  graph->GetTreeView()->setCurrentIndex(graph->MapFromSourceIndex(root));
  graph->OnActionShowStackUsagePathTriggered();
  // The action must have moved the current row from the root to the end of the path.
  EXPECT_TRUE(
      graph->GetTreeView()->currentIndex().data().toString().startsWith(QStringLiteral("chain_leaf")));
  ProcessEvents(50);
  Save(graph, "call_graph_largest_stack.png");
  graph->Clear();
  RestoreDocks();
}

TEST_F(StackShotImage, FunctionsWithInlinedInstances) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_store"));
  CFunctionsWindow* functions =
      CFunctionsWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Functions")));
  ASSERT_NO_FATAL_FAILURE(ShowDocked(functions, 1100, 600));
  // Taken from the open program and set before Init().
  functions->SetSrcLanguage(static_cast<ELF_SRC_LANG>(ELFW_GetSourceLanguage()));
  functions->Init();
  CFunctionsDataModel* model = functions->GetFunctionsModel();
  // The rows are filled in later. The callback returns 0 to keep waiting and 1 once the fill is
  // done; reading GetRows() earlier could miss functions.
  ASSERT_EQ(Wait_Until([model] { return model->IsFillPending() ? 0 : 1; }, 120000, true), WAIT_DONE);
  // Without this flag the test would pass even if no function had an inlined instance to expand.
  bool expanded = false;
  for (const CFunctionItem* row : model->GetRows())
    if (!row->Instances.isEmpty()) {
      // row->Row counts in the source model, so it is mapped to the view's own index before
      // expanding.
      functions->GetTreeView()->expand(functions->MapFromSourceIndex(model->index(row->Row, 0)));
      expanded = true;
    }
  EXPECT_TRUE(expanded);
  ProcessEvents(50);
  Save(functions, "functions_instances.png");
  functions->Clear();
  RestoreDocks();
}

}  // namespace
