// The File menu's document commands: closing and saving the source window's documents. Each asks as the
// source window does before edits are lost and reports a failed save as the command's error. Also find in
// files and stepping through its results, and the quick-find popup.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>

#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/text_utils.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/quick_find_widget.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/trace/find_in_trace_dialog.h"

namespace {

int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

bool BeginDocCommand(int id) {
  CmdTable_SetCommandError(id, QString(), QString());
  return CmdTable_CheckArgCount(id, 0);
}

// A question cancelled, or a save that failed after Yes, withdraws the invocation.
void FinishClose(int id, int answer) {
  if (answer == 2) CmdTable_ClearActionArgs(id);
  CmdTable_SetCommandResult(id, answer == 2 ? -1 : 0);
}

}  // namespace

void CMainWindow::OnActionFileCloseAllTriggered() {
  const int id = Cmd("File.CloseAll");
  if (!BeginDocCommand(id)) return;
  FinishClose(id, CSourceWindow::GetInstance()->NotifyUserCloseAll());
  UpdateActionTextFileSave();
}

void CMainWindow::OnActionFileCloseAllButThisTriggered() {
  const int id = Cmd("File.CloseAllButThis");
  if (!BeginDocCommand(id)) return;
  FinishClose(id, CSourceWindow::GetInstance()->NotifyUserCloseAllButThis());
  UpdateActionTextFileSave();
}

void CMainWindow::OnActionFileCloseAllUneditedTriggered() {
  const int id = Cmd("File.CloseAllUnedited");
  if (!BeginDocCommand(id)) return;
  CSourceWindow::GetInstance()->CloseAllUneditedDocuments();
  UpdateActionTextFileSave();
}

// ---- find in files and the find results

QString CMainWindow::GetFindText(int id) {
  QString text = CmdTable_GetSingleActionArg(id);
  if (text.isEmpty()) {
    CWindow* focused = nullptr;
    for (QObject* o = QApplication::focusWidget(); o && !focused; o = o->parent())
      focused = qobject_cast<CWindow*>(o);
    if (focused) {
      text = focused->GetSelectedText();
      if (text.isEmpty()) text = focused->GetWordUnderCursor();
    }
    // A text the window only offered is no search yet: the echo waits for the one the user makes in the
    // dialog or popup (their EchoSearch), so that a recorded script replays that one.
    CmdTable_ClearActionArgs(id);
    return text;
  }
  CmdTable_SetActionArgVariants(id, text);
  return text;
}

CQuickFindWidget* CMainWindow::CreateQuickFind(int mode) {
  auto* popup = new CQuickFindWidget(static_cast<QUICK_FIND_MODES>(mode));
  CSourceWindow* source = CSourceWindow::GetInstance();
  if (!source->GetActiveFile().Path.isEmpty() && source->GetEditor())
    popup->SetAnchorWidget(source->GetEditor());
  else
    popup->SetAnchorWidget(source);
  popup->SetSourceFiles(CSourceFilesWindow::GetInstance()->GetFilePaths());
  const QPoint cursor = source->GetCursorTextPos();
  popup->SetInitialCursorPos(cursor.x() < 0 ? QPoint(0, 0) : cursor);
  return popup;
}

void CMainWindow::RunQuickFind(const char* command, int mode) {
  const int id = Cmd(command);
  CmdTable_SetCommandError(id, QString(), QString());
  CQuickFindWidget* popup = CreateQuickFind(mode);
  if (!popup) return;
  const QString text = GetFindText(id);
  popup->GetLineEdit()->setText(text);
  // A text given with the command is echoed with it now; the popup echoes the text it is accepted with.
  popup->SetEchoedText(CmdTable_AreActionArgsCleared(id) ? QString() : text);
  popup->show();
}

void CMainWindow::OnActionFindTextTriggered() { RunQuickFind("Find.Text", QF_TEXT); }
void CMainWindow::OnActionFindFuncTriggered() { RunQuickFind("Find.Function", QF_FUNCTION); }
void CMainWindow::OnActionFindSrcFileTriggered() { RunQuickFind("Find.SourceFile", QF_SOURCE_FILE); }
void CMainWindow::OnActionFindGlobalDataTriggered() { RunQuickFind("Find.GlobalData", QF_GLOBAL_DATA); }

void CMainWindow::OnActionFindTextInFilesTriggered() {
  const int id = Cmd("Find.TextInFiles");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, 0)) return;
  const QString text = GetFindText(id);
  CSourceWindow* source = CSourceWindow::GetInstance();
  CFindReplaceDialog* dialog = CFindReplaceDialog::GetInstance();
  dialog->m_openDocs = source->GetFilePaths();
  if (CSourceFilesWindow::Exists()) {
    dialog->m_projectDocs = CSourceFilesWindow::GetInstance()->GetFilePaths();
    dialog->m_projectDocs.removeDuplicates();
  }
  dialog->SetCurrentDocument(source->GetActiveFile().Path);
  dialog->m_findText = text;
  dialog->m_echoedText = CmdTable_AreActionArgsCleared(id) ? QString() : text;
  dialog->ApplySettingsToControls();
  Util_SetFontRecursive(dialog, Util_GetFont(FONT_APP));
  dialog->m_showTime = QDateTime::currentMSecsSinceEpoch();
  dialog->show();
  dialog->raise();
  dialog->GetFindWhatBox()->lineEdit()->selectAll();
  dialog->GetFindWhatBox()->setFocus();
}

void CMainWindow::OnActionFindTextInTraceTriggered() {
  const int id = Cmd("Find.TextInTrace");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, 0)) return;
  const QString text = GetFindText(id);
  CFindInTraceDialog* dialog = CFindInTraceDialog::GetInstance();
  dialog->m_findWhatText = text;
  dialog->m_echoedText = CmdTable_AreActionArgsCleared(id) ? QString() : text;
  dialog->ApplyOptionsToControls();
  dialog->GetFindWhatBox()->lineEdit()->setFocus();
  dialog->GetFindWhatBox()->lineEdit()->selectAll();
  Util_SetFontRecursive(dialog, Util_GetFont(FONT_APP));
  dialog->m_shownAt = QDateTime::currentMSecsSinceEpoch();
  dialog->show();
  dialog->raise();
}

void CMainWindow::OnActionShowLineTriggered() {
  const int id = Cmd("Show.Line");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QString arg = CmdTable_GetSingleActionArg(id);
  bool ok = false;
  U32 line = arg.trimmed().toUInt(&ok, 0);
  if (!ok) {
    CmdTable_SetCommandError(id, QStringLiteral("Not a number."), Util_QuotePathIfSpaced(arg));
    return;
  }
  CSourceWindow* source = CSourceWindow::GetInstance();
  const CSrcFile& doc = source->GetActiveFile();
  // A final line feed ends the last line; it starts none.
  const qsizetype lines = doc.LineStarts.size() - (doc.Text.endsWith(QLatin1Char('\n')) ? 1 : 0);
  const U32 count = static_cast<U32>(qMax<qsizetype>(1, lines));
  line = qBound<U32>(1, line, count);
  source->SelectSrcLoc(CSrcLoc{doc.FileNo, line, 0, 0}, 0, false, true);
}

void CMainWindow::OnActionShowNextResultTriggered() { CFindResultsWindow::GetInstance()->StepResult(1); }
void CMainWindow::OnActionShowPrevResultTriggered() { CFindResultsWindow::GetInstance()->StepResult(-1); }
