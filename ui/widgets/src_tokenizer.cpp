#include "ui/widgets/src_tokenizer.h"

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
        if (text[i] == QLatin1Char('\\') && i + 1 < n) ++i;
      }
      if (i < n && text[i] == c) ++i;
    } else if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
      for (; i < n; ++i) {
        if (text[i] == QLatin1Char('\n')) {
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

namespace {

bool IsIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

bool IsKeyword(QStringView word, bool cpp) {
  static const QStringList c = {
      QStringLiteral("auto"),     QStringLiteral("break"),    QStringLiteral("case"),
      QStringLiteral("char"),     QStringLiteral("const"),    QStringLiteral("continue"),
      QStringLiteral("default"),  QStringLiteral("do"),       QStringLiteral("double"),
      QStringLiteral("else"),     QStringLiteral("enum"),     QStringLiteral("extern"),
      QStringLiteral("float"),    QStringLiteral("for"),      QStringLiteral("goto"),
      QStringLiteral("if"),       QStringLiteral("inline"),   QStringLiteral("int"),
      QStringLiteral("long"),     QStringLiteral("register"), QStringLiteral("restrict"),
      QStringLiteral("return"),   QStringLiteral("short"),    QStringLiteral("signed"),
      QStringLiteral("sizeof"),   QStringLiteral("static"),   QStringLiteral("struct"),
      QStringLiteral("switch"),   QStringLiteral("typedef"),  QStringLiteral("union"),
      QStringLiteral("unsigned"), QStringLiteral("void"),     QStringLiteral("volatile"),
      QStringLiteral("while"),    QStringLiteral("_Bool")};
  static const QStringList plus = {
      QStringLiteral("bool"),      QStringLiteral("class"),    QStringLiteral("constexpr"),
      QStringLiteral("delete"),    QStringLiteral("false"),    QStringLiteral("friend"),
      QStringLiteral("namespace"), QStringLiteral("new"),      QStringLiteral("nullptr"),
      QStringLiteral("operator"),  QStringLiteral("private"),  QStringLiteral("protected"),
      QStringLiteral("public"),    QStringLiteral("template"), QStringLiteral("this"),
      QStringLiteral("true"),      QStringLiteral("typename"), QStringLiteral("using"),
      QStringLiteral("virtual"),   QStringLiteral("override"), QStringLiteral("mutable"),
      QStringLiteral("try"),       QStringLiteral("catch"),    QStringLiteral("throw")};
  for (const QString& k : c)
    if (word == k) return true;
  if (cpp)
    for (const QString& k : plus)
      if (word == k) return true;
  return false;
}

}  // namespace

void SrcTokenizer_TokenizeLine(int mode, int, const QString& text, QList<SRC_SPAN>* spans, QList<int>* kinds,
                               int* state) {
  if (!spans || !kinds) return;
  int local = 0;
  int& inComment = state ? *state : local;
  if (mode == 0) return;
  const bool cpp = mode != 1;
  const int n = static_cast<int>(text.size());
  auto add = [&](int start, int end, int kind) {
    if (end > start) {
      spans->append(SRC_SPAN{start, end - start});
      kinds->append(kind);
    }
  };
  int i = 0;
  if (inComment) {
    const int close = static_cast<int>(text.indexOf(QLatin1String("*/")));
    const int end = close < 0 ? n : close + 2;
    add(0, end, SRC_TOKEN_COMMENT);
    if (close < 0) return;
    inComment = 0;
    i = end;
  }
  // A directive's mark may only be preceded by blanks.
  int first = i;
  while (first < n && text[first].isSpace()) ++first;
  if (first < n && text[first] == QLatin1Char('#')) {
    int end = first + 1;
    while (end < n && text[end].isSpace()) ++end;
    while (end < n && IsIdentChar(text[end])) ++end;
    add(first, end, SRC_TOKEN_DIRECTIVE);
    i = end;
  }
  while (i < n) {
    const QChar c = text[i];
    const QChar next = i + 1 < n ? text[i + 1] : QChar();
    if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
      add(i, n, SRC_TOKEN_COMMENT);
      return;
    }
    if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
      const int close = static_cast<int>(text.indexOf(QLatin1String("*/"), i + 2));
      if (close < 0) {
        add(i, n, SRC_TOKEN_COMMENT);
        inComment = 1;
        return;
      }
      add(i, close + 2, SRC_TOKEN_COMMENT);
      i = close + 2;
    } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      int end = i + 1;
      for (; end < n && text[end] != c; ++end)
        if (text[end] == QLatin1Char('\\') && end + 1 < n) ++end;
      end = end < n ? end + 1 : n;
      add(i, end, SRC_TOKEN_STRING);
      i = end;
    } else if (IsIdentStart(c)) {
      int end = i + 1;
      while (end < n && IsIdentChar(text[end])) ++end;
      if (IsKeyword(QStringView(text).mid(i, end - i), cpp)) add(i, end, SRC_TOKEN_KEYWORD);
      i = end;
    } else if (c.isDigit()) {
      // Digits and suffixes in one step, so that "0x1f" or "10u" never yield a keyword.
      while (i < n && (IsIdentChar(text[i]) || text[i] == QLatin1Char('.'))) ++i;
    } else {
      ++i;
    }
  }
}

void SrcTokenizer_FillGaps(QList<SRC_SPAN>* spans, QList<int>* kinds, int length) {
  if (!spans || !kinds || spans->size() != kinds->size()) return;
  QList<SRC_SPAN> outSpans;
  QList<int> outKinds;
  int pos = 0;
  for (qsizetype k = 0; k < spans->size(); ++k) {
    SRC_SPAN s = spans->at(k);
    if (s.Start < pos) {
      // Overlaps are cut rather than painted twice.
      s.Length -= pos - s.Start;
      s.Start = pos;
    }
    if (s.Start >= length) break;
    s.Length = qMin(s.Length, length - s.Start);
    if (s.Length <= 0) continue;
    if (s.Start > pos) {
      outSpans.append(SRC_SPAN{pos, s.Start - pos});
      outKinds.append(SRC_TOKEN_PLAIN);
    }
    outSpans.append(s);
    outKinds.append(kinds->at(k));
    pos = s.Start + s.Length;
  }
  if (pos < length) {
    outSpans.append(SRC_SPAN{pos, length - pos});
    outKinds.append(SRC_TOKEN_PLAIN);
  }
  *spans = std::move(outSpans);
  *kinds = std::move(outKinds);
}
