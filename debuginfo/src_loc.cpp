// Text forms of source locations and their conversion from descriptors, addresses and expressions.

#include <QStringList>

#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/log.h"
#include "foundation/path.h"

namespace {

// Turns text into a source location and a location back into text or a character offset. FromText
// first tries Parse for the file:line:column form, then reads the text as a hexadecimal address
// and, on request, as an expression through this installed evaluator. Failures travel in the
// Status of an otherwise unset location.
ELFW_EXPR_EVALUATOR g_exprEvaluator = nullptr;

bool ToNumber(const QString& text, U32* out) {
  bool ok = false;
  // Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8. On failure out is left untouched.
  uint v = text.toUInt(&ok, 0);
  if (ok) *out = v;
  return ok;
}

}  // namespace

ELFW_EXPR_EVALUATOR ELFW_GetSrcLocExprEvaluator() { return g_exprEvaluator; }

void ELFW_SetSrcLocExprEvaluator(ELFW_EXPR_EVALUATOR Evaluate) { g_exprEvaluator = Evaluate; }

CSrcLoc CSrcLoc::Parse(const QString& Text, U32* Status) {
  // "::" belongs to a scoped name, not to the separators.
  QString text = Text;
  QStringList parts = text.replace(QLatin1String("::"), QLatin1String("#")).trimmed().split(QLatin1Char(':'));
  U32 dummy = 0;
  // The second part tells where the line is. In main.c:12:5 it is a number, so the line index is
  // 1; in C:\a.c:12 it is \a.c, so the index is 2 and the path is put together again from the
  // first two parts.
  int lineIndex = ToNumber(parts.value(1), &dummy) ? 1 : 2;
  // Too few parts leave Status alone, which lets FromText go on to the address and the expression.
  if (parts.size() <= lineIndex) return CSrcLoc();
  for (QString& part : parts) part.replace(QLatin1Char('#'), QLatin1String("::"));
  CSrcLoc out;
  if (!ToNumber(parts[lineIndex], &out.Line)) {
    if (Status) *Status = STATUS_BAD_LINE;
    return CSrcLoc();
  }
  if (parts.size() > lineIndex + 1 && !ToNumber(parts[lineIndex + 1], &out.Column)) {
    Log_Warning(QStringLiteral("invalid column number in source location descriptor: ") + Text);
    out.Column = 0;
  }
  // A number in place of the file is taken as the file number itself, as in 3:12.
  if (!ToNumber(parts[lineIndex - 1], &out.FileNo)) {
    QString path = lineIndex == 1 ? parts[0] : parts[0] + QLatin1Char(':') + parts[1];
    out.FileNo = ELFW_GetSrcFileNo(path);
    if (out.FileNo == 0xFFFFFFFFu) {
      if (Status) *Status = STATUS_BAD_FILE;
      return CSrcLoc();
    }
  }
  return out;
}

CSrcLoc CSrcLoc::FromText(const QString& Text, bool Evaluate) {
  U32 status = 0;
  CSrcLoc loc = Parse(Text, &status);
  if (loc.IsValid()) return loc;
  CSrcLoc failed;
  if (status != 0) {
    failed.Status = status;
    return failed;
  }
  CSrcLoc addrLoc;
  U32 addrStatus = 0;
  bool isNumber = false;
  U64 addr = Text.toULongLong(&isNumber, 16);
  if (isNumber) {
    addrLoc = ELFW_GetSrcLocAt(addr);
    // An address without a line of its own falls back to the location of its function.
    if (!addrLoc.IsValid()) addrLoc = ELFW_GetSymbolSrcLoc(ELFW_GetFunctionAt(addr, true));
    if (!addrLoc.IsValid()) addrStatus = STATUS_ADDR_NO_LINE;
  }
  CSrcLoc exprLoc;
  U32 exprStatus = 0;
  if (Evaluate) {
    ELF_SYM_HANDLE symbol = g_exprEvaluator ? g_exprEvaluator(Text) : 0;
    exprLoc = symbol ? ELFW_GetSymbolSrcLoc(symbol) : CSrcLoc();
    if (!exprLoc.IsValid()) exprStatus = STATUS_EXPR_NO_LINE;
  }
  // The expression wins over the address: add is also the hexadecimal number 0xADD, but a symbol
  // found under that name is preferred.
  if (exprLoc.IsValid()) return CSrcLoc{exprLoc.FileNo, exprLoc.Line, exprLoc.Column, 0};
  if (addrLoc.IsValid()) return CSrcLoc{addrLoc.FileNo, addrLoc.Line, addrLoc.Column, 0};
  failed.Status = Evaluate ? exprStatus : addrStatus;
  return failed;
}

QString CSrcLoc::ToNumericString() const {
  return QStringLiteral("%1: %2: %3").arg(FileNo).arg(Line).arg(Column);
}

QString CSrcLoc::ToStringWithFile(const QString& File) const {
  QString out = File + QLatin1Char(':') + QString::number(Line);
  if (Column != 0) out += QLatin1Char(':') + QString::number(Column);
  return out;
}

QString CSrcLoc::ToFileNameString() const {
  if (!IsValid()) return QString();
  return ToStringWithFile(Util_FileNameOfPath(ELFW_GetSrcFilePath(FileNo)));
}

QString CSrcLoc::ToPathString() const {
  if (!IsValid()) return QString();
  return ToStringWithFile(ELFW_GetSrcFilePath(FileNo));
}

QString CSrcLoc::ToDisplayString() const {
  // The bare file name is used only while a single source file bears it; otherwise the full path
  // tells them apart.
  int n = ELFW_CountSrcFilesNamed(Util_FileNameOfPath(ELFW_GetSrcFilePath(FileNo)));
  if (n == 0) return QString();
  return n == 1 ? ToFileNameString() : ToPathString();
}

int CSrcLoc::GetTextOffset(const QString& Text) const {
  qsizetype start = 0;
  // Line 0 never ends its search: it runs out of text and gives -1.
  for (U64 i = 1; Line == 0 || i < Line; ++i) {
    qsizetype next = Text.indexOf(QLatin1Char('\n'), start);
    if (next < 0) return -1;
    start = next + 1;
  }
  qsizetype offset = start + qsizetype(Column) - 1;
  if (offset <= 0) offset = 0;
  // Holds the offset at the last character; for empty text this gives -1.
  if (offset >= Text.size() - 1) offset = Text.size() - 1;
  return int(offset);
}
