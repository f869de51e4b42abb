// The source window on the simulated Cortex-M4: every 'next' and 'step' case of cm4_o0 in
// tests/target/expected/step_stops.txt (gdb-multiarch on qemu) is stepped through the window's own
// StepOverAsync/StepIntoAsync. After each halt the PC location is arm-none-eabi-addr2line's line of the PC
// (expected/step_lines_cm4_o0.txt, written by make_step_lines.py) and the PC row is painted in the active PC
// colour with the PC arrow in the side bar. A halt without a line entry (a libgcc helper) marks nothing and
// falls back to instruction steps.
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <fstream>
#include <memory>
#include <sstream>

#include "../target/sim_session.h"
#include "../ui_widgets/modal_driver.h"
#include "app/wiring.h"
#include "command_recorder.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "core/inst_cache.h"
#include "core/inst_store.h"
#include "core/unwind_rules.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "ui/theme/theme.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

struct STOP {
  std::string command;
  U64 pc;
};
struct CASE {
  std::string name;
  std::vector<STOP> stops;  // [0] the start
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string f;
  while (std::getline(in, f, '\t')) out.push_back(f);
  return out;
}

// The cases of a fixture whose steps are all 'next' or 'step'.
std::vector<CASE> LineStepCases(const std::string& fixture) {
  std::vector<CASE> out;
  std::ifstream in(CORVANE_SOURCE_DIR "/tests/target/expected/step_stops.txt");
  std::string line;
  bool take = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "case") {
      take = f.size() >= 3 && f[2] == fixture;
      if (take) out.push_back({f[1], {}});
    } else if (take && f[0] != "f" && f[0] != "v" && f.size() >= 3) {
      out.back().stops.push_back({f[0] == "start" ? "start" : f[1], std::stoull(f[2], nullptr, 16)});
    }
  }
  std::erase_if(out, [](const CASE& c) {
    return std::any_of(c.stops.begin() + 1, c.stops.end(),
                       [](const STOP& s) { return s.command != "step" && s.command != "next"; });
  });
  return out;
}

std::map<U64, std::string> Addr2LineTable() {
  std::map<U64, std::string> out;
  std::ifstream in(CORVANE_SOURCE_DIR "/tests/ui_source/expected/step_lines_cm4_o0.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line);
    if (f.size() == 2) out[std::stoull(f[0], nullptr, 16)] = f[1];
  }
  return out;
}

std::string Where(const CSrcLoc& loc) {
  const QString path = ELFW_GetSrcFilePath(loc.FileNo);
  const QString root = QStringLiteral(CORVANE_FIXTURE_DIR "/");
  return (path.startsWith(root) ? path.mid(root.size()) : path).toStdString() + ":" +
         std::to_string(loc.Line);
}

class SourceWindowSteps : public SimSession {
 protected:
  // The fixtures name their sources relative to the firmware folder, as a project next to them would.
  void OpenAt(const std::string& fixture, const char* device = "CVSIM-M4F") {
    m_oldDir = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(CORVANE_FIXTURE_DIR));
    Open(fixture, device);
  }
  void OpenWithWindow(const std::string& fixture) {
    OpenAt(fixture);
    Unwind_ClearRuleCache();
    InstCache_Clear();
    InstCache_UpdateFromSections();
    ASSERT_EQ(Core::ResetFrameRegTable(100, Core::GetStaticInfo().MaxUnwindRegIndex + 1), 0);
    w = std::make_unique<CSourceWindow>();
    w->resize(700, 420);
    w->show();
    w->SetActive(true);
  }
  void TearDown() override {
    // The session's clean-up (breakpoints cleared, the program closed) asks the source window: ours answers,
    // rather than one made on demand that would outlive the test.
    SimSession::TearDown();
    // The windows a step or a breakpoint mark brought up go before ours: a breakpoint window left alive
    // answers the next test's halts by asking for a source window of its own.
    if (CDisassemblyWindow::Exists()) delete CDisassemblyWindow::GetInstance();
    if (CBreakpointWindow::Exists()) delete CBreakpointWindow::GetInstance();
    w.reset();
    if (!m_oldDir.isEmpty()) QDir::setCurrent(m_oldDir);
  }
  QString m_oldDir;

  // As the call stack window does after a halt: the stack unwound, which also gives a step its return.
  void Unwind() {
    CCallStack* cs = CCallStack::GetInstance();
    bool complete = false;
    QObject context;
    QObject::connect(
        cs, &CCallStack::UnwindNextFrameDone, &context, [cs] { cs->UnwindNextFrame(); },
        Qt::QueuedConnection);
    QObject::connect(cs, &CCallStack::UnwindComplete, &context, [&complete] { complete = true; });
    cs->PrepareUnwind();
    cs->UnwindNextFrame();
    ASSERT_TRUE(DrainUntil([&] { return complete; }, 120000));
  }

  // A step the window queues; the PC it halted at, all ones when it did not.
  U64 StepThroughWindow(const std::string& command) {
    listener.Clear();
    const int queued = command == "step" ? w->StepIntoAsync() : w->StepOverAsync();
    if (queued != 0) return ~0ull;
    if (!DrainUntil([&] { return listener.Has("Stepped") || listener.Has("HaltDone"); })) return ~0ull;
    DrainAll();
    return dev->GetCachedPC();
  }

  // The PC row's tint, and the side bar's marker at it.
  void ExpectPcMarks(const std::string& expected) {
    const CSrcLoc pc = w->GetPcLoc();
    EXPECT_EQ(Where(pc), expected);
    CSourceEditor* e = w->GetEditor();
    ASSERT_EQ(e->GetFileNo(), pc.FileNo) << "the PC's document is not the one shown";
    EXPECT_EQ(e->GetLineHighlights().value(static_cast<int>(pc.Line)),
              Util_GetThemeColor(COLOR_PC_ACTIVE).rgba());
    const int row = e->SrcLocToPos(CSrcLoc{pc.FileNo, pc.Line}).y();
    const int visible = row - e->GetFirstVisibleRow();
    ASSERT_GE(visible, 0);
    ASSERT_LT(visible, e->GetVisibleRowCount());
    EXPECT_EQ(w->GetSideBar()->GetRowMarkers().value(visible), SBI_PC);
    int markers = 0;
    for (int m : w->GetSideBar()->GetRowMarkers()) markers += m == SBI_PC;
    EXPECT_EQ(markers, 1);
  }

  std::unique_ptr<CSourceWindow> w;
};

// A step into a function ends at its first instruction where gdb runs on behind the prologue (the rule of
// the core's step test); the case then goes on from gdb's stop.
bool StepsIntoPrologue(const std::string& command, U64 ours, U64 gdb) {
  QMutexLocker lock(&ELFW_Lock);
  const ELF_SYM_HANDLE f = ELFW_GetFunctionAt(ours, true);
  return command == "step" && f != 0 && ELFW_GetSymbolAddrRange(f).first == ours && gdb > ours &&
         ELFW_GetFunctionAt(gdb, true) == f;
}

TEST_F(SourceWindowSteps, NextAndStepHaltWhereGdbStoppedWithThePcMarked) {
  OpenWithWindow("cm4_o0");
  const std::vector<CASE> cases = LineStepCases("cm4_o0");
  const std::map<U64, std::string> lines = Addr2LineTable();
  ASSERT_GE(cases.size(), 5u);
  int stops = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    ASSERT_TRUE(RunToAddr(c.stops[0].pc));
    DrainAll();
    Unwind();
    ASSERT_NO_FATAL_FAILURE(ExpectPcMarks(lines.at(c.stops[0].pc)));
    for (size_t i = 1; i < c.stops.size(); ++i) {
      const STOP& g = c.stops[i];
      SCOPED_TRACE(std::to_string(i - 1) + " " + g.command);
      const U64 pc = StepThroughWindow(g.command);
      if (pc != g.pc && StepsIntoPrologue(g.command, pc, g.pc)) {
        ASSERT_TRUE(RunToAddr(g.pc));
        DrainAll();
      } else {
        ASSERT_EQ(pc, g.pc) << std::hex << "ours 0x" << pc << ", gdb 0x" << g.pc;
      }
      Unwind();
      ASSERT_NO_FATAL_FAILURE(ExpectPcMarks(lines.at(g.pc)));
      ++stops;
    }
  }
  EXPECT_GE(stops, 15);
}

// With an outer frame selected the PC row loses its arrow, the selected call site shows the call-site
// marker, and every caller line is tinted.
TEST_F(SourceWindowSteps, SelectedOuterFrameMarksItsCallSite) {
  OpenWithWindow("cm4_o0");
  Reset();
  ASSERT_TRUE(RunToAddr(0x10c));  // factorial, called from compute_run, called from main
  DrainAll();
  Unwind();
  CCallStack* cs = CCallStack::GetInstance();
  ASSERT_GE(cs->GetFrameCount(), 3);
  cs->SelectFrame(1);
  DrainAll();
  w->Repaint();
  const CSrcLoc site = cs->GetFrame(1, 0).GetPrevFrameSrcLoc();
  ASSERT_EQ(Where(site), "src/common/compute.c:168");
  CSourceEditor* e = w->GetEditor();
  // The call site lies far below the PC's line: the view is brought there first.
  e->EnsureRowVisible(e->SrcLocToPos(site).y(), 2);
  w->UpdateSidebar();
  const int row = e->SrcLocToPos(site).y() - e->GetFirstVisibleRow();
  EXPECT_EQ(w->GetSideBar()->GetRowMarkers().value(row), SBI_CALL_SITE);
  for (int m : w->GetSideBar()->GetRowMarkers()) EXPECT_NE(m, SBI_PC);
  const QRgb tint = Util_GetThemeColor(COLOR_CALL_SITE_ACTIVE).rgba();
  for (const CSrcLoc& caller : cs->GetCallerSrcLocs()) {
    if (caller.FileNo == e->GetFileNo()) {
      EXPECT_EQ(e->GetLineHighlights().value(caller.Line), tint) << Where(caller);
    }
  }
  // Deactivated, the PC line takes the inactive colour.
  w->SetActive(false);
  EXPECT_EQ(e->GetLineHighlights().value(44), Util_GetThemeColor(COLOR_PC_INACTIVE).rgba());
  cs->SelectFrame(0);
  DrainAll();
}

// A halt in another file brings its tab forward with the PC row a quarter page from the top.
TEST_F(SourceWindowSteps, AHaltInAnotherFileSwitchesTab) {
  OpenWithWindow("cm4_o0");
  Reset();
  ASSERT_TRUE(RunToAddr(symbols.at("main")));
  DrainAll();
  const U32 mainFile = w->GetPcLoc().FileNo;
  ASSERT_TRUE(RunToAddr(0x73a));  // compute.c:185, far down its file
  DrainAll();
  CSourceEditor* e = w->GetEditor();
  EXPECT_NE(w->GetPcLoc().FileNo, mainFile);
  EXPECT_EQ(w->GetActiveFileNo(), w->GetPcLoc().FileNo);
  EXPECT_EQ(w->GetTabWidget()->currentIndex(), w->GetActiveFile().TabNo);
  const int pcRow = e->SrcLocToPos(w->GetPcLoc()).y();
  const QScrollBar* bar = w->findChild<QScrollBar*>(QStringLiteral("verticalScrollBar"));
  ASSERT_TRUE(bar);
  EXPECT_EQ(e->GetFirstVisibleRow(), qBound(0, pcRow - e->GetVisibleRowCount() / 4, bar->maximum()));
  // The caret lands on the PC row, and the status bar says so.
  EXPECT_EQ(e->GetCursorPos(), QPoint(0, pcRow));
  EXPECT_EQ(w->GetStatusText(), QStringLiteral("Ln %1  Ch 1").arg(w->GetPcLoc().Line));
}

// A libgcc helper has no line entry: no mark anywhere, and the source step is an instruction step.
TEST_F(SourceWindowSteps, AHaltWithoutLineEntryMarksNothingAndStepsByInstruction) {
  OpenAt("cm0p_dwarf4", "CVSIM-M0P");
  w = std::make_unique<CSourceWindow>();
  w->resize(700, 420);
  w->show();
  w->SetActive(true);
  Reset();
  ASSERT_TRUE(RunToAddr(symbols.at("main")));
  DrainAll();
  ASSERT_TRUE(w->GetPcLoc().IsValid());
  // The fixture's libgcc helpers carry line entries of libgcc's sources; banner has none.
  const U64 helper = symbols.at("banner");
  // banner is never called by the program: the window is handed its address as a halt there would.
  w->Update(helper, 0);
  EXPECT_FALSE(w->GetPcLoc().IsValid());
  EXPECT_TRUE(w->GetEditor()->GetLineHighlights().isEmpty());
  EXPECT_TRUE(w->GetEditor()->GetAddrHighlights().isEmpty());
  for (int m : w->GetSideBar()->GetRowMarkers()) EXPECT_NE(m, SBI_PC);
  {
    ProbePause pause;
    listener.Clear();
    ASSERT_EQ(w->StepIntoAsync(), 0);
    EXPECT_GE(dev->FindQueuedJob(JT_STEP_INST, 4, 0), 0);
    EXPECT_LT(dev->FindQueuedJob(JT_STEP_INTO, 4, 0), 0);
  }
  DrainAll();
}

// What the breakpoint subsystem answers in the side-bar tests: one source line's breakpoint and tracepoint.
struct FAKE_MARKS {
  static inline U32 line = 0;
  static inline int bpState = 0;
  static inline bool instBp = false;
  static inline TP tp = {};
  static const SOURCE_WINDOW_BP_HOOKS* Hooks() {
    static const SOURCE_WINDOW_BP_HOOKS hooks = {
        [](const CSrcLoc& loc) { return loc.Line == line ? bpState : 0; },
        [](const CSrcLoc& loc) { return loc.Line == line && instBp; },
        [](U64, bool* byLine) {
          *byLine = false;
          return 0;
        },
        [](const CSrcLoc& loc) {
          TP none = {};
          return loc.Line == line ? tp : none;
        },
        [](U64) { return TP{}; },
        nullptr,
        nullptr,
    };
    return &hooks;
  }
};

TP Tracepoint(U8 state, U8 op, bool tied, U32 file, U32 line) {
  TP tp = {};
  tp.State = state;
  tp.Operation = op;
  tp.Address = 0x11e;
  if (tied) {
    tp.SrcFile = file;
    tp.SrcLine = line;
  }
  return tp;
}

// The icon and marker of a code line by its breakpoint and tracepoint, in a clean and in a modified
// document, halted and running; and which breakpoint command a gutter click runs.
TEST_F(SourceWindowSteps, SideBarIconsAndGutterClicks) {
  OpenWithWindow("cm4_o0");
  Reset();
  ASSERT_TRUE(RunToAddr(0x10c));  // compute.c:44, where the marks are looked at
  DrainAll();
  const U32 file = w->GetPcLoc().FileNo;
  ASSERT_TRUE(RunToAddr(0x67a));  // compute.c:169, the PC's own line
  DrainAll();
  SourceWindow_SetBreakpointHooks(FAKE_MARKS::Hooks());
  CSourceEditor* e = w->GetEditor();
  const int rowMarks = e->SrcLocToPos(CSrcLoc{file, 44}).y();  // a line with code, not the PC's
  const int rowPc = e->SrcLocToPos(CSrcLoc{file, 169}).y();
  FAKE_MARKS::line = 44;
  e->EnsureRowVisible(rowMarks, 2);
  w->UpdateSidebar();
  struct CASE {
    const char* what;
    int bp;
    bool instBp;
    TP tp;
    int icon, marker;
  };
  const CASE cases[] = {
      {"nothing", 0, false, {}, SBI_GREY_DOT, 0},
      {"breakpoint on", 1, false, {}, SBI_BP, 0},
      {"breakpoint off", 2, false, {}, SBI_BP_CLEAR, 0},
      {"breakpoint mixed", 4, false, {}, SBI_BP, 0},
      {"instruction breakpoint", 0, true, {}, SBI_BP_LARGE, 0},
      {"start tracepoint", 0, false, Tracepoint(1, TP_OP_START_TRACE, true, file, 44), SBI_TP, SBI_PLAY},
      {"stop tracepoint off", 0, false, Tracepoint(2, 1, true, file, 44), SBI_TP_DISABLED, SBI_STOP},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    FAKE_MARKS::bpState = c.bp;
    FAKE_MARKS::instBp = c.instBp;
    FAKE_MARKS::tp = c.tp;
    int icon = -1, marker = -1;
    w->GetRowIconAndMarker(rowMarks, &icon, &marker);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(marker, c.marker);
    EXPECT_EQ(w->GetSidebarClickCommand(rowMarks - e->GetFirstVisibleRow()), c.bp == 0 ? 373 : 374);
  }
  // A line without code (the blank line after factorial) has no icon and no click.
  const int blank = e->SrcLocToPos(CSrcLoc{file, 46}).y();
  int icon = -1, marker = -1;
  w->GetRowIconAndMarker(blank, &icon, &marker);
  EXPECT_EQ(icon, 0);
  EXPECT_EQ(w->GetSidebarClickCommand(blank - e->GetFirstVisibleRow()), 0);

  // Running: no PC arrow, but the tracepoint's marker stays.
  FAKE_MARKS::bpState = 0;
  FAKE_MARKS::tp = Tracepoint(1, TP_OP_START_TRACE, true, file, 44);
  w->GetRowIconAndMarker(rowPc, &icon, &marker);
  EXPECT_EQ(marker, SBI_PC);
  // From here the program would exit through semihosting and halt at any moment; parked in its endless
  // loop it runs until halted, so "running" holds while it is looked at.
  {
    ProbePause pause;
    const U32 pcReg = QUORIX_ARM_REG_PC;
    const U64 park = symbols.at("end_loop");
    ASSERT_EQ(dev->WriteRegs(1, &pcReg, &park), 0);
    ASSERT_EQ(dev->RefreshExecState(), 0);
  }
  listener.Clear();
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("ResumeDone"); }));
  DrainAll();
  ASSERT_TRUE(dev->IsRunningFlag());
  w->GetRowIconAndMarker(rowPc, &icon, &marker);
  EXPECT_EQ(marker, 0);
  w->GetRowIconAndMarker(rowMarks, &icon, &marker);
  EXPECT_EQ(marker, SBI_PLAY);
  EXPECT_TRUE(e->GetLineHighlights().isEmpty());
  DEVICE_JOB halt = MakeJob(JT_HALT);
  Run(halt);
  // The halt takes the window to the PC's file, end_loop's: the edit is made in the marks' file.
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 0"); }));
  DrainAll();
  ASSERT_NE(w->GetPcLoc().FileNo, file);
  w->SelectSrcLoc(CSrcLoc{file, 44});

  // Once the document is edited the grey dots go, breakpoint icons stay.
  FAKE_MARKS::tp = {};
  CModalDriver allowEdit([](QDialog* d) {
    auto* box = qobject_cast<CMessageBox*>(d);
    if (!box) return false;
    QAbstractButton* yes = box->GetButtonBox()->button(QDialogButtonBox::Yes);
    (yes ? yes : box->GetButtonBox()->buttons().value(0))->click();
    return true;
  });
  e->GetCanvas()->setFocus();
  QTest::keyClicks(e->GetCanvas(), QStringLiteral(" "));
  ASSERT_TRUE(w->IsDocumentModified(file));
  w->GetRowIconAndMarker(rowMarks, &icon, &marker);
  EXPECT_EQ(icon, 0);
  FAKE_MARKS::bpState = 1;
  w->GetRowIconAndMarker(rowMarks, &icon, &marker);
  EXPECT_EQ(icon, SBI_BP);

  // A right click announces the row and toggles nothing; a row without code announces nothing. The edit
  // rebuilt the rows: their addresses are looked up again once they are in view.
  e->EnsureRowVisible(rowMarks, 2);
  w->UpdateSidebar();
  QList<U32> selected;
  QObject::connect(w.get(), &CWindow::SrcLocSelected, w.get(),
                   [&selected](CSrcLoc loc, int) { selected << loc.Line; });
  w->OnSidebarClicked(rowMarks - e->GetFirstVisibleRow(), Qt::RightButton);
  EXPECT_EQ(selected, QList<U32>{44});
  EXPECT_EQ(FAKE_MARKS::bpState, 1);
  w->OnSidebarClicked(blank - e->GetFirstVisibleRow(), Qt::LeftButton);
  EXPECT_EQ(selected.size(), 1);
  SourceWindow_SetBreakpointHooks(nullptr);
}

// A file edited since the build is announced once while the program runs, however often the PC comes back.
TEST_F(SourceWindowSteps, TheChangedFileNoticeComesOncePerFile) {
  OpenWithWindow("cm4_o0");
  Reset();
  ASSERT_TRUE(RunToAddr(0x10c));
  DrainAll();
  {
    CModalDriver allowEdit([](QDialog* d) {
      auto* box = qobject_cast<CMessageBox*>(d);
      if (!box) return false;
      QAbstractButton* yes = box->GetButtonBox()->button(QDialogButtonBox::Yes);
      (yes ? yes : box->GetButtonBox()->buttons().value(0))->click();
      return true;
    });
    w->GetEditor()->GetCanvas()->setFocus();
    QTest::keyClicks(w->GetEditor()->GetCanvas(), QStringLiteral(" "));
  }
  ASSERT_TRUE(w->IsDocumentModified(w->GetActiveFileNo()));
  w->SetShowSrcDocModifiedNotifications(true);
  QStringList texts;
  CModalDriver driver(
      [&texts](QDialog* d) {
        auto* box = qobject_cast<CMessageBox*>(d);
        if (!box) return false;
        texts << box->GetMessageLabel()->text();
        box->GetButtonBox()->buttons().value(0)->click();
        return true;
      },
      3);
  // Two returns of the recursion, then its caller: three halts in the edited file.
  for (U64 pc : {0x11eull, 0x11eull, 0x67aull}) {
    ASSERT_TRUE(RunToAddr(pc));
    DrainAll();
  }
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("This source file has changed.")));
  w->SetShowSrcDocModifiedNotifications(false);
}

struct INST_STOP {
  std::string command;
  U64 pc;
  U64 sp;
};
// expected/inst_steps_cm4_o0.txt: gdb-multiarch's stepi and nexti stops on qemu, written by
// make_step_lines.py.
std::map<std::string, std::vector<INST_STOP>> InstStepCases() {
  std::map<std::string, std::vector<INST_STOP>> out;
  std::ifstream in(CORVANE_SOURCE_DIR "/tests/ui_source/expected/inst_steps_cm4_o0.txt");
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "case" && f.size() >= 2)
      name = f[1];
    else if (f.size() == 3)
      out[name].push_back({f[0], std::stoull(f[1], nullptr, 16), std::stoull(f[2], nullptr, 16)});
  }
  return out;
}

// The disassembly window's instruction steps stop where gdb's stepi and nexti stop on qemu, with its stack
// pointer: over a call nexti runs to the instruction after it, without the step-started notification, and
// halts with the stack pointer of the call.
TEST_F(SourceWindowSteps, InstructionStepsStopWhereGdbStopped) {
  OpenWithWindow("cm4_o0");
  const auto cases = InstStepCases();
  ASSERT_EQ(cases.size(), 4u);
  int calls = 0;
  for (const auto& [name, stops] : cases) {
    SCOPED_TRACE(name);
    Reset();
    ASSERT_TRUE(RunToAddr(stops[0].pc));
    DrainAll();
    ASSERT_EQ(dev->GetCachedSP(), stops[0].sp);
    for (size_t i = 1; i < stops.size(); ++i) {
      const INST_STOP& g = stops[i];
      SCOPED_TRACE(std::to_string(i - 1) + " " + g.command);
      const U64 pc = dev->GetCachedPC();
      CORE_INST_INFO inst = {};
      ASSERT_GE(Core::GetInstInfo(Core::GetImageModeAt(pc), pc, &inst), 0);
      const bool overCall = g.command == "nexti" && (inst.Flags & CORE_INST_FLAG_CALL);
      listener.Clear();
      CDisassemblyWindow* d = CDisassemblyWindow::GetInstance();
      ASSERT_EQ(g.command == "nexti" ? d->StepOverInstAsync() : d->StepInstAsync(), 0);
      ASSERT_TRUE(DrainUntil([&] { return listener.Has("Stepped") || listener.Has("HaltDone 4"); }, 120000));
      DrainAll();
      EXPECT_EQ(dev->GetCachedPC(), g.pc) << std::hex << "from 0x" << pc;
      EXPECT_EQ(dev->GetCachedSP(), g.sp) << std::hex << "from 0x" << pc;
      if (overCall) {
        EXPECT_FALSE(listener.Has("AboutToStep"));
        ++calls;
      }
    }
  }
  EXPECT_GE(calls, 3);
}

// The code analysis's record of the PC goes before the decoder: a record that calls the 2-byte load at
// compute.c:44 a 4-byte call makes the step run to the address 4 bytes on.
TEST_F(SourceWindowSteps, StepOverInstructionTakesTheStoredRecordFirst) {
  OpenWithWindow("cm4_o0");
  Reset();
  ASSERT_TRUE(RunToAddr(0x10c));  // ldr r3, [r7, #4]
  DrainAll();
  const INST_STORE_OPS* store = Core::GetInstStore();
  ASSERT_TRUE(store && store->Insert);
  CORE_INST_INFO decoded = {};
  ASSERT_GE(Core::GetInstInfo(Core::GetImageModeAt(0x10c), 0x10c, &decoded), 0);
  ASSERT_EQ(decoded.Size, 2u);
  ASSERT_FALSE(decoded.Flags & CORE_INST_FLAG_CALL);
  CORE_INST_INFO call = decoded;
  call.Size = 4;
  call.Flags |= CORE_INST_FLAG_CALL;
  store->Insert(0x10c, &call);
  listener.Clear();
  ASSERT_EQ(CDisassemblyWindow::GetInstance()->StepOverInstAsync(), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("HaltDone 4"); }, 120000));
  DrainAll();
  store->Insert(0x10c, &decoded);
  EXPECT_EQ(dev->GetCachedPC(), 0x110u);
}

}  // namespace

// Break.OnChange from the command table: a function has no memory to watch; data gets a write watch of its
// own width, set through Break.SetOnSymbol.
TEST_F(SourceWindowSteps, BreakOnChangeWatchesDataOfItsWidth) {
  Wiring_InstallAll();
  OpenWithWindow("cm4_o0");
  const int id = CmdTable_FindCommandId(QStringLiteral("Break.OnChange"));
  struct CASE {
    const char* symbol;
    const char* width;  // null: refused
  };
  const CASE cases[] = {
      {"factorial", nullptr},           {"no_such_symbol", nullptr}, {"call_depth", "AW_WORD"},
      {"matrix[1][2]", "AW_HALF_WORD"}, {"crc_seed[3]", "AW_BYTE"},  {"wide_accumulator", "AW_ANY"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.symbol);
    CommandRecorder setOnSymbol("Break.SetOnSymbol");
    const I64 result = CmdTable_ExecuteCommand(id, QString::fromLatin1(c.symbol));
    if (!c.width) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(CmdTable_GetCommandError(id),
                QStringLiteral("Could not resolve the memory location of this symbol"));
      EXPECT_TRUE(setOnSymbol.calls.isEmpty());
      continue;
    }
    EXPECT_EQ(result, 0);
    const QStringList want = {QString::fromLatin1(c.symbol), QStringLiteral("AT_WRITE_ONLY"),
                              QString::fromLatin1(c.width), QStringLiteral("0x0"),
                              QStringLiteral("0xFFFFFFFF")};
    EXPECT_EQ(setOnSymbol.calls, QList<QStringList>{want});
  }
  Wiring_RemoveAll();
}

// Run to cursor, set next statement and show PC, triggered as their keys do, hand the main window's commands
// the caret's line; set next instruction acts on inline rows only; a line without code makes the run
// commands unavailable.
TEST_F(SourceWindowSteps, RunCommandsTakeTheCaretLine) {
  OpenWithWindow("cm4_o0");
  Reset();
  ASSERT_TRUE(RunToAddr(0x10c));  // compute.c:44, where the caret lands
  DrainAll();
  CommandRecorder runTo("Debug.RunTo"), nextStatement("Debug.SetNextStatement"), nextPc("Debug.SetNextPC"),
      showPcLine("Show.PCLine");
  w->UpdateActions();
  for (const char* name :
       {"actionSrcRunToCursor", "actionSrcSetNextStmnt", "actionSrcSetNextPC", "actionSrcShowPC"}) {
    const int id = CmdTable_GetIdByAction(w->findChild<QAction*>(QLatin1String(name)));
    ASSERT_GE(id, 0) << name;
    EXPECT_TRUE(CmdTable_IsCommandAvailable(id)) << name;
    CmdTable_TriggerCommand(id);
  }
  EXPECT_EQ(runTo.calls, QList<QStringList>{{QStringLiteral("compute.c:44")}});
  ASSERT_EQ(nextStatement.calls.size(), 1);
  EXPECT_TRUE(nextStatement.calls[0].value(0).startsWith(QStringLiteral("compute.c:44")))
      << nextStatement.calls[0].join(',').toStdString();
  EXPECT_TRUE(nextPc.calls.isEmpty());
  EXPECT_EQ(showPcLine.calls.size(), 1);
  EXPECT_EQ(w->findChild<QAction*>(QStringLiteral("actionSrcSetNextStmnt"))->shortcut(),
            QKeySequence(QStringLiteral("Shift+F10")));

  // The blank line after factorial has no code.
  CSourceEditor* e = w->GetEditor();
  w->SetCursorTextPos(QPoint(0, e->SrcLocToPos(CSrcLoc{w->GetPcLoc().FileNo, 46}).y()));
  w->UpdateActions();
  for (const char* name : {"actionSrcRunToCursor", "actionSrcSetNextStmnt"})
    EXPECT_FALSE(
        CmdTable_IsCommandAvailable(CmdTable_GetIdByAction(w->findChild<QAction*>(QLatin1String(name)))))
        << name;
}

// The symbol commands take the word at the caret as their argument; the value-as-code commands show for
// a function only, Show.Disassembly for a row with code, with the address in the core's width; a caret
// on no word hides them and drops their arguments.
TEST_F(SourceWindowSteps, SymbolCommandsTakeTheWordAtTheCaret) {
  OpenWithWindow("cm4_o0");
  Reset();
  ASSERT_TRUE(RunToAddr(0x10c));  // compute.c:44, "return n * factorial(n - 1);"
  DrainAll();
  const char* named[] = {"Watch.Add", "Watch.Quick",    "Show.Definition", "Show.Declaration",
                         "Show.Data", "Show.MemoryMap", "Show.CallGraph",  "Break.OnChange"};
  const char* asCode[] = {"Show.ValueSource", "Show.ValueDisassembly", "Show.ValueData"};
  std::vector<std::unique_ptr<CommandRecorder>> recorders;
  for (const char* n : named) recorders.push_back(std::make_unique<CommandRecorder>(n));
  for (const char* n : asCode) recorders.push_back(std::make_unique<CommandRecorder>(n));
  CommandRecorder disassembly("Show.Disassembly"), graph("DataGraph.Add");
  auto action = [](const char* name) {
    return CmdTable_GetAction(CmdTable_FindCommandId(QLatin1String(name)));
  };
  auto arg = [](const char* name) {
    return CmdTable_GetSingleActionArg(CmdTable_FindCommandId(QLatin1String(name)));
  };
  CSourceEditor* e = w->GetEditor();
  const U32 file = w->GetPcLoc().FileNo;
  struct CASE {
    int line, column;
    const char* word;  // null: no word
    bool function;
  };
  const CASE cases[] = {{44, 17, "factorial", true}, {41, 8, "call_depth", false}, {46, 0, nullptr, false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    w->SetCursorTextPos(QPoint(c.column, e->SrcLocToPos(CSrcLoc{file, static_cast<U32>(c.line)}).y()));
    w->UpdateActions();
    for (const char* n : named) {
      EXPECT_EQ(action(n)->isVisible(), c.word != nullptr) << n;
      EXPECT_EQ(arg(n), c.word ? QLatin1String(c.word) : QString()) << n;
    }
    for (const char* n : asCode) EXPECT_EQ(action(n)->isVisible(), c.function) << n;
    // Before the main window's start-up is complete the graph command is always offered.
    EXPECT_TRUE(action("DataGraph.Add")->isVisible());
    if (c.function) {
      // Triggered, a command runs with the argument, as its key or menu entry would.
      CmdTable_TriggerCommand(CmdTable_FindCommandId(QStringLiteral("Show.Definition")));
      EXPECT_EQ(recorders[2]->calls, QList<QStringList>{{QStringLiteral("factorial")}});
    }
  }
  // The row of the caret on line 44 has code: its first address in eight digits.
  w->SetCursorTextPos(QPoint(0, e->SrcLocToPos(CSrcLoc{file, 44}).y()));
  w->UpdateActions();
  const U64 first = e->GetRow(e->GetCursorPos().y())->Address;
  ASSERT_NE(first, ~0ull);
  EXPECT_TRUE(disassembly.calls.isEmpty());
  EXPECT_EQ(arg("Show.Disassembly"),
            QStringLiteral("0x") + QStringLiteral("%1").arg(first, 8, 16, QLatin1Char('0')).toUpper());
}
