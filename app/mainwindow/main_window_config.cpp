// The Project commands that configure a debug session, most of them from a project's OnProjectLoad before
// anything connects: the device, flash loaders, probe script and probe log, host and target interface,
// interface speed, scan chain and breakpoint type; then semihosting, KVX, SWO, the trace source with its
// port width, timing and file, the console and terminal log files, session saving, the memory zone used
// while running and the disassembler flags. Probe settings travel as configuration-parameter jobs, so they
// reach the probe thread in script order. GUI thread only.
#include <QFile>
#include <QFileInfo>
#include <limits>
#include <vector>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "app/mainwindow/main_window_trust.h"
#include "foundation/conversions.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "script/script_const.h"
#include "target/device.h"
#include "target/device_db.h"
#include "target/quorix_settings.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/quorix_settings_dialog.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/terminal_window.h"
#include "ui/windows/trace/trace_settings_dialog.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_INVALID_PARAMETER = 35,
  MSG_INVALID_NUMBER = 36,
  MSG_INVALID_FILENAME = 38,
  MSG_FILE_NOT_FOUND = 42,
  MSG_UNKNOWN_HOST_IF = 67,
  MSG_UNKNOWN_TARGET_IF = 68,
  MSG_FLASH_LOADER_EQUALS = 97,
  MSG_FLASH_LOADER_ADDRESS = 98,
  MSG_FLASH_LOADER = 99,
};

constexpr int CMD_EDIT_SYSVAR = 22;
constexpr I64 kHostUSB = 1;
constexpr I64 kHostIP = 2;
constexpr I64 kTraceSourceNone = 0;
constexpr I64 kTraceSourceSWO = 3;
// The largest speed in kHz whose value in Hz fits the probe record (signed 32 bits).
constexpr U64 kMaxSpeedKHz = std::numeric_limits<I32>::max() / 1000;
// Longer paths name no file here; a log path beyond it would open another file than the one named.
constexpr qsizetype kMaxPathBytes = 4095;

// Trace-source constants by value; their display texts are what Project.SetTraceSource receives.
const char* const kTraceSourceNames[] = {"TRACE_SOURCE_NONE", "TRACE_SOURCE_ETM", "TRACE_SOURCE_ETB",
                                         "TRACE_SOURCE_SWO"};

CDevice* Device() { return CDevice::GetInstance(); }

// A text that reaches C-level code whole: no NUL byte that would cut it short.
bool IsWholeText(const QString& text) { return !text.contains(QChar(0)); }

// Whether a text fits a field of the probe record (its size counts the terminating NUL) as UTF-8.
bool FitsProbeField(const QString& text, size_t fieldSize) {
  return IsWholeText(text) && static_cast<size_t>(text.toUtf8().size()) < fieldSize;
}

// An unsigned number in C notation: decimal, "0x" hexadecimal or leading-zero octal.
bool ParseUnsigned(const QString& text, U64* value) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.startsWith(u'-') || t.startsWith(u'+')) return false;
  bool ok = false;
  *value = t.toULongLong(&ok, 0);
  return ok;
}

// The interface speed of a text in Hz, before rounding: a plain number counts in kHz, anything else is a
// speed text ("Adaptive", "4 MHz"). -1 when it is neither, or when the speed would not fit 32 bits.
I64 SpeedOfText(const QString& text) {
  U64 kHz = 0;
  if (ParseUnsigned(text, &kHz)) return kHz > kMaxSpeedKHz ? -1 : static_cast<I64>(kHz * 1000);
  if (!IsWholeText(text)) return -1;
  const int hz = Util_TextToSpeed(text.toUtf8().constData());
  return hz < 0 ? -1 : hz;
}

// Automatic and adaptive stay; below 1 kHz gives 1 kHz; else the nearest whole kHz, half rounding down.
I64 RoundSpeed(I64 hz) {
  if (hz == 0 || hz == QUORIX_SPEED_ADAPTIVE) return hz;
  if (hz < 1000) return 1000;
  const I64 rest = hz % 1000;
  return hz - rest + (rest > 500 ? 1000 : 0);
}

// A script constant's value that may stand for a 32-bit code; -1 for none, a negative or a too wide number.
I64 CodeOfText(const QString& text) {
  if (!IsWholeText(text)) return -1;
  const I64 value = ScriptConst_GetValue(text);
  return value > std::numeric_limits<I32>::max() ? -1 : value;
}

// The SWO and CPU frequencies of a text pair; a text that is no speed leaves its variable alone.
void StoreSWOSpeeds(const QString& swo, const QString& cpu) {
  const struct {
    const QString& Text;
    I32 Var;
  } rows[] = {{swo, VAR_SWO_SPEED}, {cpu, VAR_SWO_CPU_SPEED}};
  for (const auto& row : rows) {
    if (!IsWholeText(row.Text)) continue;
    const int hz = Util_TextToSpeed(row.Text.toUtf8().constData());
    if (hz >= 0) SetVar(row.Var, hz);
  }
}

// A log file path as the user gave it, macros expanded; false with the error set when it names no file.
bool LogFilePath(const CCommandSlot& cmd, QString* path) {
  *path = CFileFinder::ExpandPath(cmd.Arg(0));
  if (path->isEmpty() ||
      (IsWholeText(*path) && path->toUtf8().size() <= kMaxPathBytes && Util_IsValidFilePath(*path)))
    return true;
  cmd.Fail(MSG_INVALID_FILENAME, *path);
  return false;
}

// The device selection dialog over the supported devices; an accepted choice becomes the device and its
// byte order.
void ChooseDevice(QWidget* parent) {
  CDevice* device = Device();
  const int capacity =
      qMax(static_cast<int>(device->GetQuorixNumDevices()), Device_GetDbDeviceInfo(-1, nullptr));
  std::vector<DEVICE_TABLE_ENTRY> table(static_cast<size_t>(qMax(capacity, 0)));
  const int count = static_cast<int>(
      CQuorixSettingsDialog::EnumSupportedDevices(table.data(), static_cast<U32>(table.size())));
  const bool bigEndian = device->GetQuorixSettings()->Endian == ENDIAN_BIG;
  const DEVICE_SELECTION choice =
      CDeviceSelectionDialog::ChooseDevice(parent, table.data(), count, nullptr, bigEndian, QString());
  if (!choice.Accepted || choice.DeviceName.isEmpty()) return;
  device->SetConfigParamAsync(DCP_ENDIAN, choice.BigEndian ? ENDIAN_BIG : ENDIAN_LITTLE);
  device->SetConfigParamStrAsync(DCP_DEVICE_NAME, choice.DeviceName.toUtf8().constData());
}

}  // namespace

// ---- target and probe
// ---------------------------------------------------------------------------------------

void CMainWindow::OnActionSetDeviceTriggered() {
  const CCommandSlot cmd("Project.SetDevice", 0);
  if (!cmd.Ok()) return;
  const QString name = cmd.Arg(0);
  if (name.isEmpty()) {
    ChooseDevice(this);
    return;
  }
  if (!FitsProbeField(name, sizeof(QUORIX_SETTINGS::DeviceName))) {
    cmd.Fail(MSG_INVALID_PARAMETER, name);
    return;
  }
  // The probe thread looks the name up in the device database when it takes it.
  Device()->SetConfigParamStrAsync(DCP_DEVICE_NAME, name.toUtf8().constData());
}

void CMainWindow::OnActionSetFlashLoaderTriggered() {
  const CCommandSlot cmd("Project.SetFlashLoader", -1);
  if (!cmd.Ok()) return;
  const QString text = cmd.Arg(0);
  if (!FitsProbeField(text, sizeof(QUORIX_SETTINGS::FlashLoader))) {
    cmd.Fail(MSG_FLASH_LOADER, text);
    return;
  }
  const QByteArray utf8 = text.toUtf8();
  const int result = CDevice::ParseFlashLoaderText(utf8.constData(), nullptr);
  if (result < 0) {
    cmd.Fail(result == -1   ? MSG_FLASH_LOADER_EQUALS
             : result == -2 ? MSG_FLASH_LOADER_ADDRESS
                            : MSG_FLASH_LOADER,
             text);
    return;
  }
  Device()->SetConfigParamStrAsync(DCP_FLASH_LOADER, utf8.constData());
}

void CMainWindow::OnActionSetQuorixScriptTriggered() {
  const CCommandSlot cmd("Project.SetQuorixScript", 0);
  if (!cmd.Ok()) return;
  const QString name = cmd.Arg(0);
  const QString path =
      name.isEmpty() || !IsWholeText(name) ? name : CFileFinder::Instance()->ResolveFile(name, false);
  const bool found = IsWholeText(path) && (ZFile::IsVirtualFile(path) || QFileInfo(path).isFile());
  if (!found) {
    CmdTable_SetCommandError(cmd.Id(), Message(MSG_FILE_NOT_FOUND) + u' ' + path, QString());
    return;
  }
  if (!FitsProbeField(path, sizeof(QUORIX_SETTINGS::ScriptFile))) {
    cmd.Fail(MSG_INVALID_FILENAME, path);
    return;
  }
  // The probe reads the script at the next connection, and tells of its lines in the log.
  if (!MainWindow_MayRead(cmd.Id(), path, QStringLiteral("a probe script"))) return;
  Device()->SetConfigParamStrAsync(DCP_SCRIPT_FILE, path.toUtf8().constData());
}

void CMainWindow::OnActionSetQuorixLogFileTriggered() {
  const CCommandSlot cmd("Project.SetQuorixLogFile", 0);
  if (!cmd.Ok()) return;
  const QString path = CFileFinder::ExpandPath(cmd.Arg(0));
  // A path that names no file is reported and changes nothing: no folders made, the old log kept.
  if (!Util_IsValidFilePath(path) || !FitsProbeField(path, sizeof(QUORIX_SETTINGS::LogFile))) {
    CmdTable_SetCommandError(cmd.Id(), Message(MSG_INVALID_FILENAME) + u' ' + path, QString());
    return;
  }
  if (!MainWindow_MayWrite(cmd.Id(), path, QStringLiteral("the probe's log"), true)) return;
  if (!Util_PathExists(Util_DirOfPath(path))) {
    // The file layer makes the missing folders when it opens the file for writing.
    QFile file;
    ZFile::AssignName(path, &file);
    if (ZFile::Open(QIODevice::WriteOnly, &file)) ZFile::Close(&file);
  }
  Device()->SetConfigParamStrAsync(DCP_LOG_FILE, path.toUtf8().constData());
}

void CMainWindow::OnActionSetHostIFTriggered() {
  const CCommandSlot cmd("Project.SetHostIF", 1);
  if (!cmd.Ok()) return;
  const QString name = cmd.Arg(0);
  const QString ident = cmd.Arg(1);
  const I64 hostIF = CodeOfText(name);
  if (hostIF < 0) {
    cmd.Fail(MSG_UNKNOWN_HOST_IF, name);
    return;
  }
  if (hostIF == kHostIP && !FitsProbeField(ident, sizeof(QUORIX_SETTINGS::HostName))) {
    cmd.Fail(MSG_INVALID_PARAMETER, Util_QuotePathIfSpaced(ident));
    return;
  }
  CDevice* device = Device();
  device->SetConfigParamAsync(DCP_CONNECT_MODE, hostIF);
  if (hostIF == kHostUSB) {
    U64 serial = 0;
    const bool bySerial = !ident.isEmpty() && ParseUnsigned(ident, &serial) && serial <= 0xFFFFFFFFu;
    device->SetConfigParamAsync(DCP_USB_SERIAL_NO, bySerial ? static_cast<I64>(serial) : 0);
    device->SetConfigParamAsync(DCP_USE_SERIAL_NO, bySerial ? 1 : 0);
    // The interface stays set: only the probe's serial number was refused.
    if (!ident.isEmpty() && !bySerial) cmd.Fail(MSG_INVALID_PARAMETER, Util_QuotePathIfSpaced(ident));
  } else if (hostIF == kHostIP) {
    if (ident.isEmpty())
      device->ClearConfigParamStrAsync(DCP_HOST_NAME);
    else
      device->SetConfigParamStrAsync(DCP_HOST_NAME, ident.toUtf8().constData());
  }
  CmdTable_SetActionArgVariants(cmd.Id(), name, ident.isEmpty() ? QVariant() : QVariant(ident));
}

void CMainWindow::OnActionSetTargetIFTriggered() {
  const CCommandSlot cmd("Project.SetTargetIF", -1);
  if (!cmd.Ok()) return;
  const I64 targetIF = CodeOfText(cmd.Arg(0));
  if (targetIF < 0) {
    cmd.Fail(MSG_UNKNOWN_TARGET_IF, cmd.Arg(0));
    return;
  }
  Device()->SetConfigParamAsync(DCP_TARGET_IF, targetIF);
}

void CMainWindow::OnActionSetTIFSpeedTriggered() {
  const CCommandSlot cmd("Project.SetTIFSpeed", -1);
  if (!cmd.Ok()) return;
  const I64 hz = SpeedOfText(cmd.Arg(0));
  if (hz < 0) {
    cmd.Fail(MSG_INVALID_NUMBER, cmd.Arg(0));
    return;
  }
  // The probe thread applies it at once to a connected probe and keeps it for the next connection.
  Device()->SetConfigParamAsync(DCP_SPEED, RoundSpeed(hz));
}

void CMainWindow::OnActionSetJTAGConfigTriggered() {
  const CCommandSlot cmd("Project.SetJTAGConfig", -1);
  if (!cmd.Ok()) return;
  const struct {
    I32 Var;
    DEV_CONFIG_PARAMS Param;
  } steps[] = {{VAR_TIF_SCAN_CHAIN_POS, DCP_DR_PRE}, {VAR_TIF_SCAN_CHAIN_LEN, DCP_IR_PRE}};
  // The last valid value decides whether the scan-chain configuration applies.
  I64 working = 0;
  for (int i = 0; i < 2; ++i) {
    const QString arg = cmd.Arg(i);
    const SYS_VAR_INFO* info = SysVar_GetInfo(steps[i].Var);
    SysVar_SetChanged(steps[i].Var, 1);
    if (!IsWholeText(arg) || SysVar_ParseValue(info, arg.toUtf8().constData(), false) != SYS_VAR_OK) {
      cmd.Fail(MSG_INVALID_PARAMETER, arg);
      continue;
    }
    working = SysVar_GetValue(info);
    Device()->SetConfigParamAsync(steps[i].Param, working);
  }
  Device()->SetConfigParamAsync(DCP_MULTIPLE_TARGETS, working != 0 ? 1 : 0);
}

void CMainWindow::OnActionProjectSetBPTypeTriggered() {
  const CCommandSlot cmd("Project.SetBPType", -1);
  if (!cmd.Ok()) return;
  const I64 type = CodeOfText(cmd.Arg(0));
  // Only the breakpoint types the probe thread knows; any other number would reach every breakpoint set.
  if (type < BP_TYPE_ANY || type > BP_TYPE_RAM) {
    cmd.Fail(MSG_INVALID_PARAMETER, cmd.Arg(0));
    return;
  }
  SetVar(VAR_BREAKPOINT_TYPE, type);
}

// ---- semihosting, KVX and SWO
// -------------------------------------------------------------------------------

void CMainWindow::OnActionSetSemihostingTriggered() {
  const CCommandSlot cmd("Project.SetSemihosting", -1);
  if (!cmd.Ok()) return;
  bool valid = false;
  const bool on = Util_ParseBool(cmd.Arg(0), &valid);
  // Anything but a clear yes switches semihosting off.
  if (!valid) cmd.Fail(MSG_INVALID_PARAMETER, cmd.Arg(0));
  CSemiHost::GetInstance()->SetSwitchedOn(on);
  if (on)
    CSemiHost::GetInstance()->Enable();
  else
    CSemiHost::GetInstance()->Disable();
}

void CMainWindow::OnActionConfigSemihostingTriggered() {
  const CCommandSlot cmd("Project.ConfigSemihosting", -1);
  if (!cmd.Ok()) return;
  CTerminalWindow::GetInstance()->ConfigSemihosting(cmd.Arg(0));
  // The trap breakpoint may have moved.
  if (CBreakpointWindow::Exists()) CBreakpointWindow::GetInstance()->Refresh();
}

void CMainWindow::OnActionToolsSemihostSettingsTriggered() {
  const CCommandSlot cmd("Tools.SemihostingSettings", 0);
  if (!cmd.Ok()) return;
  CSemiHost::GetInstance()->ShowSettingsDialog();
}

void CMainWindow::OnActionToolsTraceSettingsTriggered() {
  const CCommandSlot cmd("Tools.TraceSettings", 0);
  if (!cmd.Ok()) return;
  CTraceSettingsDialog dialog(this);
  dialog.exec();
}

void CMainWindow::OnActionSetKVXTriggered() {
  const CCommandSlot cmd("Project.SetKVX", -1);
  if (!cmd.Ok()) return;
  bool valid = false;
  const bool on = Util_ParseBool(cmd.Arg(0), &valid);
  if (!valid) {
    cmd.Fail(MSG_INVALID_PARAMETER, cmd.Arg(0));
    return;
  }
  CTerminalWindow::GetInstance()->SetCaptureKVX(on);
  CProject::Instance()->SetVariable(VAR_KVX_ENABLED, on ? 1 : 0);
  SetVar(VAR_KVX_ENABLED, on ? 1 : 0);
  SysVar_SetChanged(VAR_KVX_ENABLED, 1);
}

void CMainWindow::OnActionAddKVXSearchRangeTriggered() {
  const CCommandSlot cmd("Project.AddKVXSearchRange", -1);
  if (!cmd.Ok()) return;
  U64 start = 0;
  U64 size = 0;
  if (!ParseUnsigned(cmd.Arg(0), &start)) {
    cmd.Fail(MSG_INVALID_PARAMETER, cmd.Arg(0));
    return;
  }
  // The size is a 32-bit field: a wider number would be cut to another size.
  if (!ParseUnsigned(cmd.Arg(1), &size) || size > 0xFFFFFFFFu) {
    cmd.Fail(MSG_INVALID_PARAMETER, cmd.Arg(1));
    return;
  }
  // A full table is only logged, by the probe object.
  Device()->AddKVXSearchRange(start, size);
}

void CMainWindow::OnActionProjectConfigSWOTriggered() {
  const CCommandSlot cmd("Project.ConfigSWO", -1);
  if (!cmd.Ok()) return;
  StoreSWOSpeeds(cmd.Arg(0), cmd.Arg(1));
  CTerminalWindow::GetInstance()->RestartSWO();
}

void CMainWindow::OnActionProjectSetSWOTriggered() {
  const CCommandSlot cmd("Project.SetSWO", -1);
  if (!cmd.Ok()) return;
  const bool on = Util_ParseBool(cmd.Arg(0));
  const I64 current = Var(VAR_TRACE_SOURCE);
  const I64 source = on ? kTraceSourceSWO : current == kTraceSourceSWO ? kTraceSourceNone : current;
  StoreSWOSpeeds(cmd.Arg(1), cmd.Arg(2));
  if (source != current && source >= 0 && source < static_cast<I64>(std::size(kTraceSourceNames))) {
    // The change and its reactions are those of Edit.SysVar, through Project.SetTraceSource.
    CmdTable_SetActionArgVariants(Cmd("Project.SetTraceSource"),
                                  QString::fromUtf8(ScriptConst_GetDisplayText(kTraceSourceNames[source])));
    OnActionProjectSetTraceSourceTriggered();
  } else if (source == kTraceSourceSWO) {
    CTerminalWindow::GetInstance()->RestartSWO();
  }
}

// ---- trace
// ----------------------------------------------------------------------------------------------------

void CMainWindow::DelegateToEditSysVar(const char* command, const char* variable) {
  const CCommandSlot cmd(command, -1);
  if (!cmd.Ok()) return;
  // Parsing, checks, reactions and any error belong to Edit.SysVar.
  CmdTable_SetActionArgVariants(CMD_EDIT_SYSVAR, QString::fromLatin1(variable), cmd.Arg(0));
  OnActionEditSysVarTriggered();
}

void CMainWindow::OnActionProjectSetTraceSourceTriggered() {
  DelegateToEditSysVar("Project.SetTraceSource", "VAR_TRACE_SOURCE");
}

void CMainWindow::OnActionProjectSetTracePortWidthTriggered() {
  DelegateToEditSysVar("Project.SetTracePortWidth", "VAR_TRACE_PORT_WIDTH");
}

void CMainWindow::OnActionProjectSetMemZoneRunningTriggered() {
  DelegateToEditSysVar("Project.SetMemZoneRunning", "VAR_MEM_ZONE_RUNNING");
}

void CMainWindow::OnActionProjectConfigDasmTriggered() {
  DelegateToEditSysVar("Project.ConfigDisassembly", "VAR_DASM_FLAGS");
}

void CMainWindow::OnActionProjectSetTraceTimingTriggered() {
  const CCommandSlot cmd("Project.SetTraceTiming", -1);
  if (!cmd.Ok()) return;
  I32 delays[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    const int ps = cmd.Arg(i).trimmed().toInt(&ok, 10);
    if (!ok) {
      cmd.Fail(MSG_INVALID_PARAMETER, cmd.Arg(i));
      return;
    }
    // Toward zero to whole 50 ps steps.
    delays[i] = ps - ps % 50;
  }
  for (int i = 0; i < 4; ++i) SetVar(VAR_TRACE_PORT_DELAY_0 + i, delays[i]);
  // Otherwise the probe thread sends them with the next trace configuration.
  if (Device()->IsConnected()) Device()->ExecQuorixCmdAsync(CDevice::BuildTraceSampleAdjustCmd(delays), 1);
}

void CMainWindow::OnActionProjectSetTraceFileTriggered() {
  const CCommandSlot cmd("Project.SetTraceFile", -1);
  if (!cmd.Ok()) return;
  const QString path = CFileFinder::ExpandPath(cmd.Arg(0));
  const QByteArray utf8 = path.toUtf8();
  // The variable holds 99 bytes: a longer path cut there would name another file.
  if (!path.isEmpty() && (!IsWholeText(path) || utf8.size() >= static_cast<qsizetype>(SYS_VAR_TEXT_SIZE) ||
                          !Util_IsValidFilePath(path))) {
    cmd.Fail(MSG_INVALID_FILENAME, path);
    return;
  }
  const QString sizeText = cmd.Arg(1).trimmed();
  bool ok = !sizeText.startsWith(u'-') && !sizeText.startsWith(u'+');
  const qulonglong maxSize = ok ? sizeText.toULongLong(&ok, 10) : 0;
  if (!ok) {
    cmd.Fail(MSG_INVALID_PARAMETER, cmd.Arg(1));
    return;
  }
  const bool keepStart = Util_ParseBool(cmd.Arg(2), &ok);
  if (!ok) {
    cmd.Fail(MSG_INVALID_PARAMETER, cmd.Arg(2));
    return;
  }
  // The trace is written to the file the variable names once a trace file is supported.
  if (!MainWindow_MayWrite(cmd.Id(), path, QStringLiteral("the trace file"))) return;
  SysVar_ParseValue(SysVar_GetInfo(VAR_TRACE_FILE_PATH), utf8.constData(), false);
  SetVar(VAR_TRACE_FILE_MAX_SIZE, static_cast<I64>(maxSize));
  SetVar(VAR_TRACE_FILE_KEEP_START, keepStart ? 1 : 0);
  if (Device()->IsConnected())
    Log_Error(QStringLiteral("Trace file not yet supported. Support will be added soon."));
}

// ---- log files and session
// --------------------------------------------------------------------------------------

void CMainWindow::OnActionProjectSetConsoleLogFileTriggered() {
  const CCommandSlot cmd("Project.SetConsoleLogFile", -1);
  QString path;
  // An empty path closes the log.
  if (cmd.Ok() && LogFilePath(cmd, &path) &&
      MainWindow_MayWrite(cmd.Id(), path, QStringLiteral("the console log")))
    CConsoleWindow::GetInstance()->SetLogFile(path);
}

void CMainWindow::OnActionProjectSetTerminalLogFileTriggered() {
  const CCommandSlot cmd("Project.SetTerminalLogFile", -1);
  QString path;
  if (cmd.Ok() && LogFilePath(cmd, &path) &&
      MainWindow_MayWrite(cmd.Id(), path, QStringLiteral("the terminal log")))
    CTerminalWindow::GetInstance()->SetLogFile(path);
}

void CMainWindow::OnActionProjectDisableSessionSaveTriggered() {
  const CCommandSlot cmd("Project.DisableSessionSave", -1);
  if (!cmd.Ok()) return;
  // A text that is no flag or number disables every kind, as DISABLE_SAVE_ANY does.
  const I64 flags = IsWholeText(cmd.Arg(0)) ? ScriptConst_GetValue(cmd.Arg(0)) : -1;
  const SYS_VAR_INFO* info = SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS);
  if (!info || SysVar_IsStringType(info)) return;
  SysVar_SetValue(info, static_cast<I64>(static_cast<U32>(flags)));
  SysVar_SetChanged(PREF_SESSION_SAVE_FLAGS, 1);
}
