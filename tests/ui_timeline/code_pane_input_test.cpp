// The code pane's input handler over the traced call-level run: clicks, the Go To actions, Up and Down, the
// wheel and the tooltip, each case against the independent walk (tests/core/calllevels/walk.py) and binutils
// (code_pane/functions.txt); and the tooltip's duration on a run fed with the probe's time stamps, where a
// long stall makes picoseconds times the clock overflow 64 bits.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <algorithm>

#include "code_pane_harness.h"
#include "foundation/conversions.h"
#include "ui/widgets/tooltip.h"

using namespace codepane;

Q_DECLARE_METATYPE(CSrcLoc)

namespace {

struct CodePaneInputTest : ::testing::Test {
  std::unique_ptr<CodePane> pane;
  std::vector<WalkRow> walk;
  std::map<U64, FunctionInfo> functions;
  std::vector<I64> cycles;  // empty: no time stamps

  void SetUp() override {
    qRegisterMetaType<CSrcLoc>("CSrcLoc");
    const std::string error = LoadFixture(0, cycles.empty() ? nullptr : &cycles);
    if (!error.empty()) GTEST_SKIP() << error;
    walk = ReadWalk();
    functions = ReadFunctions();
    pane = std::make_unique<CodePane>();
  }
  void TearDown() override {
    pane.reset();
    UnloadFixture();
  }

  // The execution index under the cursor.
  I64 CursorIndex() {
    return I64(std::floor(double(ITrace_GetAnalysedCount()) - 1 - ITrace_TimePsToPos(pane->view.Cursor)));
  }
  QPoint Centre(const WalkRow& r) { return pane->RectOf(r).center().toPoint(); }
  const WalkRow& Row(int level, U64 start) {
    for (const WalkRow& r : walk)
      if (r.Level == level && r.Start == start) return r;
    ADD_FAILURE() << "no walk row " << level << " " << start;
    return walk.front();
  }
  // The walk's rows one level in that lie inside a row: its calls.
  std::vector<WalkRow> Calls(const WalkRow& r) {
    std::vector<WalkRow> calls;
    for (const WalkRow& c : walk)
      if (c.Level == r.Level + 1 && c.Start >= r.Start && c.End <= r.End) calls.push_back(c);
    return calls;
  }
  void Select(const WalkRow& r) {
    pane->Click(Centre(r));
    ASSERT_EQ(pane->handler->GetSelectedBlock().Start, r.Start);
  }
  static QString Grouped(U64 v) { return Util_FormatUInt64Grouped(v, true, false); }
};

TEST_F(CodePaneInputTest, ClicksSelectBlocksAndTellTheirSourceLine) {
  QSignalSpy src(pane->handler, &CTimelineInputHandler::SrcLocSelected);
  QSignalSpy inst(pane->handler, &CTimelineInputHandler::InstSelected);
  for (const WalkRow& r : {Row(1, 46), Row(2, 620), Row(3, 690), Row(4, 734)}) {
    SCOPED_TRACE(testing::Message() << std::hex << r.Function);
    src.clear();
    pane->Click(Centre(r));
    ASSERT_EQ(src.count(), 1);
    const CSrcLoc loc = src.at(0).at(0).value<CSrcLoc>();
    const FunctionInfo& f = functions.at(r.Function);
    EXPECT_EQ(loc.Line, f.Line);
    EXPECT_EQ(QFileInfo(ELFW_GetSrcFilePath(loc.FileNo)).fileName().toStdString(), f.File);
    EXPECT_EQ(src.at(0).at(1).toInt(), 0);
    EXPECT_EQ(pane->ui.labelFunctionInfo->text(), Grouped(r.End - r.Start) + " Insts");
  }
  // Empty space: above the highest level.
  inst.clear();
  pane->Click(QPoint(Centre(Row(1, 46)).x(), 1));
  ASSERT_EQ(inst.count(), 1);
  EXPECT_EQ(inst.at(0).at(0).toULongLong(), ~0ull);
  EXPECT_FALSE(Timeline_IsBlock(pane->handler->GetSelectedBlock()));
  // The cursor block is the innermost call at the cursor; with nothing selected its length shows.
  const QString shown = pane->ui.labelFunctionInfo->text();
  EXPECT_EQ(
      shown,
      Timeline_IsBlock(pane->handler->GetCursorBlock())
          ? Grouped(pane->handler->GetCursorBlock().End - pane->handler->GetCursorBlock().Start) + " Insts"
          : QStringLiteral("0 Insts"));
  pane->handler->ClearBlocks();
  pane->handler->UpdateFunctionInfo();
  EXPECT_EQ(pane->ui.labelFunctionInfo->text(), QStringLiteral("0 Insts"));
}

TEST_F(CodePaneInputTest, GoToActionsFollowTheWalk) {
  const TIMELINE_CODE_CONTROLS& c = pane->controls;
  // Start and end of the selected block: its first and its last instruction.
  const WalkRow& f = Row(2, 620);
  Select(f);
  c.pActionGotoFuncEnd->trigger();
  EXPECT_EQ(CursorIndex(), I64(f.End) - 1);
  c.pActionGotoFuncStart->trigger();
  EXPECT_EQ(CursorIndex(), I64(f.Start));

  // Next and previous execution of busy(), executed on two levels: the nearest start either way.
  const U64 busy = 0x60;
  std::vector<U64> starts;
  for (const WalkRow& r : walk)
    if (r.Function == busy) starts.push_back(r.Start);
  std::sort(starts.begin(), starts.end());
  ASSERT_GE(starts.size(), 4u);
  Select(Row(3, starts[0]));
  for (size_t k = 1; k < starts.size(); ++k) {
    c.pActionGotoNextExec->trigger();
    EXPECT_EQ(pane->handler->GetSelectedBlock().Start, starts[k]);
    EXPECT_EQ(CursorIndex(), I64(starts[k]));
  }
  c.pActionGotoNextExec->trigger();  // the last one stays
  EXPECT_EQ(pane->handler->GetSelectedBlock().Start, starts.back());
  for (size_t k = starts.size() - 1; k-- > 0;) {
    c.pActionGotoPrevExec->trigger();
    EXPECT_EQ(pane->handler->GetSelectedBlock().Start, starts[k]);
  }
  // An execution at the very first instruction is found as well.
  ITraceCallSegment first;
  ASSERT_EQ(
      pane->handler->FindPreviousExecution(CTimelinePainter::IndexToTime(100), FunctionNumber(0x2d6), &first),
      0);
  EXPECT_EQ(first.Start, 0u);
  EXPECT_NE(
      pane->handler->FindNextExecution(CTimelinePainter::IndexToTime(100), FunctionNumber(0x2d6), &first), 0);

  // Next and previous function on a level: the walk's order of that level.
  for (int level : {2, 3}) {
    std::vector<WalkRow> rows;
    for (const WalkRow& r : walk)
      if (r.Level == level) rows.push_back(r);
    std::sort(rows.begin(), rows.end(), [](const WalkRow& a, const WalkRow& b) { return a.Start < b.Start; });
    Select(rows.front());
    for (size_t k = 1; k < rows.size(); ++k) {
      c.pActionGotoNextFunc->trigger();
      EXPECT_EQ(pane->handler->GetSelectedBlock().Start, rows[k].Start) << "level " << level << " #" << k;
    }
    for (size_t k = rows.size() - 1; k-- > 0;) {
      c.pActionGotoPrevFunc->trigger();
      EXPECT_EQ(pane->handler->GetSelectedBlock().Start, rows[k].Start) << "level " << level << " #" << k;
    }
  }

  // Without a selected or a cursor block the actions have nothing to go from.
  pane->handler->ClearBlocks();
  const I64 cursor = pane->view.Cursor;
  for (QAction* a : {c.pActionGotoFuncStart, c.pActionGotoFuncEnd, c.pActionGotoNextFunc,
                     c.pActionGotoPrevFunc, c.pActionGotoNextExec, c.pActionGotoPrevExec})
    a->trigger();
  EXPECT_EQ(pane->view.Cursor, cursor);
  EXPECT_FALSE(Timeline_IsBlock(pane->handler->GetSelectedBlock()));
}

TEST_F(CodePaneInputTest, UpAndDownStepOneInstruction) {
  const WalkRow& f = Row(2, 620);
  Select(f);
  pane->controls.pActionGotoFuncStart->trigger();
  const I64 start = CursorIndex();
  ASSERT_EQ(start, I64(f.Start));
  // Without the focus the keys do nothing.
  pane->Key(Qt::Key_Up);
  EXPECT_EQ(CursorIndex(), start);
  QApplication::setActiveWindow(&pane->window);
  pane->painter()->setFocus();
  if (!pane->painter()->hasFocus()) GTEST_SKIP() << "no keyboard focus on this platform";
  Select(f);
  pane->controls.pActionGotoFuncStart->trigger();
  ASSERT_EQ(CursorIndex(), start);
  pane->Key(Qt::Key_Up);  // towards older trace positions: one instruction earlier
  EXPECT_EQ(CursorIndex(), start - 1);
  EXPECT_FALSE(Timeline_IsBlock(pane->handler->GetSelectedBlock())) << "the keys clear the selection";
  pane->Key(Qt::Key_Down);
  EXPECT_EQ(CursorIndex(), start);
  pane->Key(Qt::Key_Down);
  EXPECT_EQ(CursorIndex(), start + 1);
}

TEST_F(CodePaneInputTest, WheelZoomNeverShowsALevelBelowZero) {
  const int bottom = pane->painter()->GetPlotRect().bottom();
  for (int delta : {120, -120})
    for (int row : {bottom, bottom - 5, bottom / 2, 10}) {
      const QPoint global = pane->Global(QPoint(400, row));
      QWheelEvent wheel(QPointF(400, row), QPointF(global), QPoint(), QPoint(0, delta), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      const auto range = pane->handler->GetVerticalZoomRange(&wheel);
      EXPECT_GE(range.first, 0) << "delta " << delta << " row " << row;
      EXPECT_GT(range.second, range.first);
    }
}

TEST_F(CodePaneInputTest, TooltipCountsTheCallsAndStaysAwayFromTheClick) {
  CToolTip* tip = CToolTip::GetInstance();
  for (const WalkRow& r : {Row(2, 620), Row(3, 690), Row(1, 46)}) {
    SCOPED_TRACE(testing::Message() << r.Level << " " << r.Start);
    const std::vector<WalkRow> calls = Calls(r);
    U64 sum = 0;
    for (const WalkRow& c : calls) sum += c.End - c.Start;
    const U64 n = r.End - r.Start;
    QString expected = Grouped(n) + " instructions executed";
    if (!calls.empty())
      expected +=
          QStringLiteral(" (%1 + %2 in %3 calls)").arg(Grouped(n - sum), Grouped(sum)).arg(calls.size());
    pane->Hover(Centre(r) + QPoint(0, 3));
    EXPECT_TRUE(pane->handler->GetTooltipTimer()->isActive());
    EXPECT_EQ(pane->handler->GetTooltipTimer()->interval(), 500);
    pane->handler->OnTooltipDelayTimeout();
    ASSERT_FALSE(tip->GetNames().isEmpty());
    EXPECT_EQ(tip->GetNames().at(0), expected);
    EXPECT_EQ(tip->GetTitle(), CTimelinePainter::GetFunctionName(FunctionNumber(r.Function)));
    if (r.End < ITrace_GetAnalysedCount()) {  // 10,000 ps per instruction without time stamps
      ASSERT_EQ(tip->GetNames().size(), 2);
      EXPECT_EQ(tip->GetNames().at(1), Grouped(n * 10) + " ns");
    }
  }
  // Within 5 pixels of the last click the tooltip does not come; a little further it does.
  const QPoint p = Centre(Row(2, 620));
  pane->Click(p);
  for (QPoint d : {QPoint(0, 0), QPoint(5, 0), QPoint(-5, 5), QPoint(0, -5)}) {
    pane->Hover(p + d);
    EXPECT_FALSE(pane->handler->GetTooltipTimer()->isActive()) << d.x() << "," << d.y();
  }
  pane->Hover(p + QPoint(6, 0));
  EXPECT_TRUE(pane->handler->GetTooltipTimer()->isActive());
}

// The run with a time stamp on every instruction: two cycles each, and a stall of 30,000,000 cycles (0.3 s
// at 100 MHz) inside the second execution of ping_f.
struct CodePaneStampTest : CodePaneInputTest {
  static constexpr size_t kStallAt = 1000;
  static constexpr I64 kStall = 30000000;
  void SetUp() override {
    const size_t n = ReadDump().size();
    for (size_t k = 0; k < n; ++k) cycles.push_back(I64(k) * 2 + (k > kStallAt ? kStall : 0));
    CodePaneInputTest::SetUp();
  }
};

TEST_F(CodePaneStampTest, DurationsFromTheTimeStampsInNanosecondsAndCycles) {
  ASSERT_GT(ITraceTimestamps.NumItems, 0);
  const struct {
    WalkRow row;
    bool stalled;
  } cases[] = {{Row(2, 56), false}, {Row(3, 690), true}, {Row(2, 620), true}, {Row(4, 125), false}};
  for (int format : {0, 1}) {
    pane->ui.comboBoxTimeStamps->setCurrentIndex(format);
    pane->Refresh();
    ASSERT_EQ(pane->view.TimeStampFormat, format);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.row.Level << " " << c.row.Start << " format " << format);
      const I64 d = cycles[c.row.End] - cycles[c.row.Start];
      EXPECT_EQ(d > kStall, c.stalled);
      const QStringList lines = pane->handler->GetBlockInfoLines(ITraceCallSegment{
          U8(c.row.Level), FunctionNumber(c.row.Function), c.row.Start, c.row.End, nullptr});
      ASSERT_EQ(lines.size(), 2);
      // ns: cycles x 10^12 / clock / 1000, exact at 100 MHz; the stalled blocks' picoseconds times the clock
      // lie beyond 64 bits.
      EXPECT_EQ(lines.at(1), format == 1 ? Grouped(U64(d)) + " Cycles" : Grouped(U64(d) * 10) + " ns");
    }
  }
}

}  // namespace
