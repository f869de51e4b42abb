// The code profile window after a real run of the demo on the simulated Cortex-M4 with streaming trace, as
// the X server shows it: the heaviest function's load bar full in the saturated colour and right of the
// check box, no bars in the current row, and instruction rows drawn with their disassembly although the
// disassembly window was never opened. The picture is left where CORVANE_PROFILE_SCREENSHOT says. Without
// an X server the test skips.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>

#include "commands/command_execution.h"
#include "core/code_profile.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_item_delegate.h"
#include "ui/windows/profile/code_profile_window.h"

namespace profile_screen_session {

// The window's columns: the name, source and instruction coverage, run and fetch counts, load.
enum : int { COL_SRC_COVERAGE = 1, COL_INST_COVERAGE = 2, COL_LOAD = 5 };

U64 DemoSymbol(const char* name) {
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/demo_cm4.nm.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() == 2 && fields[0] == QLatin1String(name))
      return fields[1].trimmed().toULongLong(nullptr, 16);
  }
  return ~0ull;
}

bool StartDone() {
  CDevice* device = CDevice::GetInstance();
  return device->IsConnected() && device->IsHaltedFlag() && device->IsSimpleTraceStarted() &&
         App_GetSysVarValue(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0) == 1 &&
         App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, 0) == 1 && device->FindQueuedJob(JT_ANY, 4, 0) < 0 &&
         TargetToGUI_PendingCount() == 0;
}

// Pixels of exactly the colour inside the rectangle, and the leftmost column that holds one.
struct COLOUR_COUNT {
  int Count = 0;
  int Left = -1;
  int Right = -1;
};
COLOUR_COUNT CountColour(const QImage& shot, const QRect& r, const QColor& colour) {
  COLOUR_COUNT c;
  const QRect inside = r.intersected(shot.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if ((shot.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF)) {
        ++c.Count;
        if (c.Left < 0 || x < c.Left) c.Left = x;
        c.Right = std::max(c.Right, x);
      }
  return c;
}

int DarkPixels(const QImage& shot, const QRect& r) {
  int dark = 0;
  const QRect inside = r.intersected(shot.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) dark += qGray(shot.pixel(x, y)) < 96;
  return dark;
}

TEST(ProfileScreenSession, BarsAndInstructionRowsAfterARunOfTheDemo) {
  CMainWindow* main = MainWindow();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
  QTemporaryDir dir;
  const QString path = WriteSimProject(dir, QStringLiteral("profile.cvproj"),
                                       QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"));
  ASSERT_FALSE(path.isEmpty());
  ShowMainWindowWired(main);
  QDockWidget* dock = qobject_cast<QDockWidget*>(window->parentWidget());
  if (!dock) dock = window->GetDock();
  ASSERT_NE(dock, nullptr);
  // On its own, large enough for bars that can be measured.
  dock->setFloating(true);
  dock->resize(1100, 700);
  dock->setVisible(true);
  dock->raise();
  ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path), 0);
  ASSERT_TRUE(WaitFor(
      [&] { return window->IsVisible() && !window->GetDataModel()->GetStatsRanges().isEmpty(); }, 120000));

  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 1);
  ConsoleErrorOf(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ConsoleErrorOf(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  CDevice* device = CDevice::GetInstance();
  ASSERT_TRUE(WaitFor(StartDone, 120000));
  {
    // Without the demo's periodic semihosting output, whose requests would halt the run early.
    QMutexLocker pause(device->GetApiLock());
    const U32 zero = 0;
    ASSERT_GE(QUORIX_WriteMemEx_64(DemoSymbol("demo_semihost_period_ms"), 4, &zero, 0), 0);
  }
  ConsoleErrorOf(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(
      WaitFor([&] { return !device->IsHaltedFlag() && CodeProfile_GetTotalCount() > 10000; }, 120000));
  ConsoleErrorOf(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor(
      [&] {
        return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0 &&
               CCodeProfileWindow::LiveState().EmptyReadCount > 2 && !window->IsUpdating() &&
               CCodeProfileWindow::LiveState().LastTotalCount == CodeProfile_GetTotalCount();
      },
      60000));

  // The disassembly window closed after the session showed it, as a user who never looks at it has it:
  // the instruction rows are drawn by its painter all the same.
  if (CDisassemblyWindow::Exists())
    if (QWidget* disassembly = CDisassemblyWindow::GetInstance()->GetDock()) disassembly->setVisible(false);
  CCodeProfileDataModel* model = window->GetDataModel();
  CTreeView* view = window->GetTreeView();
  // Heaviest first, as a user sorts it; wide bar columns.
  view->sortByColumn(COL_LOAD, Qt::DescendingOrder);
  for (int column = 0; column < model->columnCount(); ++column) window->ResizeColumnToContents(column);
  view->setColumnWidth(0, 300);
  view->setColumnWidth(COL_INST_COVERAGE, 220);
  view->setColumnWidth(COL_LOAD, 220);
  QAbstractItemModel* shown = view->model();
  ASSERT_GT(shown->rowCount(), 3);
  const QModelIndex top = shown->index(0, 0);
  CCodeProfileNode& heaviest = model->NodeOf(window->MapToSourceIndex(top));
  for (int row = 0; row < model->rowCount(); ++row)
    EXPECT_GE(heaviest.Stats[1].FetchCount, model->NodeOf(model->index(row, 0)).Stats[1].FetchCount);
  // The second row is the current one; the heaviest row's instructions come into view below it.
  view->setCurrentIndex(shown->index(1, 0));
  view->expand(top);
  ASSERT_GT(shown->rowCount(top), 0);
  const QModelIndex firstLine = shown->index(0, 0, top);
  view->expand(firstLine);
  const QModelIndex firstInst = shown->index(0, 0, firstLine);
  ASSERT_TRUE(firstInst.isValid());
  ASSERT_EQ(model->NodeOf(window->MapToSourceIndex(firstInst)).Kind, U32(CPN_INST));

  const auto cellRect = [&](const QModelIndex& index, int column) {
    const QRect r = view->visualRect(index.siblingAtColumn(column));
    return QRect(view->viewport()->mapTo(window, r.topLeft()), r.size());
  };
  const auto grab = [&] {
    const QPoint at = window->mapTo(dock, QPoint(0, 0));
    return dock->screen()
        ->grabWindow(dock->winId(), at.x(), at.y(), window->width(), window->height())
        .toImage();
  };
  const QColor full = CCodeProfileItemDelegate::MainBarColor(1.0f);
  const QColor partial = CCodeProfileItemDelegate::MainBarColor(0.5f);
  ASSERT_NE(full.rgb(), partial.rgb()) << "the full bar has its own colour";
  const int indicator = view->style()->pixelMetric(QStyle::PM_IndicatorWidth);
  // The bar fractions the model hands the painter (none in the current row).
  const auto fraction = [&](const QModelIndex& index, int column) {
    const QVariant v = model->GetBarValue(window->MapToSourceIndex(index.siblingAtColumn(column)));
    float main = -1, secondary = 0;
    if (v.isValid()) CCodeProfileItemDelegate::SplitBarValue(v.toULongLong(), &main, &secondary);
    return main;
  };
  const float heaviestLoad = fraction(top, COL_LOAD);
  ASSERT_GT(heaviestLoad, 0.3f);
  QImage shot;
  // The X server holds the picture once the heaviest row's load bar is on it.
  const bool painted = WaitFor(
      [&] {
        window->repaint();
        shot = grab();
        return CountColour(shot, cellRect(top, COL_LOAD), heaviestLoad == 1.0f ? full : partial).Count > 100;
      },
      120000);
  if (const QByteArray file = qgetenv("CORVANE_PROFILE_SCREENSHOT"); !file.isEmpty()) {
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(file)));
  }
  ASSERT_TRUE(painted) << "no load bar on the X server";

  // The heaviest row's load bar starts right of the check box and is as long as its fraction of the area.
  const QRect load = cellRect(top, COL_LOAD);
  const COLOUR_COUNT bar = CountColour(shot, load, heaviestLoad == 1.0f ? full : partial);
  const int areaLeft = load.left() + 1 + indicator;
  EXPECT_EQ(bar.Left, areaLeft);
  EXPECT_NEAR(bar.Right, areaLeft + int(float(load.right() + 1 - areaLeft) * heaviestLoad) - 1, 2);
  // An instruction covered to the largest coverage: a full bar in the saturated colour in Inst. Coverage.
  const QRect instCoverage = cellRect(firstInst, COL_INST_COVERAGE);
  if (fraction(firstInst, COL_INST_COVERAGE) == 1.0f) {
    const COLOUR_COUNT fullBar = CountColour(shot, instCoverage, full);
    EXPECT_EQ(fullBar.Left, instCoverage.left() + 1 + indicator);
    EXPECT_GE(fullBar.Right, instCoverage.right() - 1);
  } else {
    ADD_FAILURE() << "the first instruction of the heaviest function was not fully covered";
  }
  // The current row: no bar in any bar column.
  for (int column : {int(COL_SRC_COVERAGE), int(COL_INST_COVERAGE), int(COL_LOAD)}) {
    const QRect r = cellRect(shown->index(1, 0), column);
    EXPECT_EQ(CountColour(shot, r, full).Count + CountColour(shot, r, partial).Count, 0) << column;
  }
  // The instruction row's name cell holds its disassembly text.
  EXPECT_GT(DarkPixels(shot, cellRect(firstInst, 0)), 20);
  EXPECT_FALSE(CDisassemblyWindow::GetInstance()->isVisible()) << "the disassembly window stays closed";

  // A source line's number ("227:") is dimmed, unless the row is selected.
  const QColor dimmed = Util_ShiftColor(Util_GetTextColor(true), 120);
  App_EditPreference(PREF_CP_SHOW_LINE_NUMBERS, 1, false, false);
  const QString lineText = firstLine.data().toString();
  ASSERT_TRUE(lineText.contains(QLatin1Char(':'))) << lineText.toStdString();
  const QRect lineName = cellRect(firstLine, 0);
  // The glyphs' cores hold the dimmed colour exactly (their edges are blended into the background).
  EXPECT_GT(CountColour(shot, lineName, dimmed).Count, 0) << lineText.toStdString();
  EXPECT_EQ(CountColour(shot, cellRect(firstInst, 0), dimmed).Count, 0) << "only the number is dimmed";
  view->setCurrentIndex(firstLine);
  QImage selected;
  ASSERT_TRUE(WaitFor(
      [&] {
        window->repaint();
        selected = grab();
        return selected.pixel(lineName.center()) != shot.pixel(lineName.center());
      },
      120000));
  EXPECT_EQ(CountColour(selected, lineName, dimmed).Count, 0);

  view->collapseAll();
  dock->setFloating(false);
  ConsoleErrorOf(QStringLiteral("Break.ClearAll()"));
  StopSessionIfConnected();
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 0);
}

}  // namespace profile_screen_session
