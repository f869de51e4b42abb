#include "ui/windows/console/semi_host.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <cstring>
#include <vector>

#include "commands/command_execution.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/semihost_host.h"
#include "core/semihost_writef.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_job.h"
#include "target/quorix_settings.h"
#include "ui/framework/dock_window.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/console/semihost_settings.h"
#include "ui/windows/console/semihost_settings_dialog.h"
#include "ui/windows/console/terminal_window.h"

namespace {

enum : int {
  CMD_DEBUG_STOP = 40,
  CMD_DEBUG_HALT = 45,
  MSG_OUT_OF_MEMORY = 43,
  MSG_PERFORMING_OPERATION = 228,
  MSG_OPERATION_COMPLETED = 229,
  CLASS_PLAIN = -1,
  CLASS_ERROR = 14,
};

constexpr I64 kFailed = -1;
constexpr U32 kWriteFBufferSize = 512;
constexpr I32 kWriteFStringLimit = 100000;

// ---- the default target access, terminal and prompts -----------------------------------------------------

U32 AccessFlags() { return CDevice::GetInstance()->GetCodeMemAccessFlags(); }

I32 DeviceReadWord(U64 address, U32 size, U64* value) {
  U64 v = 0;
  const int r = CDeviceDataManager::GetInstance()->ReadMemValue(address, size, AccessFlags(), &v);
  if (r != static_cast<int>(size)) return -1;
  *value = v;
  return 0;
}

I32 DeviceWriteMem(U64 address, const U8* bytes, U32 size) {
  if (size == 0) return 0;
  const U32 flags = CDevice::GetInstance()->GetMemAccessFlags(address);
  const I64 r = CDeviceDataManager::GetInstance()->WriteMemData(address, size, bytes, -1, flags, nullptr);
  return r < 0 ? -1 : 0;
}

void TerminalOutput(const QString& text, bool error) {
  CTerminalWindow* terminal = CTerminalWindow::GetInstance();
  if (error)
    terminal->AddErrorText(text);
  else
    terminal->AddText(text);
}

U32 TargetWordSize() {
  const U32 size = Core::GetStaticInfo().AddrSize;
  return size == 8 ? 8 : 4;
}

const SEMIHOST_TARGET_IO kDeviceIO = {&SemihostHost_ReadMem, &DeviceReadWord, &DeviceWriteMem,
                                      &TerminalOutput, &TargetWordSize};
SEMIHOST_TARGET_IO g_io = kDeviceIO;

QWidget* DialogParent() { return Dock_GetMainWindow(); }

QString DialogInputText(U32 maxLength) {
  CInputDialog dialog(DialogParent());
  dialog.setWindowTitle(QStringLiteral("Target application is waiting for input"));
  if (dialog.GetGroupBox()) dialog.GetGroupBox()->setTitle(QStringLiteral("Enter input and press OK"));
  if (dialog.GetLabel()) {
    dialog.GetLabel()->setText(QStringLiteral("0/") + QString::number(maxLength) +
                               QStringLiteral(" characters"));
    dialog.GetLabel()->show();
  }
  dialog.SetMaxChars(static_cast<I32>(maxLength > 0x7FFFFFFFu ? 0x7FFFFFFFu : maxLength));
  return dialog.GetMultiLineText();
}

I32 DialogInputChar() {
  CInputDialog dialog(DialogParent());
  dialog.setWindowTitle(QStringLiteral("Target application is waiting for input"));
  if (dialog.GetGroupBox()) dialog.GetGroupBox()->setTitle(QStringLiteral("Enter a character and press OK"));
  const QChar c = dialog.GetChar();
  if (c.isNull()) return -1;
  return static_cast<U8>(c.toLatin1());
}

bool DialogAskOverwrite(const QString& fileName) { return CMessageBox::AskOverwriteFile(fileName) == 1; }

int DialogAskTrap(const QString& text) {
  return CMessageBox::AskYesNoRemember(QStringLiteral("Application halt on semihosting trap"), text, -2,
                                       QStringLiteral("warning-48.png"),
                                       QDialogButtonBox::Yes | QDialogButtonBox::No,
                                       QStringLiteral("Disable Semihosting"), QStringLiteral("Continue"));
}

const SEMIHOST_PROMPTS kDialogPrompts = {&DialogInputText, &DialogInputChar, &DialogAskOverwrite,
                                         &DialogAskTrap};
SEMIHOST_PROMPTS g_prompts = kDialogPrompts;

void PostLine(const QString& text, int msgClass) { CConsoleWindow::PostText(text, msgClass); }

// What the prompts show and what is opened: the same absolute path.
QString HostPath(const QByteArray& name) {
  return QFileInfo(QString::fromLocal8Bit(name)).absoluteFilePath();
}

// The Arm open modes 0 to 11 as POSIX flags; -1 for no mode.
int HostOpenFlags(U64 mode, bool exists) {
  int flags;
  switch (mode) {
    case 0:
    case 1:
      flags = O_RDONLY;
      break;
    case 2:
    case 3:
      flags = O_RDWR;
      break;
    case 4:
    case 5:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case 6:
    case 7:
      flags = O_RDWR | O_CREAT | O_TRUNC;
      break;
    case 8:
    case 9:
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    case 10:
    case 11:
      flags = O_RDWR | O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  // The read modes never create a file.
  if (mode < 4 && !exists) return -1;
  return flags;
}

// The permission check's mode bits of POSIX open flags.
U32 PermissionMode(int flags) {
  if (flags < 0) return 0;
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      return SEMIHOST_MODE_READ;
    case O_WRONLY:
      return SEMIHOST_MODE_WRITE;
    default:
      return SEMIHOST_MODE_READ | SEMIHOST_MODE_WRITE;
  }
}

}  // namespace

// ---- life -------------------------------------------------------------------------------------------------

CSemiHost* CSemiHost::GetInstance() {
  static CSemiHost* instance = new CSemiHost;
  return instance;
}

CSemiHost::CSemiHost() = default;

CSemiHost::~CSemiHost() {
  delete m_dialog;
  for (const auto& [handle, fd] : m_files) ::close(fd);
}

void CSemiHost::SetTargetIO(const SEMIHOST_TARGET_IO* io) { g_io = io ? *io : kDeviceIO; }
void CSemiHost::SetPrompts(const SEMIHOST_PROMPTS* prompts) {
  g_prompts = prompts ? *prompts : kDialogPrompts;
}

CSemihostSettingsDialog* CSemiHost::GetSettingsDialog() {
  if (!m_dialog) m_dialog = new CSemihostSettingsDialog(DialogParent());
  return m_dialog;
}

void CSemiHost::ShowSettingsDialog() {
  CSemihostSettingsDialog* dialog = GetSettingsDialog();
  Util_SetFontRecursive(dialog, Util_GetFont(FONT_APP));
  dialog->exec();
}

bool CSemiHost::ActivateForCorePlugin() {
  if (!CorePlugin_IsInitialized()) return false;
  const auto init = Core::GetPluginAPI().pfInitSemihosting;
  const int code = init ? init(SemihostSettings_ToText().toUtf8().constData()) : -1;
  CDevice::GetInstance()->SetTargetSemihostingActive(code == 0);
  if (code == -1)
    Log_Error(
        QStringLiteral("Failed to initialize target-specific semihosting IO: target core support plugin "
                       "function 'InitSemihosting' returned error code"));
  return code == 0;
}

void CSemiHost::Enable() {
  CDevice* device = CDevice::GetInstance();
  U64 address = SemihostSettings_GetValue(QStringLiteral("BPAddress"));
  if (SemihostSettings_IndexOf(QStringLiteral("BPAddress")) < 0) {
    address = ~0ull;
    for (ELF_SYM_HANDLE sym :
         ELFW_FindSymbolsByName(QStringLiteral("TARVEX_SEMIHOST_DebugHalt"), true, true, true, true, true)) {
      address = ELFW_GetSymbolAddr(sym);
      break;
    }
  }
  const bool viaBreakpoint = SemihostSettings_GetValue(QStringLiteral("ModeBP")) != 1;
  device->SetConfigParamAsync(DCP_SEMIHOST_BP_ADDR,
                              viaBreakpoint && address != ~0ull ? static_cast<I64>(address) : -1);
  ActivateForCorePlugin();
  WRITEF_SOURCE source = {&SemihostHost_ReadMem, kWriteFStringLimit, 0};
  if (device->GetDataEndianess() == ENDIAN_BIG) source.flags |= WRITEF_SOURCE_BIG_ENDIAN;
  WriteF_Setup(&source, device->GetCoreId() >> 24);
}

void CSemiHost::Disable() {
  CDevice* device = CDevice::GetInstance();
  device->SetConfigParamAsync(DCP_SEMIHOST_BP_ADDR, -1);
  device->SetTargetSemihostingActive(false);
  if (CorePlugin_IsInitialized())
    if (const auto deinit = Core::GetPluginAPI().pfDeinitSemihosting) deinit();
  WriteF_Clear();
}

// ---- events -----------------------------------------------------------------------------------------------

void CSemiHost::OnDeviceConnectDone(CONNECT_MODES) {
  m_abort = false;
  // The last session's end switched the service off; the core plug-in stays loaded across sessions, so
  // its load does not switch it on again.
  if (m_switchedOn && CorePlugin_IsInitialized() && !CDevice::GetInstance()->IsTargetSemihostingActive())
    Enable();
}
void CSemiHost::OnDeviceResetDone(U64, RESET_MODES) { m_abort = false; }
void CSemiHost::OnDeviceAboutToDisconnect() { m_abort = true; }

void CSemiHost::OnDeviceSemihostingRequest(U64 operation, U64 parameter) {
  if (m_abort) return;
  if (operation != ~0ull) {
    ExecuteOperation(operation, parameter);
    return;
  }
  const auto describe = CorePlugin_IsInitialized() ? Core::GetPluginAPI().pfDescribeSemihostingTrap : nullptr;
  const char* text = describe ? describe() : nullptr;
  if (text && *text && g_prompts.AskTrap && g_prompts.AskTrap(QString::fromUtf8(text)) == 1) {
    DisableOnTrap();
    return;
  }
  ContinueTarget();
}

void CSemiHost::DisableOnTrap() {
  // The target stays halted; traps of every kind are off from now on, in the settings and the project.
  CSemihostSettingsDialog* dialog = GetSettingsDialog();
  dialog->LoadSettings();
  dialog->SetLastChoices();
  dialog->Apply();
  SemihostSettings_SaveToProject();
}

void CSemiHost::ContinueTarget() {
  TargetToGUI_AboutToResume(GO_USER);
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_CONTINUE;
  job.input1 = GO_USER;
  CDevice::GetInstance()->ScheduleJob(&job, 3);
}

// ---- the request
// --------------------------------------------------------------------------------------------

const char* CSemiHost::GetOperationName(U32 op) {
  switch (op) {
    case SYS_IS_CONNECTED:
      return "SysIsConnected";
    case SYS_OPEN:
      return "SysOpen";
    case SYS_CLOSE:
      return "SysClose";
    case SYS_WRITEC:
      return "SysWriteC";
    case SYS_WRITE0:
      return "SysWrite0";
    case SYS_WRITE:
      return "SysWrite";
    case SYS_READ:
      return "SysRead";
    case SYS_READC:
      return "SysReadC";
    case SYS_ISERROR:
      return "SysIsError";
    case SYS_ISTTY:
      return "SysIsTty";
    case SYS_SEEK:
      return "SysSeek";
    case SYS_FLEN:
      return "SysFlen";
    case SYS_TMPNAM:
      return "SysTmpNam";
    case SYS_REMOVE:
      return "SysRemove";
    case SYS_RENAME:
      return "SysRename";
    case SYS_CLOCK:
      return "SysClock";
    case SYS_TIME:
      return "SysTime";
    case SYS_SYSTEM:
      return "SysSystem";
    case SYS_ERRNO:
      return "SysErrno";
    case SYS_GET_CMDLINE:
      return "SysGetCmdLine";
    case SYS_HEAPINFO:
      return "SysHeapInfo";
    case SYS_EXIT:
      return "SysExit";
    case SYS_ELAPSED:
      return "SysElapsed";
    case SYS_TICKFREQ:
      return "SysTickFreq";
    case SYS_WRITEF:
      return "SysWriteF";
    default:
      return "?";
  }
}

I8 CSemiHost::ExecuteOperation(U64 op, U64 argBlock) {
  m_currentOp = op > 0x7FFFFFFFull ? -1 : static_cast<I32>(op);
  const char* name = GetOperationName(op > 0xFFFFFFFFull ? ~0u : static_cast<U32>(op));
  char line[512];
  Log_Info(QString::fromUtf8(Msg_Format(MSG_PERFORMING_OPERATION, line, sizeof line, name)));
  const bool unsupported =
      op > 64 || op == 11 || op == 20 || (op >= 25 && op <= 47) || (op >= 50 && op <= 63);
  I8 status = STATUS_ANSWERED;
  I64 result = kFailed;
  if (unsupported) {
    Error(QStringLiteral("unsupported semihosting opcode ") + QString::number(op));
    status = STATUS_UNANSWERED;
  } else if (op == 23) {
    // Not answered: the target stays at the trap.
    return STATUS_UNANSWERED;
  } else {
    switch (op) {
      case SYS_IS_CONNECTED:
        result = 1;
        break;
      case SYS_OPEN:
        result = SysOpen(argBlock);
        break;
      case SYS_CLOSE:
        result = SysClose(argBlock);
        break;
      case SYS_WRITEC:
        result = SysWriteC(argBlock);
        break;
      case SYS_WRITE0:
        result = SysWrite0(argBlock);
        break;
      case SYS_WRITE:
        result = SysWrite(argBlock);
        break;
      case SYS_READ:
        result = SysRead(argBlock, &status);
        break;
      case SYS_READC:
        result = SysReadC(&status);
        break;
      case SYS_ISERROR:
        result = 0;
        break;
      case SYS_ISTTY:
        result = SysIsTty(argBlock);
        break;
      case SYS_SEEK:
        result = SysSeek(argBlock);
        break;
      case SYS_FLEN:
        result = SysFlen(argBlock);
        break;
      case SYS_TMPNAM:
        Error(QStringLiteral("Command SYS_TMPNAM failed: declined for security reasons."));
        break;
      case SYS_REMOVE:
        result = SysRemove(argBlock);
        break;
      case SYS_RENAME:
        result = SysRename(argBlock);
        break;
      case SYS_CLOCK:
        result = QDateTime::currentMSecsSinceEpoch() / 10;
        break;
      case SYS_TIME:
        result = QDateTime::currentSecsSinceEpoch();
        break;
      case SYS_SYSTEM:
        Error(
            QStringLiteral("Command SYS_SYSTEM failed: target tries to pass a command to host command "
                           "interpreter. Declined for security reasons."));
        break;
      case SYS_ERRNO:
        result = m_lastErrno;
        break;
      case SYS_GET_CMDLINE:
        result = SysGetCmdLine(argBlock);
        break;
      case SYS_HEAPINFO:
        Error(QStringLiteral("Command SYS_HeapInfo not implemented."));
        result = 0;
        break;
      case SYS_EXIT:
        result = SysExit(argBlock);
        break;
      case SYS_ELAPSED:
        Error(QStringLiteral("Command SYS_ELAPSED failed: command is not supported."));
        break;
      case SYS_TICKFREQ:
        Error(QStringLiteral("Command SYS_TICKFREQ failed: command not supported."));
        break;
      case SYS_WRITEF:
        result = SysWriteF(argBlock);
        break;
      default:
        break;
    }
  }
  if (m_abort) {
    Error(QStringLiteral("semihosting operation ") + QString::fromLatin1(name) +
          QStringLiteral(" aborted by user"));
    return status;
  }
  if (status != STATUS_PENDING) CompleteOperation(static_cast<I32>(m_currentOp), result);
  if (op == SYS_EXIT) {
    // After the answer: a running target first resumes, then is halted or the session ends.
    const int id =
        SemihostSettings_GetValue(QStringLiteral("ExitMode")) == 1 ? CMD_DEBUG_HALT : CMD_DEBUG_STOP;
    CmdTable_ExecuteCommand(id);
  }
  return status;
}

void CSemiHost::CompleteOperation(I32 op, I64 result) {
  char line[512];
  const QString text =
      QString::fromUtf8(Msg_Format(MSG_OPERATION_COMPLETED, line, sizeof line,
                                   GetOperationName(static_cast<U32>(op)), static_cast<long long>(result)));
  Log_Info(text);
  CStatusBar::GetInstance()->SetStatusMessage(text);
  m_lastResult = result;
  ++m_answerCount;
  CDevice::GetInstance()->SetPendingSemihostingResult(static_cast<U64>(result));
  m_currentOp = -1;
  m_pendingInputBuffer = ~0ull;
  m_pendingInputLength = 0;
}

I32 CSemiHost::WriteInputToTarget(const QByteArray& text, U64 address, U32 count) {
  if (count == 0 || text.isEmpty()) return -1;
  const U32 n = static_cast<U32>(std::min<qsizetype>(text.size(), count));
  QByteArray bytes = text.left(n);
  // The zero byte only where the request has room for it.
  if (n < count) bytes.append('\0');
  if (g_io.WriteMem(address, reinterpret_cast<const U8*>(bytes.constData()),
                    static_cast<U32>(bytes.size())) != 0)
    return static_cast<I32>(count);
  return static_cast<I32>(count - n);
}

// ---- helpers
// ------------------------------------------------------------------------------------------------

void CSemiHost::Error(const QString& text) { PostLine(text, CLASS_ERROR); }

void CSemiHost::Print(const QString& text, bool error) {
  if (g_io.Output) g_io.Output(text, error);
}

bool CSemiHost::IsConsoleHandle(U64 handle) {
  const U32 low = static_cast<U32>(handle);
  return low == kConsoleHandle || low <= 2;
}

I64 CSemiHost::BadHandle(const char* what) {
  m_lastErrno = EBADF;
  Error(QStringLiteral("Command ") + QString::fromLatin1(what) +
        QStringLiteral(" failed: invalid file handle."));
  return kFailed;
}

bool CSemiHost::ReadWords(U64 address, U32 count, U64* words) {
  const U32 size = g_io.WordSize ? g_io.WordSize() : 4;
  for (U32 i = 0; i < count; ++i) words[i] = 0;
  for (U32 i = 0; i < count; ++i) {
    if (m_abort) return true;
    if (g_io.ReadWord(address + static_cast<U64>(i) * size, size, &words[i]) != 0) return false;
  }
  return true;
}

bool CSemiHost::ReadName(U64 address, U64 length, QByteArray* name) {
  name->resize(static_cast<qsizetype>(length));
  if (length == 0) return true;
  const I32 r = g_io.ReadMem(address, reinterpret_cast<U8*>(name->data()), static_cast<U32>(length));
  if (r < static_cast<I32>(length)) return false;
  // A zero byte ends the name as the host's open() would; prompt and open see the same name.
  const qsizetype zero = name->indexOf('\0');
  if (zero >= 0) name->truncate(zero);
  return true;
}

// ---- operations
// ---------------------------------------------------------------------------------------------

I64 CSemiHost::SysOpen(U64 arg) {
  U64 w[3];
  if (!ReadWords(arg, 3, w)) {
    Error(QStringLiteral("Command SYS_OPEN failed: target memory could not be read."));
    return kFailed;
  }
  const U64 mode = w[1], length = w[2];
  if (length >= kMaxNameLength + 1) {
    Error(QStringLiteral("Command SYS_OPEN failed: max. file name size exceeded."));
    return kFailed;
  }
  QByteArray name;
  if (!ReadName(w[0], length, &name)) {
    Error(QStringLiteral("Command SYS_OPEN failed: target memory could not be read."));
    return kFailed;
  }
  if (name == ":tt") return static_cast<I64>(kConsoleHandle);
  if (m_files.size() >= kMaxOpenFiles) {
    m_lastErrno = EMFILE;
    Error(QStringLiteral("Command SYS_OPEN failed: too many open files."));
    return kFailed;
  }
  const QString path = HostPath(name);
  const QByteArray local = QFile::encodeName(path);
  struct stat st;
  const bool exists = !name.isEmpty() && ::stat(local.constData(), &st) == 0;
  const int flags = HostOpenFlags(mode, exists);
  // Asked by the mode alone: a missing file and an existing one get the same question, so the answer tells
  // the target nothing about which host files exist.
  if (SemihostSettings_CheckPermission(SYS_OPEN, PermissionMode(HostOpenFlags(mode, true)), path,
                                       QString()) != 1)
    return kFailed;
  int fd = -1;
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO would block the open or every read, a device could answer without end: regular files only.
    m_lastErrno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  } else if (flags >= 0 && !name.isEmpty()) {
    // Without waiting, should the name have become a FIFO since.
    fd = ::open(local.constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    m_lastErrno = fd < 0 ? errno : m_lastErrno;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
      m_lastErrno = EACCES;
    }
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    m_lastErrno = ENOENT;
  }
  if (fd < 0) {
    Error(QStringLiteral("Command SYS_OPEN failed: file could not be opened."));
    return kFailed;
  }
  const U64 handle = static_cast<U64>(static_cast<I64>(fd));
  auto it = m_files.find(handle);
  if (it != m_files.end() && it->second != fd) ::close(it->second);
  m_files[handle] = fd;
  return static_cast<I64>(handle);
}

I64 CSemiHost::SysClose(U64 arg) {
  U64 handle = 0;
  if (!ReadWords(arg, 1, &handle)) {
    Error(QStringLiteral("Command SYS_CLOSE failed: target memory could not be read."));
    return kFailed;
  }
  const auto it = m_files.find(handle);
  if (it == m_files.end()) return BadHandle("SYS_CLOSE");
  const int r = ::close(it->second);
  if (r != 0) m_lastErrno = errno;
  m_files.erase(it);
  return 0;
}

I64 CSemiHost::SysWriteC(U64 arg) {
  U8 c = 0;
  if (g_io.ReadMem(arg, &c, 1) < 1)
    Error(QStringLiteral("Command SYS_WRITEC failed: target memory could not be read."));
  else
    Print(QString::fromLatin1(reinterpret_cast<const char*>(&c), 1));
  return 0;
}

I64 CSemiHost::SysWrite0(U64 arg) {
  constexpr U32 kBlock = 256;
  U64 address = arg;
  for (;;) {
    QByteArray block;
    U32 piece = 128;
    int failures = 0;
    bool ended = false;
    while (static_cast<U32>(block.size()) < kBlock && !ended) {
      const U32 want = std::min<U32>(kBlock - static_cast<U32>(block.size()), piece);
      U8 bytes[kBlock];
      const I32 r = g_io.ReadMem(address + static_cast<U64>(block.size()), bytes, want);
      if (r <= 0) {
        // Try the same address with half the piece: the string may end just before unreadable memory.
        if (++failures >= 4 || piece == 1) {
          if (!block.isEmpty()) Print(QString::fromUtf8(block));
          return 0;
        }
        piece /= 2;
        continue;
      }
      const U32 got = std::min<U32>(static_cast<U32>(r), want);
      const U8* zero = static_cast<const U8*>(memchr(bytes, 0, got));
      const U32 n = zero ? static_cast<U32>(zero - bytes) : got;
      block.append(reinterpret_cast<const char*>(bytes), n);
      // Memory that ends without the zero byte ends the string too.
      ended = zero != nullptr || got < want;
    }
    if (!block.isEmpty()) Print(QString::fromUtf8(block));
    address += static_cast<U64>(block.size());
    if (ended || m_abort) return 0;
  }
}

I64 CSemiHost::SysWrite(U64 arg) {
  U64 w[3];
  if (!ReadWords(arg, 3, w)) {
    Error(QStringLiteral("Command SYS_WRITE failed: target memory could not be read."));
    return kFailed;
  }
  const U64 handle = w[0], buffer = w[1];
  // The length is unsigned: the answer for a huge one is the count not written, never "all written".
  U64 remaining = w[2];
  if (remaining == 0) return 0;
  const bool console = IsConsoleHandle(handle);
  const auto it = m_files.find(handle);
  if (!console && it == m_files.end()) return BadHandle("SYS_WRITE");
  std::vector<U8> chunk(kWriteChunk);
  U64 offset = 0;
  while (remaining > 0 && !m_abort) {
    const U32 n = static_cast<U32>(std::min<U64>(remaining, kWriteChunk));
    const I32 r = g_io.ReadMem(buffer + offset, chunk.data(), n);
    if (r < static_cast<I32>(n)) break;
    if (console) {
      Print(QString::fromUtf8(reinterpret_cast<const char*>(chunk.data()), n), static_cast<U32>(handle) == 2);
    } else {
      const ssize_t written = ::write(it->second, chunk.data(), n);
      if (written < 0) m_lastErrno = errno;
      if (written != static_cast<ssize_t>(n)) {
        if (written > 0) {
          remaining -= static_cast<U64>(written);
        }
        break;
      }
    }
    remaining -= n;
    offset += n;
  }
  return static_cast<I64>(remaining);
}

void CSemiHost::StartTerminalInput() {
  PostLine(QStringLiteral("Semihosting input request started"), CLASS_PLAIN);
  CTerminalWindow::GetInstance()->WaitForInput();
}

I64 CSemiHost::SysRead(U64 arg, I8* status) {
  U64 w[3];
  if (!ReadWords(arg, 3, w)) {
    Error(QStringLiteral("Semihosting Command SYS_READ failed: target memory could not be read."));
    return kFailed;
  }
  const U64 handle = w[0], buffer = w[1];
  const U64 length = w[2];
  if (length == 0) return 0;
  const bool console = IsConsoleHandle(handle);
  const auto it = m_files.find(handle);
  if (!console && it == m_files.end()) return BadHandle("SYS_READ");
  if (!console) {
    std::vector<U8> chunk(kReadChunk);
    U64 remaining = length;
    U64 offset = 0;
    while (remaining > 0 && !m_abort) {
      const size_t want = static_cast<size_t>(std::min<U64>(remaining, kReadChunk));
      const ssize_t got = ::read(it->second, chunk.data(), want);
      if (got < 0) m_lastErrno = errno;
      if (got <= 0) break;
      if (g_io.WriteMem(buffer + offset, chunk.data(), static_cast<U32>(got)) != 0) {
        // The bytes never reached the target: the file keeps them for the next read.
        ::lseek(it->second, -static_cast<off_t>(got), SEEK_CUR);
        break;
      }
      remaining -= static_cast<U64>(got);
      offset += static_cast<U64>(got);
    }
    return static_cast<I64>(remaining);
  }
  // The console's buffer is what the target asked for; a count above 32 bits is cut to the largest.
  const U32 count = static_cast<U32>(std::min<U64>(length, 0xFFFFFFFFull));
  if (SemihostSettings_GetValue(QStringLiteral("InputViaTerminal")) == 1) {
    m_pendingInputBuffer = buffer;
    m_pendingInputLength = count;
    *status = STATUS_PENDING;
    StartTerminalInput();
    return 0;
  }
  if (!g_prompts.InputText) {
    Error(QStringLiteral("Command SYS_READ failed. out of memory."));
    return kFailed;
  }
  const QString text = g_prompts.InputText(count);
  return WriteInputToTarget(text.toUtf8(), buffer, count);
}

I64 CSemiHost::SysReadC(I8* status) {
  if (SemihostSettings_GetValue(QStringLiteral("InputViaTerminal")) == 1) {
    *status = STATUS_PENDING;
    StartTerminalInput();
    return 0;
  }
  if (!g_prompts.InputChar) {
    char line[256];
    Log_Error(QString::fromUtf8(Msg_Format(MSG_OUT_OF_MEMORY, line, sizeof line)));
    return kFailed;
  }
  return g_prompts.InputChar();
}

I64 CSemiHost::SysIsTty(U64 arg) {
  U64 handle = 0;
  if (!ReadWords(arg, 1, &handle)) {
    Error(QStringLiteral("Command SysIsTty failed: target memory could not be read."));
    return kFailed;
  }
  return handle == kConsoleHandle || handle == 1 ? 1 : 0;
}

I64 CSemiHost::SysSeek(U64 arg) {
  U64 w[2];
  if (!ReadWords(arg, 2, w)) {
    Error(QStringLiteral("Command SYS_SEEK failed: target memory could not be read."));
    return kFailed;
  }
  const auto it = m_files.find(w[0]);
  if (it == m_files.end()) return BadHandle("SYS_SEEK");
  if (::lseek(it->second, static_cast<off_t>(w[1]), SEEK_SET) < 0) {
    m_lastErrno = errno;
    Error(QStringLiteral("Command SYS_SEEK failed. Could not seek position."));
    return kFailed;
  }
  return 0;
}

I64 CSemiHost::SysFlen(U64 arg) {
  U64 handle = 0;
  if (!ReadWords(arg, 1, &handle)) {
    Error(QStringLiteral("Command SYS_FLEN failed: target memory could not be read."));
    return kFailed;
  }
  if (IsConsoleHandle(handle)) return 0;
  const auto it = m_files.find(handle);
  if (it == m_files.end()) return BadHandle("SYS_FLEN");
  struct stat st;
  if (::fstat(it->second, &st) != 0) {
    m_lastErrno = errno;
    Error(QStringLiteral("Command SYS_FLEN failed: invalid file handle."));
    return kFailed;
  }
  // A length the target's signed word cannot hold would reach it as a wrong one or as -1 by chance.
  const U32 size = g_io.WordSize ? g_io.WordSize() : 4;
  if (size < 8 && st.st_size > 0x7FFFFFFF) {
    m_lastErrno = EOVERFLOW;
    Error(QStringLiteral("Command SYS_FLEN failed: the file is too large for the target."));
    return kFailed;
  }
  return static_cast<I64>(st.st_size);
}

I64 CSemiHost::SysRemove(U64 arg) {
  U64 w[2];
  if (!ReadWords(arg, 2, w)) {
    Error(QStringLiteral("Command SYS_REMOVE failed: target memory could not be read."));
    return kFailed;
  }
  if (w[1] >= kMaxNameLength + 1) {
    Error(QStringLiteral("Command SYS_REMOVE failed: max. file name size exceeded."));
    return kFailed;
  }
  QByteArray name;
  if (!ReadName(w[0], w[1], &name)) {
    Error(QStringLiteral("Command SYS_REMOVE failed: target memory could not be read."));
    return kFailed;
  }
  const QString path = HostPath(name);
  if (SemihostSettings_CheckPermission(SYS_REMOVE, 0, path, QString()) != 1) return kFailed;
  if (name.isEmpty() || ::unlink(QFile::encodeName(path).constData()) != 0) {
    m_lastErrno = name.isEmpty() ? ENOENT : errno;
    Error(QStringLiteral(
        "Command SYS_REMOVE failed. File could not be removed, possibly because it does not exist."));
    return kFailed;
  }
  return 0;
}

I64 CSemiHost::SysRename(U64 arg) {
  U64 w[4];
  if (!ReadWords(arg, 4, w)) {
    Error(QStringLiteral("Command SYS_RENAME failed: target memory could not be read."));
    return kFailed;
  }
  if (w[1] >= kMaxNameLength + 1 || w[3] >= kMaxNameLength + 1) {
    Error(QStringLiteral("Command SYS_RENAME failed: max. file name size exceeded."));
    return kFailed;
  }
  QByteArray from, to;
  if (!ReadName(w[0], w[1], &from) || !ReadName(w[2], w[3], &to)) {
    Error(QStringLiteral("Command SYS_RENAME failed: target memory could not be read."));
    return kFailed;
  }
  const QString fromPath = HostPath(from), toPath = HostPath(to);
  if (SemihostSettings_CheckPermission(SYS_RENAME, 0, toPath, fromPath) != 1) return kFailed;
  const QByteArray fromLocal = QFile::encodeName(fromPath), toLocal = QFile::encodeName(toPath);
  struct stat st;
  if (!to.isEmpty() && ::stat(toLocal.constData(), &st) == 0) {
    if (!g_prompts.AskOverwrite || !g_prompts.AskOverwrite(toPath)) {
      Error(QStringLiteral("Command SYS_RENAME rejected by user."));
      return kFailed;
    }
    if (::unlink(toLocal.constData()) != 0) m_lastErrno = errno;
  }
  if (from.isEmpty() || to.isEmpty() || ::rename(fromLocal.constData(), toLocal.constData()) != 0) {
    m_lastErrno = from.isEmpty() || to.isEmpty() ? ENOENT : errno;
    Error(QStringLiteral(
        "Command SYS_RENAME failed. File could not be renamed, possibly because a file with the "
        "destination name already exists."));
    return kFailed;
  }
  return 0;
}

I64 CSemiHost::SysGetCmdLine(U64 arg) {
  const QString line = SemihostSettings_GetText(QStringLiteral("TargetCmdLine"));
  if (line.isEmpty()) {
    Error(QStringLiteral("Command SYS_GetCmdLine failed: command line was not specified."));
    return kFailed;
  }
  U64 w[2];
  if (!ReadWords(arg, 2, w)) {
    Error(QStringLiteral("Command SYS_GetCmdLine failed: target memory could not be read."));
    return kFailed;
  }
  const QByteArray bytes = line.toUtf8();
  // The target's C library takes the buffer as a C string: the line and its zero byte must both fit.
  if (w[1] == 0 || static_cast<U64>(bytes.size()) + 1 > w[1]) {
    Error(QStringLiteral("Command SYS_GetCmdLine failed: invalid buffer size."));
    return kFailed;
  }
  QByteArray out = bytes;
  out.append('\0');
  if (g_io.WriteMem(w[0], reinterpret_cast<const U8*>(out.constData()), static_cast<U32>(out.size())) != 0) {
    Error(QStringLiteral("Command SYS_GetCmdLine failed: target memory could not be written."));
    return kFailed;
  }
  const U32 size = g_io.WordSize ? g_io.WordSize() : 4;
  U8 word[8] = {};
  U64 n = static_cast<U64>(bytes.size());
  const bool big = CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG;
  for (U32 i = 0; i < size; ++i) word[big ? size - 1 - i : i] = static_cast<U8>(n >> (8 * i));
  g_io.WriteMem(arg + size, word, size);
  return 0;
}

I64 CSemiHost::SysExit(U64 arg) {
  U64 code = arg;
  // 32-bit Arm passes the reason code itself; the 64-bit form passes a block whose first word it is.
  const U32 size = g_io.WordSize ? g_io.WordSize() : 4;
  if (size == 8 && !ReadWords(arg, 1, &code)) {
    Error(QStringLiteral("Command SysExit failed: target memory could not be read."));
    return kFailed;
  }
  PostLine(QString::asprintf("Target application exited with exit code (0x%llX).",
                             static_cast<unsigned long long>(code)),
           CLASS_PLAIN);
  return static_cast<I64>(code);
}

I64 CSemiHost::SysWriteF(U64 arg) {
  U64 w[2];
  if (!ReadWords(arg, 2, w)) return kFailed;
  U64 block = 0;
  if (!ReadWords(w[1], 1, &block)) {
    Error(QStringLiteral("Command SYS_WRITEF failed: argument block address could not be read from target "
                         "memory @ 0x") +
          QString::number(w[1], 16).toUpper());
    return kFailed;
  }
  char buffer[kWriteFBufferSize] = {};
  WRITEF_OUTPUT output = {buffer, static_cast<int32_t>(kWriteFBufferSize), 0, 0, &SemihostHost_WriteText};
  const I32 n = WriteF_Format(&output, w[0], block);
  return n < 0 ? kFailed : n;
}
