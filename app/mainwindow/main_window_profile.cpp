// The code profile's share of the main window's commands: Timeline.Reset clears the recorded execution
// counters along with the timeline's data; Export.CodeProfile and Profile.ExportCSV write the profile to a
// file, and the Export menu's entry opens the code profile window's export dialog.
#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/file_finder.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "script/script_const.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_export.h"
#include "ui/windows/profile/code_profile_window.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

constexpr I32 kMsgExportFailed = 20;
constexpr I32 kMsgInvalidFilename = 38;
constexpr U32 kKindBits = EXPORT_CSV_FUNCS | EXPORT_CSV_LINES | EXPORT_CSV_INSTS;

QString MessageText(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_FormatTitle(id, buffer, sizeof buffer));
}

// The export behind both commands: the path's macros expanded, a kind bit made sure of.
void RunCodeProfileExport(CMainWindow* main, int id, const QString& pathArg, U32 options,
                          const QString& items) {
  const QString path = CFileFinder::ExpandPath(pathArg);
  if (!path.isEmpty() && !CodeProfileExport::IsValidOutputPath(path)) {
    CmdTable_SetCommandError(id, MessageText(kMsgInvalidFilename), pathArg);
    return;
  }
  if (!(options & kKindBits)) options |= EXPORT_CSV_FUNCS;
  if (!CCodeProfileWindow::ExportCodeProfile(main, path, options, items))
    CmdTable_SetCommandError(id, MessageText(kMsgExportFailed), pathArg);
}

}  // namespace

void CMainWindow::OnActionTimelineResetTriggered() {
  const int id = CmdTable_FindCommandId(QStringLiteral("Timeline.Reset"));
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  // With another box open nothing is asked, and no answer is no Yes.
  int answer = 0;
  if (!CMessageBox::IsOpen()) {
    CMessageBox::ClearDeferredEvents();
    answer = CMessageBox::ShowMessage(
        QStringLiteral("Reset Data"), QStringLiteral("Reset all trace and sampling data?"), -2,
        QStringLiteral("question-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
  }
  if (answer != 1) {
    CmdTable_ClearActionArgs(id);
    return;
  }
  if (CTimelineWindow* timeline = CTimelineWindow::GetInstance()) timeline->ResetData();
  CCodeProfileDataModel::ResetCounters();
}

void CMainWindow::OnActionExportCodeProfileTriggered() {
  const int id = CmdTable_FindCommandId(QStringLiteral("Export.CodeProfile"));
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, 1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString optionsText = args.value(1).trimmed();
  const U32 options = optionsText.isEmpty() ? 0u : static_cast<U32>(ScriptConst_GetValue(optionsText));
  RunCodeProfileExport(this, id, args.value(0), options, args.value(2));
}

void CMainWindow::OnActionExportCodeProfileCSVTriggered() {
  const int id = CmdTable_FindCommandId(QStringLiteral("Profile.ExportCSV"));
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, 1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString formatText = args.value(1).trimmed();
  const QString optsText = args.value(2).trimmed();
  const I64 format = formatText.isEmpty() ? 0 : ScriptConst_GetValue(formatText);
  const U32 opts = optsText.isEmpty() ? 0u : static_cast<U32>(ScriptConst_GetValue(optsText));
  const U32 kind = format == CSV_LINES   ? EXPORT_CSV_LINES
                   : format == CSV_INSTS ? EXPORT_CSV_INSTS
                                         : EXPORT_CSV_FUNCS;
  RunCodeProfileExport(this, id, args.value(0), (opts & ~kKindBits) | EXPORT_AS_CSV | kind, args.value(3));
}

void CMainWindow::OnActionExportCodeProfileDialogTriggered() {
  CCodeProfileWindow::GetInstance(this)->OnActionExportTriggered();
}
