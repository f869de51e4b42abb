/*
 * Splits source and disassembly text into spans with a parallel list of kinds, using scanners that
 * walk the text one character at a time and remember which token is open.
 * SrcTokenizer_TokenizeLine is the main entry: it stores the mnemonic column, hands disassembly on
 * to the asm scanner and carries an open token to the next line through the caller's state.
 * SrcTokenizer_GetLineStartStates works out such states for a whole document, and
 * SrcTokenizer_FillGaps turns the sparse spans into gapless ones. The comment functions reuse the
 * line scanner, while the word and expression searches work outwards from a position. The mnemonic
 * column and the register resolver are globals that later calls depend on.
 */
#include "ui/widgets/src_tokenizer.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/core.h"
#include "debuginfo/sym_loc.h"

namespace {

// Scanner states: the token open at the current position.
enum : int {
  // The order of the values matters: the source scanner accepts 0 to ST_DIRECTIVE as a carried
  // state, the disassembly scanner only the three after it. A new state has to go into the range
  // of its scanner.
  ST_NONE = 0,
  ST_BLOCK_COMMENT = 1,
  ST_LINE_COMMENT = 2,
  ST_ASM_COMMENT = 3,
  ST_IDENTIFIER = 4,
  ST_STRING = 5,
  ST_CHAR = 6,
  ST_ANGLE_NAME = 7,
  ST_DIRECTIVE = 8,
  ST_IMMEDIATE = 9,
  ST_WORD = 10,
  ST_ANGLE_LABEL = 11,
};

// Longest words looked up in the middle of a line; longer ones are only looked up at the text's end.
constexpr int kMaxKeywordLookup = 13;
// The longest directive, "#warning", has 8 characters, so this limit excludes none of them.
constexpr int kMaxDirectiveLookup = 9;

// Set by each SrcTokenizer_TokenizeLine call and kept afterwards; direct calls of the asm scanner
// and SrcTokenizer_IsRegisterName use the column of the latest one.
int g_mnemonicColumn = 0;
// While this is null, no word counts as a register.
SRC_TOKENIZER_REGISTER_RESOLVER g_registerResolver = nullptr;

// ---- character classes on 8-bit codes

enum : unsigned char {
  // The classes are bits, since one character can belong to several: "-" is at once an immediate,
  // a word delimiter and an expression character.
  CC_IDENT = 0x01,
  CC_IDENT_START = 0x02,
  CC_DELIMITER = 0x04,
  CC_IMMEDIATE = 0x08,
  CC_WORD = 0x10,
  CC_WORD_DELIMITER = 0x20,
  CC_EXPR = 0x40,  // what the expression and subscript searches walk back over
};

// Evaluated at compile time. Codes from 128 up get no class, and neither does "?", which stands in
// for characters beyond 8 bits, so such characters end identifiers and words.
constexpr std::array<unsigned char, 256> MakeClasses() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    unsigned char v = 0;
    if (upper || lower || digit || c == '_') v |= CC_IDENT | CC_WORD | CC_EXPR;
    if (upper || lower || c == '_') v |= CC_IDENT_START;
    if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '+' || c == ',' || c == '-' ||
        c == '.' || c == 'X' || c == 'x')
      v |= CC_IMMEDIATE;
    if (c == '.' || c == ':') v |= CC_WORD;
    t[c] = v;
  }
  for (unsigned char c : std::string_view("\t ()*,:;<>[]{}")) t[c] |= CC_DELIMITER;
  for (unsigned char c : std::string_view(" (,-.=[{")) t[c] |= CC_WORD_DELIMITER;
  for (unsigned char c : std::string_view("><~ []-.:")) t[c] |= CC_EXPR;
  return t;
}

constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

inline bool Is(unsigned char c, unsigned char cls) { return (kClasses[c] & cls) != 0; }
inline bool IsLetterOrUnderscore(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The 8-bit form of a text in a per-thread buffer: valid until the next call on the same thread.
const unsigned char* Bytes(const QString& text, int* count) {
  thread_local std::string buffer;
  const qsizetype n = text.size();
  buffer.resize(static_cast<size_t>(n));
  const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
  // Each UTF-16 unit becomes exactly one byte, so an index into the buffer is also an index into
  // the QString and the spans need no conversion. A surrogate pair turns into two "?".
  for (qsizetype i = 0; i < n; ++i) buffer[i] = static_cast<char>(s[i] < 256 ? s[i] : u'?');
  *count = static_cast<int>(n);
  return reinterpret_cast<const unsigned char*>(buffer.data());
}

// A quote is escaped when an odd run of backslashes stands directly before it.
bool IsEscaped(const unsigned char* b, int i) {
  int run = 0;
  while (i - run - 1 >= 0 && b[i - run - 1] == '\\') ++run;
  // A quote after one backslash is escaped; after two it is not, because the first backslash
  // escapes the second. The run stops at the start of the text, so a backslash at the end of an
  // earlier line does not count.
  return run % 2 == 1;
}

// One list serves both SM_C and SM_CPP. It is looked up through a hash set, so its order has no
// effect on the result.
const char* const kKeywords[] = {
    "alignas",
    "alignof",
    "and",
    "and_eq",
    "asm",
    "auto",
    "bitand",
    "bitor",
    "bool",
    "break",
    "case",
    "catch",
    "char",
    "char16_t",
    "char32_t",
    "class",
    "compl",
    "const",
    "const_cast",
    "constexpr",
    "continue",
    "decltype",
    "default",
    "delete",
    "do",
    "double",
    "dynamic_cast",
    "else",
    "enum",
    "explicit",
    "export",
    "extern",
    "false",
    "final",
    "float",
    "for",
    "friend",
    "goto",
    "if",
    "inline",
    "int",
    "long",
    "mutable",
    "namespace",
    "new",
    "noexcept",
    "not",
    "not_eq",
    "null",
    "nullptr",
    "operator",
    "or",
    "or_eq",
    "override",
    "private",
    "protected",
    "public",
    "register",
    "reinterpret_cast",
    "restrict",
    "return",
    "short",
    "signed",
    "sizeof",
    "static",
    "static_assert",
    "static_cast",
    "struct",
    "switch",
    "template",
    "this",
    "thread_local",
    "throw",
    "true",
    "try",
    "typedef",
    "typeid",
    "typename",
    "uchar",
    "uint",
    "ulong",
    "union",
    "unsigned",
    "ushort",
    "using",
    "virtual",
    "void",
    "volatile",
    "wchar_t",
    "while",
    "xor",
    "xor_eq",
};
static_assert(std::size(kKeywords) == 92);

// The "#" is part of each entry because a directive's span starts at it. A blank after the "#"
// ends the token, so "# if" is not recognised.
const char* const kDirectives[] = {
    "#include", "#define", "#undef", "#if",   "#ifdef", "#ifndef",
    "#error",   "#pragma", "#else",  "#elif", "#endif", "#warning",
};
static_assert(std::size(kDirectives) == 12);

// The look-up sets are built once, on first use, and shared by all calls.
bool IsKeyword(const unsigned char* b, int length) {
  // The views point into string literals, which live as long as the program, so the set needs no
  // copies.
  static const std::unordered_set<std::string_view> set(std::begin(kKeywords), std::end(kKeywords));
  return set.count(std::string_view(reinterpret_cast<const char*>(b), length)) != 0;
}
bool IsDirective(const unsigned char* b, int length) {
  static const std::unordered_set<std::string_view> set(std::begin(kDirectives), std::end(kDirectives));
  return set.count(std::string_view(reinterpret_cast<const char*>(b), length)) != 0;
}

// Keeps both lists the same length, so that entry k of one belongs to entry k of the other;
// SrcTokenizer_FillGaps refuses lists of different sizes.
inline void Append(QList<SRC_SPAN>* spans, QList<int>* kinds, int start, int length, int kind) {
  spans->append(SRC_SPAN{start, length});
  kinds->append(kind);
}

int MaxMnemonicLength() { return static_cast<int>(Core::GetStaticInfo().MaxMnemonicLen); }

// With the mnemonic column at 10 and a longest mnemonic of 8, a word starting at 12 is a mnemonic
// and one at 3 a label. From 18 on a word is a register if the resolver confirms it, and otherwise
// a label.
int ClassifyAsmWord(const QString& text, int start, int end, int mnemonicEnd) {
  if (SrcTokenizer_IsRegisterName(start, text.mid(start, end - start))) return STK_REGISTER;
  if (start >= g_mnemonicColumn && start < mnemonicEnd) return STK_MNEMONIC;
  return STK_LABEL;
}

}  // namespace

// ---- lines

void SrcTokenizer_TokenizeLine(int mode, int mnemonicColumn, const QString& text, QList<SRC_SPAN>* spans,
                               QList<int>* kinds, int* state) {
  g_mnemonicColumn = mnemonicColumn;
  int local = 0;
  // A reference, so the state the scan ends in reaches the caller directly. With a null state each
  // call stands alone.
  int& st = state ? *state : local;
  if (!spans || !kinds) return;
  if (mode == SM_DISASSEMBLY) {
    // Disassembly lines are independent of each other: a label left open on one line must not
    // continue on the next.
    st = 0;
    SrcTokenizer_TokenizeAsmLine(text, spans, kinds, &st);
    return;
  }
  if (st < ST_NONE || st > ST_DIRECTIVE) st = ST_NONE;  // a disassembly state, or no state at all
  spans->clear();
  kinds->clear();
  int n = 0;
  const unsigned char* b = Bytes(text, &n);
  const bool keywords = mode == SM_C || mode == SM_CPP;
  // The kind of token that ended at the current character. A closing quote runs on into the start
  // checks below, and without this it would open a new string at once.
  int last = st;
  // Start of the open token. A token carried over from the line before therefore begins at 0 here.
  int e = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = b[i];
    switch (st) {
      case ST_BLOCK_COMMENT:
        if (i > 0 && b[i - 1] == '*' && c == '/') {
          Append(spans, kinds, e, i - e + 1, STK_COMMENT);
          st = ST_NONE;
          last = ST_BLOCK_COMMENT;
          continue;  // the closing "/" starts nothing
        }
        break;
      case ST_LINE_COMMENT:
      case ST_ASM_COMMENT:
        // The text may hold several lines. The span takes the newline with it.
        if (c == '\n') {
          Append(spans, kinds, e, i - e + 1, STK_COMMENT);
          last = st;
          st = ST_NONE;
        }
        break;
      case ST_IDENTIFIER:
        // The character that ends an identifier still goes through the start checks below, so the
        // quote in L"x" opens a string.
        if (!Is(c, CC_IDENT)) {
          st = ST_NONE;
          last = ST_NONE;
          // In the middle of a line "static_assert" with its 13 characters is still looked up,
          // while "reinterpret_cast" with 16 becomes an identifier.
          if (keywords && Is(c, CC_DELIMITER) && i - e <= kMaxKeywordLookup && IsKeyword(b + e, i - e)) {
            Append(spans, kinds, e, i - e, STK_KEYWORD);
            last = ST_IDENTIFIER;
          } else {
            Append(spans, kinds, e, i - e, STK_IDENTIFIER);
          }
        }
        break;
      case ST_STRING:
        if (c == '"' && !IsEscaped(b, i)) {
          Append(spans, kinds, e, i - e + 1, STK_STRING);
          st = ST_NONE;
          last = ST_STRING;
        }
        break;
      case ST_CHAR:
        if (c == '\'' && !IsEscaped(b, i)) {
          Append(spans, kinds, e, i - e + 1, STK_STRING);
          st = ST_NONE;
          last = ST_CHAR;
        }
        break;
      case ST_ANGLE_NAME:
        if (c == '>') {
          Append(spans, kinds, e, i - e + 1, STK_STRING);
          st = ST_NONE;
          last = ST_ANGLE_NAME;
        }
        break;
      case ST_DIRECTIVE:
        if (!IsLetterOrUnderscore(c)) {
          st = ST_NONE;
          last = ST_NONE;
          if (i - e <= kMaxDirectiveLookup && IsDirective(b + e, i - e)) {
            Append(spans, kinds, e, i - e, STK_DIRECTIVE);
            last = ST_DIRECTIVE;
          }
        }
        break;
      default:
        break;
    }
    if (st == ST_NONE) {
      // At the last character this is 0, so a single "/" at the end opens no comment.
      const unsigned char next = i + 1 < n ? b[i + 1] : 0;
      if (c == '/' && next == '/') {
        st = ST_LINE_COMMENT;
        e = i;
      } else if (c == '/' && next == '*') {
        st = ST_BLOCK_COMMENT;
        e = i;
      } else if (c == ';') {
        if (mode == SM_ASM_SOURCE) {
          st = ST_ASM_COMMENT;
          e = i;
        }
      } else if (c == '\'') {
        // A quote directly after a letter, digit or underscore opens nothing, which keeps digit
        // separators as in 1'000'000 from starting a character literal.
        if (last != ST_CHAR && (i == 0 || !Is(b[i - 1], CC_IDENT))) {
          st = ST_CHAR;
          e = i;
        }
      } else if (c == '"') {
        if (!IsEscaped(b, i) && last != ST_STRING) {
          st = ST_STRING;
          e = i;
        }
      } else if (c == '<') {
        if (last == ST_DIRECTIVE) {
          st = ST_ANGLE_NAME;
          e = i;
        }
      } else if (Is(c, CC_IDENT_START)) {
        // Only the start of the text or a delimiter may precede an identifier; the "x" in 0x1F
        // starts none because it follows a digit.
        if (i == 0 || Is(b[i - 1], CC_DELIMITER)) {
          st = ST_IDENTIFIER;
          e = i;
        }
      } else if (c == '#') {
        st = ST_DIRECTIVE;
        e = i;
      }
    }
    if (st == ST_NONE) last = ST_NONE;
  }
  // Handles the token still open at the end. Block comments, strings, characters and angle names
  // keep their state, so the next line continues them; the others end with the text. An empty line
  // within a block comment gives one span of length 0.
  switch (st) {
    case ST_BLOCK_COMMENT:
      Append(spans, kinds, e, n - e, STK_COMMENT);
      break;
    case ST_LINE_COMMENT:
    case ST_ASM_COMMENT:
      Append(spans, kinds, e, n - e, STK_COMMENT);
      st = ST_NONE;
      break;
    case ST_IDENTIFIER:
      st = ST_NONE;
      // A last word that is no keyword gets no span; SrcTokenizer_FillGaps later covers it as
      // plain text.
      if (keywords && IsKeyword(b + e, n - e)) Append(spans, kinds, e, n - e, STK_KEYWORD);
      break;
    case ST_STRING:
    case ST_CHAR:
    case ST_ANGLE_NAME:
      Append(spans, kinds, e, n - e, STK_STRING);
      break;
    case ST_DIRECTIVE:
      st = ST_NONE;
      if (IsDirective(b + e, n - e)) Append(spans, kinds, e, n - e, STK_DIRECTIVE);
      break;
    default:
      break;
  }
}

void SrcTokenizer_TokenizeAsmLine(const QString& text, QList<SRC_SPAN>* spans, QList<int>* kinds,
                                  int* state) {
  if (!spans || !kinds) return;
  int local = 0;
  int& st = state ? *state : local;
  spans->clear();
  kinds->clear();
  int n = 0;
  const unsigned char* b = Bytes(text, &n);
  const int mnemonicEnd = g_mnemonicColumn + MaxMnemonicLength();
  // Only this scanner's own states are accepted, so a state left by the source scanner starts the
  // line afresh.
  if (st != ST_IMMEDIATE && st != ST_WORD && st != ST_ANGLE_LABEL) st = ST_NONE;
  int e = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = b[i];
    if (st == ST_ANGLE_LABEL && c == '>') {
      Append(spans, kinds, e, i - e + 1, STK_LABEL);
      st = ST_NONE;
    } else if (st == ST_IMMEDIATE && !Is(c, CC_IMMEDIATE)) {
      Append(spans, kinds, e, i - e, STK_IMMEDIATE);
      st = ST_NONE;
    } else if (st == ST_WORD && !Is(c, CC_WORD)) {
      Append(spans, kinds, e, i - e, ClassifyAsmWord(text, e, i, mnemonicEnd));
      st = ST_NONE;
    }
    // Also reached by the character that has just ended a token: in "r0<main>" the "<" closes the
    // word and opens the label. A word needs a word delimiter or the line start before it, so the
    // letters within "0800abcd" start none.
    if (st == ST_NONE) {
      e = i;
      if (c == '<')
        st = ST_ANGLE_LABEL;
      else if (c == '#')
        st = ST_IMMEDIATE;
      else if (Is(c, CC_IDENT_START) && (i == 0 || Is(b[i - 1], CC_WORD_DELIMITER)))
        st = ST_WORD;
    }
  }
  if (st == ST_ANGLE_LABEL) {
    Append(spans, kinds, e, n - e, STK_LABEL);
  } else if (st == ST_IMMEDIATE) {
    Append(spans, kinds, e, n - e, STK_IMMEDIATE);
    st = ST_NONE;
  } else if (st == ST_WORD) {
    Append(spans, kinds, e, n - e, ClassifyAsmWord(text, e, n, mnemonicEnd));
    st = ST_NONE;
  }
}

// Expects the spans in ascending order. Where two overlap, the earlier one keeps the shared part:
// for length 10, {2,3} and {4,4} become text {0,2}, then {2,3}, {5,3} and text {8,2}. Without
// spans the whole length becomes one text span, even when it is 0.
void SrcTokenizer_FillGaps(QList<SRC_SPAN>* spans, QList<int>* kinds, int length) {
  if (!spans || !kinds || spans->size() != kinds->size()) return;
  length = std::max(length, 0);
  if (spans->isEmpty()) {
    Append(spans, kinds, 0, length, STK_TEXT);
    return;
  }
  QList<SRC_SPAN> outSpans;
  QList<int> outKinds;
  // The most that can come out is a gap before each span and one after the last.
  outSpans.reserve(spans->size() * 2 + 1);
  outKinds.reserve(spans->size() * 2 + 1);
  int pos = 0;
  for (qsizetype k = 0; k < spans->size(); ++k) {
    const SRC_SPAN& s = spans->at(k);
    const int start = std::max(s.Start, pos);
    // Added in 64 bits, because start plus length could overflow an int before it is cut to the
    // text length.
    const int end = static_cast<int>(std::min<qint64>(qint64(s.Start) + std::max(s.Length, 0), length));
    if (end < start) continue;  // covered already, or beyond the text
    if (start > pos) Append(&outSpans, &outKinds, pos, start - pos, STK_TEXT);
    Append(&outSpans, &outKinds, start, end - start, kinds->at(k));
    pos = end;
  }
  if (pos < length) Append(&outSpans, &outKinds, pos, length - pos, STK_TEXT);
  *spans = std::move(outSpans);
  *kinds = std::move(outKinds);
}

// ---- documents

void SrcTokenizer_GetLineStartStates(const QString& document, QList<int>* states) {
  if (!states) return;
  states->clear();
  // An empty document gives an empty list; otherwise there is one entry per newline plus one for
  // the first line.
  if (document.isEmpty()) return;
  int n = 0;
  const unsigned char* b = Bytes(document, &n);
  states->reserve(std::count(b, b + n, '\n') + 1);
  states->append(ST_NONE);
  int st = ST_NONE;
  int last = ST_NONE;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = b[i];
    if (st == ST_BLOCK_COMMENT) {
      if (i > 0 && b[i - 1] == '*' && c == '/') {
        st = ST_NONE;
        last = ST_BLOCK_COMMENT;
        continue;
      }
    } else if (st == ST_LINE_COMMENT) {
      if (c == '\n') {
        st = ST_NONE;
        last = ST_LINE_COMMENT;
      }
    } else if (st == ST_STRING) {
      if (c == '"' && !IsEscaped(b, i)) {
        st = ST_NONE;
        last = ST_STRING;
      }
    } else if (st == ST_CHAR) {
      if (c == '\'' && !IsEscaped(b, i)) {
        st = ST_NONE;
        last = ST_CHAR;
      }
    }
    if (c == '\n') states->append(st);
    if (st != ST_NONE) continue;
    const unsigned char next = i + 1 < n ? b[i + 1] : 0;
    if (c == '/' && next == '/')
      st = ST_LINE_COMMENT;
    else if (c == '/' && next == '*')
      st = ST_BLOCK_COMMENT;
    else if (c == '\'' && last != ST_CHAR && !(i > 0 && Is(b[i - 1], CC_IDENT)))
      st = ST_CHAR;
    else if (c == '"' && last != ST_STRING)
      st = ST_STRING;
    else
      last = ST_NONE;
  }
}

void SrcTokenizer_FindCommentSpans(const QString& text, QList<SRC_SPAN>* spans) {
  if (!spans) return;
  spans->clear();
  QList<SRC_SPAN> all;
  QList<int> kinds;
  int state = 0;
  // Plain mode treats ";" as ordinary text but still tracks strings, so "//" within quotes is no
  // comment. Passing the stored column back leaves it unchanged for later calls. The text has to
  // begin outside a comment.
  SrcTokenizer_TokenizeLine(SM_PLAIN, g_mnemonicColumn, text, &all, &kinds, &state);
  for (qsizetype k = 0; k < all.size(); ++k)
    if (kinds[k] == STK_COMMENT) spans->append(all[k]);
}

void SrcTokenizer_BlankComments(QString* text, QChar fill) {
  if (!text) return;
  QList<SRC_SPAN> spans;
  SrcTokenizer_FindCommentSpans(*text, &spans);
  if (spans.isEmpty()) return;
  QChar* data = text->data();
  const int n = static_cast<int>(text->size());
  // Line breaks stay and each other character is replaced one for one, so line numbers and
  // positions in the blanked text still fit the original.
  for (const SRC_SPAN& s : spans)
    for (int i = std::max(s.Start, 0); i < n && i < s.Start + s.Length; ++i)
      if (data[i] != u'\n' && data[i] != u'\r') data[i] = fill;
}

QString SrcTokenizer_BlankComments(const QString& text) {
  // The copy shares its data with text until the first write, which detaches it, so the caller's
  // string is not changed.
  QString blanked = text;
  SrcTokenizer_BlankComments(&blanked, QLatin1Char(' '));
  return blanked;
}

// ---- words and expressions

void SrcTokenizer_FindWordAt(const QString& text, int position, int* start, int* length) {
  int n = 0;
  const unsigned char* b = Bytes(text, &n);
  // The left walk crosses "." and ":", the right walk below does not. At position 4 of
  // "foo.bar.baz" this gives start 0 and length 7, "foo.bar": the qualified name up to the part
  // pointed at. A position at or beyond the end gives length 0.
  int a = position;
  while (a > 0 && a < n && Is(b[a - 1], CC_WORD)) --a;
  int end = position;
  while (end >= 0 && end < n && Is(b[end], CC_IDENT)) ++end;
  if (start) *start = a;
  if (length) *length = std::max(0, end - a);
}

bool SrcTokenizer_IsInsideSubscript(const QString& text, int position) {
  int n = 0;
  const unsigned char* b = Bytes(text, &n);
  // Looks at the text before the position only, back to the nearest character that cannot belong
  // to an expression. In "x[i].y" position 3 sees "x[i" and is inside; position 4 sees "x[i]" and
  // is not.
  int i = std::max(position - 1, 0);
  while (i >= 0 && i < n && Is(b[i], CC_EXPR)) --i;
  const int from = std::max(i, 0);
  const int to = std::min(position, n);
  int open = 0, close = 0;
  for (int k = from; k < to; ++k) {
    if (b[k] == '[') ++open;
    if (b[k] == ']') ++close;
  }
  return close < open;
}

void SrcTokenizer_FindExpressionAt(const QString& text, int position, int* start, int* length) {
  // Cleared first, so each early return below reports an empty result.
  if (start) *start = 0;
  if (length) *length = 0;
  static const QString I = QStringLiteral("(?:[a-zA-Z_><~0-9]+)");
  // Names joined by "->", "." or "::". The pattern below lets a subscript hold one such chain, so
  // "a[b.c]" matches as a whole while "a[i+1]" does not.
  static const QString C = I + QStringLiteral("(?:(?:") + QStringLiteral("->|\\.|::") + QStringLiteral(")") +
                           I + QStringLiteral(")*");
  static const QString S = QStringLiteral("(") + QStringLiteral("(?:\\[\\s*") + C +
                           QStringLiteral("\\s*\\])+") + QStringLiteral(")*");
  static const QRegularExpression expression(C + S + QStringLiteral("(?:") + QStringLiteral("->|\\.") + C +
                                             S + QStringLiteral(")*"));
  static const QRegularExpression step(QStringLiteral("->|\\.|::|\\["));
  const int n = static_cast<int>(text.size());
  int from = position;
  {
    // The buffer is used only within this block, because SrcTokenizer_IsInsideSubscript below
    // fills it anew.
    int count = 0;
    const unsigned char* b = Bytes(text, &count);
    while (from > 0 && from < n && Is(b[from - 1], CC_EXPR)) --from;
  }
  if (from < 0 || from > n) return;
  const bool inside = SrcTokenizer_IsInsideSubscript(text, position);
  // Tries one match after another until one reaches the position, and gives up when a match starts
  // beyond it.
  for (;;) {
    const QRegularExpressionMatch m = expression.match(text, from);
    if (!m.hasMatch() || m.capturedLength() == 0 || m.capturedStart() > position) return;
    const int x = static_cast<int>(m.capturedStart());
    int l = static_cast<int>(m.capturedLength());
    if (inside) {
      // Inside a subscript the result runs to the closing bracket: position 2 of "a[i].b" gives
      // "a[i]".
      const int r = static_cast<int>(text.indexOf(u']', std::max(position, 0)));
      if (r >= 0 && r - x + 1 <= l) l = r - x + 1;
    } else {
      // Elsewhere it is cut at the next member access or subscript: position 3 of "p->a.b" gives
      // "p->a", without the ".b".
      const QRegularExpressionMatch s = step.match(text, std::max(position, 0));
      if (s.hasMatch() && s.capturedStart() - x <= l) l = static_cast<int>(s.capturedStart()) - x;
    }
    if (x + l >= position) {
      if (start) *start = x;
      if (length) *length = l;
      return;
    }
    from = x + l;
  }
}

// ---- registers

bool SrcTokenizer_IsRegisterName(int start, const QString& word) {
  // Words before the operand field are turned down without asking the resolver, so a label or
  // mnemonic spelt like a register stays what it is.
  if (start < g_mnemonicColumn + MaxMnemonicLength()) return false;
  if (!g_registerResolver) return false;
  ELF_SYM_LOC loc = {};
  if (!g_registerResolver(word, &loc)) return false;
  auto isRegisterKind = [](U32 kind) { return kind == ELF_LOC_REG || kind == ELF_LOC_REG_OFFSET; };
  if (loc.count == 0) return false;
  if (loc.count == 1) return isRegisterKind(loc.pieces[0].kind);
  // With several pieces the first one has to be a register kind and ELF_IsSymLocMixed must not
  // report the location as mixed.
  return isRegisterKind(loc.pieces[0].kind) && !ELF_IsSymLocMixed(loc);
}

// Null switches register recognition off. The resolver runs in the middle of an asm scan, so it
// must not call a tokenizer function that refills the thread's byte buffer.
void SrcTokenizer_SetRegisterResolver(SRC_TOKENIZER_REGISTER_RESOLVER resolver) {
  g_registerResolver = resolver;
}
SRC_TOKENIZER_REGISTER_RESOLVER SrcTokenizer_GetRegisterResolver() { return g_registerResolver; }
