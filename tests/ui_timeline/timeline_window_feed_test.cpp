// The timeline window offscreen with its input handlers: the data and code feeds' batches and pacing, the
// reset's order through a recorder over the window's hooks, the clear events as one table, the data graphs
// keeping their colours by name, the time references, Go To Time through the action, the zoom buttons and
// the cursor following a trace selection without echoing it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/trace_call_levels.h"
#include "core/trace_params.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "foundation/sys_var_ids.h"
#include "foundation/wait.h"
#include "project/fifo_buffer.h"
#include "project/sys_var.h"
#include "tests/ui_widgets/modal_driver.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_input_handler.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace timeline_feed_test {

bool WaitFor(const std::function<bool()>& condition) {
  return Wait_Until([&] { return condition() ? 1 : 0; }, 120000, true) == WAIT_DONE;
}

// What the window's hooks were asked to do, in order.
QStringList g_calls;
QStringList g_switchSymbols;
U64 g_dataHeldAtTraceDiscard = ~0ull;
U64 g_powerHeldAtTraceDiscard = ~0ull;

const TIMELINE_WINDOW_HOOKS kRecorder = {
    [] {
      g_calls << QStringLiteral("trace");
      g_dataHeldAtTraceDiscard = CDataSamplingModel::GetSampleCount();
      g_powerHeldAtTraceDiscard = CPowerSamplingModel::GetSampleCount();
      ITrace_FreeBlockLayout();
    },
    [] { g_calls << QStringLiteral("counters"); },
    [] { g_calls << QStringLiteral("live"); },
    [] { return false; },
    [] { return g_switchSymbols; },
};

void SetPref(int id, I64 value) { SysVar_SetValue(SysVar_GetInfo(id), value); }

// Data records of one expression: time stamp in microseconds, then the value.
void WriteDataRecords(U64 count) {
  CFifoBuffer& ring = CDataSamplingModel::Ring();
  ring.SetRecordLayout(16, 0, 8);
  ring.Resize(100000 * 16);
  ring.Reset();
  std::vector<U8> bytes(count * 16);
  for (U64 i = 0; i < count; ++i) {
    const U64 stamp = i * 1000;
    const double value = double(i % 50);
    std::memcpy(&bytes[i * 16], &stamp, 8);
    std::memcpy(&bytes[i * 16 + 8], &value, 8);
  }
  ring.Append(bytes.data(), bytes.size());
}

// Records first to first + count - 1 of one expression sampled at 10 kHz, appended to the ring as it is.
void AppendDataRecords(U64 first, U64 count) {
  std::vector<U8> bytes(count * 16);
  for (U64 i = 0; i < count; ++i) {
    const U64 stamp = (first + i) * 100;
    const double value = double((first + i) % 50);
    std::memcpy(&bytes[i * 16], &stamp, 8);
    std::memcpy(&bytes[i * 16 + 8], &value, 8);
  }
  CDataSamplingModel::Ring().Append(bytes.data(), bytes.size());
}

// A trace of n entries in one block, newest first, without time stamps.
void WriteTrace(U64 n) {
  ITrace_FreeBlockLayout();
  std::vector<U64> pcs(n);
  for (U64 i = 0; i < n; ++i) pcs[i] = 0x08000100 + 2 * (i % 64);
  ITrace_AddTraceData(n, pcs.data(), 0, nullptr, 1, 0, 0, nullptr);
}

struct TimelineFeedTest : ::testing::Test {
  std::unique_ptr<CTimelineWindow> window;
  TimelineWindowForm* ui = nullptr;
  I64 now = 0;

  void SetUp() override {
    g_calls.clear();
    Timeline_SetWindowHooks(&kRecorder);
    ITrace_SetCoreClock(100000000);
    PlotGraph_SetCount(PLOT_PANE_DATA, 0);
    PlotGraph_SetCount(PLOT_PANE_POWER, 0);
    CDataSamplingWindow::GetInstance()->Clear();
    ITrace_FreeBlockLayout();
    window = std::make_unique<CTimelineWindow>();
    window->GetPeriodicTimer()->stop();
    ui = &window->GetUi();
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    // Ticks are driven by hand at times of the test's own clock, long after any single step.
    now = QDateTime::currentMSecsSinceEpoch() + 100000;
  }
  void TearDown() override {
    window.reset();
    Timeline_SetWindowHooks(nullptr);
    ITrace_FreeCallLevels();
    ITrace_FreeBlockLayout();
    CDataSamplingModel::Ring().Reset();
    CFifoBuffer::PowerSamples().Reset();
    PlotGraph_SetCount(PLOT_PANE_DATA, 0);
    PlotGraph_SetCount(PLOT_PANE_POWER, 0);
    CDataSamplingWindow::GetInstance()->Clear();
    SetPref(PREF_TIMELINE_CLEAR_EVENT, 0);
  }
};

// Reads come at most once per tick of a screen frame, a tick a little early included.
TEST_F(TimelineFeedTest, DataFeedTakesAtMost25000RecordsAtLeast10MsApart) {
  ASSERT_TRUE(CDataSamplingWindow::GetInstance()->GetSetupModel()->AddExpression(QStringLiteral("x")));
  WriteDataRecords(60000);
  CFifoBuffer& ring = CDataSamplingModel::Ring();
  const struct {
    I64 At;
    bool Feeds;
    U64 Unread;
  } ticks[] = {{0, true, 35000},  {5, false, 35000}, {10, false, 35000},
               {11, true, 10000}, {22, true, 0},     {40, false, 0}};
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.At);
    EXPECT_EQ(window->PeriodicUpdateData(now + t.At), t.Feeds);
    EXPECT_EQ(ring.GetUnreadBytes() / 16, t.Unread);
  }
  // The statistics cover the 60,000 values (i mod 50) however the batches fell.
  ASSERT_EQ(PlotGraph_GetCount(PLOT_PANE_DATA), 1);
  EXPECT_EQ(PlotGraph_GetStatistic(PLOT_PANE_DATA, 0, PLOT_STAT_MIN), 0);
  EXPECT_EQ(PlotGraph_GetStatistic(PLOT_PANE_DATA, 0, PLOT_STAT_MAX), 49);
  EXPECT_NEAR(PlotGraph_GetStatistic(PLOT_PANE_DATA, 0, PLOT_STAT_AVERAGE), 24.5, 1e-9);
  EXPECT_EQ(PlotGraph_GetStatistic(PLOT_PANE_DATA, 0, PLOT_STAT_CHANGES), 59999);
}

// Paint events that reach the widgets a counter watches.
struct PanePaints : QObject {
  QHash<QObject*, int> Paints;
  void Watch(QWidget* w) {
    w->installEventFilter(this);
    Paints[w] = 0;
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints[o];
    return false;
  }
};

// A tick that brings samples repaints the pane's plot: its legend, the controls in it and the widgets
// behind the pane are left as they are, as they were repainted at every frame of a running target.
TEST_F(TimelineFeedTest, ATickThatBringsSamplesRepaintsThePlotAloneNotItsLegendNorWhatIsBehindIt) {
  ASSERT_TRUE(CDataSamplingWindow::GetInstance()->GetSetupModel()->AddExpression(QStringLiteral("x")));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 120000));
  ASSERT_TRUE(ui->widgetDataLegend->isVisible());
  PanePaints counter;
  QWidget* const plot = ui->graphPainterData;
  QWidget* const watched[] = {plot, ui->widgetDataLegend, ui->comboBoxDataSamplingFreq, plot->parentWidget()};
  for (QWidget* w : watched) counter.Watch(w);
  auto settle = [] {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  };
  // The first samples bring the expression's graph into the legend, which then shows it.
  WriteDataRecords(100);
  window->Tick(now);
  settle();
  for (QWidget* w : watched) counter.Paints[w] = 0;
  for (int i = 1; i <= 3; ++i) {
    WriteDataRecords(100);
    window->Tick(now + 20 * i);
    settle();
  }
  EXPECT_GT(counter.Paints[plot], 0);
  EXPECT_EQ(counter.Paints[ui->widgetDataLegend], 0);
  EXPECT_EQ(counter.Paints[ui->comboBoxDataSamplingFreq], 0);
  EXPECT_EQ(counter.Paints[plot->parentWidget()], 0);
}

// A frame is due a frame's time after the last one; a clock set back draws at once. (The session test
// of the timeline counts the frames of a running target.)
TEST(TimelineFrames, AFrameIsDueAFramesTimeAfterTheLast) {
  const struct {
    I64 Now, Last;
    bool Due;
  } rules[] = {{100, 0, true},
               {100, 100 - CTimelineWindow::kFrameMs, true},
               {100, 101 - CTimelineWindow::kFrameMs, false},
               {100, 100, false},
               {100, 150, true}};
  for (const auto& r : rules)
    EXPECT_EQ(Timeline_FrameDue(r.Now, r.Last), r.Due) << r.Now << " after " << r.Last;
}

// At rest the window ticks slowly, after a long rest more slowly still; a new setup or new data brings the
// short tick back, and a quiet second with the target not running slows it again.
TEST_F(TimelineFeedTest, TicksSlowDownAtRestAndSpeedUpWhenDataMayCome) {
  QTimer* timer = window->GetPeriodicTimer();
  timer->start(CTimelineWindow::kTickMs);
  window->Tick(now);
  EXPECT_EQ(timer->interval(), CTimelineWindow::kRestTickMs);
  CDataSamplingWindow::GetInstance()->Clear();
  EXPECT_EQ(timer->interval(), CTimelineWindow::kTickMs);
  window->Tick(now + 1000);
  EXPECT_EQ(timer->interval(), CTimelineWindow::kRestTickMs);
  ASSERT_TRUE(CDataSamplingWindow::GetInstance()->GetSetupModel()->AddExpression(QStringLiteral("x")));
  WriteDataRecords(100);
  const I64 fed = now + 10000;
  const struct {
    I64 At;
    int Period;
  } ticks[] = {{0, CTimelineWindow::kTickMs},
               {CTimelineWindow::kQuietAfterMs, CTimelineWindow::kTickMs},
               {CTimelineWindow::kQuietAfterMs + 1, CTimelineWindow::kQuietTickMs},
               {CTimelineWindow::kRestAfterMs, CTimelineWindow::kQuietTickMs},
               {CTimelineWindow::kRestAfterMs + 1, CTimelineWindow::kRestTickMs}};
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.At);
    window->Tick(fed + t.At);
    EXPECT_EQ(timer->interval(), t.Period);
  }
  EXPECT_EQ(CDataSamplingModel::Ring().GetUnreadBytes(), 0u);
  timer->stop();
}

// Closed, the window shows nothing and does not tick until samples come: each read of the
// sampling (records appended, then UpdateTimeBase, as the sampling windows do) starts the short tick, which
// takes them in and stops again. Reads of 1,000 records into a ring of 2,000 lose no sample, the code pane
// reads nothing meanwhile, and opening the window brings the short tick back, which catches up with the
// trace. A timer stopped by anyone else stays stopped.
TEST_F(TimelineFeedTest, AClosedWindowRestsUntilSamplesComeTakesEveryOneAndCatchesUpWhenOpened) {
  ASSERT_TRUE(CDataSamplingWindow::GetInstance()->GetSetupModel()->AddExpression(QStringLiteral("x")));
  SetPref(VAR_HSS_SPEED, 10000);
  CFifoBuffer& ring = CDataSamplingModel::Ring();
  ring.SetRecordLayout(16, 0, 8);
  ring.Resize(2000 * 16);
  ring.Reset();
  WriteTrace(1000);
  QTimer* timer = window->GetPeriodicTimer();
  timer->start(CTimelineWindow::kTickMs);
  window->hide();
  ASSERT_TRUE(WaitFor([&] { return !window->IsVisible(); }));
  window->Tick(now);
  EXPECT_FALSE(timer->isActive());
  U64 written = 0;
  I64 t = now;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    AppendDataRecords(written, 1000);
    written += 1000;
    window->UpdateTimeBase();
    ASSERT_TRUE(timer->isActive());
    ASSERT_EQ(timer->interval(), CTimelineWindow::kTickMs);
    t += 100;
    window->Tick(t);
    ASSERT_FALSE(timer->isActive());
  }
  EXPECT_EQ(ring.GetUnreadBytes(), 0u);
  ASSERT_EQ(PlotGraph_GetCount(PLOT_PANE_DATA), 1);
  // Every one of the 40,000 values (i mod 50) went into the statistics: each differs from the one before.
  EXPECT_EQ(PlotGraph_GetStatistic(PLOT_PANE_DATA, 0, PLOT_STAT_CHANGES), double(written - 1));
  EXPECT_EQ(PlotGraph_GetStatistic(PLOT_PANE_DATA, 0, PLOT_STAT_MAX), 49);
  EXPECT_EQ(ITrace_GetFedCount(), 0u);

  // Records left waiting after a tick (it came too soon after the last read): the short tick until they are
  // in.
  AppendDataRecords(written, 1500);
  written += 1500;
  window->UpdateTimeBase();
  window->Tick(t + 1);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), CTimelineWindow::kTickMs);
  window->Tick(t + 100);
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(ring.GetUnreadBytes(), 0u);

  window->show();
  ASSERT_TRUE(WaitFor([&] { return window->IsVisible(); }));
  // The dock announces the window shown; the program's wiring passes that on.
  emit window->VisibilityChanged(true);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), CTimelineWindow::kTickMs);
  window->Tick(t + 200);
  EXPECT_EQ(ITrace_GetFedCount(), 1001u);
  EXPECT_EQ(PlotGraph_GetStatistic(PLOT_PANE_DATA, 0, PLOT_STAT_CHANGES), double(written - 1));
  timer->stop();
  window->UpdateTimeBase();
  EXPECT_FALSE(timer->isActive());
  SetPref(VAR_HSS_SPEED, 1000);
}

TEST_F(TimelineFeedTest, CodeFeedTakesAtMost200000EntriesLedByTheStartPc) {
  WriteTrace(450000);
  const struct {
    I64 At;
    bool Feeds;
    U64 Fed;  // words handed over: the start PC counts as one
  } ticks[] = {
      {0, true, 200001}, {3, false, 200001}, {10, true, 400001}, {20, true, 450001}, {30, false, 450001}};
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.At);
    EXPECT_EQ(window->PeriodicUpdateCode(now + t.At), t.Feeds);
    EXPECT_EQ(ITrace_GetFedCount(), t.Fed);
  }
  // Discarded behind the pane's back: the next tick starts again from an empty reconstruction.
  window->GetView(TIMELINE_PANE_CODE).PaneOffset = 12345;
  WriteTrace(1000);
  window->PeriodicUpdateCode(now + 100);
  EXPECT_EQ(window->GetView(TIMELINE_PANE_CODE).PaneOffset, 0);
  EXPECT_EQ(ITrace_GetFedCount(), 1001u);
}

// The trace of a halted run lies before the halt, at negative times: Fit Width shows all of it from its
// start, chosen in the time-scale box or asked for with or without a focused pane, and keeps doing so in
// the box's mode when the window's width changes.
TEST_F(TimelineFeedTest, FitWidthShowsTheWholeTraceFromItsStart) {
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == window.get(); }));
  WriteTrace(450000);
  for (I64 t = 0; ITrace_GetFedCount() < 450001 && t < 1000; t += 10) window->PeriodicUpdate(now + t);
  ASSERT_EQ(ITrace_GetAnalysedCount(), 450001u);
  const PLOT_VIEW& code = window->GetView(TIMELINE_PANE_CODE);
  ASSERT_LT(code.DataMin, code.DataMax);
  ASSERT_LE(code.DataMax, 0);
  const auto fits = [&](const char* what) {
    SCOPED_TRACE(what);
    const I64 pixel = I64(code.PixelWidth) + 1;
    EXPECT_LE(std::llabs(code.ViewportLeft - code.DataMin), pixel);
    EXPECT_GE(code.ViewportRight, code.DataMax);
    EXPECT_LE(code.ViewportRight - code.DataMax, 11 * pixel) << "at most the fit's ten pixels after the end";
  };
  QComboBox* scale = ui->comboBoxTimeScale;
  const struct {
    const char* what;
    QWidget* focus;  // null: no pane
    bool fromBox;
  } cases[] = {
      {"the time-scale box's Fit Width", nullptr, true},
      {"Fit Width with no pane focused", nullptr, false},
      {"Fit Width in the focused code pane", ui->timelinePainter, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scale->setCurrentIndex(9);  // 1 us / Div, at the end
    window->PeriodicUpdate(now + 2000);
    if (c.focus) {
      c.focus->setFocus();
      ASSERT_TRUE(WaitFor([&] { return c.focus->hasFocus(); }));
    } else {
      for (QWidget* pane :
           std::initializer_list<QWidget*>{ui->graphPainterData, ui->graphPainterPower, ui->timelinePainter})
        pane->clearFocus();
      ASSERT_FALSE(qobject_cast<CPlotPainter*>(QApplication::focusWidget()));
    }
    if (c.fromBox)
      scale->setCurrentIndex(PLOT_TIME_SCALE_FIT);
    else
      ui->actionGraphWindowFitWidth->trigger();
    fits("at once");
  }
  scale->setCurrentIndex(PLOT_TIME_SCALE_FIT);
  window->resize(1100, 700);
  ASSERT_TRUE(WaitFor([&] { return window->width() == 1100 && code.ViewportWidth > 0; }));
  QCoreApplication::processEvents();
  fits("after the window grew");
}

TEST_F(TimelineFeedTest, ResetRunsItsStepsInOrderAndTheOffsetsReturnToZero) {
  WriteDataRecords(100);
  CPowerSamplingModel::AdoptRings();
  CFifoBuffer& power = CPowerSamplingModel::PowerRing();
  power.SetRecordSize(POWER_RECORD_SIZE, 0, 8);
  power.Resize(1000 * POWER_RECORD_SIZE);
  POWER_SAMPLE_RECORD record{100, 5, 0};
  power.Append(&record, sizeof record);
  window->PeriodicUpdateData(now);
  WriteTrace(500);
  window->GetView(TIMELINE_PANE_DATA).PaneOffset = 5000;
  QSignalSpy selected(window.get(), &CWindow::BacktraceSelected);
  QObject::connect(window.get(), &CWindow::BacktraceSelected,
                   [](I64 index) { g_calls << QStringLiteral("selected %1").arg(index); });

  window->ResetData();
  EXPECT_EQ(g_calls, (QStringList{"trace", "counters", "live", "selected -1"}));
  // The samples were gone before the trace was discarded.
  EXPECT_EQ(g_dataHeldAtTraceDiscard, 0u);
  EXPECT_EQ(g_powerHeldAtTraceDiscard, 0u);
  EXPECT_EQ(ITrace_GetLength(), 0u);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.at(0).at(0).toLongLong(), -1);

  window->PeriodicUpdateData(now + 50);
  EXPECT_EQ(window->GetView(TIMELINE_PANE_DATA).PaneOffset, 0);
}

TEST_F(TimelineFeedTest, ClearEventsFollowThePreferenceAndAConnectAlwaysClears) {
  enum Event { CONNECT, RESUME_USER, RESUME_RUN_TO, RESET, RUN_TO_SYMBOL };
  const struct {
    I64 Pref;
    Event What;
    bool ClearsAll;
    bool ClearsSamples;
  } cases[] = {
      {0, CONNECT, true, true},         {1, CONNECT, true, true},         {2, CONNECT, true, true},
      {0, RESET, true, true},           {1, RESET, false, false},         {2, RESET, false, false},
      {1, RESUME_USER, true, true},     {1, RESUME_RUN_TO, false, false}, {0, RESUME_USER, false, false},
      {2, RESUME_USER, false, false},   {0, RUN_TO_SYMBOL, false, true},  {1, RUN_TO_SYMBOL, false, true},
      {2, RUN_TO_SYMBOL, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("pref %1 event %2").arg(c.Pref).arg(int(c.What)).toStdString());
    SetPref(PREF_TIMELINE_CLEAR_EVENT, c.Pref);
    WriteDataRecords(10);
    WriteTrace(20);
    g_calls.clear();
    switch (c.What) {
      case CONNECT:
        window->OnDeviceConnectDone(CM_ATTACH);
        break;
      case RESUME_USER:
        window->OnDeviceAboutToResume(GO_USER);
        break;
      case RESUME_RUN_TO:
        window->OnDeviceAboutToResume(GO_RUN_TO);
        break;
      case RESET:
        window->OnDeviceResetDone(0, RM_RESET_HALT);
        break;
      case RUN_TO_SYMBOL:
        window->OnRunToSymbolDone(0x08000100);
        break;
    }
    EXPECT_EQ(g_calls.contains(QStringLiteral("trace")), c.ClearsAll);
    EXPECT_EQ(ITrace_GetLength() == 0, c.ClearsAll);
    EXPECT_EQ(CDataSamplingModel::GetSampleCount() == 0, c.ClearsSamples);
  }
}

TEST_F(TimelineFeedTest, TimeReferenceToggledTwiceLeavesTheList) {
  ITrace_CreateTimeRefs();
  window->GetView(window->GetMainPane()).Cursor = 7000;
  QSignalSpy changed(window.get(), &CWindow::TimeReferencesChanged);
  ui->actionGraphWindowToggleTimeRef->trigger();
  EXPECT_EQ(ITraceTimeRefs.Count, 1u);
  EXPECT_EQ(window->GetTimeReferenceCount(), 1);
  ui->actionGraphWindowToggleTimeRef->trigger();
  EXPECT_EQ(ITraceTimeRefs.Count, 0u);
  EXPECT_EQ(window->GetTimeReferenceCount(), 0);
  EXPECT_EQ(changed.count(), 2);
  ITrace_FreeTimeRefs();
}

TEST_F(TimelineFeedTest, GoToTimeMovesTheCursorAndCancelLeavesIt) {
  // Answers the Go To Time dialog as a user: types the time and presses OK, or presses Cancel.
  auto answer = [](const QString& text) {
    return std::make_unique<CModalDriver>([text](QDialog* dialog) {
      auto* input = qobject_cast<CInputDialog*>(dialog);
      if (!input || input->windowTitle() != QLatin1String("Go To Time")) return false;
      input->GetLineEdit()->setText(text);
      input->GetButtonBox()->button(text.isNull() ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)->click();
      return true;
    });
  };
  ui->buttonShowCode->setChecked(false);  // the data pane is the main pane
  WriteDataRecords(20000);                // 20 s of samples at 1 kHz
  window->PeriodicUpdate(now);
  PLOT_VIEW& data = window->GetView(TIMELINE_PANE_DATA);
  ASSERT_GT(data.DataMax - data.DataMin, I64(2000000000));
  auto driver = answer(QStringLiteral("1.5ms"));
  ui->actionGraphWindowGoToTime->trigger();
  EXPECT_EQ(driver->handled, 1);
  EXPECT_EQ(ui->actionGraphWindowGoToTime->data().toLongLong(), I64(1500000000));
  EXPECT_EQ(data.Cursor, std::clamp<I64>(1500000000, data.DataMin, data.DataMax));
  const I64 before = data.Cursor;
  driver = answer(QString());
  ui->actionGraphWindowGoToTime->trigger();
  EXPECT_EQ(driver->handled, 1);
  EXPECT_FALSE(ui->actionGraphWindowGoToTime->data().isValid());
  EXPECT_EQ(data.Cursor, before);
}

TEST_F(TimelineFeedTest, ZoomButtonsStayInsideTheFixedScales) {
  QComboBox* scale = ui->comboBoxTimeScale;
  scale->setCurrentIndex(0);
  ui->buttonZoomIn->click();
  EXPECT_EQ(scale->currentText(), QStringLiteral("1 ns / Div"));
  scale->setCurrentIndex(scale->findText(QStringLiteral("500 s / Div")));
  ui->buttonZoomOut->click();
  EXPECT_EQ(scale->currentText(), QStringLiteral("500 s / Div"));
  scale->setCurrentIndex(scale->findText(QStringLiteral("Fit Width")));
  ui->buttonZoomOut->click();
  EXPECT_EQ(scale->currentText(), QStringLiteral("500 s / Div"));
}

TEST_F(TimelineFeedTest, RebuiltGraphsKeepColourAndVisibilityByTheirOwnNames) {
  CDataSamplingSetupModel* setup = CDataSamplingWindow::GetInstance()->GetSetupModel();
  for (const char* e : {"alpha", "beta", "gamma"}) ASSERT_TRUE(setup->AddExpression(QLatin1String(e)));
  window->RebuildDataGraphs();
  ASSERT_EQ(PlotGraph_GetCount(PLOT_PANE_DATA), 3);
  PlotGraph_Get(PLOT_PANE_DATA, 0).Color = Qt::red;
  PlotGraph_Get(PLOT_PANE_DATA, 1).Color = Qt::green;
  PlotGraph_Get(PLOT_PANE_DATA, 2).Color = Qt::blue;
  window->RebuildDataLegend();
  ASSERT_EQ(ui->layoutDataGraphSelection->count(), 3);
  // "beta" hidden through its legend check box.
  auto* beta = qobject_cast<QCheckBox*>(ui->layoutDataGraphSelection->itemAt(1)->widget());
  ASSERT_TRUE(beta);
  beta->setChecked(false);
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 1).Shown, 0);

  ASSERT_TRUE(setup->RemoveExpression(QStringLiteral("alpha")));
  ASSERT_TRUE(setup->AddExpression(QStringLiteral("delta")));
  window->RebuildDataGraphs();
  ASSERT_EQ(PlotGraph_GetCount(PLOT_PANE_DATA), 3);
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 0).Name, QStringLiteral("beta"));
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 0).Color, QColor(Qt::green));
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 0).Shown, 0);
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 1).Color, QColor(Qt::blue));
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 1).Shown, 1);
  // The new expression starts with the default colour of its index, shown.
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 2).DrawColor(), CGraphPainter::GetDefaultGraphColor(2));
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 2).Shown, 1);
}

TEST_F(TimelineFeedTest, ScaleFactorShowsInTheLegendName) {
  CDataSamplingSetupModel* setup = CDataSamplingWindow::GetInstance()->GetSetupModel();
  ASSERT_TRUE(setup->AddExpression(QStringLiteral("demo_samples")));
  window->RebuildDataGraphs();
  PlotGraph_Get(PLOT_PANE_DATA, 0).Scale = 1000;
  window->RebuildDataLegend();
  EXPECT_EQ(window->DataLegendName(0), QStringLiteral("demo_samples * 1e+03"));
  QLayoutItem* item = ui->layoutDataGraphNames->itemAtPosition(0, 1);
  ASSERT_TRUE(item && qobject_cast<QLabel*>(item->widget()));
  EXPECT_EQ(qobject_cast<QLabel*>(item->widget())->text(), QStringLiteral("demo_samples * 1e+03"));
}

TEST_F(TimelineFeedTest, DropsOfOtherKindsAreRefused) {
  QMimeData image;
  image.setData(QStringLiteral("image/png"), QByteArray("x"));
  QDragEnterEvent refused(QPoint(1, 1), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
  refused.setDropAction(Qt::IgnoreAction);
  window->OnDragEnter(&refused);
  EXPECT_FALSE(refused.isAccepted() && refused.dropAction() != Qt::IgnoreAction);
  QMimeData text;
  text.setText(QStringLiteral("demo_samples"));
  QDragEnterEvent accepted(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  accepted.setAccepted(false);
  window->OnDragEnter(&accepted);
  EXPECT_TRUE(accepted.isAccepted());
}

TEST_F(TimelineFeedTest, TraceSelectionMovesAllCursorsAndAnEqualSelectionEchoesNothing) {
  static const ITRACE_TIMELINE_HOOKS noOrigin = {[] { return I64(0); }, []() -> U64 { return 0; }};
  ITrace_SetTimelineHooks(&noOrigin);
  WriteTrace(1000);
  for (int i = 0; i < 3; ++i) window->PeriodicUpdateCode(now + 10 * i);
  ASSERT_EQ(ITrace_GetFedCount(), 1001u);
  window->RefreshViews();
  QSignalSpy echoed(window.get(), &CWindow::BacktraceSelected);
  g_BacktraceIndex = 100;
  window->OnBacktraceSelectionChanged(100);
  const I64 t = ITrace_PosToTimePs(nullptr, 99.5);
  for (TIMELINE_PANE pane : {TIMELINE_PANE_DATA, TIMELINE_PANE_POWER, TIMELINE_PANE_CODE}) {
    const PLOT_VIEW& v = window->GetView(pane);
    EXPECT_EQ(v.Cursor, std::clamp(t, v.DataMin, v.DataMax)) << pane;
  }
  // The selection under the cursor again: no move, and nothing announced back.
  const I64 cursor = window->GetView(TIMELINE_PANE_CODE).Cursor;
  window->OnBacktraceSelectionChanged(100);
  EXPECT_EQ(window->GetView(TIMELINE_PANE_CODE).Cursor, cursor);
  EXPECT_EQ(echoed.count(), 0);

  // With the focus in the window, a cursor the user moved announces its trace row once; the row coming back
  // as the selection moves nothing, and the next tick announces nothing either.
  window->OnFocusChanged(nullptr, ui->timelinePainter);
  ASSERT_TRUE(window->HasFocus());
  echoed.clear();
  window->GetInputHandler(TIMELINE_PANE_CODE)->SetCursorTime(ITrace_PosToTimePs(nullptr, 199.5));
  window->PeriodicUpdate(now + 1000);
  ASSERT_EQ(echoed.count(), 1);
  const I64 row = echoed.at(0).at(0).toLongLong();
  EXPECT_EQ(row, 200);
  g_BacktraceIndex = row;
  const I64 moved = window->GetView(TIMELINE_PANE_CODE).Cursor;
  window->OnBacktraceSelectionChanged(row);
  window->PeriodicUpdate(now + 1010);
  EXPECT_EQ(window->GetView(TIMELINE_PANE_CODE).Cursor, moved);
  EXPECT_EQ(echoed.count(), 1);
  ITrace_SetTimelineHooks(nullptr);
  g_BacktraceIndex = 0;
}

TEST(TimelineContextSwitches, UserNumbersAreLabelsEachListHoldsAtMost100AndNothingLeavesItZero) {
  Timeline_SetWindowHooks(&kRecorder);
  ITraceSplitAddrs info;
  std::memset(&info, 0xAB, sizeof info);
  g_switchSymbols.clear();
  EXPECT_EQ(Timeline_GetContextSwitchInfo(&info), 0);
  // Neither a list, nor a native plug-in, nor an RTOS script: the record stays all zero.
  ITraceSplitAddrs zero{};
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);

  g_switchSymbols = {QStringLiteral("0x100"), QStringLiteral("4096"),
                     QStringLiteral("no_such_symbol_anywhere")};
  EXPECT_EQ(Timeline_GetContextSwitchInfo(&info), 0);
  EXPECT_EQ(info.NumOtherAddrs, 2u);
  EXPECT_EQ(info.OtherAddrs[0], 0x100u);
  EXPECT_EQ(info.OtherAddrs[1], 4096u);
  EXPECT_EQ(info.NumFunctionAddrs, 0u);

  g_switchSymbols.clear();
  for (int i = 0; i < 130; ++i) g_switchSymbols << QString::number(0x1000 + 2 * i);
  EXPECT_EQ(Timeline_GetContextSwitchInfo(&info), 0);
  EXPECT_EQ(info.NumOtherAddrs, 100u);
  EXPECT_EQ(info.OtherAddrs[99], U64(0x1000 + 2 * 99));
  EXPECT_EQ(Timeline_GetContextSwitchInfo(nullptr), -1);
  g_switchSymbols.clear();
  Timeline_SetWindowHooks(nullptr);
}

}  // namespace timeline_feed_test
