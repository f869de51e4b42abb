// The "Break & Tracepoints" window on the simulated Cortex-M4 running cm4_o0, offscreen: the breakpoint
// queries other windows ask (icons by line and by address, location texts, the next line with code
// against the cross readelf's line table and gdb's "info line"), the look-ups by text of the breakpoints
// model, the action rules over the current items, the action texts, the key holders and the splitter.
#include <QAction>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QSplitter>

#include "breakpoints_fixture.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/line_table.h"
#include "ui/theme/theme.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"

namespace {

class BreakpointWindowTest : public BreakpointWindowSession {
 protected:
  void TearDown() override {
    for (auto& a : bound) CmdTable_BindAction(a.first, a.second);
    bound.clear();
    BreakpointWindowSession::TearDown();
  }

  void SetSource(const char* loc, BP_STATES state) {
    win->SetSrcBreakpoint(Loc(loc), state, BP_TYPE_ANY);
    ASSERT_TRUE(DrainUntil([] { return OutstandingBreakpointJobs == 0; }));
  }
  void SetTp(U64 address, U8 operation, BP_STATES state, const CSrcLoc& loc = CSrcLoc()) {
    TP tp;
    memset(&tp, 0, sizeof tp);
    tp.Address = address;
    tp.Operation = operation;
    tp.State = state;
    tp.SrcFile = loc.FileNo;
    tp.SrcLine = loc.Line;
    DEVICE_JOB job = MakeJob(JT_SET_TPS, {static_cast<U32>(sizeof tp)});
    memcpy(job.param[0], &tp, sizeof tp);
    job.input1 = 1;
    RunCounted(job);
  }

  // The icon's name by its pixels; "" for none.
  static QString IconName(const QVariant& icon) {
    if (!icon.isValid()) return QString();
    const QImage image = icon.value<QPixmap>().toImage();
    for (const char* name : {"breakpoint-17.png", "breakpoint-disabled-17.png", "breakpoint-small.png",
                             "breakpoint-small-disabled.png"})
      if (Util_GetPixmap(QLatin1String(name), 1).toImage() == image) return QLatin1String(name);
    return QStringLiteral("?");
  }

  // Binds a command to an action that records each run; the window's own binding comes back afterwards.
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

  // Shown and available.
  static bool On(const QAction* a) { return a->isVisible() && a->isEnabled(); }

  QList<QPair<int, QAction*>> bound;
  QStringList runs;
};

TEST_F(BreakpointWindowTest, IconsByLineAndByAddress) {
  SetSource("compute.c:57", BP_STATE_ON);        // 0x172, 0x1ae derived
  SetSource("compute.c:59", BP_STATE_DISABLED);  // 0x188, 0x1a2 derived
  SetBp(0xd4, BP_STATE_ON);                      // compute.c:36, no source breakpoint there
  SetBp(0x70, BP_STATE_DISABLED);                // main.c:9
  win->Refresh();

  const struct {
    const char* Loc;
    const char* Icon;
  } lines[] = {
      {"compute.c:57", "breakpoint-17.png"},
      {"compute.c:59", "breakpoint-disabled-17.png"},
      {"compute.c:36", "breakpoint-small.png"},
      {"main.c:9", "breakpoint-small-disabled.png"},
      {"main.c:8", ""},
  };
  for (const auto& c : lines)
    EXPECT_EQ(IconName(win->GetBreakpointIconAtSrcLoc(Loc(c.Loc))), QLatin1String(c.Icon)) << c.Loc;

  const struct {
    U64 Addr;
    bool BySrcLine;
    const char* Icon;
  } addrs[] = {
      {0xd4, false, "breakpoint-17.png"},
      {0x172, false, "breakpoint-small.png"},
      {0x70, false, "breakpoint-disabled-17.png"},
      {0x188, false, "breakpoint-small-disabled.png"},
      {0x66, false, ""},
      {0xd4, true, "breakpoint-small.png"},
      {0x172, true, "breakpoint-17.png"},
      {0x66, true, ""},
  };
  for (const auto& c : addrs)
    EXPECT_EQ(IconName(win->GetBreakpointIcon(c.Addr, c.BySrcLine)), QLatin1String(c.Icon))
        << std::hex << c.Addr << " " << c.BySrcLine;
}

TEST_F(BreakpointWindowTest, HasBreakpointTestsStateAndActualImplementation) {
  SetSource("compute.c:57", BP_STATE_ON);
  SetBp(0xd4, BP_STATE_ON);
  win->Refresh();
  const CBreakpoint bp = win->GetBreakpointAtSrcLoc(Loc("compute.c:57"));
  ASSERT_EQ(bp.ActualType, BP_TYPE_HARD);
  EXPECT_TRUE(win->HasBreakpointAtSrcLoc(Loc("compute.c:57"), BP_STATE_ON, BP_TYPE_ANY));
  EXPECT_TRUE(win->HasBreakpointAtSrcLoc(Loc("compute.c:57"), BP_STATE_ON, BP_TYPE_HARD));
  EXPECT_FALSE(win->HasBreakpointAtSrcLoc(Loc("compute.c:57"), BP_STATE_ON, BP_TYPE_SOFT));
  EXPECT_FALSE(win->HasBreakpointAtSrcLoc(Loc("compute.c:57"), BP_STATE_DISABLED, BP_TYPE_ANY));
  EXPECT_TRUE(win->HasBreakpointAtAddr(0xd4, BP_STATE_ON, BP_TYPE_ANY));
  EXPECT_FALSE(win->HasBreakpointAtAddr(0xd4, BP_STATE_ON, BP_TYPE_SOFT));
  EXPECT_TRUE(win->GetDataBreakpointsAtAddr(~0ull).isEmpty());
}

TEST_F(BreakpointWindowTest, LocationTextsResolveWithTheirStatusTexts) {
  // The landed reading with the symbol flag reports a number without a line as an expression without
  // one (5), and no text as status 1; both titles are still mapped.
  const struct {
    const char* Text;
    U32 Status;
    const char* Error;
  } cases[] = {
      {"nosuchfile.c:10", 2, "Invalid file number or not an ELF source file path"},
      {"main.c:x:y:z", 3, "Invalid line number"},
      {"0x20000000", 5, "Symbol without source line information"},
  };
  for (const auto& c : cases) {
    QString error;
    const CSrcLoc loc = CBreakpointWindow::ResolveSrcLocInput(QString::fromLatin1(c.Text), error);
    EXPECT_EQ(loc.Status, c.Status) << c.Text;
    EXPECT_EQ(error, QLatin1String(c.Error)) << c.Text;
  }
  QString error;
  const CSrcLoc moved = CBreakpointWindow::ResolveSrcLocInput(QStringLiteral("compute.c:26"), error);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(ELFW_GetSrcLocAddr(moved), 0xa8u);  // gdb: line 26 "is at address 0xa8 <xor_reducer>"

  const CSrcLoc none = CBreakpointWindow::ResolveSrcLocInput(QStringLiteral("main.c:13"), error);
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(error,
            QStringLiteral("Not an executable source line and a best fit location could not be found."));
}

// The declaration lines of the functions with code of a source file of cm4_o0, by llvm-dwarfdump.
QSet<U32> DeclaredFunctionLines(const QString& file) {
  QSet<U32> lines;
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/cm4_o0.dwarfdump-info.txt"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return lines;
  bool subprogram = false, inFile = false, hasCode = false;
  U32 line = 0;
  const auto take = [&] {
    if (subprogram && inFile && hasCode) lines.insert(line);
  };
  for (const QString& text : QString::fromUtf8(f.readAll()).split(u'\n')) {
    if (text.contains(QLatin1String("DW_TAG_")) || text.trimmed() == QLatin1String("NULL")) {
      take();
      subprogram = text.contains(QLatin1String("DW_TAG_subprogram"));
      inFile = hasCode = false;
    } else if (text.contains(QLatin1String("DW_AT_decl_file"))) {
      inFile = text.contains(QLatin1String("/") + file + QLatin1String("\""));
    } else if (text.contains(QLatin1String("DW_AT_decl_line"))) {
      line = text.section(u'(', 1).section(u')', 0, 0).toUInt();
    } else if (text.contains(QLatin1String("DW_AT_low_pc"))) {
      hasCode = true;
    }
  }
  take();
  return lines;
}

TEST_F(BreakpointWindowTest, NextCodeLineFollowsTheDecodedLineTable) {
  // Every line of compute.c from 20 to 60: a line with code stays, and so does the declaration line of a
  // function with code (it stands for the function); any other moves to the first following line with code
  // in readelf's table.
  const std::vector<LINE_ROW> rows = DecodedLines();
  const QSet<U32> declared = DeclaredFunctionLines(QStringLiteral("compute.c"));
  EXPECT_TRUE(declared.contains(47)) << "fibonacci";
  for (U32 line = 20; line <= 60; ++line) {
    U32 expected = declared.contains(line) ? line : 0;
    for (U32 l = line; l <= line + 1000 && !expected; ++l)
      for (const LINE_ROW& r : rows)
        if (r.File == QLatin1String("compute.c") && r.Line == l) {
          expected = l;
          break;
        }
    const CSrcLoc loc = Loc(QStringLiteral("compute.c:%1").arg(line).toLatin1().constData());
    const CSrcLoc next = CBreakpointWindow::GetNextCodeLine(loc);
    EXPECT_EQ(next.Line, expected) << line;
    if (expected == line) {
      EXPECT_EQ(next, loc) << line;
    }
  }
}

TEST_F(BreakpointWindowTest, FindByTextTakesHexTextsAsAddresses) {
  SetSource("compute.c:57", BP_STATE_ON);
  SetBp(0xd4, BP_STATE_ON);
  SetBp(0xadc, BP_STATE_ON);
  SetTp(0xd4, TP_OP_START_TRACE, BP_STATE_ON, Loc("compute.c:36"));
  SetTp(0xadd, TP_OP_STOP_TRACE, BP_STATE_ON, Loc("mem.c:42"));
  win->Refresh();
  CBreakpointsDataModel* m = win->BreakpointsModel;

  EXPECT_EQ(m->FindBreakpoint(QStringLiteral("0xd4")).Address, 0xd4u);
  EXPECT_EQ(m->FindBreakpoint(QStringLiteral("d4")).Address, 0xd4u);
  EXPECT_EQ(m->FindBreakpoint(QStringLiteral("compute.c:57:9")).SrcLoc.Line, 57u);
  // A derived address is found as an address breakpoint, never as its source breakpoint.
  const CBreakpoint derived = m->FindBreakpoint(QStringLiteral("0x172"));
  EXPECT_EQ(derived.Address, 0x172u);
  EXPECT_FALSE(derived.SrcLoc.IsValid());
  // Names that read as hexadecimal numbers are addresses.
  EXPECT_EQ(m->FindBreakpoint(QStringLiteral("adc")).Address, 0xadcu);
  EXPECT_FALSE(CBreakpointWindow::IsSet(m->FindBreakpoint(QStringLiteral("add"))));
  EXPECT_FALSE(CBreakpointWindow::IsSet(m->FindBreakpoint(QStringLiteral("main.c:8"))));

  EXPECT_EQ(m->FindTracepoint(QStringLiteral("0xd4")).Address, 0xd4u);
  EXPECT_EQ(m->FindTracepoint(QStringLiteral("compute.c:36")).Address, 0xd4u);
  EXPECT_EQ(m->FindTracepoint(QStringLiteral("add")).Address, 0xaddu);
  EXPECT_EQ(m->FindTracepoint(QStringLiteral("mem.c:42")).Address, 0xaddu);
  EXPECT_EQ(m->FindTracepoint(QStringLiteral("main.c:8")).Address, ~0ull);
}

TEST_F(BreakpointWindowTest, ActionRulesFollowTheCurrentItems) {
  const BreakpointWindowForm& f = win->Form();
  // A line without a breakpoint.
  win->SelectSrcLoc(Loc("main.c:8"));
  win->UpdateActions();
  EXPECT_TRUE(On(f.actionBPSet));
  for (QAction* a : {f.actionBPClear, f.actionBPEnable, f.actionBPDisable, f.actionBPEditDialog})
    EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
  // No current data breakpoint: of its actions only the dialog and clear-all show.
  for (QAction* a :
       {f.actionBPSetWP, f.actionBPClearWP, f.actionBPEnableWP, f.actionBPDisableWP, f.actionBPEditDialogWP})
    EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
  EXPECT_TRUE(f.actionBPSetDialogWP->isVisible());
  EXPECT_TRUE(f.actionBPClearAllWP->isVisible());
  EXPECT_FALSE(f.actionBPClearAllWP->isEnabled());
  // A new start tracepoint, not disabled.
  for (QAction* a : {f.actionBPSetStartTP, f.actionBPSetStopTP, f.actionBPDisableStartTP})
    EXPECT_TRUE(On(a)) << a->objectName().toStdString();
  EXPECT_FALSE(f.actionBPClearStartTP->isVisible());
  // Nothing at all: neither bulk action, and Enable all holds the key.
  EXPECT_FALSE(f.actionBPEnableAll->isVisible());
  EXPECT_FALSE(f.actionBPDisableAll->isVisible());
  EXPECT_EQ(f.actionBPEnableAll->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F9")));
  EXPECT_TRUE(f.actionBPDisableAll->shortcut().isEmpty());

  // Set and on.
  SetSource("main.c:8", BP_STATE_ON);
  win->Refresh();
  for (QAction* a : {f.actionBPClear, f.actionBPDisable, f.actionBPEditDialog})
    EXPECT_TRUE(On(a)) << a->objectName().toStdString();
  EXPECT_FALSE(f.actionBPSet->isVisible());
  EXPECT_FALSE(f.actionBPEnable->isVisible());

  // Mixed: both single actions and both bulk actions; Disable all holds the key.
  SetSource("compute.c:57", BP_STATE_ON);
  SetBp(0x1ae, BP_STATE_DISABLED);
  win->Refresh();
  win->SelectSrcLoc(Loc("compute.c:57"));
  win->UpdateActions();
  ASSERT_EQ(win->GetCurrentBreakpoint().State, BP_STATE_MIXED);
  EXPECT_TRUE(On(f.actionBPEnable));
  EXPECT_TRUE(On(f.actionBPDisable));
  EXPECT_TRUE(On(f.actionBPEnableAll));
  EXPECT_TRUE(On(f.actionBPDisableAll));
  EXPECT_EQ(f.actionBPDisableAll->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F9")));
  EXPECT_TRUE(f.actionBPEnableAll->shortcut().isEmpty());

  // A derived address: neither set nor clear.
  win->SelectAddress(0x172);
  win->UpdateActions();
  EXPECT_TRUE(win->GetCurrentBreakpoint().Derived);
  EXPECT_FALSE(f.actionBPSet->isVisible());
  EXPECT_FALSE(f.actionBPClear->isVisible());
  // An address without a data breakpoint offers to set one.
  EXPECT_EQ(win->GetCurrentDataBreakpoint().Valid, 1);
  EXPECT_EQ(win->GetCurrentDataBreakpoint().State, BP_STATE_OFF);
  EXPECT_TRUE(On(f.actionBPSetWP));
}

TEST_F(BreakpointWindowTest, EachSharedKeyHasOneHolder) {
  const BreakpointWindowForm& f = win->Form();
  const QList<QAction*> f9 = {f.actionBPSet, f.actionBPClear, f.actionBPSetWP, f.actionBPClearWP};
  const QList<QAction*> ctrlF9 = {f.actionBPEnable,       f.actionBPDisable,       f.actionBPEnableWP,
                                  f.actionBPDisableWP,    f.actionBPEnableStartTP, f.actionBPDisableStartTP,
                                  f.actionBPEnableStopTP, f.actionBPDisableStopTP};
  const auto holders = [](const QList<QAction*>& list, const char* key) {
    QStringList out;
    for (QAction* a : list)
      if (a->shortcut() == QKeySequence(QLatin1String(key))) {
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        out << a->objectName();
      }
    return out;
  };
  SetSource("main.c:8", BP_STATE_ON);
  win->Refresh();
  // A code selection (a line), a data selection (an address whose line has a breakpoint too) and a
  // tracepoint selection by symbol text.
  win->SelectSrcLoc(Loc("main.c:8"));
  win->UpdateActions();
  EXPECT_EQ(holders(f9, "F9"), QStringList{QStringLiteral("actionBPClear")});
  EXPECT_EQ(holders(ctrlF9, "Ctrl+F9"), QStringList{QStringLiteral("actionBPDisable")});
  win->SelectAddress(0x200);
  win->UpdateActions();
  EXPECT_EQ(holders(f9, "F9"), QStringList{QStringLiteral("actionBPSet")});
  win->SelectSymbol(QStringLiteral("history"));
  win->UpdateActions();
  EXPECT_EQ(holders(f9, "F9"), QStringList{QStringLiteral("actionBPSetWP")});
  EXPECT_TRUE(holders(ctrlF9, "Ctrl+F9").isEmpty());
}

TEST_F(BreakpointWindowTest, ActionTextsFollowWhereTheSelectionCameFrom) {
  const BreakpointWindowForm& f = win->Form();
  win->SetSelectionFromWindow(false);
  win->UpdateActionTexts();
  EXPECT_EQ(f.actionBPSet->text(), QStringLiteral("Set &Breakpoint"));
  EXPECT_EQ(f.actionBPClearAllTP->text(), QStringLiteral("&Clear All Tracepoint"));
  EXPECT_EQ(f.actionBPEnableAll->text(), QStringLiteral("Enable all Breakpoints"));
  win->SetSelectionFromWindow(true);
  win->UpdateActionTexts();
  EXPECT_EQ(f.actionBPSet->text(), QStringLiteral("&Set"));
  EXPECT_EQ(f.actionBPSetDialogWP->text(), QStringLiteral("Set &Data Breakpoint..."));
  EXPECT_EQ(f.actionBPSetVC->text(), QStringLiteral("Set"));  // vector catches keep the form's text
  EXPECT_EQ(f.actionBPSet->statusTip(),
            QStringLiteral("Sets a breakpoint at the selected line or the given command argument"));
  EXPECT_TRUE(f.actionBPSet->toolTip().startsWith(QStringLiteral("Set breakpoint")));
  EXPECT_EQ(CmdTable_GetAction(373), f.actionBPSet);
  EXPECT_EQ(CmdTable_GetAction(402), f.actionBPToggleViewVC);
}

TEST_F(BreakpointWindowTest, ClearAllTracepointsActsWheneverTracepointsExist) {
  Record("Trace.ClearAllPoints");
  win->SelectSymbol(QStringLiteral("history"));  // no current tracepoint
  win->OnActionClearAllTriggeredTP();
  EXPECT_TRUE(runs.isEmpty());
  SetTp(0xd4, TP_OP_START_TRACE, BP_STATE_ON);
  win->Refresh();
  ASSERT_FALSE(CBreakpointWindow::IsSet(win->GetCurrentTracepoint()));
  win->OnActionClearAllTriggeredTP();
  EXPECT_EQ(runs, QStringList{QStringLiteral("Trace.ClearAllPoints ")});
}

TEST_F(BreakpointWindowTest, ClearPostsTheThreeClearAllJobsAndTheCurrentItemStaysOff) {
  SetSource("main.c:8", BP_STATE_ON);
  win->Refresh();
  win->SelectSrcLoc(Loc("main.c:8"));
  ASSERT_EQ(win->GetCurrentBreakpoint().State, BP_STATE_ON);
  win->Clear();
  EXPECT_EQ(OutstandingBreakpointJobs, 3);
  ASSERT_TRUE(DrainUntil([] { return OutstandingBreakpointJobs == 0; }));
  win->Refresh();
  EXPECT_EQ(win->GetCurrentBreakpoint().SrcLoc.Line, 8u);
  EXPECT_EQ(win->GetCurrentBreakpoint().State, BP_STATE_OFF);
  EXPECT_TRUE(On(win->Form().actionBPSet));
}

TEST_F(BreakpointWindowTest, VectorCatchPaneTogglesAndTakesStoredSizes) {
  QSplitter* s = win->Form().splitter;
  s->resize(274, 501);  // 500 pixels for the panes and the handle's one
  win->SetSplitterPos(2000300);
  EXPECT_EQ(s->sizes(), (QList<int>{300, 200}));
  EXPECT_EQ(win->GetSplitterPos(), 2000300u);
  win->SetSplitterPos(100);
  EXPECT_FALSE(win->IsVectorCatchPaneShown());
  win->OnActionToggleViewTriggeredVC();
  EXPECT_EQ(s->sizes(), (QList<int>{250, 250}));
  EXPECT_TRUE(win->Form().actionBPToggleViewVC->isChecked());
  win->OnActionToggleViewTriggeredVC();
  EXPECT_EQ(s->sizes(), (QList<int>{500, 0}));
  EXPECT_FALSE(win->Form().actionBPToggleViewVC->isChecked());
}

}  // namespace
