// The timeline's discard of the instruction trace: what Trace.Reset does, and the trace results of the find
// results window closed, since they name positions of the trace that is gone. GUI thread only.
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "target/device.h"
#include "ui/windows/source/find_results_window.h"

void CMainWindow::DiscardTraceData() {
  if (CDevice::GetInstance()->IsConnected()) MainWindowSession::ScheduleSessionJob(JT_FLUSH_STRACE_BUFFER);
  ITrace_FreeBlockLayout();
  ITrace_ClearTimeRefs();
  if (CWindow* trace = FindWindowByName(QStringLiteral("Instruction Trace"))) trace->Clear();
  if (CFindResultsWindow::Exists()) CFindResultsWindow::GetInstance()->CloseTraceResultTabs();
  emit BacktraceSelected(-1);
}
