// The Export commands that write analysis data without a dialog, for the console and project scripts:
// Export.CodeProfile and Profile.ExportCSV (the code profile), Export.Trace (the instruction trace),
// Export.PowerGraphs and Export.DataGraphs (the sampling windows' tables) and Export.Disassembly. Each
// expands and checks its path, hands the work to the window that owns the data and stores the arguments
// as the export used them. GUI thread only.
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_trust.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/file_finder.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "script/script_const.h"
#include "target/device.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/disassembly/disassembly_export_dialog.h"
#include "ui/windows/profile/code_profile_export.h"
#include "ui/windows/profile/code_profile_window.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/trace/inst_trace_export.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

enum : I32 {
  MSG_EXPORT_FAILED = 20,
  MSG_INVALID_PARAMETER = 35,
  MSG_INVALID_FILENAME = 38,
  MSG_ASM_EXPORT_NEEDS_CORTEX_M = 94,
};

constexpr U32 kKindBits = EXPORT_CSV_FUNCS | EXPORT_CSV_LINES | EXPORT_CSV_INSTS;

int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

QString Line(I32 message) {
  char buffer[256];
  return QString::fromUtf8(Msg_Format(message, buffer, sizeof buffer));
}

void Fail(int id, I32 message, const QString& detail = QString()) {
  CmdTable_SetCommandError(id, Line(message), detail);
}

// An option set by constant name or C number; empty is none. A text that is neither, or a negative number,
// would set every flag: it is refused instead, so a typo cannot export everything.
bool ReadOptions(int id, const QString& text, U32* options) {
  const QString t = text.trimmed();
  const I64 value = t.isEmpty() ? 0 : ScriptConst_GetValue(t);
  if (value < 0 || value > 0xFFFFFFFFll) {
    Fail(id, MSG_INVALID_PARAMETER, t);
    return false;
  }
  *options = static_cast<U32>(value);
  return true;
}

// The item list without blanks; a blank escaped by a backslash belongs to a name and stays.
QString WithoutBlanks(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\\' && i + 1 < text.size()) {
      out += c;
      out += text[++i];
    } else if (!c.isSpace()) {
      out += c;
    }
  }
  return out;
}

// A non-empty expanded path whose folder cannot be made absolute is refused; empty means a virtual file.
bool CheckPath(int id, const QString& path) {
  if (path.isEmpty() || Util_IsValidFilePath(path)) return true;
  Fail(id, MSG_INVALID_FILENAME);
  return false;
}

bool IsCortexMFamily(I32 family) { return family == 1 || family == 3 || family == 6 || family == 14; }

}  // namespace

void CMainWindow::OnActionExportCodeProfileTriggered() {
  const int id = Cmd("Export.CodeProfile");
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString path = CFileFinder::ExpandPath(args.value(0));
  U32 options = 0;
  if (!ReadOptions(id, args.value(1), &options)) return;
  const QString items = WithoutBlanks(args.value(2));
  if (!CheckPath(id, path)) return;
  if (!path.isEmpty() && !CodeProfileExport::IsValidOutputPath(path)) return Fail(id, MSG_INVALID_FILENAME);
  if (!(options & kKindBits)) options |= EXPORT_CSV_FUNCS;
  if (!MainWindow_MayWrite(id, path, QStringLiteral("the code profile"))) return;
  const bool ok = CCodeProfileWindow::ExportCodeProfile(this, path, options, items);
  CmdTable_SetActionArgVariants(id, path, QString::number(options), items);
  if (!ok) Fail(id, MSG_EXPORT_FAILED);
}

void CMainWindow::OnActionExportCodeProfileCSVTriggered() {
  const int id = Cmd("Profile.ExportCSV");
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  U32 format = 0, options = 0;
  if (!ReadOptions(id, args.value(1), &format) || !ReadOptions(id, args.value(2), &options)) return;
  const U32 kind = format == CSV_LINES   ? EXPORT_CSV_LINES
                   : format == CSV_INSTS ? EXPORT_CSV_INSTS
                                         : EXPORT_CSV_FUNCS;
  options = (options & ~kKindBits) | EXPORT_AS_CSV | kind;
  // The console shows the export under its own name, with the options it used.
  CmdTable_ClearActionArgs(id);
  const int target = Cmd("Export.CodeProfile");
  CmdTable_SetActionArgVariants(target, args.value(0), QString::number(options),
                                WithoutBlanks(args.value(3)));
  CmdTable_TriggerCommand(target);
}

void CMainWindow::OnActionExportTraceTriggered() {
  const int id = Cmd("Export.Trace");
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString path = CFileFinder::ExpandPath(args.value(0));
  const QString countText = args.value(1).trimmed();
  const U64 count = CInstTraceExportDialog::ParseCount(countText);
  // A count that is no number would quietly export the whole trace.
  if (count == 0 && !countText.isEmpty() && countText != QLatin1String("0"))
    return Fail(id, MSG_INVALID_PARAMETER, countText);
  if (!CheckPath(id, path)) return;
  if (!path.isEmpty() && !CInstTraceExportDialog::IsValidPath(path)) return Fail(id, MSG_INVALID_FILENAME);
  if (!MainWindow_MayWrite(id, path, QStringLiteral("the instruction trace"))) return;
  const bool ok = CInstTraceWindow::GetInstance(this)->ExportTrace(path, count);
  CmdTable_SetActionArgVariants(id, path, QString::number(count));
  if (!ok) Fail(id, MSG_EXPORT_FAILED);
}

namespace {

template <typename WINDOW>
void ExportSamplingTable(int id, WINDOW* window, const QString& what) {
  CmdTable_SetCommandError(id, QString(), QString());
  const QString arg = CmdTable_GetSingleActionArg(id);
  if (!CmdTable_GetCommandError(id).isEmpty()) return;
  const QString path = CFileFinder::ExpandPath(arg);
  if (!CheckPath(id, path) || !MainWindow_MayWrite(id, path, what)) return;
  // A table that could not be written is a failure the caller must see, not a quiet 0.
  if (!window->ExportTable(path)) return Fail(id, MSG_INVALID_FILENAME);
  CmdTable_SetActionArgVariants(id, path);
}

}  // namespace

void CMainWindow::OnActionExportPowerGraphsTriggered() {
  ExportSamplingTable(Cmd("Export.PowerGraphs"), CPowerSamplingWindow::GetInstance(this),
                      QStringLiteral("the power samples"));
}

void CMainWindow::OnActionExportDataGraphsTriggered() {
  ExportSamplingTable(Cmd("Export.DataGraphs"), CDataSamplingWindow::GetInstance(this),
                      QStringLiteral("the data samples"));
}

void CMainWindow::OnActionExportDasmTriggered() {
  const int id = Cmd("Export.Disassembly");
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString path = CFileFinder::ExpandPath(args.value(0));
  const QString entity = args.value(1);
  U32 options = 0;
  if (!ReadOptions(id, args.value(2), &options)) return;
  if (!(options & DASM_EXPORT_AS_CSV) && !IsCortexMFamily(CDevice::GetInstance()->GetCoreFamily()))
    return Fail(id, MSG_ASM_EXPORT_NEEDS_CORTEX_M);
  if (!CheckPath(id, path) || !MainWindow_MayWrite(id, path, QStringLiteral("the program's disassembly")))
    return;
  int result = -1;
  {
    // Made hidden for this one export; never accepted, so it stores no settings.
    CDisassemblyExportDialog dialog(Util_GetMainWindowWidget());
    connect(&dialog, &CDialog::FileExported, this, &CMainWindow::OnFileExported);
    CDasmExportSettings settings;
    settings.EntityText = entity;
    settings.OutputFile = path;
    settings.Options = options;
    dialog.SetSettings(settings);
    result = dialog.IsCsvChecked() ? dialog.ExportCsv() : dialog.ExportAsm();
  }
  CmdTable_SetActionArgVariants(id, path, entity, QString::number(options));
  if (result < 0) Fail(id, MSG_EXPORT_FAILED);
}
