#include "expr/expr_hooks.h"

#include "debuginfo/type_desc.h"
#include "expr/expr_operand.h"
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

namespace {

const EXPR_SERVICE_HOOKS kNoServices = {};
const EXPR_SERVICE_HOOKS* g_services = &kNoServices;

}  // namespace

void Expr_SetServiceHooks(const EXPR_SERVICE_HOOKS* hooks) { g_services = hooks ? hooks : &kNoServices; }

const EXPR_SERVICE_HOOKS& Expr_GetServiceHooks() { return *g_services; }

ELF_SYM_HANDLE Expr_EvaluateSymbolHandle(const QString& text) {
  CExpression expression;
  if (expression.Parse(text) != 0) return 0;
  if (expression.Evaluate(CSrcLoc()) < 0) return 0;
  return expression.GetResultSymbol().GetHandle();
}

void Expr_InstallHooks() {
  Expr_InitOperatorTable();
  CTypeDesc::SetTokenizer(&Expr_TokenizeDeclaration);
}
