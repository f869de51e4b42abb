// The source window's part of line expansion: it disassembles what the editor asks to expand, lets the
// editor insert the inline rows, and follows the changed rows with its side bar and the caret.
#include "core/dasm_cache.h"
#include "core/inst_walk.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

void CSourceWindow::PrepareExpansionDisassembly() {
  for (U64 a : m_editor->GetPendingAddrs()) {
    if (Core::IsDisasmCached(a)) continue;
    // One walk over the function fills the cache for the function's other lines too.
    if (Core::DisassembleFunctionAt(a) >= 0 && Core::IsDisasmCached(a)) continue;
    Core::DisassembleInst(a);
  }
}

void CSourceWindow::OnLineExpansionRequested() {
  PrepareExpansionDisassembly();
  m_editor->PerformPendingExpansions();
  m_editor->ClearPendingExpansions();
  // An expanded line may now hold the selected back-trace instruction's own row.
  if (BacktraceHighlight_IsOn() && App_GetSysVarValue(PREF_TRACE_SYNC_WITH_CODE, 0) != 0 &&
      g_BacktracePCValid) {
    const QPoint pos = m_editor->AddrToPos(g_BacktracePC);
    if (pos != QPoint(0, 0)) SetCursorTextPos(pos);
  }
}

void CSourceWindow::OnLineExpansionStateToggled(int Line) {
  if (Line == -1) {
    const int row = m_editor->GetCursorPos().y();
    if (row >= 0)
      m_editor->EnsureRowVisible(row, PageRows() / 2);
    else
      EnsurePcVisible(true);
  }
  UpdateSidebarRowAddrs();
  UpdateSidebarIcons();
  UpdateActions();
}

void CSourceWindow::ExpandAll() { m_editor->ExpandAll(); }

void CSourceWindow::CollapseAll() { m_editor->CollapseAll(true); }
