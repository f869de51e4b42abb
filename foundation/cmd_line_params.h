// The parsed command line: one process-wide record, written once at start-up and read everywhere else.
#pragma once

#include <QString>
#include <QStringList>

class CCmdLineParams {
 public:
  QString Device;
  QString HostIF;    // exactly "USB" or "IP" when given
  QString HostAddr;  // USB serial number or network address of the probe
  QString TargetIF;
  QString Speed;
  QString ProgramFile;
  QString ProjectFile;
  QString LogFile;
  QString LogInterval;  // flush threshold of the log file in bytes, as typed
  QString ProbeScriptFile;
  QString JtagConfig;
  QString LogTimestampsFile;
  bool Debug = false;
};

// The empty record and the global record; only the program entry writes the global one.
extern const CCmdLineParams CmdLineParamsDefault;
extern CCmdLineParams CmdLineParams;

// Resets out to the empty record and fills it from the process arguments; returns out.
CCmdLineParams* App_ParseCommandLine(CCmdLineParams* out);
// The same over a given argument list, whose first entry is the program path.
CCmdLineParams* App_ParseArgumentList(const QStringList& args, CCmdLineParams* out);

// The process arguments without the program path.
QStringList App_GetArguments();
