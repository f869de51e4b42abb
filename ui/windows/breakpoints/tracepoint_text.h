// The text forms of the probe thread's tracepoint record (TP): building one from a location text, the
// location shown in the breakpoint window and the user-file line. GUI thread only.
#pragma once

#include <QString>

#include "debuginfo/elfw.h"
#include "foundation/types.h"
#include "target/device_tracepoint.h"

// Keys of the user-file line, by index.
enum TP_USERFILE_KEYS : int {
  TP_KEY_TRACEPOINT = 0,
  TP_KEY_TYPE = 1,
  TP_KEY_STATE = 2,
  TP_KEY_COUNT = 3,
};

// All bytes zero but the address, all ones: what lookups give for "no tracepoint".
TP TP_Empty();
// A record of all zero bytes but the operation and the location: a hexadecimal 32-bit number is the address,
// any other text a source location whose first code address is taken; the state is left off.
TP TP_FromLocationText(U8 operation, const QString& text);
// An address, or a valid source line.
bool TP_HasLocation(const TP& tp);
// The source location when valid: file and line of the record, column 0 unless set, status 0.
bool TP_GetSrcLoc(const TP& tp, CSrcLoc* loc);
// The function's name when the tracepoint is on a function's first line, else the source location; without
// one the address in the window's form.
QString TP_GetLocationText(const TP& tp);
// The location as paths and exports write it: the source path form when valid, else "0x" and address digits.
QString TP_GetLocationPathText(const TP& tp);
QString TP_GetUserFileFieldText(const TP& tp, int key);
void TP_SetUserFileField(TP* tp, int key, const QString& value);
TP TP_FromUserFileLine(const QString& line);
QString TP_ToUserFileLine(const TP& tp);
// Display texts and names of the operations; empty outside the table.
QString TP_OperationText(int operation);
QString TP_OperationName(int operation);

// The function whose first code address is the location's, as breakpoint locations show it; empty when none.
QString Breakpoints_FunctionAtLocation(const CSrcLoc& loc);
