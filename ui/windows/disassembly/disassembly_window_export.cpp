// The disassembly window's export action: the export dialog preset with the function at the cursor and
// the visible lines, then the export as the command, so the console and scripts see it like any other.
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/disassembly/disassembly_export_dialog.h"
#include "ui/windows/disassembly/disassembly_window.h"

void CDisassemblyWindow::OnActionExportTriggered() {
  CDisassemblyExportDialog dialog(Util_GetMainWindowWidget());
  CDasmExportSettings settings = dialog.GetSettings();
  const U64 cursor = GetCursorAddr();
  settings.Function = cursor == ~0ull ? 0 : ELFW_GetFunctionAt(cursor, false);
  // The dialog reads the function from the entity text, so the cursor's function is named there too.
  if (settings.Function) settings.EntityText = ELFW_GetQualifiedSymbolName(settings.Function, false);
  settings.Start = GetLineAddr(GetTopLine());
  settings.End = GetLineAddr(GetTopLine() + GetVisibleLineCount());
  dialog.SetSettings(settings);
  if (dialog.exec() != QDialog::Accepted) return;
  settings = dialog.GetSettings();
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Export.Disassembly")), settings.OutputFile,
                          settings.EntityText, QString::number(settings.Options));
}
