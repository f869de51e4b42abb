// The timeline window's context menus: which menu a request opens, the five menus built anew from the form's
// shared actions, the submenus that mirror a tool-bar combo box (a choice only selects the combo entry, whose
// own slot applies it), the data legend's "Set Scale" submenu and the legend row under a position.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>

#include "commands/command_entry.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_painter.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/timeline_window.h"

// The groups of the longer texts are as the menu has always shown them.
const TIMELINE_SCALE_FACTOR TIMELINE_SCALE_FACTORS[24] = {
    {1e11, "x 100 000 000 000"},
    {1e10, "x 100 000 000 00"},
    {1e9, "x 100 000 000 0"},
    {1e8, "x 100 000 000"},
    {1e7, "x 100 000 00"},
    {1e6, "x 100 000 0"},
    {1e5, "x 100 000"},
    {1e4, "x 100 00"},
    {1e3, "x 100 0"},
    {100, "x 100"},
    {10, "x 10"},
    {1, "x 1"},
    {0.1, "x 0.1"},
    {0.01, "x 0.01"},
    {0.001, "x 0.001"},
    {1e-4, "x 0.000 1"},
    {1e-5, "x 0.000 01"},
    {1e-6, "x 0.000 001"},
    {1e-7, "x 0.000 000 1"},
    {1e-8, "x 0.000 000 01"},
    {1e-9, "x 0.000 000 001"},
    {1e-10, "x 0.000 000 000 1"},
    {1e-11, "x 0.000 000 000 01"},
    {1e-12, "x 0.000 000 000 001"},
};

namespace {

// Gives null for a name without a command id, so a caller can leave the entry out of its menu
// instead of adding a null action.
QAction* CommandAction(const char* name) {
  const int id = CmdTable_FindCommandId(QLatin1String(name));
  return id < 0 ? nullptr : CmdTable_GetAction(id);
}

// isVisible is also false when a parent is hidden, so a legend inside a hidden pane is not hit.
// The rectangle is in the widget's own coordinates, hence the mapping.
bool ContainsGlobal(QWidget* w, const QPoint& globalPos) {
  return w->isVisible() && w->rect().contains(w->mapFromGlobal(globalPos));
}

}  // namespace

// Takes the rows as equally high and returns the row unclamped. With top 4, spacing 2, 3 rows and
// height 60, y = 46 gives 40 * 3 / 60 = 2, while y = 66 gives 3, one past the last row. The
// division truncates towards zero, so a y less than one row above the grid still gives 0.
int Timeline_LegendRowAtY(int y, int top, int spacing, int rows, int height) {
  // A grid without height would divide by zero. Row 0 is then no proof that such a row exists,
  // which is why callers compare with the row count.
  if (height == 0) return 0;
  return ((y - top - spacing) * rows) / height;
}

// Works in the coordinates of the contents frame, because the grid's geometry and the margins are
// measured there. The result can be negative or past the last row.
int CTimelineWindow::LegendRowAt(QPoint globalPos, QFrame* contents, QGridLayout* names) {
  const int y = contents->mapFromGlobal(globalPos).y();
  QLayout* layout = contents->layout();
  // Margin and spacing come from the frame's outer layout, not from the names grid, and count as 0
  // when the frame has no layout.
  const int top = layout ? layout->contentsMargins().top() : 0;
  const int spacing = layout ? layout->spacing() : 0;
  const QRect g = names->geometry();
  // QRect's bottom is top + height - 1, so the 1 restores the full height: top 10 and bottom 69
  // give 60.
  return Timeline_LegendRowAtY(y, top, spacing, names->rowCount(), g.bottom() - g.top() + 1);
}

// Passes the row on unchecked. OnPowerLegendMenuActionTriggered uses it with the stored menu
// position and tests the row itself.
int CTimelineWindow::PowerLegendRowAt(QPoint globalPos) {
  return LegendRowAt(globalPos, ui.framePowerContents, ui.layoutPowerGraphNames);
}

// The checked form for building the menu: the row under the mouse at this moment, or -1 when there
// is no such row.
int CTimelineWindow::PowerLegendRowAtCursor() {
  const int row = PowerLegendRowAt(QCursor::pos());
  // An empty grid still reports one row.
  const int rows = ui.layoutPowerGraphNames->count() ? ui.layoutPowerGraphNames->rowCount() : 0;
  return row >= 0 && row < rows ? row : -1;
}

// Unlike PowerLegendRowAt, this one already checks the range, so a caller has just -1 to test for.
int CTimelineWindow::DataLegendRowAt(QPoint globalPos) {
  const int row = LegendRowAt(globalPos, ui.frameDataContents, ui.layoutDataGraphNames);
  const int rows = ui.layoutDataGraphNames->count() ? ui.layoutDataGraphNames->rowCount() : 0;
  return row >= 0 && row < rows ? row : -1;
}

// The window is the parent, but OnContextMenuRequested deletes the menu as soon as it has closed,
// so menus do not pile up on the window.
CPopupMenu* CTimelineWindow::NewMenu() { return new CPopupMenu(static_cast<QWidget*>(this)); }

// Can be null, so the menus test it before adding it.
QAction* CTimelineWindow::ResetAction() const { return CommandAction("Timeline.Reset"); }

// The legends are tested first and by position, because they float over the panes and a click on
// one would otherwise open the pane's menu. The panes are then told apart by keyboard focus, not
// by position.
CPopupMenu* CTimelineWindow::CreateContextMenu() {
  // Kept for the slots that run after a choice: by then the mouse is over the chosen menu entry
  // and no longer over the legend row that was meant.
  m_contextMenuPos = QCursor::pos();
  if (ContainsGlobal(ui.widgetDataLegend, m_contextMenuPos)) return CreateDataLegendMenu();
  if (ContainsGlobal(ui.widgetPowerLegend, m_contextMenuPos)) return CreatePowerLegendMenu();
  if (ui.graphPainterData->hasFocus()) return CreateDataMenu();
  if (ui.graphPainterPower->hasFocus()) return CreatePowerMenu();
  if (ui.timelinePainter->hasFocus()) return CreateCodeMenu();
  // No legend under the mouse and no pane with focus: the request opens nothing.
  return nullptr;
}

void CTimelineWindow::OnContextMenuRequested(QPoint Pos) {
  CPopupMenu* menu = CreateContextMenu();
  if (!menu) return;
  // Set after the early return and cleared right after the menu has run, so the flag does not stay
  // on when there was no menu to show.
  CPlotPainter::SetContextMenuOpen(true);
  CPopupMenu::ExecAt(menu, mapToGlobal(Pos));
  CPlotPainter::SetContextMenuOpen(false);
  // Takes the submenus with it, as they are its children. The form's shared actions survive,
  // because adding an action to a menu does not hand over ownership.
  delete menu;
}

// ---- mirroring submenus ----

QMenu* CTimelineWindow::AddMirrorMenu(QMenu* menu, const QString& title, QComboBox* combo, const char* slot) {
  // Child of the menu, so it is freed together with it.
  auto* sub = new QMenu(title, menu);
  // One entry per combo item, in the same order and without separators. The slots turn an entry's
  // position straight into a combo index, so anything extra added here would shift the choice.
  for (int i = 0; i < combo->count(); ++i) {
    QAction* entry = sub->addAction(combo->itemText(i));
    entry->setCheckable(true);
    // Ticks the current item; with nothing selected the index is -1 and no entry is ticked.
    entry->setChecked(i == combo->currentIndex());
  }
  menu->addMenu(sub);
  // The slot arrives as text from the SLOT macro, so a wrong name or signature shows up at run
  // time as a failed connect, not when compiling.
  connect(sub, SIGNAL(triggered(QAction*)), this, slot);
  return sub;
}

void CTimelineWindow::AddCursorMenu(QMenu* menu) {
  AddMirrorMenu(menu, QStringLiteral("&Cursor"), ui.comboBoxPinCursor,
                SLOT(OnCursorMenuActionTriggered(QAction*)));
}

void CTimelineWindow::AddSamplingFreqMenu(QMenu* menu, TIMELINE_PANE pane) {
  QComboBox* combo = pane == TIMELINE_PANE_DATA    ? ui.comboBoxDataSamplingFreq
                     : pane == TIMELINE_PANE_POWER ? ui.comboBoxPowerSamplingFreq
                                                   : nullptr;
  // The code pane has no sampling frequency, so its menu gets no such submenu.
  if (!combo) return;
  AddMirrorMenu(menu, QStringLiteral("Sampling Fre&quency"), combo,
                SLOT(OnSamplingFreqMenuActionTriggered(QAction*)));
}

void CTimelineWindow::AddTimeScaleMenu(QMenu* menu) {
  AddMirrorMenu(menu, QStringLiteral("Ti&me Scale"), ui.comboBoxTimeScale,
                SLOT(OnTimeScaleMenuActionTriggered(QAction*)));
}

void CTimelineWindow::AddClearEventMenu(QMenu* menu) {
  AddMirrorMenu(menu, QStringLiteral("Clea&r Event"), ui.comboBoxClearEvent,
                SLOT(OnClearEventMenuActionTriggered(QAction*)));
}

void CTimelineWindow::AddTimeStampMenu(QMenu* menu) {
  AddMirrorMenu(menu, QStringLiteral("Timestam&ps"), ui.comboBoxTimeStamps,
                SLOT(OnTimeStampMenuActionTriggered(QAction*)));
}

void CTimelineWindow::AddAvgFilterLenMenu(QMenu* menu) {
  AddMirrorMenu(menu, QStringLiteral("Show &Average"), ui.comboBoxAvgFilterLen,
                SLOT(OnAvgFilterLenMenuActionTriggered(QAction*)));
}

void CTimelineWindow::AddAvgFilterTimeMenu(QMenu* menu) {
  AddMirrorMenu(menu, QStringLiteral("Show Time A&verage"), ui.comboBoxAvgFilterTime,
                SLOT(OnAvgFilterTimeMenuActionTriggered(QAction*)));
}

namespace {
// The chosen entry's position among the sending menu's entries; -1 when it is not one of them.
int IndexInSender(QObject* sender, QAction* action) {
  // sender() is valid just while a slot runs in answer to a signal. The handlers therefore pass it
  // on directly; a null sender or one that is not a menu ends as -1.
  auto* menu = qobject_cast<QMenu*>(sender);
  return menu ? int(menu->actions().indexOf(action)) : -1;
}
}  // namespace

// An index of -1 clears the combo's selection. Choosing the entry that is already current changes
// no index, so the combo sends no change signal.
void CTimelineWindow::OnCursorMenuActionTriggered(QAction* action) {
  ui.comboBoxPinCursor->setCurrentIndex(IndexInSender(sender(), action));
}
void CTimelineWindow::OnTimeScaleMenuActionTriggered(QAction* action) {
  ui.comboBoxTimeScale->setCurrentIndex(IndexInSender(sender(), action));
}
void CTimelineWindow::OnClearEventMenuActionTriggered(QAction* action) {
  ui.comboBoxClearEvent->setCurrentIndex(IndexInSender(sender(), action));
}
void CTimelineWindow::OnTimeStampMenuActionTriggered(QAction* action) {
  ui.comboBoxTimeStamps->setCurrentIndex(IndexInSender(sender(), action));
}
void CTimelineWindow::OnAvgFilterLenMenuActionTriggered(QAction* action) {
  ui.comboBoxAvgFilterLen->setCurrentIndex(IndexInSender(sender(), action));
}
void CTimelineWindow::OnAvgFilterTimeMenuActionTriggered(QAction* action) {
  ui.comboBoxAvgFilterTime->setCurrentIndex(IndexInSender(sender(), action));
}
void CTimelineWindow::OnSamplingFreqMenuActionTriggered(QAction* action) {
  const int index = IndexInSender(sender(), action);
  // The data and the power submenu share this slot, and the focus that selected the menu in
  // CreateContextMenu also tells which combo box is meant. With neither painter focused the choice
  // is dropped.
  if (ui.graphPainterData->hasFocus())
    ui.comboBoxDataSamplingFreq->setCurrentIndex(index);
  else if (ui.graphPainterPower->hasFocus())
    ui.comboBoxPowerSamplingFreq->setCurrentIndex(index);
}

// ---- the pane menus ----

void CTimelineWindow::SetSharedActionStates(TIMELINE_PANE pane) {
  // The same action objects appear in several menus, so their state has to be set for the pane at
  // hand before each showing. setChecked emits toggled but not triggered, so a slot on triggered
  // does not run from here.
  const PLOT_VIEW& view = m_views[pane];
  // The view stores the opposite: a fixed scale means that auto fit is off.
  ui.actionGraphWindowAutoFitHeight->setChecked(!view.FixedScaleY);
  // The code menu has no such entry, so the action keeps its last state there.
  if (pane != TIMELINE_PANE_CODE) ui.actionGraphWindowDrawPoints->setChecked(view.DrawPoints != 0);
  QWidget* legend = pane == TIMELINE_PANE_DATA    ? static_cast<QWidget*>(ui.widgetDataLegend)
                    : pane == TIMELINE_PANE_POWER ? static_cast<QWidget*>(ui.widgetPowerLegend)
                                                  : static_cast<QWidget*>(ui.widgetCodeLegend);
  // isHidden reports whether the legend itself was switched off; isVisible would also be false for
  // a legend whose pane is hidden.
  ui.actionGraphWindowShowLegend->setChecked(!legend->isHidden());
  ui.actionGraphWindowShowToolbar->setChecked(!ui.toolBar->isHidden());
  ui.actionGraphWindowAutoScroll->setChecked(SysVar_GetValue(SysVar_GetInfo(PREF_TIMELINE_AUTO_SCROLL)) != 0);
  ui.actionGraphWindowShowData->setChecked(ui.buttonShowData->isChecked());
  ui.actionGraphWindowShowPower->setChecked(ui.buttonShowPower->isChecked());
  ui.actionGraphWindowShowCode->setChecked(ui.buttonShowCode->isChecked());
  const bool code = pane == TIMELINE_PANE_CODE;
  const QString tip =
      code ? QStringLiteral("Open Instruction Trace Window") : QStringLiteral("Open Sampling Window");
  // One action serves all three panes, so both wordings are written each time; otherwise the text
  // of the menu opened before would remain. The ampersand marks the shortcut letter and is left
  // out of the tips.
  ui.actionGraphWindowOpenSamplingWin->setText(code ? QStringLiteral("Open Instruction Trace &Window")
                                                    : QStringLiteral("Open Sampling &Window"));
  ui.actionGraphWindowOpenSamplingWin->setToolTip(tip);
  ui.actionGraphWindowOpenSamplingWin->setStatusTip(tip);
  const bool references = m_timeReferences > 0;
  // The menus add these two entries in any case, and without a time reference they are hidden
  // here, so no menu has to test the count.
  ui.actionGraphWindowClearTimeRefs->setVisible(references);
  ui.actionGraphWindowGotoTimeRef->setVisible(references);
}

void CTimelineWindow::UpdateDataMenuChecks() {
  SetSharedActionStates(TIMELINE_PANE_DATA);
  ui.actionGraphWindowShowNamesAtCursor->setChecked(ui.checkBoxShowNamesAtCursor->isChecked());
  // The setting belongs to the sampling window, and the power menu reads the same action's state
  // from its own one. The tick must therefore be refreshed whenever the other pane's menu may have
  // been open.
  ui.actionGraphWindowUniformSampleSpacing->setChecked(
      CDataSamplingWindow::GetInstance()->GetUniformSampleSpacing());
}

void CTimelineWindow::UpdatePowerMenuChecks() {
  SetSharedActionStates(TIMELINE_PANE_POWER);
  ui.actionGraphWindowUniformSampleSpacing->setChecked(
      CPowerSamplingWindow::GetInstance()->GetUniformSampleSpacing());
}

// Steps 4 to 6 of the data and power menus.
void CTimelineWindow::AddPaneMenuTail(QMenu* menu, TIMELINE_PANE pane) {
  menu->addAction(ui.actionGraphWindowToggleTimeRef);
  menu->addAction(ui.actionGraphWindowClearTimeRefs);
  menu->addAction(ui.actionGraphWindowSetOffsetToCode);
  menu->addAction(ui.actionGraphWindowSetYAxisRange);
  menu->addAction(ui.actionGraphWindowOpenSamplingWin);
  if (QAction* reset = ResetAction()) menu->addAction(reset);
  menu->addSeparator();
  menu->addAction(ui.actionGraphWindowAutoFitHeight);
  menu->addAction(ui.actionGraphWindowDrawPoints);
  // The power pane has no check box for names at the cursor, so the entry is left out there.
  if (pane == TIMELINE_PANE_DATA) menu->addAction(ui.actionGraphWindowShowNamesAtCursor);
  menu->addAction(ui.actionGraphWindowUniformSampleSpacing);
  menu->addAction(ui.actionGraphWindowAutoScroll);
  menu->addSeparator();
  menu->addActions({ui.actionGraphWindowShowData, ui.actionGraphWindowShowPower, ui.actionGraphWindowShowCode,
                    ui.actionGraphWindowShowLegend, ui.actionGraphWindowShowToolbar});
}

CPopupMenu* CTimelineWindow::CreateDataMenu() {
  CPopupMenu* menu = NewMenu();
  menu->addActions({ui.actionGraphWindowFitWidth, ui.actionGraphWindowFitHeight});
  menu->addSeparator();
  menu->addActions(
      {ui.actionGraphWindowGoToCursor, ui.actionGraphWindowGotoTimeRef, ui.actionGraphWindowGoToTime});
  menu->addSeparator();
  AddCursorMenu(menu);
  AddSamplingFreqMenu(menu, TIMELINE_PANE_DATA);
  AddTimeScaleMenu(menu);
  AddClearEventMenu(menu);
  menu->addSeparator();
  AddPaneMenuTail(menu, TIMELINE_PANE_DATA);
  // Can follow the adding, because the menu refers to the shared actions and shows their state
  // when it opens.
  UpdateDataMenuChecks();
  return menu;
}

CPopupMenu* CTimelineWindow::CreatePowerMenu() {
  CPopupMenu* menu = NewMenu();
  menu->addActions({ui.actionGraphWindowFitWidth, ui.actionGraphWindowFitHeight});
  menu->addSeparator();
  menu->addActions(
      {ui.actionGraphWindowGoToCursor, ui.actionGraphWindowGotoTimeRef, ui.actionGraphWindowGoToTime});
  menu->addSeparator();
  AddCursorMenu(menu);
  AddSamplingFreqMenu(menu, TIMELINE_PANE_POWER);
  AddTimeScaleMenu(menu);
  AddClearEventMenu(menu);
  // The two average submenus appear in this menu alone; their combo boxes feed the power pane's
  // average row and average caption.
  AddAvgFilterLenMenu(menu);
  AddAvgFilterTimeMenu(menu);
  menu->addSeparator();
  AddPaneMenuTail(menu, TIMELINE_PANE_POWER);
  UpdatePowerMenuChecks();
  return menu;
}

CPopupMenu* CTimelineWindow::CreateCodeMenu() {
  CPopupMenu* menu = NewMenu();
  // Looked up by action name, whereas CommandAction searches by command name. The inner loop stops
  // at the first match, even if that command has no action, and a name without a match adds
  // nothing.
  for (const char* name : {"actionBPSet", "actionBPClear"}) {
    for (int id = 0; id < int(CMD_COUNT); ++id) {
      if (CommandTable[id].ActionName != QLatin1String(name)) continue;
      if (QAction* a = CmdTable_GetAction(id)) menu->addAction(a);
      break;
    }
  }
  menu->addSeparator();
  menu->addActions({ui.actionGraphWindowFitWidth, ui.actionGraphWindowFitHeight});
  menu->addSeparator();
  menu->addActions(
      {ui.actionGraphWindowGoToCursor, ui.actionGraphWindowGotoTimeRef, ui.actionGraphWindowGoToTime,
       ui.actionGraphWindowGotoFuncStart, ui.actionGraphWindowGotoFuncEnd, ui.actionGraphWindowGotoPrevExec,
       ui.actionGraphWindowGotoNextExec, ui.actionGraphWindowGotoPrevFunc, ui.actionGraphWindowGotoNextFunc});
  menu->addSeparator();
  AddCursorMenu(menu);
  AddTimeScaleMenu(menu);
  AddClearEventMenu(menu);
  AddTimeStampMenu(menu);
  menu->addSeparator();
  menu->addActions({ui.actionGraphWindowToggleTimeRef, ui.actionGraphWindowClearTimeRefs,
                    ui.actionGraphWindowOpenSamplingWin});
  if (QAction* reset = ResetAction()) menu->addAction(reset);
  menu->addSeparator();
  menu->addActions({ui.actionGraphWindowAutoFitHeight, ui.actionGraphWindowAutoScroll});
  menu->addSeparator();
  menu->addActions({ui.actionGraphWindowShowData, ui.actionGraphWindowShowPower, ui.actionGraphWindowShowCode,
                    ui.actionGraphWindowShowLegend, ui.actionGraphWindowShowToolbar});
  // This menu has no entry for names at the cursor or uniform spacing, so the shared states are
  // enough and no separate update method is needed.
  SetSharedActionStates(TIMELINE_PANE_CODE);
  return menu;
}

// ---- the legend menus ----

QAction* CTimelineWindow::CreateSetScaleAction(int row, QMenu* menu) {
  // Child of the menu, so it is freed with it even when the caller does not insert it.
  auto* sub = new QMenu(QStringLiteral("Set Scale"), menu);
  double scale = PlotGraph_Get(PLOT_PANE_DATA, row).Scale;
  // A stored 0 counts as no scaling, so "x 1" gets the tick.
  if (scale == 0) scale = 1;
  for (const TIMELINE_SCALE_FACTOR& f : TIMELINE_SCALE_FACTORS) {
    QAction* entry = sub->addAction(QLatin1String(f.Text));
    entry->setCheckable(true);
    // The factor travels with the entry as its data, so it need not be read back from the spaced
    // text.
    entry->setData(f.Factor);
    // An exact comparison: a scale of 10 ticks "x 10", while one that is not in the table, such as
    // 0.5, ticks nothing.
    entry->setChecked(f.Factor == scale);
  }
  connect(sub, SIGNAL(triggered(QAction*)), this, SLOT(OnDataLegendMenuActionTriggered(QAction*)));
  // The submenu's own action is returned, so the caller can both place it and change its title.
  return sub->menuAction();
}

CPopupMenu* CTimelineWindow::CreateDataLegendMenu() {
  CPopupMenu* menu = NewMenu();
  const int row = DataLegendRowAt(QCursor::pos());
  QAction* setScale = CreateSetScaleAction(row, menu);
  // Entries about a single graph make sense just over a row; the others are offered anywhere on
  // the legend.
  if (row != -1) {
    menu->addAction(ui.actionGraphWindowShowGraph);
    menu->addAction(setScale);
    menu->addSeparator();
  }
  menu->addActions({ui.actionGraphWindowShowAll, ui.actionGraphWindowHideAll});
  menu->addSeparator();
  menu->addActions({ui.actionGraphWindowSetColor, ui.actionGraphWindowResetColors});
  // value() gives an empty string for a row beyond the expression list, and the titles then carry
  // no name.
  const QString name = row >= 0 ? CDataSamplingWindow::GetInstance()->GetExpressions().value(row) : QString();
  const QString quoted = name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(name);
  // For an expression named speed this reads Show Only "speed". The action is shared with the
  // power legend, so the text is also written when there is no name; a name from an earlier menu
  // would otherwise stay.
  ui.actionGraphWindowShowGraph->setText(QStringLiteral("Show Only") + quoted);
  setScale->setText(QStringLiteral("Set Scale") + quoted);
  return menu;
}

CPopupMenu* CTimelineWindow::CreatePowerLegendMenu() {
  CPopupMenu* menu = NewMenu();
  const int row = PowerLegendRowAtCursor();
  if (row != -1) menu->addAction(ui.actionGraphWindowShowGraph);
  menu->addActions({ui.actionGraphWindowShowAll, ui.actionGraphWindowHideAll});
  menu->addSeparator();
  menu->addActions({ui.actionGraphWindowSetColor, ui.actionGraphWindowResetColors});
  const QString name = row >= 0 ? PowerGraphName(row) : QString();
  // Rewritten on each opening for the same reason as in the data legend's menu.
  ui.actionGraphWindowShowGraph->setText(name.isEmpty() ? QStringLiteral("Show Only")
                                                        : QStringLiteral("Show Only \"%1\"").arg(name));
  return menu;
}

void CTimelineWindow::OnCodeLegendMenuActionTriggered(QAction*) {}
