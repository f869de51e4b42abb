#include "expr/expr_hooks.h"

#include "debuginfo/type_desc.h"
#include "expr/expr_token.h"
#include "expr/expression.h"

QStringList Expr_TokenizeDeclaration(const QString& text) {
  // A declaration is split past characters that begin no token of an expression: the commas of a
  // parameter list must not hide the declarators after it (a pointer to a function of two parameters).
  QStringList tokens;
  QString token;
  for (int pos = 0; pos < text.size();) {
    const int start = pos;
    const int rc = CExpression::Tokenize(text, pos, token);
    if (rc == -1) break;
    if (rc == 0)
      tokens << token;
    else if (pos <= start)
      pos = start + 1;
  }
  CExpression::ResolveCasts(tokens);
  CExpression::ResolveAmbiguousOperators(tokens);
  CExpression::ResolveFileScopes(tokens);
  return tokens;
}

void Expr_InstallHooks() {
  Expr_InitOperatorTable();
  CTypeDesc::SetTokenizer(&Expr_TokenizeDeclaration);
}
