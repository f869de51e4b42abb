// The system variables: the static table of the 122 named settings (ids in foundation/sys_var_ids.h),
// each with its value type, default, current and saved value and value list; their text forms, the set of
// variables changed since the last reset, and the preferences (ids 46 to 121) kept in the settings store.
// GUI thread, except SysVar_GetIntValue, which the lower layers call from any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/sys_var_ids.h"
#include "foundation/types.h"

constexpr U32 SYS_VAR_TEXT_SIZE = 100;    // a string variable's buffer: at most 99 bytes and a NUL
constexpr U32 SYS_VAR_FIRST_STORED = 46;  // ids from here on are stored preferences
constexpr int SYS_VAR_FORMAT_SIZE = 100;  // buffer size SysVar_FormatValue hands to a type's format

// Result codes of the value types' format and parse operations.
enum : int {
  SYS_VAR_OK = 0,
  SYS_VAR_ERR_REFUSED = -1,  // missing argument, wrong type or refused text
  SYS_VAR_ERR_UNNAMED = -2,  // a negative number for an unsigned type, or a code the list does not name
  SYS_VAR_ERR_RANGE = -3,    // outside the variable's range
  SYS_VAR_ERR_SYNTAX = -4,   // syntax error in the text or in the variable's value list
};

struct SYS_VAR_INFO;

// A value type. Format writes the text of the value at value (laid out as the variable's values are)
// into buffer, so that a value other than the current one is shown without storing it; parse sets the
// current value, and with alsoSaved the saved value, from a UTF-8 text.
struct SYS_VAR_TYPE {
  int (*Format)(const SYS_VAR_INFO* info, const void* value, char* buffer, int size);
  int (*Parse)(const SYS_VAR_INFO* info, bool alsoSaved, const char* text);
  int (*Release)(const SYS_VAR_INFO* info);
  const char* Name;  // "signed int", "unsigned int", "unsigned long long", "string", "string selection"
};

// One value slot: 4 bytes for the 32-bit types, 8 for "unsigned long long", the text for "string".
union SYS_VAR_VALUE {
  I32 Signed;
  U32 Unsigned;
  U64 Wide;
  char Text[SYS_VAR_TEXT_SIZE];
};

// One row of the table.
struct SYS_VAR_INFO {
  U32 Id;                    // its position in the table
  const char* Name;          // the VAR_ or PREF_ identifier; also the settings key of a preference
  const char* Description;   // one line for the editor
  const SYS_VAR_TYPE* Type;  // one of the six type records
  void* Current;             // the value the system uses; the probe object's field for three variables
  void* Default;
  void* Saved;
  I32 DialogFlag;           // listed by the System Variables dialog and written with the dialog settings
  const char* DisplayName;  // short label
  const char* ValueList;    // named values "name=code,...", or the range "SysVarMin=a,SysVarMax=b"
  const char* DefaultText;  // the default as written in the table: a name of the list, a number or a text
};

// ---- lookup ----
// The record of an id; null outside 0 to 121.
const SYS_VAR_INFO* SysVar_GetInfo(int id);
// The id of a record of the table; -1 for any other pointer.
int SysVar_IndexOf(const SYS_VAR_INFO* info);
// The id for a number 0 to 121 (any C base), a name in any case or a legacy name; -1.
int SysVar_FindId(const QString& text);
bool SysVar_IsStringType(const SYS_VAR_INFO* info);
// A "string selection" variable, or one without type whose value list names values (no range).
bool SysVar_IsSelection(const SYS_VAR_INFO* info);

// ---- values ----
// The text of value (-1: the current value; a string variable always shows its current text). When the
// type's format fails, the interface-speed text of the value. Empty for null or a record without format.
QString SysVar_FormatValue(const SYS_VAR_INFO* info, I64 value = -1);
// Parses a UTF-8 text into the variable through its type; the variable enters the changed set whatever the
// outcome. The type's result code; -1 for null arguments.
int SysVar_ParseValue(const SYS_VAR_INFO* info, const char* text, bool alsoSaved);
// The number a text stands for in this variable (a name of its list, a script constant, a number, a
// position in the list, a speed text), without storing it. ok is left alone for a string variable.
I64 SysVar_ParseValueText(const SYS_VAR_INFO* info, const QString& text, bool* ok);
// Sets a numeric variable's current value (and saved value with alsoSaved) without range check; enters
// the changed set. 0, or -1 for null or a string variable.
int SysVar_SetValue(const SYS_VAR_INFO* info, I64 value, bool alsoSaved = false);
// The default, current or saved value as an integer ("signed int" sign-extended, the other types
// zero-extended); 0 for null and for a string variable.
I64 SysVar_GetDefault(const SYS_VAR_INFO* info);
I64 SysVar_GetValue(const SYS_VAR_INFO* info);
I64 SysVar_GetSavedValue(const SYS_VAR_INFO* info);
// A string variable's current text; empty for any other.
QString SysVar_GetText(const SYS_VAR_INFO* info);
// Whether the current value differs from the default (texts compared for a string variable).
bool SysVar_IsNonDefault(const SYS_VAR_INFO* info);
// The names of a selection variable's value list (empty for others), and the codes of any value list
// (the two bounds of a range); items split at commas, empty items kept.
QStringList SysVar_GetValueNames(const SYS_VAR_INFO* info);
QList<I64> SysVar_GetValueCodes(const SYS_VAR_INFO* info);
// "smallest - largest" of the codes; a range of an unsigned type shows its bounds unsigned.
QString SysVar_GetRangeText(const SYS_VAR_INFO* info);

// The parse operation of "string selection": a name of the list (exact), else what
// SysVar_ParseValueText reads.
int SysVar_ParseSelection(const SYS_VAR_INFO* info, bool alsoSaved, const char* text);

// ---- changed set and reset ----
// Inserts the id or replaces its flag.
void SysVar_SetChanged(U32 id, U8 flag);
bool SysVar_WasChanged(const SYS_VAR_INFO* info);
// Forgets that the variable was changed (a question asked once per project load asks again).
void SysVar_ClearChanged(U32 id);
// Binds the interface speed and scan-chain variables to the probe object's fields (creating the probe
// object), copies every other default over the current and saved values, and empties the changed set.
void SysVar_ResetToDefaults();

// ---- preferences ----
// Writes the saved values of ids 46 to 121 into AppData under "Preferences/Preferences/<name>": 64-bit
// variables as unsigned 64-bit numbers, "unsigned int" as unsigned and the others as signed 32-bit.
void SysVar_SavePreferences();
// Reads them back into current and saved values; a missing key, a text that is no number or a number too
// wide for the variable gives the default. Every id 46 to 121 enters the changed set.
void SysVar_LoadPreferences();

// ---- for the lower layers, through the foundation's hooks ----
// The integer value of a variable (any thread): false for an unknown id or a string variable.
bool SysVar_GetIntValue(I32 id, I64* value);
// The variable's identifier; empty for an unknown id.
QString SysVar_GetName(I32 id);
// The name the value list gives a value; empty when it names none.
QString SysVar_GetValueName(I32 id, I64 value);
