// The script host: owns the script heap and the one interpreter context, loads a script text and runs its
// functions by name, keeping the last error with its line and column. GUI thread only.
//
// Only what running scripts needs so far: loading registers no built-in constants or commands by itself
// (a registrar installed with Script_SetRegistrar does that), and nothing here reads or watches files.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include "script/interp.h"

enum : I32 {
  SCRIPT_MAX_CALL_DEPTH = 11,  // nested host calls
  SCRIPT_MAX_HOST_ARGS = 7,    // arguments of a host call
};

// Called during Script_Load between creating the interpreter and loading the text: registers the
// constants and __api__ functions every script knows. Null registers nothing.
typedef void (*SCRIPT_REGISTRAR)(SCRIPT_CONTEXT* ctx);
void Script_SetRegistrar(SCRIPT_REGISTRAR registrar);
SCRIPT_REGISTRAR Script_GetRegistrar();

// 0 when the text is loaded, -1 on failure (the last error tells why).
I32 Script_Load(const QString& text);
// Registers one __api__ prototype with its host callback; 0, or -1 after logging an error.
I32 Script_RegisterApiFunction(SCRIPT_CONTEXT* ctx, SCRIPT_API_FUNC entry, const QString& prototype,
                               bool untyped);

// id becomes the running-function marker. Results: 0 success, -1 failure, -2 no such script function,
// -4 script failed, -5 too deeply nested, -6 too many arguments, 0 with "script is closing".
I32 Script_CallFunction(const QString& name, I32 id, const QList<QVariant>& args, I64* result);
void Script_RequestStop();

void Script_OnParseError(SCRIPT_CONTEXT* ctx);
// The last error, without a final '.', with " at line N, column M" when known.
QString Script_GetLastError();
I32 Script_GetErrorLine();
I32 Script_GetErrorColumn();
bool Script_IsFailed();
I32 Script_GetCallDepth();
I32 Script_GetRunningFunction();
