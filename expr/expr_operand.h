// One node of an expression tree: an operand or an operator with its operands, and the value the
// node resolved or computed to. A node owns its children.
#pragma once

#include <QString>

#include "expr/symbol.h"

class CExprOperand {
 public:
  explicit CExprOperand(const QString& text) : Text(text) {}
  CExprOperand(const CExprOperand&) = delete;
  CExprOperand& operator=(const CExprOperand&) = delete;
  // Releases the subtrees without recursion, so that no text can nest deep enough to exhaust the stack.
  ~CExprOperand();

  QString Text;
  CExprOperand* Left = nullptr;  // the only child of a one-operand operator
  CExprOperand* Right = nullptr;
  CSymbol Value;
};
