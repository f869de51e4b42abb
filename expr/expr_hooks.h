// What the expression layer offers the layers below it, and what it asks of the layers above it. The
// program's wiring module calls Expr_InstallHooks once at start-up and installs the service hooks.
#pragma once

#include <QString>
#include <QStringList>

#include "debuginfo/elfw.h"
#include "foundation/types.h"

// Installs the expression tokenizer into the C type descriptor, which splits declarations with it.
void Expr_InstallHooks();

// A declaration split into the expression evaluator's tokens (after casts, unary operators and file
// scopes are resolved). Characters that begin no token are passed over.
QStringList Expr_TokenizeDeclaration(const QString& text);

// The symbol an expression text evaluates to with no context; 0 when it names none. The symbol store's
// source-location texts resolve symbol expressions through it.
ELF_SYM_HANDLE Expr_EvaluateSymbolHandle(const QString& text);

// Services of the layers above. A missing entry answers "none": no script constant, no tooltip, and
// a tooltip room test that allows a one-line text of kExprDefaultToolTipRoom characters.
struct EXPR_SERVICE_HOOKS {
  // Index of a script constant by name or display text, -1 when none; and the value of one.
  int (*ScriptConstIndexOf)(const QString& text);
  bool (*GetScriptConstValue)(int index, I64* value);
  // The process-wide tooltip: cleared, titled and filled with the rows.
  void (*ShowToolTip)(const QString& title, const QStringList& labels, const QStringList& values);
  // Whether the text still fits beside the mouse position in the tooltip's font.
  bool (*ToolTipHasRoom)(const QString& text);
};
enum : int { kExprDefaultToolTipRoom = 1024 };
void Expr_SetServiceHooks(const EXPR_SERVICE_HOOKS* hooks);  // null removes them
const EXPR_SERVICE_HOOKS& Expr_GetServiceHooks();
