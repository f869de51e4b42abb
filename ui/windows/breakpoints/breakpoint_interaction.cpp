// The break and tracepoints window's reactions to the user and to the rest of the system: clicks and
// activation of its rows, selections made in other windows, its context menus, the "Set/Clear
// Breakpoint" dialog, drag and drop, the device events it listens to, the judgement of a breakpoint hit
// and the program-file, plug-in and system-variable notifications. Changes go through commands, so that
// each is echoed in the console and can be replayed.
#include <QAction>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "core/core_plugin_api.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/filter_header.h"
#include "ui/framework/tree_view.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/breakpoints/vector_catch_data_model.h"
#include "ui/windows/source/source_window.h"

CSrcLoc CBreakpointWindow::LastSelectedSrcLoc;

namespace {

CSymbol* (*g_symbolById)(U64) = nullptr;

int CommandId(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

void RunCommand(const char* name) {
  const int id = CommandId(name);
  if (id >= 0) CmdTable_ExecuteCommand(id);
}

CSrcLoc TracepointLoc(const TP& tp) {
  CSrcLoc loc;
  loc.FileNo = tp.SrcFile;
  loc.Line = tp.SrcLine;
  loc.Column = tp.SrcColumn;
  loc.Status = 0;
  return loc;
}

// A whole text read as a hexadecimal number, as the dialog decides between its address and source forms.
bool IsHexText(const QString& text) {
  bool ok = false;
  text.trimmed().toULongLong(&ok, 16);
  return ok;
}

U64 ResolveDialogInput(const QString& text) {
  if (text.isEmpty()) return ~0ull;
  U64 address = ~0ull;
  CExpression x(text);
  if (x.GetStatus() == 0 && x.Evaluate(CSrcLoc()) >= 0) address = x.GetResultSymbol().GetAddress();
  if (address == ~0ull) {
    QMutexLocker lock(&ELFW_Lock);
    int status = -1;
    const ELFW_ADDR_RANGE range = ELFW_ResolveAddrText(text, &status);
    address = status < 0 ? ~0ull : range.first;
  }
  return address;
}

}  // namespace

void CBreakpointWindow::SetSymbolByIdLookup(CSymbol* (*lookup)(U64 id)) { g_symbolById = lookup; }
CSymbol* (*CBreakpointWindow::GetSymbolByIdLookup())(U64) { return g_symbolById; }

// ---- clicks and activation ----

void CBreakpointWindow::OnItemClicked(QModelIndex index) {
  if (!BreakpointsModel || !HasFocus()) return;
  const QModelIndex source = MapToSourceIndex(index);
  if (IsSet(BreakpointsModel->GetBreakpointAt(source)))
    OnItemClickedBP(source);
  else if (IsSet(BreakpointsModel->GetDataBreakpointAt(source)))
    OnItemClickedWP(source);
  else if (IsSet(BreakpointsModel->GetTracepointAt(source)))
    OnItemClickedTP(source);
}

void CBreakpointWindow::OnItemClickedBP(QModelIndex index) {
  const CBreakpoint bp = BreakpointsModel->GetBreakpointAt(index);
  if (IsSet(bp)) {
    if (bp.SrcLoc.IsValid()) {
      if (ELFW_SrcLocHasCode(bp.SrcLoc)) emit InstSelected(ELFW_GetSrcLocAddr(bp.SrcLoc));
      emit SrcLocSelected(bp.SrcLoc, 0);
    } else {
      if (ELFW_HasSrcLocAt(bp.Address)) emit SrcLocSelected(ELFW_GetSrcLocAt(bp.Address), 0);
      emit InstSelected(bp.Address);
    }
    CurrentDataBreakpoint = CWatchpoint();
    CurrentTracepoint = TP_Empty();
    CurrentBreakpoint = bp;
  }
  UpdateActions();
}

void CBreakpointWindow::OnItemClickedWP(QModelIndex index) {
  const CWatchpoint wp = BreakpointsModel->GetDataBreakpointAt(index);
  if (IsSet(wp)) {
    emit InstSelected(wp.Addr);
    const QString symbol = wp.GetSymbolName();
    if (!symbol.isEmpty()) emit SrcLocSelected(CSrcLoc::FromText(symbol, true), 0);
    CurrentBreakpoint = CBreakpoint();
    CurrentTracepoint = TP_Empty();
    CurrentDataBreakpoint = wp;
  }
  UpdateActions();
}

void CBreakpointWindow::OnItemClickedTP(QModelIndex index) {
  const TP tp = BreakpointsModel->GetTracepointAt(index);
  if (IsSet(tp)) {
    const CSrcLoc loc = TracepointLoc(tp);
    if (loc.IsValid()) emit SrcLocSelected(loc, 0);
    emit InstSelected(tp.Address);
    CurrentDataBreakpoint = CWatchpoint();
    CurrentBreakpoint = CBreakpoint();
    CurrentTracepoint = tp;
  }
  UpdateActions();
}

void CBreakpointWindow::OnItemActivated(QModelIndex index) {
  if (!BreakpointsModel || !HasFocus()) return;
  const QModelIndex source = MapToSourceIndex(index);
  if (IsSet(BreakpointsModel->GetBreakpointAt(source)))
    OnItemActivatedBP(source);
  else if (IsSet(BreakpointsModel->GetDataBreakpointAt(source)))
    OnItemActivatedWP(source);
  else if (IsSet(BreakpointsModel->GetTracepointAt(source)))
    OnItemActivatedTP(source);
}

void CBreakpointWindow::OnViewKeyPressed(QKeyEvent* event) {
  // Delete clears the current item of the list, as the Clear entry of its menu does.
  QTreeView* view = GetTreeView();
  if (event && event->keyCombination() == QKeyCombination(Qt::Key_Delete) && view && view->hasFocus()) {
    OnItemClicked(view->currentIndex());
    for (QAction* clear :
         {ui.actionBPClear, ui.actionBPClearWP, ui.actionBPClearStartTP, ui.actionBPClearStopTP}) {
      if (!clear->isVisible() || !clear->isEnabled()) continue;
      clear->trigger();
      return;
    }
  }
  CModelViewWindow::OnViewKeyPressed(event);
}

// A double click on the check box toggles it; it shows nothing.
static bool IsCheckCell(const QModelIndex& index) {
  return !index.isValid() || index.data(Qt::CheckStateRole).isValid();
}

void CBreakpointWindow::OnItemActivatedBP(QModelIndex index) {
  if (IsCheckCell(index)) return;
  const CBreakpoint bp = BreakpointsModel->GetBreakpointAt(index);
  if (bp.SrcLoc.IsValid())
    RunCommand("Show.Source");
  else if (bp.Address != ~0ull)
    RunCommand("Show.Disassembly");
}

void CBreakpointWindow::OnItemActivatedWP(QModelIndex) { RunCommand("Show.Source"); }

void CBreakpointWindow::OnItemActivatedTP(QModelIndex index) {
  if (IsCheckCell(index)) return;
  const TP tp = BreakpointsModel->GetTracepointAt(index);
  RunCommand(TracepointLoc(tp).IsValid() ? "Show.Source" : "Show.Disassembly");
}

// ---- selections from other windows ----

void CBreakpointWindow::OnSrcLocSelected(CSrcLoc loc, int) {
  LastSelectedSrcLoc = loc;
  const bool modified =
      CSourceWindow::Exists() && CSourceWindow::GetInstance()->IsDocumentModified(loc.FileNo);
  if (!ELFW_SrcLocHasCode(loc) && !modified) loc = GetNextCodeLine(loc);
  SelectSrcLoc(loc);
  SelectionFromWindow = sender() == this ? 1 : 0;
  UpdateActionTexts();
  UpdateActions();
}

void CBreakpointWindow::OnInstSelected(U64 address) {
  SelectAddress(address);
  SelectionFromWindow = sender() == this ? 1 : 0;
  UpdateActionTexts();
  UpdateActions();
}

void CBreakpointWindow::OnSymbolSelected(U64 id) {
  QString text;
  if (CSymbol* node = g_symbolById ? g_symbolById(id) : nullptr) {
    text = node->GetExpression();
  } else {
    const QList<ELF_SYM_HANDLE> found = ELFW_FindSymbolsAtAddr(id, true, true, true);
    if (!found.isEmpty()) text = ELFW_GetQualifiedSymbolName(found.first(), false);
  }
  SelectSymbol(text);
  SelectionFromWindow = sender() == this ? 1 : 0;
  UpdateActionTexts();
  UpdateActions();
}

// ---- context menus ----

QList<QAction*> CBreakpointWindow::ContextMenuActions(bool withCurrentItem) {
  QList<QAction*> out;
  if (withCurrentItem) {
    out << ui.actionBPSet << ui.actionBPClear << ui.actionBPEnable << ui.actionBPDisable
        << ui.actionBPEditDialog << ui.actionBPClearWP << ui.actionBPEnableWP << ui.actionBPDisableWP
        << ui.actionBPEditDialogWP << ui.actionBPSetStartTP << ui.actionBPClearStartTP
        << ui.actionBPEnableStartTP << ui.actionBPDisableStartTP << ui.actionBPSetStopTP
        << ui.actionBPClearStopTP << ui.actionBPEnableStopTP << ui.actionBPDisableStopTP << nullptr;
    for (const char* name : {"Show.Source", "Show.Disassembly"}) {
      const int id = CommandId(name);
      if (QAction* a = id >= 0 ? CmdTable_GetAction(id) : nullptr) out << a;
    }
  }
  out << nullptr << ui.actionBPSetDialog << ui.actionBPSetDialogWP << ui.actionBPSetDialogTP
      << ui.actionBPEnableAll << ui.actionBPDisableAll << GetForm()->actionWinClear;
  return out;
}

void CBreakpointWindow::OnContextMenuRequested(QPoint pos) {
  CTreeView* view = GetTreeView();
  if (!view || !view->hasFocus()) return;
  CPopupMenu menu(this);
  SelectionFromWindow = 1;
  UpdateActionTexts();
  UpdateActions();
  for (QAction* a : ContextMenuActions(view->currentIndex().isValid())) {
    if (!a)
      CWindow::AddMenuSection(&menu, QString());
    else if (a->isVisible())
      menu.addAction(a);
  }
  AddHeaderActionsToMenu(&menu);
  if (menu.actions().isEmpty()) return;
  CPopupMenu::ExecAt(&menu, view->viewport()->mapToGlobal(pos));
}

void CBreakpointWindow::ShowContextMenu(QPoint pos) {
  CTreeView* view = GetTreeView();
  if (!view || view->IsEditing()) return;
  const struct {
    QWidget* Area;
    int Kind;
  } areas[] = {{view->header(), 0},
               {IsVectorCatchPaneShown() ? m_vectorCatchView->header() : nullptr, 1},
               {view->viewport(), 2}};
  for (const auto& a : areas) {
    if (!a.Area || !a.Area->isVisible()) continue;
    const QPoint local = a.Area->mapFrom(this, pos);
    if (!a.Area->rect().contains(local)) continue;
    if (a.Kind == 0)
      OnHeaderContextMenuRequested(local);
    else if (a.Kind == 1)
      OnHeaderContextMenuVectorCatchRequested(local);
    else
      OnContextMenuRequested(local);
    return;
  }
}

void CBreakpointWindow::OnHeaderContextMenuVectorCatchRequested(QPoint pos) {
  UpdateActions();
  CPopupMenu menu(this);
  menu.addAction(ui.actionBPClearAllVC);
  AddHeaderActionsToMenu(&menu);
  CPopupMenu::ExecAt(&menu, m_vectorCatchView->header()->mapToGlobal(pos));
}

QList<QAction*> CBreakpointWindow::GetHeaderMenuActions() {
  QList<QAction*> out;
  out << AddHeaderMenuSeparator();
  if (SysVar_GetValue(SysVar_GetInfo(PREF_FILTER_BARS_DISABLED)) == 0 && actionToggleFilterBar)
    out << actionToggleFilterBar;
  out << ui.actionBPToggleViewVC << AddHeaderMenuSeparator() << GetForm()->actionWinExport;
  return out;
}

// ---- the "Set/Clear Breakpoint" dialog ----

QString CBreakpointWindow::DialogButtonTextFor(U64 address) const {
  return GetAddressBreakpoint(address).State != BP_STATE_OFF ? QStringLiteral("Clear")
                                                             : QStringLiteral("Set");
}

QString CBreakpointWindow::DialogCommandFor(const QString& text, U64 address) const {
  const bool hex = IsHexText(text);
  if (GetAddressBreakpoint(address).State != BP_STATE_OFF)
    return hex ? QStringLiteral("Break.Clear") : QStringLiteral("Break.ClearOnSrc");
  return hex ? QStringLiteral("Break.Set") : QStringLiteral("Break.SetOnSrc");
}

void CBreakpointWindow::OnInputDialogValueChanged(QString text) {
  auto* dialog = qobject_cast<CInputDialog*>(sender());
  if (!dialog) return;
  QPushButton* ok = dialog->GetButtonBox() ? dialog->GetButtonBox()->button(QDialogButtonBox::Ok) : nullptr;
  if (!ok) return;
  const U64 address = ResolveAddressInput(text);
  ok->setEnabled(address != ~0ull);
  ok->setText(DialogButtonTextFor(address));
}

void CBreakpointWindow::OnActionSetDialogTriggeredBP() {
  auto* dialog = new CInputDialog(this);
  connect(dialog, &CInputDialog::TextValueChanged, this, &CBreakpointWindow::OnInputDialogValueChanged);
  Util_SetTitleFromActionText(dialog, ui.actionBPSetDialog->text());
  dialog->GetLabel()->setText(QStringLiteral("Location:"));
  dialog->GetLineEdit()->setText(LastDialogInput);
  dialog->GetFrameTextEdit()->show();
  dialog->GetTextEdit()->setReadOnly(true);
  dialog->GetTextEdit()->setPlainText(
      QStringLiteral("Address:      \t\te.g.  0x80000000\nSource Line:  \t\te.g.  main.cpp:20\nSymbol Name:  "
                     "\te.g.  main\n"));
  dialog->setWindowIcon(Util_GetIcon(QStringLiteral("breakpoint-16-plus-saturate.png")));
  // The OK button follows the preset text from the start.
  emit dialog->TextValueChanged(LastDialogInput);
  const QString text = dialog->GetText();
  disconnect(dialog, nullptr, this, nullptr);
  delete dialog;
  const U64 address = ResolveDialogInput(text);
  if (address == ~0ull) return;
  LastDialogInput = text;
  emit InstSelected(address);
  const int id = CmdTable_FindCommandId(DialogCommandFor(text, address));
  if (id >= 0) CmdTable_ExecuteCommand(id, text);
}

// ---- drag and drop ----

void CBreakpointWindow::OnDragEnter(QDragEnterEvent* event) {
  CTreeView* view = GetTreeView();
  const QMimeData* data = event->mimeData();
  if (!data || !view || view->dragDropMode() == QAbstractItemView::NoDragDrop) return;
  if (data->hasFormat(QStringLiteral("text/plain")) || data->hasFormat(QStringLiteral(".symbol")))
    event->acceptProposedAction();
}

void CBreakpointWindow::OnDragDrop(QDropEvent* event) {
  CTreeView* view = GetTreeView();
  const QMimeData* data = event ? event->mimeData() : nullptr;
  if (!data || !view) return;
  const auto mode = view->dragDropMode();
  if (mode != QAbstractItemView::DropOnly && mode != QAbstractItemView::DragDrop) return;
  if (!data->hasText()) return;
  const QString text = data->text();
  CExpression x(text);
  const bool symbol =
      x.GetStatus() == 0 && x.Evaluate(CSrcLoc()) >= 0 && x.GetResultSymbol().GetHandle() != 0;
  const int id = CommandId(symbol ? "Break.SetOnSymbol" : "Break.SetOnSrc");
  if (id < 0) return;
  if (symbol)
    CmdTable_SetActionArgVariants(id, text, 2, 0);
  else
    CmdTable_SetActionArgVariants(id, text);
  CmdTable_TriggerCommand(id);
}

void CBreakpointWindow::OnFloatingStateChanged(bool floating) {
  if (CDockWindow* dock = GetDock())
    dock->setWindowTitle(floating ? QStringLiteral("Break & Tracepoints")
                                  : QStringLiteral("Break && Tracepoints"));
}

// ---- device events ----

void CBreakpointWindow::RepostEverything() {
  PostAllBreakpoints();
  if (!DataBreakpointsHeld) PostAllDataBreakpoints();
  PostAllTracepoints();
  RewriteVectorCatch();
}

void CBreakpointWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
  if (mode == CM_ATTACH || mode == CM_ATTACH_HALT) {
    RepostEverything();
  } else if (mode == CM_DOWNLOAD_RESET) {
    DataBreakpointsHeld = true;
    if (!CProject::Instance()->GetFilePath().isEmpty())
      RepostAfterDownload = 1;
    else
      RepostEverything();
  }
  Repaint();
  UpdateActions();
}

void CBreakpointWindow::OnDeviceDisconnectDone() {
  DataBreakpointsHeld = false;
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_RESET_BPS;
  CDevice::GetInstance()->ScheduleJob(&job, 3);
  Refresh();
  ClearRequestStates();
  if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT)) Clear();
  Repaint();
  UpdateActions();
}

void CBreakpointWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  // A start-up that never reaches its end (a program that fails before it) is stopped by the user, who
  // then looks for the fault with every breakpoint armed.
  if (reason == HR_HALT) ArmHeldDataBreakpoints();
  Refresh();
  CModelViewWindow::OnDeviceHaltDone(pc, reason);
}

void CBreakpointWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
  CWindow::OnDeviceHaltDone(pc, HR_HALT);
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_RESET_BPS;
  CDevice::GetInstance()->ScheduleJob(&job, 3);
  RewriteVectorCatch();
  UpdateActions();
}

void CBreakpointWindow::OnStartupComplete(U64 pc) {
  ArmHeldDataBreakpoints();
  CModelViewWindow::OnStartupComplete(pc);
}

void CBreakpointWindow::ArmHeldDataBreakpoints() {
  if (!DataBreakpointsHeld) return;
  DataBreakpointsHeld = false;
  // Queued before the job that resumes a target stopped at the start-up's end, so they are armed when it
  // runs on.
  PostAllDataBreakpoints();
}

bool CBreakpointWindow::JudgeBreakpointHit(U64 address) {
  CBreakpoint bp = GetAddressBreakpoint(address);
  if (!IsSet(bp) || bp.State != BP_STATE_ON) return true;
  ELFW_SetScopePC(address);
  // The condition may name locals: the innermost frame is taken from the halt being judged, whatever
  // the call-stack service held from the previous one.
  CCallStack::GetInstance()->InitTopFrame(nullptr);
  bp.HitCount = CDevice::GetInstance()->BpListGetByAddr(address).HitCount;
  const bool halt = bp.PassesSkipAndTaskFilter();
  // The record keeps what judging learnt (the value a trigger-on-change condition compares with).
  BreakpointsModel->UpdateAddressBreakpoint(bp);
  return halt;
}

void CBreakpointWindow::OnDeviceEvalBPCondition(U64 address) {
  const bool halt = JudgeBreakpointHit(address);
  // One store: the probe thread polls the word and must never see the address without its answer bit.
  CDevice::GetInstance()->SetPendingBPConditionAnswer((address & ~1ull) | (halt ? 1ull : 0ull));
}

// ---- program file, plug-in and system-variable notifications ----

void CBreakpointWindow::OnProgramFileOpened(QString path) {
  if (path == ProgramFilePath)
    ReapplyAll();
  else if (!ProgramFilePath.isEmpty())
    Clear();
  ProgramFilePath = path;
  CWindow::OnProgramFileOpened(path);
}

void CBreakpointWindow::OnProgramFileDownloaded(QString path) {
  if (path.isEmpty() || !RepostAfterDownload) return;
  RepostAfterDownload = 0;
  RepostEverything();
}

void CBreakpointWindow::OnPluginLoaded(QString, PLUGIN_TYPES type) {
  if (type != PLUGIN_TYPE_CORE_SUPPORT) return;
  CORE_VECTOR_CATCH_INFO info;
  memset(&info, 0, sizeof info);
  // A plug-in without catches has no mask to arm.
  if (CVectorCatchDataModel::QueryEntry(0, &info)) VectorCatchModel->WriteVectorCatch(info.InitialMask);
  ui.frameVectorCatch->hide();
  ui.frameVectorCatch->show();
}

void CBreakpointWindow::OnSysVarChanged(int id, I64 value) {
  if (id == VAR_BREAKPOINT_TYPE) SetAllBreakpointImpl(static_cast<BP_TYPES>(value));
}
