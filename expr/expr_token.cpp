#include "expr/expr_token.h"

#include <QHash>

namespace {

const EXPR_OPERATOR kOperators[EXPR_OPERATOR_COUNT] = {
    {"::", OP_SCOPE, 1, 1, 1},     {"++", OP_POST_INC, 0, 1, 2},   {"--", OP_POST_DEC, 0, 1, 2},
    {"[", OP_LBRACKET, 1, 1, 2},   {"]", OP_RBRACKET, 0, 0, 2},    {"[]", OP_SUBSCRIPT, 1, 1, 2},
    {".", OP_DOT, 1, 1, 2},        {"->", OP_ARROW, 1, 1, 2},      {"(", OP_LPAREN, 0, 1, 2},
    {")", OP_RPAREN, 0, 1, 2},     {"$", OP_CAST, 1, 1, 3},        {"@", OP_ADDR_OF, 0, 0, 3},
    {"++", OP_PRE_INC, 0, 1, 4},   {"--", OP_PRE_DEC, 0, 1, 4},    {"~", OP_BIT_NOT, 0, 0, 4},
    {"!", OP_LOG_NOT, 0, 0, 4},    {"`", OP_DEREF, 0, 0, 4},       {"sizeof", OP_SIZEOF, 0, 0, 4},
    {"#", OP_UNARY_PLUS, 0, 0, 4}, {"'", OP_UNARY_MINUS, 0, 0, 4}, {"*", OP_MUL, 1, 1, 5},
    {"/", OP_DIV, 1, 1, 5},        {"%", OP_MOD, 1, 1, 5},         {"+", OP_ADD, 1, 1, 6},
    {"-", OP_SUB, 1, 1, 6},        {"<<", OP_SHL, 1, 1, 7},        {">>", OP_SHR, 1, 1, 7},
    {"<", OP_LT, 1, 1, 8},         {"<=", OP_LE, 1, 1, 8},         {">", OP_GT, 1, 1, 8},
    {">=", OP_GE, 1, 1, 8},        {"==", OP_EQ, 1, 1, 9},         {"!=", OP_NE, 1, 1, 9},
    {"&", OP_BIT_AND, 1, 1, 10},   {"^", OP_BIT_XOR, 1, 1, 11},    {"|", OP_BIT_OR, 1, 1, 12},
    {"&&", OP_LOG_AND, 1, 1, 13},  {"||", OP_LOG_OR, 1, 1, 14},
};

// Text to row index. Built completely on first use, so that lookups never write and the index can be
// shared by any thread; the first row of a text wins, hence "++" and "--" are always the postfix rows.
const QHash<QString, int>& Index() {
  static const QHash<QString, int> index = [] {
    QHash<QString, int> h;
    for (int i = EXPR_OPERATOR_COUNT - 1; i >= 0; --i) h.insert(QString::fromLatin1(kOperators[i].Text), i);
    return h;
  }();
  return index;
}

}  // namespace

const EXPR_OPERATOR* Expr_GetOperatorTable() { return kOperators; }

void Expr_InitOperatorTable() {
  Index();
  Expr_CastPattern();
}

int Expr_FindOperator(const QString& text) { return Index().value(text, -1); }

bool Expr_IsOperatorText(const QString& text) { return Index().contains(text); }

const QRegularExpression& Expr_CastPattern() {
  // The last piece is one character that may begin an operand: a word character, "(" or "+". A ")"
  // begins none, and admitting it would read every parenthesised name followed by ")" as a cast:
  // "(a + (b))" and "((x))" could not be parsed.
  static const QRegularExpression pattern(QStringLiteral("\\(") + QStringLiteral("((\\s)*)") +
                                          QStringLiteral("(\\w+)") + QStringLiteral("((\\s)*)") +
                                          QStringLiteral("(\\[([0-9])*\\])*") + QStringLiteral("(\\*)*") +
                                          QStringLiteral("((\\s)*)") + QStringLiteral("\\)") +
                                          QStringLiteral("((\\s)*)") + QStringLiteral("[\\w+\\(]"));
  return pattern;
}

bool Expr_IsCastAt(const QStringList& tokens, int index) {
  if (index < 0 || index >= tokens.size() || !tokens[index].startsWith(u'(')) return false;
  // Only words, brackets, counts and stars can lie between the "(" and the ")", and the pattern ends
  // one character after the ")": the join stops at the first token that rules a match out, so that
  // long or deeply parenthesised texts stay linear.
  static const QRegularExpression inner(QStringLiteral("^[\\w\\s\\[\\]*]*$"));
  QString joined = tokens[index];
  for (qsizetype i = index + 1; i < tokens.size() && !joined.contains(u')'); ++i) {
    joined += tokens[i];
    if (tokens[i].contains(u')')) {
      if (i + 1 < tokens.size()) joined += tokens[i + 1];
      break;
    }
    if (!inner.match(tokens[i]).hasMatch()) break;
  }
  return Expr_CastPattern()
      .match(joined.trimmed(), 0, QRegularExpression::NormalMatch,
             QRegularExpression::AnchorAtOffsetMatchOption)
      .hasMatch();
}

CExprToken::CExprToken(const QString& text) {
  const int i = Expr_FindOperator(text);
  if (i < 0) return;
  const EXPR_OPERATOR& row = kOperators[i];
  Id = row.Id;
  TwoOperands = row.TwoOperands;
  LeftToRight = row.LeftToRight;
  Precedence = row.Precedence;
  Text = text;
}

CExprToken::CExprToken(const CExprToken& other)
    : Id(other.Id),
      TwoOperands(other.TwoOperands),
      LeftToRight(other.LeftToRight),
      FixedLocation(other.FixedLocation),
      Precedence(other.Precedence),
      Text(other.Text) {}

CExprToken& CExprToken::operator=(const CExprToken& other) {
  if (this == &other) return *this;
  Id = other.Id;
  ReadRanges.clear();
  Extra = ExprValueExtra();
  TwoOperands = other.TwoOperands;
  LeftToRight = other.LeftToRight;
  FixedLocation = other.FixedLocation;
  Precedence = other.Precedence;
  FailingOperand = 0;
  Text = other.Text;
  return *this;
}
