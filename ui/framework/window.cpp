// Construction, identity, states, names, visibility, focus and scrolling of the window base.
#include "ui/framework/window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>

#include "core/call_stack.h"
#include "core/core.h"
#include "foundation/messages.h"
#include "target/device.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/window_form.h"
#include "ui/widgets/tooltip.h"

// The table is read in two directions: GetAliasNames() collects the alias of the row with a
// window's name, and IsMatched() turns an alias back into a window name. The latter takes the
// first row that fits, so row order matters where an alias repeats: "Break & Tracepoints" leads to
// "Data Breakpoints", "Memory 1" to "Memory Content1".
const WINDOW_NAME_ALIAS WINDOW_NAME_ALIASES[19] = {
    {"Threads", "Tasks"},
    {"Registers", "Registers 1"},
    {"Watched Data", "Watched Data 1"},
    {"Memory Content", "Memory"},
    {"Memory Content1", "Memory 1"},
    {"Memory Content2", "Memory 2"},
    {"Memory Content3", "Memory 3"},
    {"Memory Content4", "Memory 4"},
    {"Memory1", "Memory 1"},
    {"Memory2", "Memory 2"},
    {"Memory3", "Memory 3"},
    {"Memory4", "Memory 4"},
    {"Data Breakpoints", "Break & Tracepoints"},
    {"Breakpoints", "Break & Tracepoints"},
    {"Breakpoints on Data", "Break & Tracepoints"},
    {"Tracepoints", "Break & Tracepoints"},
    {"Breakpoints/Tracepoints", "Break & Tracepoints"},
    {"Data Graph", "Data Sampling"},
    {"Power Graph", "Power Sampling"},
};

// Takes the full 64 bits, so a value can be tested before it is narrowed to the int or U8 that the
// window uses for its format.
bool Util_IsDisplayFormat(I64 value) {
  switch (value) {
    case DISPLAY_FORMAT_DEFAULT:
    case DISPLAY_FORMAT_BINARY:
    case DISPLAY_FORMAT_CHAR:
    case DISPLAY_FORMAT_DEC:
    case DISPLAY_FORMAT_HEX:
      return true;
    default:
      return false;
  }
}

namespace {

// The types of the window's signals and slots, so that queued connections and signal spies can carry them.
void RegisterMetaTypes() {
  // A function-local static runs its initializer once, so the first window constructed registers
  // the types and later ones pass straight through. Each string has to spell the type as the
  // signal and slot signatures do, because the lookup goes by name.
  static const bool done = [] {
    qRegisterMetaType<U8>("U8");
    qRegisterMetaType<U32>("U32");
    qRegisterMetaType<U64>("U64");
    qRegisterMetaType<I64>("I64");
    qRegisterMetaType<WINDOW_FLAGS>("WINDOW_FLAGS");
    qRegisterMetaType<VIEW_STATE_ELEM_FLAGS>("VIEW_STATE_ELEM_FLAGS");
    qRegisterMetaType<ELF_SYM_HANDLE>("ELF_SYM_HANDLE");
    qRegisterMetaType<CSrcLoc>("CSrcLoc");
    qRegisterMetaType<DEBUG_STATES>("DEBUG_STATES");
    qRegisterMetaType<PLUGIN_TYPES>("PLUGIN_TYPES");
    qRegisterMetaType<ELF_SRC_LANG>("ELF_SRC_LANG");
    return true;
  }();
  (void)done;
}

// The scroll bars that scrolling acts on: all of them at any depth, but only when there are one or two.
QList<QScrollBar*> ScrollBarsOf(QWidget* window) {
  // The search also finds bars that are not shown. A Qt scroll area owns a horizontal and a
  // vertical bar, so a window with one area yields 2 and scrolls, while one with two areas yields
  // 4 and all scroll calls leave it alone.
  const QList<QScrollBar*> bars = window->findChildren<QScrollBar*>();
  if (bars.isEmpty() || bars.size() > 2) return QList<QScrollBar*>();
  return bars;
}

// The window a focus widget belongs to: the first window inside it, else the window around it.
CWindow* WindowOfFocusWidget(QWidget* widget) {
  // Qt reports a null widget when focus comes from, or goes to, nothing in the application.
  if (!widget) return nullptr;
  // The inner search comes first because focus may sit on a container around a window, such as its
  // dock, from which a walk up the parents would miss it.
  if (CWindow* inside = Util_GetChildWindow(widget)) return inside;
  return Util_GetWindowOfWidget(widget);
}

}  // namespace

// Searches at any depth below the widget but never returns the widget itself; null gives null.
CWindow* Util_GetChildWindow(QWidget* widget) { return widget ? widget->findChild<CWindow*>() : nullptr; }

// The walk starts at the widget itself, so a window passed in is its own answer.
CWindow* Util_GetWindowOfWidget(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* window = qobject_cast<CWindow*>(w)) return window;
    // A top-level widget ends the walk, so a dialog owned by a window does not count as part of
    // it. The test follows the cast so that a top-level CWindow is still found.
    if (w->isWindow()) break;
  }
  return nullptr;
}

// Unlike the window search, this walk does not stop at top-level widgets; it goes on through a
// dialog to its owner and that owner's dock.
CDockWindow* Util_GetDockOfWidget(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* dock = qobject_cast<CDockWindow*>(w)) return dock;
  }
  return nullptr;
}

// The order of the steps matters: SetupUi() has to run before the form's actions are used, and the
// display format group has to be filled before ConnectSignals() walks its actions.
CWindow::CWindow(QWidget* parent, QString name, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
  RegisterMetaTypes();
  m_form = new CWindowForm;
  m_deactivateTimer = new QTimer(this);
  // Null unless the direct parent is a dock. IsVisible() then falls back to GetDock(), which walks
  // the parents anew at each call.
  m_dock = qobject_cast<CDockWindow*>(parent);
  const Qt::WindowType type = name == QLatin1String("MainWindow") ? Qt::Window : Qt::SubWindow;
  // Swaps the type bits alone and keeps the hints the caller passed. Qt::SubWindow leaves the
  // window embedded in its parent, whereas "MainWindow" becomes a top-level window.
  setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | type);
  setAcceptDrops(true);
  setObjectName(name);
  m_form->SetupUi(this);
  setFocusPolicy(Qt::StrongFocus);

  // Exclusive, so checking one format unchecks the one before it.
  m_displayFormatGroup = new QActionGroup(this);
  m_displayFormatGroup->setExclusive(true);
  for (QAction* a : {m_form->actionWinSetDisplayFormatAuto, m_form->actionWinSetDisplayFormatBinary,
                     m_form->actionWinSetDisplayFormatChar, m_form->actionWinSetDisplayFormatDec,
                     m_form->actionWinSetDisplayFormatHex})
    m_displayFormatGroup->addAction(a);
  addAction(m_form->actionWinShowToolbar);

  m_form->buttonFrame->hide();
  // One shot, half a second after a start: the timeout calls SetActive(false), unless
  // SetActive(true) stops the timer first.
  m_deactivateTimer->setInterval(500);
  m_deactivateTimer->setSingleShot(true);
  ConnectSignals();
  UpdateActions();
}

// The form has no parent and must be deleted here; the timer and the action group are children of
// the window and go with it.
CWindow::~CWindow() { delete m_form; }

void CWindow::ConnectSignals() {
  CCallStack* callStack = CCallStack::GetInstance();
  ConnectSignal(callStack, SIGNAL(EvalFrameDone(int, U32, U64*, U8*)), this,
                SLOT(OnCallFrameEvaluated(int, U32, U64*, U8*)));
  ConnectSignal(callStack, SIGNAL(UnwindComplete()), this, SLOT(OnCallStackUnwinded()));
  ConnectSignal(m_deactivateTimer, SIGNAL(timeout()), this, SLOT(OnDeactivateTimerTimeout()));

  ConnectSignal(m_form->actionWinAdd, SIGNAL(triggered()), this, SLOT(OnActionAddTriggered()));
  ConnectSignal(m_form->actionWinClear, SIGNAL(triggered()), this, SLOT(OnActionClearTriggered()));
  // One slot serves all the formats in the group, so it has to tell them apart by the sender or
  // the checked action.
  for (QAction* a : m_displayFormatGroup->actions())
    ConnectSignal(a, SIGNAL(triggered()), this, SLOT(OnActionSetDispFormTriggered()));
  ConnectSignal(m_form->actionWinShowToolbar, SIGNAL(triggered()), this,
                SLOT(OnActionShowToolbarTriggered()));
  ConnectSignal(m_form->actionWinExport, SIGNAL(triggered()), this, SLOT(OnActionExportTriggered()));
  ConnectSignal(m_form->buttonEmptyWindow, SIGNAL(clicked()), this, SLOT(OnEmptyWindowButtonClicked()));

  // The window listens to its own signals. Setters such as SetFlag() and SetDisplayFormat() just
  // emit, and the slots connected here do the follow-up work before the emit returns, as sender
  // and receiver share a thread.
  ConnectSignal(this, SIGNAL(ContentChanged()), this, SLOT(OnContentChanged()));
  ConnectSignal(this, SIGNAL(DisplayFormatChanged(int)), this, SLOT(OnDisplayFormatChanged(int)));
  ConnectSignal(this, SIGNAL(SizeChanged(int, int)), this, SLOT(OnSizeChanged(int, int)));
  ConnectSignal(this, SIGNAL(StateChanged(bool)), this, SLOT(OnStateChanged(bool)));
  ConnectSignal(this, SIGNAL(ActivationChanged(bool)), this, SLOT(OnActivationChanged(bool)));
  ConnectSignal(this, SIGNAL(FocusChanged(bool)), this, SLOT(OnFocusChanged(bool)));
  ConnectSignal(this, SIGNAL(VisibilityChanged(bool)), this, SLOT(OnVisibilityChanged(bool)));
  ConnectSignal(this, SIGNAL(FloatingStateChanged(bool)), this, SLOT(OnFloatingStateChanged(bool)));
  ConnectSignal(this, SIGNAL(FlagChanged(WINDOW_FLAGS, bool)), this, SLOT(OnFlagChanged(WINDOW_FLAGS, bool)));
  // Every window hears every focus change of the application and picks out those that concern it.
  // The signature selects the two-widget overload of OnFocusChanged(), not the bool one connected
  // above.
  ConnectSignal(qApp, SIGNAL(focusChanged(QWidget*, QWidget*)), this,
                SLOT(OnFocusChanged(QWidget*, QWidget*)));
}

// Puts the slot of an action's triggered() between two slots of this window. Qt calls slots in the
// order they were connected, so ActionTriggered goes out first, then the slot does its work, then
// ActionPerformed follows. A connection to triggered(bool) has another signature and is made
// plainly, as are those of other senders.
bool CWindow::ConnectSignal(const QObject* sender, const char* signal, const QObject* receiver,
                            const char* slot) {
  if (!sender || !signal || !receiver || !slot) return false;
  // SIGNAL() puts a code digit in front of the signature.
  const bool actionTrigger =
      qobject_cast<const QAction*>(sender) && QMetaObject::normalizedSignature(signal + 1) == "triggered()";
  if (actionTrigger) connect(sender, SIGNAL(triggered()), this, SLOT(OnActionTriggered()));
  bool ok = static_cast<bool>(connect(sender, signal, receiver, slot));
  if (actionTrigger)
    ok = static_cast<bool>(connect(sender, SIGNAL(triggered()), this, SLOT(OnActionPerformed())));
  return ok;
}

// Compares both addresses rounded down to the instruction alignment. With an alignment of 4, a
// cached PC of 0x1000 matches a pc of 0x1002, since 0x1002 - 2 = 0x1000, but not 0x1004.
bool CWindow::IsCurrentPC(U64 pc) {
  // All ones while the device's PC status is not valid.
  const U64 cached = CDevice::GetInstance()->GetCachedPC();
  // Used as a divisor below, so it must not be zero.
  const U64 align = Core::GetInstAlignment();
  // All ones has to bypass the rounding: with an alignment of 4 it would lose 3 and no longer be
  // recognized as the invalid value.
  const U64 current = cached == ~0ull ? ~0ull : cached - cached % align;
  // An invalid pc matches an invalid device PC and nothing else.
  if (pc == ~0ull) return current == ~0ull;
  return current == pc - pc % align;
}

// ---- slots with simple bodies ----------------------------------------------------------------------------

CDockWindow* CWindow::GetDock() const { return Util_GetDockOfWidget(const_cast<CWindow*>(this)); }

void CWindow::ApplyEditFocus() {}
void CWindow::BackupState() {}
void CWindow::Clear() { emit ContentChanged(); }
void CWindow::ClearStateBackup() {}
void CWindow::CancelOperation() {}
void CWindow::CollapseAll() {}

// The base exports nothing: it fills in an error message and fails, whatever the path.
bool CWindow::Export(QString FilePath, QString& OutErrorMsg) {
  char buffer[256];
  OutErrorMsg = QString::fromUtf8(Msg_FormatTitle(21, buffer, sizeof(buffer)));
  return false;
}

// Goes through the action rather than calling a slot, so that ActionTriggered and ActionPerformed
// are emitted just as for a click in a menu.
void CWindow::ExportDialog() { m_form->actionWinExport->trigger(); }
void CWindow::ExpandAll() {}
void CWindow::Init() {}
// The base handles no action and answers -1 to each ID.
I64 CWindow::PerformAction(int ActionID, QVariant v1, QVariant v2, QVariant v3, QVariant v4) { return -1; }
// Schedules a paint event instead of painting at once, so several calls in a row may end in a
// single paint.
void CWindow::Repaint() { QWidget::update(); }
void CWindow::RestoreState(VIEW_STATE_ELEM_FLAGS DoNotRestoreFlags) {}
void CWindow::SelectAll() {}
void CWindow::SetRefreshRate(int FreqHz) {}
// The value is stored by OnDisplayFormatChanged(), which this signal reaches before the emit
// returns; GetDisplayFormat() is up to date afterwards.
void CWindow::SetDisplayFormat(int DisplayFormat) { emit DisplayFormatChanged(DisplayFormat); }

// The tool bar follows the text height of the font the window has at this moment, plus 9 pixels: a
// height of 16 gives 25. The arguments play no part in it.
void CWindow::SetFont(int FontID, QFont& Font) {
  if (m_toolBar) m_toolBar->setFixedHeight(fontMetrics().height() + 9);
}

void CWindow::SetColor(int ColorID, QColor& Color) {}
void CWindow::SetPreference(int SysVarID, I64 Value) {}

// The title is shown by the parent, so it is set there and kept in m_title for GetWindowTitle().
// Without a parent it is just kept.
void CWindow::SetWindowTitle(QString Title) {
  if (Title == m_title) return;
  m_title = Title;
  if (QWidget* parent = parentWidget()) {
    parent->setWindowTitle(Title);
    parent->update();
  }
}

void CWindow::ShowContextMenu(QPoint Pos) { OnContextMenuRequested(Pos); }
void CWindow::SetSrcLanguage(ELF_SRC_LANG Lang) {}

// This is the window's own state, separate from QWidget's enabled flag, which stays as it is. The
// member changes before the signal, so slots that call IsEnabled() see the new value.
void CWindow::SetEnabled(bool Enabled) {
  if (Enabled == m_enabled) return;
  m_enabled = Enabled;
  emit StateChanged(Enabled);
}

void CWindow::SetActive(bool Active) {
  // Has to come before the comparison: activating a window that is already active must still
  // cancel a pending deactivation, or the timer would switch it off shortly after.
  if (Active) m_deactivateTimer->stop();
  if (Active == m_active) return;
  m_active = Active;
  emit ActivationChanged(Active);
  Repaint();
}

void CWindow::ScrollToTop() {
  for (QScrollBar* bar : ScrollBarsOf(this))
    if (bar->orientation() == Qt::Vertical) bar->setValue(bar->minimum());
}

void CWindow::ScrollToBottom() {
  for (QScrollBar* bar : ScrollBarsOf(this))
    if (bar->orientation() == Qt::Vertical) bar->setValue(bar->maximum());
}

// Relies on QScrollBar clamping its value to its range: at 120 in a range of 0 to 400, 120 - 65535
// ends at 0. The step covers ranges up to 65535.
void CWindow::ScrollToLeft() { ScrollBy(-65535, 0); }
void CWindow::ScrollToRight() { ScrollBy(65535, 0); }

// Each bar takes the delta of its own orientation; a result outside the range stops at the end.
void CWindow::ScrollBy(int dx, int dy) {
  for (QScrollBar* bar : ScrollBarsOf(this))
    bar->setValue(bar->value() + (bar->orientation() == Qt::Horizontal ? dx : dy));
}

// Both names are set because GetName() reads the parent's whenever there is a parent.
void CWindow::SetName(QString Name) {
  setObjectName(Name);
  if (QWidget* parent = parentWidget()) parent->setObjectName(Name);
}

// Emits even when the flag already had that value, unlike SetEnabled(). Pass one flag at a time:
// OnFlagChanged() compares for equality and would not recognize the tool bar flag within a
// combination.
void CWindow::SetFlag(WINDOW_FLAGS Flag, bool Enabled) {
  if (Enabled)
    m_flags |= Flag;
  else
    m_flags &= ~Flag;
  emit FlagChanged(Flag, Enabled);
}

// For a combination of flags, one set bit is enough.
bool CWindow::TestFlag(WINDOW_FLAGS Flag) { return (m_flags & Flag) != 0; }
void CWindow::UnselectAll() {}
void CWindow::Update(U64 NewPC, U8 StatusPC) {}
void CWindow::OnPopupClosed(int Value) {}
int CWindow::GetRefreshRate() { return 0; }
U8 CWindow::GetDisplayFormat() { return static_cast<U8>(m_displayFormat); }

// Matches the exact name, case included; a window that is not in the table gets an empty list.
QStringList CWindow::GetAliasNames() {
  const QString name = GetName();
  QStringList aliases;
  for (const WINDOW_NAME_ALIAS& a : WINDOW_NAME_ALIASES)
    if (name == QLatin1String(a.WindowName)) aliases << QLatin1String(a.Alias);
  return aliases;
}

// With a parent, the parent's object name is the window's identity and its own is ignored.
QString CWindow::GetName() {
  if (QWidget* parent = parentWidget()) return parent->objectName();
  return objectName();
}

QString CWindow::GetDisplayName() { return GetName(); }
QString CWindow::GetWindowTitle() { return m_title; }
QString CWindow::GetClearAllPostfix() { return QString(); }
QString CWindow::GetSelectedText() { return QString(); }
QString CWindow::GetWordUnderCursor() { return QString(); }

QString CWindow::GetEmptyWindowText(DEBUG_STATES State) {
  switch (State) {
    case DEBUG_STATE_RUNNING:
      return QStringLiteral("Program running");
    case DEBUG_STATE_NOT_CONNECTED:
      return QStringLiteral("No target connection");
    default:
      return QStringLiteral("No data");
  }
}

QString CWindow::GetEmptyWindowButtonText(DEBUG_STATES State) { return QString(); }

// Goes through global coordinates because the event may have been delivered to a child widget,
// whose local position would be relative to that child. A null event gives (0, 0).
QPoint CWindow::GetContextMenuPos(QContextMenuEvent* pEvent) {
  return pEvent ? mapFromGlobal(pEvent->globalPos()) : QPoint();
}

QString CWindow::GetStatusText() { return QString(); }
WINDOW_FLAGS CWindow::GetFlags() { return m_flags; }
bool CWindow::HasFocus() { return m_hasFocus; }

// An alias is translated to its window name first; other input is compared as it stands. "Tasks"
// becomes "Threads" and matches the window of that name.
bool CWindow::IsMatched(QString Input) {
  for (const WINDOW_NAME_ALIAS& a : WINDOW_NAME_ALIASES) {
    if (Input == QLatin1String(a.Alias)) {
      Input = QLatin1String(a.WindowName);
      break;
    }
  }
  return Input == GetName() || Input == GetDisplayName();
}

bool CWindow::IsContentsModifiable() { return TestFlag(WINDOW_FLAG_MODIFIABLE); }
bool CWindow::IsEnabled() { return m_enabled; }
bool CWindow::IsEmpty() { return false; }
// Covers a window the user has opened but cannot see at present, such as one behind another tab.
bool CWindow::IsOpen() { return IsVisible() || IsObscured(); }

bool CWindow::IsVisible() {
  if (CDockWindow* dock = m_dock ? m_dock : GetDock()) {
    // A floating dock is a window of its own, so its visible flag is enough.
    if (dock->isFloating()) return dock->isVisible();
    // A dock behind another tab of its group keeps its visible flag but has nothing on screen.
    return !dock->visibleRegion().isEmpty();
  }
  // Without a dock, a window anywhere inside a dialog counts as visible, without a look at the
  // screen region.
  for (QWidget* w = this; w; w = w->parentWidget())
    if (qobject_cast<QDialog*>(w)) return true;
  return !visibleRegion().isEmpty();
}

// Open but with nothing on screen. isHidden() asks whether the parent itself was hidden, so a
// closed dock is not obscured, and a window without a parent never is.
bool CWindow::IsObscured() {
  QWidget* parent = parentWidget();
  return parent && !parent->isHidden() && !IsVisible();
}

bool CWindow::IsFloating() {
  CDockWindow* dock = GetDock();
  return dock && dock->isFloating();
}

bool CWindow::IsActive() { return m_active; }
bool CWindow::IsUpdating() { return false; }
bool CWindow::IsEscapeKeyOpActive() { return false; }
bool CWindow::IsBackgrMemAccRequired() { return false; }

void CWindow::OnCallFrameEvaluated(int StackPos, U32 Cnt, U64* paValues, U8* paStatus) {}
void CWindow::OnCallStackUnwinded() {}
void CWindow::OnSysVarChanged(int VarID, I64 Value) {}
void CWindow::OnPluginLoaded(QString FilePath, PLUGIN_TYPES Type) {}
void CWindow::OnPluginUnloaded(QString FilePath, PLUGIN_TYPES Type) {}
void CWindow::OnPluginReconfigured(QString FilePath, PLUGIN_TYPES Type) {}
void CWindow::OnDebugSnapshotLoaded() {}
void CWindow::OnProgramFileOpened(QString FilePath) { m_programFilePath = FilePath; }
void CWindow::OnProgramFileAboutToDownload(QString FilePath) {}
void CWindow::OnProgramFileDownloaded(QString FilePath) {}
void CWindow::OnProjectFileOpened(QString FileName) {}

// Contents survive the closing of a project unless the window has asked otherwise by its flag.
void CWindow::OnProjectFileClosed(QString FileName) {
  if (TestFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE)) Clear();
}

void CWindow::OnProjectFileAboutToOpen(QString FileName) {}
void CWindow::OnTimeReferencesChanged() { Repaint(); }
void CWindow::OnInstCacheUpdated() {}
void CWindow::OnRunToSymbolDone(U64 PC) {}
void CWindow::OnStartupComplete(U64 PC) {}
bool CWindow::OnPaint(QWidget* pWidget) { return false; }

void CWindow::OnFocusChanged(bool HasFocus) {
  if (CDockWindow* dock = GetDock()) dock->SetFocusHighlight(HasFocus);
}

// Works on windows, not widgets: focus moving between two fields of one window gives lost ==
// gained and no signal. When it moves between windows, one reports the loss and the other the
// gain, in the order in which they were connected to the application, so listeners cannot count on
// the loss coming first.
void CWindow::OnFocusChanged(QWidget* pOld, QWidget* pNew) {
  CWindow* lost = WindowOfFocusWidget(pOld);
  CWindow* gained = WindowOfFocusWidget(pNew);
  if (lost == gained) return;
  if (lost == this) {
    // Set before the signal, so that HasFocus() is right inside the slots.
    m_hasFocus = false;
    emit FocusChanged(false);
  } else if (gained == this) {
    m_hasFocus = true;
    emit FocusChanged(true);
    emit StatusTextChanged();
  }
}

void CWindow::OnDragEnter(QDragEnterEvent* pEvent) {}
void CWindow::OnDragLeave(QDragLeaveEvent* pEvent) {}
void CWindow::OnDragMove(QDragMoveEvent* pEvent) {}
void CWindow::OnDragDrop(QDropEvent* pEvent) {}

void CWindow::OnDisplayFormatChanged(int Format) {
  m_displayFormat = Format;
  UpdateActions();
}

void CWindow::OnSizeChanged(int w, int h) {}

void CWindow::OnFlagChanged(WINDOW_FLAGS Flag, bool Value) {
  // setChecked() does not emit triggered(), so updating the action here does not run
  // OnActionShowToolbarTriggered() and loop back.
  if (Flag == WINDOW_FLAG_TOOLBAR) m_form->actionWinShowToolbar->setChecked(Value);
}

// Enabling and disabling are handled like a change of content.
void CWindow::OnStateChanged(bool Enabled) { OnContentChanged(); }
void CWindow::OnStatusChanged() {}

void CWindow::OnGestureEvent(QGestureEvent* pEvent) {
  if (!pEvent) return;
  // gesture() returns null when the event carries no pinch; other gestures are ignored.
  if (auto* pinch = static_cast<QPinchGesture*>(pEvent->gesture(Qt::PinchGesture)))
    OnPinchGestureEvent(pinch);
}

void CWindow::OnPinchGestureEvent(QPinchGesture* pEvent) {}
void CWindow::OnFloatingStateChanged(bool IsFloating) {}

// Becoming visible brings one Update() with the cached PC, so the window can catch up on what it
// missed. Going out of sight clears it if the flag says so.
void CWindow::OnVisibilityChanged(bool Visible) {
  if (Visible) {
    // The device's PC is all ones while its status is not valid.
    const U64 pc = CDevice::GetInstance()->GetCachedPC();
    Update(pc, pc == ~0ull ? EXEC_STATE_UNKNOWN : EXEC_STATE_VALID);
  } else if (TestFlag(WINDOW_FLAG_CLEAR_ON_HIDE)) {
    Clear();
  }
}

void CWindow::OnActivationChanged(bool Active) {}
void CWindow::OnContextMenuRequested(QPoint Pos) {}
void CWindow::OnGuiInitComplete() {}
void CWindow::OnEmptyWindowButtonClicked() {}
void CWindow::OnActionAddTriggered() {}

// sender() is valid while a signal is being delivered; called directly, the slot finds no action
// and emits nothing.
void CWindow::OnActionTriggered() {
  if (auto* action = qobject_cast<QAction*>(sender())) emit ActionTriggered(action);
}

// Runs after the action's own slot, thanks to the connection order in ConnectSignal(), so
// listeners see the result of the action.
void CWindow::OnActionPerformed() {
  if (auto* action = qobject_cast<QAction*>(sender())) emit ActionPerformed(action);
}

void CWindow::OnDeactivateTimerTimeout() { SetActive(false); }
void CWindow::OnWindowOpened(CWindow* pWindow) {}
void CWindow::OnWindowClosed(CWindow* pWindow) {}
void CWindow::OnBacktraceSelected(I64 InstIdx) {}
void CWindow::OnBacktraceSelectionChanged(I64 InstIdx) {}
void CWindow::OnTimeSelected(I64 Time) {}
void CWindow::OnSrcLocSelected(CSrcLoc Loc, int Type) {}
void CWindow::OnFuncSelected(ELF_SYM_HANDLE ElfHandle) {}
void CWindow::OnSymbolSelected(U64 SymID) {}
void CWindow::OnInstSelected(U64 Addr) {}

// ---- widget overrides
// --------------------------------------------------------------------------------------

bool CWindow::eventFilter(QObject* watched, QEvent* event) {
  // For other widgets the window filters, paint is the one event of interest. OnPaint() runs
  // before the widget paints itself, and its result is not used: returning false lets the normal
  // painting go ahead.
  if (event->type() == QEvent::Paint && watched != this) {
    if (auto* widget = qobject_cast<QWidget*>(watched)) OnPaint(widget);
    return false;
  }
  if (watched != this) return false;
  // The casts rest on the event type, which fixes the event class. No case consumes the event, so
  // the window's own handlers still get it.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      CToolTip::GetInstance()->Dismiss();
      break;
    case QEvent::Gesture:
      OnGestureEvent(static_cast<QGestureEvent*>(event));
      break;
    case QEvent::DragEnter:
      OnDragEnter(static_cast<QDragEnterEvent*>(event));
      break;
    case QEvent::DragMove:
      OnDragMove(static_cast<QDragMoveEvent*>(event));
      break;
    case QEvent::DragLeave:
      OnDragLeave(static_cast<QDragLeaveEvent*>(event));
      break;
    case QEvent::Drop:
      OnDragDrop(static_cast<QDropEvent*>(event));
      break;
    default:
      break;
  }
  return false;
}

QSize CWindow::sizeHint() const {
  if (CDockWindow* dock = GetDock()) return dock->sizeHint();
  return QSize(300, 300);
}

// Drops size limits at each show, so that the layout around the window may give it any size;
// limits set before that do not last.
void CWindow::showEvent(QShowEvent* event) {
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  QMainWindow::showEvent(event);
}

void CWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  emit SizeChanged(event->size().width(), event->size().height());
}
