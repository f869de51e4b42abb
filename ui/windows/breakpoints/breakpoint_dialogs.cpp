// The breakpoint window's three dialogs run and applied: the breakpoint properties, the data breakpoint and
// the tracepoint dialog. Every accepted change goes out as Break or Trace commands, so it is echoed in the
// console and can be replayed.
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QRadioButton>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/line_table.h"
#include "foundation/conversions.h"
#include "script/script_const.h"
#include "target/device.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/breakpoints/breakpoint_dialog.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/tracepoint_dialog.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/breakpoints/watchpoint_dialog.h"

namespace {

int Command(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

QString MinimalHex(U64 value) { return Util_FormatHex(value, 0, true, false, false); }

QString TracepointLocationText(const TP& tp) {
  CSrcLoc loc;
  if (TP_GetSrcLoc(tp, &loc)) return loc.ToPathString();
  return Breakpoints_PathHex(tp.Address);
}

}  // namespace

void CBreakpointWindow::ShowBreakpointDialog() {
  auto* dialog = new CBreakpointDialog(Util_GetMainWindowWidget());
  dialog->SetBreakpoint(CurrentBreakpoint);
  dialog->exec();
  const CBreakpoint bp = dialog->GetBreakpoint();
  const int result = dialog->GetResultCode();
  delete dialog;
  if (result != 1) return;
  QString location;
  if (bp.SrcLoc.IsValid()) {
    if (!HasBreakpointAtSrcLoc(bp.SrcLoc, bp.State, bp.PermittedType))
      SetSrcBreakpoint(bp.SrcLoc, bp.State, bp.PermittedType);
    location = bp.SrcLoc.ToPathString();
  } else {
    if (!HasBreakpointAtAddr(bp.Address, bp.State, bp.PermittedType))
      PostSetBreakpoint(bp.Address, bp.State, bp.PermittedType);
    location = Breakpoints_PathHex(bp.Address);
  }
  const int edit = Command("Break.Edit");
  if (edit >= 0) {
    CmdTable_SetActionArgVariants(edit, location, bp.Condition, bp.TriggerOnChange != 0,
                                  static_cast<int>(bp.SkipCount), bp.TaskName, bp.ConsoleMsg, bp.PopupMsg);
    CmdTable_TriggerCommand(edit);
  }
  const int callback = Command("Break.SetCommand");
  if (!bp.ScriptCallback.isEmpty() && callback >= 0)
    CmdTable_ExecuteCommand(callback, location, bp.ScriptCallback);
  UpdateBreakpoint(bp);
}

void CBreakpointWindow::ShowDataBreakpointDialog(QWidget* parent, CWatchpoint& wp, int mode) {
  auto* dialog = new CWatchpointDialog(parent);
  dialog->SetWatchpoint(wp);
  dialog->SetMode(mode);
  dialog->exec();
  if (dialog->GetResultCode() == 1) {
    wp = dialog->GetWatchpoint();
    const bool manual = dialog->radioButtonManual->isChecked();
    const char* name = mode == 1 ? (manual ? "Break.EditOnData" : "Break.EditOnSymbol")
                                 : (manual ? "Break.SetOnData" : "Break.SetOnSymbol");
    const QString type = QString::fromLatin1(ScriptConst_AccessTypeName(wp.AccessType));
    const QString width = QString::fromLatin1(ScriptConst_AccessWidthName(wp.AccessSize));
    const int id = Command(name);
    if (id >= 0) {
      if (manual)
        CmdTable_ExecuteCommand(id, Breakpoints_PathHex(wp.Addr), Breakpoints_PathHex(wp.AddrMask), type,
                                width, MinimalHex(wp.MatchValue), MinimalHex(wp.ValueMask));
      else
        CmdTable_ExecuteCommand(id, wp.GetSymbolName(), type, width, MinimalHex(wp.MatchValue),
                                MinimalHex(wp.ValueMask));
    }
  }
  // Deleting the dialog writes its settings, whatever the outcome.
  delete dialog;
}

TP CBreakpointWindow::TracepointFromDialogText(U8 operation, const QString& text) {
  TP tp = TP_FromLocationText(operation, text);
  CSrcLoc loc;
  if (tp.Address != ~0ull || !TP_GetSrcLoc(tp, &loc)) return tp;
  CSrcLoc moved = GetNextCodeLine(loc);
  // A tracepoint is one address: a function's declaration line without code of its own stands for the
  // function's first line with code.
  for (int i = 0; i < 16 && moved.IsValid() && !ELFW_SrcLocHasCode(moved); ++i) {
    CSrcLoc below = moved;
    ++below.Line;
    moved = GetNextCodeLine(below);
  }
  if (!moved.IsValid()) return tp;
  tp.SrcFile = moved.FileNo;
  tp.SrcLine = moved.Line;
  tp.SrcColumn = 0;
  tp.Address = ELFW_GetSrcLocAddr(moved);
  return tp;
}

void CBreakpointWindow::OpenTracepointDialog(QWidget* parent) {
  auto* dialog = new CTracepointDialog(parent);
  connect(dialog->buttonBox, &QDialogButtonBox::clicked, dialog, &CTracepointDialog::OnButtonClicked);
  (CurrentTracepoint.Operation == TP_OP_START_TRACE ? dialog->radioButtonStart : dialog->radioButtonStop)
      ->setChecked(true);
  // Without a current tracepoint the field starts empty rather than with an all-ones address.
  if (TP_HasLocation(CurrentTracepoint))
    dialog->lineEditLocation->setText(TracepointLocationText(CurrentTracepoint));
  Util_CenterOnParent(dialog);
  dialog->exec();
  const U8 operation = dialog->radioButtonStart->isChecked() ? TP_OP_START_TRACE : TP_OP_STOP_TRACE;
  const QString typed = dialog->lineEditLocation->text().trimmed();
  const TP tp = TracepointFromDialogText(operation, typed);
  const int result = dialog->GetResultCode();
  delete dialog;
  if (result != 1 || tp.Address == ~0ull) return;
  // The commands get the location as the user typed it: their echo replays what the user did, and the
  // trace commands read it as the dialog did.
  const QString location = typed;
  LastDialogInput = TracepointLocationText(tp);
  emit InstSelected(tp.Address);
  const TP existing = CDevice::GetInstance()->TpListGetByAddr(tp.Address);
  if (existing.State != BP_STATE_OFF) {
    const int id = Command("Trace.ClearPoint");
    if (id >= 0) CmdTable_ExecuteCommand(id, location);
  } else {
    const int id = Command("Trace.SetPoint");
    if (id >= 0) CmdTable_ExecuteCommand(id, TP_OperationName(operation), location);
  }
}
