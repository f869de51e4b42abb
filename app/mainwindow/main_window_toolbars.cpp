// The main window's tool bars: their finishing at construction, the Toolbar commands that show, hide and
// press them, and the custom tool bar whose buttons call project-script functions. GUI thread only.
#include <QAbstractButton>
#include <QAction>

#include "app/mainwindow/custom_button.h"
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "foundation/text_utils.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/tool_bar.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_INVALID_PARAMETER = 35,
  MSG_UNKNOWN_TOOLBAR = 54,
};

// The breakpoint window's dialog and clear-all commands, in the order the tool bar shows them.
constexpr int kBreakpointToolBarCommands[] = {378, 379, 385, 386, 395, 396};

// A bounded button name: a name is a label on a tool bar, not a store for text.
constexpr qsizetype kMaxButtonNameLength = 256;

// Text that is no decimal integer gives 0, which the callers' 1-based range checks refuse: " 3 "
// reads as 3, while "abc" and "0x2" both read as 0.
int ReadNumber(const QString& text) {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok, 10);
  return ok ? n : 0;
}

// Only a space brings quotes; a name without one is returned unchanged.
QString QuotedIfBlank(const QString& text) {
  return text.contains(QLatin1Char(' ')) ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

}  // namespace

void CMainWindow::InitToolBars() {
  for (QToolBar* bar : findChildren<QToolBar*>()) Util_SetupToolBar(bar);
  // The bar is emptied before it is filled, so its content is exactly the listed commands in their
  // order; an id without an action is skipped.
  ui.toolBarBreakpoints->clear();
  for (int id : kBreakpointToolBarCommands)
    if (QAction* action = CmdTable_GetAction(id)) ui.toolBarBreakpoints->addAction(action);
  // An empty custom bar starts hidden, and its menu entry is unchecked to agree with that.
  if (ui.toolBarCustom->actions().isEmpty()) {
    ui.toolBarCustom->hide();
    ui.actionToolbarShowCustom->setChecked(false);
  }
}

// Quotes are stripped from the name, then it is compared with the window titles exactly, case
// included. The first match wins, and null means that no bar has that title.
CToolBar* CMainWindow::FindToolBar(const QString& name) const {
  const QString title = Util_UnquoteString(name);
  for (CToolBar* bar : m_ToolBars)
    if (bar->windowTitle() == title) return bar;
  return nullptr;
}

// Returns 0 on success, -1 for a refused name and -2 for call text that parses to nothing. The
// name is judged first, so when both are bad the result is -1.
int CMainWindow::AddCustomButton(const QString& name, const QString& callText) {
  const QStringList call = CCustomButton::ParseCall(callText);
  if (name.isEmpty() || name.size() > kMaxButtonNameLength || name.contains(QChar(0))) return -1;
  if (call.isEmpty()) return -2;
  auto* button = new CCustomButton(name, ui.toolBarCustom, call);
  // The button goes to the end of both the list and the tool bar, which keeps the two in step:
  // RemoveCustomButton uses one position for both.
  m_CustomButtons.append(button);
  ui.toolBarCustom->addWidget(button);
  ui.toolBarCustom->show();
  return 0;
}

int CMainWindow::RemoveCustomButton(int n) {
  // This copy keeps the old positions after removeAction, so actions[n - 1] below is still the
  // removed action.
  const QList<QAction*> actions = ui.toolBarCustom->actions();
  if (n < 1 || n > actions.size()) return -1;
  // Removing the action hands its button back without a parent: both are deleted here.
  ui.toolBarCustom->removeAction(actions[n - 1]);
  if (n <= m_CustomButtons.size()) delete m_CustomButtons.takeAt(n - 1);
  delete actions[n - 1];
  ui.toolBarCustom->setVisible(!ui.toolBarCustom->actions().isEmpty());
  return 0;
}

void CMainWindow::ClearCustomButtons() {
  // Clearing the bar only detaches its actions and does not delete them, so their pointers are
  // saved first for qDeleteAll.
  const QList<QAction*> actions = ui.toolBarCustom->actions();
  ui.toolBarCustom->clear();
  qDeleteAll(m_CustomButtons);
  qDeleteAll(actions);
  m_CustomButtons.clear();
  UpdateActions();
  ui.toolBarCustom->hide();
}

void CMainWindow::ShowOrCloseToolBar(const char* command, bool show) {
  CCommandSlot slot(command, -1);
  if (!slot.Ok()) return;
  CToolBar* bar = FindToolBar(slot.Arg(0));
  if (!bar) {
    slot.Fail(MSG_UNKNOWN_TOOLBAR, QuotedIfBlank(slot.Arg(0)));
    return;
  }
  // A bar without actions stays hidden even when asked to show.
  bar->setVisible(show && !bar->actions().isEmpty());
  if (bar->isVisible() || !show) UpdateTabBars();
}

void CMainWindow::OnActionToolbarShowTriggered() { ShowOrCloseToolBar("Toolbar.Show", true); }
void CMainWindow::OnActionToolbarCloseTriggered() { ShowOrCloseToolBar("Toolbar.Close", false); }

// The entry's text without its mnemonic mark must equal the bar's title: "&File" looks for "File".
// Qt toggles a checkable action before it emits triggered, so the checked state here is already
// the wanted one.
void CMainWindow::RunToolBarViewEntry(QAction* entry) {
  const QString name = entry->text().remove(QLatin1Char('&'));
  CmdTable_ExecuteCommand(Cmd(entry->isChecked() ? "Toolbar.Show" : "Toolbar.Close"), name);
}

void CMainWindow::OnActionToolbarShowFileTriggered() { RunToolBarViewEntry(ui.actionToolbarShowFile); }
void CMainWindow::OnActionToolbarShowDebugTriggered() { RunToolBarViewEntry(ui.actionToolbarShowDebug); }
void CMainWindow::OnActionToolbarShowViewsTriggered() { RunToolBarViewEntry(ui.actionToolbarShowViews); }
void CMainWindow::OnActionToolbarShowBreakpointsTriggered() {
  RunToolBarViewEntry(ui.actionToolbarShowBreakpoints);
}
void CMainWindow::OnActionToolbarShowCustomTriggered() { RunToolBarViewEntry(ui.actionToolbarShowCustom); }

void CMainWindow::OnActionToolbarAddCustomButtonTriggered() {
  CCommandSlot slot("Toolbar.AddCustomButton", -1);
  if (!slot.Ok()) return;
  const int result = AddCustomButton(slot.Arg(0), slot.Arg(1));
  if (result == -1) {
    // A huge or binary name is not echoed back.
    slot.Fail(MSG_INVALID_PARAMETER, QString());
    return;
  }
  if (result == -2) {
    // The text is cut before its null characters are removed, so at most 256 characters are
    // echoed.
    slot.Fail(MSG_INVALID_PARAMETER, slot.Arg(1).left(kMaxButtonNameLength).remove(QChar(0)));
    return;
  }
  ui.actionToolbarShowCustom->setChecked(true);
  UpdateActions();
}

void CMainWindow::OnActionToolbarRemoveCustomButtonTriggered() {
  CCommandSlot slot("Toolbar.RemoveCustomButton", -1);
  if (!slot.Ok()) return;
  const int n = ReadNumber(slot.Arg(0));
  if (RemoveCustomButton(n) < 0) {
    // The parsed number is reported, not the text given: "abc" shows up as 0.
    slot.Fail(MSG_INVALID_PARAMETER, QString::number(n));
    return;
  }
  ui.actionToolbarShowCustom->setChecked(!ui.toolBarCustom->actions().isEmpty());
  UpdateActions();
}

void CMainWindow::EnableCustomButton(const char* command, bool enable) {
  CCommandSlot slot(command, -1);
  if (!slot.Ok()) return;
  const int n = ReadNumber(slot.Arg(0));
  const QList<QAction*> actions = ui.toolBarCustom->actions();
  if (n < 1 || n > actions.size()) {
    slot.Fail(MSG_INVALID_PARAMETER, QString::number(n));
    return;
  }
  // An action without a widget is passed over silently, and the command still succeeds.
  if (QWidget* widget = ui.toolBarCustom->widgetForAction(actions[n - 1])) widget->setEnabled(enable);
  ui.actionToolbarShowCustom->setChecked(true);
  UpdateActions();
}

void CMainWindow::OnActionToolbarEnableCustomButtonTriggered() {
  EnableCustomButton("Toolbar.EnableCustomButton", true);
}
void CMainWindow::OnActionToolbarDisableCustomButtonTriggered() {
  EnableCustomButton("Toolbar.DisableCustomButton", false);
}

// Positions count every action of the bar, separators included: with Open, a separator and Save,
// Save is button 3 and pressing 2 fails.
void CMainWindow::OnActionToolbarPressButtonTriggered() {
  CCommandSlot slot("Toolbar.PressButton", -1);
  if (!slot.Ok()) return;
  CToolBar* bar = FindToolBar(slot.Arg(0));
  if (!bar) {
    slot.Fail(MSG_INVALID_PARAMETER, slot.Arg(0));
    return;
  }
  const int n = ReadNumber(slot.Arg(1));
  const QList<QAction*> actions = bar->actions();
  if (n < 1 || n > actions.size()) {
    slot.Fail(MSG_INVALID_PARAMETER, QString::number(n));
    return;
  }
  QAction* action = actions[n - 1];
  const int command = CmdTable_GetIdByAction(action);
  // An action known to the command table runs as its command; only the others, such as custom
  // buttons, are clicked through their widget.
  if (command >= 0) {
    CmdTable_TriggerCommand(command);
  } else {
    // A separator or a split-button panel is no button to press.
    auto* button = qobject_cast<QAbstractButton*>(bar->widgetForAction(action));
    if (!button || action->isSeparator()) {
      slot.Fail(MSG_INVALID_PARAMETER, QString::number(n));
      return;
    }
    // click() does nothing on a disabled button, so pressing one switched off by
    // EnableCustomButton has no effect and reports no failure.
    button->click();
  }
  ui.actionToolbarShowCustom->setChecked(true);
  UpdateActions();
}
