// Operator evaluation: the dispatch by operator id and the messages of failed operators. The operators
// themselves are not built yet: every one answers "unsupported operator" (-1), which evaluation reports
// as an unspecified error with the operator's message.
#include "expr/expr_token.h"
#include "expr/symbol.h"

int CExprToken::Evaluate(CSymbol& left, CSymbol& right, CSymbol& result) {
  (void)left;
  (void)right;
  (void)result;
  ReadRanges.clear();
  FixedLocation = 1;
  if (TwoOperands) FailingOperand = 0;
  return -1;
}

QString CExprToken::GetErrorText(int code, const CSymbol& left, const CSymbol& right) const {
  QString text = QStringLiteral("Error evaluating operator ") + Text + QStringLiteral(" : ");
  if (code < -5 || code > -2) return text + QStringLiteral("unknown error");
  if (FailingOperand != 0 && FailingOperand != 1) return text;
  const CSymbol& operand = FailingOperand == 0 ? left : right;
  const QString side = FailingOperand == 0 ? QStringLiteral("left") : QStringLiteral("right");
  switch (code) {
    case -2:
      return text + side + QStringLiteral(" operand has invalid type \"") + operand.GetType().TypeText +
             QLatin1Char('"');
    case -3:
      return text + side + QStringLiteral(" operand has invalid value ") +
             operand.FormatValue(10, false, false, false, false) + QStringLiteral(" (") +
             operand.FormatValue(16, true, false, false, false) + QLatin1Char(')');
    case -4:
      return text + side + QStringLiteral(" operand has invalid data location");
    default:
      return text + side + QStringLiteral(" operand value could not be read from target hardware");
  }
}
