/*
 * Blanks comments in one left-to-right pass that reads the input and writes to a copy of equal
 * length, so an offset found in the result is valid in the input too.
 */
#include "ui/windows/source/src_tokenizer.h"

QString SrcTokenizer_BlankComments(const QString& text) {
  QString out = text;
  const qsizetype n = out.size();
  auto blank = [&out](qsizetype i) {
    if (out[i] != QLatin1Char('\n') && out[i] != QLatin1Char('\r')) out[i] = QLatin1Char(' ');
  };
  for (qsizetype i = 0; i < n;) {
    const QChar c = text[i];
    const QChar next = i + 1 < n ? text[i + 1] : QChar();
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      // A literal ends at its closing quote or, unterminated, at the line's end.
      for (++i; i < n && text[i] != c && text[i] != QLatin1Char('\n'); ++i) {
        // Steps over the escaped character, so the second quote in "a\"b" does not end the
        // literal.
        if (text[i] == QLatin1Char('\\') && i + 1 < n) ++i;
      }
      if (i < n && text[i] == c) ++i;
    } else if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
      for (; i < n; ++i) {
        if (text[i] == QLatin1Char('\n')) {
          // Looks back past a CR, so a backslash before CR LF continues the comment as one before
          // LF does.
          qsizetype p = i - 1;
          if (p >= 0 && text[p] == QLatin1Char('\r')) --p;
          if (p < 0 || text[p] != QLatin1Char('\\')) break;
        }
        blank(i);
      }
    } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
      blank(i);
      blank(i + 1);
      for (i += 2; i < n; ++i) {
        if (text[i] == QLatin1Char('*') && i + 1 < n && text[i + 1] == QLatin1Char('/')) {
          blank(i);
          blank(i + 1);
          i += 2;
          break;
        }
        blank(i);
      }
    } else {
      ++i;
    }
  }
  return out;
}
