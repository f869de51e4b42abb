#include "foundation/text_utils.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/conversions.h"
#include "foundation/wildcard.h"

namespace {

const int kUtf8RingSize = 16;
const int kWrapWidth = 46;

// Each thread has its own ring: the log front ends convert texts on the probe thread too, and a shared
// ring would let one thread overwrite a slot another is still reading.
struct Utf8Ring {
  QByteArray Slots[kUtf8RingSize];
  int Index = 0;
};
thread_local Utf8Ring t_utf8Ring;

// Qt decodes the system locale as UTF-8 on Unix whatever the locale's own codeset says.
const char* LocaleCodecName() {
#ifdef Q_OS_UNIX
  return QStringConverter::nameForEncoding(QStringConverter::Utf8);
#else
  return QStringConverter::nameForEncoding(QStringConverter::System);
#endif
}

inline bool IsWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' ||
         u == u'#';
}

}  // namespace

QString Util_QuoteString(const QString& Text) { return QLatin1Char('"') + Text + QLatin1Char('"'); }

QString Util_QuotePathIfSpaced(const QString& Path) {
  if (!Path.contains(u' ')) return Path;
  if (Path.startsWith(u'"') && Path.endsWith(u'"')) return Path;
  return Util_QuoteString(Path);
}

QString Util_UnquoteString(const QString& Text) {
  QString s = Text;
  if (s.startsWith(u'"')) s.remove(0, 1);
  if (s.endsWith(u'"')) s.chop(1);
  return s;
}

QString Util_QuoteCsvField(const QString& Text) {
  if (Text.isEmpty() || Util_IsNumberText(Text, true)) return Text;
  // Already quoted; a lone quote character is not a quoted field.
  if (Text.size() >= 2 && Text.startsWith(u'"') && Text.endsWith(u'"')) return Text;
  QString s = Text;
  s.replace(QLatin1String("\""), QLatin1String("\"\""));
  return Util_QuoteString(s);
}

QString Util_Parenthesize(const QString& Text) {
  return Text.isEmpty() ? QString() : QLatin1Char('(') + Text + QLatin1Char(')');
}

const char* Util_ToUtf8(const QString& Text, bool NullIfEmpty) {
  if (Text.isEmpty()) return NullIfEmpty ? nullptr : "";
  Utf8Ring& ring = t_utf8Ring;
  ring.Index = (ring.Index + 1) % kUtf8RingSize;
  QByteArray& slot = ring.Slots[ring.Index];
  slot = Text.toUtf8();
  return slot.constData();
}

U32 Util_HashCString(const char* text) {
  U32 h = 5381;
  if (!text) return h;
  for (const char* p = text; *p; ++p) h = h * 33 + static_cast<U32>(static_cast<I32>(static_cast<I8>(*p)));
  return h;
}

U32 Util_HashString(const QString& text) { return Util_HashCString(Util_ToUtf8(text, false)); }

QString Util_DecodeText(const QByteArray& Bytes, QString* CodecName) {
  // Stateless, so a sequence cut off at the end counts as invalid instead of waiting for more bytes.
  QStringDecoder locale(QStringConverter::System, QStringConverter::Flag::Stateless);
  QString text = locale.decode(Bytes);
  if (!locale.hasError()) {
    if (CodecName) *CodecName = QString::fromLatin1(LocaleCodecName());
    return text;
  }
  const auto bom = QStringConverter::encodingForData(Bytes);
  const QStringConverter::Encoding encoding = bom ? *bom : QStringConverter::Latin1;
  QStringDecoder fallback(encoding, QStringConverter::Flag::Stateless);
  text = fallback.decode(Bytes);
  if (CodecName) *CodecName = QString::fromLatin1(fallback.name());
  return text;
}

QString Util_KeepPrintable(const QString& Text) {
  const QByteArray bytes = Text.toLatin1();
  QByteArray kept;
  kept.reserve(bytes.size());
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 0x20 && c <= 0x7E) || c == '\n' || c == '\t' || c == '\r') kept.append(ch);
  }
  return QString::fromLatin1(kept);
}

QString Util_EscapeBytes(const QByteArray& Bytes) {
  QString out;
  out.reserve(Bytes.size());
  for (char ch : Bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    if ((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r') {
      out.append(QLatin1Char(ch));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%.3o", c);
      out.append(QLatin1String(buf));
    }
  }
  return out;
}

QString Util_ConvertNewlines(const QString& Text, int Mode) {
  if (Mode != 0 && Mode != 1 && Mode != 2) return Text;
  // One pass, so no character of the text is ever mistaken for a line end.
  const QLatin1String lineEnd = Mode == 0 ? QLatin1String("\r\n") : QLatin1String("\n");
  QString out;
  out.reserve(Text.size() + Text.size() / 16);
  const qsizetype n = Text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = Text.at(i);
    if (c == u'\r') {
      if (i + 1 < n && Text.at(i + 1) == u'\n') ++i;
      out.append(lineEnd);
    } else if (c == u'\n') {
      out.append(Mode == 0 ? lineEnd : QLatin1String("\n"));
    } else {
      out.append(c);
    }
  }
  return out;
}

QString Util_FirstWord(const QString& Text) {
  qsizetype start = 0;
  while (start < Text.size() && Text.at(start).isSpace()) ++start;
  if (start == Text.size()) return QString();
  qsizetype end = Text.indexOf(u' ', start);
  return end < 0 ? Text.mid(start) : Text.mid(start, end - start);
}

void Util_WordBounds(const QString& Text, int Pos, int* Start, int* Length) {
  const int len = static_cast<int>(Text.size());
  int a = Pos;
  while (a > 0 && a < len && IsWordChar(Text.at(a - 1))) --a;
  int i = Pos;
  while (i >= 0 && i < len && IsWordChar(Text.at(i))) ++i;
  if (Start) *Start = a;
  if (Length) *Length = std::max(0, i - a);
}

void Util_IncludeNameSpan(const QString& Text, int Pos, int* Start, int* Length) {
  if (Start) *Start = -1;
  if (Length) *Length = 0;
  if (Text.isEmpty() || Pos < 0) return;
  const qsizetype from = std::min<qsizetype>(Pos, Text.size() - 1);
  qsizetype l = Text.lastIndexOf(u'\n', from);
  if (l < 0) l = 0;
  qsizetype d = -1;
  for (qsizetype k = l; k < Text.size(); ++k)
    if (Text.at(k) == u'"' || Text.at(k) == u'<') {
      d = k;
      break;
    }
  if (d < 0) return;
  qsizetype e = -1;
  for (qsizetype k = d + 1; k < Text.size(); ++k)
    if (Text.at(k) == u'"' || Text.at(k) == u'>') {
      e = k;
      break;
    }
  if (e < 0) return;
  if (Start) *Start = static_cast<int>(d + 1);
  if (Length) *Length = static_cast<int>(e - d - 1);
}

QString Util_ExpandTabs(const QString& Line, int TabWidth, int StartColumn) {
  if (!Line.contains(u'\t')) return Line;
  QString out;
  out.reserve(Line.size() + 16);
  int column = StartColumn;
  for (QChar c : Line) {
    if (c == u'\t') {
      if (TabWidth > 0) {
        int pad = TabWidth - ((column % TabWidth) + TabWidth) % TabWidth;
        out.append(QString(pad, u' '));
        column += pad;
      }
    } else {
      out.append(c);
      ++column;
    }
  }
  return out;
}

int Util_TabColumn(QStringView Line, int Pos, int TabWidth) {
  int column = 0;
  const qsizetype n = std::min<qsizetype>(std::max(Pos, 0), Line.size());
  for (qsizetype i = 0; i < n; ++i) {
    if (Line.at(i) == u'\t') {
      if (TabWidth > 0) column += TabWidth - column % TabWidth;
    } else {
      ++column;
    }
  }
  return column;
}

QList<int> Util_LineStarts(const QString& Text) {
  QList<int> starts;
  if (Text.isEmpty()) return starts;
  starts.append(-1);
  qsizetype at = Text.indexOf(u'\n');
  while (at >= 0) {
    starts.append(static_cast<int>(at));
    at = Text.indexOf(u'\n', at + 1);
  }
  return starts;
}

QStringList Util_WrapText(const QString& Text) {
  const QStringList words = Text.simplified().split(u' ', Qt::SkipEmptyParts);
  QStringList lines;
  if (words.isEmpty()) return lines;
  QString line = words.first();
  qsizetype room = kWrapWidth - line.size();
  for (qsizetype i = 1; i < words.size(); ++i) {
    const QString& w = words.at(i);
    if (room < w.size() + 1) {
      lines.append(line);
      line = w;
      room = kWrapWidth - w.size();
    } else {
      line += QLatin1Char(' ') + w;
      room -= w.size() + 1;
    }
  }
  lines.append(line);
  return lines;
}

QString Util_FormatDateYYMMDD(const QDate& Date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", Date.year() % 100, Date.month(), Date.day());
  return QString::fromLatin1(buf);
}

QString Util_WildcardUnixToRegExp(const QString& Wildcard) {
  QString out;
  const qsizetype n = Wildcard.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = Wildcard[i];
    if (c == QLatin1Char('*')) {
      out += QLatin1String(".*");
    } else if (c == QLatin1Char('?')) {
      out += QLatin1Char('.');
    } else if (c == QLatin1Char('\\')) {
      out += QRegularExpression::escape(i + 1 < n ? QString(Wildcard[++i]) : QStringLiteral("\\"));
    } else if (c == QLatin1Char('[')) {
      // The set ends at the first "]" after its first character (a leading "]" is a member).
      qsizetype j = i + 1;
      if (j < n && (Wildcard[j] == QLatin1Char('!') || Wildcard[j] == QLatin1Char('^'))) ++j;
      if (j < n && Wildcard[j] == QLatin1Char(']')) ++j;
      while (j < n && Wildcard[j] != QLatin1Char(']')) ++j;
      if (j >= n) {
        out += QLatin1String("\\[");
        continue;
      }
      out += QLatin1Char('[');
      qsizetype k = i + 1;
      if (Wildcard[k] == QLatin1Char('!') || Wildcard[k] == QLatin1Char('^')) {
        out += QLatin1Char('^');
        ++k;
      }
      for (; k < j; ++k) {
        const QChar m = Wildcard[k];
        if (m == QLatin1Char('\\') || m == QLatin1Char(']') || m == QLatin1Char('[') || m == QLatin1Char('^'))
          out += QLatin1Char('\\');
        out += m;
      }
      out += QLatin1Char(']');
      i = j;
    } else {
      out += QRegularExpression::escape(QString(c));
    }
  }
  return out;
}

void Util_RemoveLinesContaining(QStringList& Lines, const QStringList& Patterns, bool RegExp) {
  std::vector<QRegularExpression> expressions;
  if (RegExp) {
    for (const QString& p : Patterns) {
      QRegularExpression re(p);
      if (re.isValid()) expressions.push_back(re);
    }
  }
  QStringList kept;
  for (const QString& line : Lines) {
    const QString trimmed = line.trimmed();
    bool match = false;
    if (RegExp) {
      for (const QRegularExpression& re : expressions)
        if (re.match(trimmed).hasMatch()) {
          match = true;
          break;
        }
    } else {
      for (const QString& p : Patterns)
        if (trimmed.contains(p, Qt::CaseSensitive)) {
          match = true;
          break;
        }
    }
    if (!match) kept.append(line);
  }
  Lines = kept;
}

void Util_PrependStrings(QStringList& List, const QStringList& Front) { List = Front + List; }

const QMap<QChar, float>& Util_LetterFrequencies() {
  // Built once, thread-safely, and read-only afterwards.
  static const QMap<QChar, float> table = [] {
    static const float kPercent[26] = {8.167f, 1.492f, 2.782f, 4.253f, 12.702f, 2.282f, 2.015f,
                                       6.094f, 6.966f, 0.153f, 0.772f, 4.025f,  2.406f, 6.749f,
                                       7.507f, 1.929f, 0.095f, 5.987f, 6.327f,  9.056f, 2.758f,
                                       0.978f, 2.361f, 0.150f, 1.974f, 0.074f};
    QMap<QChar, float> m;
    for (int i = 0; i < 26; ++i) m.insert(QChar(u'a' + i), kPercent[i]);
    return m;
  }();
  return table;
}
