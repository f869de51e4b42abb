/*
 * Sets up a window of three panes, data over power over code, that share one horizontal scroll bar
 * and one set of time controls. Each pane has a PLOT_VIEW, given by address to its painter and its
 * input handler, so the view is where the two meet. SetUpWindow works in a fixed order: form,
 * control values, connections, control sets, panes, and then the periodic timer. Showing or hiding
 * a pane goes through OnButtonShowPaneToggled, which works out again which pane is the lowest and
 * needs room for the ruler.
 */
#include "ui/windows/timeline/timeline_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "commands/command_entry.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "core/trace_params.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/fifo_buffer.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_input_handler.h"
#include "ui/windows/timeline/plot/timeline_input_handler.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"

namespace {

// Set by the first window constructed and cleared by that window's destructor; it does not own the
// window.
CTimelineWindow* g_instance = nullptr;

// Selects the entry with exactly the text; false (no change) when there is none.
bool SelectText(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) return false;
  combo->setCurrentIndex(index);
  return true;
}

QString VarValueName(int id) { return SysVar_GetValueName(id, SysVar_GetValue(SysVar_GetInfo(id))); }

}  // namespace

void Timeline_InstallDataSource();

// InstallPanes passes a setup table column unchanged to PlotGraph_GetStatistic, so the two
// enumerations must agree number for number; a value renumbered in only one of them stops the
// build here.
static_assert(int(DATA_STAT_VALUE) == PLOT_STAT_LAST_VALUE && int(DATA_STAT_MIN) == PLOT_STAT_MIN &&
                  int(DATA_STAT_MAX) == PLOT_STAT_MAX && int(DATA_STAT_AVERAGE) == PLOT_STAT_AVERAGE &&
                  int(DATA_STAT_CHANGES) == PLOT_STAT_CHANGES &&
                  int(DATA_STAT_MIN_CHANGE) == PLOT_STAT_MIN_CHANGE &&
                  int(DATA_STAT_MAX_CHANGE) == PLOT_STAT_MAX_CHANGE,
              "the setup table's statistics columns are the graph statistics' kinds");

// Index 4 gives 10 ms; any index outside the table, such as the -1 of a combo box without a
// selection, gives 0.
int Timeline_AvgFilterTimeMs(int index) {
  static const int kMs[] = {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  return index >= 0 && index < int(std::size(kMs)) ? kMs[index] : 0;
}

int Timeline_AvgFilterLength(int index) {
  static const int kLen[] = {0, 10, 100, 1000};
  return index >= 0 && index < int(std::size(kLen)) ? kLen[index] : 0;
}

CTimelineWindow::CTimelineWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Timeline")) {
  // Registered before the set-up, so that a GetInstance call made during it returns this window
  // instead of building a second one.
  if (!g_instance) g_instance = this;
  SetUpWindow();
}

// The handlers go first, while the views and control sets they were given by address still exist.
// As children of the window they would otherwise be deleted by the QObject base, after the members
// are gone; deleting them here also takes them off the child list, so they are not deleted twice.
CTimelineWindow::~CTimelineWindow() {
  for (CPlotInputHandler*& handler : m_handlers) {
    delete handler;
    handler = nullptr;
  }
  // Neither of these has a parent to delete it, so the window does.
  delete m_codeControls;
  delete m_cursorBar;
  if (g_instance == this) g_instance = nullptr;
}

CTimelineWindow* CTimelineWindow::GetInstance(QWidget* parent) {
  // The constructor registers the window in g_instance, so the new pointer is not kept here;
  // parent only matters when no window is registered yet.
  if (!g_instance) new CTimelineWindow(parent);
  return g_instance;
}

bool CTimelineWindow::Exists() { return g_instance != nullptr; }

// Order matters: the form creates the widgets used by everything below it, BuildControls fills the
// control sets whose addresses InstallPanes hands out, and the combo boxes get their entries and
// selections before ConnectControls, so that filling them runs none of the slots connected there.
void CTimelineWindow::SetUpWindow() {
  // The sampling windows exist before the panes read their stores.
  CPowerSamplingWindow::GetInstance();
  CDataSamplingWindow* sampling = CDataSamplingWindow::GetInstance();
  for (PLOT_VIEW& view : m_views) view = PLOT_VIEW{};
  ui.SetupUi(this);
  m_toolBar = ui.toolBar;
  setFocusProxy(ui.graphPainterData);
  SetFlag(WINDOW_FLAG_MODIFIABLE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE, true);
  InitCallLevels();
  // The trace store converts with the clock the variable holds (0 counts as 1 Hz).
  const I64 clock = SysVar_GetValue(SysVar_GetInfo(VAR_TRACE_CORE_CLOCK));
  ITrace_SetCoreClock(clock == 0 ? 1 : clock);
  // The shortcuts of these actions work anywhere in the window.
  for (QAction* a :
       {ui.actionGraphWindowAutoFitHeight, ui.actionGraphWindowFitHeight, ui.actionGraphWindowFitWidth,
        ui.actionGraphWindowGoToCursor, ui.actionGraphWindowGoToTime, ui.actionGraphWindowToggleTimeRef,
        ui.actionGraphWindowAutoScroll, ui.actionGraphWindowShowData, ui.actionGraphWindowShowPower,
        ui.actionGraphWindowShowCode, ui.actionGraphWindowGotoFuncStart, ui.actionGraphWindowGotoFuncEnd,
        ui.actionGraphWindowGotoNextExec, ui.actionGraphWindowGotoPrevExec, ui.actionGraphWindowGotoNextFunc,
        ui.actionGraphWindowGotoPrevFunc})
    addAction(a);
  // The two breakpoint commands are picked from the command table by action name, and adding their
  // actions makes their shortcuts work in this window too. A command without an action is skipped.
  for (int id = 0; id < int(CMD_COUNT); ++id) {
    const QString name = CommandTable[id].ActionName;
    if (name != QLatin1String("actionBPSet") && name != QLatin1String("actionBPClear")) continue;
    if (QAction* a = CmdTable_GetAction(id)) addAction(a);
  }
  ui.labelSetOffset->hide();

  struct {
    QComboBox* Combo;
    const char* Name;
  } combos[] = {{ui.comboBoxTimeScale, "comboBoxTimeScale"},
                {ui.comboBoxPinCursor, "comboBoxPinCursor"},
                {ui.comboBoxTimeStamps, "comboBoxTimeStamps"},
                {ui.comboBoxAvgFilterTime, "comboBoxAvgFilterTime"},
                {ui.comboBoxAvgFilterLen, "comboBoxAvgFilterLen"},
                {ui.comboBoxDataSamplingFreq, "comboBoxDataSamplingFreq"},
                {ui.comboBoxPowerSamplingFreq, "comboBoxPowerSamplingFreq"},
                {ui.comboBoxClearEvent, "comboBoxClearEvent"}};
  // Entries already in a box are cleared first, and empty names are left out, so an entry's index
  // counts only the names kept.
  for (const auto& c : combos) {
    c.Combo->clear();
    c.Combo->setMinimumWidth(0);
    for (const QString& entry : TimelineForm_ComboEntries(c.Name))
      if (!entry.isEmpty()) c.Combo->addItem(entry);
  }
  SelectText(ui.comboBoxPowerSamplingFreq, VarValueName(VAR_POWER_SAMPLING_SPEED));
  SelectText(ui.comboBoxDataSamplingFreq, VarValueName(VAR_HSS_SPEED));
  SelectText(ui.comboBoxClearEvent, VarValueName(PREF_TIMELINE_CLEAR_EVENT));
  // The pin cursor box is hidden, yet BuildControls still puts it into the control sets.
  ui.comboBoxPinCursor->hide();
  ui.comboBoxAvgFilterTime->hide();
  ui.comboBoxAvgFilterLen->hide();
  ui.comboBoxTimeScale->setFrame(false);
  ui.comboBoxClearEvent->setFrame(false);
  ui.comboBoxPinCursor->setFrame(false);
  ui.toolBar->addWidget(ui.frameToolbar);
  const int wide = ui.buttonShowPower->sizeHint().width();
  for (QToolButton* b : {ui.buttonShowData, ui.buttonShowCode})
    b->setMinimumWidth(std::max(b->minimumWidth(), wide));
  for (CLongRangeScrollBar* bar : {ui.scrollBarX, ui.scrollBarDataY, ui.scrollBarPowerY, ui.scrollBarCodeY}) {
    bar->SetMaxRange();
    bar->SetValue64(0);
    // Mouse events the bar does not accept stop here instead of passing on to the parent widgets.
    bar->setAttribute(Qt::WA_NoMousePropagation);
  }
  ConnectControls();
  connect(sampling, &CWindow::ContentChanged, this, &CTimelineWindow::OnDataSamplingSetupChanged);
  BuildControls();
  InstallPanes();

  RebuildPowerGraphs();
  UpdatePowerAverage();
  // The window's own context menu, through the main window's routing, instead of the form's action list.
  setContextMenuPolicy(Qt::DefaultContextMenu);
  m_periodicTimer = new QTimer(this);
  m_periodicTimer->setInterval(kTickMs);
  connect(m_periodicTimer, &QTimer::timeout, this, &CTimelineWindow::OnPeriodicUpdateTimeout);
  m_periodicTimer->start();
  // The toggled signals fire only on a change, so this call applies the buttons' initial states to
  // the panes, their view flags and their minimum heights.
  OnButtonShowPaneToggled();
}

void CTimelineWindow::ConnectControls() {
  // One slot serves the three buttons, because each change can alter which pane is the lowest; it
  // reads all three states itself.
  for (QToolButton* b : {ui.buttonShowData, ui.buttonShowPower, ui.buttonShowCode})
    connect(b, &QToolButton::toggled, this, &CTimelineWindow::OnButtonShowPaneToggled);
  connect(ui.buttonZoomIn, &QToolButton::clicked, this, &CTimelineWindow::OnButtonZoomInClicked);
  connect(ui.buttonZoomOut, &QToolButton::clicked, this, &CTimelineWindow::OnButtonZoomOutClicked);
  for (QComboBox* c : {ui.comboBoxDataSamplingFreq, ui.comboBoxPowerSamplingFreq})
    connect(c, &QComboBox::currentIndexChanged, this, &CTimelineWindow::OnComboBoxSamplingFreqIdxChanged);
  connect(ui.comboBoxTimeStamps, &QComboBox::currentIndexChanged, this,
          &CTimelineWindow::OnComboBoxTimeStampsIdxChanged);
  connect(ui.comboBoxClearEvent, &QComboBox::currentIndexChanged, this,
          &CTimelineWindow::OnComboBoxClearEventIdxChanged);
  connect(ui.comboBoxAvgFilterTime, &QComboBox::currentIndexChanged, this,
          &CTimelineWindow::OnComboBoxAvgFilterTimeIdxChanged);
  connect(ui.comboBoxAvgFilterLen, &QComboBox::currentIndexChanged, this,
          &CTimelineWindow::OnComboBoxAvgFilterLenIdxChanged);
  for (QCheckBox* b : {ui.checkBoxDrawPointsData, ui.checkBoxDrawPointsPower})
    connect(b, &QCheckBox::toggled, this, &CTimelineWindow::OnCheckBoxDrawPointsToggled);
  connect(ui.checkBoxShowNamesAtCursor, &QCheckBox::toggled, this,
          &CTimelineWindow::OnCheckBoxShowNamesAtCursorToggled);
  // Before the input handlers connect to the same actions: Go To Time puts its answer into the action first.
  for (QAction* a : {ui.actionGraphWindowAutoFitHeight,
                     ui.actionGraphWindowDrawPoints,
                     ui.actionGraphWindowShowNamesAtCursor,
                     ui.actionGraphWindowFitHeight,
                     ui.actionGraphWindowFitWidth,
                     ui.actionGraphWindowGoToCursor,
                     ui.actionGraphWindowGoToTime,
                     ui.actionGraphWindowHideAll,
                     ui.actionGraphWindowOpenSamplingWin,
                     ui.actionGraphWindowResetColors,
                     ui.actionGraphWindowSetColor,
                     ui.actionGraphWindowSetOffsetToCode,
                     ui.actionGraphWindowSetYAxisRange,
                     ui.actionGraphWindowShowAll,
                     ui.actionGraphWindowShowGraph,
                     ui.actionGraphWindowShowLegend,
                     ui.actionGraphWindowShowToolbar,
                     ui.actionGraphWindowAutoScroll,
                     ui.actionGraphWindowToggleTimeRef,
                     ui.actionGraphWindowClearTimeRefs,
                     ui.actionGraphWindowGotoTimeRef,
                     ui.actionGraphWindowShowData,
                     ui.actionGraphWindowShowPower,
                     ui.actionGraphWindowShowCode,
                     ui.actionGraphWindowUniformSampleSpacing})
    connect(a, &QAction::triggered, this, &CTimelineWindow::OnMenuActionTriggered);
  for (CLongRangeScrollBar* bar : {ui.scrollBarDataY, ui.scrollBarPowerY, ui.scrollBarCodeY})
    connect(bar, &QScrollBar::actionTriggered, this, &CTimelineWindow::OnVerticalScrollBarActionTriggered);
}

void CTimelineWindow::BuildControls() {
  QSlider* slider = ui.sliderTimeScale;
  slider->setOrientation(Qt::Horizontal);
  slider->setInvertedAppearance(true);
  slider->setMinimumWidth(10);
  slider->setMaximumWidth(200);
  // Symmetric around 0 and leaving out -2147483648, whose negation would not fit an int.
  slider->setRange(-2147483647, 2147483647);
  slider->setValue(0);
  // About a fiftieth of the range, so 50 steps cross it from end to end.
  slider->setSingleStep(85899345);
  slider->setPageStep(85899345);
  slider->hide();
  slider->setAttribute(Qt::WA_NoMousePropagation);
  // Fitting the height is separate for each pane, so each gets its own pair of actions, while fit
  // width, go to cursor and go to time are shared. Auto fit starts switched on.
  for (int pane = 0; pane < 3; ++pane) {
    m_fitHeight[pane] = new QAction(this);
    m_autoFitHeight[pane] = new QAction(this);
    m_autoFitHeight[pane]->setCheckable(true);
    m_autoFitHeight[pane]->setChecked(true);
  }
  CLongRangeScrollBar* bars[2] = {ui.scrollBarDataY, ui.scrollBarPowerY};
  QCheckBox* points[2] = {ui.checkBoxDrawPointsData, ui.checkBoxDrawPointsPower};
  // The sets are filled by position, so the entries have to follow the field order of
  // PLOT_CONTROLS. The data and power panes differ only in the points box, the vertical scroll bar
  // and the two height actions; for the rest both point to the same objects.
  for (int pane = 0; pane < 2; ++pane)
    m_controls[pane] = PLOT_CONTROLS{ui.comboBoxTimeScale,
                                     ui.comboBoxTimeStamps,
                                     ui.comboBoxPinCursor,
                                     points[pane],
                                     ui.sliderTimeScale,
                                     ui.scrollBarX,
                                     bars[pane],
                                     nullptr,
                                     ui.splitter,
                                     ui.actionGraphWindowFitWidth,
                                     m_fitHeight[pane],
                                     ui.actionGraphWindowGoToCursor,
                                     ui.actionGraphWindowGoToTime,
                                     m_autoFitHeight[pane],
                                     nullptr,
                                     ui.actionGraphWindowSetOffsetToCode,
                                     ui.actionGraphWindowSetYAxisRange};
  // The code pane's cursor bar is never shown: it carries the cursor to the code handler.
  m_cursorBar = new CLongRangeScrollBar(Qt::Horizontal);
  m_cursorBar->SetMaxRange();
  m_cursorBar->SetValue64(0);
  m_cursorBar->setAttribute(Qt::WA_NoMousePropagation);
  m_codeControls = new TIMELINE_CODE_CONTROLS{};
  TIMELINE_CODE_CONTROLS& c = *m_codeControls;
  // Only the base part is assigned here, again by position; the fields that TIMELINE_CODE_CONTROLS
  // adds are set one by one after it.
  static_cast<PLOT_CONTROLS&>(c) = PLOT_CONTROLS{ui.comboBoxTimeScale,
                                                 ui.comboBoxTimeStamps,
                                                 ui.comboBoxPinCursor,
                                                 ui.checkBoxDrawPointsData,
                                                 ui.sliderTimeScale,
                                                 ui.scrollBarX,
                                                 ui.scrollBarCodeY,
                                                 m_cursorBar,
                                                 ui.splitter,
                                                 ui.actionGraphWindowFitWidth,
                                                 m_fitHeight[TIMELINE_PANE_CODE],
                                                 ui.actionGraphWindowGoToCursor,
                                                 ui.actionGraphWindowGoToTime,
                                                 m_autoFitHeight[TIMELINE_PANE_CODE],
                                                 nullptr,
                                                 ui.actionGraphWindowSetOffsetToCode,
                                                 ui.actionGraphWindowSetYAxisRange};
  c.pActionGotoFuncStart = ui.actionGraphWindowGotoFuncStart;
  c.pActionGotoFuncEnd = ui.actionGraphWindowGotoFuncEnd;
  c.pActionGotoNextFunc = ui.actionGraphWindowGotoNextFunc;
  c.pActionGotoPrevFunc = ui.actionGraphWindowGotoPrevFunc;
  c.pActionGotoNextExec = ui.actionGraphWindowGotoNextExec;
  c.pActionGotoPrevExec = ui.actionGraphWindowGotoPrevExec;
  c.pLabelFunctionInfo = ui.labelFunctionInfo;
  c.pLabelFunctionInfoText = ui.labelFunctionInfoText;
}

// Gives each pane its view, controls, range callback and painter. Painters and handlers receive
// addresses inside m_views, m_controls and m_codeControls, so these must stay in place as long as
// the handlers and painters use them.
void CTimelineWindow::InstallPanes() {
  Timeline_InstallDataSource();
  // The setup table's statistics columns are the data pane's graph statistics, kind for kind.
  CDataSamplingSetupModel::SetStatisticSource(
      [](int graph, int column) { return PlotGraph_GetStatistic(PLOT_PANE_DATA, graph, column); });
  QFont font = Util_GetFont(FONT_APP);
  ui.graphPainterData->SetView(&m_views[TIMELINE_PANE_DATA]);
  ui.graphPainterPower->SetView(&m_views[TIMELINE_PANE_POWER]);
  ui.timelinePainter->SetView(&m_views[TIMELINE_PANE_CODE]);
  for (CPlotPainter* painter :
       {static_cast<CPlotPainter*>(ui.graphPainterData), static_cast<CPlotPainter*>(ui.graphPainterPower),
        static_cast<CPlotPainter*>(ui.timelinePainter)}) {
    painter->SetFont(font);
    painter->setAcceptDrops(true);
  }
  const PLOT_RANGE_CALLBACK ranges[2] = {&CTimelineWindow::GetDataRange, &CTimelineWindow::GetPowerRange};
  QWidget* painters[2] = {ui.graphPainterData, ui.graphPainterPower};
  for (int pane = 0; pane < 2; ++pane) {
    auto* handler = new CPlotInputHandler(this);
    installEventFilter(handler);
    handler->SetView(&m_views[pane]);
    handler->SetControls(&m_controls[pane]);
    handler->SetRangeCallback(ranges[pane]);
    handler->SetPainter(painters[pane]);
    m_handlers[pane] = handler;
  }
  auto* code = new CTimelineInputHandler(this);
  // Qt runs the filter installed last first, so the code pane's handler sees the window's events
  // before the other two.
  installEventFilter(code);
  code->SetView(&m_views[TIMELINE_PANE_CODE]);
  code->SetControls(m_codeControls);
  code->SetRangeCallback(&CTimelineWindow::GetCodeRange);
  code->SetPainter(ui.timelinePainter);
  // The handler's signals are passed on as the window's own, so listeners need only connect to the
  // window.
  connect(code, &CTimelineInputHandler::InstSelected, this, &CWindow::InstSelected);
  connect(code, &CTimelineInputHandler::SrcLocSelected, this, &CWindow::SrcLocSelected);
  m_handlers[TIMELINE_PANE_CODE] = code;
}

// Gives the first pane shown in the order code, data, power, and code when all are hidden.
// isHidden asks whether the pane itself was hidden, so the answer also holds while the whole
// window is off the screen, when isVisible would be false for each pane.
TIMELINE_PANE CTimelineWindow::GetMainPane() const {
  if (!ui.widgetCode->isHidden()) return TIMELINE_PANE_CODE;
  if (!ui.widgetData->isHidden()) return TIMELINE_PANE_DATA;
  if (!ui.widgetPower->isHidden()) return TIMELINE_PANE_POWER;
  return TIMELINE_PANE_CODE;
}

// update() only schedules a paint, so several calls before control returns to the event loop
// normally cost one paint.
void CTimelineWindow::Repaint() {
  ui.graphPainterData->update();
  ui.graphPainterPower->update();
  ui.timelinePainter->update();
}

// Panes are stacked data, power, code, and each is flagged by whether a shown pane lies below or
// above it. With Data and Code on and Power off, data has a pane below and code one above, so code
// is the lowest: it alone gets the ruler height plus 30 as its minimum, the others 30.
void CTimelineWindow::OnButtonShowPaneToggled() {
  const bool data = ui.buttonShowData->isChecked(), power = ui.buttonShowPower->isChecked(),
             code = ui.buttonShowCode->isChecked();
  ui.widgetData->setVisible(data);
  ui.widgetPower->setVisible(power);
  ui.widgetCode->setVisible(code);
  const bool below[3] = {power || code, code, false};
  const bool above[3] = {false, data, data || power};
  CPlotPainter* painters[3] = {ui.graphPainterData, ui.graphPainterPower, ui.timelinePainter};
  QWidget* widgets[3] = {ui.widgetData, ui.widgetPower, ui.widgetCode};
  for (int pane = 0; pane < 3; ++pane) {
    m_views[pane].HasPaneBelow = below[pane] ? 1 : 0;
    m_views[pane].HasPaneAbove = above[pane] ? 1 : 0;
    // The flags have changed, so the painter gets its view again before it is asked for its ruler
    // height.
    painters[pane]->SetView(&m_views[pane]);
    // Only the lowest pane draws the ruler.
    widgets[pane]->setMinimumHeight(below[pane] ? 30 : painters[pane]->GetRulerRect().height() + 30);
  }
}

// Both boxes share this slot and sender() tells them apart, so it has to be run by a signal; a
// null or other sender changes nothing.
void CTimelineWindow::OnCheckBoxDrawPointsToggled() {
  QCheckBox* box = qobject_cast<QCheckBox*>(sender());
  if (box == ui.checkBoxDrawPointsPower) {
    m_views[TIMELINE_PANE_POWER].DrawPoints = box->isChecked() ? 1 : 0;
    ui.graphPainterPower->SetView(&m_views[TIMELINE_PANE_POWER]);
  } else if (box == ui.checkBoxDrawPointsData) {
    m_views[TIMELINE_PANE_DATA].DrawPoints = box->isChecked() ? 1 : 0;
    ui.graphPainterData->SetView(&m_views[TIMELINE_PANE_DATA]);
  }
}
