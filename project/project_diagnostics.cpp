// Project-load diagnostics: what the loaded project, its program and the target configuration look like
// after OnProjectLoad ran, as catalogue findings that are logged once per project and offered to the user
// with their fix-ups.
#include <QFileInfo>

#include "commands/command_execution.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "target/device.h"

namespace {

// The values are message catalogue ids: Msg_Format and Msg_GetEntry receive them unchanged, so a
// number here must match its catalogue entry, whose flags decide between warning and error.
enum : I32 {
  FINDING_SCRIPT_ERROR = 86,
  FINDING_REPEATED_SETTING = 136,
  FINDING_TARNIX = 134,
  FINDING_FREERTOS = 135,
  FINDING_NO_REGISTER_FILE = 90,
  FINDING_NO_CORE_PLUGIN = 88,
  FINDING_NOT_EXECUTABLE = 12,
  FINDING_DATA_ENDIAN = 13,
  FINDING_CODE_ENDIAN = 14,
  FINDING_PHYS_ZERO = 175,
  FINDING_VIRT_ZERO = 176,
  FINDING_UNWIND_FIXABLE = 177,
  FINDING_UNWIND = 178,
  FINDING_UNKNOWN_DEVICE = 89,
  FINDING_NO_DEVICE = 91,
};

// Handed straight to CmdTable_ExecuteCommand, so these must stay equal to the ids of the command
// table.
enum : int {
  CMD_FILE_NEW_PROJECT = 0,
  CMD_FILE_OPEN = 2,
  CMD_FILE_OPEN_PROJECT_IN_EDITOR = 3,
};

constexpr int kPluginScriptRtos = 0;
constexpr U32 kElfLoadSegment = 1;
constexpr I64 kDownloadToPhysical = 0;  // DL_PMA
constexpr I64 kDownloadToVirtual = 1;   // DL_VMA
constexpr I64 kUnwindFromDwarf = 1;     // UNWINDING_SRC_DWARF

// Qt's standard button values for Open, Retry and Cancel, as the dialog hook returns them in its
// clicked argument.
constexpr U32 kButtonOpen = 0x00002000;
constexpr U32 kButtonRetry = 0x00080000;
constexpr U32 kButtonCancel = 0x00400000;

bool HasSymbol(const QString& name) {
  return ELFW_FileLoaded && !ELFW_FindSymbolsByName(name, true, true, true, true, false).isEmpty();
}

bool IsRtosAwarenessActive() {
  const PROJECT_HOOKS& hooks = Project_GetHooks();
  if (hooks.GetOsPluginName && !hooks.GetOsPluginName().isEmpty()) return true;
  return hooks.IsPluginScriptTypeLoaded && hooks.IsPluginScriptTypeLoaded(kPluginScriptRtos);
}

// Virtual files are accepted before the disk is asked; on disk only a regular file counts, so a
// directory of that name is still reported as missing.
bool IsPresentFile(const QString& path) {
  if (path.isEmpty()) return false;
  if (ZFile::IsVirtualFile(path)) return true;
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

// Families whose tool chains can be told to unwind by instruction analysis instead.
bool IsUnwindFixableFamily(I32 family) {
  switch (family) {
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 20:
      return true;
    default:
      return false;
  }
}

I64 VariableValue(int id) { return SysVar_GetValue(SysVar_GetInfo(id)); }

// Appends to the lists without clearing them, so earlier findings stay in front. Three independent
// checks follow: header and byte order, load addresses, and the unwind source; the last two need a
// loaded ELF file.
void AddProgramFindings(U32 coreId, QList<I32>* ids, QStringList* args) {
  auto add = [&](I32 id, const QString& arg = QString()) {
    ids->append(id);
    args->append(arg);
  };
  ELF_FILE* file = ELFW_FileLoaded ? ELF_GetCurrentFile() : nullptr;
  const CORE_PLUGIN_API& api = Core::GetPluginAPI();
  // A program path alone is enough to enter: with no file loaded, image stays null and the program
  // is reported as not executable.
  if (!CProject::Instance()->GetProgramFilePath().isEmpty() || file) {
    const U8* image = file ? ELF_GetFileImage(file) : nullptr;
    // The header of the larger class; the plug-in reads the class from its identification bytes.
    const U32 headerSize = image && image[4] == 2 ? 64 : 52;
    // The two plug-in calls signal opposite ways: 0 from pfCheckProgramHeader means the header was
    // rejected, while 0 from pfGetProgramInfo below means its outputs are valid.
    if (!image || !api.pfCheckProgramHeader || api.pfCheckProgramHeader(headerSize, image) == 0) {
      add(FINDING_NOT_EXECUTABLE);
    } else if (api.pfGetProgramInfo) {
      U32 dataEndian = 0;
      I32 codeEndian = 0;
      if (api.pfGetProgramInfo(headerSize, image, &dataEndian, &codeEndian) == 0) {
        const I64 targetEndian = CDevice::GetInstance()->GetQuorixSettings()->Endian;
        if (static_cast<I64>(dataEndian) != targetEndian) add(FINDING_DATA_ENDIAN);
        // A negative code byte order takes no part in the comparison, so it raises no finding.
        if (codeEndian >= 0 && static_cast<I64>(codeEndian) != targetEndian) add(FINDING_CODE_ENDIAN);
      }
    }
  }

  if (file) {
    bool anyPhysical = false, anyVirtual = false, anySegment = false;
    const U32 count = ELF_GetProgramHeaderCount(file);
    for (U32 i = 0; i < count; ++i) {
      const ELF_PROGRAM_HEADER* header = ELF_GetProgramHeader(file, i);
      // Only loadable segments count; a non-zero address in another segment type must not hide the
      // finding.
      if (!header || header->p_type != kElfLoadSegment) continue;
      anySegment = true;
      anyPhysical = anyPhysical || header->p_paddr != 0;
      anyVirtual = anyVirtual || header->p_vaddr != 0;
    }
    const I64 download = VariableValue(VAR_DOWNLOAD_ADDR);
    // Reported only when the chosen address kind is zero in every load segment and the other kind
    // is not. With p_paddr 0 and p_vaddr 0x08000000, a download to physical addresses is reported;
    // if both are 0 throughout, neither finding appears.
    if (anySegment && download == kDownloadToPhysical && !anyPhysical && anyVirtual) add(FINDING_PHYS_ZERO);
    if (anySegment && download == kDownloadToVirtual && !anyVirtual && anyPhysical) add(FINDING_VIRT_ZERO);
  }

  QString producers;
  if (file && VariableValue(VAR_CALLSTACK_UNWIND_INFO_SRC) == kUnwindFromDwarf &&
      ELFW_CheckGhsProducer(&producers) == 0) {
    // The family is the top byte of the core id, read as signed: 0x0E000000 gives 14, which is in
    // the fixable list, while 0xFF000000 gives -1, which is not.
    const I32 family = static_cast<I32>(static_cast<I8>(coreId >> 24));
    add(IsUnwindFixableFamily(family) ? FINDING_UNWIND_FIXABLE : FINDING_UNWIND, producers);
  }
}

}  // namespace

QString CProject::FindingText(I32 id, const QString& arg) {
  char buffer[1024];
  if (arg.isEmpty()) return QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer));
  // Held in a named variable because Msg_Format reads the pointer into these bytes.
  const QByteArray bytes = arg.toUtf8();
  return QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer, bytes.constData()));
}

// Recomputes everything from the current state and leaves the pending findings in place, so
// repeated calls list them again. Both lists grow in step: args[i] always belongs to ids[i].
int CProject::CollectLoadFindings(QList<I32>* ids, QStringList* args) const {
  ids->clear();
  args->clear();
  auto add = [&](I32 id, const QString& arg = QString()) {
    ids->append(id);
    args->append(arg);
  };
  *ids = m_pendingIds;
  *args = m_pendingArgs;

  const QString scriptError = Script_GetLastError();
  if (!scriptError.isEmpty()) add(FINDING_SCRIPT_ERROR, scriptError);
  for (const QString& name : FindRepeatedSettings()) add(FINDING_REPEATED_SETTING, name);

  // The symbol hints matter only while no RTOS awareness is loaded; a program with both symbols
  // gets both findings.
  if (!IsRtosAwarenessActive()) {
    if (HasSymbol(QStringLiteral("OS_Global"))) add(FINDING_TARNIX);
    if (HasSymbol(QStringLiteral("pxCurrentTCB"))) add(FINDING_FREERTOS);
  }

  CDevice* device = CDevice::GetInstance();
  const U32 coreId = device->GetCoreId();
  // Register file, plug-in and program checks depend on a known core. With core id 0 only the
  // device itself is reported, as unknown when it has a name and as not set otherwise.
  if (coreId > 0) {
    const PROJECT_HOOKS& hooks = Project_GetHooks();
    CFileFinder* finder = CFileFinder::Instance();
    if (!(hooks.HasCpuRegisters && hooks.HasCpuRegisters()) && hooks.GetCpuRegisterFilePath) {
      const QString registerFile = hooks.GetCpuRegisterFilePath(coreId);
      if (!registerFile.isEmpty() && !IsPresentFile(finder->ResolveFile(registerFile, false)))
        add(FINDING_NO_REGISTER_FILE);
    }
    // Each missing file gets its own finding with its path as argument, so the texts differ and
    // are logged separately.
    for (const QString& svd : m_svdFiles)
      if (!svd.isEmpty() && !IsPresentFile(finder->ResolveFile(svd, false)))
        add(FINDING_NO_REGISTER_FILE, svd);
    if (!CorePlugin_IsInitialized()) add(FINDING_NO_CORE_PLUGIN);
    AddProgramFindings(coreId, ids, args);
  } else {
    const QString deviceName = QString::fromUtf8(device->GetQuorixSettings()->DeviceName);
    if (!deviceName.isEmpty())
      add(FINDING_UNKNOWN_DEVICE, deviceName);
    else
      add(FINDING_NO_DEVICE);
  }
  return static_cast<int>(ids->size());
}

int CProject::ReportLoadFindings() {
  QList<I32> ids;
  QStringList args;
  CollectLoadFindings(&ids, &args);
  int reported = 0;
  for (qsizetype i = 0; i < ids.size(); ++i) {
    const QString text = FindingText(ids[i], args[i]);
    // The key is the lower-cased text rather than the id: the same id with another argument is
    // logged again, while texts differing only in case count as one. The set is shared with
    // IsErrorReported and AddReportedError.
    const U32 hash = Util_HashString(text.toLower());
    if (m_reportedErrors.contains(hash)) continue;
    const MSG_ENTRY* entry = Msg_GetEntry(ids[i]);
    const U32 flags = entry ? entry->Flags : 0;
    if (flags & MSG_FLAG_WARNING)
      Log_Warning(text);
    else if (flags & MSG_FLAG_ERROR)
      Log_Error(text);
    m_reportedErrors.insert(hash);
    ++reported;
  }
  return reported;
}

int CProject::RunLoadDiagnostics(bool ask) {
  const bool show = ask && VariableValue(PREF_SHOW_PROJECT_WARNINGS_DIALOG) != 0;
  QList<I32> ids;
  QStringList args;
  if (CollectLoadFindings(&ids, &args) == 0) return 0;
  // Logging comes before the decision about the dialog, so findings reach the log even when the
  // dialog is switched off or not asked for.
  ReportLoadFindings();
  if (!show) return 1;
  return ShowLoadDiagnosticsDialog() != 0 ? 1 : -1;
}

int CProject::ShowLoadDiagnosticsDialog() {
  const PROJECT_HOOKS& hooks = Project_GetHooks();
  // Without a dialog hook the load goes on as if the user had accepted.
  if (!hooks.ShowLoadDiagnosticsDialog) return 1;
  QList<I32> ids;
  QStringList args;
  // Collected afresh and not filtered by what was already logged, so the dialog shows every
  // current finding.
  CollectLoadFindings(&ids, &args);
  QStringList texts;
  for (qsizetype i = 0; i < ids.size(); ++i) texts.append(FindingText(ids[i], args[i]));
  U32 clicked = 0;
  const int result = hooks.ShowLoadDiagnosticsDialog(texts, &clicked);
  switch (clicked) {
    case kButtonOpen:
      CmdTable_ExecuteCommand(CMD_FILE_OPEN_PROJECT_IN_EDITOR);
      break;
    case kButtonRetry:
      // Opens the current project file again, which runs the load from the start.
      CmdTable_ExecuteCommand(CMD_FILE_OPEN, GetFilePath());
      break;
    case kButtonCancel:
      CmdTable_ExecuteCommand(CMD_FILE_NEW_PROJECT);
      // The old project is gone: its program and AfterProjectLoad must not follow.
      return 0;
    // Ignore, or closing without a button, runs no command; the dialog's own result then decides
    // whether the load goes on.
    default:
      break;
  }
  return result;
}
