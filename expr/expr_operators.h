// The evaluators of the operator groups, each on the operator's token, copies of its operands and a
// fresh result: 0 or a negative code (-1 unsupported or invalid operand, -2 operand type, -3 operand
// value), with the token's failing operand set for the message.
#pragma once

#include <QString>

#include "foundation/types.h"

class CExprToken;
class CSymbol;

int Expr_EvalArithmetic(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result);
int Expr_EvalUnarySign(CExprToken& token, CSymbol& operand, CSymbol& result);
int Expr_EvalBitwise(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result);
int Expr_EvalCompare(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result);
int Expr_EvalNot(CExprToken& token, CSymbol& operand, CSymbol& result);

int Expr_EvalPointerAdd(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result);
int Expr_EvalSubscript(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result);
int Expr_EvalAddressOf(CExprToken& token, CSymbol& operand, CSymbol& result);
int Expr_EvalDeref(CExprToken& token, CSymbol& operand, CSymbol& result);
int Expr_EvalArrow(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result);
int Expr_EvalDot(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result);
// Makes member (a node in the child cache of left or below it) the result, with its chain of parents
// up to left copied, so that the result no longer depends on left's storage. 0 when left was reached.
int Expr_RelinkMember(const CSymbol& member, const CSymbol& left, CSymbol& result);
int Expr_EvalCast(CExprToken& token, CSymbol& type, CSymbol& value, CSymbol& result);
int Expr_EvalSizeof(CExprToken& token, CSymbol& operand, CSymbol& result);
int Expr_EvalScope(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result);

// The C type an operand takes part in arithmetic with, after the integer promotions: floating (4 float,
// 8 double) or integer of 4 or 8 bytes, signed or not. False when the operand is neither.
struct EXPR_ARITH_TYPE {
  bool isFloat = false;
  bool isUnsigned = false;
  int width = 4;
};
bool Expr_GetArithType(const CSymbol& value, EXPR_ARITH_TYPE* type);
// The C type of an integer literal text ("10", "0x80000000", "7u", "1ll"); false for any other text.
bool Expr_GetLiteralType(const QString& text, U32 fileClass, EXPR_ARITH_TYPE* type);
// The usual arithmetic conversions of two operand types.
EXPR_ARITH_TYPE Expr_CommonType(const EXPR_ARITH_TYPE& a, const EXPR_ARITH_TYPE& b);
