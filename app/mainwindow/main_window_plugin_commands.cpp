// The Project commands that tell the session where its files are and which plug-ins to use: register
// description files, file aliases and path substitutes (root paths and search folders are in
// main_window_session.cpp), symbol relocation, and the RTOS-awareness, core support, disassembly support
// and SmartView plug-ins. Each follows the slot pattern of the command families; plug-in script outcomes
// are reported in the log, not as the command's error. GUI thread only.
#include <QFileInfo>
#include <cstring>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "app/mainwindow/main_window_trust.h"
#include "commands/command_execution.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elf.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "plugins/javascript_manager.h"
#include "plugins/os_plugin.h"
#include "project/project.h"
#include "target/device.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_INVALID_PARAMETER = 35,
  MSG_FILE_NOT_FOUND = 42,
  MSG_SCRIPT_OTHER_PURPOSE = 73,
  MSG_RTOS_PLUGIN_LOADED = 212,
};

// The error of a plug-in the user did not let the project file load.
const QString kNotAllowed = QStringLiteral("Plugin not loaded: not allowed for this project: ");

// The symbol specification's room in a relocation entry; the text needs its terminator inside it.
constexpr qsizetype kRelocSpecBytes = 64;

// A resolved file that can be opened: a virtual file or an existing regular file.
bool IsUsableFile(const QString& path) {
  if (path.isEmpty()) return false;
  if (ZFile::IsVirtualFile(path)) return true;
  return Util_FileExists(path) && QFileInfo(path).isFile();
}

// A catalogue line with one text argument, for lines longer than the catalogue's own 256 bytes.
QString MessageWithPath(I32 id, const QString& path) {
  QByteArray line(LOG_MAX_LINE + 1, 0);
  return QString::fromUtf8(
      Msg_Format(id, line.data(), static_cast<I32>(line.size()), path.toUtf8().constData()));
}

void LogToAll(const QString& text) { Log_Write(text.toUtf8().constData(), 0x41); }

// A signed 64-bit number in C notation (decimal, "0x" hexadecimal, leading-zero octal); false otherwise.
bool ParseOffset(const QString& text, I64* value) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  bool ok = false;
  *value = t.toLongLong(&ok, 0);
  return ok;
}

struct SCRIPT_COMMAND_TEXTS {
  SCRIPT_PLUGIN_TYPES Type;
  I32 Loaded, NotLoaded, Reloaded, ReloadFailed;
};
const SCRIPT_COMMAND_TEXTS kDasmTexts = {SCRIPT_PLUGIN_DASM, 214, 215, 217, 218};
const SCRIPT_COMMAND_TEXTS kSmartViewTexts = {SCRIPT_PLUGIN_SMARTVIEW, 219, 220, 223, 224};

// A menu entry names no file: the user picks one, and the command goes on with it as if it had been given.
// False when the user picked none. A project script is never asked.
bool AskForPluginFile(QWidget* parent, int id, const QString& caption, const QString& filter) {
  const QStringList args = CmdTable_GetActionArgs(id);
  if (args.size() != 0 && !(args.size() == 1 && args.first().isEmpty())) return true;
  if (CmdTable_IsIssuedByScript()) return true;
  const QString project = CProject::Instance()->GetFilePath();
  const QString folder = project.isEmpty() ? QString() : QFileInfo(project).absolutePath();
  const QString path = Util_GetOpenFileName(parent, parent, caption, folder,
                                            filter + QStringLiteral(";;") + Util_FilterAllFiles());
  if (path.isEmpty()) {
    CmdTable_ClearActionArgs(id);
    return false;
  }
  CmdTable_SetActionArgVariants(id, path);
  return true;
}

}  // namespace

void MainWindow_RefreshFileViews() {
  if (CSourceFilesWindow::Exists()) CSourceFilesWindow::GetInstance()->Update();
  if (CSourceWindow::Exists()) CSourceWindow::GetInstance()->ReopenResolvedDocuments();
}

void CMainWindow::OnActionProjectAddSvdFileTriggered() {
  const CCommandSlot cmd("Project.AddSvdFile", -1);
  if (!cmd.Ok()) return;
  const QString name = CmdTable_GetSingleActionArg(cmd.Id());
  const QString path = CFileFinder::Instance()->ResolveFile(name, true);
  if (!IsUsableFile(path)) {
    cmd.Fail(MSG_FILE_NOT_FOUND, name);
    return;
  }
  if (!Util_MatchesFilter(path, QStringLiteral("*.svd *.xml"))) {
    cmd.Fail(MSG_INVALID_PARAMETER, name);
    return;
  }
  if (!MainWindow_MayRead(cmd.Id(), path, QStringLiteral("a peripheral description"))) return;
  CProject::Instance()->AddSvdFile(path);
}

void CMainWindow::OnActionProjectAddFileAliasTriggered() {
  const CCommandSlot cmd("Project.AddFileAlias", -1);
  if (!cmd.Ok()) return;
  CFileFinder::Instance()->AddFileAlias(cmd.Arg(0), cmd.Arg(1));
  MainWindow_RefreshFileViews();
}

void CMainWindow::OnActionProjectAddPathSubstituteTriggered() {
  const CCommandSlot cmd("Project.AddPathSubstitute", -1);
  if (!cmd.Ok()) return;
  CFileFinder::Instance()->AddPathSubstitute(cmd.Arg(0), cmd.Arg(1));
  MainWindow_RefreshFileViews();
}

void CMainWindow::OnActionProjectRelocateSymbolsTriggered() {
  const CCommandSlot cmd("Project.RelocateSymbols", -1);
  if (!cmd.Ok()) return;
  I64 offset = 0;
  if (!ParseOffset(cmd.Arg(1), &offset)) {
    CmdTable_SetCommandError(cmd.Id(),
                             Message(MSG_INVALID_PARAMETER) + QLatin1Char(' ') + Util_QuoteString(cmd.Arg(1)),
                             QString());
    return;
  }
  // The entry's 64 bytes would hold no terminator for a longer text, and a cut could split a character.
  const QByteArray spec = cmd.Arg(0).toUtf8();
  if (spec.size() >= kRelocSpecBytes || spec.contains('\0')) {
    CmdTable_SetCommandError(cmd.Id(), Message(MSG_INVALID_PARAMETER), QString());
    return;
  }
  ELF_AddRelocRange(spec.constData(), offset);
}

void CMainWindow::OnActionProjectSetOSPluginTriggered() {
  if (!AskForPluginFile(this, Cmd("Project.SetOSPlugin"), QStringLiteral("Set OS Plugin"),
                        QStringLiteral("OS Plugins (*.js *.so)")))
    return;
  const CCommandSlot cmd("Project.SetOSPlugin", -1);
  if (!cmd.Ok()) return;
  const QString name = CmdTable_GetSingleActionArg(cmd.Id());
  CFileFinder* finder = CFileFinder::Instance();
  QString path;
  bool native = false;
  if (Util_MatchesFilter(name, QStringLiteral("*.js"))) {
    path = finder->ResolveScriptPlugin(name);
  } else if (Util_MatchesFilter(name, QStringLiteral("*.dll *.so *.dylib"))) {
    path = finder->ResolveNativePlugin(name);
    native = true;
  } else {
    path = finder->ResolveScriptPlugin(name);
    if (!Util_FileExists(path)) {
      path = finder->ResolveNativePlugin(path);
      native = true;
    }
  }
  if (!IsUsableFile(path)) {
    cmd.Fail(MSG_FILE_NOT_FOUND, name);
    return;
  }
  if (native && !MainWindow_MayLoadNativePlugin(path)) {
    CmdTable_SetCommandError(cmd.Id(), kNotAllowed + path, QString());
    return;
  }
  OSPlugin_Unload(OS_PLUGIN_TYPE);
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  if (CJavaScript* rtos = scripts->GetRTOSScript()) {
    const QString previous = rtos->GetFilePath();
    scripts->UnloadScript(rtos);
    OnJavaScriptUnloaded(previous);
  }
  if (native) {
    if (!OSPlugin_Load(path)) {
      // The loader's reason is the whole error: the file itself was found.
      CmdTable_SetCommandError(cmd.Id(), OSPlugin_GetLastError(), QString());
      if (OSPlugin_GetLastError().isEmpty()) CmdTable_SetCommandResult(cmd.Id(), -1);
      UpdateActions();
      return;
    }
    LogToAll(MessageWithPath(MSG_RTOS_PLUGIN_LOADED, path));
    emit PluginLoaded(path, PLUGIN_TYPE_OS);
    return;
  }
  if (scripts->LoadScript(SCRIPT_PLUGIN_RTOS, path) != 0) {
    UpdateActions();
    return;
  }
  OnJavaScriptLoaded(path);
  LogToAll(MessageWithPath(MSG_RTOS_PLUGIN_LOADED, path));
}

void CMainWindow::OnActionProjectSetCorePluginTriggered() {
  const CCommandSlot cmd("Project.SetCorePlugin", -1);
  if (!cmd.Ok()) return;
  const QString name = CmdTable_GetSingleActionArg(cmd.Id());
  const QString path = CFileFinder::Instance()->ResolveNativePlugin(name);
  if (!IsUsableFile(path)) {
    cmd.Fail(MSG_FILE_NOT_FOUND, name);
    return;
  }
  if (!MainWindow_MayLoadNativePlugin(path)) {
    CmdTable_SetCommandError(cmd.Id(), kNotAllowed + path, QString());
    return;
  }
  CProject* project = CProject::Instance();
  if (path != project->GetCorePluginPath()) {
    project->SetCorePluginPath(path);
    CorePlugin_SetProjectPath(path);
  } else if (CorePlugin_IsInitialized()) {
    return;
  }
  CDevice* device = CDevice::GetInstance();
  // Without a device the path waits for one.
  if (device->GetQuorixSettings()->DeviceIndex != -1) InitCoreSupportPlugin(device->GetCoreId(), 0);
}

// Project.SetDisassemblyPlugin and Project.SetSmartViewPlugin: load, reload or refuse a script of the type.
static void SetScriptPlugin(CMainWindow* main, const char* command, const SCRIPT_COMMAND_TEXTS& texts,
                            const QString& caption) {
  if (!AskForPluginFile(main, Cmd(command), caption, QStringLiteral("Plugin Scripts (*.js)"))) return;
  const CCommandSlot cmd(command, -1);
  if (!cmd.Ok()) return;
  const QString name = CmdTable_GetSingleActionArg(cmd.Id());
  const QString path = CFileFinder::Instance()->ResolveScriptPlugin(name);
  if (!IsUsableFile(path)) {
    cmd.Fail(MSG_FILE_NOT_FOUND, name);
    return;
  }
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  QString text;
  if (const CJavaScript* loaded = scripts->FindScript(path)) {
    if (loaded->GetType() == texts.Type) {
      text = main->ReloadPluginScript(path) == 0 ? MessageWithPath(texts.Reloaded, path)
                                                 : MessageWithPath(texts.ReloadFailed, path);
    } else {
      Log_Error(MessageWithPath(MSG_SCRIPT_OTHER_PURPOSE, path));
      text = Message(texts.NotLoaded);
    }
  } else if (scripts->LoadScript(texts.Type, path) == 0) {
    main->OnJavaScriptLoaded(path);
    text = MessageWithPath(texts.Loaded, path);
  } else {
    text = Message(texts.NotLoaded);
  }
  LogToAll(text);
}

void CMainWindow::OnActionProjectSetDasmPluginTriggered() {
  SetScriptPlugin(this, "Project.SetDisassemblyPlugin", kDasmTexts, QStringLiteral("Set Disassembly Plugin"));
}

void CMainWindow::OnActionProjectSetSmartViewPluginTriggered() {
  SetScriptPlugin(this, "Project.SetSmartViewPlugin", kSmartViewTexts,
                  QStringLiteral("Set SmartView Plugin"));
}
