// The code profile's share of the main window's commands: Timeline.Reset clears the recorded execution
// counters along with the timeline's data, and the Export menu's entry opens the code profile window's
// export dialog (the Export commands themselves are in main_window_export.cpp).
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
  // The timeline's reset clears the code profile's counters too, in its place in the order.
  if (CTimelineWindow* timeline = CTimelineWindow::GetInstance()) timeline->ResetData();
}

void CMainWindow::OnActionExportCodeProfileDialogTriggered() {
  CCodeProfileWindow::GetInstance(this)->OnActionExportTriggered();
}
