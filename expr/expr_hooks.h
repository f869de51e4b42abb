// What the expression layer offers the layers below it. The program's wiring module calls
// Expr_InstallHooks once at start-up.
#pragma once

#include <QString>
#include <QStringList>

// Installs the expression tokenizer into the C type descriptor, which splits declarations with it.
void Expr_InstallHooks();

// A declaration split into the expression evaluator's tokens (after casts, unary operators and file
// scopes are resolved). Characters that begin no token are passed over.
QStringList Expr_TokenizeDeclaration(const QString& text);
