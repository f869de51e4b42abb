// The code profile's share of the main window's commands: Timeline.Reset clears the recorded execution
// counters along with the timeline's data.
#include "app/mainwindow/main_window.h"
#include "ui/windows/profile/code_profile_data_model.h"

void CMainWindow::OnActionTimelineResetTriggered() { CCodeProfileDataModel::ResetCounters(); }
