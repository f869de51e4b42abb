#include "app/mainwindow/main_window_snapshot.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/snapshot_dialog.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/inst_cache.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "project/project.h"
#include "project/snapshot_data.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "target/device.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/console/terminal_window.h"
#include "ui/windows/memory/mem_map_config_dialog.h"
#include "ui/windows/plugins/rtos_window.h"
#include "ui/windows/registers/register_selection_dialog.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

enum : int {
  CMD_DEBUG_LOAD_SNAPSHOT = 57,
  CMD_DEBUG_SAVE_SNAPSHOT = 58,
  CMD_SNAPSHOT_SAVE_U32 = 66,
};

bool HasWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void BeginProgress(const QString& text) {
  if (!HasWidgets()) return;
  CStatusBar* bar = CStatusBar::GetInstance();
  bar->StartProgress(0, 100);
  bar->SetProgressValue(0);
  bar->SetProgressMessage(text);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
}

void EndProgress() {
  if (!HasWidgets()) return;
  CStatusBar::GetInstance()->EndProgress();
  QApplication::restoreOverrideCursor();
}

void RunScriptHandler(I32 id) {
  if (Script_IsEventHandlerDefined(id)) Script_RunEventHandler(id);
}

QList<QString> SplitLines(U32 length, const char* text) {
  return QString::fromUtf8(text, static_cast<qsizetype>(length)).split(QLatin1Char('\n'));
}

void SaveStart(U32 flags) {
  BeginProgress(QStringLiteral("Saving debug snapshot..."));
  SnapshotData_ClearItems();
  CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
  if (!(flags & DISABLE_SAVE_TARGET_REGS)) {
    for (U32 key : CRegisterSelectionDialog::s_SelectedRegisterKeys)
      SnapshotData_AddItem({SNAPSHOT_ITEM_CPU_REG, key, 8});
    for (const ADDR_RANGE& range : CRegisterSelectionDialog::s_SelectedMemoryRanges)
      SnapshotData_AddItem({SNAPSHOT_ITEM_MMR, range.Start, range.Size});
  }
  if (!(flags & DISABLE_SAVE_TARGET_MEM)) {
    for (const ADDR_RANGE& region : dialog->GetRegionDialog()->m_regions)
      SnapshotData_AddItem({SNAPSHOT_ITEM_MEMORY, region.Start, region.Size});
  }
  RunScriptHandler(SCRIPT_EVENT_ON_SNAPSHOT_SAVE);
}

void SaveDone(I32) {
  EndProgress();
  if (CSnapshotDialog::Exists()) CSnapshotDialog::GetInstance()->ShowLoadDiagnostics();
}

void LoadStart(I32) {
  BeginProgress(QStringLiteral("Loading debug snapshot..."));
  CTimelineWindow::GetInstance()->ResetData();
  SnapshotData_BeginLoad();
}

void LoadDone(I32 result) {
  // The script's handler acts only on a completely restored state.
  if (result >= 0 && CDevice::GetInstance()->IsConnected()) RunScriptHandler(SCRIPT_EVENT_ON_SNAPSHOT_LOAD);
  SnapshotData_EndLoad();
  CRTOSWindow::ActivateTask(-1);
  CMainWindowSnapshot::GetInstance()->SetSnapshotLoadedPending();
  QTimer::singleShot(0, CMainWindowSnapshot::GetInstance(), &CMainWindowSnapshot::AnnouncePending);
  EndProgress();
  if (result < 0) {
    SessionFile_GetLastError();
    CSnapshotDialog::GetInstance()->AddLoadWarning(QString::fromUtf8(Msg_SharedBuffer).left(255));
  }
  if (CSnapshotDialog::Exists()) CSnapshotDialog::GetInstance()->ShowLoadDiagnostics();
}

I32 SetProgress(U32 percent) {
  if (HasWidgets()) {
    CStatusBar::GetInstance()->SetProgressValue(static_cast<int>(percent));
    CStatusBar::GetInstance()->repaint();
    QCoreApplication::processEvents();
  }
  return 0;
}

}  // namespace

CMainWindowSnapshot* CMainWindowSnapshot::GetInstance() {
  static CMainWindowSnapshot* instance = new CMainWindowSnapshot;
  return instance;
}

void CMainWindowSnapshot::AnnouncePending() {
  if (!m_loadedPending) return;
  m_loadedPending = false;
  emit DebugSnapshotLoaded();
}

void CMainWindowSnapshot::InstallCommands(QWidget* window) {
  const struct {
    int Id;
    const char* Slot;
  } commands[] = {
      {CMD_DEBUG_SAVE_SNAPSHOT, SLOT(OnActionDebugSaveSnapshotTriggered())},
      {CMD_DEBUG_LOAD_SNAPSHOT, SLOT(OnActionDebugLoadSnapshotTriggered())},
      {CMD_SNAPSHOT_SAVE_U32, SLOT(OnActionSnapshotSaveU32Triggered())},
  };
  for (const auto& c : commands) {
    const QString name = CmdTable_GetEntry(c.Id).ActionName;
    // The main window's form already holds these actions; a bare window gets its own.
    QAction* action = window->findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
    if (!action) {
      action = new QAction(window);
      action->setObjectName(name);
      window->addAction(action);
      CmdTable_BindAction(c.Id, action);
    }
    // Through a window the console echoes the commands like those of the window's own slots.
    if (auto* owner = qobject_cast<CWindow*>(window))
      owner->ConnectSignal(action, SIGNAL(triggered()), this, c.Slot);
    else
      connect(action, SIGNAL(triggered()), this, c.Slot);
  }
}

namespace {

enum : I32 {
  MSG_INVALID_FILENAME_TEXT = 38,
  MSG_FILE_NOT_FOUND_TEXT = 42,
};

// The snapshot module takes paths of at most this many UTF-8 bytes; a longer one is refused, not cut.
constexpr qsizetype kMaxSnapshotPathBytes = 2047;

bool FitsSnapshotPath(const QString& path) {
  return path.toUtf8().size() <= kMaxSnapshotPathBytes && !path.contains(QChar(0));
}

QString CatalogueLine(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer));
}

}  // namespace

void CMainWindowSnapshot::OnActionDebugSaveSnapshotTriggered() {
  const int id = CMD_DEBUG_SAVE_SNAPSHOT;
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  bool ok = false;
  U32 flags = args.value(1).trimmed().toUInt(&ok, 0);
  if (!ok) flags = 0;
  QString path = args.value(0).isEmpty() ? QString() : CFileFinder::ExpandPath(args.value(0));
  if (path.isEmpty()) {
    CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
    dialog->SetSaveMode(true);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    path = accepted ? dialog->GetFilePath() : QString();
    if (path.isEmpty()) {
      CmdTable_SetCommandResult(id, 2);
      CmdTable_ClearActionArgs(id);
      return;
    }
    flags = dialog->GetFlags();
  }
  if (!FitsSnapshotPath(path) || !Util_IsValidFilePath(path)) {
    CmdTable_SetCommandResult(id, 2);
    CmdTable_SetCommandError(id, CatalogueLine(MSG_INVALID_FILENAME_TEXT), QString());
    return;
  }
  CmdTable_SetActionArgVariants(id, path, QString::number(flags));
  CmdTable_SetCommandResult(id, 1);
  if (SessionFile_Save(path.toUtf8().constData(), flags) != 0) {
    SessionFile_GetLastError();
    CmdTable_SetCommandError(id, QString::fromUtf8(Msg_SharedBuffer), path);
  }
}

void CMainWindowSnapshot::OnActionDebugLoadSnapshotTriggered() {
  const int id = CMD_DEBUG_LOAD_SNAPSHOT;
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, 0)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  QString path = args.value(0);
  if (!path.isEmpty() && FitsSnapshotPath(path)) path = CFileFinder::Instance()->ResolveFile(path, false);
  if (path.isEmpty()) {
    CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
    dialog->SetSaveMode(false);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    path = accepted ? dialog->GetFilePath() : QString();
    if (path.isEmpty()) {
      CmdTable_ClearActionArgs(id);
      return;
    }
    CmdTable_SetActionArgVariants(id, path);
  }
  if (!FitsSnapshotPath(path)) {
    CmdTable_SetCommandError(id, CatalogueLine(MSG_INVALID_FILENAME_TEXT), QString());
    return;
  }
  if (!ZFile::IsVirtualFile(path) && !QFileInfo(path).isFile()) {
    CmdTable_SetCommandError(id, CatalogueLine(MSG_FILE_NOT_FOUND_TEXT), QString());
    return;
  }
  CmdTable_SetCommandResult(id, 1);
  if (SessionFile_Load(path.toUtf8().constData()) != 0) {
    SessionFile_GetLastError();
    CmdTable_SetCommandError(id, QString::fromUtf8(Msg_SharedBuffer), path);
  }
}

void CMainWindowSnapshot::OnActionSnapshotSaveU32Triggered() {
  const int id = CMD_SNAPSHOT_SAVE_U32;
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  bool okAddr = false, okValue = false;
  const U64 address = args[0].toULongLong(&okAddr, 0);
  const U32 value = args[1].toUInt(&okValue, 0);
  if (!okAddr || !okValue) {
    CmdTable_SetCommandError(id, QStringLiteral("Invalid parameter"), args[okAddr ? 1 : 0]);
    return;
  }
  QByteArray bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  if (CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG) std::reverse(bytes.begin(), bytes.end());
  SnapshotData_AddItem({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY, address, 4}, bytes);
}

void MainWindow_FillSnapshotCallbacks(SNAPSHOT_CALLBACKS* c) {
  c->ReadTargetItem = &SnapshotData_ReadTargetItem;
  c->WriteTargetItem = &SnapshotData_WriteTargetItem;
  c->GetTargetItems = &SnapshotData_GetTargetItems;
  c->SetProgress = &SetProgress;
  c->ReportError = [](const char* text) { Log_Error(QString::fromUtf8(text)); };
  c->LoadDone = &LoadDone;
  c->LoadStart = &LoadStart;
  c->SaveDone = &SaveDone;
  c->SaveStart = &SaveStart;
  c->SetConsoleLog = [](U32 length, const char* text) -> I32 {
    CConsoleWindow* console = CConsoleWindow::GetInstance();
    console->Clear();
    if (length && text)
      for (const QString& line : SplitLines(length, text)) console->PostText(line, -1);
    return 0;
  };
  c->GetConsoleLog = [](U32 size, char* buffer) {
    return SnapshotData_CopyText(CConsoleWindow::GetInstance()->GetText().toUtf8(), size, buffer);
  };
  c->SetTerminalLog = [](U32 length, const char* text) -> I32 {
    CTerminalWindow* terminal = CTerminalWindow::GetInstance();
    terminal->Clear();
    // The terminal's text is kept as it came, line ends included: it goes back unchanged.
    if (length && text) terminal->AddText(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    return 0;
  };
  c->GetTerminalLog = [](U32 size, char* buffer) {
    return SnapshotData_CopyText(CTerminalWindow::GetInstance()->GetText().toUtf8(), size, buffer);
  };
  c->SetDataSamplingSetup = [](U32 length, const char* text) -> I32 {
    CDataSamplingWindow* window = CDataSamplingWindow::GetInstance();
    window->Clear();
    if (length && text)
      for (const QString& e : QString::fromUtf8(text, static_cast<qsizetype>(length)).split(QLatin1Char(';')))
        window->AddItemByText(e);
    return 0;
  };
  c->GetDataSamplingSetup = [](U32 size, char* buffer) -> U32 {
    const QByteArray text =
        CDataSamplingWindow::GetInstance()->GetExpressions().join(QLatin1Char(';')).toUtf8();
    // A buffer too small for the whole setup gets an empty text rather than a cut expression.
    if (buffer && size > 0 && static_cast<U32>(text.size()) >= size) {
      buffer[0] = 0;
      return static_cast<U32>(text.size());
    }
    return SnapshotData_CopyText(text, size, buffer);
  };
  c->GetTargetDevice = [](U32 size, char* b) {
    return SnapshotData_CopyInfo(SnapshotData_TargetDeviceName(), size, b);
  };
  c->GetCPUModel = [](U32 size, char* b) {
    return SnapshotData_CopyInfo(SnapshotData_CPUModelName(), size, b);
  };
  c->GetEmulatorModel = [](U32 size, char* b) {
    return SnapshotData_CopyInfo(SnapshotData_EmulatorModelName(), size, b);
  };
  c->GetProgramFile = [](U32 size, char* b) {
    return SnapshotData_CopyInfo(Util_FileNameOfPath(CProject::Instance()->GetProgramFilePath()).toUtf8(),
                                 size, b);
  };
  c->GetProjectFile = [](U32 size, char* b) {
    return SnapshotData_CopyInfo(Util_FileNameOfPath(CProject::Instance()->GetFilePath()).toUtf8(), size, b);
  };
  c->GetByteOrder = [](U32 size, char* b) {
    return SnapshotData_CopyInfo(SnapshotData_ByteOrderText(), size, b);
  };
}

void MainWindow_InstallSnapshotDataHooks() {
  static const SNAPSHOT_DATA_HOOKS hooks = {
      [](U32 key, U8* data) {
        CRegistersDataModel* model = CRegistersDataModel::GetInstance();
        CRegisterWindow::UpdateRegisterModel();
        U64 value = 0;
        if (!data || !model->ReadRegisterValue(model->FindRegisterByKey(key), &value)) return false;
        for (int i = 0; i < 8; ++i) data[i] = static_cast<U8>(value >> (8 * i));
        return true;
      },
      [](U32 index, U64 value) { return CRegisterWindow::WriteRegisterByKey(index, value); },
      [](const QString& text) { CSnapshotDialog::GetInstance()->AddLoadWarning(text); },
  };
  SnapshotData_SetHooks(&hooks);
}
