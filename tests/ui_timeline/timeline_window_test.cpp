// The timeline window offscreen: the five context menus against their entry tables (which request opens
// which menu, entries, order, texts, check states), the submenus that only select a tool-bar combo entry,
// the power pane's graphs, legend and average caption, and the window's settings written and read back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cmath>
#include <memory>
#include <vector>

#include "commands/command_entry.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "foundation/address_range.h"
#include "foundation/conversions.h"
#include "foundation/wait.h"
#include "project/fifo_buffer.h"
#include "project/user_file.h"
#include "test_app.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_input_handler.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

// Drives a timeline window and compares what its menus, legends, captions and setting strings show
// with written-out tables and independently computed values. The main fixture builds and activates
// the window, then stops its periodic timer, so that tests call the tick and update methods by
// hand. Menu tests place the focus and the cursor before they request a menu, because both decide
// which one is built. Plot graphs, the sample ring and the sampling windows' settings outlive a
// single window, so setup, teardown or the tests themselves put them back. Waiting polls a
// condition and reports false when time runs out.
bool WaitFor(const std::function<bool()>& condition) {
  return Wait_Until([&] { return condition() ? 1 : 0; }, 120000, true) == WAIT_DONE;
}

// The screen's pixels in a rectangle once accept() holds for them: the X server shows a window's paint some
// time after the paint event. The last grab when it never does.
QImage GrabScreenWhen(QScreen* screen, const QRect& r, const std::function<bool(const QImage&)>& accept) {
  QImage image;
  // The picture is assigned to a variable outside the lambda, so the last grab survives a timeout.
  // The result of the wait is dropped here, which is why callers repeat their pixel check on the
  // returned image.
  WaitFor([&] {
    image = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    return accept(image);
  });
  return image;
}

// The visible entries of a menu: separators as "--", submenus as "title >".
QStringList Entries(QMenu* menu) {
  QStringList list;
  for (QAction* a : menu->actions()) {
    // Hidden actions are skipped because the tables list what a user sees. An entry's index in
    // this list can therefore differ from its index in menu->actions().
    if (!a->isVisible()) continue;
    if (a->isSeparator())
      list << QStringLiteral("--");
    else if (a->menu())
      list << a->text() + QStringLiteral(" >");
    else
      list << a->text();
  }
  return list;
}

// Finds a submenu by its exact title, mnemonic ampersand included, so "Time Scale" would not match
// "Ti&me Scale". Gives null when nothing matches; callers that use the result directly would then
// crash instead of failing an expectation.
QMenu* Submenu(QMenu* menu, const QString& title) {
  for (QAction* a : menu->actions())
    if (a->menu() && a->text() == title) return a->menu();
  return nullptr;
}

// Collects the texts of the checked actions without looking at visibility or at submenus.
// Comparing the whole list with a one-element list proves both that the right entry is checked and
// that no second one is.
QStringList CheckedEntries(QMenu* menu) {
  QStringList list;
  for (QAction* a : menu->actions())
    if (a->isChecked()) list << a->text();
  return list;
}

// Returns the first action whose text matches exactly, or null. The exact match matters for the
// scale factors, where "x 100" is also the beginning of "x 100 0" and "x 100 00".
QAction* Entry(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Owns one shown and active window per test, plus the actions bound to the command table. Derived
// fixtures extend SetUp and TearDown and must call these versions, the base setup first and the
// base teardown last.
struct TimelineWindowTest : ::testing::Test {
  std::unique_ptr<CTimelineWindow> window;
  // Points into the form held by window, so it is valid only from the end of the window's
  // construction until TearDown destroys it.
  TimelineWindowForm* ui = nullptr;
  // Stand for the actions of commands that live outside the timeline. They are members so that
  // they outlive the window, and their texts are the ones the menu tables expect to find.
  QAction reset{QStringLiteral("&Reset")}, bpSet{QStringLiteral("Set Breakpoint")},
      bpClear{QStringLiteral("Clear Breakpoint")};
  // Command ids bound by this test, recorded so that TearDown can unbind exactly these and leave
  // no table entry pointing at a destroyed action.
  QList<int> bound;

  void SetUp() override {
    // The graph lists and the sampling windows are reached through global functions and
    // singletons, so a previous test's graphs, average length or spacing would otherwise show up
    // in this test's legends and check states.
    PlotGraph_SetCount(PLOT_PANE_POWER, 0);
    PlotGraph_SetCount(PLOT_PANE_DATA, 0);
    CPowerSamplingWindow::GetInstance()->SetAverageLength(0);
    CPowerSamplingWindow::GetInstance()->SetUniformSampleSpacing(false);
    CDataSamplingWindow::GetInstance()->SetUniformSampleSpacing(false);
    Bind("Timeline.Reset", &reset);
    // The breakpoint commands are looked up by action name and not by command name. The loop does
    // not stop at a match, so if several commands share the action name each of them gets the same
    // action.
    for (int id = 0; id < int(CMD_COUNT); ++id) {
      if (CommandTable[id].ActionName == QLatin1String("actionBPSet")) BindId(id, &bpSet);
      if (CommandTable[id].ActionName == QLatin1String("actionBPClear")) BindId(id, &bpClear);
    }
    window = std::make_unique<CTimelineWindow>();
    ui = &window->GetUi();
    window->resize(900, 700);
    window->show();
    window->activateWindow();
    // Keyboard focus is reported by Qt only within the active window, so the focus waits in the
    // tests depend on this activation having gone through.
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == window.get(); }));
    // The legends take their corner a moment after the first showing.
    ASSERT_TRUE(
        WaitFor([&] { return ui->widgetPowerLegend->isVisible() && ui->widgetDataLegend->isVisible(); }));
    // Its ticks are driven by hand where they matter.
    ASSERT_TRUE(window->GetPeriodicTimer()->isActive());
    // Short while data may come, long at rest (the window is idle by now or not).
    const int period = window->GetPeriodicTimer()->interval();
    EXPECT_TRUE(period == CTimelineWindow::kTickMs || period == CTimelineWindow::kQuietTickMs ||
                period == CTimelineWindow::kRestTickMs)
        << period;
    // With the timer stopped, no tick can feed samples or refresh a caption between two
    // expectations. Tests call PeriodicUpdatePower or UpdatePowerAverage with values of their own
    // instead.
    window->GetPeriodicTimer()->stop();
  }
  void TearDown() override {
    // The window goes first, while the bound actions are still registered and alive; then the
    // bindings are cleared, and the actions themselves are destroyed later with the fixture.
    window.reset();
    for (int id : bound) CmdTable_BindAction(id, nullptr);
    PlotGraph_SetCount(PLOT_PANE_POWER, 0);
    PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  }
  // Resolves a command name to its id and binds it. The assertion ends only this helper when the
  // name is unknown: the test is marked as failed, but SetUp carries on without that binding.
  void Bind(const char* command, QAction* action) {
    const int id = CmdTable_FindCommandId(QLatin1String(command));
    ASSERT_GE(id, 0) << command;
    BindId(id, action);
  }
  // Keeps the binding and its record together. Binding through this method is what makes TearDown
  // clear the entry again.
  void BindId(int id, QAction* action) {
    CmdTable_BindAction(id, action);
    bound << id;
  }
  // Moves the focus to the given widget and waits until Qt confirms it, or takes it away from the
  // painters when given null. It is a void method of its own because gtest's ASSERT macros cannot
  // be used in a function that returns a value, such as MenuAt.
  void Focus(QWidget* w) {
    if (w) {
      w->setFocus(Qt::OtherFocusReason);
      ASSERT_TRUE(WaitFor([&] { return w->hasFocus(); }));
    } else {
      // A tool-bar control takes the focus, which leaves no painter focused. This branch does not
      // wait for the change to be confirmed.
      ui->comboBoxTimeScale->setFocus(Qt::OtherFocusReason);
    }
  }
  // The panes' input handlers let go of the window and its controls, so that a test sees the window's own
  // share of an action or a setting without the handlers recomputing the views after it.
  void DetachInputHandlers() {
    for (TIMELINE_PANE pane : {TIMELINE_PANE_DATA, TIMELINE_PANE_POWER, TIMELINE_PANE_CODE}) {
      QObject* handler = window->GetInputHandler(pane);
      window->removeEventFilter(handler);
      // The null signal and null slot match every connection from a child object to this handler.
      // The children's connections to other receivers, including the window itself, stay in place.
      for (QObject* o : window->findChildren<QObject*>()) QObject::disconnect(o, nullptr, handler, nullptr);
    }
  }
  // A position inside the window away from both legends.
  QPoint AwayFromLegends() const { return window->mapToGlobal(QPoint(20, window->height() - 30)); }
  // Column 1 of the legend's grid holds the name label, column 0 the colour button. The row must
  // exist: itemAtPosition gives null for an empty cell, and the next line uses the item unchecked.
  QPoint PowerLegendRowCentre(int row) const {
    QLayoutItem* item = ui->layoutPowerGraphNames->itemAtPosition(row, 1);
    QWidget* label = item->widget();
    return label->mapToGlobal(label->rect().center());
  }
  // Requests a menu as a right-click at that place would. Focus and cursor are set first because
  // CreateContextMenu takes no arguments and goes by both. The caller owns the menu; null means
  // that the request opens none. When the result is assigned to a variable that already holds a
  // menu, the new menu is built before the old one is deleted.
  std::unique_ptr<CPopupMenu> MenuAt(QWidget* focus, QPoint globalPos) {
    Focus(focus);
    QCursor::setPos(globalPos);
    return std::unique_ptr<CPopupMenu>(window->CreateContextMenu());
  }
};

// ---- menus ----

// A project load asks every window to initialise again: the timeline's form, tool bar and tick stay one.
TEST_F(TimelineWindowTest, AProjectLoadsInitKeepsOneFormAndOneTick) {
  // Counts the tool bars and the repeating timers that share the tick's interval. A timer stopped
  // by SetUp is still found, because findChildren and interval() do not depend on whether it runs.
  const auto count = [&] {
    int ticks = 0;
    const int period = window->GetPeriodicTimer()->interval();
    for (QTimer* t : window->findChildren<QTimer*>())
      ticks += t->interval() == period && !t->isSingleShot() ? 1 : 0;
    return std::make_pair(window->findChildren<QToolBar*>().size(), ticks);
  };
  const auto before = count();
  // A second form would add another tool bar and a second tick another timer with the same
  // interval, so either mistake changes the pair that was counted before this call.
  static_cast<CWindow*>(window.get())->Init();
  EXPECT_EQ(count(), before);
  EXPECT_EQ(before.first, 1);
}

// Compares whole lists, so a missing, extra or moved entry fails. The tables hold for a window
// without time references; with some set, further entries appear, as the reference test shows.
TEST_F(TimelineWindowTest, EachRequestOpensTheMenuOfItsPaneWithItsEntriesInOrder) {
  // The data and power menus begin with these entries. The code menu has the same commands, but
  // puts the breakpoint entries in front and more navigation entries among them, so its table is
  // written out separately.
  const QStringList view = {"Fit W&idth", "Fit &Height", "--", "Go To C&ursor", "Go To &Time...", "--"};
  const QStringList panes = {"&Data", "&Power", "C&ode", "&Legend", "&Toolbar"};
  QStringList data = view;
  data << "&Cursor >"
       << "Sampling Fre&quency >"
       << "Ti&me Scale >"
       << "Clea&r Event >"
       << "--"
       << "Toggle &Reference"
       << "Set &Offset To Code"
       << "Set &Y-Axis Range..."
       << "Open Sampling &Window"
       << "&Reset"
       << "--"
       << "&Auto Fit Height"
       << "Draw Poi&nts"
       << "Show Names at Cursor"
       << "&Uniform Sample Spacing"
       << "&Auto Scroll"
       << "--" << panes;
  // Differs from the data table in two places: it has the two average submenus, and it lacks "Show
  // Names at Cursor".
  QStringList power = view;
  power << "&Cursor >"
        << "Sampling Fre&quency >"
        << "Ti&me Scale >"
        << "Clea&r Event >"
        << "Show &Average >"
        << "Show Time A&verage >"
        << "--"
        << "Toggle &Reference"
        << "Set &Offset To Code"
        << "Set &Y-Axis Range..."
        << "Open Sampling &Window"
        << "&Reset"
        << "--"
        << "&Auto Fit Height"
        << "Draw Poi&nts"
        << "&Uniform Sample Spacing"
        << "&Auto Scroll"
        << "--" << panes;
  QStringList code = {"Set Breakpoint",
                      "Clear Breakpoint",
                      "--",
                      "Fit W&idth",
                      "Fit &Height",
                      "--",
                      "Go To C&ursor",
                      "Go To &Time...",
                      "Go To Start of",
                      "Go To End of",
                      "Go To Pre&vious execution",
                      "Go to &next execution",
                      "Go To Pre&vious function on level",
                      "Go To &Next function on level",
                      "--"};
  code << "&Cursor >"
       << "Ti&me Scale >"
       << "Clea&r Event >"
       << "Timestam&ps >"
       << "--"
       << "Toggle &Reference"
       << "Open Instruction Trace &Window"
       << "&Reset"
       << "--"
       << "&Auto Fit Height"
       << "&Auto Scroll"
       << "--" << panes;
  const struct {
    const char* Name;
    QWidget* Focus;
    QStringList Expected;
  } requests[] = {{"data", ui->graphPainterData, data},
                  {"power", ui->graphPainterPower, power},
                  {"code", ui->timelinePainter, code}};
  for (const auto& r : requests) {
    SCOPED_TRACE(r.Name);
    // The menu is a local of the loop body, so each one is deleted before the next request. The
    // form's actions live on, and building the next menu sets their state anew.
    auto menu = MenuAt(r.Focus, AwayFromLegends());
    ASSERT_TRUE(menu);
    EXPECT_EQ(Entries(menu.get()), r.Expected);
  }
  // No painter focused, cursor outside both legends: no menu.
  EXPECT_FALSE(MenuAt(nullptr, AwayFromLegends()));
}

TEST_F(TimelineWindowTest, LegendUnderTheCursorWinsOverTheFocusedPainter) {
  // Focus and cursor disagree on purpose here: the power painter has the focus, but the cursor
  // lies on a legend row, and the legend's entries are expected.
  auto menu = MenuAt(ui->graphPainterPower, PowerLegendRowCentre(0));
  ASSERT_TRUE(menu);
  EXPECT_EQ(Entries(menu.get()), QStringList({"Show Only \"Ch 0 [mA]\"", "&Show All", "&Hide All", "--",
                                              "Set &Color...", "&Reset Colors"}));
  // The data legend has no rows yet: only the show, hide and colour entries, even with a painter focused.
  QWidget* legend = ui->widgetDataLegend;
  // Three pixels above the bottom edge is inside the legend. With no graph in the data pane there
  // is no row to name, whatever the height within the legend.
  menu =
      MenuAt(ui->graphPainterPower, legend->mapToGlobal(QPoint(legend->width() / 2, legend->height() - 3)));
  ASSERT_TRUE(menu);
  EXPECT_EQ(Entries(menu.get()),
            QStringList({"&Show All", "&Hide All", "--", "Set &Color...", "&Reset Colors"}));
  // Below the last power row: no "Show Only".
  legend = ui->widgetPowerLegend;
  // The point is inside the power legend but under its single row, so the legend menu opens
  // without an entry that names a graph.
  menu = MenuAt(nullptr, legend->mapToGlobal(QPoint(legend->width() / 2, legend->height() - 3)));
  ASSERT_TRUE(menu);
  EXPECT_FALSE(Entries(menu.get()).join(QLatin1Char('|')).contains(QLatin1String("Show Only")));
}

TEST_F(TimelineWindowTest, ReferenceEntriesFollowTheReferenceCountAndTheTraceTextStaysUntilAGraphMenu) {
  // Any count above zero should bring in both reference entries; the later call with 0 must take
  // them out again in a newly built menu.
  window->SetTimeReferenceCount(2);
  auto menu = MenuAt(ui->graphPainterData, AwayFromLegends());
  EXPECT_TRUE(Entries(menu.get()).contains(QStringLiteral("&Go To Reference")));
  EXPECT_TRUE(Entries(menu.get()).contains(QStringLiteral("Clear &All References")));
  window->SetTimeReferenceCount(0);
  menu = MenuAt(ui->timelinePainter, AwayFromLegends());
  EXPECT_FALSE(Entries(menu.get()).contains(QStringLiteral("&Go To Reference")));
  EXPECT_FALSE(Entries(menu.get()).contains(QStringLiteral("Clear &All References")));
  // Deleting the menu first shows that the text belongs to the form's action, which the menus
  // share, and not to the menu that was on display.
  menu.reset();
  EXPECT_EQ(ui->actionGraphWindowOpenSamplingWin->text(), QStringLiteral("Open Instruction Trace &Window"));
  EXPECT_EQ(ui->actionGraphWindowOpenSamplingWin->toolTip(), QStringLiteral("Open Instruction Trace Window"));
  // Legend menus and a request that opens nothing leave the text as the code menu set it.
  menu = MenuAt(ui->graphPainterPower, PowerLegendRowCentre(0));
  ASSERT_TRUE(menu);
  menu = MenuAt(nullptr, AwayFromLegends());
  EXPECT_FALSE(menu);
  EXPECT_EQ(ui->actionGraphWindowOpenSamplingWin->text(), QStringLiteral("Open Instruction Trace &Window"));
  const struct {
    const char* Name;
    QWidget* Focus;
  } resets[] = {{"power", ui->graphPainterPower}, {"data", ui->graphPainterData}};
  for (const auto& r : resets) {
    SCOPED_TRACE(r.Name);
    // The code menu puts the trace text back before each graph menu. Without this step the second
    // round would pass on the text left behind by the first.
    menu = MenuAt(ui->timelinePainter, AwayFromLegends());
    menu = MenuAt(r.Focus, AwayFromLegends());
    EXPECT_TRUE(Entries(menu.get()).contains(QStringLiteral("Open Sampling &Window")));
    EXPECT_EQ(ui->actionGraphWindowOpenSamplingWin->text(), QStringLiteral("Open Sampling &Window"));
    EXPECT_EQ(ui->actionGraphWindowOpenSamplingWin->toolTip(), QStringLiteral("Open Sampling Window"));
    EXPECT_EQ(ui->actionGraphWindowOpenSamplingWin->statusTip(), QStringLiteral("Open Sampling Window"));
  }
}

// The data legend with two graph rows, as the data pane lists its sampled expressions: a right-click over a
// row names that row's expression in "Show Only" and "Set Scale" (whose submenu checks "x 1" for a graph
// of scale 0) even while the power painter has the focus; below the last row neither entry appears.
TEST_F(TimelineWindowTest, DataLegendRowMenuNamesItsExpressionAndChecksItsScale) {
  CDataSamplingSetupModel* setup = CDataSamplingWindow::GetInstance()->GetSetupModel();
  // The setup model belongs to a singleton, so expressions from an earlier test could shift the
  // rows. Clearing before use also covers a test that ended early on an assertion and skipped its
  // own clean-up.
  setup->Clear();
  ASSERT_TRUE(setup->AddExpression(QStringLiteral("counter")));
  ASSERT_TRUE(setup->AddExpression(QStringLiteral("level")));
  // The returned index is asserted because the rest of the test relies on graph 0, expression 0
  // and legend row 0 belonging together, and likewise for 1.
  ASSERT_EQ(PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("counter"), 0, 0, 4, 0, QString()), 0);
  ASSERT_EQ(PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("level"), 0, 0, 4, 0, QString()), 1);
  // The two scales check different entries: 0 stands for an unset scale and is shown as "x 1",
  // while 1e-3 is shown as "x 0.001".
  PlotGraph_Get(PLOT_PANE_DATA, 0).Scale = 0;
  PlotGraph_Get(PLOT_PANE_DATA, 1).Scale = 1e-3;
  QList<QLabel*> labels;
  // The legend rows are made by hand, with the names in column 1 as in the power legend. The
  // labels are children of the form's frame and are deleted with the window.
  for (int row = 0; row < 2; ++row) {
    auto* label = new QLabel(setup->GetExpressionTexts().value(row), ui->frameDataContents);
    ui->layoutDataGraphNames->addWidget(label, row, 1);
    label->show();
    labels << label;
  }
  // The cases below compute their cursor positions once, when the table is built. The layout, the
  // legend's size and the pending events must therefore be settled before that.
  ui->layoutDataGraphNames->activate();
  ui->widgetDataLegend->adjustSize();
  ASSERT_TRUE(WaitFor([&] { return labels[1]->isVisible() && labels[1]->height() > 0; }));
  QCoreApplication::processEvents();
  const auto centre = [](QWidget* w) { return w->mapToGlobal(w->rect().center()); };

  const struct {
    const char* Name;
    QPoint Where;
    QStringList Expected;
    const char* Checked;
  } cases[] = {
      {"row 0",
       centre(labels[0]),
       {"Show Only \"counter\"", "Set Scale \"counter\" >", "--", "&Show All", "&Hide All", "--",
        "Set &Color...", "&Reset Colors"},
       "x 1"},
      {"row 1",
       centre(labels[1]),
       {"Show Only \"level\"", "Set Scale \"level\" >", "--", "&Show All", "&Hide All", "--", "Set &Color...",
        "&Reset Colors"},
       "x 0.001"},
      {"below the last row",
       ui->widgetDataLegend->mapToGlobal(
           QPoint(ui->widgetDataLegend->width() / 2, ui->widgetDataLegend->height() - 2)),
       {"&Show All", "&Hide All", "--", "Set &Color...", "&Reset Colors"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto menu = MenuAt(ui->graphPainterPower, c.Where);
    ASSERT_TRUE(menu);
    EXPECT_EQ(Entries(menu.get()), c.Expected);
    if (!c.Checked) continue;
    // "Set Scale" follows "Show Only", so it is the action at index 1; the list comparison above
    // has already confirmed the order of the visible entries.
    QMenu* scale = menu->actions()[1]->menu();
    ASSERT_TRUE(scale);
    EXPECT_EQ(CheckedEntries(scale), QStringList({c.Checked}));
  }
  // A factor chosen for row 1 lands on that graph only.
  auto menu = MenuAt(ui->graphPainterPower, centre(labels[1]));
  // Choosing a factor writes it straight to the graph: row 1 goes from 0.001 to 100, while row 0
  // keeps its unset 0 and not a written-out 1.
  Entry(menu->actions()[1]->menu(), QStringLiteral("x 100"))->trigger();
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 1).Scale, 100);
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_DATA, 0).Scale, 0);
  setup->Clear();
}

TEST_F(TimelineWindowTest, SubmenuChoiceSelectsTheComboEntryAndTheNextMenuChecksIt) {
  auto menu = MenuAt(ui->graphPainterData, AwayFromLegends());
  QMenu* scale = Submenu(menu.get(), QStringLiteral("Ti&me Scale"));
  ASSERT_TRUE(scale);
  // The submenu mirrors the combo box entry for entry, which is what lets an action select the
  // combo entry with the same position.
  EXPECT_EQ(scale->actions().size(), ui->comboBoxTimeScale->count());
  EXPECT_EQ(CheckedEntries(scale), QStringList({"1 ns / Div"}));
  Entry(scale, QStringLiteral("1 ms / Div"))->trigger();
  EXPECT_EQ(ui->comboBoxTimeScale->currentText(), QStringLiteral("1 ms / Div"));
  // The choice was made from the data menu and is looked up from the code menu, so it must have
  // gone through the shared combo box and not through state of one menu.
  menu = MenuAt(ui->timelinePainter, AwayFromLegends());
  EXPECT_EQ(CheckedEntries(Submenu(menu.get(), QStringLiteral("Ti&me Scale"))), QStringList({"1 ms / Div"}));

  // The hidden combo boxes change only this way.
  menu = MenuAt(ui->graphPainterPower, AwayFromLegends());
  Entry(Submenu(menu.get(), QStringLiteral("&Cursor")), QStringLiteral("Cursor at center"))->trigger();
  Entry(Submenu(menu.get(), QStringLiteral("Show Time A&verage")), QStringLiteral("20 ms"))->trigger();
  EXPECT_EQ(ui->comboBoxPinCursor->currentText(), QStringLiteral("Cursor at center"));
  EXPECT_EQ(ui->comboBoxAvgFilterTime->currentText(), QStringLiteral("20 ms"));
  // The sampling frequency goes to the combo box of the focused pane.
  const int dataBefore = ui->comboBoxDataSamplingFreq->currentIndex();
  QMenu* freq = Submenu(menu.get(), QStringLiteral("Sampling Fre&quency"));
  ASSERT_TRUE(freq);
  ASSERT_GE(freq->actions().size(), 2);
  // Entry 1 is chosen by position because the frequency texts do not matter here. The data combo's
  // index was noted beforehand, so a choice that lands in both combo boxes is caught.
  freq->actions()[1]->trigger();
  EXPECT_EQ(ui->comboBoxPowerSamplingFreq->currentIndex(), 1);
  EXPECT_EQ(ui->comboBoxDataSamplingFreq->currentIndex(), dataBefore);
}

TEST_F(TimelineWindowTest, PaneMenusCheckTheStateOfTheirOwnPane) {
  // Gives the two panes opposite states in each property checked below: points on for power only,
  // legend hidden for data only, uniform spacing for power only, and a fixed height for data only.
  ui->checkBoxDrawPointsPower->setChecked(true);
  ui->widgetDataLegend->hide();
  CPowerSamplingWindow::GetInstance()->SetUniformSampleSpacing(true);
  window->GetView(TIMELINE_PANE_DATA).FixedScaleY = 1;
  auto menu = MenuAt(ui->graphPainterPower, AwayFromLegends());
  EXPECT_TRUE(ui->actionGraphWindowDrawPoints->isChecked());
  EXPECT_TRUE(ui->actionGraphWindowShowLegend->isChecked());
  EXPECT_TRUE(ui->actionGraphWindowUniformSampleSpacing->isChecked());
  EXPECT_TRUE(ui->actionGraphWindowAutoFitHeight->isChecked());
  // The panes share one set of actions, and building a menu loads that pane's state into them. The
  // same four actions must now read the opposite of what they read after the power menu.
  menu = MenuAt(ui->graphPainterData, AwayFromLegends());
  EXPECT_FALSE(ui->actionGraphWindowDrawPoints->isChecked());
  EXPECT_FALSE(ui->actionGraphWindowShowLegend->isChecked());
  EXPECT_FALSE(ui->actionGraphWindowUniformSampleSpacing->isChecked());
  EXPECT_FALSE(ui->actionGraphWindowAutoFitHeight->isChecked());
  EXPECT_TRUE(ui->actionGraphWindowShowPower->isChecked());
}

// The 24 entries run from 10^11 down to 10^-12, one power of ten per step. Digits are grouped from
// the left, so 10 000 reads "x 100 00" and 1 000 reads "x 100 0".
TEST_F(TimelineWindowTest, SetScaleListsTheFactorsAndChecksTheGraphScale) {
  const QStringList texts = {"x 100 000 000 000",
                             "x 100 000 000 00",
                             "x 100 000 000 0",
                             "x 100 000 000",
                             "x 100 000 00",
                             "x 100 000 0",
                             "x 100 000",
                             "x 100 00",
                             "x 100 0",
                             "x 100",
                             "x 10",
                             "x 1",
                             "x 0.1",
                             "x 0.01",
                             "x 0.001",
                             "x 0.000 1",
                             "x 0.000 01",
                             "x 0.000 001",
                             "x 0.000 000 1",
                             "x 0.000 000 01",
                             "x 0.000 000 001",
                             "x 0.000 000 000 1",
                             "x 0.000 000 000 01",
                             "x 0.000 000 000 001"};
  ASSERT_EQ(PlotGraph_Add(PLOT_PANE_DATA, QStringLiteral("counter"), 0, 0, 4, 0, QString()), 0);
  const struct {
    // Five starting scales: unset, one, the smallest factor, a middle one, and 3, which is not a
    // power of ten and must leave every entry unchecked.
    double Scale;
    const char* Checked;
  } cases[] = {{0, "x 1"}, {1, "x 1"}, {1e-12, "x 0.000 000 000 001"}, {1e4, "x 100 00"}, {3, nullptr}};
  for (const auto& c : cases) {
    PlotGraph_Get(PLOT_PANE_DATA, 0).Scale = c.Scale;
    QMenu parent;
    QAction* action = window->CreateSetScaleAction(0, &parent);
    ASSERT_TRUE(action->menu());
    QStringList got;
    for (QAction* a : action->menu()->actions()) got << a->text();
    EXPECT_EQ(got, texts);
    EXPECT_EQ(CheckedEntries(action->menu()), c.Checked ? QStringList({c.Checked}) : QStringList())
        << c.Scale;
    // The factor travels in the action's data, apart from its text. Index 3 counts down from
    // 10^11, by way of 10^10 and 10^9, to 10^8.
    EXPECT_EQ(action->menu()->actions()[3]->data().toDouble(), 1e8);
  }
}

// ---- power pane ----

QStringList LegendNames(TimelineWindowForm* ui) {
  QStringList names;
  for (int r = 0; r < ui->layoutPowerGraphNames->rowCount(); ++r)
    if (QLayoutItem* item = ui->layoutPowerGraphNames->itemAtPosition(r, 1))
      names << qobject_cast<QLabel*>(item->widget())->text();
  return names;
}

// The check boxes sit in a layout of their own beside the names and are read in layout order; the
// tests rely on box i belonging to graph i. The pointers go stale when the legend is rebuilt, so
// callers fetch the list again after a change of the average length.
QList<QCheckBox*> LegendBoxes(TimelineWindowForm* ui) {
  QList<QCheckBox*> boxes;
  for (int i = 0; i < ui->layoutPowerGraphSelection->count(); ++i)
    boxes << qobject_cast<QCheckBox*>(ui->layoutPowerGraphSelection->itemAt(i)->widget());
  return boxes;
}

// Samples the colour the button really shows, by rendering its icon and reading a pixel just
// inside the corner. The row must exist, since neither the cell nor the cast is checked.
QColor ButtonColour(TimelineWindowForm* ui, int row) {
  auto* button = qobject_cast<QToolButton*>(ui->layoutPowerGraphNames->itemAtPosition(row, 0)->widget());
  return button->icon().pixmap(button->iconSize()).toImage().pixelColor(1, 1);
}

TEST_F(TimelineWindowTest, AverageLengthAddsTheAverageGraphAndKeepsTheUserChoicesByName) {
  ASSERT_EQ(LegendNames(ui), QStringList({"Ch 0 [mA]"}));
  EXPECT_EQ(ButtonColour(ui, 0), CGraphPainter::GetDefaultGraphColor(0));
  const QColor mine(12, 200, 34);
  // Writes the colour directly to the graph, so the button is not updated yet. Its later match
  // with this colour shows that rebuilding the legend takes colours from the graphs.
  PlotGraph_Get(PLOT_PANE_POWER, 0).Color = mine;
  LegendBoxes(ui)[0]->setChecked(false);
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, 0).Shown, 0);

  auto menu = MenuAt(ui->graphPainterPower, AwayFromLegends());
  // Turning the average on changes the set of graphs and rebuilds the legend. The colour and the
  // cleared check box of the existing graph must be carried over, while the new graph at index 1
  // starts with the default of its index.
  Entry(Submenu(menu.get(), QStringLiteral("Show &Average")), QStringLiteral("10 Samples"))->trigger();
  EXPECT_EQ(CPowerSamplingModel::GetAverageLength(), 10);
  ASSERT_EQ(LegendNames(ui), QStringList({"Ch 0 [mA]", "Ch 0 Avg [mA]"}));
  ASSERT_EQ(PlotGraph_GetCount(PLOT_PANE_POWER), 2);
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, 0).Color, mine);
  EXPECT_EQ(ButtonColour(ui, 0), mine);
  EXPECT_FALSE(LegendBoxes(ui)[0]->isChecked());
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, 1).Name, QStringLiteral("Ch 0 Avg [mA]"));
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, 1).Unit, QStringLiteral("mA"));
  EXPECT_EQ(ButtonColour(ui, 1), CGraphPainter::GetDefaultGraphColor(1));

  // "&Reset Colors" from the legend menu: every graph and button back to its index's default.
  QCursor::setPos(PowerLegendRowCentre(0));
  // A legend menu is requested with the cursor on a row, then the form's action is triggered
  // directly. The menu stays alive in the variable while the action runs.
  menu.reset(window->CreateContextMenu());
  ui->actionGraphWindowResetColors->trigger();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, i).DrawColor(), CGraphPainter::GetDefaultGraphColor(i)) << i;
    EXPECT_EQ(ButtonColour(ui, i), CGraphPainter::GetDefaultGraphColor(i)) << i;
  }
  // Back to "Off": the average graph goes.
  ui->comboBoxAvgFilterLen->setCurrentIndex(0);
  EXPECT_EQ(LegendNames(ui), QStringList({"Ch 0 [mA]"}));
}

TEST_F(TimelineWindowTest, ShowOnlyKeepsExactlyTheRowUnderTheMenu) {
  // Index 1 stands for 10 samples. Turning the average on gives the legend a second row, without
  // which "show only this one" could not be told from "show all".
  ui->comboBoxAvgFilterLen->setCurrentIndex(1);
  ASSERT_EQ(LegendBoxes(ui).size(), 2);
  ASSERT_TRUE(WaitFor([&] { return ui->widgetPowerLegend->height() > 0; }));
  const struct {
    const char* Name;
    // A function and not a fixed point, so the position is worked out when the case runs and
    // follows the legend's layout at that moment.
    std::function<QPoint()> Where;
    QList<bool> Checked;
  } cases[] = {
      {"row 1", [&] { return PowerLegendRowCentre(1); }, {false, true}},
      {"row 0", [&] { return PowerLegendRowCentre(0); }, {true, false}},
      {"below the rows",
       [&] {
         QWidget* l = ui->widgetPowerLegend;
         return l->mapToGlobal(QPoint(l->width() / 2, l->height() - 2));
       },
       {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starting from all boxes checked makes the result depend on this case alone and not on what
    // the previous case left.
    for (QCheckBox* box : LegendBoxes(ui)) box->setChecked(true);
    auto menu = MenuAt(nullptr, c.Where());
    ASSERT_TRUE(menu);
    // The action is triggered directly because the menu below the rows does not offer it. With no
    // row under the menu nothing is kept, so both boxes end up cleared.
    ui->actionGraphWindowShowGraph->trigger();
    QList<bool> got;
    for (QCheckBox* box : LegendBoxes(ui)) got << box->isChecked();
    EXPECT_EQ(got, c.Checked);
    // The check box and the graph's Shown flag must agree, since the flag is the graph's own
    // record of whether it is displayed.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, i).Shown != 0, c.Checked[i]) << i;
  }
  // "&Hide All" then "&Show All" from the legend menu.
  auto menu = MenuAt(nullptr, PowerLegendRowCentre(0));
  ui->actionGraphWindowHideAll->trigger();
  for (QCheckBox* box : LegendBoxes(ui)) EXPECT_FALSE(box->isChecked());
  ui->actionGraphWindowShowAll->trigger();
  for (QCheckBox* box : LegendBoxes(ui)) EXPECT_TRUE(box->isChecked());
}

// A synthetic power store for the caption: one sample per 100 us (10 kHz), current 1 + (i mod 7) / 8 mA.
constexpr U64 kPowerSamples = 50000;
// 10^8 ps is 100 us, so sample i lies at i * 10^8 ps and the 50000 samples end at 4.9999 s.
constexpr U64 kPowerPeriod = 100000000;  // picoseconds
// The value cycles through seven steps from 1.0 to 1.75, so a window that is off by a sample at
// either end generally gives another mean. Sample 20000 has remainder 1 and therefore the value
// 1.125.
double PowerSampleValue(U64 i) { return 1.0 + double(i % 7) / 8.0; }

// Replaces four callbacks of the power pane's global source table for the lifetime of the object
// and restores the whole table afterwards, also when an assertion leaves the test early. The
// lambdas capture nothing, as they must to convert to plain function pointers; that is why the
// numbers they use are namespace constants.
struct PowerSourceScope {
  PLOT_SOURCE_OPS saved;
  PowerSourceScope() {
    PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(PLOT_PANE_POWER);
    saved = *ops;
    ops->pfGetSampleCount = []() -> U64 { return kPowerSamples; };
    ops->pfGetSampleTime = [](U64 i) -> U64 { return i * kPowerPeriod; };
    ops->pfGetSampleValue = [](U32, U64 i) -> double { return PowerSampleValue(i); };
    // Gives the newest sample at or before t by integer division, held to the last index:
    // 2000000012345 / 100000000 is 20000, and a time past the end gives 49999.
    ops->pfFindSampleAtTime = [](U64 t) -> I64 {
      return std::min<I64>(I64(t / kPowerPeriod), I64(kPowerSamples) - 1);
    };
  }
  ~PowerSourceScope() { *Plot_GetSourceOps(PLOT_PANE_POWER) = saved; }
};

TEST_F(TimelineWindowTest, AverageCaptionNamesTheFilterTimeAndShowsTheMeanOfItsWindow) {
  PowerSourceScope source;
  // A reference, so the assignments below change the very view that UpdatePowerAverage works from.
  PLOT_VIEW& view = window->GetView(TIMELINE_PANE_POWER);
  view.DataMin = 0;
  view.DataOffset = 0;
  view.DataMax = I64(kPowerSamples - 1) * kPowerPeriod;
  view.MouseTime = 2 * 1000000000000 + 12345;  // 2 s and a little: the sample at 2 s holds
  const struct {
    const char* Entry;
    bool Shown;
    const char* Caption;
    // Index of the sample in force at the start of the averaging window. For 10 ms, the hover time
    // less 10^10 ps is 1990000012345 ps, and dividing by 10^8 gives 19900.
    U64 FirstSample;
  } cases[] = {{"10 ms", true, "10 ms Average", 19900},
               {"1 s", true, "1 s Average", 10000},
               {"1 ms", true, "1 ms Average", 19990},
               {"Off", false, nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entry);
    ui->comboBoxAvgFilterTime->setCurrentText(QLatin1String(c.Entry));
    // Called by hand because the periodic timer is stopped. "Off" comes last in the table, so it
    // has to hide labels that the earlier cases have shown.
    window->UpdatePowerAverage();
    EXPECT_EQ(!ui->labelAveragePowerValue->isHidden(), c.Shown);
    EXPECT_EQ(!ui->labelAveragePower->isHidden(), c.Shown);
    if (!c.Shown) continue;
    EXPECT_EQ(ui->labelAveragePower->text(), QLatin1String(c.Caption));
    double sum = 0;
    // Both ends count: from 19990 to 20000 there are 11 samples, not 10. Their remainders by 7 add
    // up to 33, so the mean for 1 ms is 1 + 33 / 8 / 11 = 1.375.
    for (U64 i = c.FirstSample; i <= 20000; ++i) sum += PowerSampleValue(i);
    EXPECT_EQ(ui->labelAveragePowerValue->text(),
              QString::number(sum / double(20001 - c.FirstSample), 'f', 3));
  }
}

// ---- settings ----

QMap<QString, QString> SettingsOf(CTimelineWindow* w) {
  QMap<QString, QString> map;
  for (int id : w->GetUserSettings()) map[w->GetUserSettingName(id)] = w->GetUserSettingValueStr(id);
  return map;
}

// Builds the text form that ApplyUserConfigLine reads: name=value pairs joined by a comma and a
// space, in the window's own order. Settings with an empty value are left out.
QString LineOf(CTimelineWindow* w) {
  QStringList pairs;
  for (int id : w->GetUserSettings()) {
    const QString value = w->GetUserSettingValueStr(id);
    if (!value.isEmpty()) pairs << w->GetUserSettingName(id) + QLatin1Char('=') + value;
  }
  return pairs.join(QStringLiteral(", "));
}

TEST_F(TimelineWindowTest, SettingsAreWrittenInTheirOrderAndFormsAndReadBack) {
  // Most of the values are moved away from what a new window would have, so that reading the line
  // back has something to change in the second window.
  ui->comboBoxPinCursor->setCurrentText(QStringLiteral("Cursor at 30 %"));
  ui->comboBoxTimeScale->setCurrentText(QStringLiteral("2 us / Div"));
  ui->comboBoxTimeStamps->setCurrentText(QStringLiteral("Cycles"));
  ui->comboBoxAvgFilterTime->setCurrentText(QStringLiteral("50 ms"));
  ui->comboBoxAvgFilterLen->setCurrentText(QStringLiteral("100 Samples"));
  ui->checkBoxDrawPointsData->setChecked(true);
  ui->checkBoxShowNamesAtCursor->setChecked(true);
  ui->widgetCodeLegend->hide();
  ui->buttonShowPower->setChecked(false);
  CDataSamplingWindow::GetInstance()->SetUniformSampleSpacing(true);
  qobject_cast<CDockableWidget*>(ui->widgetPowerLegend)->MoveTo(QPoint(40, 12));

  const QList<int> ids = window->GetUserSettings();
  // Only the part from the data pane's visibility setting onwards is compared in order. Ids in
  // front of it are left open, apart from 18, which must be present and is not in this part.
  const QList<int> own = ids.mid(ids.indexOf(TIMELINE_SETTING_DATA_PANE_SHOWN));
  EXPECT_EQ(own, QList<int>({25, 26, 27, 22, 23, 24, 10017, 10016, 10019, 10030, 10031, 20017, 20016, 20020,
                             20021, 20019, 20030, 30016, 30030}));
  EXPECT_TRUE(ids.contains(18));
  const QMap<QString, QString> written = SettingsOf(window.get());
  // Values chosen by entry text come in two forms: cursor, time scale and time stamp are quoted,
  // the two average filters are not. The reader has to accept both.
  EXPECT_EQ(written["PinCursor"], QStringLiteral("\"Cursor at 30 %\""));
  EXPECT_EQ(written["TimePerDiv"], QStringLiteral("\"2 us / Div\""));
  EXPECT_EQ(written["TimeStampFormat"], QStringLiteral("\"Cycles\""));
  EXPECT_EQ(written["PowerGraphAvgFilterTime"], QStringLiteral("50 ms"));
  EXPECT_EQ(written["PowerGraphAvgFilterLen"], QStringLiteral("100 Samples"));
  // Uses the legend's actual position and not the requested (40, 12), because the dock decides
  // where the legend ends up.
  EXPECT_EQ(written["PowerGraphLegendPosition"],
            QStringLiteral("\"%1;%2\"").arg(ui->widgetPowerLegend->x()).arg(ui->widgetPowerLegend->y()));
  EXPECT_EQ(written["DataGraphUniformSampleSpacing"], QStringLiteral("1"));
  EXPECT_EQ(written["PowerPaneShown"], QStringLiteral("0"));
  EXPECT_EQ(written["CodeGraphLegendShown"], QStringLiteral("0"));
  EXPECT_EQ(written["ToolBarShown"], QStringLiteral("1"));

  const QString line = LineOf(window.get());
  // The spacing flag belongs to a singleton and not to the window. Clearing it before the line is
  // applied makes the later check prove that the line has set it.
  CDataSamplingWindow::GetInstance()->SetUniformSampleSpacing(false);
  CTimelineWindow other;
  other.resize(900, 700);
  other.show();
  other.ApplyUserConfigLine(line);
  other.OnButtonShowPaneToggled();
  QMap<QString, QString> readBack = SettingsOf(&other);
  // Positions and geometry belong to the two windows' own docks and sizes.
  for (const char* key : {"PowerGraphLegendPosition", "DataGraphLegendPosition", "CodeGraphLegendPosition"})
    readBack.remove(QLatin1String(key));
  for (auto it = readBack.cbegin(); it != readBack.cend(); ++it)
    EXPECT_EQ(it.value(), written.value(it.key())) << it.key().toStdString();
  EXPECT_TRUE(CDataSamplingWindow::GetInstance()->GetUniformSampleSpacing());
  EXPECT_TRUE(other.GetUi().widgetPower->isHidden());
}

// The cases run in order on one window and build on each other: the unknown cursor entry must
// leave the "Cursor Left" of the case before it, and the last case starts from all panes hidden.
TEST_F(TimelineWindowTest, ValueFormsOfAHandEditedLineAreRead) {
  const struct {
    const char* Line;
    // Evaluated after the line has been applied. The function reads the window's controls live, so
    // it sees the state of that moment and not the one in which the table was built.
    std::function<bool()> Holds;
  } cases[] = {
      {"PowerGraphAvgFilterTime=\"10 ms\", PowerGraphAvgFilterLen=10 Samples",
       [&] {
         return ui->comboBoxAvgFilterTime->currentText() == QLatin1String("10 ms") &&
                ui->comboBoxAvgFilterLen->currentText() == QLatin1String("10 Samples");
       }},
      {"PinCursor=Cursor Left, TimeStampFormat=\"Cycles\"",
       [&] {
         return ui->comboBoxPinCursor->currentText() == QLatin1String("Cursor Left") &&
                ui->comboBoxTimeStamps->currentText() == QLatin1String("Cycles");
       }},
      {"PinCursor=\"No such entry\"",
       [&] { return ui->comboBoxPinCursor->currentText() == QLatin1String("Cursor Left"); }},
      {"DataGraphDrawAsPoints=yes, PowerGraphDrawAsPoints=0x1, DataGraphShowNamesAtCursor=Enabled",
       [&] {
         return ui->checkBoxDrawPointsData->isChecked() && ui->checkBoxDrawPointsPower->isChecked() &&
                window->GetView(TIMELINE_PANE_POWER).DrawPoints == 1 &&
                ui->checkBoxShowNamesAtCursor->isChecked();
       }},
      {"PowerGraphLegendShown=off, DataGraphLegendShown=TRUE",
       [&] { return ui->widgetPowerLegend->isHidden() && !ui->widgetDataLegend->isHidden(); }},
      {"PowerGraphUniformSampleSpacing=1",
       [&] { return CPowerSamplingWindow::GetInstance()->GetUniformSampleSpacing(); }},
      {"ToolBarShown=0", [&] { return ui->toolBar->isHidden(); }},
      {"ToolBarShown=1", [&] { return !ui->toolBar->isHidden(); }},
      {"DataGraphLegendPosition=\"200;80\"", [&] { return ui->widgetDataLegend->pos() == QPoint(200, 80); }},
      {"DataGraphLegendPosition=\"x;\"", [&] { return ui->widgetDataLegend->pos() == QPoint(0, 0); }},
      {"DataPaneShown=0, PowerPaneShown=0, CodePaneShown=0",
       [&] {
         return ui->widgetData->isHidden() && ui->widgetPower->isHidden() && ui->widgetCode->isHidden() &&
                window->GetMainPane() == TIMELINE_PANE_CODE;
       }},
      {"CodePaneShown=1, DataPaneShown=1",
       [&] { return !ui->widgetCode->isHidden() && window->GetMainPane() == TIMELINE_PANE_CODE; }},
  };
  for (const auto& c : cases) {
    window->ApplyUserConfigLine(QLatin1String(c.Line));
    // Runs after each line, as in the round trip above, before the hidden state of the panes and
    // the main pane are looked at.
    window->OnButtonShowPaneToggled();
    EXPECT_TRUE(c.Holds()) << c.Line;
  }
  // Keys are exact, and keys of no level are refused.
  EXPECT_EQ(window->GetUserSetting(QStringLiteral("pincursor")), -1);
  EXPECT_FALSE(window->SetUserSetting(QStringLiteral("NoSuchKey"), QStringLiteral("1")));
}

// A custom scale goes out as the time one division spans and comes back as the same pixel width, whatever
// rounded label step the ruler shows; the slider the panes read a custom scale from follows it. A
// hand-edited huge time stops at the slider's end, an unreadable one gives pixel width 0.
TEST_F(TimelineWindowTest, ContinuousTimePerDivRoundTripKeepsThePixelWidth) {
  // The handlers react to the same combo box and slider and would compute pixel widths of their
  // own, which would hide whether the setting itself restored them.
  DetachInputHandlers();
  // The width of a "0" in the application font sets the ruler's scale: one division spans 18 such
  // digits, so time per division is pixel width times 18 * w, in picoseconds.
  const double w = QFontMetrics(Util_GetFont(FONT_APP)).horizontalAdvance(QLatin1Char('0'));
  // What the whole nanoseconds of the text and the integer division can lose.
  const double slack = 1000 / (18 * w) + 1;
  QSlider* slider = ui->sliderTimeScale;

  const TIMELINE_PANE panes[] = {TIMELINE_PANE_DATA, TIMELINE_PANE_POWER, TIMELINE_PANE_CODE};
  for (double pixelWidth : {1000.5, 123456.0, 7.77e8, 3.0e10}) {
    SCOPED_TRACE(pixelWidth);
    PLOT_VIEW& data = window->GetView(TIMELINE_PANE_DATA);
    data.PixelWidth = pixelWidth;
    // Deliberately differs from the time a division really spans. Had the setting been written
    // from this rounded step, the width read back would miss the expected one.
    data.TimePerDiv = I64(Util_NiceStep(false, pixelWidth * 18 * w * 2));  // the ruler's label step
    ui->comboBoxTimeScale->setCurrentIndex(PLOT_TIME_SCALE_CUSTOM);
    const QString text = window->GetUserSettingValueStr(TIMELINE_SETTING_TIME_PER_DIV);
    ASSERT_TRUE(text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Continuous")));
    // Moves the combo box, all three pixel widths and the slider away from the values under test,
    // so that each of them has to be restored by the setting and cannot pass on what was left.
    ui->comboBoxTimeScale->setCurrentIndex(0);
    for (TIMELINE_PANE pane : panes) window->GetView(pane).PixelWidth = 1;
    slider->setValue(slider->minimum());
    ASSERT_TRUE(window->SetUserSetting(QStringLiteral("TimePerDiv"), text));
    EXPECT_EQ(ui->comboBoxTimeScale->currentText(), QStringLiteral("Continuous"));
    for (TIMELINE_PANE pane : panes) EXPECT_NEAR(window->GetView(pane).PixelWidth, pixelWidth, slack) << pane;
    // As fine as the slider's steps allow.
    EXPECT_EQ(slider->value(), Plot_SliderValueFor(window->GetView(TIMELINE_PANE_DATA).PixelWidth,
                                                   slider->minimum(), slider->maximum(), w));
  }
  // "1e9 s": 10^18 ns times 1000 passes 64 bits.
  ASSERT_TRUE(window->SetUserSetting(QStringLiteral("TimePerDiv"), QStringLiteral("\"1e9 s\"")));
  // The slider ends at 10^(3 + PLOT_SLIDER_DECADES) ps per division. Dividing by the 18 * w pixels
  // of a division and rounding down gives the largest pixel width.
  const double highest = std::floor(std::pow(10.0, 3 + PLOT_SLIDER_DECADES) / (18 * w));
  for (TIMELINE_PANE pane : panes) EXPECT_EQ(window->GetView(pane).PixelWidth, highest) << pane;
  EXPECT_EQ(slider->value(), Plot_SliderValueFor(highest, slider->minimum(), slider->maximum(), w));
  // The key is known, so the call still succeeds; it is the value that cannot be read. The combo
  // box stays on "Continuous", with width 0 in all three views.
  ASSERT_TRUE(window->SetUserSetting(QStringLiteral("TimePerDiv"), QStringLiteral("\"soon\"")));
  EXPECT_EQ(ui->comboBoxTimeScale->currentText(), QStringLiteral("Continuous"));
  for (TIMELINE_PANE pane : panes) EXPECT_EQ(window->GetView(pane).PixelWidth, 0) << pane;
}

// Checks the conversion alone, without a window. With w = 7 a division is 126 pixels: 1 ns gives
// floor(1000 / 126) = 7, and 1000 ns gives floor(1000000 / 126) = 7936. Zero and negative times
// give 0 and not the lowest width.
TEST(TimelineTimePerDiv, HandEditedTimesStayWithinTheSliderSpan) {
  const double w = 7;
  const double lowest = std::floor(1e3 / (18 * w));
  const double highest = std::floor(std::pow(10.0, 3 + PLOT_SLIDER_DECADES) / (18 * w));
  const struct {
    I64 Ns;
    double Expected;
  } cases[] = {{0, 0},
               {-5, 0},
               {1000, std::floor(1e6 / (18 * w))},
               {I64(1e18), highest},  // "1e9 s": the product overflows 64-bit integers
               {INT64_MAX, highest},
               {0 + 1, lowest}};
  for (const auto& c : cases) EXPECT_EQ(Timeline_PixelWidthForTimePerDiv(c.Ns, w), c.Expected) << c.Ns;
}

// The expected rows fit a row pitch of (Height + Spacing) / Rows, here 83 / 4 = 20.75, with the
// quotient cut towards zero. Y = 84 gives 82 / 20.75 = 3.95, the last row 3, while Y = 86 gives
// 4.05, one past the rows. Y = 0 lies above the top margin but still gives row 0, and -20 gives
// -1. A height of 0 gives row 0.
TEST(TimelineLegendRow, RowFromThePositionAndTheGridGeometry) {
  const struct {
    int Y, Top, Spacing, Rows, Height, Row;
  } cases[] = {{10, 2, 3, 4, 0, 0},  {5, 2, 3, 4, 80, 0}, {25, 2, 3, 4, 80, 1},  {84, 2, 3, 4, 80, 3},
               {86, 2, 3, 4, 80, 4}, {0, 2, 3, 4, 80, 0}, {-20, 2, 3, 4, 80, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(Timeline_LegendRowAtY(c.Y, c.Top, c.Spacing, c.Rows, c.Height), c.Row)
        << c.Y << " " << c.Height;
}

// The combo box index is the key into both tables, and entry 0 means off with the value 0. An
// index outside the table, such as the -1 of a combo box without a selection, gives the same 0.
TEST(TimelineAverageFilters, EntriesMapToTheirValuesAndOthersCountAsOff) {
  const int ms[] = {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(Timeline_AvgFilterTimeMs(i), ms[i]);
  EXPECT_EQ(Timeline_AvgFilterTimeMs(-1), 0);
  EXPECT_EQ(Timeline_AvgFilterTimeMs(11), 0);
  const int len[] = {0, 10, 100, 1000};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Timeline_AvgFilterLength(i), len[i]);
  EXPECT_EQ(Timeline_AvgFilterLength(4), 0);
}

}  // namespace

namespace {

// Power records as the probe delivers them at 10 kHz: time stamp in microseconds, current.
void WritePowerRecords(U64 first, U64 count) {
  std::vector<POWER_SAMPLE_RECORD> records;
  // The current stays within 3 to 25: 7919 leaves 7 when divided by 23, so 23 consecutive records
  // run through all remainders from 0 to 22. This gives the range test exact limits to compare
  // with.
  for (U64 i = first; i < first + count; ++i) records.push_back({i * 100, U32(3 + (i * 7919) % 23), 0});
  // Append counts bytes and not records, so the number of records is multiplied by the record's
  // size.
  CFifoBuffer::PowerSamples().Append(records.data(), records.size() * sizeof(POWER_SAMPLE_RECORD));
}

// Adds an empty ring of power records to the window fixture. The ring is global, so it is emptied
// on both sides of a test.
struct PowerFeedTest : TimelineWindowTest {
  void SetUp() override {
    TimelineWindowTest::SetUp();
    window->GetPeriodicTimer()->stop();
    CFifoBuffer& ring = CFifoBuffer::PowerSamples();
    ring.SetRecordSize(POWER_RECORD_SIZE, 0, 8);
    // The capacity is given in bytes and holds 100000 records, four times the largest batch
    // written here, so no sample is pushed out during a test.
    ring.Resize(100000 * POWER_RECORD_SIZE);
    ring.Reset();
    // The graphs exist from the first tick; nothing to feed yet.
    window->PeriodicUpdatePower(1000);
  }
  void TearDown() override {
    CFifoBuffer::PowerSamples().Reset();
    TimelineWindowTest::TearDown();
  }
  // Number of samples summarised so far, taken as the end of the newest block (its first index
  // plus its count). Without blocks it is 0.
  U64 Fed() const {
    const PLOT_GRAPH& g = PlotGraph_Get(PLOT_PANE_POWER, 0);
    return g.Blocks.isEmpty() ? 0 : U64(g.Blocks.last().First + g.Blocks.last().Count);
  }
};

TEST_F(PowerFeedTest, TicksFeedAtMostTenThousandSamplesEveryTenMilliseconds) {
  WritePowerRecords(0, 25000);
  CFifoBuffer& ring = CFifoBuffer::PowerSamples();
  // A tick feeds only when more than 10 ms have passed since the last feeding one: 1021 is exactly
  // 10 after 1011 and does nothing, 1022 is 11 after and feeds. The third feeding tick takes the
  // remaining 5000; at 1044 the time is right, but nothing is left.
  const struct {
    I64 Now;
    bool Feeds;
    U64 FedTotal;
  } ticks[] = {{1011, true, 10000},
               {1021, false, 10000},
               {1022, true, 20000},
               {1033, true, 25000},
               {1044, false, 25000}};
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.Now);
    EXPECT_EQ(window->PeriodicUpdatePower(t.Now), t.Feeds);
    EXPECT_EQ(Fed(), t.FedTotal);
    // Feeding consumes records from the ring, so the unread part shrinks by what the graph gained:
    // after the first tick 15000 records are unread. A tick that comes too early must leave this
    // number alone.
    EXPECT_EQ(ring.GetUnreadBytes(), (25000 - t.FedTotal) * POWER_RECORD_SIZE);
  }
  // The blocks summarise exactly what the ring holds.
  const PLOT_MIN_MAX range = PlotGraph_GetMinMax(PlotGraph_Get(PLOT_PANE_POWER, 0), 0, 25000LL * 100000000);
  EXPECT_EQ(range.Low, 3);
  EXPECT_EQ(range.High, 25);

  // Timeline.Reset empties the store: the next tick resets the pane and feeds from the first sample again.
  window->GetView(TIMELINE_PANE_POWER).PaneOffset = 777;
  window->ResetData();
  WritePowerRecords(0, 3000);
  // The 3000 records fit into one tick's limit of 10000, so a single call feeds them all. Blocks
  // starting at sample 0 show that the old 25000 were not continued.
  EXPECT_TRUE(window->PeriodicUpdatePower(2000));
  EXPECT_EQ(window->GetView(TIMELINE_PANE_POWER).PaneOffset, 0);
  EXPECT_EQ(Fed(), 3000u);
  EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, 0).Blocks.first().First, 0);
  EXPECT_EQ(ring.GetUnreadBytes(), 0u);
}

TEST_F(PowerFeedTest, AverageCaptionOverTheRingMatchesAnIndependentMean) {
  WritePowerRecords(0, 25000);
  // Ticks 11 ms apart until one feeds nothing: 1011, 1022 and 1033 take the 25000 records, and
  // 1044 ends the loop. The work happens in the condition, so the body is empty.
  for (I64 now = 1011; window->PeriodicUpdatePower(now); now += 11) {
  }
  // Export the rows as CSV and let Python average the 10 ms before the hover time.
  QTemporaryDir dir;
  const QString csv = dir.filePath(QStringLiteral("power.csv"));
  {
    // The inner scope matters: the stream is destroyed before the file, which flushes the text and
    // closes the file before Python opens it.
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream out(&file);
    out << "Index,Time,Ch 0\n";
    for (U64 i = 0; i < 25000; ++i)
      out << i << ',' << PlotSource_GetSampleTime(PLOT_PANE_POWER, i) << ','
          << PlotSource_GetSampleValue(PLOT_PANE_POWER, 0, i) << '\n';
  }
  PLOT_VIEW& view = window->GetView(TIMELINE_PANE_POWER);
  view.DataMin = 0;
  view.DataOffset = 0;
  view.DataMax = 24999LL * 100000000;
  // This time falls between two samples: dividing by the 10^8 ps period gives index 12345. The
  // window starts 10^10 ps earlier, at index 12245, so 101 samples are averaged.
  view.MouseTime = 1234567890123;  // 1.23 s
  ui->comboBoxAvgFilterTime->setCurrentText(QStringLiteral("10 ms"));
  window->UpdatePowerAverage();
  // Repeats the rule with its own means: it takes the last row at or before the window's start and
  // at or before the hover time, and averages both ends and what lies between. max(0, ...) holds
  // the start at zero for a hover time within the first 10 ms.
  const QString script = QStringLiteral(
      "import csv,sys\n"
      "rows=[(int(r['Time']),float(r['Ch 0'])) for r in csv.DictReader(open(sys.argv[1]))]\n"
      "f=int(sys.argv[2]); lo=max(0,f-10*10**9)\n"
      "last=lambda t: max(i for i,(tt,_) in enumerate(rows) if tt<=t)\n"
      "h,g=last(lo),last(f)\n"
      "print('%.3f' % (sum(v for _,v in rows[h:g+1])/(g-h+1)))\n");
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"), script, csv, QString::number(view.MouseTime)});
  ASSERT_TRUE(python.waitForFinished(30000));
  const QString expected = QString::fromLatin1(python.readAllStandardOutput()).trimmed();
  // An empty output means that the script failed, so its error text is shown here and not a
  // confusing mismatch of the caption below.
  ASSERT_FALSE(expected.isEmpty()) << python.readAllStandardError().toStdString();
  EXPECT_EQ(ui->labelAveragePower->text(), QStringLiteral("10 ms Average"));
  EXPECT_EQ(ui->labelAveragePowerValue->text(), expected);
}

// A snapshot loaded in a program that never met a probe: its samples carry the saving probe's microamperes,
// and the timeline's tick may feed them while the file loads, before the power window took that unit. Once
// it has, the pane's summaries (its axis and statistics) are in milliamperes as its samples are.
TEST_F(PowerFeedTest, ASnapshotsMicroampereSamplesScaleThePaneInMilliamperes) {
  // Sets the model to no known unit. The unit is kept in the model and not in the window, so one
  // set by an earlier test would hide the change this test is about.
  CPowerSamplingModel::SetPowerUnit(0);
  std::vector<POWER_SAMPLE_RECORD> records;
  // Every hundredth sample is a peak of 19500 uA and the others are 860 uA, so the summaries must
  // read 19.5 and 0.86 mA.
  for (U64 i = 0; i < 3000; ++i)
    records.push_back({i * 100, U32(i % 100 == 0 ? 19500 : 860), POWER_UNIT_MICROAMPS});
  CFifoBuffer::PowerSamples().Append(records.data(), records.size() * sizeof(POWER_SAMPLE_RECORD));
  // The samples are fed before the unit is known, so the summaries already exist when the snapshot
  // call below takes the unit. That call has to bring them in line.
  EXPECT_TRUE(window->PeriodicUpdatePower(2000));
  CPowerSamplingWindow::GetInstance()->OnDebugSnapshotLoaded();
  const PLOT_MIN_MAX range = PlotGraph_GetMinMax(PlotGraph_Get(PLOT_PANE_POWER, 0), 0, 3000LL * 100000000);
  // Put back before the expectations, so that later tests start without a unit whatever these
  // report.
  CPowerSamplingModel::SetPowerUnit(0);
  EXPECT_DOUBLE_EQ(range.Low, 0.86);
  EXPECT_DOUBLE_EQ(range.High, 19.5);
  EXPECT_EQ(Fed(), 3000u);
}

}  // namespace

namespace {

// The power pane's data runs from the first to the newest sample; values from its shown graphs.
void PowerRange(I64* start, I64* end, double* lowest, double* highest, I64* dataOffset) {
  const U64 count = PlotSource_GetSampleCount(PLOT_PANE_POWER);
  const I64 last = count ? I64(PlotSource_GetSampleTime(PLOT_PANE_POWER, count - 1)) : 0;
  *start = std::max<I64>(*start, 0);
  *end = std::min<I64>(*end, last);
  // A span that lies wholly behind the data would come out reversed after the clamping; it is
  // collapsed to its start instead. The flat-line case further down adds 1 to the top, so that the
  // height never becomes zero.
  if (*end < *start) *end = *start;
  const PLOT_MIN_MAX range = PlotGraph_GetValueRange(PLOT_PANE_POWER, *start, *end);
  *lowest = range.Low;
  *highest = range.High == range.Low ? range.Low + 1 : range.High;
  if (dataOffset) *dataOffset = 0;
}

// On an X server: the five menus as they pop up (screenshots for the eye, their rectangles checked on the
// screen's pixels) and the legend's colour swatch in the graph's default colour.
TEST_F(TimelineWindowTest, XvfbMenusAndLegendSwatchOnScreen) {
  // Pixels can be compared only where windows are really drawn on a screen that can be grabbed, so
  // on other platforms the test is skipped and not passed.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  const QString dir = QDir::current().filePath(QStringLiteral("timeline_menus"));
  QDir().mkpath(dir);
  QScreen* screen = QGuiApplication::primaryScreen();

  auto* button = qobject_cast<QToolButton*>(ui->layoutPowerGraphNames->itemAtPosition(0, 0)->widget());
  ASSERT_TRUE(button);
  ASSERT_TRUE(WaitFor([&] { return button->isVisible(); }));
  QCoreApplication::processEvents();
  const QPoint swatch = button->mapToGlobal(button->rect().center());
  const QRgb graphColour = CGraphPainter::GetDefaultGraphColor(0).rgb();
  // Grabs 3 by 3 pixels around the middle of the button, so pixel (1, 1) of the picture is the
  // button's centre. The check is repeated below because the grab also returns after a timeout.
  const QImage shot =
      GrabScreenWhen(screen, QRect(swatch.x() - 1, swatch.y() - 1, 3, 3),
                     [&](const QImage& i) { return i.pixelColor(1, 1).rgb() == graphColour; });
  EXPECT_EQ(shot.pixelColor(1, 1).rgb(), CGraphPainter::GetDefaultGraphColor(0).rgb());

  const struct {
    const char* Name;
    QWidget* Focus;
    std::function<QPoint()> Where;
  } menus[] = {
      {"data", ui->graphPainterData, [&] { return AwayFromLegends(); }},
      {"power", ui->graphPainterPower, [&] { return AwayFromLegends(); }},
      {"code", ui->timelinePainter, [&] { return AwayFromLegends(); }},
      {"data_legend", nullptr,
       [&] { return ui->widgetDataLegend->mapToGlobal(QPoint(ui->widgetDataLegend->width() / 2, 8)); }},
      {"power_legend", nullptr, [&] { return PowerLegendRowCentre(0); }},
  };
  // The graph of fed power samples in the same colour, the pane driven by an input handler at Fit Width.
  CFifoBuffer& ring = CFifoBuffer::PowerSamples();
  ring.SetRecordSize(POWER_RECORD_SIZE, 0, 8);
  ring.Resize(100000 * POWER_RECORD_SIZE);
  ring.Reset();
  WritePowerRecords(0, 25000);
  // Ten ticks, from 1000 to 1099. At 10000 samples per feeding tick, three that feed are enough
  // for the 25000 records.
  for (I64 now = 1000; now < 1100; now += 11) window->PeriodicUpdatePower(now);
  // An aggregate filled by position, so the order has to follow the struct's fields. The null
  // entries are controls this pane is not given.
  PLOT_CONTROLS controls{ui->comboBoxTimeScale,
                         ui->comboBoxTimeStamps,
                         ui->comboBoxPinCursor,
                         ui->checkBoxDrawPointsPower,
                         ui->sliderTimeScale,
                         ui->scrollBarX,
                         ui->scrollBarPowerY,
                         nullptr,
                         ui->splitter,
                         ui->actionGraphWindowFitWidth,
                         ui->actionGraphWindowFitHeight,
                         ui->actionGraphWindowGoToCursor,
                         ui->actionGraphWindowGoToTime,
                         ui->actionGraphWindowAutoFitHeight,
                         nullptr,
                         ui->actionGraphWindowSetOffsetToCode,
                         ui->actionGraphWindowSetYAxisRange};
  // Created as a child of the window, which deletes it. It drives the power view in addition to
  // the handlers the window has of its own.
  auto* handler = new CPlotInputHandler(window.get());
  window->installEventFilter(handler);
  handler->SetView(&window->GetView(TIMELINE_PANE_POWER));
  handler->SetControls(&controls);
  handler->SetRangeCallback(PowerRange);
  handler->SetPainter(ui->graphPainterPower);
  ui->comboBoxTimeScale->setCurrentIndex(PLOT_TIME_SCALE_FIT);
  QEnterEvent enter{QPointF(), QPointF(), QPointF()};
  // The handler is an event filter on the window, so an enter event sent to the window reaches it
  // without moving the real pointer.
  QApplication::sendEvent(window.get(), &enter);
  QCoreApplication::processEvents();
  const QRect pane(ui->graphPainterPower->mapToGlobal(QPoint(0, 0)), ui->graphPainterPower->size());
  // Counts the pixels that match the graph's colour exactly. A stroke across the pane covers about
  // one pixel per column or more, so a count above half the width cannot come from a small mark.
  const auto inColour = [&](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).rgb() == graphColour;
    return n;
  };
  const QImage graph =
      GrabScreenWhen(screen, pane, [&](const QImage& i) { return inColour(i) > i.width() / 2; });
  EXPECT_GT(inColour(graph), graph.width() / 2) << "the graph's stroke across the pane";
  graph.save(dir + QStringLiteral("/power_pane.png"));
  window->removeEventFilter(handler);
  ring.Reset();

  for (const auto& m : menus) {
    SCOPED_TRACE(m.Name);
    auto menu = MenuAt(m.Focus, m.Where());
    ASSERT_TRUE(menu);
    // popup() returns at once, unlike exec(), so the test can wait for the menu and grab it. The
    // fixed corner keeps the whole menu away from the point the request was made for.
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    QCoreApplication::processEvents();
    // The menu is on the screen: its entries' rows are not all one colour.
    const auto colours = [](const QImage& image) {
      QSet<QRgb> seen;
      for (int y = 0; y < image.height(); y += 3) seen.insert(image.pixel(image.width() / 3, y));
      return seen.size();
    };
    const QImage image =
        GrabScreenWhen(screen, menu->geometry(), [&](const QImage& i) { return colours(i) > 2; });
    EXPECT_TRUE(image.save(QStringLiteral("%1/%2.png").arg(dir, QLatin1String(m.Name))));
    EXPECT_GT(colours(image), 2);
    menu->hide();
  }
}

}  // namespace

namespace {

// Counts the context menu requests that reach the widget it is installed on. It returns false, so
// that the event continues on its way and the filter does not change what it observes.
struct ContextMenuSpy : QObject {
  int seen = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ContextMenu) ++seen;
    return false;
  }
};

// A right-click is routed by the main window, so the window lets the event travel up past itself; the
// request then runs the menu of the focused pane at the point asked for.
TEST_F(TimelineWindowTest, RightClickTravelsUpAndTheRequestRunsThePaneMenu) {
  QWidget top;
  top.resize(900, 700);
  // The parent owns this window and deletes it when top leaves scope. Being a child, it has a
  // widget above it for the event to travel to.
  auto* inner = new CTimelineWindow(&top);
  inner->setGeometry(0, 0, 900, 700);
  top.show();
  ContextMenuSpy spy;
  top.installEventFilter(&spy);
  QWidget* painter = inner->GetUi().graphPainterPower;
  ASSERT_TRUE(WaitFor([&] { return painter->isVisible(); }));
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), painter->mapToGlobal(QPoint(5, 5)));
  // Qt passes a context menu event on to the parent widget for as long as it is ignored. A count
  // of 1 at top therefore shows that neither the painter nor the timeline window accepted it.
  QCoreApplication::sendEvent(painter, &event);
  EXPECT_EQ(spy.seen, 1);

  Focus(ui->graphPainterPower);
  QCursor::setPos(AwayFromLegends());
  QStringList shown;
  // Scheduled beforehand because ShowContextMenu does not return until the menu closes. The timer
  // fires inside the menu's event loop, notes the entries and closes the menu, which lets the call
  // below finish.
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      shown = Entries(menu);
      menu->close();
    }
  });
  window->ShowContextMenu(QPoint(30, 40));
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_TRUE(shown.contains(QStringLiteral("Show Time A&verage >")));
  // The flag is static and shared by all popup menus, so it has to be down again once the menu has
  // closed.
  EXPECT_FALSE(CPopupMenu::s_bMenuOpen);
}

}  // namespace

namespace {

// The window's line through a user file on disk: Python reads the file on its own and reports each key's
// value form; the file read back configures a second window alike.
TEST_F(TimelineWindowTest, UserFileRoundTripReadByPython) {
  // Keeps the pixel width set below from being recomputed by the handlers before it is written to
  // the file.
  DetachInputHandlers();
  ui->comboBoxPinCursor->setCurrentText(QStringLiteral("Cursor at 70 %"));
  ui->comboBoxAvgFilterTime->setCurrentText(QStringLiteral("1 s"));
  ui->comboBoxAvgFilterLen->setCurrentText(QStringLiteral("1000 Samples"));
  ui->buttonShowData->setChecked(false);
  ui->buttonShowPower->setChecked(false);
  ui->buttonShowCode->setChecked(false);
  ui->toolBar->hide();
  ui->checkBoxDrawPointsPower->setChecked(true);
  ui->checkBoxShowNamesAtCursor->setChecked(true);
  ui->widgetCodeLegend->hide();
  CPowerSamplingWindow::GetInstance()->SetUniformSampleSpacing(true);
  // A division of 3.3 ms.
  window->GetView(TIMELINE_PANE_DATA).PixelWidth =
      3.3e9 / (18 * QFontMetrics(Util_GetFont(FONT_APP)).horizontalAdvance(QLatin1Char('0')));
  ui->comboBoxTimeScale->setCurrentIndex(PLOT_TIME_SCALE_CUSTOM);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("demo.user"));
  // The file gets a line for another window first, so both readers have to pick the timeline's
  // line by its name and not by its position.
  ASSERT_EQ(CUserFile::Write(path, {QStringLiteral("OpenWindow=\"Other\", x=1"), LineOf(window.get())}), 0);

  // Opens the file without newline translation and splits at CR LF, so the written line ends are
  // tested too. Each value is sorted by its form, positions first because they are quoted as well:
  // "40;12" is a position, "Cycles" quoted, 0 or 1 a bit, and the rest plain.
  const QString script = QStringLiteral(
      "import json,re,sys\n"
      "lines=open(sys.argv[1],encoding='utf-8',newline='').read().split('\\r\\n')\n"
      "line=[l for l in lines if l.startswith('OpenWindow=\"Timeline\"')][0]\n"
      "out={}\n"
      "for item in line.split(', '):\n"
      "  k,v=item.split('=',1)\n"
      "  out[k]=('position' if re.fullmatch(r'\"-?\\d+;-?\\d+\"',v) else 'quoted' if v.startswith('\"') else "
      "'bit' if v in ('0','1') else 'plain')+':'+v.strip('\"')\n"
      "print(json.dumps(out))\n");
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
  ASSERT_TRUE(python.waitForFinished(30000));
  const QJsonObject forms = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  ASSERT_FALSE(forms.isEmpty()) << python.readAllStandardError().toStdString();
  const struct {
    const char* Key;
    const char* Form;
  } expected[] = {{"PinCursor", "quoted:Cursor at 70 %"},
                  {"TimeStampFormat", "quoted:Time"},
                  {"PowerGraphAvgFilterTime", "plain:1 s"},
                  {"PowerGraphAvgFilterLen", "plain:1000 Samples"},
                  {"DataPaneShown", "bit:0"},
                  {"PowerPaneShown", "bit:0"},
                  {"CodePaneShown", "bit:0"},
                  {"ToolBarShown", "bit:0"},
                  {"DataGraphUniformSampleSpacing", "bit:0"},
                  {"PowerGraphUniformSampleSpacing", "bit:1"},
                  {"DataGraphDrawAsPoints", "bit:0"},
                  {"PowerGraphDrawAsPoints", "bit:1"},
                  {"DataGraphShowNamesAtCursor", "bit:1"},
                  {"DataGraphLegendShown", "bit:1"},
                  {"PowerGraphLegendShown", "bit:1"},
                  {"CodeGraphLegendShown", "bit:0"}};
  for (const auto& e : expected)
    EXPECT_EQ(forms.value(QLatin1String(e.Key)).toString(), QLatin1String(e.Form)) << e.Key;
  // Legend positions depend on layout and fonts, so only their form is checked and not the
  // coordinates.
  for (const char* key : {"DataGraphLegendPosition", "PowerGraphLegendPosition", "CodeGraphLegendPosition"})
    EXPECT_TRUE(forms.value(QLatin1String(key)).toString().startsWith(QLatin1String("position:"))) << key;
  const QString perDiv = forms.value(QStringLiteral("TimePerDiv")).toString();
  EXPECT_TRUE(perDiv.startsWith(QLatin1String("quoted:"))) << perDiv.toStdString();
  // Cuts off the seven characters of "quoted:" and parses the rest: 3.3 ms is 3300000 ns.
  // Comparing the parsed time leaves the wording of the text open.
  EXPECT_EQ(Util_ParseTimeNs(perDiv.mid(7)), 3300000) << perDiv.toStdString();

  // The spacing flag outlives the first window, so it is cleared here; finding it set at the end
  // then proves that the file has done it.
  CPowerSamplingWindow::GetInstance()->SetUniformSampleSpacing(false);
  CTimelineWindow other;
  // Goes through the file object and not through a prepared line. This window is not shown, which
  // is why the checks use isHidden(), a flag that holds without the window being on the screen.
  other.ConfigureUser(CUserFile(path));
  TimelineWindowForm& o = other.GetUi();
  EXPECT_EQ(o.comboBoxPinCursor->currentText(), QStringLiteral("Cursor at 70 %"));
  EXPECT_EQ(o.comboBoxAvgFilterTime->currentText(), QStringLiteral("1 s"));
  EXPECT_EQ(o.comboBoxAvgFilterLen->currentText(), QStringLiteral("1000 Samples"));
  EXPECT_EQ(o.comboBoxTimeScale->currentText(), QStringLiteral("Continuous"));
  EXPECT_TRUE(o.toolBar->isHidden());
  EXPECT_TRUE(o.widgetData->isHidden() && o.widgetPower->isHidden() && o.widgetCode->isHidden());
  EXPECT_EQ(other.GetMainPane(), TIMELINE_PANE_CODE);
  EXPECT_TRUE(o.checkBoxDrawPointsPower->isChecked() && o.checkBoxShowNamesAtCursor->isChecked());
  EXPECT_FALSE(o.checkBoxDrawPointsData->isChecked());
  EXPECT_TRUE(o.widgetCodeLegend->isHidden());
  EXPECT_TRUE(CPowerSamplingWindow::GetInstance()->GetUniformSampleSpacing());
  // The time is written in nanoseconds and the width derived from it again, so the two widths
  // agree within a small rounding loss and need not be equal.
  EXPECT_NEAR(other.GetView(TIMELINE_PANE_DATA).PixelWidth, window->GetView(TIMELINE_PANE_DATA).PixelWidth,
              1);
}

}  // namespace

namespace {

// The legend's colour button: a cancelled dialog changes nothing, an accepted one colours the graph and its
// button; "Set &Color..." from the legend menu opens the dialog of the row under the menu.
TEST_F(TimelineWindowTest, ColourDialogOfALegendRow) {
  // Index 1 turns the average on and so adds the second row, which the cases colour while row 0
  // serves as the unchanged neighbour.
  ui->comboBoxAvgFilterLen->setCurrentIndex(1);
  const QColor chosen(200, 20, 140);
  // The cancelled case has to come first: it expects the default colour, which the accepted case
  // replaces for good.
  const struct {
    const char* Name;
    bool Accept;
    int Row;
    QColor Expected;
  } cases[] = {{"cancelled", false, 1, CGraphPainter::GetDefaultGraphColor(1)},
               {"accepted", true, 1, chosen}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Set up before the action is triggered, because the modal dialog blocks that call until it
    // closes. The captured references stay valid, since the timer fires inside the dialog's loop,
    // within the same round.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      // The colour is picked in both cases, so the cancelled one shows that a picked colour is
      // dropped on reject and not merely that nothing was picked.
      dialog->setCurrentColor(chosen);
      c.Accept ? dialog->accept() : dialog->reject();
    });
    auto menu = MenuAt(nullptr, PowerLegendRowCentre(c.Row));
    ui->actionGraphWindowSetColor->trigger();
    EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, c.Row).DrawColor(), c.Expected);
    EXPECT_EQ(ButtonColour(ui, c.Row), c.Expected);
    EXPECT_EQ(PlotGraph_Get(PLOT_PANE_POWER, 0).DrawColor(), CGraphPainter::GetDefaultGraphColor(0));
  }
}

}  // namespace

namespace {

// Entries of the power pane's menu act on the power pane and its sampling window.
TEST_F(TimelineWindowTest, PowerMenuEntriesActOnThePowerPane) {
  // Without the handlers the selection set by "Fit Width" stays in the views and can be read. It
  // would otherwise be open to being used up by a recomputation.
  DetachInputHandlers();
  // The entries do not carry their pane with them; the actions are shared, and it is the menu
  // built last that makes them act on the power pane.
  auto menu = MenuAt(ui->graphPainterPower, AwayFromLegends());
  ui->actionGraphWindowDrawPoints->trigger();
  EXPECT_TRUE(ui->checkBoxDrawPointsPower->isChecked());
  EXPECT_EQ(window->GetView(TIMELINE_PANE_POWER).DrawPoints, 1);
  EXPECT_FALSE(ui->checkBoxDrawPointsData->isChecked());
  ui->actionGraphWindowUniformSampleSpacing->trigger();
  EXPECT_TRUE(CPowerSamplingWindow::GetInstance()->GetUniformSampleSpacing());
  EXPECT_FALSE(CDataSamplingWindow::GetInstance()->GetUniformSampleSpacing());
  ui->actionGraphWindowShowLegend->trigger();
  EXPECT_TRUE(ui->widgetPowerLegend->isHidden());
  EXPECT_FALSE(ui->widgetDataLegend->isHidden());

  // Fit Width selects the power data in all three views, unless the power view holds a selection.
  PLOT_VIEW& power = window->GetView(TIMELINE_PANE_POWER);
  // The selection starts at offset plus minimum, 1000 + 500 = 1500, and ends at the maximum, so
  // its width is 90000 - 1500 = 88500.
  power.DataOffset = 1000;
  power.DataMin = 500;
  power.DataMax = 90000;
  // A stale start in another pane's view, which has to be overwritten by the selection taken from
  // the power data.
  window->GetView(TIMELINE_PANE_CODE).SelStart = 7;
  ui->actionGraphWindowFitWidth->trigger();
  for (TIMELINE_PANE pane : {TIMELINE_PANE_DATA, TIMELINE_PANE_POWER, TIMELINE_PANE_CODE}) {
    EXPECT_EQ(window->GetView(pane).SelStart, 1500) << pane;
    EXPECT_EQ(window->GetView(pane).SelWidth, 88500) << pane;
  }
  // A width other than zero counts as a selection of the user's. The marker 3 in the data view
  // then has to survive, because nothing is copied to the other views in that case.
  power.SelWidth = 10;
  window->GetView(TIMELINE_PANE_DATA).SelStart = 3;
  ui->actionGraphWindowFitWidth->trigger();
  EXPECT_EQ(window->GetView(TIMELINE_PANE_DATA).SelStart, 3);
  EXPECT_EQ(power.SelWidth, 10);
}

}  // namespace
