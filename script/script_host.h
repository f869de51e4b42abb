// The script host: owns the one project script of the running program. It keeps the script's path and
// text, the script heap and the interpreter context, registers the built-in constants and the scriptable
// commands into every script it loads, runs script functions and event handlers, keeps the last error
// with its line and column, reloads the script when its file changed and writes it to a file.
//
// GUI thread only; nothing is locked. Host calls nest (a script function calls a command whose slot runs
// an event handler), up to SCRIPT_MAX_CALL_DEPTH. A script is never replaced under a running host call:
// every load started from inside one is refused at once.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include "script/interp.h"

enum : I32 {
  SCRIPT_MAX_CALL_DEPTH = 11,  // nested host calls
  SCRIPT_MAX_HOST_ARGS = 7,    // arguments of a host call
  // How long a load waits for host calls to return before it gives up.
  SCRIPT_WAIT_FOR_FUNCTIONS_MS = 100000,
};

// Results of Script_CallFunction and Script_CallEventHandler; the last error tells the details.
enum SCRIPT_CALL_RESULTS : I32 {
  SCRIPT_CALL_OK = 0,
  SCRIPT_CALL_FAILED = -1,          // no script loaded, or the function failed while it ran
  SCRIPT_CALL_NO_FUNCTION = -2,     // empty or unknown name, not a script function, or bad event id
  SCRIPT_CALL_BAD_PROTOTYPE = -3,   // event handler prototype without a function name
  SCRIPT_CALL_SCRIPT_FAILED = -4,   // an earlier error failed the script; only a new load helps
  SCRIPT_CALL_TOO_DEEP = -5,        // SCRIPT_MAX_CALL_DEPTH host calls are running
  SCRIPT_CALL_TOO_MANY_ARGS = -6,   // more than SCRIPT_MAX_HOST_ARGS arguments
  SCRIPT_CALL_SCRIPT_CLOSING = -7,  // the script is being replaced or its project closes
};

// What the host needs of the layers above it; the program installs it once at start-up (Script_Install).
// An absent entry means: no such names, the application is not closing, errors are logged directly.
struct SCRIPT_HOST_HOOKS {
  QString (*GetSysVarName)(I32 id);     // VAR_ or PREF_ name of system variable 0..121
  QString (*GetColorRoleName)(I32 id);  // COLOR_ name of theme colour role 0..40
  QString (*GetFontRoleName)(I32 id);   // FONT_ name of font role 0..10
  bool (*IsAppClosing)();
  // The project's report of the last script error, once per distinct text.
  bool (*ReportScriptErrorOnce)();
  // Called now and then while script code runs (at the turns of its loops), with the milliseconds the
  // outermost host call has run and that call's function name: the program keeps its window alive and
  // offers to stop a script that runs long (Script_StopRunning). Ended follows the outermost call's end
  // once Running was called during it.
  void (*Running)(U64 runningMs, const QString& function);
  void (*Ended)();
};

// Start-up: stores the hooks (copied; null removes them), builds the event-handler table and gives the log
// the project script's OnError handler.
void Script_Install(const SCRIPT_HOST_HOOKS* hooks);
void Script_SetHostHooks(const SCRIPT_HOST_HOOKS* hooks);
const SCRIPT_HOST_HOOKS& Script_GetHostHooks();
void Script_InstallLogHooks();

// Tests add their own __api__ functions through it: called during every load after the built-in
// constants and before the command table's functions, so that its functions shadow commands of the same
// name. Null registers nothing.
typedef void (*SCRIPT_REGISTRAR)(SCRIPT_CONTEXT* ctx);
void Script_SetRegistrar(SCRIPT_REGISTRAR registrar);

// ---- loading and files --------------------------------------------------------------------------

// 0 when the text is loaded, -1 on failure (the last error tells why). Refused at once while a host call
// runs; the running script then stays as it is.
I32 Script_Load(const QString& text);
// Script_Load of an existing (or virtual) file's text; -1 with "File not found" otherwise.
I32 Script_LoadFile(const QString& path);
// Loads a project file, which must define OnProjectLoad; 0 or -1.
I32 Script_LoadProjectFile(const QString& path);
// 0 when the file still holds the loaded text; 1 when it had changed, whatever the reload gave (the
// failed flag and the last error tell that).
I32 Script_ReloadIfChanged();
bool Script_HasFileChanged();
// Also makes the script's folder (or, without one, the start-up folder) the current directory.
void Script_SetScriptPath(const QString& path);
QString Script_GetScriptPath();
QString Script_GetScriptFolder();
// Writes text (the loaded text when empty) with CR LF line ends, putting the path into the header of a
// project text generated but not saved yet; 0, or -1 when nothing was written.
I32 Script_SaveProjectFile(const QString& path, const QString& text);
// The loaded script's text; empty while none is loaded.
QString Script_GetLoadedText();

// ---- registration (steps of Script_Load) ------------------------------------------------------

// 0, or -1 with the interpreter's error set when the heap has no room for them.
I32 Script_RegisterConstants(SCRIPT_CONTEXT* ctx);
void Script_RegisterApi();
// Registers one __api__ prototype with its host callback; 0, or -1 after logging an error.
I32 Script_RegisterApiFunction(SCRIPT_CONTEXT* ctx, SCRIPT_API_FUNC entry, const QString& prototype,
                               bool untyped);

// ---- calls --------------------------------------------------------------------------------------

// Runs a script function by name with up to 7 arguments: one that converts to a 64-bit integer passes as
// an integer, any other non-empty one as a string, an empty one as 0. id becomes the running-function
// marker for the call. result (may be null) receives the function's return value (the interpreter's -1
// for a function that ends without return) when the call succeeded, else 0. SCRIPT_CALL_RESULTS.
I32 Script_CallFunction(const QString& name, I32 id, const QList<QVariant>& args, I64* result);
// The handler of event id by name, without arguments; SCRIPT_CALL_NO_FUNCTION when the script does not
// define it (no error text then).
I32 Script_CallEventHandler(I32 id);
// True when a loaded, usable script defines the handler as a script function.
bool Script_IsEventHandlerDefined(I32 id);

// ---- errors and state ---------------------------------------------------------------------------

// The interpreter's error callback: copies message, line and column and fails the script.
void Script_OnParseError(SCRIPT_CONTEXT* ctx);
// The last error, without a final '.', with " at line N, column M" when known.
QString Script_GetLastError();
// "Required user function missing: OnProjectLoad"; fails the loaded script.
void Script_ReportMissingOnProjectLoad();
// Ends running script code at its next step and refuses further calls until the next load.
void Script_RequestStop();
// Ends the running host call at its next step at the user's request: it fails with "stopped by the user"
// at the line it stood on, and the script stays failed until the next load. Nothing while no call runs.
void Script_StopRunning();
// Waits, processing GUI events, until no host call runs; false when it gave up (time limit or the
// application closing).
bool _WaitForAllScriptFunctionsToReturn();

bool Script_IsFailed();
bool Script_IsClosing();
I32 Script_GetCallDepth();
// The event id of the handler running, or the name hash of a function called by name; -1 when no host
// call runs.
I32 Script_GetRunningFunction();
bool Script_IsAppClosing();
// Names of system variables 0 to 121, colour roles 0 to 40 and font roles 0 to 10 through the host's
// hooks; empty for other ids and without the hook.
QString Script_GetSysVarName(I32 id);
QString Script_GetColorRoleName(I32 id);
QString Script_GetFontRoleName(I32 id);
// Has the project report the last error; without a project hook, logs message 86 with it once per distinct
// text until the next successful load. True when it was reported now.
bool Script_ReportError();
