// Expression tokens: the operator table every parsing and evaluation stage consults by token text,
// the record that carries one operator through evaluation, and the cast pattern.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "expr/value_extra.h"
#include "foundation/types.h"

enum EXPR_OP_ID : U32 {
  OP_NONE = 0,
  OP_POST_INC = 1,
  OP_POST_DEC = 2,
  OP_PRE_INC = 3,
  OP_PRE_DEC = 4,
  OP_UNARY_PLUS = 5,
  OP_UNARY_MINUS = 6,
  OP_ADD = 7,
  OP_SUB = 8,
  OP_MUL = 9,
  OP_DIV = 10,
  OP_MOD = 11,
  OP_BIT_NOT = 12,
  OP_BIT_AND = 13,
  OP_BIT_OR = 14,
  OP_BIT_XOR = 15,
  OP_SHL = 16,
  OP_SHR = 17,
  OP_LOG_AND = 18,
  OP_LOG_OR = 19,
  OP_LOG_NOT = 20,
  OP_EQ = 21,
  OP_NE = 22,
  OP_LT = 23,
  OP_GT = 24,
  OP_LE = 25,
  OP_GE = 26,
  OP_SUBSCRIPT = 27,
  OP_LBRACKET = 28,
  OP_RBRACKET = 29,
  OP_ADDR_OF = 30,
  OP_DEREF = 31,
  OP_ARROW = 32,
  OP_DOT = 33,
  OP_CAST = 34,
  OP_SIZEOF = 35,
  OP_SCOPE = 36,
  OP_LPAREN = 37,
  OP_RPAREN = 38,
};

// One row of the operator table.
struct EXPR_OPERATOR {
  const char* Text;
  U32 Id;
  U8 TwoOperands;
  U8 LeftToRight;
  I32 Precedence;  // 1 binds tightest
};

enum : U32 { EXPR_OPERATOR_COUNT = 38 };

// The table, in lookup order: the first row whose text matches wins.
const EXPR_OPERATOR* Expr_GetOperatorTable();
// Builds the text index over the table; idempotent and safe to call from any thread.
void Expr_InitOperatorTable();
// Row index of an operator text, -1 for any other text.
int Expr_FindOperator(const QString& text);
bool Expr_IsOperatorText(const QString& text);

// A parenthesised one-word type, optionally with array dimensions and stars, in front of something that
// may begin an operand.
const QRegularExpression& Expr_CastPattern();
// Whether the tokens from index on, joined and trimmed, begin with a cast.
bool Expr_IsCastAt(const QStringList& tokens, int index);

class CSymbol;

class CExprToken {
 public:
  CExprToken() = default;
  explicit CExprToken(const QString& text);
  // Copies id, flags, precedence and text; read ranges and memory image start empty.
  CExprToken(const CExprToken& other);
  CExprToken& operator=(const CExprToken& other);
  ~CExprToken() = default;

  // Computes the operator on copies of its operands: 0, or -1 unsupported operator or invalid operand,
  // -2 invalid operand type, -3 invalid operand value.
  int Evaluate(CSymbol& left, CSymbol& right, CSymbol& result);
  // The message a failed evaluation leaves in the expression.
  QString GetErrorText(int code, const CSymbol& left, const CSymbol& right) const;
  // The operand type checks of an operator id; they set the failing operand to their side first.
  bool CheckLeftOperand(U32 id, const CSymbol& value);
  bool CheckRightOperand(U32 id, const CSymbol& value);
  // Reads a value that has no bytes yet (side 0 left, 1 right): 0, or -1 for an invalid value. A read
  // that brings no bytes leaves the value without bytes.
  int ReadOperand(CSymbol& value, int side);

  U32 Id = OP_NONE;
  QList<EXPR_RANGE> ReadRanges;
  ExprValueExtra Extra;
  U8 TwoOperands = 0;
  U8 LeftToRight = 0;
  U8 FixedLocation = 0;
  I32 Precedence = 0;
  I32 FailingOperand = 0;  // 0 left, 1 right
  QString Text;
};
