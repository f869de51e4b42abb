// The six value types of the system variables and what they share with the table: value widths, the
// atomic access to value slots, the range and value-list readers.
#pragma once

#include <QByteArray>
#include <vector>

#include "foundation/types.h"
#include "project/sys_var.h"

extern const SYS_VAR_TYPE SysVarType_Signed;
extern const SYS_VAR_TYPE SysVarType_Unsigned;
extern const SYS_VAR_TYPE SysVarType_Speed;  // an "unsigned int" shown as an interface speed
extern const SYS_VAR_TYPE SysVarType_Wide;
extern const SYS_VAR_TYPE SysVarType_String;
extern const SYS_VAR_TYPE SysVarType_Selection;

enum SYS_VAR_KIND {
  SYS_VAR_KIND_NONE,
  SYS_VAR_KIND_SIGNED,     // 32-bit signed
  SYS_VAR_KIND_UNSIGNED,   // 32-bit unsigned (also interface speeds)
  SYS_VAR_KIND_WIDE,       // 64-bit unsigned
  SYS_VAR_KIND_STRING,     // text buffer
  SYS_VAR_KIND_SELECTION,  // 32-bit code
};

// By the type's name, as the value types are told apart.
SYS_VAR_KIND SysVar_KindOf(const SYS_VAR_INFO* info);
// The current value's slot; three variables point into the probe object.
void* SysVar_CurrentOf(const SYS_VAR_INFO* info);
void SysVar_BindCurrent(SYS_VAR_INFO* info, void* slot);
// A numeric slot's bits, 4 or 8 bytes by kind, zero-extended; stores cut to the width. Slots are read by
// other threads, so every access is atomic.
U64 SysVar_LoadRaw(SYS_VAR_KIND kind, const void* slot);
void SysVar_StoreRaw(SYS_VAR_KIND kind, void* slot, U64 value);
// The integer a slot holds: "signed int" sign-extended, the rest zero-extended.
I64 SysVar_LoadInt(SYS_VAR_KIND kind, const void* slot);
// Enters a variable into the changed set unless it is there already.
void SysVar_MarkChanged(U32 id);

// Reads "SysVarMin=<bound>,SysVarMax=<bound>": 0, or SYS_VAR_ERR_SYNTAX.
int SysVar_ReadRange(const char* list, I64* min, I64* max);

struct SYS_VAR_LIST_ITEM {
  QByteArray Name;
  I64 Code;        // the explicit code, or the previous item's plus one
  bool Malformed;  // the text after "=" is no number
};
// The items of a named-value list in order.
std::vector<SYS_VAR_LIST_ITEM> SysVar_ReadList(const char* list);
