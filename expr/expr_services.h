// What other subsystems ask of expression texts beyond their values: a name qualified by its scope, the
// location and address an expression stands for, whether it is a pointer, and the text of a sampled
// number. GUI thread only.
#pragma once

#include <QString>

#include "debuginfo/elfw.h"
#include "debuginfo/sym_loc.h"
#include "foundation/types.h"

class CSymbol;

// The name with the scope that tells it from equally named globals at the context, as "scope::name"; the
// name unchanged when at most one global bears it.
QString Expr_QualifySymbolName(const QString& name, const CSrcLoc& context);
// Where a text's data lies: an address range ("start,size" or "start-end" in hexadecimal), an expression,
// a register name, a number or a source location. False when it names nothing; symbol, when given,
// receives the expression's value node.
bool Expr_GetLocation(const QString& text, ELF_SYM_LOC* location, U64* size, CSymbol* symbol = nullptr);
// True for a text that evaluates to a pointer or to a value without name and type (a plain address).
bool Expr_IsPointerOrUntyped(const QString& text);
// True for a text that evaluates to a function or to a value without name and type; false for an empty
// text or one that does not evaluate. Decides whether "show the value as code" makes sense.
bool Expr_IsFunctionOrUntyped(const QString& text);
// The address a text stands for: a memory location's address, a register's value, a constant.
bool Expr_EvaluateAddress(const QString& text, U64* address, U64* size);
// A sampled value as text: base type code (0 chooses one by size and signedness), its size in bytes, the
// signed flag, the ELF file class, the display format (a radix as values use it) and the formatting
// option (non-zero: with prefix).
QString Expr_FormatSampleValue(U32 baseType, U32 size, bool isSigned, U32 fileClass, int format, int option,
                               double value);

// The register window's resolution of a register name to its location; installed by the layer that owns
// the register windows. False when the name is no register.
typedef bool (*EXPR_REGISTER_RESOLVER)(const QString& name, ELF_SYM_LOC* location);
void Expr_SetRegisterResolver(EXPR_REGISTER_RESOLVER resolver);  // null removes it
EXPR_REGISTER_RESOLVER Expr_GetRegisterResolver();
