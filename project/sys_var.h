// The system variables: the static table of the 122 named settings (ids in foundation/sys_var_ids.h),
// each with its value type, default, value list and current value. So far the table, its value lists and
// the integer current values; text values, parsing and formatting, the changed set and the persistence
// of preferences come with the system-variable editor.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/sys_var_ids.h"
#include "foundation/types.h"

// One row of the table.
struct SYS_VAR_INFO {
  U32 Id;                // its position in the table
  const char* Name;      // the VAR_ or PREF_ identifier; also the settings key of a preference
  const char* TypeName;  // "signed int", "unsigned int", "unsigned long long", "string", "string selection"
  const char* DefaultText;  // a selection's default value name, a number, or a string variable's text
  const char* ValueList;    // named values "name=code,...", or the range "SysVarMin=a,SysVarMax=b"
  U8 DialogFlag;            // listed by the System Variables dialog
};

// The record of an id; null outside 0 to 121.
const SYS_VAR_INFO* SysVar_GetInfo(int id);
bool SysVar_IsStringType(const SYS_VAR_INFO* info);
// A "string selection" variable, or one without type whose value list names values (no range).
bool SysVar_IsSelection(const SYS_VAR_INFO* info);

// The names of a selection variable's value list (empty for others), and the codes of any value list
// (the two bounds of a range); items split at commas, empty items kept.
QStringList SysVar_GetValueNames(const SYS_VAR_INFO* info);
QList<I64> SysVar_GetValueCodes(const SYS_VAR_INFO* info);

// The default as an integer: a selection's code of its default name, a number's value; 0 for strings.
I64 SysVar_GetDefault(const SYS_VAR_INFO* info);
// Sets the current value of any variable but a string one: 0, or -1 for null or a string variable.
int SysVar_SetValue(const SYS_VAR_INFO* info, I64 value);
// Every current value back to its default.
void SysVar_ResetToDefaults();

// The integer value of a variable for the lower layers (any thread): false for an unknown id or a string
// variable.
bool SysVar_GetIntValue(I32 id, I64* value);
// The variable's identifier; empty for an unknown id.
QString SysVar_GetName(I32 id);
// The name the value list gives a value; empty when it names none.
QString SysVar_GetValueName(I32 id, I64 value);
