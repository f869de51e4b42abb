/*
 * Deletes an expression tree through a work list held in a vector, so the depth of the tree costs
 * no call stack.
 */
#include "expr/expr_operand.h"

#include <vector>

CExprOperand::~CExprOperand() {
  std::vector<CExprOperand*> pending;
  if (Left) pending.push_back(Left);
  if (Right) pending.push_back(Right);
  Left = Right = nullptr;
  while (!pending.empty()) {
    CExprOperand* node = pending.back();
    pending.pop_back();
    if (node->Left) pending.push_back(node->Left);
    if (node->Right) pending.push_back(node->Right);
    // Cleared before the delete, so the nested destructor finds no children to queue.
    node->Left = node->Right = nullptr;
    delete node;
  }
}
