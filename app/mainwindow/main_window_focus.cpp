// The main window's handling of its debug windows as a group: which window has the keyboard focus (the
// active code window, the console's listeners, the back-trace position of the trace windows), the
// back-trace state, dock tabs pressed in a window, exported files and the saved project file, and the
// Watch commands, which act on the watch window focused last. GUI thread only.
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabBar>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "core/trace_store.h"
#include "foundation/chunk_array.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/project.h"
#include "script/script_host.h"
#include "target/device.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/theme/theme.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/profile/code_profile_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/symbols/quick_watch_dialog.h"
#include "ui/windows/timeline/timeline_window.h"
#include "ui/windows/trace/inst_trace_window.h"

using MainWindowSession::Cmd;
using MainWindowSession::Var;

namespace {

// A widget's debug window: the window it is or contains, else the nearest CWindow among its ancestors
// below the top-level widget.
CWindow* WindowOfWidget(QWidget* widget) {
  for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
    if (auto* window = qobject_cast<CWindow*>(w)) return window;
  return qobject_cast<CWindow*>(widget);
}

bool IsTraceWindow(CWindow* window) {
  if (!window) return false;
  return (CInstTraceWindow::Exists() && window == CInstTraceWindow::GetInstance()) ||
         (CCodeProfileWindow::Exists() && window == CCodeProfileWindow::GetInstance()) ||
         (CTimelineWindow::Exists() && window == CTimelineWindow::GetInstance());
}

// The largest export that still opens as a document in the source window.
constexpr qint64 kMaxShownExport = 0x4FFFFF;
constexpr I32 MSG_EXPORT_TOO_BIG = 174;
// Addresses from here up are trace markers, not instructions.
constexpr U64 kTraceMarkerStart = 0xFFFFFFF0ull;

}  // namespace

// ---- focus ---------------------------------------------------------------------------------------------

void CMainWindow::OnFocusChanged(QWidget* old, QWidget* now) {
  CWindow::OnFocusChanged(old, now);
  if (CToolTip* tip = CToolTip::GetInstance(); tip->isVisible()) tip->Dismiss();
  CWindow* nowWindow = WindowOfWidget(now);
  CWindow* oldWindow = WindowOfWidget(old);
  if (oldWindow != this && old) {
    m_PrevFocusWidget = old;
    m_PrevFocusWindow = oldWindow;
  }
  if (!old && now) OnFocusChanged(true);
  if (CSourceWindow::Exists() && nowWindow == CSourceWindow::GetInstance())
    SetActiveCodeWindow(nowWindow);
  else if (CDisassemblyWindow::Exists() && nowWindow == CDisassemblyWindow::GetInstance())
    SetActiveCodeWindow(nowWindow);
  // The console echoes the commands of the focused memory and watch window of each kind only.
  if (nowWindow && (m_MemoryWindows.contains(nowWindow) || m_WatchWindows.contains(nowWindow) ||
                    m_SmartViewWindows.contains(nowWindow))) {
    QList<CWindow*>& list = m_MemoryWindows.contains(nowWindow)  ? m_MemoryWindows
                            : m_WatchWindows.contains(nowWindow) ? m_WatchWindows
                                                                 : m_SmartViewWindows;
    int* active = &list == &m_MemoryWindows  ? &m_CurrentMemoryWindow
                  : &list == &m_WatchWindows ? &m_CurrentWatchWindow
                                             : nullptr;
    if (active) *active = 0;
    CCommandConsole* console = CCommandConsole::GetInstance();
    for (int i = 0; i < list.size(); ++i) {
      if (list[i] == nowWindow) {
        if (active) *active = i;
        console->AddCommandListener(list[i]);
      } else {
        console->RemoveCommandListener(list[i]);
      }
    }
  }
  const bool fromTrace = IsTraceWindow(oldWindow);
  const bool toTrace = IsTraceWindow(nowWindow);
  if (fromTrace && toTrace) return;
  emit BacktraceSelected(toTrace ? g_BacktraceIndex : -1);
}

void CMainWindow::OnFocusChanged(bool hasFocus) {
  CWindow::OnFocusChanged(hasFocus);
  if (!hasFocus) return;
  // A project script edited outside is read again.
  Script_ReloadIfChanged();
  CheckProgramFileModified();
  UpdateActions();
}

CWindow* CMainWindow::GetActiveWatchWindow() const {
  if (m_WatchWindows.isEmpty()) return nullptr;
  return m_WatchWindows.value(m_CurrentWatchWindow, m_WatchWindows.first());
}

// ---- back-trace ----------------------------------------------------------------------------------------

void CMainWindow::OnBacktraceSelected(I64 index) {
  CWindow::OnBacktraceSelected(index);
  if (Var(PREF_TRACE_SYNC_WITH_CODE) == 0 || index == g_BacktraceIndex) return;
  g_BacktraceIndex = index;
  if (index < 0) {
    g_BacktracePC = ~0ull;
    g_BacktracePCValid = false;
  } else if (index == 0) {
    CDevice* device = CDevice::GetInstance();
    const U64 pc = device->GetCachedPC();
    const U64 last = device->GetLastKnownPC();
    g_BacktracePC = pc != ~0ull ? pc : last;
    g_BacktracePCValid = true;
  } else if (static_cast<U64>(index) > ITrace_GetLength()) {
    g_BacktracePC = ~0ull;
    g_BacktracePCValid = false;
  } else {
    const U64 address = ChunkArray_GetU64(&ITraceEntries, index - 1);
    g_BacktracePCValid = address < kTraceMarkerStart;
    g_BacktracePC = g_BacktracePCValid ? address : ~0ull;
  }
  // Before the announcement: the windows that follow it paint and read the mark at once.
  BacktraceHighlight_Set(index >= 0);
  emit BacktraceSelectionChanged(index);
}

// ---- tabs, exports, the project file -------------------------------------------------------------------

void CMainWindow::OnWindowClicked(QObject* source, QPoint pos, int button) {
  if (auto* bar = qobject_cast<QTabBar*>(source)) {
    OnTabBarClicked(bar, pos, button);
    return;
  }
  if (button == 2) UpdateTabBars();
}

void CMainWindow::OnFileExported(QString path) {
  if (CSourceWindow::Exists()) {
    CSourceWindow* source = CSourceWindow::GetInstance();
    if (source->IsOpen(path)) source->Close(path);
  }
  const qint64 size = QFileInfo(path).size();
  if (size <= kMaxShownExport) {
    if (CSourceWindow::Exists()) CSourceWindow::GetInstance()->Open(path, DOC_OPEN_MODE_ACTIVATE, -1);
    return;
  }
  char buffer[512];
  const QByteArray utf8 = path.toUtf8();
  const MSG_ENTRY* entry = Msg_GetEntry(MSG_EXPORT_TOO_BIG);
  Log_Write(Msg_Format(MSG_EXPORT_TOO_BIG, buffer, sizeof buffer, utf8.constData()),
            entry ? entry->Flags : 0x42);
}

void CMainWindow::OnDocSaved(QString fileName) {
  const QString project = CProject::Instance()->GetFilePath();
  if (project.isEmpty() || fileName != project || CMessageBox::IsOpen()) return;
  const int answer = CMessageBox::ShowMessage(QStringLiteral("Project File Modified"),
                                              QStringLiteral("The current project file has been modified.\n"
                                                             "Do you want to reload the project?"),
                                              0, QStringLiteral("document-pencil-32.png"),
                                              QDialogButtonBox::Yes | QDialogButtonBox::No);
  if (answer == 1) CmdTable_ExecuteCommand(Cmd("File.Open"), project);
}

// ---- Watch commands ------------------------------------------------------------------------------------

void CMainWindow::DelegateToWatchWindow(const char* watchCommand, const char* windowCommand, int argCount) {
  const int id = Cmd(watchCommand);
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  CWindow* window = GetActiveWatchWindow();
  if (!window) return;
  const int target = Cmd(windowCommand);
  // The watch command echoes itself after it ran: replayed, it does what the user asked again.
  CCommandConsole* console = CCommandConsole::GetInstance();
  console->HoldEchoes();
  if (argCount == 2)
    CmdTable_ExecuteCommand(target, window->GetName(), args.value(0), args.value(1));
  else
    CmdTable_ExecuteCommand(target, window->GetName(), args.value(0));
  console->ReleaseEchoes();
}

void CMainWindow::OnActionWatchAddTriggered() { DelegateToWatchWindow("Watch.Add", "Window.Add", 1); }
void CMainWindow::OnActionWatchInsertTriggered() {
  DelegateToWatchWindow("Watch.Insert", "Window.Insert", 2);
}
void CMainWindow::OnActionWatchRemoveTriggered() {
  DelegateToWatchWindow("Watch.Remove", "Window.Remove", 1);
}

void CMainWindow::OnActionWatchDialogTriggered() {
  CWindow* window = GetActiveWatchWindow();
  if (!window) return;
  auto* dialog = new CInputDialog(this);
  dialog->setWindowTitle(window->HasFocus() ? QStringLiteral("Add") : QStringLiteral("Watch"));
  dialog->GetGroupBox()->setTitle(QStringLiteral("Expression"));
  dialog->GetGroupBox()->show();
  dialog->GetLineEdit()->clear();
  dialog->setWindowIcon(Util_GetIcon(QStringLiteral("eye--plus.png")));
  const QString text = dialog->GetText();
  delete dialog;
  if (!text.isEmpty()) CmdTable_ExecuteCommand(Cmd("Window.Add"), window->GetName(), text);
}

void CMainWindow::OnActionWatchQuickTriggered() {
  const int id = Cmd("Watch.Quick");
  CmdTable_SetCommandError(id, QString(), QString());
  // With nothing selected the dialog opens with an empty expression for the user to type.
  if (!CmdTable_CheckArgCount(id, 0)) return;
  const QString expression = CmdTable_GetActionArgs(id).value(0);
  auto* dialog = new CQuickWatchDialog(this);
  dialog->RestoreSettings();
  dialog->SetExpression(expression);
  dialog->exec();
  delete dialog;
}
