/*
 * Saves and restores debug snapshots from the GUI side. The load and save commands settle on a
 * path, from their arguments or the dialog, and pass it to SessionFile_Load or SessionFile_Save.
 * The callback table connects that layer to the windows, the device and the snapshot data store,
 * and its start and done entries bracket a run with progress display, item collection and script
 * events. The Snapshot commands put registers and 32-bit values into the same store and later
 * return them or write them back. Callbacks and data hooks have to be installed before the first
 * save or load.
 */
#include "app/mainwindow/main_window_snapshot.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstring>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_trust.h"
#include "app/mainwindow/snapshot_dialog.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/inst_cache.h"
#include "foundation/address_range.h"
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
#include "target/device_data_manager.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "target/device_session.h"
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

// The snapshot file being saved or loaded, which its diagnostics name.
QString g_snapshotPath;

enum : int {
  CMD_DEBUG_LOAD_SNAPSHOT = 57,
  CMD_DEBUG_SAVE_SNAPSHOT = 58,
  CMD_SNAPSHOT_SAVE_REG = 65,
  CMD_SNAPSHOT_SAVE_U32 = 66,
  CMD_SNAPSHOT_LOAD_REG = 67,
  CMD_SNAPSHOT_LOAD_U32 = 68,
  CMD_SNAPSHOT_READ_REG = 69,
  CMD_SNAPSHOT_READ_U32 = 70,
};

// False under a plain QCoreApplication, and also without an application object, since qobject_cast
// of null is null. The progress helpers then touch neither status bar nor cursor.
bool HasWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Has to be matched by one EndProgress: Qt keeps override cursors on a stack, so a missing restore
// would leave the wait cursor on.
void BeginProgress(const QString& text) {
  if (!HasWidgets()) return;
  CStatusBar* bar = CStatusBar::GetInstance();
  bar->StartProgress(0, 100);
  bar->SetProgressValue(0);
  bar->SetProgressMessage(text);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Gives the event loop about a millisecond to draw the new message. User input is held back, so
  // no click can start another command at this point.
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

// The length counts bytes, not characters. A final line end leaves an empty last entry: the four
// bytes "a\nb\n" give "a", "b" and "".
QList<QString> SplitLines(U32 length, const char* text) {
  return QString::fromUtf8(text, static_cast<qsizetype>(length)).split(QLatin1Char('\n'));
}

// The list is emptied first and the script handler runs last, so items the handler adds through
// the Snapshot save commands join the dialog's selection instead of being wiped. Flags of 0 take
// registers, memory-mapped ranges and memory regions.
void SaveStart(U32 flags) {
  BeginProgress(QStringLiteral("Saving debug snapshot..."));
  SnapshotData_ClearItems();
  CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
  if (!(flags & DISABLE_SAVE_TARGET_REGS)) {
    // CPU registers are listed with eight bytes whatever the core's width, which is the amount the
    // register read hook fills in.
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
  if (CSnapshotDialog::Exists()) CSnapshotDialog::GetInstance()->ShowLoadDiagnostics(g_snapshotPath);
}

void LoadStart(I32) {
  BeginProgress(QStringLiteral("Loading debug snapshot..."));
  CTimelineWindow::GetInstance()->ResetData();
  SnapshotData_BeginLoad();
}

// Without a target the restored registers and memory are the session the windows show: they are told of
// the saved PC and SP as the device tells of a changed execution state, which moves no target and leaves
// the caches that hold the snapshot's bytes as they are.
void AnnounceSnapshotExecState() {
  CDevice* device = CDevice::GetInstance();
  // A connected target has an execution state of its own, and without the register cache there is
  // no saved PC to read. Both cases announce nothing.
  if (device->IsConnected() || !Core::IsRegCacheEnabled()) return;
  U64 pc = 0, sp = 0;
  // The core's PC index is first translated to the probe's numbering, by which the cache is asked.
  // Without a valid PC nothing is announced, while a missing SP is passed on as
  // EXEC_STATE_UNKNOWN.
  if (Core::GetRegCacheValue(Core::GetProbeRegIndex(Core::GetPCRegIndex()), &pc) != DATA_STATUS_VALID) return;
  U8 pcStatus = EXEC_STATE_VALID;
  U8 spStatus =
      Core::GetRegCacheValue(Core::GetProbeRegIndex(Core::GetSPRegIndex()), &sp) == DATA_STATUS_VALID
          ? EXEC_STATE_VALID
          : EXEC_STATE_UNKNOWN;
  // The device gets the state before the job is announced, so a window that asks the device on
  // hearing of the job finds the saved PC and SP.
  device->SetExecState(&pc, &pcStatus, &sp, &spStatus);
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_SET_EXEC_STATE;
  // The job is not queued: it is built as already done and serves only to carry the state to the
  // windows.
  job.status = JOB_STATUS_DONE;
  job.input1 = pc;
  job.input2 = pcStatus;
  job.input3 = sp;
  job.input4 = spStatus;
  job.stopId = Device_GetStopId();
  TargetToGUI_AnnounceJob(&job);
  // The code windows go to the saved PC as after a halt.
  if (HasWidgets()) CMainWindow::GetInstance()->ShowCodeWindowForAddr(pc, false);
}

void LoadDone(I32 result) {
  // The script's handler acts only on a completely restored state.
  if (result >= 0 && CDevice::GetInstance()->IsConnected()) RunScriptHandler(SCRIPT_EVENT_ON_SNAPSHOT_LOAD);
  // Closes the load after a failure as well. It comes after the script handler, whose Snapshot
  // load and read commands thus run while the load is still open.
  SnapshotData_EndLoad();
  if (result >= 0) AnnounceSnapshotExecState();
  CRTOSWindow::ActivateTask(-1);
  CMainWindowSnapshot::GetInstance()->SetSnapshotLoadedPending();
  // The zero timer emits the signal from the event loop, so its receivers do not run inside this
  // callback. A failed load is announced too.
  QTimer::singleShot(0, CMainWindowSnapshot::GetInstance(), &CMainWindowSnapshot::AnnouncePending);
  EndProgress();
  if (result < 0) {
    // Called for the text it leaves in Msg_SharedBuffer, which the next line reads. The warning is
    // added before the diagnostics are shown below, so the reason for the failure is among them.
    SessionFile_GetLastError();
    CSnapshotDialog::GetInstance()->AddLoadWarning(QString::fromUtf8(Msg_SharedBuffer).left(255));
  }
  if (CSnapshotDialog::Exists()) CSnapshotDialog::GetInstance()->ShowLoadDiagnostics(g_snapshotPath);
}

// The percentage fits the 0 to 100 range that BeginProgress sets. The bar is repainted at once,
// because a running save or load would otherwise delay the drawing.
I32 SetProgress(U32 percent) {
  if (HasWidgets()) {
    CStatusBar::GetInstance()->SetProgressValue(static_cast<int>(percent));
    CStatusBar::GetInstance()->repaint();
    QCoreApplication::processEvents();
  }
  return 0;
}

}  // namespace

// Made on first use and not deleted here, so the pointer that the zero timer in LoadDone holds
// stays valid.
CMainWindowSnapshot* CMainWindowSnapshot::GetInstance() {
  static CMainWindowSnapshot* instance = new CMainWindowSnapshot;
  return instance;
}

// The flag falls before the signal goes out, so a receiver that calls back in here emits nothing
// more. If two loads end before the first timer fires, the first timer emits and the second finds
// the flag cleared.
void CMainWindowSnapshot::AnnouncePending() {
  if (!m_loadedPending) return;
  m_loadedPending = false;
  emit DebugSnapshotLoaded();
}

namespace {

enum : I32 {
  MSG_INVALID_FILENAME_TEXT = 38,
  MSG_FILE_NOT_FOUND_TEXT = 42,
};

// The snapshot module takes paths of at most this many UTF-8 bytes; a longer one is refused, not cut.
constexpr qsizetype kMaxSnapshotPathBytes = 2047;

// The limit counts encoded bytes: 1024 two-byte characters make 2048 bytes and are refused. An
// embedded zero is refused as well, since the path is handed on as a C string and would end there.
bool FitsSnapshotPath(const QString& path) {
  return path.toUtf8().size() <= kMaxSnapshotPathBytes && !path.contains(QChar(0));
}

// The text is copied into a QString before the local buffer goes out of scope.
QString CatalogueLine(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer));
}

}  // namespace

// Takes a path and flags as arguments, or asks the dialog when no path comes out of them. The
// result is 1 once a save is attempted and 2 when the dialog yields no path or the path is
// invalid; what goes wrong in the save itself is told by the command error.
void CMainWindowSnapshot::OnActionDebugSaveSnapshotTriggered() {
  const int id = CMD_DEBUG_SAVE_SNAPSHOT;
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  bool ok = false;
  // Base 0 lets the prefix decide, so "0x3" and "3" both mean 3. Missing or unreadable flags
  // become 0, which disables nothing in SaveStart.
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
    // The dialog's choice replaces flags that were given without a path.
    flags = dialog->GetFlags();
  }
  if (!FitsSnapshotPath(path) || !Util_IsValidFilePath(path)) {
    CmdTable_SetCommandResult(id, 2);
    CmdTable_SetCommandError(id, CatalogueLine(MSG_INVALID_FILENAME_TEXT), QString());
    return;
  }
  // Asked before the arguments, the result and g_snapshotPath are set, so a refusal returns
  // without recording a save that did not start.
  if (!MainWindow_MayWrite(id, path, QStringLiteral("a debug snapshot"))) return;
  CmdTable_SetActionArgVariants(id, path, QString::number(flags));
  CmdTable_SetCommandResult(id, 1);
  // Set before the save starts, because SaveDone reads it to name the file in the diagnostics.
  g_snapshotPath = path;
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
  // An overlong path skips the lookup, stays non-empty and so reaches the refusal below instead of
  // opening the dialog. A path that resolves to nothing is treated like a missing argument and
  // does open it.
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
  // Tested on the final path, since resolving a short relative name can give a much longer
  // absolute one.
  if (!FitsSnapshotPath(path)) {
    CmdTable_SetCommandError(id, CatalogueLine(MSG_INVALID_FILENAME_TEXT), QString());
    return;
  }
  // A virtual file is exempt, as QFileInfo looks on the disk; a directory fails the test.
  if (!ZFile::IsVirtualFile(path) && !QFileInfo(path).isFile()) {
    CmdTable_SetCommandError(id, CatalogueLine(MSG_FILE_NOT_FOUND_TEXT), QString());
    return;
  }
  CmdTable_SetCommandResult(id, 1);
  g_snapshotPath = path;
  if (SessionFile_Load(path.toUtf8().constData()) != 0) {
    SessionFile_GetLastError();
    CmdTable_SetCommandError(id, QString::fromUtf8(Msg_SharedBuffer), path);
  }
}

namespace {

enum : I32 {
  MSG_INVALID_PARAMETER_TEXT = 35,
};

// Snapshot addresses and values are hexadecimal, with or without "0x"; nothing else is read.
bool ParseHexArg(QString text, U64* value) {
  text = text.trimmed();
  // The base is fixed, so "0x10" and "10" both give sixteen. A lone "0x" fails like an empty text
  // and leaves *value untouched, while a number above 64 bits fails in the conversion.
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
  if (text.isEmpty()) return false;
  bool ok = false;
  *value = text.toULongLong(&ok, 16);
  return ok;
}

void Fail(int id, I32 message, const QString& detail = QString()) {
  CmdTable_SetCommandError(id, CatalogueLine(message), detail);
}

// A "does not contain" text goes with the other load diagnostics as well as to the command.
void FailNotContained(int id, const QString& text) {
  CSnapshotDialog::GetInstance()->AddLoadWarning(text);
  CmdTable_SetCommandError(id, text, QString());
}

// A name or address as the diagnostics quote it: a pasted wall of text stays readable.
QString Quoted(const QString& text) {
  // Counts characters: a text of 255 stays whole, one of 256 is cut to 255 and gets the dots.
  constexpr qsizetype kMaxQuoted = 255;
  return text.size() > kMaxQuoted ? text.left(kMaxQuoted) + QStringLiteral("...") : text;
}

bool IsBigEndianTarget() { return CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG; }

// Shifting gives the same bytes on any host: 0x12345678 becomes 78 56 34 12, and the reversal for
// a big-endian target makes it 12 34 56 78.
QByteArray U32Bytes(U32 value, bool bigEndian) {
  QByteArray bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  if (bigEndian) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// Undoes U32Bytes for the same byte order. With 12 34 56 78 in big-endian order the first pass
// takes index 3, 0x78, as the low byte and the last takes index 0, 0x12, as the high one.
U32 BytesU32(const QByteArray& bytes, bool bigEndian) {
  U32 value = 0;
  for (int i = 0; i < 4 && i < bytes.size(); ++i)
    value |= static_cast<U32>(static_cast<U8>(bytes[bigEndian ? 3 - i : i])) << (8 * i);
  return value;
}

// At most eight bytes read as an unsigned little-endian number.
U64 LittleEndianValue(const QByteArray& bytes) {
  U64 value = 0;
  // Starts at the highest byte and shifts it up: 34 12 gives 0x12 and then 0x1234. Of a longer
  // array the first eight bytes count, and an empty one gives 0.
  for (int i = static_cast<int>(std::min<qsizetype>(bytes.size(), 8)) - 1; i >= 0; --i)
    value = (value << 8) | static_cast<U8>(bytes[i]);
  return value;
}

// The key of the CPU register of that name; all ones when the register window knows none.
U32 CpuRegisterKey(const QString& name) {
  if (name.trimmed().isEmpty()) return 0xFFFFFFFFu;
  CRegisterWindow::UpdateRegisterModel();
  CRegistersDataModel* model = CRegistersDataModel::GetInstance();
  // A name that belongs to a memory-mapped register is no CPU register and yields all ones too;
  // the callers then go by the register's locations.
  const CRegisterItem* item = model->FindRegister(name.trimmed(), Qt::CaseInsensitive);
  return CRegistersDataModel::IsCpuRegister(item) ? model->GetRegisterKey(item) : 0xFFFFFFFFu;
}

// The core's register width in bytes; a full 64-bit value while no core describes it.
U64 CpuRegisterSize() {
  // Saving and looking up a register both use this size, so the two item descriptions agree as
  // long as the core stays the same.
  const U32 size = Core::GetStaticInfo().RegSize;
  return size >= 1 && size <= 8 ? size : 8;
}

// Into target memory as a job while connected; into the restored memory otherwise.
void WriteBack(U64 address, const QByteArray& bytes) {
  CDevice* device = CDevice::GetInstance();
  // Data the snapshot lacks arrives here as an empty array and writes nothing.
  if (bytes.isEmpty()) return;
  if (device->IsConnected()) {
    const QByteArray zone = CDeviceDataManager::ResolveMemZone(nullptr);
    device->WriteMemAsync(address, static_cast<U32>(bytes.size()),
                          reinterpret_cast<const U8*>(bytes.constData()), 0,
                          device->GetMemAccessFlags(address), zone.isEmpty() ? nullptr : zone.constData());
  } else {
    Core::WriteRestoredBytes(address, static_cast<U64>(bytes.size()),
                             reinterpret_cast<const U8*>(bytes.constData()));
    // Cached data would otherwise still hold the bytes from before the write.
    CDeviceDataManager::GetInstance()->InvalidateAll();
  }
}

}  // namespace

void CMainWindowSnapshot::OnActionSnapshotSaveU32Triggered() {
  const int id = CMD_SNAPSHOT_SAVE_U32;
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  U64 address = 0, value = 0;
  if (!ParseHexArg(args.value(0), &address)) return Fail(id, MSG_INVALID_PARAMETER_TEXT, args.value(0));
  if (!ParseHexArg(args.value(1), &value)) return Fail(id, MSG_INVALID_PARAMETER_TEXT, args.value(1));
  // The bytes are kept in the target's data order, in which GetSnapshotU32 turns them back into a
  // number. It also looks the item up by this type, address and size of 4, so the two have to
  // change together.
  SnapshotData_AddItem({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY, address, 4},
                       U32Bytes(static_cast<U32>(value), IsBigEndianTarget()));
}

// A name may stand for a CPU register, for memory locations or for both, and whatever is found is
// added. Only descriptions are handed over, without bytes, unlike the 32-bit command, which passes
// its value along.
void CMainWindowSnapshot::OnActionSnapshotSaveRegTriggered() {
  const int id = CMD_SNAPSHOT_SAVE_REG;
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QString name = CmdTable_GetActionArgs(id).value(0);
  bool added = false;
  const U32 key = CpuRegisterKey(name);
  if (key != 0xFFFFFFFFu) {
    SnapshotData_AddItem({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_CPU_REG, key, CpuRegisterSize()});
    added = true;
  }
  QList<ADDR_RANGE> locations = CRegisterWindow::GetRegisterLocations(name);
  Util_MergeAddrRanges(locations, 0);
  for (const ADDR_RANGE& range : locations) {
    // An empty location holds no data, so it does not count as a register found either.
    if (range.Size == 0) continue;
    SnapshotData_AddItem({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MMR, range.Start, range.Size});
    added = true;
  }
  if (!added) Fail(id, MSG_INVALID_PARAMETER_TEXT);
}

CMainWindowSnapshot::REGISTER_DATA CMainWindowSnapshot::GetSnapshotRegisterData(int id) {
  REGISTER_DATA r;
  if (!CmdTable_CheckArgCount(id, -1)) return r;
  const QString name = CmdTable_GetActionArgs(id).value(0);
  r.Key = CpuRegisterKey(name);
  if (r.Key != 0xFFFFFFFFu) {
    QByteArray bytes;
    r.Found = CSnapshotDataItem::GetLoadedData(
        {SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_CPU_REG, r.Key, CpuRegisterSize()}, &bytes);
    // A lookup without result still adds an empty array, which keeps the positions fixed: with a
    // CPU key the entry for Locations[i] is Data[i + 1], without one it is Data[i].
    r.Data.append(r.Found ? bytes : QByteArray());
  }
  r.Locations = CRegisterWindow::GetRegisterLocations(name);
  for (const ADDR_RANGE& range : r.Locations) {
    QByteArray bytes;
    r.Found =
        range.Size > 0 && CSnapshotDataItem::GetLoadedData(
                              {SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MMR, range.Start, range.Size}, &bytes);
    r.Data.append(r.Found ? bytes : QByteArray());
  }
  if (!r.Found)
    FailNotContained(id, QStringLiteral("snapshot does not contain data for register ") + Quoted(name));
  return r;
}

// On false *value is not written. An address that parses is stored in *address even when the
// snapshot has no value for it.
bool CMainWindowSnapshot::GetSnapshotU32(int id, U64* address, U32* value) {
  if (!CmdTable_CheckArgCount(id, -1)) return false;
  const QString text = CmdTable_GetActionArgs(id).value(0);
  if (!ParseHexArg(text, address)) {
    Fail(id, MSG_INVALID_PARAMETER_TEXT, text);
    return false;
  }
  QByteArray bytes;
  if (!CSnapshotDataItem::GetLoadedData({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY, *address, 4}, &bytes)) {
    FailNotContained(id, QStringLiteral("snapshot does not contain 32 bit integer value @ ") + Quoted(text));
    return false;
  }
  *value = BytesU32(bytes, IsBigEndianTarget());
  return true;
}

void CMainWindowSnapshot::OnActionSnapshotReadRegTriggered() {
  const int id = CMD_SNAPSHOT_READ_REG;
  CmdTable_SetCommandError(id, QString(), QString());
  const REGISTER_DATA r = GetSnapshotRegisterData(id);
  if (!r.Found || r.Data.isEmpty()) return;
  // Only the first array becomes the result: the CPU register's bytes when the name is one,
  // otherwise those of the first memory location.
  CmdTable_SetCommandResult(id, static_cast<I64>(LittleEndianValue(r.Data.first())));
}

void CMainWindowSnapshot::OnActionSnapshotReadU32Triggered() {
  const int id = CMD_SNAPSHOT_READ_U32;
  CmdTable_SetCommandError(id, QString(), QString());
  U64 address = 0;
  U32 value = 0;
  // The value is unsigned, so 0xFFFFFFFF gives the result 4294967295 and not -1.
  if (GetSnapshotU32(id, &address, &value)) CmdTable_SetCommandResult(id, static_cast<I64>(value));
}

void CMainWindowSnapshot::OnActionSnapshotLoadRegTriggered() {
  const int id = CMD_SNAPSHOT_LOAD_REG;
  CmdTable_SetCommandError(id, QString(), QString());
  const REGISTER_DATA r = GetSnapshotRegisterData(id);
  if (!r.Found) return;
  // A name that is a CPU register as well as a memory-mapped one restores the CPU register.
  if (r.Key != 0xFFFFFFFFu && !r.Data.isEmpty() && !r.Data.first().isEmpty()) {
    CRegisterWindow::WriteRegisterByKey(r.Key, LittleEndianValue(r.Data.first()));
    return;
  }
  // With a key the first entry of Data belongs to the CPU register, so the locations start at
  // index 1. Coming here with a key means that this entry was empty.
  const qsizetype first = r.Key != 0xFFFFFFFFu ? 1 : 0;
  // A location whose bytes are missing is left as it is.
  for (qsizetype i = 0; i < r.Locations.size() && first + i < r.Data.size(); ++i)
    WriteBack(r.Locations[i].Start, r.Data[first + i]);
}

void CMainWindowSnapshot::OnActionSnapshotLoadU32Triggered() {
  const int id = CMD_SNAPSHOT_LOAD_U32;
  CmdTable_SetCommandError(id, QString(), QString());
  U64 address = 0;
  U32 value = 0;
  if (!GetSnapshotU32(id, &address, &value)) return;
  // The program image keeps the program's own byte order; the target gets its data byte order.
  const bool big =
      CDevice::GetInstance()->IsConnected() ? IsBigEndianTarget() : Core::GetProgramCodeEndian() == 1;
  // The number is encoded anew instead of copying the stored bytes, so the two orders may differ:
  // 0x12345678 kept as 12 34 56 78 goes into a little-endian image as 78 56 34 12.
  WriteBack(address, U32Bytes(value, big));
}

// The entries are plain function pointers. The lambdas can serve as such only while they capture
// nothing, so they reach the windows through GetInstance. The text setters take a zero length or a
// null pointer as an empty text.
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
    CConsoleWindow::GetInstance()->RestoreText(length && text ? SplitLines(length, text) : QStringList(), -1);
    return 0;
  };
  c->GetConsoleLog = [](U32 size, char* buffer) {
    return SnapshotData_CopyText(CConsoleWindow::GetInstance()->GetText().toUtf8(), size, buffer);
  };
  c->SetTerminalLog = [](U32 length, const char* text) -> I32 {
    CTerminalWindow* terminal = CTerminalWindow::GetInstance();
    // Cleared even when no text follows, so a snapshot without terminal text does not leave the
    // earlier output standing.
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
    // Replaces the present list with the expressions that the getter joined by semicolons: "a;b"
    // gives the items "a" and "b".
    window->Clear();
    if (length && text)
      for (const QString& e : QString::fromUtf8(text, static_cast<qsizetype>(length)).split(QLatin1Char(';')))
        window->AddItemByText(e);
    return 0;
  };
  c->GetDataSamplingSetup = [](U32 size, char* buffer) -> U32 {
    // The buffer needs room for the ending zero: a setup of 10 bytes takes a size of 11. The full
    // length is returned even when the text did not fit.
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
  // Static, because SnapshotData_SetHooks gets the table's address and the table has to outlive
  // this call.
  static const SNAPSHOT_DATA_HOOKS hooks = {
      [](U32 key, U8* data) {
        CRegistersDataModel* model = CRegistersDataModel::GetInstance();
        CRegisterWindow::UpdateRegisterModel();
        U64 value = 0;
        if (!data || !model->ReadRegisterValue(model->FindRegisterByKey(key), &value)) return false;
        // Writes eight bytes, lowest first, whatever the register's width: 0x1234 becomes 34 12
        // and six zeros. LittleEndianValue reads the same order.
        for (int i = 0; i < 8; ++i) data[i] = static_cast<U8>(value >> (8 * i));
        return true;
      },
      [](U32 index, U64 value) {
        // A program started fresh for the snapshot has not built its register table yet.
        CRegisterWindow::UpdateRegisterModel();
        return CRegisterWindow::WriteRegisterByKey(index, value);
      },
      [](const QString& text) { CSnapshotDialog::GetInstance()->AddLoadWarning(text); },
  };
  SnapshotData_SetHooks(&hooks);
}
