// The process-wide semihosting settings: an ordered list of key=value pairs that tells the semihosting
// service and the core support plug-in how traps are recognised, where console input comes from, what
// follows the target's exit, which command line the target gets and whether it may open, rename and remove
// host files. Travels as one text "Key=Value,..." (the argument of Project.ConfigSemihosting in the project
// file). Also the permission check that guards the host file operations, with its prompt. GUI thread only.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "foundation/types.h"

// The semihosting operation numbers.
enum SEMIHOST_OPS : I32 {
  SYS_IS_CONNECTED = 0,
  SYS_OPEN = 1,
  SYS_CLOSE = 2,
  SYS_WRITEC = 3,
  SYS_WRITE0 = 4,
  SYS_WRITE = 5,
  SYS_READ = 6,
  SYS_READC = 7,
  SYS_ISERROR = 8,
  SYS_ISTTY = 9,
  SYS_SEEK = 10,
  SYS_FLEN = 12,
  SYS_TMPNAM = 13,
  SYS_REMOVE = 14,
  SYS_RENAME = 15,
  SYS_CLOCK = 16,
  SYS_TIME = 17,
  SYS_SYSTEM = 18,
  SYS_ERRNO = 19,
  SYS_GET_CMDLINE = 21,
  SYS_HEAPINFO = 22,
  SYS_EXIT = 24,
  SYS_ELAPSED = 48,
  SYS_TICKFREQ = 49,
  SYS_WRITEF = 64,
};

// Open-mode bits of the permission check (only read and write matter to it).
enum : U32 {
  SEMIHOST_MODE_READ = 0x1,
  SEMIHOST_MODE_WRITE = 0x2,
  SEMIHOST_MODE_APPEND = 0x4,
  SEMIHOST_MODE_TRUNCATE = 0x8,
};

struct SEMIHOST_SETTINGS {
  QList<QPair<QString, QString>> Pairs;
};
SEMIHOST_SETTINGS& SemihostSettings_Get();

// The known keys, in the table's order; all but the first are numeric.
const QStringList& SemihostSettings_KnownKeys();

int SemihostSettings_IndexOf(const QString& key);
// The value as an unsigned number (C conventions); all ones when absent, 0 when it does not convert.
U64 SemihostSettings_GetValue(const QString& key);
// The value text; a null text when absent.
QString SemihostSettings_GetText(const QString& key);
// Decimal for 0 to 9, else "0x" and upper-case hexadecimal; replaces the first pair's value or appends.
void SemihostSettings_SetValue(const QString& key, U64 value);
void SemihostSettings_Remove(const QString& key);
// 0 Ask (absent), 1 Yes (exactly 1), 2 No (any other value).
int SemihostSettings_GetPermission(const QString& key);
// The value, 0 when absent.
U64 SemihostSettings_GetChoice(const QString& key);
QString SemihostSettings_ToText();
// Replaces the list: parts split at ",", empty ones dropped; the key is what precedes the first "=", the
// value everything after it, both trimmed; pairs with an empty key or value are dropped.
void SemihostSettings_FromText(const QString& text);
// Logs keys outside the table and numeric values that do not convert; removes nothing.
void SemihostSettings_Validate();
// Parses a number with the C conventions ("0x" hexadecimal, leading "0" octal, else decimal).
bool SemihostSettings_ParseNumber(const QString& text, U64* value);

// The operation kinds SYS_OPEN, SYS_REMOVE and SYS_RENAME are checked, any other is allowed. 1 allowed,
// 2 refused. Names are shown as given (the service passes absolute paths). While a project is open, a Yes
// covers its folder only, unless the user widened it for the project; elsewhere the check asks.
int SemihostSettings_CheckPermission(int kind, U32 mode, const QString& first, const QString& second);
// how: 0 removes the affected Allow keys, 1 sets them to 1, 2 to 0.
void SemihostSettings_StorePermission(int kind, U32 mode, int how);
// Writes the settings line into the project file (or removes it for empty settings). 0 or the project's
// failure code.
int SemihostSettings_SaveToProject();

// The question the check asks: the answer (1 yes, else no) and whether "do not show again" was chosen.
// The message box by default; tests install their own.
typedef int (*SEMIHOST_ASK_UNSAFE_OP)(const QString& fileName, const QString& sourceFileName,
                                      const QString& operationText, bool* remember);
void SemihostSettings_SetAskUnsafeOp(SEMIHOST_ASK_UNSAFE_OP ask);
