// The 20 project event handlers: the functions of a project script that the system runs at fixed points
// of a debug session, their table, and the runner that the session code raises them through.
//
// Where the session runs each handler:
//   OnProjectLoad        after a project file's script loaded, and after a new project was created
//   AfterProjectLoad     at the end of opening a project file, after the user file and the diagnostics
//   OnStartupComplete    when the session reaches its start-up completion point
//   BeforeTargetReset    before every reset of the connected target; TargetReset replaces the reset job;
//   AfterTargetReset     when the reset completed
//   DebugStart           replaces the default start-up of Debug.Start
//   BeforeTargetConnect  before every connection attempt; TargetConnect replaces the connect job;
//   AfterTargetConnect   when connected
//   BeforeTargetDownload before a download of the session start, of Debug.Download, or of a program file
//                        opened while connected; TargetDownload replaces the first two; AfterTargetDownload
//                        when such a download completed
//   BeforeTargetDisconnect, AfterTargetDisconnect  around a disconnection of the connected target
//   AfterTargetHalt      when the target-halted timer elapsed and the target is still halted
//   BeforeTargetResume   before the target resumes
//   OnSnapshotLoad       after a snapshot was loaded while a target is connected
//   OnSnapshotSave       at the end of gathering a snapshot's target data
//   OnError              by the log, for every error logged on the GUI thread (one string argument)
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include "foundation/types.h"

enum SCRIPT_EVENTS : I32 {
  SCRIPT_EVENT_ON_PROJECT_LOAD = 0,
  SCRIPT_EVENT_ON_STARTUP_COMPLETE = 1,
  SCRIPT_EVENT_TARGET_RESET = 2,
  SCRIPT_EVENT_BEFORE_TARGET_RESET = 3,
  SCRIPT_EVENT_AFTER_TARGET_RESET = 4,
  SCRIPT_EVENT_DEBUG_START = 5,
  SCRIPT_EVENT_TARGET_CONNECT = 6,
  SCRIPT_EVENT_BEFORE_TARGET_CONNECT = 7,
  SCRIPT_EVENT_AFTER_TARGET_CONNECT = 8,
  SCRIPT_EVENT_TARGET_DOWNLOAD = 9,
  SCRIPT_EVENT_BEFORE_TARGET_DOWNLOAD = 10,
  SCRIPT_EVENT_AFTER_TARGET_DOWNLOAD = 11,
  SCRIPT_EVENT_BEFORE_TARGET_DISCONNECT = 12,
  SCRIPT_EVENT_AFTER_TARGET_DISCONNECT = 13,
  SCRIPT_EVENT_AFTER_TARGET_HALT = 14,
  SCRIPT_EVENT_BEFORE_TARGET_RESUME = 15,
  SCRIPT_EVENT_ON_SNAPSHOT_LOAD = 16,
  SCRIPT_EVENT_ON_SNAPSHOT_SAVE = 17,
  SCRIPT_EVENT_ON_ERROR = 18,
  SCRIPT_EVENT_AFTER_PROJECT_LOAD = 19,
  SCRIPT_EVENT_COUNT = 20,
};

// One handler. The texts are ASCII and live until exit.
struct SCRIPT_EVENT_INFO {
  U32 Id;
  const char* Prototype;      // "void OnProjectLoad (void);"
  const char* CommentHeader;  // written above the handler in a new project file
  const char* DefaultBody;    // body in a new project file when the core support plug-in gives none
};

// Builds the table; later calls do nothing. Every lookup builds it on first use as well.
void Script_InitEventHandlerTable();
// The record of the id; null for an id the table lacks.
const SCRIPT_EVENT_INFO* Script_FindEventHandler(I32 id);
// The handler's function name ("OnProjectLoad"); empty for an id the table lacks.
QString Script_GetEventHandlerName(I32 id);
// True for the handlers that replace a default action of the debugger when the script defines them
// (TargetReset, DebugStart, TargetConnect, TargetDownload).
bool Script_IsReplacingEvent(I32 id);

// The comment block above a function of a project file: banner, the name indented by the given number of
// blanks, "Function description" with its lines, then, when extraLines is not empty, a "*" line, the
// title line (left out when title is empty) and the extra lines. closeWithDoubleStar writes "**" in
// place of the last "*" line.
QString Script_FormatCommentHeader(const QString& name, int nameIndent, const QStringList& description,
                                   const QString& title, const QStringList& extraLines,
                                   bool closeWithDoubleStar = false);

// The runner the session raises a handler through: while the application closes it runs nothing, warns
// and returns -1; otherwise it logs the call to the log file, runs the handler (an undefined one changes
// nothing) and has the project report the script error when the handler failed the script. The result of
// Script_CallEventHandler.
I32 Script_RunEventHandler(I32 id);
