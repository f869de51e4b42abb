// Settings lines from the command line and the current session, new project texts, and the scans of
// project texts for command names, repeated one-time settings and register-description lines.
#include <QDir>
#include <QHash>

#include "commands/command_call_text.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "project/project.h"
#include "script/project_file.h"
#include "script/script_const.h"
#include "script/script_host.h"
#include "target/device.h"

namespace {

// Turns settings into script command lines and reads such lines back out of script text. Both
// directions lean on the shared command table: a builder stores a command's arguments there, asks
// for the call text and then resets the command, so the three steps must stay together and in that
// order. The command-line builder skips settings that are empty, while the session builder writes
// its lines even with empty arguments. The scans work on text alone and run no command.
const QString kInstallDir = QStringLiteral("$(InstallDir)");
const QString kProjectDir = QStringLiteral("$(ProjectDir)");
const QString kMissing = QStringLiteral(
    "failed to create project from command line arguments: required argument \"%1\" is missing.");

int CommandId(const char* name) { return CmdTable_FindCommandId(QLatin1String(name)); }

// Falls back to the unblanked text when no hook is set or the hook returns another length, so the
// result has the same size as the input. In that case comments stay in and are scanned like code.
QString BlankComments(const QString& text) {
  const PROJECT_HOOKS& hooks = Project_GetHooks();
  if (!hooks.BlankComments) return text;
  const QString blanked = hooks.BlankComments(text);
  return blanked.size() == text.size() ? blanked : text;
}

// The command name on a line as the command table reads names; null when the line has none.
QString CommandNameOf(const QString& line) {
  if (line.isEmpty()) return QString();
  bool ok = false;
  const QString name = CmdTable_ParseFunctionName(line, &ok);
  return ok && !name.isEmpty() ? name : QString();
}

}  // namespace

// With required set, only the first missing argument is logged, in the order device, host
// interface, target interface, and lines stays untouched. Without it, empty arguments merely yield
// no line. The parameters come by value, so filling in the address below does not reach the
// caller.
bool CProject::SettingsFromCmdLine(CCmdLineParams params, QStringList* lines, bool required) {
  if (required) {
    const char* missing = params.Device.isEmpty()     ? "device"
                          : params.HostIF.isEmpty()   ? "host interface"
                          : params.TargetIF.isEmpty() ? "target interface"
                                                      : nullptr;
    if (missing) {
      Log_Error(kMissing.arg(QLatin1String(missing)));
      return false;
    }
  }
  // The host-interface line always carries two arguments.
  if (params.HostAddr.isNull()) params.HostAddr = QLatin1String("");
  QStringList collected;
  AddCommandLine(CommandId("Project.SetDevice"), params.Device, QString(), &collected);
  AddCommandLine(CommandId("Project.SetHostIF"), params.HostIF, params.HostAddr, &collected);
  AddCommandLine(CommandId("Project.SetTargetIF"), params.TargetIF, QString(), &collected);
  AddCommandLine(CommandId("Project.SetTIFSpeed"), params.Speed, QString(), &collected);
  AddCommandLine(CommandId("Project.SetQuorixScript"), params.ProbeScriptFile, QString(), &collected);
  AddJtagConfigLine(params.JtagConfig, &collected);
  AddDeviceCpuRegisterFileLine(params.Device, &collected);
  AddCommandLine(CommandId("File.Open"), params.ProgramFile, QString(), &collected);
  // An empty string compares equal to a null one in Qt, so this drops every call text that came
  // out empty.
  collected.removeAll(QString());
  if (lines) *lines = collected;
  return true;
}

// A null second argument selects the one-argument call, an empty but non-null one the two-argument
// call: "USB" with an address of "" still passes both.
void CProject::AddCommandLine(int id, const QString& first, const QString& second, QStringList* lines) {
  if (!first.isEmpty()) {
    if (second.isNull())
      CmdTable_SetActionArgVariants(id, first);
    else
      CmdTable_SetActionArgVariants(id, first, second);
    if (lines) lines->append(CmdTable_GetCommandCallText(id));
  }
  // Runs also when first is empty, so arguments left from earlier use of this command are cleared
  // either way.
  CmdTable_ResetCommandState(id);
}

// Exactly one comma is needed: "1,2" gives a line, while "1" and "1,2,3" are ignored without an
// error.
void CProject::AddJtagConfigLine(const QString& text, QStringList* lines) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() == 2) AddCommandLine(CommandId("Project.SetJTAGConfig"), parts[0], parts[1], lines);
}

void CProject::AddDeviceCpuRegisterFileLine(const QString& device, QStringList* lines) {
  // The probe object asks the probe library's device database; an unknown device has no core and so no
  // register file (the probe object reports it as unknown).
  U64 coreId = 0;
  if (device.isEmpty() || CDevice::GetInstance()->GetDeviceInfo(device.toUtf8().constData(), &coreId) != 0)
    return;
  const PROJECT_HOOKS& hooks = Project_GetHooks();
  if (!coreId || !hooks.GetCpuRegisterFilePath) return;
  // The file is looked up by core alone, so devices sharing a core get the same register file.
  const QString path =
      CFileFinder::CollapsePath(hooks.GetCpuRegisterFilePath(static_cast<U32>(coreId)), kInstallDir);
  if (!path.isEmpty()) AddCommandLine(CommandId("Project.AddSvdFile"), path, QString(), lines);
}

QStringList CProject::GetCurrentSettings(bool suppressTarget) const {
  QStringList lines;
  auto add = [&lines](int id, const QVariant& a0, const QVariant& a1 = QVariant()) {
    CmdTable_SetActionArgVariants(id, a0, a1);
    lines.append(CmdTable_GetCommandCallText(id));
    CmdTable_ResetCommandState(id);
  };
  if (!suppressTarget) {
    const QUORIX_SETTINGS* s = CDevice::GetInstance()->GetQuorixSettings();
    // The length is bounded by the field's size, so a name without a terminating zero is not read
    // past its end.
    const QString device = QString::fromUtf8(s->DeviceName, qstrnlen(s->DeviceName, sizeof s->DeviceName));
    add(CommandId("Project.SetDevice"), device);
    const char* hostIF = s->ConnectMode == QUORIX_CONNECT_USB  ? "USB"
                         : s->ConnectMode == QUORIX_CONNECT_IP ? "IP"
                                                               : "";
    add(CommandId("Project.SetHostIF"), QString::fromLatin1(hostIF), QLatin1String(""));
    // Interface 1 becomes "SWD"; a number not listed, such as 2, becomes an empty argument, and
    // the line is still written.
    const char* targetIF = s->TargetIF == 0   ? "JTAG"
                           : s->TargetIF == 1 ? "SWD"
                           : s->TargetIF == 3 ? "FINE"
                           : s->TargetIF == 7 ? "cJTAG"
                                              : "";
    add(CommandId("Project.SetTargetIF"), QString::fromLatin1(targetIF));
    add(CommandId("Project.SetTIFSpeed"), QString::fromUtf8(Util_SpeedToText(s->Speed, true)));
    for (const QString& svd : m_svdFiles)
      add(CommandId("Project.AddSvdFile"), CFileFinder::CollapsePath(svd, kInstallDir));
  }
  if (!m_programFilePath.isEmpty()) {
    const QString folder = Script_GetScriptFolder();
    add(CommandId("File.Open"), CFileFinder::CollapsePath(m_programFilePath, kProjectDir));
    // Once: the file system tells folders apart by case, so a lower-case copy would name another folder.
    add(CommandId("Project.AddPathSubstitute"), folder, kProjectDir);
  }
  return lines;
}

int CProject::CreateNew(CORE_SCRIPT_FUNC_PARAS* params, const QStringList& lines) {
  const int result = Script_Load(ProjectFile_GenerateText(params, lines, QString()));
  // Set after the load, whatever its result: a project made with settings lines counts as
  // modified, one made without them does not.
  SetModified(!lines.isEmpty());
  return result;
}

// Keeps one entry per line, null where no command is found, so indexes match those of the input.
QStringList CProject::ExtractCommandNames(const QStringList& lines) {
  QStringList names;
  for (const QString& line : lines) names.append(CommandNameOf(line));
  return names;
}

QStringList CProject::FindRepeatedSettings() const {
  const QString text = Script_GetLoadedText();
  qsizetype start = 0, end = 0;
  if (text.isEmpty() || FindOnProjectLoadBody(text, &start, &end) != 0) return {};
  // For start 10 and end 30 this takes 19 characters, leaving out the last one before end. The
  // clamp matters because mid() reads a negative length as everything up to the end of the text.
  const QString body = BlankComments(text.mid(start, qMax<qsizetype>(end - start - 1, 0)));
  QStringList repeated;
  QHash<QString, int> counts;
  for (const QString& name : CmdTable_GetCalledCommandNames(body.split(QLatin1Char('\n')))) {
    const int id = CmdTable_FindCommandId(name);
    int& count = counts[name];
    // The test comes before the increment, so a name is reported at its second call and not again:
    // for calls A, B, B, A, A the result is B, A. A command that may repeat stays at count 0 and
    // is not reported.
    if (count == 1) repeated.append(name);
    if (!CmdTable_GetEntry(id).MayRepeat) ++count;
  }
  return repeated;
}

// A plain text match without comment blanking, so a commented-out line is found too. Duplicates
// are kept.
QStringList CProject::FindSvdFileLines(const QString& text) {
  QStringList found;
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (line.contains(QLatin1String("Project.AddSvdFile"), Qt::CaseSensitive)) found.append(line.trimmed());
  return found;
}

QStringList CProject::FindCpuRegisterFileLines(const QString& text) {
  const QStringList files = QDir(App_GetCpuDir()).entryList(QDir::Files, QDir::Unsorted);
  QStringList found;
  for (const QString& line : FindSvdFileLines(text)) {
    for (const QString& file : files) {
      if (line.contains(Util_FileNameOfPath(file), Qt::CaseSensitive)) {
        found.append(line);
        // One line can contain several file names: with files A.svd and BA.svd, a line naming
        // BA.svd matches both. Stopping at the first match adds it once.
        break;
      }
    }
  }
  return found;
}
