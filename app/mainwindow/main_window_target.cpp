// The target commands of the main window: register and memory reads and writes, fills, saving and loading
// memory blocks, the target configuration (access width, power, byte order, memory map, register
// addresses) and the plain Exec connect, reset and probe command and the chip erase. They reach the target
// only through the data manager, the register model and the job queue. GUI thread only.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "app/mainwindow/main_window_trust.h"
#include "commands/command_execution.h"
#include "core/core.h"
#include "core/memory_map.h"
#include "foundation/conversions.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "script/script_const.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_job.h"
#include "ui/windows/memory/memory_usage_window.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

using namespace MainWindowSession;

namespace {

// Fail looks these numbers up through Message, so they have to agree with the message catalogue.
enum : I32 {
  MSG_NOT_CONNECTED = 29,
  MSG_PROGRAM_RUNNING = 31,
  MSG_NOT_A_NUMBER = 33,
  MSG_INVALID_PARAMETER = 35,
  MSG_INVALID_FILENAME = 38,
  MSG_COULD_NOT_READ_MEMORY = 41,
  MSG_FILE_NOT_FOUND = 42,
  MSG_OUT_OF_MEMORY = 43,
  MSG_COULD_NOT_OPEN_FILE = 44,
  MSG_TARGET_NOT_READY_FOR_REGS = 92,
};

// The largest block one command reads, fills or saves: the whole block is held in memory at once.
constexpr U64 kMaxBlockSize = 0x4000000;
// Flag of the probe's command job: log the command when it succeeds.
constexpr U8 kLogSuccess = 1;

CDevice* Device() { return CDevice::GetInstance(); }
CDeviceDataManager* Data() { return CDeviceDataManager::GetInstance(); }

// The command's own catalogue text as its error, with the detail when the command had several arguments.
void Fail(int id, I32 message, const QString& detail = QString()) {
  CmdTable_SetCommandError(id, Message(message), detail);
}

// A slot's start: a stale error cleared.
void ClearError(int id) { CmdTable_SetCommandError(id, QString(), QString()); }

// A missing argument reads as an empty text, which ParseHex and ParseNumber refuse, so the slots
// need no separate count for their required numbers.
QString Arg(const QStringList& args, int i) { return i < args.size() ? args[i] : QString(); }

// Hexadecimal with or without "0x"; nothing else is accepted.
bool ParseHex(QString text, U64* value) {
  // The base is fixed: "10" is sixteen here but ten in ParseNumber. An empty text or a lone "0x"
  // fails before *value is touched, and more than 64 bits fail in the conversion.
  text = text.trimmed();
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
  if (text.isEmpty()) return false;
  bool ok = false;
  *value = text.toULongLong(&ok, 16);
  return ok;
}

// Hexadecimal with the group separators and metric unit suffixes that typed addresses may carry.
bool ParseHexUnit(const QString& text, U64* value) {
  bool ok = false;
  *value = static_cast<U64>(Util_TextToInt(text, 16, &ok));
  return ok;
}

// A number whose base follows its prefix: "0x" hexadecimal, a leading "0" octal, else decimal; a minus
// sign gives the two's complement.
bool ParseNumber(const QString& text, U64* value) {
  // "0x10" gives 16, "010" gives 8 and "10" gives 10.
  const QString t = text.trimmed();
  bool ok = false;
  *value = t.toULongLong(&ok, 0);
  // The unsigned conversion refuses a minus sign, so the signed one gets a second try: "-1"
  // becomes 0xFFFFFFFFFFFFFFFF. A number below the signed 64-bit minimum still fails.
  if (!ok && t.startsWith(u'-')) *value = static_cast<U64>(t.toLongLong(&ok, 0));
  return ok;
}

// A command that succeeds with this argument set clears its action arguments at the end.
bool IsQuiet(const QStringList& args, int index) { return Util_ParseBool(Arg(args, index)); }

CRegistersDataModel* RegisterModel() {
  CRegistersDataModel* model = CRegistersDataModel::GetInstance();
  // A command can come before anything has filled the model. Building the core group only for an
  // empty model leaves one that is already built as it is.
  if (model->GetTopLevelItems().isEmpty()) model->BuildCoreRegisterGroup();
  return model;
}

// The access width every write without its own width uses, as the signed byte the data manager takes.
I8 DefaultAccessWidth() { return static_cast<I8>(Var(VAR_ACCESS_WIDTH)); }

QByteArray ZoneOf(const QString& zone) { return zone.toUtf8(); }
// The pointer belongs to the byte array, so callers keep the result of ZoneOf in a local until the
// call that uses it has returned. Null stands for no zone given.
const char* ZoneArg(const QByteArray& zone) { return zone.isEmpty() ? nullptr : zone.constData(); }

}  // namespace

// ---- registers ----------------------------------------------------------------------------------------

int CMainWindow::WriteRegisterByName(const QString& name, U64 value) {
  // Returns 0 when the value was written, -1 for an empty or unknown name or a failed write, and
  // -2 while the registers cannot be accessed. OnActionTargetSetRegTriggered turns these codes
  // into its messages.
  if (name.isEmpty()) return -1;
  CDevice* device = Device();
  // isRunning concerns the device object and not the target's program, whose state is
  // IsHaltedFlag: a write while connected needs the device running and the program halted.
  if (IsAppClosing() || !device->isRunning()) return -2;
  // Without a connection there is no program to halt, so the write is let through to the register
  // model.
  if (device->IsConnected() && !device->IsHaltedFlag()) {
    Log_Warning(QStringLiteral("Invalid command usage: cannot access target register(s): target not halted"));
    return -2;
  }
  CRegistersDataModel* model = RegisterModel();
  const CRegisterItem* item = model->FindRegister(name, Qt::CaseInsensitive);
  if (!item) return -1;
  return model->WriteRegisterValue(item, value) ? 0 : -1;
}

void CMainWindow::OnActionTargetSetRegTriggered() {
  const int id = Cmd("Target.SetReg");
  ClearError(id);
  CDevice* device = Device();
  // Connection and halt are tested before the arguments, so their messages win over that of a bad
  // value.
  if (!device->IsConnected()) return Fail(id, MSG_NOT_CONNECTED);
  if (!device->IsHaltedFlag()) return Fail(id, MSG_PROGRAM_RUNNING);
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString name = Arg(args, 0), valueText = Arg(args, 1);
  U64 value = 0;
  if (!ParseNumber(valueText, &value)) return Fail(id, MSG_NOT_A_NUMBER, valueText);
  CmdTable_SetActionArgVariants(id, name, valueText);
  switch (WriteRegisterByName(name, value)) {
    case 0:
      // Quiet takes effect only after a successful write; a failure keeps the arguments beside its
      // error.
      if (IsQuiet(args, 2)) CmdTable_ClearActionArgs(id);
      break;
    // Connection and halt were already tested above, so this is mainly reached when the
    // application is closing or the device object is not running.
    case -2:
      Fail(id, MSG_TARGET_NOT_READY_FOR_REGS, name);
      break;
    default:
      Fail(id, MSG_INVALID_PARAMETER, name);
      break;
  }
}

void CMainWindow::OnActionTargetGetRegTriggered() {
  const int id = Cmd("Target.GetReg");
  ClearError(id);
  CDevice* device = Device();
  if (!device->IsConnected()) return Fail(id, MSG_NOT_CONNECTED);
  if (!device->IsHaltedFlag()) return Fail(id, MSG_PROGRAM_RUNNING);
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString name = Arg(args, 0);
  CmdTable_SetActionArgVariants(id, name);
  U64 value = 0;
  CRegistersDataModel* model = RegisterModel();
  const CRegisterItem* item = name.isEmpty() ? nullptr : model->FindRegister(name, Qt::CaseInsensitive);
  // An empty name is not looked up and ends here like an unknown one. The null test comes first,
  // so no read is tried without an item.
  if (!item || !model->ReadRegisterValue(item, &value)) {
    // The detail counts only with several arguments: the quiet one still counts here.
    CmdTable_SetActionArgs(id, args);
    Fail(id, MSG_INVALID_PARAMETER, name);
    // Puts the short form of the arguments back once the error has been set with the full list.
    CmdTable_SetActionArgVariants(id, name);
    return;
  }
  // The 64 bits are kept as they are, so a value with the top bit set shows as a negative result:
  // 0xFFFFFFFFFFFFFFFF reads as -1.
  CmdTable_SetCommandResult(id, static_cast<I64>(value));
  if (IsQuiet(args, 1)) CmdTable_ClearActionArgs(id);
}

// ---- single values ------------------------------------------------------------------------------------

void CMainWindow::OnActionTargetWriteXTriggered(U8 width) {
  // The width selects the command's name and is the number of bytes written, so anything but these
  // four is refused before a command is looked up.
  if (width != 1 && width != 2 && width != 4 && width != 8) {
    qWarning("cannot write integers of size %u to target memory", width);
    return;
  }
  const int id = Cmd(width == 1   ? "Target.WriteU8"
                     : width == 2 ? "Target.WriteU16"
                     : width == 4 ? "Target.WriteU32"
                                  : "Target.WriteU64");
  ClearError(id);
  CDevice* device = Device();
  if (!device->IsConnected()) return Fail(id, MSG_NOT_CONNECTED);
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString addressText = Arg(args, 0), valueText = Arg(args, 1);
  U64 address = 0, value = 0;
  // The address is always hexadecimal while the value follows its prefix: the arguments "20000000"
  // and "10" write ten to 0x20000000.
  if (!ParseHex(addressText, &address)) return Fail(id, MSG_INVALID_PARAMETER, addressText);
  if (!ParseNumber(valueText, &value)) return Fail(id, MSG_INVALID_PARAMETER, valueText);
  CmdTable_SetActionArgVariants(id, addressText, valueText);
  Data()->WriteMemValue(address, width, value, device->GetMemAccessFlags(address));
  if (IsQuiet(args, 2)) CmdTable_ClearActionArgs(id);
}

void CMainWindow::OnActionTargetReadXTriggered(U8 width) {
  if (width != 1 && width != 2 && width != 4 && width != 8) {
    qWarning("cannot read integers of size %u from target memory", width);
    return;
  }
  const int id = Cmd(width == 1   ? "Target.ReadU8"
                     : width == 2 ? "Target.ReadU16"
                     : width == 4 ? "Target.ReadU32"
                                  : "Target.ReadU64");
  ClearError(id);
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString addressText = Arg(args, 0);
  U64 address = 0;
  if (!ParseHex(addressText, &address)) return Fail(id, MSG_INVALID_PARAMETER, addressText);
  CDevice* device = Device();
  U64 value = 0;
  // Stays -1 unless a read succeeds, so a closing application, a device that is not running and a
  // refused background access end in the same error below.
  int outcome = -1;
  if (!device->IsConnected()) {
    // Without a connection the value comes from the program image. The success code 0 is turned
    // into the width, so success gives a result that is not negative, as the test below expects.
    outcome = Core::ReadImageValue(address, width, &value) == 0 ? width : -1;
  } else if (!IsAppClosing() && device->isRunning()) {
    // A running program can still be read when background memory access is available; without it
    // the target has to be halted.
    if (!device->IsHaltedFlag() && !device->IsBackgroundMemAccessAvailable()) {
      Log_Warning(
          QStringLiteral("Invalid command usage: cannot access target memory: target not halted and "
                         "background memory access not supported"));
    } else {
      outcome = Data()->ReadMemValue(address, width, device->GetCodeMemAccessFlags(), &value);
    }
  }
  if (outcome < 0) {
    // Whatever a failed read may have left is dropped, so the command data holds zeros.
    value = 0;
    Fail(id, MSG_COULD_NOT_READ_MEMORY, addressText);
  }
  // The value travels in the command data, while the result tells only the outcome. The first
  // bytes of the variable are the low ones on a little-endian host: 0x1234 with width 2 gives 34
  // 12.
  CmdTable_SetCommandData(id, QByteArray(reinterpret_cast<const char*>(&value), width));
  CmdTable_SetCommandResult(id, outcome);
  CmdTable_SetActionArgVariants(id, addressText);
  if (outcome >= 0 && IsQuiet(args, 1)) CmdTable_ClearActionArgs(id);
}

void CMainWindow::OnActionTargetWriteU8Triggered() { OnActionTargetWriteXTriggered(1); }
void CMainWindow::OnActionTargetWriteU16Triggered() { OnActionTargetWriteXTriggered(2); }
void CMainWindow::OnActionTargetWriteU32Triggered() { OnActionTargetWriteXTriggered(4); }
void CMainWindow::OnActionTargetWriteU64Triggered() { OnActionTargetWriteXTriggered(8); }
void CMainWindow::OnActionTargetReadU8Triggered() { OnActionTargetReadXTriggered(1); }
void CMainWindow::OnActionTargetReadU16Triggered() { OnActionTargetReadXTriggered(2); }
void CMainWindow::OnActionTargetReadU32Triggered() { OnActionTargetReadXTriggered(4); }
void CMainWindow::OnActionTargetReadU64Triggered() { OnActionTargetReadXTriggered(8); }

// ---- blocks -------------------------------------------------------------------------------------------

void CMainWindow::OnActionTargetReadMemoryTriggered() {
  const int id = Cmd("Target.ReadMemory");
  ClearError(id);
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString addressText = Arg(args, 0), sizeText = Arg(args, 1);
  CmdTable_SetActionArgVariants(id, addressText, sizeText);
  // Cleared first, so a return on a bad argument does not leave the bytes of an earlier read
  // behind.
  CmdTable_SetCommandData(id, QByteArray());
  U64 address = 0, size = 0;
  if (!ParseHexUnit(addressText, &address)) return Fail(id, MSG_INVALID_PARAMETER, addressText);
  // The address is read as hexadecimal, but the size follows its prefix: "100" asks for a hundred
  // bytes. The limit also keeps the size within the 32-bit counters below.
  if (!ParseNumber(sizeText, &size) || size > kMaxBlockSize) return Fail(id, MSG_INVALID_PARAMETER, sizeText);
  // Reading nothing is no error; the data simply stays empty.
  if (size == 0) return;
  // Read in slices into an uncleared block: only the valid prefix is kept, and a block-sized status
  // array (and clearing both) cost more than the read itself on large blocks.
  constexpr U32 kSlice = 1u << 16;
  QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
  std::vector<U8> statuses(std::min<U64>(size, kSlice));
  const U32 flags = Device()->GetCodeMemAccessFlags();
  U32 good = 0;
  // A pass asks for the rest or for 65536 bytes, whichever is less: 0x18000 bytes take one pass of
  // 0x10000 and one of 0x8000. The count of good bytes is also the offset at which the next slice
  // starts.
  while (good < size) {
    const U32 n = static_cast<U32>(std::min<U64>(size - good, kSlice));
    // The array is reused, so a valid mark left by the previous slice could otherwise count bytes
    // that this read did not deliver.
    std::fill_n(statuses.data(), n, DATA_STATUS_UNKNOWN);
    const U32 handled = Data()->ReadMemData(address + good, nullptr, n, 0, 0, flags,
                                            reinterpret_cast<U8*>(data.data()) + good, statuses.data());
    U32 valid = 0;
    while (valid < handled && valid < n && statuses[valid] == DATA_STATUS_VALID) ++valid;
    good += valid;
    // The first byte that is not valid ends the read, even if later ones could be had. With a gap
    // at offset 70000 the first pass gives 65536 bytes, the second adds 4464, and 70000 are kept.
    if (valid < n) break;
  }
  // Only a read without a single valid byte fails. A prefix shorter than asked for counts as
  // success, and the result tells its length.
  if (good == 0) {
    Fail(id, MSG_COULD_NOT_READ_MEMORY);
    CmdTable_SetCommandResult(id, 0);
    return;
  }
  data.truncate(good);
  CmdTable_SetCommandData(id, data);
  CmdTable_SetCommandResult(id, good);
  if (IsQuiet(args, 2)) CmdTable_ClearActionArgs(id);
}

// Serves both fill commands. The extended one has a width in third place, which moves value and
// zone back by one. The plain one keeps a width of 1 and so repeats the value's low byte.
void CMainWindow::FillTargetMemory(int id, bool extended) {
  ClearError(id);
  const int wanted = extended ? 5 : 4;
  QStringList args = CmdTable_GetActionArgs(id);
  // The zone may be left out; fewer arguments than that fail below on the empty texts.
  if (args.size() < wanted - 1) CmdTable_SetCommandResult(id, -1);
  if (!Device()->IsConnected()) return Fail(id, MSG_NOT_CONNECTED);
  const QString addressText = Arg(args, 0), sizeText = Arg(args, 1);
  const QString widthText = extended ? Arg(args, 2) : QString();
  const QString valueText = Arg(args, extended ? 3 : 2), zone = Arg(args, extended ? 4 : 3);
  U64 address = 0, size = 0, width = 1, value = 0;
  if (!ParseHexUnit(addressText, &address)) return Fail(id, MSG_INVALID_PARAMETER, addressText);
  // Bounded like a read: the whole pattern is made before the write is queued.
  if (!ParseNumber(sizeText, &size) || size > kMaxBlockSize) return Fail(id, MSG_INVALID_PARAMETER, sizeText);
  if (extended) {
    if (!ParseNumber(widthText, &width)) return Fail(id, MSG_INVALID_PARAMETER, widthText);
    width &= 0xFF;
    // Three is allowed beside the powers of two, because the width is only the length of the
    // repeated pattern; the write itself uses the default access width.
    if (width != 1 && width != 2 && width != 3 && width != 4 && width != 8)
      return Fail(id, MSG_INVALID_PARAMETER, widthText);
  }
  // The plain fill takes values of up to 32 bits. That also excludes "-1", which ParseNumber turns
  // into 64 set bits.
  if (!ParseNumber(valueText, &value) || (!extended && value > 0xFFFFFFFFull))
    return Fail(id, MSG_INVALID_PARAMETER, valueText);
  QByteArray pattern(static_cast<qsizetype>(size), '\0');
  // The value is repeated with its low byte first and breaks off where the block ends: 0x1234 with
  // width 2 over 5 bytes gives 34 12 34 12 34.
  for (qsizetype i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<char>((value >> (8 * (static_cast<U64>(i) % width))) & 0xFF);
  // A size of 0 passes the checks, writes nothing and still ends with result 0.
  if (size > 0) {
    const QByteArray z = ZoneOf(zone);
    Data()->WriteMemData(address, static_cast<U32>(size), reinterpret_cast<const U8*>(pattern.constData()),
                         DefaultAccessWidth(), Device()->GetMemAccessFlags(address), ZoneArg(z));
  }
  if (extended)
    CmdTable_SetActionArgVariants(id, addressText, sizeText, widthText, valueText, zone);
  else
    CmdTable_SetActionArgVariants(id, addressText, sizeText, valueText, zone);
  CmdTable_SetCommandResult(id, 0);
}

void CMainWindow::OnActionTargetFillMemoryTriggered() { FillTargetMemory(Cmd("Target.FillMemory"), false); }

void CMainWindow::OnActionTargetFillMemoryExTriggered() {
  FillTargetMemory(Cmd("Target.FillMemoryEx"), true);
}

void CMainWindow::OnActionTargetSaveMemoryTriggered() {
  const int id = Cmd("Target.SaveMemory");
  ClearError(id);
  const QStringList args = CmdTable_GetActionArgs(id);
  if (args.size() < 3) return;
  if (!Device()->IsConnected()) return Fail(id, MSG_NOT_CONNECTED);
  const QString pathText = Arg(args, 0), addressText = Arg(args, 1), sizeText = Arg(args, 2);
  const QString zone = Arg(args, 3);
  const QString path = CFileFinder::ExpandPath(pathText);
  if (!Util_IsValidFilePath(path)) return Fail(id, MSG_INVALID_FILENAME, pathText);
  U64 address = 0, size = 0;
  if (!ParseHexUnit(addressText, &address)) return Fail(id, MSG_INVALID_PARAMETER, addressText);
  // Unlike Target.ReadMemory, this refuses a size of 0, so no empty file is written.
  if (!ParseNumber(sizeText, &size) || size == 0 || size > kMaxBlockSize)
    return Fail(id, MSG_INVALID_PARAMETER, sizeText);
  QByteArray data;
  // Up to 64 MiB are asked for at once. A failed allocation becomes the command's error instead of
  // an exception that leaves the slot.
  try {
    data = QByteArray(static_cast<qsizetype>(size), '\0');
  } catch (const std::bad_alloc&) {
    return Fail(id, MSG_OUT_OF_MEMORY);
  }
  const QByteArray z = ZoneOf(zone);
  // The memory is read completely before the file is opened, so a failed read does not touch an
  // existing file.
  const U32 n =
      Data()->ReadMemData(address, ZoneArg(z), static_cast<U32>(size), 0, 0,
                          Device()->GetCodeMemAccessFlags(), reinterpret_cast<U8*>(data.data()), nullptr);
  // All or nothing, where Target.ReadMemory keeps a valid prefix: a shorter file would not show
  // that something is missing.
  if (n != size) return Fail(id, MSG_COULD_NOT_READ_MEMORY);
  if (!MainWindow_MayWrite(id, path, QStringLiteral("a memory save"))) return;
  // Written beside the target and renamed over it only when every byte reached the disk: a failure keeps
  // the old file.
  const std::unique_ptr<QFileDevice> file = ZFile::NewWriter(path);
  if (!ZFile::Open(QIODevice::WriteOnly, file.get())) return Fail(id, MSG_COULD_NOT_OPEN_FILE);
  const I32 written = ZFile::WriteData(data.constData(), static_cast<U32>(data.size()), file.get());
  // The tests stop at the first failure, so a failed or short write does not go on to Close. The
  // result of Close counts as well, because closing can still fail after the data was accepted.
  if (written < 0 || written != data.size() || !ZFile::Close(file.get()))
    return Fail(id, MSG_COULD_NOT_OPEN_FILE);
  CmdTable_SetActionArgVariants(id, pathText, addressText, sizeText);
}

void CMainWindow::OnActionTargetLoadMemoryTriggered() {
  const int id = Cmd("Target.LoadMemory");
  ClearError(id);
  if (!Device()->IsConnected()) return Fail(id, MSG_NOT_CONNECTED);
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString pathText = Arg(args, 0), addressText = Arg(args, 1), zone = Arg(args, 2);
  const QString path = pathText.isEmpty() ? QString() : CFileFinder::Instance()->ResolveFile(pathText, true);
  const QFileInfo info(path);
  // A virtual file is not looked for on disk. Anything else has to be an existing file, so a
  // directory is reported as not found.
  if (path.isEmpty() || (!ZFile::IsVirtualFile(path) && !(info.exists() && info.isFile())))
    return Fail(id, MSG_FILE_NOT_FOUND, path);
  U64 address = 0;
  if (!ParseHexUnit(addressText, &address)) return Fail(id, MSG_INVALID_PARAMETER, addressText);
  // A link in the project's folder is followed first: the file it names is what would be read.
  if (!MainWindow_MayRead(id, path, QStringLiteral("memory contents"))) return;
  // DownloadProgramFile has no parameter for the address, so it is passed through this member,
  // which has to be set before the call.
  m_BinFileLoadAddr = address;
  DownloadProgramFile(path, zone, DM_DATA_FILE);
  CmdTable_SetActionArgVariants(id, path, addressText);
}

// ---- configuration ------------------------------------------------------------------------------------

void CMainWindow::OnActionSetAccessWidthTriggered() {
  const int id = Cmd("Target.SetAccessWidth");
  ClearError(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QString text = CmdTable_GetSingleActionArg(id);
  // The text names a script constant, and -1 is taken as the sign of an unknown one. The stored
  // value is what DefaultAccessWidth later hands to the fills.
  const I64 width = ScriptConst_GetValue(text);
  if (width == -1) return Fail(id, MSG_INVALID_PARAMETER, text);
  SetVar(VAR_ACCESS_WIDTH, width);
}

void CMainWindow::OnActionTargetPowerTriggered() {
  const int id = Cmd("Target.PowerOn");
  ClearError(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QString text = CmdTable_GetSingleActionArg(id);
  bool ok = false;
  // The flag tells a readable "off" from a text that is no boolean, which must not switch the
  // power off.
  const bool on = Util_ParseBool(text.trimmed(), &ok);
  if (!ok) return Fail(id, MSG_INVALID_PARAMETER, text);
  // Through Edit.SysVar, so that every window hears of the change.
  if (const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_TARGET_POWER_ON))
    CmdTable_ExecuteCommand(Cmd("Edit.SysVar"), QString::fromLatin1(info->Name),
                            on ? QStringLiteral("1") : QStringLiteral("0"));
}

void CMainWindow::OnActionTargetLoadMemoryMapTriggered() {
  const int id = Cmd("Target.LoadMemoryMap");
  ClearError(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QString given = CmdTable_GetSingleActionArg(id);
  const QString path = given.isEmpty() ? QString() : CFileFinder::Instance()->ResolveFile(given, true);
  const QFileInfo info(path);
  if (path.isEmpty() || (!ZFile::IsVirtualFile(path) && !(info.exists() && info.isFile())))
    return Fail(id, MSG_FILE_NOT_FOUND, path);
  if (!MainWindow_MayRead(id, path, QStringLiteral("a memory map"))) return;
  // The map is replaced only by a file that was read and parsed: a broken one keeps it, and the error names
  // the line where the reading stopped.
  char error[2200] = {};
  if (MemMap_LoadFile(path.toUtf8().constData(), error, sizeof error) < 0)
    CmdTable_SetCommandError(id, QString::fromUtf8(error), QString());
  // A failed load refreshes the window too, which then shows the map that was kept.
  if (CMemoryUsageWindow::Exists()) CMemoryUsageWindow::GetInstance()->Update();
}

void CMainWindow::OnActionTargetAddMemorySegmentTriggered() {
  const int id = Cmd("Target.AddMemorySegment");
  ClearError(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString name = Arg(args, 0), addressText = Arg(args, 1), sizeText = Arg(args, 2);
  U64 address = 0, size = 0;
  // Address and size follow their prefix here, unlike the addresses of the read and write
  // commands: "20000000" is decimal, which is 0x1312D00, so a hexadecimal address needs its "0x".
  if (!ParseNumber(addressText, &address)) return Fail(id, MSG_INVALID_PARAMETER, addressText);
  if (!ParseNumber(sizeText, &size)) return Fail(id, MSG_INVALID_PARAMETER, sizeText);
  MEMMAP_REGION region;
  // Clears the fields that are not set below, so they reach the map as zero.
  std::memset(&region, 0, sizeof region);
  region.Start = address;
  region.Size = size;
  region.Type = REGION_TYPE_SEGMENT;
  // Kept in a local so that the name's bytes live through the call that gets the pointer.
  const QByteArray utf8 = name.toUtf8();
  if (MemMap_AddRegion(&region, name.isEmpty() ? nullptr : utf8.constData()) >= 0) {
    // Sorting comes before renumbering, so that the numbers follow the new order. If the region is
    // not added, both steps are skipped.
    MemMap_SortByStart(REGION_TYPE_SEGMENT);
    MemMap_Renumber();
  }
  if (CMemoryUsageWindow::Exists()) CMemoryUsageWindow::GetInstance()->Update();
}

void CMainWindow::OnActionRegisterGetAddrTriggered() {
  const int id = Cmd("Register.Addr");
  ClearError(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  // Stays -1 unless a location is found, so an unknown register can be told from one at address 0.
  // Of several locations the first one counts.
  CmdTable_SetCommandResult(id, -1);
  const QList<ADDR_RANGE> locations = CRegisterWindow::GetRegisterLocations(CmdTable_GetSingleActionArg(id));
  if (!locations.isEmpty()) CmdTable_SetCommandResult(id, static_cast<I64>(locations.first().Start));
}

// ---- plain connect, reset, probe command, chip erase ----------------------------------------------------

void CMainWindow::OnActionExecConnectTriggered() {
  const int id = Cmd("Exec.Connect");
  ClearError(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  if (Device()->IsConnected()) return CmdTable_SetCommandError(id, QStringLiteral("Already connected."), {});
  ScheduleSessionJob(JT_CONNECT, CM_SIMPLE);
}

void CMainWindow::OnActionExecResetTriggered() {
  const int id = Cmd("Exec.Reset");
  ClearError(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  if (!Device()->IsConnected()) return CmdTable_SetCommandError(id, QStringLiteral("Not connected."), {});
  DEVICE_JOB job;
  // A zeroed job gives the inputs that are not set here a known value and lets the flag below be
  // added with an or.
  std::memset(&job, 0, sizeof job);
  job.type = JT_RESET;
  job.input1 = RM_HARDWARE_ONLY;
  job.flags |= JOB_FLAG_RESEND;
  Device()->ScheduleJob(&job, 3);
}

void CMainWindow::OnActionExecCmdTriggered() {
  const int id = Cmd("Exec.Command");
  ClearError(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  // The command text goes through the same expansion as file arguments. The bytes are held in a
  // local, because the call below gets only a pointer to them.
  const QByteArray command = CFileFinder::ExpandPath(CmdTable_GetSingleActionArg(id)).toUtf8();
  Device()->ExecQuorixCmdAsync(command.constData(), kLogSuccess);
}

void CMainWindow::OnActionTargetEraseChipTriggered() {
  const int id = Cmd("Target.EraseChip");
  ClearError(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  ScheduleSessionJob(JT_ERASE_CHIP);
}
