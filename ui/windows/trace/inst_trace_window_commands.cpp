// The trace window as a window: its form actions and the commands behind them, the context and timestamp
// menus, the read loop after a halt, the listener operations, the empty-window texts and the export
// entries.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <cmath>
#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/inst_walk.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/data_file.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_job.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/trace/find_in_trace_dialog.h"
#include "ui/windows/trace/inst_trace_export.h"
#include "ui/windows/trace/inst_trace_text.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

// One row describes one form action completely. BuildForm creates and registers the actions from
// these rows and ConnectForm wires their slots, so a new action needs a row here and a member in
// InstTraceWindowForm, not code of its own.
struct ACTION_DEF {
  // A pointer to member, so that the table can stay constant while ui.*def.Member reaches the
  // action of the window at hand.
  QAction* InstTraceWindowForm::*Member;
  // The id in the command table; BuildForm also picks the shortcut's scope by it.
  int Command;
  const char* Name;
  const char* Text;
  const char* IconText;  // null: the text
  const char* Icon;      // null: none
  const char* ToolTip;   // the form's own; the command table's replaces it
  bool Checkable;
  // The string made by SLOT(), which is matched by name at run time: renaming a slot without
  // changing its row still compiles.
  const char* Slot;
};

// In the order the window installs them.
const ACTION_DEF kActions[] = {
    {&InstTraceWindowForm::actionITraceExpandAll, 341, "actionITraceExpandAll", "E&xpand All", nullptr,
     "toggle-small-expand-all.png", "Expand All", false, SLOT(OnActionExpandAllTriggered())},
    {&InstTraceWindowForm::actionITraceCollapseAll, 342, "actionITraceCollapseAll", "C&ollapse All", nullptr,
     "toggle-small-all.png", "Collapse All", false, SLOT(OnActionCollapseAllTriggered())},
    {&InstTraceWindowForm::actionITraceGotoFuncTop, 337, "actionITraceGotoFuncTop", "First in Func&tion",
     nullptr, "double-arrow-up.png", "Selects the first instruction of the current function", false,
     SLOT(OnActionGotoFuncTopTriggered())},
    {&InstTraceWindowForm::actionITraceGotoFuncBottom, 338, "actionITraceGotoFuncBottom", "Last in Fu&nction",
     "Function Block Bottom", "double-arrow-down.png", "Selecst the last instruction of the current function",
     false, SLOT(OnActionGotoFuncBottomTriggered())},
    {&InstTraceWindowForm::actionITraceGotoBlockTop, 339, "actionITraceGotoBlockTop", "First in Trace Blo&ck",
     nullptr, "double-arrow-up-slash.png", "Selects the first instruction of the current trace block", false,
     SLOT(OnActionGotoBlockTopTriggered())},
    {&InstTraceWindowForm::actionITraceGotoBlockBottom, 340, "actionITraceGotoBlockBottom",
     "Last in Trace Bloc&k", "Trace Block Bottom", "double-arrow-down-slash.png",
     "Selects the last instruction of the current trace block", false,
     SLOT(OnActionGotoBlockBottomTriggered())},
    {&InstTraceWindowForm::actionITraceShowInstEnc, 343, "actionITraceShowInstEnc", "&Instruction Encodings",
     nullptr, nullptr, "Show Instruction Encodings", true, SLOT(OnActionShowInstEncodingsTriggered())},
    {&InstTraceWindowForm::actionITraceToggleTimeRef, 344, "actionITraceToggleTimeRef", "Toggle Re&ference",
     nullptr, nullptr, "Toggle Time Reference", false, SLOT(OnActionToggleTimeRefTriggered())},
    {&InstTraceWindowForm::actionITraceClearTimeRefs, 345, "actionITraceClearTimeRefs",
     "Clear &All References", nullptr, nullptr, "Clear all Time References", false,
     SLOT(OnActionClearAllTimeRefs())},
    {&InstTraceWindowForm::actionITraceGotoTimeRef, 346, "actionITraceGotoTimeRef", "&Go To Reference",
     nullptr, nullptr, "Go To Time Reference", false, SLOT(OnActionGotoTimeRefTriggered())},
    {&InstTraceWindowForm::actionITraceFindNext, 347, "actionITraceFindNext", "Find Next", nullptr, nullptr,
     "Find Next Occurrence", false, SLOT(OnActionFindNextTriggered())},
    {&InstTraceWindowForm::actionITraceFindPrev, 349, "actionITraceFindPrev", "Find Previous", nullptr,
     nullptr, "Find Previous Occurrence", false, SLOT(OnActionFindPreviousTriggered())},
    {&InstTraceWindowForm::actionITraceFindNextUnderCursor, 348, "actionITraceFindNextUnderCursor",
     "Find Next Under Cursor", nullptr, nullptr, "Find Next Occurrence", false,
     SLOT(OnActionFindNextUnderCursorTriggered())},
    {&InstTraceWindowForm::actionITraceSetSyncWithCode, 350, "actionITraceSetSyncWithCode", "Sync With Code",
     nullptr, nullptr, "Sync selection with disassembly and source viewer", true,
     SLOT(OnActionSetSyncWithCodeTriggered())},
};

// Commands of the main window the window's keys also reach while it has the focus.
constexpr int kInstalledCommands[] = {173, 176, 373, 374, 377, 19};

// Compared directly with the value of VAR_TRACE_SOURCE, so the numbers must stay those the
// variable holds.
enum : I32 {
  TRACE_SOURCE_NONE = 0,
  TRACE_SOURCE_ETM = 1,
  TRACE_SOURCE_ETB = 2,
  TRACE_SOURCE_SWO = 3,
};

// Both sizes are per read job: 200000 program counters of 8 bytes take 1,600,000 bytes, and the
// optional timestamp buffer, with room for one 16-byte record per counter, takes 3,200,000.
constexpr U32 kReadCount = 200000;
constexpr U32 kTimestampRecordSize = 16;

// Read anew on each call, so a changed trace setting takes effect at the next question without any
// notification.
I32 TraceSource() { return static_cast<I32>(App_GetSysVarValue(VAR_TRACE_SOURCE, TRACE_SOURCE_NONE)); }

// The probe's support flag of the configured source.
bool IsSourceSupported() {
  const I32 source = TraceSource();
  // Only ETM and ETB have a flag of their own here; any other value, TRACE_SOURCE_NONE included,
  // is answered by DEVICE_HW_CAP_STRACE_OTHER.
  const U32 flag = source == TRACE_SOURCE_ETM   ? DEVICE_HW_CAP_STRACE_ETM
                   : source == TRACE_SOURCE_ETB ? DEVICE_HW_CAP_STRACE_ETB
                                                : DEVICE_HW_CAP_STRACE_OTHER;
  return CDevice::GetInstance()->GetHWCapabilityFlag(flag) != 0;
}

// The sources for which the empty window does not say that trace is disabled outright; SWO and
// none count as disabled there.
bool IsPinsOrBuffer() {
  const I32 source = TraceSource();
  return source == TRACE_SOURCE_ETM || source == TRACE_SOURCE_ETB;
}

// Process-wide: one check per 5 ms whatever the timer delivers.
qint64 g_lastUpdateCheck = 0;
// Set by the first failed start and reset nowhere, so the error is logged once per process however
// often the start is retried.
bool g_startFailureLogged = false;

}  // namespace

// ---- form
// ---------------------------------------------------------------------------------------------------

void CInstTraceWindow::BuildForm() {
  // The window is the parent of each action and so owns it; menus that show these actions only
  // borrow them.
  for (const ACTION_DEF& def : kActions) {
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(def.Name));
    action->setText(QString::fromUtf8(def.Text));
    if (def.IconText) action->setIconText(QString::fromUtf8(def.IconText));
    if (def.Icon) action->setIcon(Util_GetIcon(QLatin1String(def.Icon)));
    action->setToolTip(QString::fromUtf8(def.ToolTip));
    action->setCheckable(def.Checkable);
    // Command 350 answers its shortcut wherever the focus is in the application. The others need
    // the focus in this window or one of its children, so their keys stay free for other windows.
    action->setShortcutContext(def.Command == 350 ? Qt::ApplicationShortcut : Qt::WidgetWithChildrenShortcut);
    ui.*def.Member = action;
  }
  // Matches the default of 1 that UpdateActions uses for PREF_TRACE_SYNC_WITH_CODE, so the check
  // mark is right even before the first update.
  ui.actionITraceSetSyncWithCode->setChecked(true);
  ui.actionITraceSetSyncWithCode->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
  for (const ACTION_DEF& def : kActions) {
    // The table supplies shortcut, status tip and tool tip.
    if (!CmdTable_GetAction(def.Command)) CmdTable_BindAction(def.Command, ui.*def.Member);
    // A widget answers the shortcuts only of actions added to it, so this is needed even for
    // actions that also appear in the menu.
    addAction(ui.*def.Member);
  }
  // These actions belong to the command table, not to this window; an id without an action is
  // skipped.
  for (int id : kInstalledCommands)
    if (QAction* action = CmdTable_GetAction(id)) addAction(action);
}

// Needs the timers, both scroll bars and the actions of BuildForm to exist already, as it connects
// them without checking for null.
void CInstTraceWindow::ConnectForm() {
  connect(m_updateTimer, &QTimer::timeout, this, &CInstTraceWindow::OnUpdateTimerTimeout);
  connect(m_caretTimer, &QTimer::timeout, this, &CInstTraceWindow::OnCursorBlinkTimeout);
  // The cast gives both list entries one type. The two bars share their slots, which therefore
  // have to serve either direction.
  for (QScrollBar* bar : {static_cast<QScrollBar*>(m_vScroll), m_hScroll}) {
    connect(bar, &QScrollBar::actionTriggered, this, &CInstTraceWindow::OnScrollBarActionTriggered);
    connect(bar, &QScrollBar::valueChanged, this, &CInstTraceWindow::OnScrollBarValueChanged);
  }
  // Connected to triggered(), which Qt emits on activation by the user but not on setChecked().
  // UpdateActions can thus set check marks without writing the preferences back.
  for (const ACTION_DEF& def : kActions) ConnectSignal(ui.*def.Member, SIGNAL(triggered()), this, def.Slot);
}

// Brings check marks and visibility in line with the preferences and the time references. Code
// that changes the number of references calls it, because the clear and go-to actions are hidden
// while there are none.
void CInstTraceWindow::UpdateActions() {
  ui.actionITraceShowInstEnc->setChecked(App_GetSysVarValue(PREF_SHOW_ENCODINGS_ITRACE, 0) != 0);
  const bool refs = ITraceTimeRefs.Count > 0;
  ui.actionITraceClearTimeRefs->setVisible(refs);
  ui.actionITraceGotoTimeRef->setVisible(refs);
  ui.actionITraceSetSyncWithCode->setChecked(App_GetSysVarValue(PREF_TRACE_SYNC_WITH_CODE, 1) != 0);
  CWindow::UpdateActions();
}

// ---- navigation
// ---------------------------------------------------------------------------------------------

I64 CInstTraceWindow::RowsInView() const { return m_canvas->height() / std::max(m_rowHeight, 1); }

// Passes on the model's cursor rather than the item, so that what is scrolled into view is what
// SelectItem really left selected. The rows argument is the margin: 1 for the function commands,
// half a view for the jumps that centre.
void CInstTraceWindow::SelectAndShow(const TRIPLE& item, I64 rows) {
  SelectItem(item, false);
  EnsureItemVisible(m_model.m_cursor, rows, 0);
  Repaint();
}

// Turns an item into a window instruction index; indices and row numbers both grow towards older
// instructions. In a function block that starts at 100 with 8 instructions, row 3 gives 103, while
// the header gives 107 as the oldest or 100 as the newest. An empty block's header gives its first
// index, and -1 means no such item.
I64 CInstTraceWindow::ItemInstIndex(const TRIPLE& item, bool headerIsOldest) const {
  if (item.IsNone() || !m_model.GetFuncBlockAt(item.FuncBlock)) return -1;
  const I64 first = m_model.GetFuncBlockFirstInst(item.FuncBlock);
  if (item.Row >= 0) return first + item.Row;
  return headerIsOldest ? first + std::max<I64>(m_model.GetFuncBlockInstCount(item.FuncBlock) - 1, 0) : first;
}

// Goes to the oldest row of the cursor's function block or, when already there, to that of the
// next older block, so repeated use walks up the trace. With 8 instructions in block 2, row 3
// leads to row 7, and row 7 leads to the oldest row of block 3.
void CInstTraceWindow::OnActionGotoFuncTopTriggered() {
  I64 f = m_model.m_cursor.FuncBlock;
  if (!m_model.GetFuncBlockAt(f)) return;
  // Taken before anything is expanded or f moves on. A header has row -1 and so does not count as
  // the oldest row of a block with instructions: from there the command stays in its own block.
  const bool atOldest = m_model.m_cursor.Row == m_model.GetFuncBlockInstCount(f) - 1;
  ExpandFuncBlock(f, true);
  if (atOldest && f + 1 < m_model.GetFuncBlockCount()) ExpandFuncBlock(++f, true);
  // The count is read again because f may now be the next block. The row can be selected since
  // that block has just been expanded.
  SelectAndShow({f, m_model.GetFuncBlockInstCount(f) - 1, 0}, 1);
}

// The mirror image of the command above: row 0 is the newest, and from there the command moves on
// to the block with the next lower index. In block 0 it stays on row 0.
void CInstTraceWindow::OnActionGotoFuncBottomTriggered() {
  I64 f = m_model.m_cursor.FuncBlock;
  if (!m_model.GetFuncBlockAt(f)) return;
  const bool atNewest = m_model.m_cursor.Row == 0;
  ExpandFuncBlock(f, true);
  if (atNewest && f >= 1) ExpandFuncBlock(--f, true);
  SelectAndShow({f, 0, 0}, 1);
}

// Searches from one instruction older than the cursor, so that a cursor on the oldest row of a
// trace block moves on to the next older block; from any other row the search stays in the same
// block. A header stands for its oldest instruction, which lets a collapsed function block at the
// top step on as well.
void CInstTraceWindow::OnActionGotoBlockTopTriggered() {
  const I64 inst = ItemInstIndex(m_model.m_cursor, true);
  if (inst < 0) return;
  I64 b = m_model.FindBlockOfInst(inst + 1);
  // Nothing lies beyond the oldest instruction, so the last block, which is the oldest, is taken.
  if (b < 0) b = m_model.GetBlockCount() - 1;
  while (b + 1 < m_model.GetBlockCount() && m_model.GetBlock(b)->Kind == TRACE_BLOCK_CONTINUED) ++b;
  // With no blocks at all b is -1 here, and the null check ends the command.
  const TRACE_BLOCK* block = m_model.GetBlock(b);
  if (!block || block->FuncBlocks.empty()) return;
  // Function blocks are numbered across the whole model, so the oldest one of a trace block is its
  // first number plus its count less one: 5 function blocks from number 10 end at 14.
  const I64 f = block->FirstFuncBlock + static_cast<I64>(block->FuncBlocks.size()) - 1;
  const FUNC_BLOCK* fb = m_model.GetFuncBlockAt(f);
  // Unlike the function commands this one expands nothing: in a collapsed function block it
  // selects the header, row -1.
  SelectAndShow({f, fb && fb->Expanded ? m_model.GetFuncBlockInstCount(f) - 1 : -1, 0}, RowsInView() / 2);
}

// Works as the command above towards the newest end: the search starts one instruction newer, held
// at 0, and a header stands for its newest instruction. The walk over continued blocks looks at
// the next newer block's Kind, since a block marked as continued belongs together with the older
// one after it.
void CInstTraceWindow::OnActionGotoBlockBottomTriggered() {
  const I64 inst = ItemInstIndex(m_model.m_cursor, false);
  if (inst < 0) return;
  I64 b = m_model.FindBlockOfInst(std::max<I64>(inst - 1, 0));
  if (b < 0) return;
  while (b >= 1 && m_model.GetBlock(b - 1)->Kind == TRACE_BLOCK_CONTINUED) --b;
  const TRACE_BLOCK* block = m_model.GetBlock(b);
  if (!block || block->FuncBlocks.empty()) return;
  const I64 f = block->FirstFuncBlock;
  const FUNC_BLOCK* fb = m_model.GetFuncBlockAt(f);
  SelectAndShow({f, fb && fb->Expanded ? 0 : -1, 0}, RowsInView() / 2);
}

// An index without an item leaves cursor and view alone. The function block is expanded before the
// selection, as a row of a collapsed block could not be shown.
void CInstTraceWindow::GotoItemAtIndex(I64 inst) {
  const TRIPLE item = ItemOfInstIndex(inst);
  if (item.IsNone()) return;
  ExpandFuncBlock(item.FuncBlock, false);
  SelectAndShow(item, RowsInView() / 2);
}

void CInstTraceWindow::OnActionExpandAllTriggered() { ExpandAll(); }
void CInstTraceWindow::OnActionCollapseAllTriggered() { CollapseAll(); }

// ---- time references
// ---------------------------------------------------------------------------------------- A reference is the
// time of a store entry (window instruction - 1), the index the rows' timestamps are read by, so that "** REF
// **" shows on the row it was toggled on.

void CInstTraceWindow::OnActionToggleTimeRefTriggered() {
  const TRIPLE& c = m_model.m_cursor;
  if (!c.IsInstRow()) return;
  const I64 inst = ItemInstIndex(c, true);
  if (inst < 1) return;  // the current-PC row has no trace time
  // The reference is stored as a time, not as a row. Row index 5 reads store entry 4, because
  // index 0 is the current-PC row, which has no entry.
  ITrace_ToggleTimeRef(ITrace_PosToTimePs(nullptr, static_cast<double>(inst - 1)), 0);
  emit TimeReferencesChanged();
  // Set before Repaint, as the comparison in PAINT_STATE knows the number of references but not
  // their times.
  m_viewDirty = true;
  UpdateActions();
  Repaint();
}

// Emptying the list is only a matter of its count. The list is global and not part of this window,
// hence the signal to others that show it.
void CInstTraceWindow::OnActionClearAllTimeRefs() {
  ITraceTimeRefs.Count = 0;
  emit TimeReferencesChanged();
  m_viewDirty = true;
  UpdateActions();
  Repaint();
}

void CInstTraceWindow::OnActionGotoTimeRefTriggered() {
  const I64 inst = ItemInstIndex(m_model.m_cursor, true);
  if (inst < 0) return;
  // The cursor's time is the starting point of the search. The current-PC row has no time of its
  // own and uses store entry 0.
  const int i =
      ITrace_FindTimeRef(ITrace_PosToTimePs(nullptr, static_cast<double>(std::max<I64>(inst - 1, 0))));
  if (i < 0) return;
  // The way back from time to row: position 4.0 is store entry 4 and so window index 5, the row
  // the reference was toggled on. Rounding absorbs small errors of the conversion, where
  // truncation could land one row off.
  const double position = ITrace_TimePsToPos(static_cast<I64>(ITraceTimeRefs.pItems[i]));
  GotoItemAtIndex(std::llround(position) + 1);
}

// ---- preferences
// --------------------------------------------------------------------------------------------

void CInstTraceWindow::OnActionShowInstEncodingsTriggered() {
  // Qt has already flipped the check mark when triggered() arrives, so isChecked() is the new
  // state.
  App_EditPreference(PREF_SHOW_ENCODINGS_ITRACE, ui.actionITraceShowInstEnc->isChecked() ? 1 : 0, true, true);
  // PAINT_STATE has no field for this preference, so the change is recorded by the flag.
  m_viewDirty = true;
  Repaint();
}

void CInstTraceWindow::OnActionSetSyncWithCodeTriggered() {
  App_EditPreference(PREF_TRACE_SYNC_WITH_CODE, ui.actionITraceSetSyncWithCode->isChecked() ? 1 : 0, true,
                     true);
}

// The format travels in the action's data, put there by FillContextMenu; without an action format
// 0 is stored.
void CInstTraceWindow::OnActionTimestampFormatTriggered(QAction* action) {
  App_EditPreference(PREF_TIMESTAMP_FORMAT, action ? action->data().toLongLong() : 0, true, true);
  m_viewDirty = true;
  Repaint();
}

// The find keys search with the find dialog's options without showing it.
void CInstTraceWindow::OnActionFindNextTriggered() {
  CFindInTraceDialog::GetInstance()->OnButtonFindNextClicked();
}
void CInstTraceWindow::OnActionFindPreviousTriggered() {
  CFindInTraceDialog::GetInstance()->OnButtonFindPrevClicked();
}
void CInstTraceWindow::OnActionFindNextUnderCursorTriggered() { CFindInTraceDialog::FindNextUnderCursor(); }

// ---- the read loop
// ------------------------------------------------------------------------------------------

void CInstTraceWindow::Update(U64 NewPC, U8 StatusPC) {
  // A new stop of the target makes reads worthwhile again, whatever the last series of reads ended
  // with, and the short period lets them begin at once.
  m_emptyReadCount = 0;
  if (m_updateTimer->interval() != kUpdateMs) m_updateTimer->setInterval(kUpdateMs);
  // Only the read loop ends an update: without trace running there is none to wait for.
  m_updating = m_updateTimer->isActive();
}

bool CInstTraceWindow::IsUpdating() { return m_updating; }

// Each tick does three things: it asks for more trace while the target is halted, repaints if
// something changed, and picks its own next period. Update starts a round of reading, and the
// check here ends it by clearing m_updating.
void CInstTraceWindow::OnUpdateTimerTimeout() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now - g_lastUpdateCheck > 5) {
    CDevice* device = CDevice::GetInstance();
    const I64 maxInsts = App_GetSysVarValue(VAR_TRACE_MAX_INST_CNT, 0);
    // At a count of 0 another read is always wanted. At 1 or 2 it is wanted only while the count
    // to the next block is below the configured maximum, and from 3 on no longer, so the loop ends
    // even if the maximum is never reached.
    const bool more =
        m_emptyReadCount == 0 ||
        (m_emptyReadCount < 3 && static_cast<I64>(ITrace_GetInstCountToNextBlock(0)) < maxInsts);
    if (device->IsConnected() && device->IsSimpleTraceStarted() && device->IsHaltedFlag() && more)
      ScheduleTraceRead();
    else
      m_updating = false;
    g_lastUpdateCheck = now;
  }
  const bool shown = IsVisible();
  if (IsRepaintNeeded()) Repaint();
  if (m_model.GetInstCount() > 0 && shown) {
    // Started only when idle: start() on a running timer begins its period afresh, and calls every
    // 5 ms would keep putting the blink off.
    if (!m_caretTimer->isActive()) m_caretTimer->start();
  } else {
    m_caretTimer->stop();
  }
  const CDevice* device = CDevice::GetInstance();
  // Halted with the halt's trace read, nothing comes before the next halt, step or resume, which set the
  // short period again: an idle window wakes a few times a second, not 200.
  const bool closedRunning = !shown && device->IsConnected() && !device->IsHaltedFlag();
  // While m_updating is set the short period stays, so that the halt's trace is read quickly.
  const bool haltedRead = device->IsConnected() && device->IsHaltedFlag() && !m_updating;
  const int period = closedRunning || haltedRead ? kClosedRunningUpdateMs : kUpdateMs;
  // Changing the interval of a running timer restarts it, so it is touched only when the period
  // really differs.
  if (m_updateTimer->interval() != period) m_updateTimer->setInterval(period);
}

// Queues one read job with its buffers. The data arrives later in OnDeviceReadInstTraceDone;
// nothing is waited for here, which keeps the GUI thread free.
void CInstTraceWindow::ScheduleTraceRead() {
  CDevice* device = CDevice::GetInstance();
  // One read in the queue at a time.
  if (device->FindQueuedJob(JT_READ_SIMPLE_TRACE, 1, 0) >= 0) return;
  DEVICE_JOB job;
  // Parameters not set below stay zero, including the timestamp buffer when none is asked for.
  std::memset(&job, 0, sizeof job);
  job.type = JT_READ_SIMPLE_TRACE;
  job.input1 = kReadCount;
  if (CDevice::AllocJobParam(&job, 0, kReadCount * sizeof(U64)) != 0) return;
  // The timestamp buffer is allocated inside the condition, so only with timestamps enabled and
  // ETM as the source. The branch is entered only if that allocation fails.
  if (App_GetSysVarValue(VAR_TRACE_TIMESTAMPS_ENABLED, 0) != 0 && TraceSource() == TRACE_SOURCE_ETM &&
      CDevice::AllocJobParam(&job, 1, kReadCount * kTimestampRecordSize) != 0) {
    // The job was not handed over, so the program counter buffer allocated above has to be
    // released here.
    device->FreeJob(&job);
    return;
  }
  // A refused job frees its buffers; the next tick tries again.
  device->ScheduleJob(&job, 3);
}

void CInstTraceWindow::OnCursorBlinkTimeout() {
  m_caretVisible = !m_caretVisible;
  Repaint();
}

// The update timer runs exactly from here to the stop notification below. Update relies on this
// when it takes an active timer as the sign that trace runs.
void CInstTraceWindow::OnDeviceStartInstTraceDone() {
  CWindow::OnDeviceStartInstTraceDone();
  m_updateTimer->start();
}

void CInstTraceWindow::OnDeviceStopInstTraceDone() {
  CWindow::OnDeviceStopInstTraceDone();
  m_updateTimer->stop();
}

void CInstTraceWindow::OnDeviceStartInstTraceFailed() {
  CWindow::OnDeviceStartInstTraceFailed();
  if (g_startFailureLogged) return;
  g_startFailureLogged = true;
  Log_Error(QStringLiteral("Instruction trace could not be started: ") +
            QString::fromUtf8(CDevice::GetInstance()->GetErrorMsg(DEVICE_ERR_SIMPLE_TRACE)));
}

void CInstTraceWindow::OnDeviceStartSimpleInstTraceFailed(int flag, int value) {
  CWindow::OnDeviceStartSimpleInstTraceFailed(flag, value);
  emit ContentChanged();
}

// ---- empty window
// -------------------------------------------------------------------------------------------

bool CInstTraceWindow::IsEmpty() { return !(IsSourceSupported() && m_model.GetBlockCount() > 0); }

// Tells three cases apart: a source that is neither ETM nor ETB, one the probe does not support,
// and a usable source that has delivered nothing yet.
QString CInstTraceWindow::GetEmptyWindowText(DEBUG_STATES State) {
  if (!IsPinsOrBuffer()) return QStringLiteral("Instruction trace disabled");
  return IsSourceSupported()
             ? QStringLiteral("No data")
             : QStringLiteral("Instruction trace disabled\nConfigured trace source not supported");
}

// Offers the button only where the settings can help. With a usable source the text is empty, as
// there is only data to wait for.
QString CInstTraceWindow::GetEmptyWindowButtonText(DEBUG_STATES State) {
  return IsPinsOrBuffer() && IsSourceSupported() ? QString() : QStringLiteral("Configure Trace");
}

void CInstTraceWindow::OnEmptyWindowButtonClicked() {
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Tools.TraceSettings")));
}

// ---- other window operations
// --------------------------------------------------------------------------------

void CInstTraceWindow::OnDebugSnapshotLoaded() {
  // ProcessTraceBuffer builds on an empty model, so the old one has to go first.
  Clear();
  ProcessTraceBuffer();
}

void CInstTraceWindow::OnInstCacheUpdated() {
  Clear();
  ProcessTraceBuffer();
}

void CInstTraceWindow::OnFocusChanged(bool HasFocus) {
  if (HasFocus) {
    const TRIPLE& c = m_model.m_cursor;
    // A header or a missing cursor is reported as all ones, the value that also stands for no
    // valid program counter.
    emit InstSelected(c.IsInstRow() ? GetInstAddr(ItemInstIndex(c, true)) : ~0ull);
  }
  UpdateActions();
  CWindow::OnFocusChanged(HasFocus);
}

// The extents depend on the canvas size, so they follow after the base class has handled the new
// one.
void CInstTraceWindow::OnSizeChanged(int w, int h) {
  CWindow::OnSizeChanged(w, h);
  UpdateScrollExtents();
}

// A negative index means no selection and only repaints. Any other index moves the cursor to its
// row, unless it is there already: jumping again would recentre the view under the user after each
// click on a row.
void CInstTraceWindow::OnBacktraceSelectionChanged(I64 InstIdx) {
  if (InstIdx < 0) {
    m_viewDirty = true;
    Repaint();
    return;
  }
  // The echo of the window's own selection.
  if (m_model.m_cursor.IsInstRow() && ItemInstIndex(m_model.m_cursor, true) == InstIdx) return;
  GotoItemAtIndex(InstIdx);
}

// ---- context menu
// -------------------------------------------------------------------------------------------

void CInstTraceWindow::ShowContextMenu(QPoint Pos) {
  // Pos is in window coordinates. It is mapped to the canvas for the test only and handed on
  // unchanged, as OnContextMenuRequested maps it from the window.
  if (m_canvas->contentsRect().contains(m_canvas->mapFrom(this, Pos))) OnContextMenuRequested(Pos);
}

// A menu opened by key appears at the cursor's item, 10 pixels in from its left edge and at half
// its height. With the mouse, or when the item has no visible rectangle, the event's own position
// is used.
QPoint CInstTraceWindow::GetContextMenuPos(QContextMenuEvent* pEvent) {
  const QRect r = GetItemRect(m_model.m_cursor);
  if (pEvent && pEvent->reason() != QContextMenuEvent::Mouse && !r.isEmpty())
    return m_canvas->mapTo(this, QPoint(r.left() + 10, r.center().y()));
  return pEvent ? mapFromGlobal(pEvent->globalPos()) : QPoint();
}

void CInstTraceWindow::FillContextMenu(QMenu* menu) {
  // Leaves out commands that have no action, so the menu never gets a null entry.
  const auto command = [menu](int id) {
    if (QAction* a = CmdTable_GetAction(id)) menu->addAction(a);
  };
  if (HasSelection()) command(19);
  AddMenuSection(menu, QString());
  for (int id : {374, 388, 392, 373, 377, 387, 391}) command(id);
  AddMenuSection(menu, QString());
  command(173);
  command(176);
  AddMenuSection(menu, QString());
  menu->addAction(ui.actionITraceToggleTimeRef);
  menu->addAction(ui.actionITraceClearTimeRefs);
  menu->addAction(ui.actionITraceGotoTimeRef);
  AddMenuSection(menu, QString());
  menu->addAction(ui.actionITraceGotoFuncTop);
  menu->addAction(ui.actionITraceGotoFuncBottom);
  menu->addAction(ui.actionITraceGotoBlockTop);
  menu->addAction(ui.actionITraceGotoBlockBottom);
  AddMenuSection(menu, QString());
  menu->addAction(ui.actionITraceExpandAll);
  menu->addAction(ui.actionITraceCollapseAll);
  AddMenuSection(menu, QString());
  menu->addAction(ui.actionITraceShowInstEnc);
  menu->addAction(ui.actionITraceSetSyncWithCode);
  // The trace buffer counts instructions only: one format, no choice.
  const QList<I64> formats =
      TraceSource() == TRACE_SOURCE_ETB
          ? QList<I64>{TIMESTAMP_FORMAT_INST_CNT}
          : QList<I64>{TIMESTAMP_FORMAT_INST_CNT, TIMESTAMP_FORMAT_CYCLES, TIMESTAMP_FORMAT_TIME};
  if (formats.size() >= 2) {
    // A child of the menu, so it is deleted together with it.
    auto* sub = new QMenu(QStringLiteral("Ti&mestamps"), menu);
    sub->setObjectName(QStringLiteral("menuTimestamps"));
    const SYS_VAR_INFO* info = SysVar_GetInfo(PREF_TIMESTAMP_FORMAT);
    const I64 current = App_GetSysVarValue(PREF_TIMESTAMP_FORMAT, TIMESTAMP_FORMAT_INST_CNT);
    for (I64 value : formats) {
      // Without a description of the variable the plain number serves as the entry's text.
      QAction* a = sub->addAction(info ? SysVar_FormatValue(info, value) : QString::number(value));
      a->setCheckable(true);
      a->setChecked(value == current);
      a->setData(QVariant::fromValue<qlonglong>(value));
    }
    // QMenu reports any of its entries through this one signal, so the slot learns the chosen
    // format from the action it is given.
    connect(sub, &QMenu::triggered, this, &CInstTraceWindow::OnActionTimestampFormatTriggered);
    menu->addMenu(sub);
  }
  AddMenuSection(menu, QString());
  command(82);
  command(30);
  menu->addAction(GetForm()->actionWinExport);
}

void CInstTraceWindow::OnContextMenuRequested(QPoint Pos) {
  if (IsEmpty()) return;
  // Must come before the menu is filled and shown, so that its check marks and hidden entries
  // match the current preferences and references.
  UpdateActions();
  auto* menu = new CPopupMenu(this);
  menu->setObjectName(QStringLiteral("menuInstTrace"));
  FillContextMenu(menu);
  CPopupMenu::ExecAt(menu, mapToGlobal(Pos));
  // Takes the timestamp submenu along but not the shared actions, which belong to the window or
  // the command table.
  delete menu;
}

// ---- export
// -------------------------------------------------------------------------------------------------

void CInstTraceWindow::OnActionExportTriggered() {
  auto* dialog = new CInstTraceExportDialog(Util_GetMainWindowWidget());
  dialog->GetCountEdit()->setText(
      Util_FormatUInt64Grouped(static_cast<U64>(m_model.GetInstCount()), true, false));
  if (dialog->exec() == QDialog::Accepted) {
    U64 count = CInstTraceExportDialog::ParseCount(dialog->GetCountEdit()->text());
    // A count of 0 becomes the configured maximum, with negative values held at 0. If that is 0
    // too, ExportTrace takes it as all instructions of the model.
    if (count == 0) count = static_cast<U64>(std::max<I64>(App_GetSysVarValue(VAR_TRACE_MAX_INST_CNT, 0), 0));
    // Goes through the command rather than calling ExportTrace, so the dialog and a typed command
    // take the same path.
    CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Export.Trace")), dialog->GetFilePath(),
                            QString::number(count));
  }
  delete dialog;
}

bool CInstTraceWindow::ExportTrace(const QString& path, U64 maxCount) {
  if (maxCount == 0 && m_model.GetInstCount() > 0) maxCount = static_cast<U64>(m_model.GetInstCount());
  // An empty path asks for the in-memory file and is therefore not checked. The test comes before
  // the wait cursor is set, so this return has nothing to restore.
  if (!path.isEmpty() && !CInstTraceExportDialog::IsValidPath(path)) return false;
  // Never shown: the dialog serves only as the holder of the export's settings and as the CSV
  // writer.
  CInstTraceExportDialog dialog(Util_GetMainWindowWidget());
  dialog.SetSource(&m_model, GetCurrentPC(), maxCount);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // One walk of the program image caches every instruction text the rows read.
  for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i)
    if (const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i))
      Core::ListInstAddrs(s->VirtAddr, s->VirtAddr + s->FileSize, 0, nullptr);
  const int result = dialog.WriteCsv(path);
  // Qt keeps override cursors on a stack, so each set needs its restore; a return added in between
  // would leave the wait cursor on.
  QApplication::restoreOverrideCursor();
  return result >= 0;
}
