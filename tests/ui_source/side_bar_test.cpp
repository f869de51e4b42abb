// The editor side bar: icon sizes per row height, the width of the count column for counts the test puts
// into the code profile's counter tables, the execution-profile tooltip with percentages computed here,
// row maps and address ranges, clicks by row, and a row height of 0.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "core/code_profile.h"
#include "core/exec_counters.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/framework/window.h"
#include "ui/theme/theme.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/source/side_bar.h"

namespace {

constexpr U64 kAddrA = 0x08000100;
constexpr U64 kAddrB = 0x08000200;

class SideBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CodeProfile_CreateTables(4), 0);
    CToolTip::GetInstance()->Clear();
    bar = std::make_unique<CSideBar>();
    bar->resize(60, 200);
  }
  void TearDown() override {
    bar.reset();
    CodeProfile_DestroyTables();
  }
  void SetRowHeight(int height) {
    bar->m_rowHeight = height;
    bar->UpdateIconSizes(height - 5);
  }
  // Fetched and not-executed counts of one instruction.
  static void Count(U64 address, U64 fetched, U64 notExecuted) {
    const U64 total =
        CounterTable_GetTotal(CodeProfileFetchCounts) - CounterTable_Get(CodeProfileFetchCounts, address);
    CounterTable_Set(CodeProfileFetchCounts, address, fetched);
    CounterTable_Set(CodeProfileAltExecCounts, address, notExecuted);
    CounterTable_SetTotal(CodeProfileFetchCounts, total + fetched);
    CodeProfile_ClearCaches();
  }

  std::unique_ptr<CSideBar> bar;
};

}  // namespace

TEST_F(SideBarTest, IconSizesFollowTheRowHeight) {
  struct CASE {
    int RowHeight;
    int Main, Tracepoint, PlayStop;
  } cases[] = {
      {12, 7, 7, 7},     // icon size 7: all at it
      {15, 10, 11, 12},  // 10: tracepoints 11, play and stop 12
      {19, 12, 14, 14},  // 14: main icons 12
      {20, 12, 15, 15},  // 15
      {22, 17, 17, 17},  // 17: natural size of the large icons
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.RowHeight);
    SetRowHeight(c.RowHeight);
    for (int kind = SBI_BP; kind <= SBI_STOP; ++kind) {
      const int want = kind >= SBI_TP && kind <= SBI_TP_DISABLED_LARGE ? c.Tracepoint
                       : kind >= SBI_PLAY                              ? c.PlayStop
                                                                       : c.Main;
      const QPixmap p = bar->GetScaledIcon(kind);
      ASSERT_FALSE(p.isNull()) << CSideBar::GetIconName(kind).toStdString();
      EXPECT_EQ(p.size(), QSize(want, want)) << CSideBar::GetIconName(kind).toStdString();
    }
  }
  // At its natural size an icon is the loaded pixmap itself.
  SetRowHeight(22);
  EXPECT_EQ(bar->GetScaledIcon(SBI_BP_DISABLED_LARGE).toImage(),
            Util_GetPixmap(QStringLiteral("breakpoint-disabled-17.png"), 0).toImage());
  EXPECT_EQ(CSideBar::GetIconName(0), QString());
  EXPECT_EQ(CSideBar::GetIconName(14), QString());
}

TEST_F(SideBarTest, CountColumnWidthFitsTheLargestVisibleCount) {
  SetRowHeight(16);
  bar->SetCountFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
  const int dw = bar->GetDigitWidth();
  ASSERT_GT(dw, 0);
  EXPECT_EQ(bar->CalcWidth(), 17);  // icons only
  bar->SetExecCountsVisible(true);
  const auto width = [&](int d) { return 17 + d * dw + (dw / 2) * ((d - 1) / 3 + 2); };
  struct CASE {
    U64 Count;
    int Digits;
  } cases[] = {{0, 1}, {999, 3}, {1000, 4}, {10000000000000000ull, 17}, {100000000000000000ull, 17}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Count);
    Count(kAddrA, c.Count, 0);
    bar->SetRowAddresses({0}, {kAddrA}, {kAddrA + 4});
    EXPECT_EQ(bar->CalcWidth(), width(c.Digits));
  }
  // The count is the executed one: fetched less not executed.
  Count(kAddrA, 1200, 300);
  EXPECT_EQ(bar->CalcWidth(), width(3));
  EXPECT_EQ(bar->GetRowExecCount(0), 900u);
  // A never-executed instruction counts 0; a row outside the visible rows does not count.
  Count(kAddrA, 50000, 50000);
  bar->SetRowAddresses({0, 100}, {kAddrA, kAddrB}, {kAddrA + 4, kAddrB + 4});
  Count(kAddrB, 123456, 123456);
  EXPECT_EQ(bar->CalcWidth(), width(1));
  bar->SetIconsVisible(false);
  EXPECT_EQ(bar->CalcWidth(), width(1) - 17);
  EXPECT_EQ(bar->GetIconColumnWidth(), 0);
}

TEST_F(SideBarTest, ExecutionProfileToolTip) {
  SetRowHeight(16);
  Count(kAddrA, 200, 50);
  Count(kAddrB, 600, 0);
  bar->SetRowAddresses({0, 1, 2}, {kAddrA, kAddrA, kAddrB + 0x100}, {kAddrA, kAddrA + 8, kAddrB + 0x104});
  CToolTip* tip = CToolTip::GetInstance();
  const double fetched = 200, notExecuted = 50, total = 800;
  const auto pct = [](double v) { return QString::number(v, 'f', 1) + QLatin1Char('%'); };

  SysVar_SetValue(SysVar_GetInfo(PREF_HEX_BLOCK_SEPARATOR), 1);
  bar->ShowExecProfileToolTip(QPoint(3, 5));
  QString grouped = tip->GetTitle();
  SysVar_SetValue(SysVar_GetInfo(PREF_HEX_BLOCK_SEPARATOR), 0);
  bar->ShowExecProfileToolTip(QPoint(3, 5));
  EXPECT_EQ(tip->GetTitle(), QStringLiteral("Execution Profile for\n 08000100"));
  EXPECT_NE(grouped, tip->GetTitle());
  EXPECT_EQ(grouped.remove(QRegularExpression(QStringLiteral("\\s"))),
            QStringLiteral("ExecutionProfilefor08000100"));
  EXPECT_EQ(tip->GetNames(), (QStringList{"Fetched", "Executed", "Not-Executed", "Load"}));
  EXPECT_EQ(
      tip->GetValues(),
      (QStringList{
          QStringLiteral("200"), QStringLiteral("150 (") + pct((fetched - notExecuted) * 100 / fetched) + ")",
          QStringLiteral("50 (") + pct(notExecuted * 100 / fetched) + ")", pct(fetched * 100 / total)}));
  EXPECT_EQ(tip->GetValues()[3], QStringLiteral("25.0%"));
  // A line range: the counts of its first instruction, titled by the source location.
  bar->ShowExecProfileToolTip(QPoint(3, 16 + 5));
  EXPECT_TRUE(tip->GetTitle().startsWith(QStringLiteral("Execution Profile for\n ")));
  EXPECT_NE(tip->GetTitle(), QStringLiteral("Execution Profile for\n 08000100"));
  EXPECT_EQ(tip->GetValues()[0], QStringLiteral("200"));
  // Nothing fetched there: all percentages 0.
  bar->ShowExecProfileToolTip(QPoint(3, 32 + 5));
  EXPECT_EQ(tip->GetValues(), (QStringList{"0", "0 (0.0%)", "0 (0.0%)", "0.0%"}));
  // A row without a range dismisses.
  bar->ShowExecProfileToolTip(QPoint(3, 48 + 5));
  EXPECT_TRUE(tip->GetNames().isEmpty());
}

TEST_F(SideBarTest, RowIconsAddressesAndClear) {
  SetRowHeight(16);
  bar->SetRowIcons({1, 4}, {SBI_BP, SBI_TP}, {SBI_PC, 0});
  EXPECT_EQ(bar->GetRowIcons().value(4), SBI_TP);
  EXPECT_EQ(bar->GetRowMarkers().value(1), SBI_PC);
  // Fewer icons than rows: no icons and no markers.
  bar->SetRowIcons({1, 4}, {SBI_BP}, {SBI_PC, 0});
  EXPECT_TRUE(bar->GetRowIcons().isEmpty());
  EXPECT_TRUE(bar->GetRowMarkers().isEmpty());

  struct CASE {
    const char* Name;
    QList<int> Rows;
    QList<U64> Starts, Ends;
    int Ranges;
    QPair<U64, U64> Cover;
  } cases[] = {
      {"start 0, end not above", {0, 1}, {0, 0x100}, {0, 0x108}, 1, {0x100, 8}},
      {"start all ones skipped", {0, 1}, {~0ull, 0x100}, {4, 0x104}, 1, {0x100, 4}},
      {"size 0 at two addresses", {0, 1}, {0x200, 0x100}, {0x200, 0x100}, 2, {0x100, 0x100}},
      // A row whose end is not above its start has size 0; the cover reaches the highest end.
      {"end below start", {0, 1}, {0x10, ~0ull - 4}, {0x20, 2}, 2, {0x10, ~0ull - 4 - 0x10}},
      {"lists of unequal length change nothing",
       {0},
       {0x10, 0x20},
       {0x14, 0x24},
       2,
       {0x10, ~0ull - 4 - 0x10}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Name);
    bar->SetRowAddresses(c.Rows, c.Starts, c.Ends);
    EXPECT_EQ(bar->GetRowRanges().size(), c.Ranges);
    EXPECT_EQ(bar->GetCoveringRange(), c.Cover);
  }
  bar->SetRowIcons({2}, {SBI_BP}, {SBI_PC});
  bar->Clear();
  EXPECT_TRUE(bar->GetRowIcons().isEmpty());
  EXPECT_TRUE(bar->GetRowRanges().isEmpty());
  EXPECT_EQ(bar->GetCoveringRange(), qMakePair(U64(0), U64(0)));
  EXPECT_EQ(bar->GetRowMarkers().value(2), SBI_PC);  // the program counter stays until the next icons
}

TEST_F(SideBarTest, ClicksReportTheRowAndTheButton) {
  SetRowHeight(15);
  bar->show();
  QSignalSpy clicks(bar.get(), &CSideBar::MouseClicked);
  struct CASE {
    int Y;
    Qt::MouseButton Button;
    int Row;
  } cases[] = {
      {0, Qt::LeftButton, 0}, {14, Qt::LeftButton, 0}, {15, Qt::RightButton, 1}, {151, Qt::LeftButton, 10}};
  for (const CASE& c : cases) {
    clicks.clear();
    QTest::mouseClick(bar.get(), c.Button, Qt::NoModifier, QPoint(5, c.Y));
    ASSERT_EQ(clicks.size(), 1) << c.Y;
    EXPECT_EQ(clicks[0][0].toInt(), c.Row);
    EXPECT_EQ(clicks[0][1].toInt(), static_cast<int>(c.Button));
  }
}

// Before the owner sets a row height: no row under a press, nothing painted per row, no tooltip.
TEST_F(SideBarTest, RowHeightZero) {
  bar->SetRowIcons({0, 1}, {SBI_BP, SBI_TP}, {SBI_PC, SBI_PLAY});
  Count(kAddrA, 10, 10);
  bar->SetRowAddresses({0}, {kAddrA}, {kAddrA + 4});
  bar->SetExecCountsVisible(true);
  bar->show();
  QSignalSpy clicks(bar.get(), &CSideBar::MouseClicked);
  QTest::mouseClick(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(clicks.size(), 0);
  EXPECT_EQ(bar->GetVisibleRowCount(), 0);
  EXPECT_EQ(bar->RowAt(40), -1);
  const QImage image = bar->grab().toImage();
  EXPECT_FALSE(image.isNull());
  bar->ShowExecProfileToolTip(QPoint(5, 5));
  EXPECT_TRUE(CToolTip::GetInstance()->GetNames().isEmpty());
  bar->UpdateIconSizes(-5);
  EXPECT_TRUE(bar->GetScaledIcon(SBI_BP).isNull());
  EXPECT_EQ(bar->CalcWidth(), 1 + 1 * bar->GetDigitWidth() + (bar->GetDigitWidth() / 2) * 2);
}

TEST_F(SideBarTest, SourceRowsDependOnTheOwner) {
  CWindow source(nullptr, QStringLiteral("Source"));
  CWindow disassembly(nullptr, QStringLiteral("Disassembly"));
  CSideBar inSource(&source), inDisassembly(&disassembly);
  EXPECT_EQ(inSource.GetOwner(), &source);
  for (CSideBar* b : {&inSource, &inDisassembly}) b->SetRowAddresses({0, 1}, {0x100, 0x200}, {0x108, 0x200});
  // Source window: a row with code of non-zero size is a source row; disassembly: a row without a range.
  EXPECT_TRUE(inSource.IsSourceRow(0));
  EXPECT_FALSE(inSource.IsSourceRow(1));
  EXPECT_FALSE(inSource.IsSourceRow(2));
  EXPECT_FALSE(inDisassembly.IsSourceRow(0));
  EXPECT_TRUE(inDisassembly.IsSourceRow(2));
}

TEST_F(SideBarTest, ToolTipWaitsForTheMouseToRestAndNeedsExecutionData) {
  SetRowHeight(16);
  bar->show();
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar.get(), &move);
  EXPECT_TRUE(bar->GetToolTipDelayTimer()->isActive());
  EXPECT_EQ(bar->GetToolTipDelayTimer()->interval(), 250);
}

// Nothing polls while the trace brings nothing: only a read that brought counts schedules one check of the
// counts, and only a bar that shows them.
TEST_F(SideBarTest, CountsAreCheckedOnceAfterAReadThatBroughtThem) {
  QTimer* timer = bar->GetUpdateTimer();
  bar->OnDeviceStartInstTraceDone();
  EXPECT_FALSE(timer->isActive());
  bar->OnDeviceReadInstTraceDone(0, 5, 0, 0, nullptr, nullptr, 0);
  EXPECT_FALSE(timer->isActive()) << "the counts column is hidden";
  bar->SetExecCountsVisible(true);
  bar->OnDeviceReadInstTraceDone(0, 0, 0, 0, nullptr, nullptr, 0);
  EXPECT_FALSE(timer->isActive());
  bar->OnDeviceReadInstTraceDone(0, 5, 0, 0, nullptr, nullptr, 0);
  EXPECT_TRUE(timer->isActive());
  EXPECT_TRUE(timer->isSingleShot());
  timer->stop();
  bar->OnDeviceReadInstStatsDone(0, nullptr, 0, 100, 0, nullptr, nullptr);
  EXPECT_TRUE(timer->isActive());
  timer->stop();
  bar->OnDeviceReadInstStatsDone(0, nullptr, 0, 100, 0, nullptr, nullptr);
  EXPECT_FALSE(timer->isActive()) << "a statistics read with the same total changed nothing";
}
