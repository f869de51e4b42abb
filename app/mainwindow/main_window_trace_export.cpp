// The instruction trace export: the command "Export.Trace" (file, maximum instruction count) and the
// Export menu's entry, which opens the trace window's export dialog.
#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/file_finder.h"
#include "foundation/messages.h"
#include "ui/windows/trace/inst_trace_export.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

constexpr I32 kMsgInvalidTracePath = 19;
constexpr I32 kMsgExportFailed = 20;
constexpr I32 kMsgInvalidParameter = 35;

QString MessageText(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_FormatTitle(id, buffer, sizeof buffer));
}

}  // namespace

void CMainWindow::OnActionExportTraceTriggered() {
  const int id = CmdTable_FindCommandId(QStringLiteral("Export.Trace"));
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, 1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString path = CFileFinder::ExpandPath(args.value(0));
  const QString countText = args.value(1).trimmed();
  const U64 count = CInstTraceExportDialog::ParseCount(countText);
  if (count == 0 && !countText.isEmpty() && countText != QLatin1String("0")) {
    CmdTable_SetCommandError(id, MessageText(kMsgInvalidParameter), countText);
    return;
  }
  if (!path.isEmpty() && !CInstTraceExportDialog::IsValidPath(path)) {
    CmdTable_SetCommandError(id, MessageText(kMsgInvalidTracePath), args.value(0));
    return;
  }
  if (!CInstTraceWindow::GetInstance(this)->ExportTrace(path, count))
    CmdTable_SetCommandError(id, MessageText(kMsgExportFailed), args.value(0));
}

void CMainWindow::OnActionExportTraceDialogTriggered() {
  CInstTraceWindow::GetInstance(this)->ExportDialog();
}
