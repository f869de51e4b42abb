// Program entry. Until the main window exists the program sets the process up and wires its layers,
// prints its version and the parsed command line, and ends.
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include "app/app_crash.h"
#include "app/wiring.h"
#include "foundation/app.h"
#include "foundation/app_console.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"

namespace {

void PrintCommandLine(const CCmdLineParams& p) {
  const struct {
    const char* name;
    const QString& value;
  } fields[] = {
      {"Device", p.Device},
      {"HostIF", p.HostIF},
      {"HostAddr", p.HostAddr},
      {"TargetIF", p.TargetIF},
      {"Speed", p.Speed},
      {"ProgramFile", p.ProgramFile},
      {"ProjectFile", p.ProjectFile},
      {"LogFile", p.LogFile},
      {"LogInterval", p.LogInterval},
      {"ProbeScriptFile", p.ProbeScriptFile},
      {"JtagConfig", p.JtagConfig},
      {"LogTimestampsFile", p.LogTimestampsFile},
  };
  std::printf("Command line:\n");
  for (const auto& f : fields) std::printf("  %-18s %s\n", f.name, qPrintable(f.value));
  std::printf("  %-18s %s\n", "Debug", p.Debug ? "true" : "false");
  const QStringList args = App_GetArguments();
  for (qsizetype i = 0; i < args.size(); ++i)
    std::printf("  argument %lld: %s\n", static_cast<long long>(i + 1), qPrintable(args[i]));
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that a failure anywhere later leaves a dump.
  App_InstallCrashHandler();

  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("TARVEX");
  QCoreApplication::setApplicationName("Corvane");
  App_GuiThreadId = QThread::currentThreadId();
  Wiring_InstallAll();
  Msg_InitCatalogue();

  {
    CCmdLineParams parsed;
    App_ParseCommandLine(&parsed);
    CmdLineParams = parsed;
  }
  App_StartupFolder = QDir::currentPath();
  ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, App_GetLogFilePath());
  if (const char* timestamps = App_GetTimestampLogPath())
    ZFile::OpenOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS, timestamps);

  qInstallMessageHandler(Log_QtMessageHandler);
#ifndef NDEBUG
  Wiring_CheckHooks();
#endif
  CAppConsole console;
  if (CmdLineParams.Debug)
    console.Attach();
  else
    CAppConsole::Detach();

  const QString crashNotice = App_OnCrash();
  if (!crashNotice.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(crashNotice));

  std::printf("Corvane %s\n", CORVANE_VERSION);
  PrintCommandLine(CmdLineParams);
  Log_Info(App_GetTitle(true, true, true));

  Log_FlushAndCloseFile();
  ZFile::CloseOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS);
  App_UninstallCrashHandler();
  return 0;
}
