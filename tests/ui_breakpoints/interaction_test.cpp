// The break and tracepoints window reacting to the user and to the system on the simulated boards:
// hits judged by condition and skip count end to end (the probe thread waits for the window's answer),
// the extra actions after a halt, the "Set/Clear Breakpoint" dialog's choices, drops, the reposts after
// a connection, source breakpoints moved by an edit, and the user-file lines with their re-reading.
#include <QAction>
#include <QApplication>
#include <QDateTime>

#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "breakpoints_fixture.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "project/user_file.h"
#include "script/script_host.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/item_roles.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/console/console_window.h"

namespace {

class BreakpointInteraction : public BreakpointWindowSession {
 protected:
  void TearDown() override {
    for (auto& a : bound) CmdTable_BindAction(a.first, a.second);
    bound.clear();
    BreakpointWindowSession::TearDown();
  }
  // Binds a command to an action that notes each run with its arguments; the old binding comes back.
  void Record(const char* name) {
    const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
    ASSERT_GE(id, 0) << name;
    bound.append({id, CmdTable_GetAction(id)});
    auto* action = new QAction(QString::fromLatin1(name), win);
    CmdTable_BindAction(id, action);
    QObject::connect(action, &QAction::triggered, action, [this, id, name] {
      runs << QString::fromLatin1(name) + u' ' + CmdTable_GetActionArgs(id).join(u'|');
    });
  }
  QList<QPair<int, QAction*>> bound;
  QStringList runs;
  void SetSource(const char* loc, BP_STATES state) {
    win->SetSrcBreakpoint(Loc(loc), state, BP_TYPE_ANY);
    ASSERT_TRUE(Settled());
    win->Refresh();
  }
  // Lets the target run on from where it is until the next halt; its address, all ones when none came.
  U64 RunToNextHalt() {
    listener.Clear();
    DEVICE_JOB go = MakeJob(JT_CONTINUE);
    if (dev->ScheduleJob(&go, 3) != 0) return ~0ull;
    const auto halted = [&] {
      for (const std::string& c : listener.calls)
        // A semihosting request's halt is answered and the target runs on.
        if (c.rfind("HaltDone", 0) == 0 && c != "HaltDone 5") return true;
      return false;
    };
    if (!DrainUntil(halted, 120000)) return ~0ull;
    return listener.lastPc;
  }
  // A local or global read back in the innermost frame of the halt.
  U64 ValueOf(const char* name) {
    CCallStack::GetInstance()->InitTopFrame(nullptr);
    ELFW_SetScopePC(dev->GetCachedPC());
    CExpression x(QString::fromLatin1(name));
    if (x.Evaluate(ELFW_GetSrcLocAt(dev->GetCachedPC())) < 0) return ~0ull;
    bool ok = false;
    const U64 v = x.GetResultSymbol().GetUIntValue(&ok, true);
    return ok ? v : ~0ull;
  }
  U64 HitsAt(U64 address) { return dev->BpListGetByAddr(address).HitCount; }
};

// ---- hits judged by the window, on both boards ----

class BreakpointHitsJudged : public BreakpointInteraction, public ::testing::WithParamInterface<int> {
 protected:
  const char* Fixture() const override { return GetParam() ? "rv32imac" : "cm4_o0"; }
  const char* Device() const override { return GetParam() ? "CVSIM-RV32" : "CVSIM-M4F"; }
  U32 CoreId() const override { return GetParam() ? 0x13000001 : 0x0E000001; }
};

TEST_P(BreakpointHitsJudged, AConditionOnAParameterHaltsOnceWithItsValueReadBack) {
  // factorial(10) recurses down to 1; n is 5 at its sixth entry only. fibonacci runs next. The line after
  // the prologue, where the parameter has its home.
  const U64 next = Sym("fibonacci");
  SetSource("compute.c:41", BP_STATE_ON);
  win->PostSetBreakpoint(next, BP_STATE_ON, BP_TYPE_ANY);
  ASSERT_TRUE(Settled());
  win->Refresh();
  CBreakpoint bp = win->GetBreakpointAtSrcLoc(Loc("compute.c:41"));
  ASSERT_TRUE(bp.SrcLoc.IsValid());
  bp.Condition = QStringLiteral("n == 5");
  win->UpdateBreakpoint(bp);
  const QList<U64> addrs = CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("compute.c:41"));
  ASSERT_EQ(addrs.size(), 1);
  EXPECT_EQ(dev->BpListGetByAddr(addrs[0]).EvaluateOnHit, 1);

  ASSERT_EQ(RunToNextHalt(), addrs[0]);
  EXPECT_EQ(ValueOf("n"), 5u);
  EXPECT_EQ(HitsAt(addrs[0]), 6u);
  // The hits after it are resumed: the next halt is fibonacci's.
  EXPECT_EQ(RunToNextHalt(), next);
}

TEST_P(BreakpointHitsJudged, SkipCountHaltsAfterItsHitsWithAndWithoutReload) {
  const U64 f = Sym("factorial");
  const U64 next = Sym("fibonacci");
  const struct {
    bool Reload;
    std::vector<U64> Hits;
  } cases[] = {{false, {4, 5, 6}}, {true, {4, 8}}};
  for (const auto& c : cases) {
    Reset();
    win->PostSetBreakpoint(f, BP_STATE_ON, BP_TYPE_ANY);
    win->PostSetBreakpoint(next, BP_STATE_ON, BP_TYPE_ANY);
    ASSERT_TRUE(Settled());
    win->Refresh();
    CBreakpoint bp = win->GetAddressBreakpoint(f);
    ASSERT_EQ(bp.Address, f);
    bp.SkipCount = 3;
    bp.ReloadSkip = c.Reload ? 1 : 0;
    win->UpdateBreakpoint(bp);
    for (U64 hit : c.Hits) {
      ASSERT_EQ(RunToNextHalt(), f) << "reload " << c.Reload << " hit " << hit;
      EXPECT_EQ(HitsAt(f), hit) << "reload " << c.Reload;
    }
    // With reload the twelfth hit would be next, but factorial(10) enters ten times.
    if (c.Reload) {
      EXPECT_EQ(RunToNextHalt(), next);
    }
    DEVICE_JOB clear = MakeJob(JT_CLEAR_ALL_BPS);
    RunCounted(clear);
    win->BreakpointsModel->Clear();
  }
}

// A hit the window answers "halt" must halt: with every tenth hit counting, the halts of a run come at
// hit counts ten apart, none skipped, over more than a thousand judged hits. Each judged hit is a round trip
// to the GUI thread of the probe thread's pass, so one board carries it.
TEST_F(BreakpointInteraction, NoHitAnsweredHaltIsResumed) {
  const U64 end = Sym("matrix_trace_product");
  SetSource("compute.c:148", BP_STATE_ON);  // sort_history's compare: 120 hits a run
  win->PostSetBreakpoint(end, BP_STATE_ON, BP_TYPE_ANY);
  ASSERT_TRUE(Settled());
  win->Refresh();
  CBreakpoint bp = win->GetBreakpointAtSrcLoc(Loc("compute.c:148"));
  ASSERT_TRUE(bp.SrcLoc.IsValid());
  bp.SkipCount = 9;
  bp.ReloadSkip = 1;
  win->UpdateBreakpoint(bp);
  const QList<U64> addrs = CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("compute.c:148"));
  ASSERT_EQ(addrs.size(), 1);
  const U64 at = addrs[0];
  U64 judged = 0;
  int halts = 0;
  while (judged < 1000) {
    Reset();
    const U64 first = HitsAt(at);
    U64 last = first;
    for (;;) {
      const U64 pc = RunToNextHalt();
      if (pc == end) break;
      ASSERT_EQ(pc, at);
      const U64 hits = HitsAt(at);
      ASSERT_EQ(hits, last + 10) << "a hit answered halt ran on";
      last = hits;
      ++halts;
    }
    ASSERT_EQ(last - first, 120u);
    judged += last - first;
  }
  EXPECT_EQ(static_cast<U64>(halts) * 10, judged);
}

INSTANTIATE_TEST_SUITE_P(Boards, BreakpointHitsJudged, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Rv32" : "Cm4"; });

TEST_F(BreakpointInteraction, AHitAtABreakpointTheModelDoesNotHoldOnOrKnowAnswersHalt) {
  const U64 f = Sym("factorial");
  EXPECT_TRUE(win->JudgeBreakpointHit(f));
  win->PostSetBreakpoint(f, BP_STATE_DISABLED, BP_TYPE_ANY);
  ASSERT_TRUE(Settled());
  win->Refresh();
  CBreakpoint bp = win->GetAddressBreakpoint(f);
  bp.Condition = QStringLiteral("0");
  win->UpdateBreakpoint(bp);
  EXPECT_TRUE(win->JudgeBreakpointHit(f));
}

// ---- extra actions after a halt ----

QStringList g_events;

TEST_F(BreakpointInteraction, ActionsRunInOrderOnlyForAnEnabledBreakpointAndNoScriptWhileClosing) {
  Script_SetRegistrar([](SCRIPT_CONTEXT* ctx) {
    Script_RegisterApiFunction(ctx, reinterpret_cast<SCRIPT_API_FUNC>(+[]() -> I64 {
                                 g_events << QStringLiteral("script");
                                 return 0;
                               }),
                               QStringLiteral("__api__ int Test.Mark (void);"), false);
  });
  ASSERT_EQ(0, Script_Load(QStringLiteral("void OnProjectLoad (void) {\n}\nint OnHit (void) {\n  "
                                          "Test.Mark ();\n  return 0;\n}\n")));
  CConsoleWindow* console = CConsoleWindow::GetInstance();
  console->Clear();
  const U64 f = Sym("factorial");
  win->PostSetBreakpoint(f, BP_STATE_ON, BP_TYPE_ANY);
  ASSERT_TRUE(Settled());
  win->Refresh();
  CBreakpoint bp = win->GetAddressBreakpoint(f);
  bp.ScriptCallback = QStringLiteral("OnHit");
  bp.ConsoleMsg = QStringLiteral("factorial entered");
  bp.PopupMsg = QStringLiteral("stopped in factorial");
  win->UpdateBreakpoint(bp);

  // The box is answered as soon as it shows; what it said is noted.
  const auto answerBox = [] {
    QTimer::singleShot(0, [] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<CDialog*>(w);
        if (!box || !box->isVisible()) continue;
        g_events << QStringLiteral("popup ") + box->windowTitle().simplified();
        box->done(1);
      }
    });
  };
  g_events.clear();
  answerBox();
  win->RunBreakpointActions(f);
  QCoreApplication::processEvents();
  EXPECT_EQ(g_events, (QStringList{QStringLiteral("script"), QStringLiteral("popup Breakpoint")}));
  EXPECT_TRUE(console->GetText().contains(QStringLiteral("factorial entered")));

  // Disabled: nothing runs.
  bp = win->GetAddressBreakpoint(f);
  win->PostSetBreakpoint(f, BP_STATE_DISABLED, BP_TYPE_ANY);
  ASSERT_TRUE(Settled());
  win->Refresh();
  g_events.clear();
  console->Clear();
  win->RunBreakpointActions(f);
  QCoreApplication::processEvents();
  EXPECT_TRUE(g_events.isEmpty());
  EXPECT_FALSE(console->GetText().contains(QStringLiteral("factorial entered")));

  // While the application closes, the function is not called and the warning says so.
  win->PostSetBreakpoint(f, BP_STATE_ON, BP_TYPE_ANY);
  ASSERT_TRUE(Settled());
  win->Refresh();
  SCRIPT_HOST_HOOKS hooks = Script_GetHostHooks();
  const SCRIPT_HOST_HOOKS saved = hooks;
  hooks.IsAppClosing = [] { return true; };
  Script_SetHostHooks(&hooks);
  g_events.clear();
  ClearWarnings();
  answerBox();
  win->RunBreakpointActions(f);
  QCoreApplication::processEvents();
  Script_SetHostHooks(&saved);
  EXPECT_FALSE(g_events.contains(QStringLiteral("script")));
  EXPECT_TRUE(Logged(QStringLiteral("Not executing script function: OnHit. Project is about to close")) ||
              console->GetText().contains(
                  QStringLiteral("Not executing script function: OnHit. Project is about to close")));
  Script_Load(QString());
  Script_SetRegistrar(nullptr);
}

// ---- the "Set/Clear Breakpoint" dialog ----

TEST_F(BreakpointInteraction, DialogChoosesCommandAndButtonTextByStateAndTextForm) {
  const U64 main = Sym("main");
  const QString addText = QStringLiteral("add");
  // "add" reads as a hexadecimal number: the address forms, even though a function shares the name.
  EXPECT_EQ(CBreakpointWindow::ResolveAddressInput(QStringLiteral("main")), main);
  const struct {
    BP_STATES State;  // BP_STATE_OFF: no breakpoint
    const char* Button;
    const char* HexCommand;
    const char* SrcCommand;
  } cases[] = {
      {BP_STATE_OFF, "Set", "Break.Set", "Break.SetOnSrc"},
      {BP_STATE_ON, "Clear", "Break.Clear", "Break.ClearOnSrc"},
      {BP_STATE_DISABLED, "Clear", "Break.Clear", "Break.ClearOnSrc"},
  };
  for (const auto& c : cases) {
    DEVICE_JOB clear = MakeJob(JT_CLEAR_ALL_BPS);
    RunCounted(clear);
    if (c.State != BP_STATE_OFF) {
      SetBp(main, BP_STATE_ON);
      SetBp(main, c.State);
    }
    win->Refresh();
    EXPECT_EQ(win->DialogButtonTextFor(main), QLatin1String(c.Button)) << c.State;
    EXPECT_EQ(win->DialogCommandFor(QStringLiteral("main"), main), QLatin1String(c.SrcCommand)) << c.State;
    // The text decides the form, the breakpoint at the resolved address the verb.
    EXPECT_EQ(win->DialogCommandFor(addText, main), QLatin1String(c.HexCommand)) << c.State;
  }

  // The OK button follows the text while it is typed: disabled while it does not resolve.
  CInputDialog dialog(win);
  QObject::connect(&dialog, &CInputDialog::TextValueChanged, win,
                   &CBreakpointWindow::OnInputDialogValueChanged);
  QPushButton* ok = dialog.GetButtonBox()->button(QDialogButtonBox::Ok);
  ASSERT_NE(ok, nullptr);
  emit dialog.TextValueChanged(QStringLiteral("no_such_symbol_here"));
  EXPECT_FALSE(ok->isEnabled());
  emit dialog.TextValueChanged(QStringLiteral("main"));
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(ok->text(), QStringLiteral("Clear"));  // disabled from the last row above
}

// ---- drops ----

TEST_F(BreakpointInteraction, DropsRunTheSymbolOrTheSourceCommand) {
  Record("Break.SetOnSymbol");
  Record("Break.SetOnSrc");
  win->GetTreeView()->setDragDropMode(QAbstractItemView::DropOnly);
  const auto drop = [&](const QString& text) {
    QMimeData data;
    data.setText(text);
    QDropEvent event(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    win->metaObject()->invokeMethod(win, "OnDragDrop", Q_ARG(QDropEvent*, &event));
  };
  drop(QStringLiteral("call_depth"));
  drop(QStringLiteral("compute.c:172"));
  // Without a drop mode nothing runs.
  win->GetTreeView()->setDragDropMode(QAbstractItemView::NoDragDrop);
  drop(QStringLiteral("call_depth"));
  EXPECT_EQ(runs, (QStringList{QStringLiteral("Break.SetOnSymbol call_depth|2|0"),
                               QStringLiteral("Break.SetOnSrc compute.c:172")}));
}

// ---- device events ----

TEST_F(BreakpointInteraction, AnAttachingConnectionPostsEverythingAgainAndTheProbeHoldsIt) {
  SetSource("compute.c:57", BP_STATE_ON);
  const QList<U64> addrs = CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("compute.c:57"));
  // The probe forgot everything, as after a disconnection.
  DEVICE_JOB reset = MakeJob(JT_RESET_BPS);
  RunCounted(reset);
  --OutstandingBreakpointJobs;  // not a counted job
  win->OnDeviceConnectDone(CM_ATTACH);
  ASSERT_TRUE(Settled());
  for (U64 a : addrs) EXPECT_TRUE(dev->BpListGetByAddr(a).InUse) << std::hex << a;
}

TEST_F(BreakpointInteraction, DownloadModeWithAProjectWaitsForTheDownload) {
  SetSource("compute.c:57", BP_STATE_ON);
  QTemporaryDir dir;
  const QString project = dir.filePath(QStringLiteral("p.cvproj"));
  ASSERT_EQ(0, Script_Load(QStringLiteral("void OnProjectLoad (void) {\n}\n")));
  Script_SetScriptPath(project);
  win->OnDeviceConnectDone(CM_DOWNLOAD_RESET);
  EXPECT_TRUE(win->IsRepostAfterDownloadPending());
  EXPECT_EQ(OutstandingBreakpointJobs, 0);
  win->metaObject()->invokeMethod(win, "OnProgramFileDownloaded", Q_ARG(QString, QStringLiteral("x.elf")));
  EXPECT_FALSE(win->IsRepostAfterDownloadPending());
  EXPECT_GT(OutstandingBreakpointJobs, 0);
  ASSERT_TRUE(Settled());
  Script_SetScriptPath(QString());
  Script_Load(QString());
}

// ---- moving source breakpoints after an edit ----

TEST_F(BreakpointInteraction, ShiftedBreakpointsKeepTheirSettingsAndTheirProgramAddresses) {
  SetSource("compute.c:41", BP_STATE_ON);  // factorial's ++call_depth
  SetSource("compute.c:57", BP_STATE_DISABLED);
  CBreakpoint bp = win->GetBreakpointAtSrcLoc(Loc("compute.c:41"));
  bp.Condition = QStringLiteral("call_depth == 3");
  bp.SkipCount = 2;
  bp.ConsoleMsg = QStringLiteral("hit");
  win->UpdateBreakpoint(bp);
  const QList<U64> before41 = CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("compute.c:41"));
  const QList<U64> before57 = CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("compute.c:57"));

  win->ShiftSrcBreakpoints(Loc("compute.c:41"), 3);
  ASSERT_TRUE(Settled());
  win->Refresh();
  const CBreakpoint at44 = win->GetBreakpointAtSrcLoc(Loc("compute.c:44"));
  const CBreakpoint at60 = win->GetBreakpointAtSrcLoc(Loc("compute.c:60"));
  EXPECT_FALSE(CBreakpointWindow::IsSet(win->GetBreakpointAtSrcLoc(Loc("compute.c:41"))));
  ASSERT_TRUE(CBreakpointWindow::IsSet(at44));
  EXPECT_EQ(at44.Condition, QStringLiteral("call_depth == 3"));
  EXPECT_EQ(at44.SkipCount, 2u);
  EXPECT_EQ(at44.ConsoleMsg, QStringLiteral("hit"));
  EXPECT_EQ(at44.State, BP_STATE_ON);
  EXPECT_EQ(at60.State, BP_STATE_DISABLED);
  // The program is the old one: the probe still halts in the moved lines' own code, nowhere else.
  EXPECT_EQ(CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("compute.c:44")), before41);
  EXPECT_EQ(CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("compute.c:60")), before57);
  for (U64 a : before41) {
    EXPECT_TRUE(dev->BpListGetByAddr(a).InUse);
    EXPECT_EQ(dev->BpListGetByAddr(a).EvaluateOnHit, 1);
  }
  for (U64 a : CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("compute.c:45")))
    EXPECT_FALSE(dev->BpListGetByAddr(a).InUse);

  // Lines removed above line 1 leave the breakpoint at line 1 at the least.
  win->ShiftSrcBreakpoints(Loc("compute.c:3"), -100);
  ASSERT_TRUE(Settled());
  win->Refresh();
  for (const CBreakpoint& b : win->BreakpointsModel->GetAllBreakpoints())
    if (b.SrcLoc.IsValid()) {
      EXPECT_GE(b.SrcLoc.Line, 1u);
    }
  EXPECT_TRUE(CBreakpointWindow::IsSet(win->GetBreakpointAtSrcLoc(Loc("compute.c:1"))));
  // Opening the program again ends the translation.
  win->ReapplyAll();
  ASSERT_TRUE(Settled());
}

// ---- the user file ----

class BreakpointUserFile : public BreakpointInteraction {
 protected:
  QString Write(const QString& name) {
    const QString path = dir.filePath(name);
    const QStringList lines = win->GetUserConfigStr(CUserFile(path)).split(u'\n');
    EXPECT_EQ(CUserFile::Write(path, lines), 0);
    return path;
  }
  static QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void SetFive() {
    SetSource("compute.c:41", BP_STATE_ON);
    SetSource("compute.c:57", BP_STATE_DISABLED);
    CBreakpoint bp = win->GetBreakpointAtSrcLoc(Loc("compute.c:41"));
    bp.Condition = QStringLiteral("call_depth == 3");
    win->UpdateBreakpoint(bp);
    SetBp(Sym("fw_mix"), BP_STATE_ON);
    win->PostSetDataBreakpoints({CWatchpoint::FromSymbolExpr(QStringLiteral("call_depth"), BP_STATE_ON,
                                                             AT_WRITE_ONLY, AW_ANY, 0, ~0ull)});
    TP tp;
    memset(&tp, 0, sizeof tp);
    tp.Address = Sym("fibonacci");
    tp.Operation = TP_OP_START_TRACE;
    tp.State = BP_STATE_ON;
    win->PostSetTracepoints({tp});
    ASSERT_TRUE(Settled());
    win->Refresh();
  }
  void Forget() {
    for (U32 type : {JT_CLEAR_ALL_BPS, JT_CLEAR_ALL_WPS, JT_CLEAR_ALL_TPS}) {
      DEVICE_JOB clear = MakeJob(type);
      RunCounted(clear);
    }
    win->BreakpointsModel->Clear();
    win->Refresh();
  }
  QTemporaryDir dir;
};

TEST_F(BreakpointUserFile, FiveLinesInOrderThenTheSettingsAndAByteIdenticalReopen) {
  SetFive();
  const QStringList block = win->BuildUserFileLines();
  ASSERT_EQ(block.size(), 5) << block.join(u'\n').toStdString();
  const char* keys[] = {"Breakpoint=", "Breakpoint=", "Breakpoint=", "DataBreakpoint=", "Tracepoint="};
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(block[i].startsWith(QLatin1String(keys[i]))) << block[i].toStdString();

  const QString first = Write(QStringLiteral("a.cvproj.user"));
  // An independent reader: Python splits the lines and their keys.
  QProcess py;
  py.start(QStringLiteral("python3"),
           {QStringLiteral("-c"),
            QStringLiteral("import sys\nfor l in open(sys.argv[1], newline='').read().split('\\r\\n'):\n"
                           "  print(l.split('=', 1)[0])"),
            first});
  ASSERT_TRUE(py.waitForFinished(30000));
  const QStringList pyKeys = QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(pyKeys.count(QStringLiteral("Breakpoint")), 3);
  EXPECT_EQ(pyKeys.count(QStringLiteral("DataBreakpoint")), 1);
  EXPECT_EQ(pyKeys.count(QStringLiteral("Tracepoint")), 1);

  Forget();
  win->ConfigureUser(CUserFile(first));
  ASSERT_TRUE(Settled());
  win->Refresh();
  EXPECT_EQ(win->GetBreakpointAtSrcLoc(Loc("compute.c:41")).Condition, QStringLiteral("call_depth == 3"));
  const QString second = Write(QStringLiteral("b.cvproj.user"));
  EXPECT_EQ(Bytes(first), Bytes(second));
}

TEST_F(BreakpointUserFile, QuotedLinesReadLowerCaseKeysIgnoredAndAHeldConditionKept) {
  SetSource("compute.c:41", BP_STATE_ON);
  CBreakpoint held = win->GetBreakpointAtSrcLoc(Loc("compute.c:41"));
  held.Condition = QStringLiteral("call_depth == 2");
  win->UpdateBreakpoint(held);
  const QString path = dir.filePath(QStringLiteral("q.cvproj.user"));
  const QString compute = Loc("compute.c:41").ToPathString().section(u':', 0, -2);
  ASSERT_EQ(
      CUserFile::Write(path, {QStringLiteral("  \"Breakpoint=") + compute +
                                  QStringLiteral(":41, State=BP_STATE_ON, Condition=\"call_depth == 9\", "
                                                 "SkipCount=4\"  "),
                              QStringLiteral("breakpoint=") + compute + QStringLiteral(":57"),
                              QStringLiteral("Breakpoint=0x") + QString::number(Sym("fw_mix"), 16) +
                                  QStringLiteral(", State=BP_STATE_ON")}),
      0);
  win->ConfigureUser(CUserFile(path));
  ASSERT_TRUE(Settled());
  win->Refresh();
  const CBreakpoint bp = win->GetBreakpointAtSrcLoc(Loc("compute.c:41"));
  EXPECT_EQ(bp.Condition, QStringLiteral("call_depth == 2"));
  EXPECT_EQ(bp.SkipCount, 4u);
  EXPECT_FALSE(CBreakpointWindow::IsSet(win->GetBreakpointAtSrcLoc(Loc("compute.c:57"))));
  EXPECT_EQ(win->GetAddressBreakpoint(Sym("fw_mix")).State, BP_STATE_ON);
}

TEST_F(BreakpointUserFile, VectorCatchMaskRoundTripsAndANonNumberWritesZero) {
  // Reset and HardFault, the first and last of the Arm plug-in's eight catches.
  ASSERT_TRUE(win->SetUserSetting(QStringLiteral("VectorCatchIndexMask"), QStringLiteral("129")));
  ASSERT_TRUE(DrainUntil([&] {
    return win->GetUserSettingValueStr(win->GetUserSetting(QStringLiteral("VectorCatchIndexMask"))) ==
           QStringLiteral("129");
  }));
  EXPECT_TRUE(win->SetUserSetting(QStringLiteral("VectorCatchIndexMask"), QStringLiteral("zero")));
  EXPECT_TRUE(DrainUntil([&] { return win->GetUserSettingValueStr(29) == QStringLiteral("0"); }));
  EXPECT_EQ(win->GetUserSettingName(29), QStringLiteral("VectorCatchIndexMask"));
}

TEST_F(BreakpointUserFile, ReapplyKeepsConditionsFlagsAndAddressDataBreakpoints) {
  SetSource("compute.c:41", BP_STATE_ON);
  CBreakpoint bp = win->GetBreakpointAtSrcLoc(Loc("compute.c:41"));
  bp.Condition = QStringLiteral("call_depth == 3");
  win->UpdateBreakpoint(bp);
  CWatchpoint onAddress;
  onAddress.Addr = Sym("call_depth");
  onAddress.Valid = 1;
  onAddress.State = BP_STATE_ON;
  onAddress.AccessType = AT_WRITE_ONLY;
  win->PostSetDataBreakpoints({onAddress});
  ASSERT_TRUE(Settled());
  win->Refresh();

  win->ReapplyAll();
  ASSERT_TRUE(Settled());
  win->Refresh();
  for (U64 a : CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("compute.c:41")))
    EXPECT_EQ(dev->BpListGetByAddr(a).EvaluateOnHit, 1) << std::hex << a;
  EXPECT_EQ(win->GetBreakpointAtSrcLoc(Loc("compute.c:41")).Condition, QStringLiteral("call_depth == 3"));
  ASSERT_EQ(win->BreakpointsModel->GetDataBreakpoints().size(), 1);
  EXPECT_EQ(win->BreakpointsModel->GetDataBreakpoints()[0].Addr, Sym("call_depth"));
}

}  // namespace

namespace {

// ---- clicks, selections and the context menu ----

class BreakpointClicks : public BreakpointInteraction {
 protected:
  void Focus(bool on) {
    QMetaObject::invokeMethod(win, "OnFocusChanged", Q_ARG(QWidget*, on ? nullptr : win->GetTreeView()),
                              Q_ARG(QWidget*, on ? win->GetTreeView() : nullptr));
  }
  // The view's row whose location column reads the text.
  QModelIndex Row(const QString& location) {
    QAbstractItemModel* m = win->GetTreeView()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
      const QModelIndex i = m->index(r, 2);
      if (i.data(ROLE_EXPORT_TEXT).toString() == location || i.data().toString() == location) return i;
    }
    return QModelIndex();
  }
  QStringList VisibleItemEntries() {
    QStringList out;
    for (QAction* a : win->ContextMenuActions(true)) {
      if (!a) break;
      if (a->isVisible()) out << a->objectName();
    }
    return out;
  }
};

TEST_F(BreakpointClicks, ClicksSelectOnlyWithFocusAndTheMenuFitsTheCurrentItem) {
  SetSource("compute.c:57", BP_STATE_ON);
  SetBp(0xd4, BP_STATE_ON);  // compute.c:36
  SetBp(0xd4, BP_STATE_DISABLED);
  win->Refresh();
  const QList<U64> addrs57 = CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("compute.c:57"));
  QSignalSpy inst(win, &CWindow::InstSelected);
  QSignalSpy src(win, &CWindow::SrcLocSelected);
  const QModelIndex source = Row(Loc("compute.c:57").ToPathString());
  const QModelIndex address = Row(QStringLiteral("0x000000D4"));
  ASSERT_TRUE(source.isValid());
  ASSERT_TRUE(address.isValid());

  Focus(false);
  win->OnItemClicked(source);
  EXPECT_EQ(inst.size() + src.size(), 0);

  Focus(true);
  const struct {
    QModelIndex Index;
    U64 Inst;
    U32 Line;
    QStringList Entries;
  } cases[] = {
      {source,
       addrs57.value(0),
       57,
       {QStringLiteral("actionBPClear"), QStringLiteral("actionBPDisable"),
        QStringLiteral("actionBPEditDialog")}},
      {address,
       0xd4,
       36,
       {QStringLiteral("actionBPClear"), QStringLiteral("actionBPEnable"),
        QStringLiteral("actionBPEditDialog")}},
  };
  for (const auto& c : cases) {
    inst.clear();
    src.clear();
    win->OnItemClicked(c.Index);
    ASSERT_EQ(inst.size(), 1);
    ASSERT_EQ(src.size(), 1);
    EXPECT_EQ(inst[0][0].toULongLong(), c.Inst);
    EXPECT_EQ(src[0][0].value<CSrcLoc>().Line, c.Line);
    EXPECT_FALSE(CBreakpointWindow::IsSet(win->GetCurrentDataBreakpoint()));
    EXPECT_FALSE(CBreakpointWindow::IsSet(win->GetCurrentTracepoint()));
    QStringList entries = VisibleItemEntries();
    entries.removeIf([](const QString& n) { return !n.startsWith(QLatin1String("actionBP")); });
    EXPECT_EQ(entries, c.Entries);
  }
}

TEST_F(BreakpointClicks, SetOnALineWithoutCodeLogsTheFallBackAndSetsTheNextCodeLine) {
  Record("Break.SetOnSrc");
  // main.c:1 is a comment; its next line with code follows.
  CSrcLoc blank = Loc("main.c:8");
  blank.Line = 1;
  QMetaObject::invokeMethod(win, "OnSrcLocSelected", Q_ARG(CSrcLoc, blank), Q_ARG(int, 0));
  const CSrcLoc moved = win->GetCurrentBreakpoint().SrcLoc;
  ASSERT_TRUE(moved.IsValid());
  ASSERT_GT(moved.Line, 1u);
  ClearWarnings();
  win->OnActionSetTriggeredBP();
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs[0], QStringLiteral("Break.SetOnSrc ") + moved.ToPathString());
  const QString message = QStringLiteral(
                              "Cannot set breakpoint on source location \"main.c:1\". Setting breakpoint "
                              "on next code line \"") +
                          moved.ToFileNameString() + QStringLiteral("\" instead.");
  EXPECT_TRUE(Logged(message) ||
              (CConsoleWindow::Exists() && CConsoleWindow::GetInstance()->GetText().contains(message)));

  // On a line with code nothing is logged.
  runs.clear();
  QMetaObject::invokeMethod(win, "OnSrcLocSelected", Q_ARG(CSrcLoc, Loc("compute.c:57")), Q_ARG(int, 0));
  ClearWarnings();
  win->OnActionSetTriggeredBP();
  ASSERT_EQ(runs.size(), 1);
  EXPECT_FALSE(Logged(QStringLiteral("Cannot set breakpoint on source location")));
}

}  // namespace

namespace {

// ---- reopening a rebuilt program ----

// The program's source as the build saw it: src/rebuild/rebuild.c under a folder of the test's own, which
// the relative paths of the fixture's line table resolve against.
class BreakpointReopen : public BreakpointInteraction {
 protected:
  const char* Fixture() const override { return "cm4_rebuild_v1"; }
  void SetUp() override {
    old = QDir::currentPath();
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src/rebuild")));
    QDir::setCurrent(dir.path());
    PutSource("rebuild_v1.c", 0);
    BreakpointInteraction::SetUp();
  }
  void TearDown() override {
    BreakpointInteraction::TearDown();
    QDir::setCurrent(old);
  }
  void PutSource(const char* from, int age) {
    const QString to = dir.filePath(QStringLiteral("src/rebuild/rebuild.c"));
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_FIXTURE_DIR "/src/rebuild/") + QLatin1String(from), to));
    QFile f(to);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The edited file is newer than the one the breakpoints were set under, also within one clock tick.
    f.setFileTime(QDateTime::currentDateTime().addSecs(age), QFileDevice::FileModificationTime);
  }
  static U64 NmAddress(const char* fixture, const char* name) { return FixtureSymbols(fixture).at(name); }
  QTemporaryDir dir;
  QString old;
};

TEST_F(BreakpointReopen, UnchangedLinesKeepStateAndConditionChangedOnesComeBackDisabled) {
  const QString program = QStringLiteral("rebuild.elf");
  QMetaObject::invokeMethod(win, "OnProgramFileOpened", Q_ARG(QString, program));
  SetSource("rebuild.c:12", BP_STATE_ON);  // y += 7u;
  SetSource("rebuild.c:19", BP_STATE_ON);  // return x ^ 0x55u;
  CBreakpoint bp = win->GetBreakpointAtSrcLoc(Loc("rebuild.c:12"));
  ASSERT_TRUE(bp.SrcLoc.IsValid());
  bp.Condition = QStringLiteral("x == 2");
  win->UpdateBreakpoint(bp);
  win->PostSetDataBreakpoints({CWatchpoint::FromSymbolExpr(QStringLiteral("rb_total"), BP_STATE_ON,
                                                           AT_WRITE_ONLY, AW_ANY, 0, ~0ull)});
  CWatchpoint onAddress;
  onAddress.Addr = 0x20000100;
  onAddress.Valid = 1;
  onAddress.State = BP_STATE_ON;
  onAddress.AccessType = AT_WRITE_ONLY;
  win->PostSetDataBreakpoints({onAddress});
  ASSERT_TRUE(Settled());
  win->Refresh();
  ASSERT_EQ(win->BreakpointsModel->GetDataBreakpoints().size(), 2);

  // The edit inserts two lines above both breakpoints, the source window moves them; then the rebuild.
  win->ShiftSrcBreakpoints(Loc("rebuild.c:6"), 2);
  PutSource("rebuild.c", 5);
  {
    ProbePause pause;
    ASSERT_EQ(ELFW_Open(QString::fromStdString(path("cm4_rebuild"))), 0);
  }
  Download(path("cm4_rebuild"));
  Reset();
  QMetaObject::invokeMethod(win, "OnProgramFileOpened", Q_ARG(QString, program));
  ASSERT_TRUE(Settled());
  win->Refresh();

  const CBreakpoint kept = win->GetBreakpointAtSrcLoc(Loc("rebuild.c:14"));
  const CBreakpoint changed = win->GetBreakpointAtSrcLoc(Loc("rebuild.c:21"));
  EXPECT_EQ(kept.State, BP_STATE_ON);
  EXPECT_EQ(kept.Condition, QStringLiteral("x == 2"));
  EXPECT_EQ(changed.State, BP_STATE_DISABLED);
  // The cross readelf's line 14 of the rebuilt program.
  const QList<U64> addrs = CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("rebuild.c:14"));
  EXPECT_EQ(addrs, LineStarts(QStringLiteral("rebuild.c"), 14, "cm4_rebuild"));
  ASSERT_FALSE(addrs.isEmpty());
  EXPECT_EQ(dev->BpListGetByAddr(addrs[0]).EvaluateOnHit, 1);

  // The symbol's data breakpoint follows nm's new address; the one on an address stays.
  QList<U64> data;
  for (const CWatchpoint& wp : win->BreakpointsModel->GetDataBreakpoints()) data << wp.Addr;
  std::sort(data.begin(), data.end());
  EXPECT_EQ(data, (QList<U64>{NmAddress("cm4_rebuild", "rb_total"), 0x20000100}));
  EXPECT_NE(NmAddress("cm4_rebuild", "rb_total"), NmAddress("cm4_rebuild_v1", "rb_total"));

  // The condition still works: the hit with x == 2 halts.
  // (The data breakpoints would halt in the start-up code's clearing of the variables first.)
  win->PostClearAllDataBreakpoints();
  ASSERT_TRUE(Settled());
  ASSERT_EQ(RunToNextHalt(), addrs[0]);
  EXPECT_EQ(ValueOf("x"), 2u);
}

}  // namespace

namespace {

// ---- what device events and notifications post ----

class BreakpointReposts : public BreakpointInteraction {
 protected:
  // The breakpoint jobs queued while fn runs, as "type a1 a2 a3", in the order of posting; the probe thread
  // takes none of them before fn returns.
  QStringList Posts(const std::function<void()>& fn) {
    std::vector<std::pair<U64, QString>> out;
    {
      ProbePause pause;
      fn();
      for (U32 ring = 0; ring < DEVICE_JOB_RINGS_USED; ++ring) {
        for (U32 i = 0; i < DEVICE_JOB_RING_SIZE; ++i) {
          const DEVICE_JOB* j = dev->GetJobSlot(ring, i);
          const U32 type = JobAtomicType(j);
          if (!JobIsPending(j) ||
              !(Breakpoints_IsCountedJob(type) || type == JT_RESET_BPS || type == JT_WRITE_VECTOR_CATCH))
            continue;
          out.emplace_back(j->id, QStringLiteral("%1 %2 %3 %4")
                                      .arg(QString::fromLatin1(Job_GetTypeName(type)))
                                      .arg(j->input1, 0, 16)
                                      .arg(static_cast<I64>(j->input2))
                                      .arg(static_cast<I64>(j->input3)));
        }
      }
    }
    std::sort(out.begin(), out.end());
    QStringList texts;
    for (const auto& p : out) texts << p.second;
    EXPECT_TRUE(Settled());
    // The catch writes are not counted: they are waited for on their own.
    dev->WaitForJobCompletionOrTO(JT_WRITE_VECTOR_CATCH, 1, -1);
    DrainAll();
    return texts;
  }
};

TEST_F(BreakpointReposts, ConnectionsPluginLoadsAndTheTypeVariablePostInTheirOrder) {
  SetBp(Sym("fw_mix"), BP_STATE_ON);
  win->PostSetDataBreakpoints({CWatchpoint::FromSymbolExpr(QStringLiteral("call_depth"), BP_STATE_ON,
                                                           AT_WRITE_ONLY, AW_ANY, 0, ~0ull)});
  TP tp;
  memset(&tp, 0, sizeof tp);
  tp.Address = Sym("fibonacci");
  tp.Operation = TP_OP_START_TRACE;
  tp.State = BP_STATE_ON;
  win->PostSetTracepoints({tp});
  ASSERT_TRUE(Settled());
  win->Refresh();
  const QString bp = QString::number(Sym("fw_mix"), 16);
  const auto types = [](const QStringList& posts) {
    QStringList out;
    for (const QString& p : posts) out << p.section(u' ', 0, 0);
    return out;
  };

  // An attaching connection: code, data, tracepoints, then the catch mask.
  const QStringList attach = Posts([&] { win->OnDeviceConnectDone(CM_ATTACH_HALT); });
  EXPECT_EQ(types(attach),
            (QStringList{QStringLiteral("JT_SET_BP"), QStringLiteral("JT_SET_WPS"),
                         QStringLiteral("JT_SET_TPS"), QStringLiteral("JT_WRITE_VECTOR_CATCH")}));
  EXPECT_TRUE(attach.value(0).startsWith(QStringLiteral("JT_SET_BP ") + bp)) << attach.value(0).toStdString();

  // A core support plug-in writes its initial mask: the Arm plug-in's HardFault catch, entry 7.
  const QStringList plugin = Posts([&] {
    QMetaObject::invokeMethod(win, "OnPluginLoaded", Q_ARG(QString, QString()),
                              Q_ARG(PLUGIN_TYPES, PLUGIN_TYPE_CORE_SUPPORT));
  });
  EXPECT_EQ(plugin, (QStringList{QStringLiteral("JT_WRITE_VECTOR_CATCH 80 0 0")}));
  EXPECT_TRUE(Posts([&] {
                QMetaObject::invokeMethod(win, "OnPluginLoaded", Q_ARG(QString, QString()),
                                          Q_ARG(PLUGIN_TYPES, PLUGIN_TYPE_OS));
              }).isEmpty());

  // The permitted type changes: every code breakpoint is set again with it.
  const QStringList type = Posts([&] {
    QMetaObject::invokeMethod(win, "OnSysVarChanged", Q_ARG(int, VAR_BREAKPOINT_TYPE), Q_ARG(I64, 2));
  });
  EXPECT_EQ(type, (QStringList{QStringLiteral("JT_SET_BP ") + bp + QStringLiteral(" 1 2")}));
}

}  // namespace
