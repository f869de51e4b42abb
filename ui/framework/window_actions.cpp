// The window base's reactions to device events (the refresh rule and activation), its common actions
// through the command table, the default export file and the empty-window frame.
#include <QAction>
#include <QActionGroup>
#include <QDate>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QtDebug>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/file_types.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/window.h"
#include "ui/framework/window_form.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/menu_separator.h"
#include "ui/widgets/message_box.h"

namespace {

// The command table is called by these numbers, so they must equal the ids under which it holds
// the commands.
enum : int {
  CMD_WINDOW_SET_DISPLAY_FORMAT = 111,
  CMD_WINDOW_CLEAR = 115,
  CMD_WINDOW_EXPORT = 124,
};

// The display-format actions with their values and the script-constant names the command is given.
struct FORMAT_ACTION {
  // A pointer to member lets one static table serve all windows: each window applies it to its own
  // form with m_form->*Member.
  QAction* CWindowForm::*Member;
  I32 Format;
  const char* Name;
};
// The order of the rows has no effect, since they are matched by value or by sender. A format
// without a row here gets no check mark from UpdateActions and no command when its action is
// triggered.
const FORMAT_ACTION kFormatActions[] = {
    {&CWindowForm::actionWinSetDisplayFormatAuto, DISPLAY_FORMAT_DEFAULT, "DISPLAY_FORMAT_DEFAULT"},
    {&CWindowForm::actionWinSetDisplayFormatBinary, DISPLAY_FORMAT_BINARY, "DISPLAY_FORMAT_BINARY"},
    {&CWindowForm::actionWinSetDisplayFormatDec, DISPLAY_FORMAT_DEC, "DISPLAY_FORMAT_DEC"},
    {&CWindowForm::actionWinSetDisplayFormatHex, DISPLAY_FORMAT_HEX, "DISPLAY_FORMAT_HEX"},
    {&CWindowForm::actionWinSetDisplayFormatChar, DISPLAY_FORMAT_CHAR, "DISPLAY_FORMAT_CHAR"},
};

DEBUG_STATES CurrentDebugState() {
  const CDevice* device = CDevice::GetInstance();
  // The connection is tested first, because the halted flag only tells the two connected states
  // apart.
  if (!device->IsConnected()) return DEBUG_STATE_NOT_CONNECTED;
  return device->IsHaltedFlag() ? DEBUG_STATE_HALTED : DEBUG_STATE_RUNNING;
}

}  // namespace

// ---- device events
// -------------------------------------------------------------------------------------------

void CWindow::RefreshForPC(U64 pc, U8 status, bool logSuperseded) {
  // Activation comes before the tests below, so a window with this flag becomes active at a halt
  // even when it is hidden or the PC is outdated and no refresh follows.
  if (TestFlag(WINDOW_FLAG_ACTIVATE_ON_HALT)) SetActive(true);
  if (!IsCurrentPC(pc)) {
    // The target moved on before this event was delivered: showing its PC would show an older halt.
    if (logSuperseded) qDebug() << "Not updating window" << GetName() << "as PC is superseeded";
    return;
  }
  // Policy 0 refreshes only visible windows and policy 1 only open ones. With another value both
  // tests pass and the window is refreshed whatever its state.
  if (m_updatePolicy == 0 && !IsVisible()) return;
  if (m_updatePolicy == 1 && !IsOpen()) return;
  Update(pc, status);
  // The empty-window frame takes its text from the debug state, so a window that is still empty
  // after the update must be painted again to show the new state.
  if (IsEmpty()) Repaint();
  UpdateActions();
}

void CWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
  Repaint();
  UpdateActions();
}

void CWindow::OnDeviceDisconnectDone() {
  // Clearing comes first, so that the repaint and the action states below already see the window
  // as empty.
  if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT)) Clear();
  Repaint();
  UpdateActions();
}

void CWindow::OnDeviceResumeDone(RESUME_MODES mode) {
  // Only an empty window shows the debug state itself, through its frame. One with contents keeps
  // them on screen while the target runs.
  if (IsEmpty()) Repaint();
  // Starting a timer that already runs begins the interval again, so with resumes in quick
  // succession the 500 ms count from the last one.
  if (TestFlag(WINDOW_FLAG_ACTIVATE_ON_HALT)) m_deactivateTimer->start(500);
  UpdateActions();
}

void CWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) { RefreshForPC(pc, EXEC_STATE_VALID, true); }
void CWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) { RefreshForPC(pc, EXEC_STATE_VALID, true); }
// While single-stepping, an outdated PC is dropped without a log entry, unlike after a halt or a
// reset.
void CWindow::OnDeviceStepped(U64 pc) { RefreshForPC(pc, EXEC_STATE_VALID, false); }

// Here the event brings its own PC status, which reaches Update unchanged. The stack pointer plays
// no part in the refresh rule.
void CWindow::OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64 sp, U8 statusSP) {
  RefreshForPC(pc, statusPC, true);
}

// Windows override only the list forms.
void CWindow::OnDeviceSetBPDone(U64 address) { OnDeviceSetBPsDone(1, &address); }
// The one-element list is the parameter itself, so the pointer is valid only during the call and a
// handler must copy an address it wants to keep.
void CWindow::OnDeviceSetBPFailed(U64 address) { OnDeviceSetBPsFailed(1, &address); }
void CWindow::OnDeviceClearBPDone(U64 address) { OnDeviceClearBPsDone(1, &address); }
void CWindow::OnDeviceClearBPFailed(U64 address) { OnDeviceClearBPsFailed(1, &address); }

void CWindow::OnDeviceWPStateChanged() {
  UpdateActions();
  Repaint();
}

void CWindow::OnDeviceBPStateChanged() {
  UpdateActions();
  Repaint();
}

void CWindow::OnDeviceTPStateChanged() {
  UpdateActions();
  Repaint();
}

// ---- common actions
// --------------------------------------------------------------------------------------------

void CWindow::UpdateActions() {
  const bool hasContents = !IsEmpty();
  QAction* clear = m_form->actionWinClear;
  clear->setVisible(hasContents);
  clear->setEnabled(hasContents);
  clear->setProperty(CMD_AVAILABILITY_PROPERTY, hasContents ? 1 : 0);
  // The format values differ, so at most one action matches: with m_displayFormat 16 only the
  // hexadecimal action is checked.
  for (const FORMAT_ACTION& f : kFormatActions) (m_form->*f.Member)->setChecked(f.Format == m_displayFormat);
  m_form->actionWinShowToolbar->setChecked(m_toolBar && m_toolBar->isVisible());
}

void CWindow::OnActionSetDispFormTriggered() {
  // The action is recognised by the signal's sender. In a direct call there is no sender, no row
  // matches and nothing happens.
  QObject* from = sender();
  for (const FORMAT_ACTION& f : kFormatActions) {
    if (from != m_form->*f.Member) continue;
    CmdTable_ExecuteCommand(CMD_WINDOW_SET_DISPLAY_FORMAT, GetName(), QString::fromLatin1(f.Name));
    return;
  }
}

void CWindow::OnActionClearTriggered() {
  // The default flags 0x4C are 0x40 + 0x8 + 0x4 and so include this bit: a window asks before
  // clearing unless the flag is taken away.
  if (TestFlag(WINDOW_FLAG_CONFIRM_CLEAR)) {
    auto* action = qobject_cast<QAction*>(sender());
    // The form's own action stands in when the slot was not reached through an action. Any answer
    // other than 1 leaves the contents alone.
    if (CMessageBox::AskClearForAction(action ? action : m_form->actionWinClear) != 1) return;
  }
  CmdTable_ExecuteCommand(CMD_WINDOW_CLEAR, GetName());
}

void CWindow::OnActionShowToolbarTriggered() {
  // Qt toggles a checkable action before it emits triggered(), so isChecked() is already the
  // wanted state.
  if (m_toolBar) m_toolBar->setVisible(m_form->actionWinShowToolbar->isChecked());
}

void CWindow::OnActionExportTriggered() {
  // Qt separates the filters of a file dialog with ";;" and offers the first one, here CSV, by
  // default.
  const QString filter = Util_FilterCsvFiles() + QLatin1String(";;") + Util_FilterAllFiles();
  QString title = QStringLiteral("Export <WIN_NAME> as CSV");
  title.replace(QLatin1String("<WIN_NAME>"), GetName());
  const QString path = QFileDialog::getSaveFileName(this, title, GetExportFilePath(), filter);
  if (path.isEmpty()) return;
  // The trigger passes nothing but the command number, so the window name and path must be set
  // before it.
  CmdTable_SetActionArgVariants(CMD_WINDOW_EXPORT, GetName(), path);
  CmdTable_TriggerCommand(CMD_WINDOW_EXPORT);
}

QString CWindow::GetExportFilePath() {
  const QString folder = App_GetDefaultDirForFile(QString());
  QString name = GetName();
  // A window named "Memory 1" contributes "Memory_1" to the file name.
  name.replace(QLatin1Char(' '), QLatin1Char('_'));
  const QString file = QLatin1String("Corvane_") + name + QLatin1Char('_') +
                       Util_FormatDateYYMMDD(QDate::currentDate()) + QLatin1String(".csv");
  const QString path = folder + QLatin1Char('/') + file;
  // If folder and name do not form a valid path, the bare file name is still offered.
  return Util_IsValidFilePath(path) ? path : file;
}

QAction* CWindow::AddDisplayFormatMenu(QMenu* menu) {
  if (!menu) return nullptr;
  // The submenu belongs to the menu and is deleted with it, while its entries are the form's own
  // actions and share their check marks. Their order follows the shortcuts Alt+1 to Alt+5.
  auto* sub = new QMenu(QStringLiteral("Display &All As"), menu);
  sub->addAction(m_form->actionWinSetDisplayFormatAuto);
  sub->addAction(m_form->actionWinSetDisplayFormatHex);
  sub->addAction(m_form->actionWinSetDisplayFormatDec);
  sub->addAction(m_form->actionWinSetDisplayFormatBinary);
  sub->addAction(m_form->actionWinSetDisplayFormatChar);
  return menu->addMenu(sub);
}

void CWindow::AddMenuSection(QWidget* menu, const QString& text) {
  if (!menu) return;
  // A menu never starts with a separator.
  if (auto* m = qobject_cast<QMenu*>(menu); m && m->isEmpty()) return;
  Util_AddMenuSeparator(menu, text);
}

// ---- the empty-window frame
// ----------------------------------------------------------------------------------

void CWindow::SetFrameVisible(bool visible) {
  if (visible) {
    m_form->buttonFrame->show();
    // The frame is a sibling of the window's contents and must be raised to lie above them.
    m_form->buttonFrame->raise();
  } else {
    m_form->buttonFrame->hide();
  }
}

QRect CWindow::GetEmptyFrameRect() const { return rect(); }

void CWindow::UpdateEmptyWindowFrame() {
  const DEBUG_STATES state = CurrentDebugState();
  const QString text = GetEmptyWindowText(state);
  const QString button = GetEmptyWindowButtonText(state);
  // A window that has neither text nor button for this state shows no frame, even while it is
  // empty.
  if (text.isEmpty() && button.isEmpty()) {
    SetFrameVisible(false);
    return;
  }
  // The form makes the frame a plain child of the window, so its place is set by hand. As this
  // runs on painting, the frame follows a change of the window's size.
  const QRect area = GetEmptyFrameRect();
  if (m_form->buttonFrame->geometry() != area) m_form->buttonFrame->setGeometry(area);
  m_form->buttonFrameInner->setVisible(!button.isEmpty());
  m_form->frameLabel->setVisible(!text.isEmpty());
  m_form->buttonEmptyWindow->setText(QLatin1Char(' ') + button + QLatin1Char(' '));
  m_form->labelEmptyWindow->setText(text);
  SetFrameVisible(true);
}

void CWindow::OnContentChanged() {
  // Size limits set for the previous contents must not constrain the new ones or the empty window.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  QWidget* central = centralWidget();
  if (!IsEmpty()) {
    if (central) central->show();
    // The proxy returns only if no other was set meanwhile. The QPointer is null if the widget was
    // deleted while it was hidden.
    if (m_hiddenFocusProxy && !focusProxy()) setFocusProxy(m_hiddenFocusProxy);
    m_hiddenFocusProxy = nullptr;
    QWidget* proxy = focusProxy();
    if (HasFocus() && proxy && !proxy->hasFocus()) proxy->setFocus(Qt::OtherFocusReason);
    SetFrameVisible(false);
  } else if (central) {
    // The focus must be read before hiding, because Qt takes it away from a widget that gets
    // hidden.
    const bool hadFocus = HasFocus();
    central->hide();
    // A focus proxy inside the hidden contents cannot take the focus: the window holds it itself meanwhile,
    // so that its shortcuts and the Window menu's actions on the focused window keep working.
    if (QWidget* proxy = focusProxy(); proxy && central->isAncestorOf(proxy)) {
      // A repeated notification for an empty window finds no proxy here, so the one already stored
      // is not overwritten.
      m_hiddenFocusProxy = proxy;
      setFocusProxy(nullptr);
    }
    // The window takes the focus only if it had it before, so emptying a window in the background
    // does not steal it.
    if (hadFocus) setFocus(Qt::OtherFocusReason);
  }
  if (IsEmpty()) Repaint();
  UpdateActions();
}

void CWindow::paintEvent(QPaintEvent* event) {
  // Only a window inside a dock stands in for its contents with the frame.
  if (!GetDock()) return;
  if (IsEmpty()) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    UpdateEmptyWindowFrame();
  } else {
    SetFrameVisible(false);
  }
}

void CWindow::mousePressEvent(QMouseEvent* event) {
  QWidget* central = centralWidget();
  // isHidden() is true only for contents hidden explicitly, as OnContentChanged does, not for
  // contents whose parent is merely hidden. A click on the empty area then gives the focus to the
  // parent.
  if (central && central->isHidden()) {
    if (QWidget* parent = parentWidget()) parent->setFocus(Qt::MouseFocusReason);
  }
  // An ignored mouse event travels on to the parent widget.
  event->ignore();
}
