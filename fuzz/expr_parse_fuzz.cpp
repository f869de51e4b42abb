// Expression parser fuzz target: any input is an expression text (UTF-8). Parsing must end in
// success or a syntax error that names a message and a position inside the text; a text that
// parses must build its tree (the syntax check and the tree builder agree); the tokenizer must
// always move forward; copies share one tree.
#include <QString>

#include <cstdlib>

#include "expr/expr_hooks.h"
#include "expr/expr_operand.h"
#include "expr/expression.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  QString token;
  for (int pos = 0, steps = 0;; ++steps) {
    const int before = pos;
    const int rc = CExpression::Tokenize(text, pos, token);
    Check(rc == 0 || rc == -1 || rc == -2);
    Check(pos >= before && pos <= text.size());
    if (rc != 0) break;
    Check(pos > before && steps <= text.size());
  }

  CExpression e(text);
  const int status = e.GetStatus();
  Check(status == 0 || status == EXPR_ERR_SYNTAX);
  if (status != 0) {
    Check(!e.GetErrorText().isEmpty());
    Check(e.GetErrorPosition() >= 0 && e.GetErrorPosition() < text.size());
  } else if (!e.GetPostfix().isEmpty()) {
    CExpression copy(e);
    Check(copy.EnsureResultTree() == 0);
    e = copy;
    Check(e.GetResultTree() == copy.GetResultTree());
  }

  Expr_TokenizeDeclaration(text);
  return 0;
}
