// Elf.GetExprValue: a C expression evaluated as a watch would evaluate it, its integer value handed back as
// the command's result and a report of the evaluation written to the log file. GUI thread only.
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/log.h"

using namespace MainWindowSession;

namespace {

const QString kRule(112, QLatin1Char('-'));

// The value bytes as pairs of upper-case hexadecimal digits apart by one blank.
QString ByteText(const QByteArray& bytes) {
  QString text;
  text.reserve(bytes.size() * 3);
  for (const char b : bytes) {
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += QStringLiteral("%1").arg(static_cast<U8>(b), 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

}  // namespace

void CMainWindow::OnActionElfGetExprValueTriggered() {
  CCommandSlot slot("Elf.GetExprValue", -1);
  if (!slot.Ok()) return;
  const QString text = slot.Arg(0);
  CExpression expression(text);
  const int status = expression.Evaluate(CSrcLoc());
  const CSymbol& node = expression.GetResultSymbol();
  if (node.GetRawName().isEmpty() && node.GetTypeText().isEmpty()) {
    CmdTable_SetCommandError(slot.Id(), QStringLiteral("Error parsing expression"), QString());
    return;
  }
  const I64 value = node.GetIntValue(nullptr, true);
  const QByteArray& bytes = node.GetValue().isEmpty() ? node.GetConstValue() : node.GetValue();
  // Numbers after the hexadecimal line are hexadecimal: a 16-byte result reports the size "10".
  QString report = kRule + QLatin1Char('\n') + text + QLatin1Char('\n') + kRule + QLatin1Char('\n');
  report += QStringLiteral("value as double: ") + QString::number(node.GetFloatValue(nullptr), 'g', 6) +
            QLatin1Char('\n');
  report += QStringLiteral("value as dec int: ") + QString::number(value) + QLatin1Char('\n');
  report +=
      QStringLiteral("value as hex int: ") + QString::number(static_cast<U64>(value), 16) + QLatin1Char('\n');
  report += QStringLiteral("value bytes: ") + ByteText(bytes) + QLatin1Char('\n');
  report += QStringLiteral("data location: ") + node.GetLocationText(false, false) + QLatin1Char('\n');
  report += QStringLiteral("data type: ") + node.GetTypeText() + QLatin1Char('\n');
  if (status <= 0) {
    report += QStringLiteral("error code: ") + QString::number(status, 16) + QLatin1Char('\n');
    report += QStringLiteral("error: ") + expression.GetErrorText() + QLatin1Char('\n');
  } else {
    report += QStringLiteral("byte size: ") + QString::number(status, 16) + QLatin1Char('\n');
  }
  report += kRule;
  Log_InfoToFile(report);
  if (status < 0) {
    CmdTable_SetCommandError(
        slot.Id(), QStringLiteral("Error evaluating expression. ") + expression.GetErrorText(), QString());
    return;
  }
  CmdTable_SetCommandResult(slot.Id(), value);
}
