/*
 * Converts between the text of a command call and its parts. Reading accepts "Name(a, b)" and
 * "Name a b"; the name parser and the argument splitter each pick the form by looking for an
 * opening parenthesis. Writing takes the name from the command id, quotes string parameters and
 * lets the installed text hooks replace other arguments by constant names or speeds. The hooks are
 * shared state and optional: without them such arguments are written as given.
 */
#include "commands/command_call_text.h"

#include <QAction>
#include <QVariant>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "foundation/text_utils.h"

namespace {

// Only the pointer is kept, so the hooks must live as long as they are installed; null means none.
const CMD_TEXT_HOOKS* g_textHooks = nullptr;

// An unsigned integer in C notation: white space around it, an optional "+", then decimal digits, "0x"/"0X"
// and hexadecimal digits, or a leading 0 and octal digits.
bool IsUnsignedCInteger(const QString& text) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  if (i < t.size() && t[i] == u'+') ++i;
  if (i >= t.size()) return false;
  int radix = 10;
  if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
    radix = 16;
    i += 2;
    if (i >= t.size()) return false;
  } else if (t[i] == u'0') {
    // The index stays on the leading 0, which is then checked as an octal digit itself: "0" and
    // "017" pass, "089" fails.
    radix = 8;
  }
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    const bool ok = radix == 16  ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')
                    : radix == 8 ? c >= '0' && c <= '7'
                                 : c >= '0' && c <= '9';
    if (!ok) return false;
  }
  return true;
}

// Only a text with exactly two colons is tried as a source location; any other is quoted
// unchanged.
QString FormatStringArg(const QString& arg) {
  QString text = arg;
  if (arg.count(u':') == 2) {
    const CSrcLoc loc = CSrcLoc::FromText(arg, false);
    // A numeric file number the program does not know has no display form: keep the text then.
    const QString display = loc.IsValid() ? loc.ToDisplayString() : QString();
    if (!display.isEmpty()) text = display;
  }
  return Util_QuoteString(text);
}

// The order decides the result: a constant's name wins even over a number, an integer keeps its
// notation (0x10 stays 0x10), and only then is the text tried as a speed, where -1 means it is
// none.
QString FormatOtherArg(const QString& arg) {
  const CMD_TEXT_HOOKS* hooks = g_textHooks;
  if (hooks && hooks->GetConstantName) {
    if (const char* name = hooks->GetConstantName(arg)) return QString::fromLatin1(name);
  }
  if (IsUnsignedCInteger(arg)) return arg;
  if (hooks && hooks->TextToSpeed) {
    const int speed = hooks->TextToSpeed(arg.toUtf8().constData());
    if (speed != -1) return QString::number(speed);
  }
  return arg;
}

}  // namespace

void CmdTable_SetTextHooks(const CMD_TEXT_HOOKS* hooks) { g_textHooks = hooks; }
// Never null, so callers need not test for missing hooks, but each member may still be null.
const CMD_TEXT_HOOKS& CmdTable_GetTextHooks() {
  static const CMD_TEXT_HOOKS kNone = {};
  return g_textHooks ? *g_textHooks : kNone;
}

// With a parenthesis, the name is the last word before it: in "void Foo (1)" the scan back from
// the parenthesis stops at index 7, the blank before that is at 4, and characters 5 to 7 give
// "Foo".
QString CmdTable_ParseFunctionName(const QString& text, bool* ok) {
  if (ok) *ok = false;
  if (text.isEmpty()) return QString();
  const qsizetype paren = text.indexOf(u'(');
  if (paren < 0) {
    if (ok) *ok = true;
    return Util_FirstWord(text);
  }
  // Position 0 is never examined, so a name has at least two characters.
  qsizetype end = -1;
  for (qsizetype i = paren - 1; i >= 1; --i) {
    if (!text[i].isSpace()) {
      end = i;
      break;
    }
  }
  if (end < 0) return QString();
  const qsizetype blank = text.lastIndexOf(u' ', end);
  const qsizetype start = blank < 0 ? 0 : blank + 1;
  // After a blank, a name of a single character is refused too.
  if (blank >= 0 && start >= end) return QString();
  if (ok) *ok = true;
  return text.mid(start, end - start + 1);
}

QStringList CmdTable_SplitArgs(const QString& text, QList<bool>* quoted, bool* ok) {
  if (ok) *ok = true;
  QString argText;
  QChar separator;
  const qsizetype open = text.indexOf(u'(');
  if (open >= 0) {
    // The last closing parenthesis ends the list, so parentheses inside an argument stay part of
    // it. The next test covers both "()" and a missing ")", where close is -1.
    const qsizetype close = text.lastIndexOf(u')');
    if (close <= open + 1) return QStringList();
    argText = text.mid(open + 1, close - open - 1);
    separator = u',';
  } else {
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace()) ++start;
    const qsizetype blank = text.indexOf(u' ', start);
    if (start == text.size() || blank < 0) return QStringList();
    argText = text.mid(blank + 1).trimmed();
    separator = u' ';
  }

  // Cut at separators outside double quotes. Tracking the quote state while cutting keeps every other
  // character of an argument as it was typed (no placeholder character can stand in for a separator).
  QStringList pieces;
  bool inside = false;
  qsizetype pieceStart = 0;
  for (qsizetype i = 0; i < argText.size(); ++i) {
    if (argText[i] == u'"') {
      inside = !inside;
    } else if (argText[i] == separator && !inside) {
      // For ("a,b", 2) the first comma lies inside quotes, so the cut comes at the second and
      // gives "a,b" and 2.
      pieces.append(argText.mid(pieceStart, i - pieceStart));
      pieceStart = i + 1;
    }
  }
  // The last piece has no separator after it. Adding it here also means there is at least one
  // piece, which flags.first() below relies on.
  pieces.append(argText.mid(pieceStart));

  QStringList args;
  QList<bool> flags;
  for (const QString& piece : pieces) {
    const QString trimmed = piece.trimmed();
    // Noted before the quotes are removed, since the unquoted text no longer shows them.
    flags.append(trimmed.startsWith(u'"'));
    args.append(Util_UnquoteString(trimmed));
  }
  if (quoted) quoted->append(flags);
  // A lone void means no arguments, as in a C declaration; in quotes it remains a string argument.
  if (args.size() == 1 && !flags.first() &&
      args.first().compare(QLatin1String("void"), Qt::CaseInsensitive) == 0)
    return QStringList();
  return args;
}

QString CmdTable_FormatCommandCall(const CCommandEntry& entry) {
  const int id = static_cast<int>(entry.Id);
  QStringList args;
  const QAction* action = CmdTable_GetAction(id);
  // Arguments are taken only from an action whose data is a string list; otherwise the call is
  // written without any.
  if (action && action->data().typeId() == QMetaType::QStringList) args = CmdTable_GetActionArgs(id);
  return CmdTable_FormatCommandCallWith(id, args);
}

QString CmdTable_FormatCommandCallWith(int id, const QStringList& given) {
  const QString name = CmdTable_GetCommandName(id);
  if (name.isEmpty()) return QString();
  QStringList args = given;
  for (int i = 0; i < args.size(); ++i)
    args[i] = CmdTable_IsStringParam(id, i) ? FormatStringArg(args[i]) : FormatOtherArg(args[i]);
  const QString joined = args.join(QLatin1String(", "));
  // Tests the joined text, not the count, so a single argument that formats to nothing also gives
  // "Name();".
  return joined.isEmpty() ? name + QLatin1String("();")
                          : name + QLatin1String(" (") + joined + QLatin1String(");");
}

// Keeps the order of the lines and any repeats; lines whose name is not a known command are
// skipped.
QStringList CmdTable_GetCalledCommandNames(const QStringList& lines) {
  QStringList names;
  for (const QString& line : lines) {
    const QString name = CmdTable_ParseFunctionName(line);
    if (!name.isEmpty() && CmdTable_FindCommandId(name) >= 0) names.append(name);
  }
  return names;
}
