// The Export menu's instruction trace entry, which opens the trace window's export dialog (the command
// Export.Trace is in main_window_export.cpp).
#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/file_finder.h"
#include "foundation/messages.h"
#include "ui/windows/trace/inst_trace_export.h"
#include "ui/windows/trace/inst_trace_window.h"

void CMainWindow::OnActionExportTraceDialogTriggered() {
  CInstTraceWindow::GetInstance(this)->ExportDialog();
}
