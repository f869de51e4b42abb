// The call stack, call graph and functions windows as a user reaches them in the wired program: the Window
// menu's actions show them, Show.CallGraph typed into the console expands the path to a function and selects
// it, a session halted at main fills the call stack window with main's frame and the closing row, the
// walked stack of a recursive call marks the call site in the disassembly, and a breakpoint on a partly
// inlined function stops and names its frames as gdb does.
#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "debuginfo/call_graph.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "target/device.h"
#include "target/device_bp.h"
#include "target/device_event.h"
#include "ui/framework/tree_view.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/symbols/call_graph_window.h"
#include "ui/windows/symbols/call_stack_window.h"
#include "ui/windows/symbols/functions_window.h"
#include "ui/windows/symbols/globals_window.h"

namespace {

// gdb's run of a breakpoint on fibonacci in cm4_o2: its locations, and per stop the PC and the frames'
// functions up to main.
struct INLINE_GDB_STOP {
  U64 Pc = 0;
  QStringList Functions;
};
struct INLINE_GDB_RUN {
  QList<U64> Locations;
  std::vector<INLINE_GDB_STOP> Stops;
};

INLINE_GDB_RUN ReadInlineGdbRun() {
  INLINE_GDB_RUN run;
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/cm4_o2.gdb-run.txt"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return run;
  const QRegularExpression location(QStringLiteral(R"(^\d+\.\d+\s+y\s+0x([0-9a-f]+) in )"));
  const QRegularExpression frame(QStringLiteral(R"(^#\d+\s+(?:0x[0-9a-f]+ in )?(\S+) \()"));
  QString section;
  bool pastMain = false;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
    if (line.startsWith(QLatin1String("=== "))) {
      section = line.mid(4);
      if (section == QLatin1String("continue")) run.Stops.emplace_back();
      pastMain = false;
      continue;
    }
    if (section.startsWith(QLatin1String("break "))) {
      const QRegularExpressionMatch m = location.match(line);
      if (m.hasMatch()) run.Locations << m.captured(1).toULongLong(nullptr, 16);
    } else if (section == QLatin1String("continue")) {
      if (line.startsWith(QLatin1String("pc "))) run.Stops.back().Pc = line.mid(3).toULongLong(nullptr, 16);
      const QRegularExpressionMatch m = frame.match(line);
      if (m.hasMatch() && !pastMain) {
        run.Stops.back().Functions << m.captured(1);
        pastMain = m.captured(1) == QLatin1String("main");
      }
    }
  }
  std::sort(run.Locations.begin(), run.Locations.end());
  return run;
}

std::string AddressList(const QList<U64>& addresses) {
  QStringList texts;
  for (U64 a : addresses) texts << QStringLiteral("0x%1").arg(a, 0, 16);
  return texts.join(u' ').toStdString();
}

class StackWindowsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ShowMainWindowWired(main);
  }
  void TearDown() override {
    StopSessionIfConnected();
    // The session's deferred work (halt timer, status and log lines) runs here, not in the next test.
    WaitFor([] { return false; }, 1000);
  }

  void Open(const char* program) {
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(program) + ".elf";
    const QString path =
        WriteSimProject(dir, QStringLiteral("stack.cvproj"), elf, QString(), QString(), false);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(OpenProjectFile(path, elf));
    ASSERT_TRUE(ELFW_FileLoaded);
  }

  // A session halted at main: the core support plug-in loaded and the program's code in the instruction
  // store.
  static void StartAtMain() {
    ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
    ConsoleLines(QStringLiteral("Debug.Start()"));
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return device->IsConnected() && device->IsHaltedFlag() &&
                 App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, -1) == 1 && TargetToGUI_PendingCount() == 0;
        },
        120000));
  }

  static void ShowByMenu(const char* action) {
    QAction* a = MainWindow()->findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_TRUE(a);
    if (!a->isChecked()) a->trigger();
    QCoreApplication::processEvents();
  }

  // The call stack window's function names from the innermost frame up to main.
  static QStringList ShownFunctions() {
    CCallStackDataModel* model = CCallStackWindow::GetInstance()->GetCallStackModel();
    QStringList names;
    for (int r = 0; r < model->rowCount(); ++r) {
      const QString text = model->index(r, CCallStackDataModel::COL_FUNCTION).data().toString();
      names << text.section(u'(', 0, 0).trimmed();
      if (names.last() == QLatin1String("main")) break;
    }
    return names;
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

TEST_F(StackWindowsSession, ShowCallGraphExpandsThePathToTheFunction) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph"));
  ASSERT_NO_FATAL_FAILURE(StartAtMain());
  const QStringList lines = ConsoleLines(QStringLiteral("Show.CallGraph(\"chain_leaf\")"));
  CCallGraphWindow* graph = CCallGraphWindow::GetInstance();
  ASSERT_TRUE(WaitFor([graph] { return !graph->IsEmpty(); }, 120000));
  const QModelIndex current = graph->GetTreeView()->currentIndex();
  ASSERT_TRUE(current.isValid()) << lines.join(u'\n').toStdString() << " rows "
                                 << graph->GetCallGraphModel()->rowCount();
  EXPECT_TRUE(current.data().toString().startsWith(QStringLiteral("chain_leaf")))
      << current.data().toString().toStdString();
  EXPECT_TRUE(current.parent().isValid());
  EXPECT_TRUE(graph->GetTreeView()->isExpanded(current.parent()));
  // A text that names no function is refused with an error.
  const int id = CmdTable_FindCommandId(QStringLiteral("Show.CallGraph"));
  EXPECT_LT(CmdTable_ExecuteCommand(id, QStringLiteral("no_such_function")), 0);
}

TEST_F(StackWindowsSession, WindowMenuShowsTheFunctionList) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_o0"));
  ASSERT_NO_FATAL_FAILURE(ShowByMenu("actionWindowShowFunctions"));
  CFunctionsWindow* functions = CFunctionsWindow::GetInstance();
  ASSERT_TRUE(WaitFor([functions] { return functions->GetFunctionsModel()->rowCount() > 10; }, 120000));
  bool compute = false;
  for (const CFunctionItem* row : functions->GetFunctionsModel()->GetRows())
    compute = compute || ELFW_GetSymbolName(row->Handle) == u"compute_run";
  EXPECT_TRUE(compute);
}

// Every row's texts, its children's under it.
QStringList FunctionTexts(const QAbstractItemModel* model) {
  QStringList out;
  std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent,
                                                                     const QString& indent) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
      QStringList cells;
      for (int c = 0; c < model->columnCount(parent); ++c)
        cells << model->index(r, c, parent).data().toString();
      out << indent + cells.join(u'|');
      walk(model->index(r, 0, parent), indent + u' ');
    }
  };
  walk(QModelIndex(), QString());
  return out;
}

// Notes whether a window's list was still being made when a key reached the main window.
class KEY_PROBE : public QObject {
 public:
  explicit KEY_PROBE(std::function<bool()> pending) : m_pending(std::move(pending)) {}
  bool Seen = false;
  bool FillPendingAtKey = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F24 && !Seen) {
      Seen = true;
      FillPendingAtKey = m_pending();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool()> m_pending;
};

// Opening a program lists its functions in slices between event-loop turns (here two functions a slice,
// as a large program takes thousands): a key pressed as the list begins is served before it is complete,
// and the list ends as one made at once. Escape, while it runs, leaves it empty.
TEST_F(StackWindowsSession, OpeningAProgramListsItsFunctionsInSlicesAndServesKeysMeanwhile) {
  CFunctionsWindow* functions = CFunctionsWindow::GetInstance();
  CFunctionsDataModel* model = functions->GetFunctionsModel();
  model->SetFillSlice(2);
  KEY_PROBE probe([model] { return model->IsFillPending(); });
  main->installEventFilter(&probe);
  bool posted = false;
  auto c = QObject::connect(model, &QAbstractItemModel::modelReset, [&] {
    if (posted || !model->IsFillPending()) return;
    posted = true;
    QCoreApplication::postEvent(main, new QKeyEvent(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier));
  });
  ASSERT_NO_FATAL_FAILURE(Open("cm4_o0"));
  ASSERT_TRUE(WaitFor([&] { return probe.Seen && !model->IsFillPending(); }));
  QObject::disconnect(c);
  main->removeEventFilter(&probe);
  EXPECT_TRUE(probe.FillPendingAtKey) << "the list was made in one go";
  const QStringList sliced = FunctionTexts(model);
  ASSERT_GT(sliced.size(), 10);
  model->Rebuild();
  EXPECT_EQ(FunctionTexts(model), sliced);

  functions->Init();
  ASSERT_TRUE(model->IsFillPending());
  ASSERT_TRUE(functions->IsEscapeKeyOpActive());
  functions->CancelOperation();
  EXPECT_FALSE(model->IsFillPending());
  EXPECT_FALSE(functions->IsEscapeKeyOpActive());
  EXPECT_EQ(model->rowCount(), 0);
  model->SetFillSlice(2048);
}

// Global Data lists the globals of an opened program in slices too (here two a slice): a key pressed as
// the list begins is served before it is complete, and the window ends with the rows made at once.
TEST_F(StackWindowsSession, OpeningAProgramListsItsGlobalsInSlicesAndServesKeysMeanwhile) {
  CGlobalsWindow* globals = CGlobalsWindow::GetInstance();
  globals->SetFillSlice(2);
  KEY_PROBE probe([globals] { return globals->IsFillPending(); });
  main->installEventFilter(&probe);
  bool posted = false;
  auto c = QObject::connect(globals, &CWindow::ContentChanged, [&] {
    if (posted || !globals->IsFillPending()) return;
    posted = true;
    QCoreApplication::postEvent(main, new QKeyEvent(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier));
  });
  ASSERT_NO_FATAL_FAILURE(Open("cm4_o0"));
  ASSERT_TRUE(WaitFor([&] { return probe.Seen && !globals->IsFillPending(); }));
  QObject::disconnect(c);
  main->removeEventFilter(&probe);
  EXPECT_TRUE(probe.FillPendingAtKey) << "the list was made in one go";
  QTreeView* view = globals->GetTreeView();
  // Top-level rows only: a global's members go on without end through its pointers.
  const auto topTexts = [view] {
    QStringList out;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
      for (int column = 0; column < model->columnCount(); ++column)
        out << model->index(row, column).data().toString();
    return out;
  };
  const QStringList sliced = topTexts();
  ASSERT_GT(sliced.size(), 5);
  globals->SetFillSlice(1 << 30);
  globals->Init();
  ASSERT_TRUE(WaitFor([&] { return !globals->IsFillPending(); }));
  EXPECT_EQ(topTexts(), sliced);
  globals->SetFillSlice(1024);
}

// Notes the call graph's rows when a key reached the main window.
class GRAPH_KEY_PROBE : public QObject {
 public:
  explicit GRAPH_KEY_PROBE(const CCallGraphDataModel* model) : m_model(model) {}
  bool Seen = false;
  int RowsAtKey = -1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F24 && !Seen) {
      Seen = true;
      RowsAtKey = m_model->rowCount();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  const CCallGraphDataModel* m_model;
};

// The graph's top-level rows and their callees (deeper rows are loaded as the view expands them), every
// cell's text.
QStringList GraphTexts(const QAbstractItemModel* model) {
  QStringList out;
  for (int r = 0; r < model->rowCount(); ++r) {
    const QModelIndex top = model->index(r, 0);
    for (int k = -1; k < model->rowCount(top); ++k) {
      QStringList cells;
      for (int c = 0; c < model->columnCount(); ++c)
        cells << (k < 0 ? model->index(r, c) : model->index(k, c, top)).data().toString();
      out << (k < 0 ? QString() : QStringLiteral(" ")) + cells.join(u'|');
    }
  }
  return out;
}

// The graph as the window built it before it was built in slices: every engine pass over all rows at once.
void BuildCallGraphAtOnce(CCallGraphDataModel* model) {
  ELF_FILE* file = ELFW_GetCurrentFile();
  model->Clear();
  auto filter = CallGraph_InstFilter;
  auto target = CallGraph_CallTarget;
  auto unresolved = CallGraph_UnresolvedTest;
  auto stack = CallGraph_StackEstimate;
  auto message = CallGraph_Message;
  CallGraph_Clear();
  CallGraph_File = file;
  CallGraph_InstFilter = filter;
  CallGraph_CallTarget = target;
  CallGraph_UnresolvedTest = unresolved;
  CallGraph_StackEstimate = stack;
  CallGraph_Message = message;
  ASSERT_EQ(CallGraph_Allocate(ELF_GetSortedElfSymbolCount(file), ELF_GetElfSymbolCount(file)), 0);
  for (U32 i = 0; i < CallGraph_RowCount; ++i) {
    const I32 symbol = ELF_GetSortedElfSymbolIndex(file, i);
    if (symbol < 0) continue;
    CallGraph_InitFunctionNode(&CallGraph_Nodes[i], static_cast<U32>(symbol));
    CallGraph_SymbolRows[symbol] = i;
  }
  CallGraph_BuildEdges();
  CallGraph_FindRoots();
  QList<CCallGraphNode*> roots;
  CCallGraphDataModel::AppendRoots(0, CallGraph_RowCount, roots);
  model->SetRoots(roots);
}

// Opening a program builds the shown call graph in slices between event-loop turns (here four engine rows
// a slice, as a large program takes a thousand): a key pressed as the graph begins is served before it is
// there, and it ends as the graph built at once. Hidden, the window builds nothing at an open until it is
// shown; Escape while it builds leaves it empty.
TEST_F(StackWindowsSession, OpeningAProgramBuildsTheCallGraphInSlicesAndServesKeysMeanwhile) {
  ASSERT_NO_FATAL_FAILURE(ShowByMenu("actionWindowShowCallGraph"));
  CCallGraphWindow* graph = CCallGraphWindow::GetInstance();
  ASSERT_TRUE(WaitFor([graph] { return graph->IsVisible(); }));
  graph->SetBuildSlice(4);
  CCallGraphDataModel* model = graph->GetCallGraphModel();
  GRAPH_KEY_PROBE probe(model);
  main->installEventFilter(&probe);
  bool posted = false;
  // The key goes as the open empties the graph for the new program.
  auto c = QObject::connect(model, &QAbstractItemModel::modelReset, [&] {
    if (posted || !ELFW_FileLoaded || model->rowCount() != 0) return;
    posted = true;
    QCoreApplication::postEvent(main, new QKeyEvent(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier));
  });
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph"));
  ASSERT_TRUE(WaitFor([&] { return probe.Seen && !graph->IsBuildPending() && model->rowCount() > 0; }));
  QObject::disconnect(c);
  main->removeEventFilter(&probe);
  EXPECT_EQ(probe.RowsAtKey, 0) << "the graph was built in one go";
  const QStringList sliced = GraphTexts(model);
  ASSERT_GT(sliced.size(), 5);
  ASSERT_NO_FATAL_FAILURE(BuildCallGraphAtOnce(model));
  EXPECT_EQ(GraphTexts(model), sliced);

  graph->Init();
  ASSERT_TRUE(graph->IsBuildPending());
  ASSERT_TRUE(graph->IsEscapeKeyOpActive());
  graph->CancelOperation();
  EXPECT_FALSE(graph->IsBuildPending());
  EXPECT_EQ(model->rowCount(), 0);
  graph->Init();
  graph->FinishBuild();
  EXPECT_EQ(GraphTexts(model), sliced);

  // Hidden at the next open: nothing is built until the window is shown again.
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Close(\"Call Graph\")")), QString());
  ASSERT_TRUE(WaitFor([graph] { return !graph->IsVisible(); }));
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph"));
  EXPECT_TRUE(graph->IsInitDeferred() || graph->GetPendingReinit() != 0);
  EXPECT_FALSE(graph->IsBuildPending());
  EXPECT_EQ(model->rowCount(), 0);
  ASSERT_NO_FATAL_FAILURE(ShowByMenu("actionWindowShowCallGraph"));
  ASSERT_TRUE(WaitFor([&] { return !graph->IsBuildPending() && model->rowCount() > 0; }));
  EXPECT_EQ(GraphTexts(model), sliced);
  graph->SetBuildSlice(1024);
}

TEST_F(StackWindowsSession, HaltAtMainFillsTheCallStack) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_o0"));
  ASSERT_NO_FATAL_FAILURE(ShowByMenu("actionWindowShowCallStack"));
  ASSERT_NO_FATAL_FAILURE(StartAtMain());
  CCallStackWindow* stack = CCallStackWindow::GetInstance();
  CCallStackDataModel* model = stack->GetCallStackModel();
  ASSERT_TRUE(WaitFor(
      [model] { return model->rowCount() >= 2 && !CCallStack::GetInstance()->IsReadPending(); }, 120000));
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("main"));
  EXPECT_TRUE(
      model->index(model->rowCount() - 1, 0).data().toString().startsWith(QStringLiteral("Top of stack")));
}

// Halted in the second, recursive call of factorial with the disassembly shown, tall enough to show the
// PC and the recursive call: once the call stack window has walked the frames, the disassembly marks the
// caller's call in factorial's own code.
TEST_F(StackWindowsSession, TheWalkedStackMarksTheCallSiteInTheDisassembly) {
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  const QString path = WriteSimProject(dir, QStringLiteral("callsite.cvproj"), elf);
  ASSERT_TRUE(OpenProjectFile(path, elf));
  ASSERT_NO_FATAL_FAILURE(ShowByMenu("actionWindowShowCallStack"));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Disassembly\")")), QString());
  const QSize size = main->size();
  main->resize(1600, 2400);
  CDisassemblyWindow* dasm = CDisassemblyWindow::GetInstance();
  // The view keeps four rows above the PC's; the recursive call lies 21 rows below it.
  ASSERT_TRUE(WaitFor([&] { return dasm->GetVisibleLineCount() >= 28; }, 120000))
      << dasm->GetVisibleLineCount();
  ASSERT_NO_FATAL_FAILURE(StartAtMain());
  CCallStackDataModel* model = CCallStackWindow::GetInstance()->GetCallStackModel();
  CCallStack* stack = CCallStack::GetInstance();
  CDevice* device = CDevice::GetInstance();
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Break.Set(factorial)")), QString());
  // The frames once the walk after a halt has ended: the first hit comes from compute_run, the second from
  // factorial itself.
  const auto calledFrom = [&](const char* name) {
    return WaitFor(
        [&] {
          return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0 && !stack->IsReadPending() &&
                 model->rowCount() >= 4 &&
                 model->index(1, 0).data().toString().startsWith(QLatin1String(name));
        },
        120000);
  };
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(calledFrom("compute_run"));
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(calledFrom("factorial"));
  ASSERT_FALSE(stack->GetCallerPCs().isEmpty());
  const U64 site = stack->GetCallerPCs().first();
  EXPECT_TRUE(WaitFor(
      [&] {
        const int line = dasm->GetLineOfAddr(site);
        return line >= 0 && dasm->IsCallSiteRow(line - dasm->GetTopLine());
      },
      120000))
      << std::hex << site << std::dec << " line " << dasm->GetLineOfAddr(site) << " top "
      << dasm->GetTopLine() << " visible " << dasm->GetVisibleLineCount();
  main->resize(size);
}

// A breakpoint on a partly inlined function named in the "Set/Clear Breakpoint" dialog: fibonacci of cm4_o2
// (-O2: out of line at 0x114, inlined into compute_run and, nine levels deep, into itself). Its locations,
// the stops and the call stack at each stop equal gdb-multiarch's on QEMU mps2-an386
// (tests/firmware/store_qemu.py, expected/cm4_o2.gdb-run.txt).
TEST_F(StackWindowsSession, AFunctionNamedInTheBreakpointDialogStopsAndShowsItsFramesAsGdbDoes) {
  const INLINE_GDB_RUN gdb = ReadInlineGdbRun();
  ASSERT_EQ(gdb.Locations.size(), 10);
  ASSERT_EQ(gdb.Stops.size(), 3u);
  ASSERT_NO_FATAL_FAILURE(Open("cm4_o2"));
  ASSERT_NO_FATAL_FAILURE(ShowByMenu("actionWindowShowCallStack"));
  ASSERT_NO_FATAL_FAILURE(StartAtMain());
  CDevice* device = CDevice::GetInstance();
  CCallStack* stack = CCallStack::GetInstance();
  const auto halted = [&] {
    return device->IsConnected() && device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0;
  };

  // The breakpoint window's dialog, the function's name typed and accepted.
  {
    ModalAnswerer answer([](QWidget* dialog) {
      auto* input = qobject_cast<CInputDialog*>(dialog);
      if (!input) return;
      input->GetLineEdit()->setText(QStringLiteral("fibonacci"));
      input->OnAcceptButtonClicked();
    });
    CBreakpointWindow::GetInstance()->Form().actionBPSetDialog->trigger();
  }
  const auto probeHolds = [&] {
    QList<U64> held;
    for (const BP& bp : device->BpListCopy())
      if (bp.InUse && bp.State == BP_STATE_ON) held << bp.Address;
    std::sort(held.begin(), held.end());
    return held;
  };
  EXPECT_TRUE(
      WaitFor([&] { return OutstandingBreakpointJobs == 0 && probeHolds() == gdb.Locations; }, 120000))
      << AddressList(probeHolds());

  for (const INLINE_GDB_STOP& stop : gdb.Stops) {
    SCOPED_TRACE(QStringLiteral("stop at 0x%1").arg(stop.Pc, 0, 16).toStdString());
    ConsoleLines(QStringLiteral("Debug.Continue()"));
    ASSERT_TRUE(WaitFor([&] { return halted() && device->GetCachedPC() == stop.Pc; }, 120000))
        << std::hex << device->GetCachedPC();
    ASSERT_TRUE(WaitFor(
        [&] { return halted() && !stack->IsReadPending() && ShownFunctions() == stop.Functions; }, 120000))
        << ShownFunctions().join(u' ').toStdString() << " against "
        << stop.Functions.join(u' ').toStdString();
  }
}

}  // namespace
