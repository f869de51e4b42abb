// The named constants of the project-script language: the built-in table, constants defined while the
// program runs, the lookups that turn a word (name, display text or legacy name) into a value, the
// enumeration names used when the system writes command text, and interface speeds as text.
// GUI thread only, except Util_SpeedToText, which the probe settings writer also calls on the probe thread.
#pragma once

#include <QString>

#include "foundation/types.h"

struct SCRIPT_CONST {
  I64 Value;
  const char* Name;         // the script identifier; case matters in scripts
  const char* DisplayText;  // shown to users in dialogs and command echoes
};

constexpr int SCRIPT_CONST_BUILTIN_COUNT = 146;

// Creates the constant list with the built-in constants; the other operations call it when the list is empty.
void ScriptConst_InitTable();
// Appends a constant behind all others (no duplicate check: lookups keep finding the first of a name) and,
// while a script is loaded, adds it to the script's identifiers. Null texts are stored as empty texts.
void ScriptConst_Define(const char* name, const char* displayText, I64 value);

// Position in the list of the first constant whose display text or name equals the text without regard to
// case, after one pair of enclosing double quotes is dropped; a legacy name maps to its current name; -1.
int ScriptConst_IndexOf(const QString& text);
// The constant that a NUL-terminated Latin-1 text names (as ScriptConst_IndexOf), or null.
const SCRIPT_CONST* ScriptConst_Find(const char* text);
// The value of the constant the text names, else the text read as a C integer (sign, "0x" hexadecimal,
// leading-zero octal or decimal); -1 for anything else (indistinguishable from the text -1).
I64 ScriptConst_GetValue(const QString& text);
// Display text of the constant the name selects (as ScriptConst_IndexOf); "" when none.
const char* ScriptConst_GetDisplayText(const char* name);

// The list as the script host registers it into every script it loads.
int ScriptConst_Count();
const SCRIPT_CONST* ScriptConst_At(int index);  // null outside 0 .. count-1
// The other name of the first legacy pair that holds the name as its old or current name; null when none.
const char* ScriptConst_LegacyPartner(const char* name);

// Constant names of enumeration values for command texts; "" for a value outside the list.
const char* ScriptConst_AccessTypeName(int value);
const char* ScriptConst_AccessWidthName(int value);
const char* ScriptConst_BpStateName(int value);
const char* ScriptConst_BpTypeName(int value);
const char* ScriptConst_TargetIFName(int value);
const char* ScriptConst_DisplayFormatName(int value);

// The cause of a data-breakpoint error code of the probe library; "" when the code names none.
const char* Util_DataEventErrorText(int code);
// An interface speed in Hz as text: 0 "Automatic", 65535 "Adaptive", negative "0"; otherwise the digits, or
// with a unit the value scaled to Hz/kHz/MHz/GHz. A number's text lives in a per-thread buffer until the same
// thread calls again.
const char* Util_SpeedToText(int speed, bool withUnit);
// A speed text (case ignored): "Automatic"/"Auto" 0, "max" 1000000, "Adaptive" 65535, else a number with an
// optional frequency unit, truncated to Hz; -1 when the text is none of these or does not fit an int.
int Util_TextToSpeed(const char* text);
