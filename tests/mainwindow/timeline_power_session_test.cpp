// The timeline's power pane in a session of the wired program on the simulated Cortex-M4 with power sampling
// at 10 kHz: the live feed drawn in the legend swatch's default colour (pixels from the X server under Xvfb,
// from the widget's own rendering offscreen); the average filters chosen from the pane's menu, the "10 ms"
// caption against Python's mean over the exported CSV rows ending at the hover time; the legend menu's
// colour, reset and show-only entries over the live graphs; the live ring fed in portions of at most 10,000
// samples, and Timeline.Reset answered Yes starting the feed again from the first sample.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDockWidget>
#include <QEnterEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/fifo_buffer.h"
#include "target/device.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_input_handler.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace timeline_power_session {

QAction* Entry(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

QMenu* Submenu(QMenu* menu, const QString& title) {
  QAction* a = Entry(menu, title);
  return a ? a->menu() : nullptr;
}

QStringList LegendNames(TimelineWindowForm& ui) {
  QStringList names;
  for (int r = 0; r < ui.layoutPowerGraphNames->rowCount(); ++r)
    if (QLayoutItem* item = ui.layoutPowerGraphNames->itemAtPosition(r, 1))
      names << qobject_cast<QLabel*>(item->widget())->text();
  return names;
}

QList<bool> LegendChecks(TimelineWindowForm& ui) {
  QList<bool> checks;
  for (int i = 0; i < ui.layoutPowerGraphSelection->count(); ++i)
    checks << qobject_cast<QCheckBox*>(ui.layoutPowerGraphSelection->itemAt(i)->widget())->isChecked();
  return checks;
}

QToolButton* Swatch(TimelineWindowForm& ui, int row) {
  QLayoutItem* item = ui.layoutPowerGraphNames->itemAtPosition(row, 0);
  return item ? qobject_cast<QToolButton*>(item->widget()) : nullptr;
}

QPoint RowCentre(TimelineWindowForm& ui, int row) {
  QWidget* label = ui.layoutPowerGraphNames->itemAtPosition(row, 1)->widget();
  return label->mapToGlobal(label->rect().center());
}

// What the user sees of a widget: the X server's pixels on a real screen, the widget's rendering offscreen.
QImage Picture(QWidget* w) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
  }
  return w->grab().toImage();
}

// The power pane's data runs from the first to the newest sample.
void PowerRange(I64* start, I64* end, double* lowest, double* highest, I64* dataOffset) {
  const U64 count = PlotSource_GetSampleCount(PLOT_PANE_POWER);
  const I64 last = count ? I64(PlotSource_GetSampleTime(PLOT_PANE_POWER, count - 1)) : 0;
  *start = std::max<I64>(*start, 0);
  *end = std::min<I64>(*end, last);
  if (*end < *start) *end = *start;
  const PLOT_MIN_MAX range = PlotGraph_GetValueRange(PLOT_PANE_POWER, *start, *end);
  *lowest = range.Low;
  *highest = range.High == range.Low ? range.Low + 1 : range.High;
  if (dataOffset) *dataOffset = 0;
}

// Runs until the power store holds at least count more samples, then halts and waits until the power trace
// has stopped.
void RunFor(U64 count) {
  CDevice* device = CDevice::GetInstance();
  CPowerSamplingWindow* power = CPowerSamplingWindow::GetInstance();
  const U64 before = CPowerSamplingModel::GetSampleCount();
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  EXPECT_TRUE(WaitFor([&] { return CPowerSamplingModel::GetSampleCount() >= before + count; }, 120000))
      << CPowerSamplingModel::GetSampleCount();
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  EXPECT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && !power->IsUpdating(); }, 60000));
  EXPECT_TRUE(WaitFor([&] { return !device->IsPowerTraceActive(); }, 120000));
}

// The power pane's menu (painter focused, pointer away from the legends) or the legend menu at a position.
std::unique_ptr<CPopupMenu> MenuAt(CTimelineWindow* timeline, QWidget* focus, QPoint globalPos) {
  if (focus) {
    // A closed dialog may leave no window active.
    focus->window()->activateWindow();
    EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == focus->window(); }, 120000));
    focus->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(WaitFor([&] { return focus->hasFocus(); }, 120000));
  }
  QCursor::setPos(globalPos);
  return std::unique_ptr<CPopupMenu>(timeline->CreateContextMenu());
}

// Starts or stops the window's own ticks. A project load re-runs the window's set-up, which leaves a second
// tick timer beside the first, so every timer of the tick's period is switched.
void SetTicking(CTimelineWindow* timeline, bool on) {
  const int period = timeline->GetPeriodicTimer()->interval();
  for (QTimer* t : timeline->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (t->interval() != period || t->isSingleShot()) continue;
    on ? t->start() : t->stop();
  }
}

U64 FedTotal() {
  const PLOT_GRAPH& g = PlotGraph_Get(PLOT_PANE_POWER, 0);
  return g.Blocks.isEmpty() ? 0 : U64(g.Blocks.last().First + g.Blocks.last().Count);
}

TEST(TimelinePowerSession, LivePowerPaneOnTheSimulatedBoard) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString project = WriteSimProject(dir, QStringLiteral("timeline.cvproj"),
                                          QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"));
  main->resize(1280, 1000);
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  // The pane menus go by the keyboard focus, which only an active window hands out.
  main->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == main; }, 120000));
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
  CPowerSamplingWindow* power = CPowerSamplingWindow::GetInstance();
  power->SetPreference(PREF_MAX_POWER_SAMPLES, 1000000);
  CTimelineWindow* timeline = CTimelineWindow::GetInstance();
  TimelineWindowForm& ui = timeline->GetUi();
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Timeline\")")), "");
  ASSERT_TRUE(WaitFor([&] { return timeline->isVisible() && ui.graphPainterPower->isVisible(); }, 120000));
  ASSERT_TRUE(WaitFor([&] { return LegendNames(ui) == QStringList{QStringLiteral("Ch 0 [mA]")}; }, 120000));
  // Room for the legend's rows within the pane: the dock as tall as a user would drag it.
  QDockWidget* dock = nullptr;
  for (QWidget* w = timeline; w && !dock; w = w->parentWidget()) dock = qobject_cast<QDockWidget*>(w);
  ASSERT_TRUE(dock);
  main->resizeDocks({dock}, {700}, Qt::Vertical);
  ASSERT_TRUE(WaitFor([&] { return ui.graphPainterPower->height() > 150; }, 120000))
      << ui.graphPainterPower->height();

  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  ASSERT_TRUE(WaitFor(SimSessionReady, 60000));
  QComboBox* frequency = power->GetFrequencyComboBox();
  frequency->setCurrentIndex(frequency->findText(QStringLiteral("10 kHz")));
  ASSERT_EQ(frequency->currentText(), QStringLiteral("10 kHz"));

  // The pane's time base at "Fit", as the pane's input handler keeps it.
  PLOT_CONTROLS controls{ui.comboBoxTimeScale,
                         ui.comboBoxTimeStamps,
                         ui.comboBoxPinCursor,
                         ui.checkBoxDrawPointsPower,
                         ui.sliderTimeScale,
                         ui.scrollBarX,
                         ui.scrollBarPowerY,
                         nullptr,
                         ui.splitter,
                         ui.actionGraphWindowFitWidth,
                         ui.actionGraphWindowFitHeight,
                         ui.actionGraphWindowGoToCursor,
                         ui.actionGraphWindowGoToTime,
                         ui.actionGraphWindowAutoFitHeight,
                         nullptr,
                         ui.actionGraphWindowSetOffsetToCode,
                         ui.actionGraphWindowSetYAxisRange};
  auto handler = std::make_unique<CPlotInputHandler>(timeline);
  timeline->installEventFilter(handler.get());
  handler->SetView(&timeline->GetView(TIMELINE_PANE_POWER));
  handler->SetControls(&controls);
  handler->SetRangeCallback(PowerRange);
  handler->SetPainter(ui.graphPainterPower);
  const auto enter = [&] {
    QEnterEvent event{QPointF(), QPointF(), QPointF()};
    QCoreApplication::sendEvent(timeline, &event);
    QCoreApplication::processEvents();
  };

  // ---- the live feed, drawn ----
  CFifoBuffer& ring = CPowerSamplingModel::PowerRing();
  ASSERT_TRUE(timeline->GetPeriodicTimer()->isActive());
  RunFor(3000);
  const U64 recordSize = ring.GetRecordSize();
  ASSERT_GT(recordSize, 0u);
  // The window's own ticks hand every sample to the graphs.
  ASSERT_TRUE(WaitFor([&] { return ring.GetUnreadBytes() == 0; }, 120000)) << ring.GetUnreadBytes();
  const U64 samples = CPowerSamplingModel::GetSampleCount();
  EXPECT_EQ(FedTotal(), samples);
  // "Fit" chosen now spans the pane over the samples fed.
  ui.comboBoxTimeScale->setCurrentIndex(PLOT_TIME_SCALE_FIT);
  enter();
  QToolButton* swatch = Swatch(ui, 0);
  ASSERT_TRUE(swatch);
  const QColor colour0 = CGraphPainter::GetDefaultGraphColor(0);
  EXPECT_TRUE(WaitFor(
      [&] { return Picture(swatch).pixelColor(swatch->rect().center()).rgb() == colour0.rgb(); }, 120000));
  const QImage pane = Picture(ui.graphPainterPower);
  int stroke = 0;
  for (int y = 0; y < pane.height(); ++y)
    for (int x = 0; x < pane.width(); ++x) stroke += pane.pixelColor(x, y).rgb() == colour0.rgb();
  EXPECT_GT(stroke, pane.width() / 2) << "the graph's stroke across the pane";
  if (const QByteArray shots = qgetenv("CORVANE_TIMELINE_SCREENSHOTS"); !shots.isEmpty()) {
    QDir().mkpath(QString::fromLocal8Bit(shots));
    Picture(timeline).save(QString::fromLocal8Bit(shots) + QStringLiteral("/timeline_power.png"));
  }

  // ---- the time average: "10 ms" against Python's mean over the exported rows ----
  const QPoint away = timeline->mapToGlobal(QPoint(20, timeline->height() - 20));
  auto menu = MenuAt(timeline, ui.graphPainterPower, away);
  ASSERT_TRUE(menu);
  QMenu* timeAverage = Submenu(menu.get(), QStringLiteral("Show Time A&verage"));
  ASSERT_TRUE(timeAverage);
  Entry(timeAverage, QStringLiteral("10 ms"))->trigger();
  menu.reset();
  EXPECT_TRUE(WaitFor(
      [&] {
        return ui.labelAveragePower->isVisible() &&
               ui.labelAveragePower->text() == QLatin1String("10 ms Average");
      },
      120000));
  // Hover over the pane at three fifths of its width.
  QCursor::setPos(ui.graphPainterPower->mapToGlobal(
      QPoint(ui.graphPainterPower->width() * 3 / 5, ui.graphPainterPower->height() / 2)));
  enter();
  SetTicking(timeline, false);
  const PLOT_VIEW& view = timeline->GetView(TIMELINE_PANE_POWER);
  const I64 hover = view.MouseTime - view.DataOffset - view.DataMin;
  ASSERT_GT(hover, 10LL * 1000000000) << "the hover time lies beyond the first 10 ms";
  timeline->UpdatePowerAverage();
  const QString csv = dir.filePath(QStringLiteral("power.csv"));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Export.PowerGraphs(\"%1\")").arg(csv)), "");
  // The rows whose times lie in the 10 ms ending at the hover time, each counted from the last row at or
  // before its end; times in the file are seconds with microsecond digits, summed in order.
  const QString script = QStringLiteral(
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='')))[1:]\n"
      "us=[round(float(r[1].replace(' ',''))*1e6) for r in rows]\n"
      "f=int(sys.argv[2]); lo=max(0,f-10*10**9)\n"
      "last=lambda t: max(i for i,u in enumerate(us) if u*10**6<=t)\n"
      "h,g=last(lo),last(f)\n"
      "s=0.0\n"
      "for r in rows[h:g+1]: s+=float(r[2])\n"
      "print('%.3f %d' % (s/(g-h+1), g-h+1))\n");
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, csv, QString::number(hover)});
  ASSERT_TRUE(python.waitForFinished(60000));
  const QStringList answer =
      QString::fromLatin1(python.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
  ASSERT_EQ(answer.size(), 2) << python.readAllStandardError().toStdString();
  EXPECT_EQ(answer[1].toInt(), 101) << "10 ms of 10 kHz samples, both ends counted";
  EXPECT_EQ(ui.labelAveragePower->text(), QStringLiteral("10 ms Average"));
  EXPECT_EQ(ui.labelAveragePowerValue->text(), answer[0]);
  // "Off" hides both labels; "1 s" names itself.
  const struct {
    const char* Entry;
    bool Shown;
    const char* Caption;
  } filters[] = {{"Off", false, nullptr}, {"1 s", true, "1 s Average"}};
  for (const auto& f : filters) {
    SCOPED_TRACE(f.Entry);
    menu = MenuAt(timeline, ui.graphPainterPower, away);
    Entry(Submenu(menu.get(), QStringLiteral("Show Time A&verage")), QLatin1String(f.Entry))->trigger();
    menu.reset();
    timeline->UpdatePowerAverage();
    EXPECT_EQ(ui.labelAveragePower->isVisible(), f.Shown);
    EXPECT_EQ(ui.labelAveragePowerValue->isVisible(), f.Shown);
    if (f.Caption) {
      EXPECT_EQ(ui.labelAveragePower->text(), QLatin1String(f.Caption));
    }
  }

  // ---- the moving average and the legend menu over the live graphs ----
  const QColor mine(30, 160, 90);
  {
    ModalAnswerer answerer([&](QWidget* w) {
      auto* dialog = qobject_cast<QColorDialog*>(w);
      if (!dialog) return;
      dialog->setCurrentColor(mine);
      dialog->accept();
    });
    menu = MenuAt(timeline, nullptr, RowCentre(ui, 0));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(Entry(menu.get(), QStringLiteral("Show Only \"Ch 0 [mA]\"")));
    ui.actionGraphWindowSetColor->trigger();
    menu.reset();
    EXPECT_EQ(answerer.Seen().size(), 1);
  }
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, 0).Color, mine);
  menu = MenuAt(timeline, ui.graphPainterPower, away);
  Entry(Submenu(menu.get(), QStringLiteral("Show &Average")), QStringLiteral("10 Samples"))->trigger();
  menu.reset();
  SetTicking(timeline, true);
  ASSERT_TRUE(WaitFor([&] { return LegendNames(ui).size() == 2; }, 120000));
  SetTicking(timeline, false);
  EXPECT_EQ(LegendNames(ui), QStringList({"Ch 0 [mA]", "Ch 0 Avg [mA]"}));
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, 0).Color, mine);
  // The rebuilt row's swatch reaches the screen once it has been painted.
  EXPECT_TRUE(WaitFor(
      [&] { return Picture(Swatch(ui, 0)).pixelColor(Swatch(ui, 0)->rect().center()).rgb() == mine.rgb(); },
      120000));
  EXPECT_EQ(CPowerSamplingModel::GetAverageLength(), 10);

  menu = MenuAt(timeline, nullptr, RowCentre(ui, 1));
  ui.actionGraphWindowResetColors->trigger();
  menu.reset();
  for (int i = 0; i < 2; ++i) {
    const QColor expected = CGraphPainter::GetDefaultGraphColor(i);
    EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, i).DrawColor(), expected) << i;
    QToolButton* b = Swatch(ui, i);
    EXPECT_EQ(b->icon().pixmap(b->iconSize()).toImage().pixelColor(1, 1), expected) << i;
  }
  const struct {
    const char* Name;
    std::function<QPoint()> Where;
    QList<bool> Checked;
  } showOnly[] = {
      {"row 1", [&] { return RowCentre(ui, 1); }, {false, true}},
      {"outside the rows",
       [&] {
         QWidget* l = ui.widgetPowerLegend;
         return l->mapToGlobal(QPoint(l->width() / 2, l->height() - 2));
       },
       {false, false}},
  };
  for (const auto& s : showOnly) {
    SCOPED_TRACE(s.Name);
    menu = MenuAt(timeline, ui.graphPainterPower, RowCentre(ui, 0));
    ui.actionGraphWindowShowAll->trigger();
    menu = MenuAt(timeline, ui.graphPainterPower, s.Where());
    ASSERT_TRUE(menu);
    ui.actionGraphWindowShowGraph->trigger();
    menu.reset();
    EXPECT_EQ(LegendChecks(ui), s.Checked);
  }
  menu = MenuAt(timeline, nullptr, RowCentre(ui, 0));
  ui.actionGraphWindowShowAll->trigger();
  menu.reset();

  // ---- the live ring fed in portions ----
  const U64 fedBefore = FedTotal();
  RunFor(25000);
  const U64 unread = ring.GetUnreadBytes() / recordSize;
  ASSERT_GE(unread, 25000u);
  I64 now = QDateTime::currentMSecsSinceEpoch() + 20;
  U64 left = unread;
  int feeds = 0;
  while (left > 0 && feeds < 10) {
    SCOPED_TRACE(feeds);
    const U64 averageBefore = CPowerSamplingModel::AverageRing().GetUnreadBytes();
    EXPECT_TRUE(timeline->PeriodicUpdatePower(now));
    const U64 portion = std::min<U64>(left, 10000);
    left -= portion;
    // The moving average is taken along with its samples.
    EXPECT_EQ(CPowerSamplingModel::AverageRing().GetUnreadBytes(),
              averageBefore - std::min(averageBefore, portion * recordSize));
    EXPECT_EQ(ring.GetUnreadBytes() / recordSize, left);
    EXPECT_EQ(FedTotal(), fedBefore + unread - left);
    // Within 10 ms of a feed nothing more is fed.
    EXPECT_FALSE(timeline->PeriodicUpdatePower(now + 10));
    EXPECT_EQ(ring.GetUnreadBytes() / recordSize, left);
    now += 11;
    ++feeds;
  }
  EXPECT_EQ(feeds, int((unread + 9999) / 10000));
  EXPECT_EQ(FedTotal(), CPowerSamplingModel::GetSampleCount());

  // ---- Timeline.Reset, answered Yes, on the live ring ----
  timeline->GetView(TIMELINE_PANE_POWER).PaneOffset = 777;
  {
    ModalAnswerer yes([](QWidget* box) { ModalAnswerer::Click(box, QStringLiteral("&Yes")); });
    EXPECT_EQ(CommandErrorOf(QStringLiteral("Timeline.Reset"), {}), "");
    EXPECT_EQ(yes.Seen(), QStringList{QStringLiteral("Reset Data")});
  }
  EXPECT_EQ(CPowerSamplingModel::GetSampleCount(), 0u);
  now += 11;
  EXPECT_FALSE(timeline->PeriodicUpdatePower(now));
  EXPECT_EQ(timeline->GetView(TIMELINE_PANE_POWER).PaneOffset, 0);
  for (int i = 0; i < PlotGraph_GetCount(PLOT_PANE_POWER); ++i)
    EXPECT_TRUE(PlotGraph_Get(PLOT_PANE_POWER, i).Blocks.isEmpty()) << i;
  RunFor(2000);
  const U64 fresh = ring.GetUnreadBytes() / recordSize;
  ASSERT_GE(fresh, 2000u);
  now = std::max<I64>(now, QDateTime::currentMSecsSinceEpoch()) + 11;
  EXPECT_TRUE(timeline->PeriodicUpdatePower(now));
  ASSERT_FALSE(PlotGraph_Get(PLOT_PANE_POWER, 0).Blocks.isEmpty());
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, 0).Blocks.first().First, 0);
  EXPECT_EQ(FedTotal(), std::min<U64>(fresh, 10000));

  // Left as the user would find it: no average filters, the window ticking on its own.
  ui.comboBoxAvgFilterLen->setCurrentIndex(0);
  ui.comboBoxAvgFilterTime->setCurrentIndex(0);
  timeline->removeEventFilter(handler.get());
  handler.reset();
  SetTicking(timeline, true);
  StopSessionIfConnected();
}

}  // namespace timeline_power_session
