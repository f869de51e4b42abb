// The timeline window in a session of the wired program: the demo firmware on the simulated Cortex-M4 with
// trace pins and time stamps, demo_samples sampled at 1 kHz, run and halted. The code pane takes in the
// whole trace, all three cursors sit half a clock cycle before the data end, the status text counts the
// reconstructed instructions, and the Setup tab's statistics equal Python's over the exported samples.
// Under an X server (CORVANE_TIMELINE_SCREENSHOTS) the window's picture is kept.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>

#include "core/trace_call_levels.h"
#include "core/trace_params.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/fifo_buffer.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace timeline_session {

// Counts the events of one type that reach an object.
struct EventCounter : QObject {
  EventCounter(QObject* watched, QEvent::Type type, int* count) : m_type(type), m_count(count) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == m_type) ++*m_count;
    return false;
  }
  QEvent::Type m_type;
  int* m_count;
};

// A symbol's address from the nm listing of the demo firmware.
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

// Min, max, mean and number of changes of one CSV column, as Python computes them.
QList<double> PythonColumnStatistics(const QString& csv, const QString& column) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import csv,sys\n"
                          "rows=list(csv.DictReader(open(sys.argv[1],newline='')))\n"
                          "v=[float(r[sys.argv[2]]) for r in rows]\n"
                          "c=sum(1 for a,b in zip(v,v[1:]) if a!=b)\n"
                          "print(repr(min(v)),repr(max(v)),repr(sum(v)/len(v)),c)"),
           csv, column});
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  QList<double> out;
  for (const QString& f : QString::fromUtf8(p.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts))
    out << f.trimmed().toDouble();
  return out;
}

TEST(TimelineSession, HaltedRunFillsThePanesAndTheStatisticsMatchTheExport) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString project = WriteSimProject(dir, QStringLiteral("timeline.cvproj"),
                                          QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"));
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
  // Trace pins with time stamps, as the trace settings dialog sets them.
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 1);
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_TIMESTAMPS_ENABLED), 1);
  CDataSamplingWindow* sampling = CDataSamplingWindow::GetInstance();
  sampling->Clear();
  CDevice* device = CDevice::GetInstance();
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  ASSERT_TRUE(WaitFor(
      [&] { return SimSessionReady() && device->IsSimpleTraceStarted() && TargetToGUI_PendingCount() == 0; },
      60000));
  {
    // Without the demo's periodic semihosting output, whose requests would end the run early.
    QMutexLocker pause(device->GetApiLock());
    const U32 zero = 0;
    ASSERT_GE(QUORIX_WriteMemEx_64(DemoSymbol("demo_semihost_period_ms"), 4, &zero, 0), 0);
  }

  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Edit.SysVar(VAR_HSS_SPEED, 1000)")), "");
  ConsoleLines(QStringLiteral("Window.Add(\"Data Sampling\", \"demo_samples\")"));
  ASSERT_EQ(sampling->GetExpressions(), QStringList{QStringLiteral("demo_samples")});
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Timeline\")")), "");
  CTimelineWindow* timeline = CTimelineWindow::GetInstance();
  ASSERT_TRUE(WaitFor([&] { return timeline->IsVisible(); }, 120000));

  ConsoleLines(QStringLiteral("Debug.Continue()"));
  EXPECT_TRUE(WaitFor([&] { return CDataSamplingModel::GetSampleCount() >= 200; }, 60000))
      << CDataSamplingModel::GetSampleCount();

  // While it runs, the panes draw at most once a frame however often the feeds bring samples: 200 ticks
  // 2 ms apart, each with samples waiting, feed the data pane every 12 ms (the feed's pace, some 34 times)
  // and draw it at most once every 20 ms; the legend, refitted to its texts every 200 ms, may uncover a
  // little of the plot twice more. The ticks' clock starts now and never runs ahead of the real one.
  {
    QTimer* ticks = timeline->GetPeriodicTimer();
    ticks->stop();
    int paints = 0;
    QObject* plot = timeline->GetUi().graphPainterData;
    EventCounter counter(plot, QEvent::Paint, &paints);
    I64 now = QDateTime::currentMSecsSinceEpoch();
    const I64 span = 400;
    for (I64 t = 0; t < span; t += 2) {
      ASSERT_TRUE(WaitFor([&] { return CDataSamplingModel::Ring().GetUnreadBytes() > 0; }, 120000));
      timeline->Tick(now + t);
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    EXPECT_GT(paints, 0);
    EXPECT_LE(paints, span / CTimelineWindow::kFrameMs + 1 + 2 * span / 200);
    ticks->start(CTimelineWindow::kTickMs);
  }
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && !timeline->IsUpdating(); }, 60000));
  // The panes have taken in everything: the whole trace (led by the start PC) and every sample.
  ASSERT_TRUE(WaitFor(
      [&] {
        return ITrace_GetLength() > 0 && ITrace_GetFedCount() == ITrace_GetInstCountToNextBlock(0) + 1 &&
               CDataSamplingModel::Ring().GetUnreadBytes() == 0;
      },
      120000))
      << ITrace_GetLength() << " " << ITrace_GetFedCount();
  const PLOT_VIEW& mainView = timeline->GetView(timeline->GetMainPane());
  const I64 expected =
      Timeline_HaltCursorTime(mainView.DataMax, App_GetSysVarValue(VAR_TRACE_CORE_CLOCK, 100000000));
  // One more tick after the last feed puts the cursors at the data end: waited for, since a quiet event loop
  // has nothing else that would keep a bounded processEvents running until the tick.
  EXPECT_TRUE(WaitFor(
      [&] {
        for (TIMELINE_PANE pane : {TIMELINE_PANE_DATA, TIMELINE_PANE_POWER, TIMELINE_PANE_CODE}) {
          const PLOT_VIEW& v = timeline->GetView(pane);
          if (v.Cursor != std::clamp(expected, v.DataMin, v.DataMax)) return false;
        }
        return true;
      },
      120000));
  for (TIMELINE_PANE pane : {TIMELINE_PANE_DATA, TIMELINE_PANE_POWER, TIMELINE_PANE_CODE}) {
    const PLOT_VIEW& v = timeline->GetView(pane);
    EXPECT_EQ(v.Cursor, std::clamp(expected, v.DataMin, v.DataMax)) << pane;
    // One cursor column in all panes; only the lowest pane has no pane below it and draws the ruler.
    EXPECT_EQ(v.CursorX, mainView.CursorX) << pane;
    EXPECT_EQ(v.HasPaneBelow, pane == TIMELINE_PANE_CODE ? 0 : 1) << pane;
  }

  // The whole run in view: the data graph lies where the view maps the sampled values, in the graph's colour.
  // The timeline floats at a size where the samples lie beside its legend.
  {
    QDockWidget* dock = nullptr;
    for (QWidget* w = timeline->parentWidget(); w && !dock; w = w->parentWidget())
      dock = qobject_cast<QDockWidget*>(w);
    ASSERT_NE(dock, nullptr);
    dock->setFloating(true);
    dock->resize(1200, 700);
    ASSERT_TRUE(WaitFor([&] { return timeline->GetUi().graphPainterData->width() > 900; }, 120000));
    QComboBox* scale = timeline->GetUi().comboBoxTimeScale;
    scale->setCurrentIndex(scale->findText(QStringLiteral("Fit Width")));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    CGraphPainter* painter = timeline->GetUi().graphPainterData;
    const QImage image = painter->grab().toImage();
    const PLOT_VIEW& data = timeline->GetView(TIMELINE_PANE_DATA);
    const QColor colour = PlotGraph_Get(PLOT_PANE_DATA, 0).DrawColor();
    const U64 count = CDataSamplingModel::GetSampleCount();
    ASSERT_GT(count, 100u);
    const I64 origin = data.DataMin + data.DataOffset;
    int checked = 0, found = 0;
    for (U64 i = 10; i + 10 < count; i += count / 20) {
      // Half way to the next sample the graph holds sample i's value.
      const double t = double(origin) + 0.5 * double(CDataSamplingSetupModel::GetSampleTimePs(i) +
                                                     CDataSamplingSetupModel::GetSampleTimePs(i + 1));
      const double value = CDataSamplingModel::GetSampleValue(0, i);
      const QPointF p = Plot_MapToPixel(data, painter->GetPlotRect(), painter->GetDigitWidth(), t, value);
      // The floating legend covers the pane's corner.
      QWidget* legend = timeline->GetUi().widgetDataLegend;
      const QRect covered(legend->mapTo(painter, QPoint(0, 0)), legend->size());
      if (covered.adjusted(-2, -3, 2, 3).contains(p.toPoint())) continue;
      // So does the cursor's time label, beside the cursor at the data end.
      if (p.x() > data.CursorX - 250) continue;
      ++checked;
      bool hit = false;
      for (int dx = -1; dx <= 1 && !hit; ++dx)
        for (int dy = -2; dy <= 2 && !hit; ++dy) {
          const QPoint q(int(std::lround(p.x())) + dx, int(std::lround(p.y())) + dy);
          if (!image.rect().contains(q)) continue;
          const QColor c = image.pixelColor(q);
          hit = std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                60;
        }
      if (hit) ++found;
    }
    EXPECT_GE(checked, 8);
    EXPECT_EQ(found, checked);
    // Back in the main window, whose focus the painter takes next.
    dock->setFloating(false);
    main->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return main->isActiveWindow(); }, 120000));
  }

  timeline->GetUi().timelinePainter->setFocus();
  ASSERT_TRUE(WaitFor([&] { return timeline->GetUi().timelinePainter->hasFocus(); }, 120000));
  const QString status = timeline->GetStatusText();
  // The code pane shows the last run: its trace entries, led by the start PC.
  const U64 n = ITrace_GetAnalysedCount();
  EXPECT_EQ(n, ITrace_GetInstCountToNextBlock(0) + 1);
  EXPECT_TRUE(status.startsWith(QStringLiteral("Timeline: ") + Util_FormatUInt64Grouped(n, true, false) +
                                QStringLiteral(" instructions (")))
      << status.toStdString();

  const QString csv = dir.filePath(QStringLiteral("samples.csv"));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Export.DataGraphs(\"%1\")").arg(csv)), "");
  const QList<double> python = PythonColumnStatistics(csv, QStringLiteral("demo_samples"));
  ASSERT_EQ(python.size(), 4);
  EXPECT_DOUBLE_EQ(CDataSamplingSetupModel::GetStatistic(0, DATA_STAT_MIN), python[0]);
  EXPECT_DOUBLE_EQ(CDataSamplingSetupModel::GetStatistic(0, DATA_STAT_MAX), python[1]);
  EXPECT_NEAR(CDataSamplingSetupModel::GetStatistic(0, DATA_STAT_AVERAGE), python[2],
              1e-9 * std::max(1.0, std::fabs(python[2])));
  EXPECT_EQ(CDataSamplingSetupModel::GetStatistic(0, DATA_STAT_CHANGES), python[3]);

  if (const QByteArray shots = qgetenv("CORVANE_TIMELINE_SCREENSHOTS"); !shots.isEmpty()) {
    QDir().mkpath(QString::fromLocal8Bit(shots));
    timeline->window()->raise();
    QCoreApplication::processEvents();
    EXPECT_TRUE(timeline->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline.png")));
  }
  sampling->Clear();
  ConsoleLines(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([&] { return !device->IsConnected(); }, 120000));
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 0);
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_TIMESTAMPS_ENABLED), 0);
}

}  // namespace timeline_session
