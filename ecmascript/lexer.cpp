// Scanning of tokens. There are no regular-expression literals: a slash is always an operator
// or the start of a comment.
#include <locale.h>
#include <QHash>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "ecmascript/atom.h"
#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"

namespace {

// Each character code maps to a set of bits, so one lookup answers several questions at once: 'e'
// is a lower-case letter, a hex digit and an exponent mark together. Decimal digits carry the hex
// bit too, so a test for ES_CC_HEX alone accepts 0 to 9. Entries not set in the constructor stay
// 0, which means the character cannot start or continue a name or number.
struct CharClassTable {
  U32 bits[256] = {};
  CharClassTable() {
    for (int c = 'a'; c <= 'z'; ++c) bits[c] |= ES_CC_LOWER;
    for (int c = 'A'; c <= 'Z'; ++c) bits[c] |= ES_CC_UPPER;
    bits[U8('$')] |= ES_CC_IDENT;
    bits[U8('_')] |= ES_CC_IDENT;
    for (int c = '0'; c <= '9'; ++c) bits[c] |= ES_CC_DIGIT | ES_CC_HEX;
    for (int c = '0'; c <= '7'; ++c) bits[c] |= ES_CC_OCTAL;
    for (int c = 'a'; c <= 'f'; ++c) bits[c] |= ES_CC_HEX;
    for (int c = 'A'; c <= 'F'; ++c) bits[c] |= ES_CC_HEX;
    bits[U8('+')] |= ES_CC_EXP_SIGN;
    bits[U8('-')] |= ES_CC_EXP_SIGN;
    bits[U8('e')] |= ES_CC_EXP_MARK;
    bits[U8('E')] |= ES_CC_EXP_MARK;
  }
};

const CharClassTable kClasses;

// The table is built on the first call and shared from then on. Lookup is by exact text, so case
// counts: "If" is an identifier.
const QHash<QString, I32>& keywords() {
  static const QHash<QString, I32> table = {
      {QStringLiteral("break"), ES_TOK_BREAK},       {QStringLiteral("case"), ES_TOK_CASE},
      {QStringLiteral("catch"), ES_TOK_CATCH},       {QStringLiteral("class"), ES_TOK_CLASS},
      {QStringLiteral("const"), ES_TOK_CONST},       {QStringLiteral("continue"), ES_TOK_CONTINUE},
      {QStringLiteral("debugger"), ES_TOK_DEBUGGER}, {QStringLiteral("default"), ES_TOK_DEFAULT},
      {QStringLiteral("delete"), ES_TOK_DELETE},     {QStringLiteral("do"), ES_TOK_DO},
      {QStringLiteral("else"), ES_TOK_ELSE},         {QStringLiteral("enum"), ES_TOK_ENUM},
      {QStringLiteral("export"), ES_TOK_EXPORT},     {QStringLiteral("extends"), ES_TOK_EXTENDS},
      {QStringLiteral("finally"), ES_TOK_FINALLY},   {QStringLiteral("for"), ES_TOK_FOR},
      {QStringLiteral("function"), ES_TOK_FUNCTION}, {QStringLiteral("if"), ES_TOK_IF},
      {QStringLiteral("import"), ES_TOK_IMPORT},     {QStringLiteral("in"), ES_TOK_IN},
      {QStringLiteral("new"), ES_TOK_NEW},           {QStringLiteral("return"), ES_TOK_RETURN},
      {QStringLiteral("super"), ES_TOK_SUPER},       {QStringLiteral("switch"), ES_TOK_SWITCH},
      {QStringLiteral("this"), ES_TOK_THIS},         {QStringLiteral("throw"), ES_TOK_THROW},
      {QStringLiteral("try"), ES_TOK_TRY},           {QStringLiteral("typeof"), ES_TOK_TYPEOF},
      {QStringLiteral("var"), ES_TOK_VAR},           {QStringLiteral("void"), ES_TOK_VOID},
      {QStringLiteral("while"), ES_TOK_WHILE},       {QStringLiteral("with"), ES_TOK_WITH},
      {QStringLiteral("true"), ES_TOK_TRUE},         {QStringLiteral("false"), ES_TOK_FALSE},
      {QStringLiteral("null"), ES_TOK_NULL},
  };
  return table;
}

// Number literals are read as C doubles whatever the process locale.
double cDouble(const QByteArray& text) {
  // Created once and kept for the life of the process, so each number costs only the conversion.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text.constData(), nullptr, cLocale);
}

// Gives 0 for anything that is not a letter or digit, so a caller has to check the character class
// first to tell a real 0 from a bad character.
int digitValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 0;
}

// Accumulates in a double, so a long literal loses precision instead of wrapping round. For "017"
// in radix 8 the value goes 0, 1, 15. The caller guarantees that each digit fits the radix.
double radixValue(const char16_t* digits, I32 count, int radix) {
  double value = 0;
  for (I32 i = 0; i < count; ++i) {
    value = value * radix + digitValue(digits[i]);
  }
  return value;
}

}  // namespace

// Characters from 256 up have no class, which keeps the index inside the table and leaves them out
// of names and numbers.
U32 ESCompiler::charClass(char16_t c) { return c < 256 ? kClasses.bits[c] : 0; }

// Hands out the peeked token if there is one, otherwise scans. A value of -1 in m_peekedToken
// means nothing is held, so token codes must not be negative. m_tokenLine changes only here, so
// during a peek it still gives the line of the current token.
I32 ESCompiler::nextToken() {
  if (m_peekedToken >= 0) {
    const I32 t = m_peekedToken;
    m_peekedToken = -1;
    m_tokenLine = m_peekedLine;
    return t;
  }
  const I32 t = scanToken();
  m_tokenLine = m_line;
  return t;
}

// Holds one token of lookahead; repeated calls return the same one without scanning. The scan
// overwrites m_tokenValue and m_newlineBefore, and nextToken() does not restore them, so a caller
// that needs the current token's values must read them before peeking.
I32 ESCompiler::peekToken() {
  if (m_peekedToken < 0) {
    m_peekedToken = scanToken();
    m_peekedLine = m_line;
  }
  return m_peekedToken;
}

void ESCompiler::skipBlockComment() {
  while (m_position < m_length) {
    const char16_t c = m_text[m_position++];
    if (c == '\n') {
      ++m_line;  // counted, but a comment does not set newline-before
    } else if (c == '*' && m_position < m_length && m_text[m_position] == '/') {
      ++m_position;
      return;
    }
  }
}

// Skips blanks and comments, then picks the token by its first character. Operators take the
// longest match, and single-character ones return their own character code. Names, numbers and
// strings go to their own scanners, which leave an index in m_tokenValue.
I32 ESCompiler::scanToken() {
  // A text of many thousand tokens takes long to compile: the host's time limit holds here too.
  m_context->tick();
  // Cleared for each scan, so the flag tells only whether a line break was passed on the way to
  // this token.
  m_newlineBefore = 0;
  for (;;) {
    if (m_position >= m_length) {
      return ES_TOK_END;
    }
    const char16_t c = m_text[m_position++];
    switch (c) {
      case 9:
      case 11:
      case 12:
      case 26:
      case ' ':
        continue;
      case '\n':
        ++m_line;
        m_newlineBefore = 1;
        continue;
      case '\r':
        // Sets the flag but does not count a line: in a "\r\n" pair the '\n' does that, so the
        // pair counts once.
        m_newlineBefore = 1;
        continue;
      case '!':
        if (nextIs('=')) return nextIs('=') ? ES_TOK_STRICT_NE : ES_TOK_NE;
        return '!';
      case '=':
        if (nextIs('=')) return nextIs('=') ? ES_TOK_STRICT_EQ : ES_TOK_EQ;
        return '=';
      case '<':
        if (nextIs('=')) return ES_TOK_LE;
        if (nextIs('<')) return nextIs('=') ? ES_TOK_SHL_ASSIGN : ES_TOK_SHL;
        return '<';
      case '>':
        if (nextIs('=')) return ES_TOK_GE;
        // Each match consumes its character, so the order of tests matters. For ">>>=" the '='
        // test fails twice, two more '>' are taken, and the last '=' gives ES_TOK_USHR_ASSIGN.
        if (nextIs('>')) {
          if (nextIs('=')) return ES_TOK_SHR_ASSIGN;
          if (nextIs('>')) return nextIs('=') ? ES_TOK_USHR_ASSIGN : ES_TOK_USHR;
          return ES_TOK_SHR;
        }
        return '>';
      case '+':
        if (nextIs('=')) return ES_TOK_ADD_ASSIGN;
        return nextIs('+') ? I32(ES_TOK_INC) : '+';
      case '-':
        if (nextIs('=')) return ES_TOK_SUB_ASSIGN;
        return nextIs('-') ? I32(ES_TOK_DEC) : '-';
      case '&':
        if (nextIs('=')) return ES_TOK_AND_ASSIGN;
        return nextIs('&') ? I32(ES_TOK_LOGAND) : '&';
      case '|':
        if (nextIs('=')) return ES_TOK_OR_ASSIGN;
        return nextIs('|') ? I32(ES_TOK_LOGOR) : '|';
      case '^':
        return nextIs('=') ? I32(ES_TOK_XOR_ASSIGN) : '^';
      case '*':
        return nextIs('=') ? I32(ES_TOK_MUL_ASSIGN) : '*';
      case '%':
        return nextIs('=') ? I32(ES_TOK_MOD_ASSIGN) : '%';
      case '/':
        if (nextIs('=')) return ES_TOK_DIV_ASSIGN;
        if (nextIs('/')) {
          // Stops in front of the line break, so the main loop still sees it, counts the line and
          // sets m_newlineBefore.
          while (m_position < m_length && m_text[m_position] != '\n' && m_text[m_position] != '\r') {
            ++m_position;
          }
          continue;
        }
        if (nextIs('*')) {
          skipBlockComment();
          continue;
        }
        return '/';
      case '(':
      case ')':
      case ',':
      case ':':
      case ';':
      case '?':
      case '[':
      case ']':
      case '{':
      case '}':
      case '~':
        return c;
      case '.':
        // A point starts a number only when a digit follows: ".5" is a number, while in "a.b" the
        // point is a token of its own.
        if (m_position < m_length && (charClass(m_text[m_position]) & ES_CC_DIGIT)) {
          return scanNumber(m_position - 1);
        }
        return '.';
      case '"':
      case '\'':
        return scanString(c);
      default:
        break;
    }
    const U32 cls = charClass(c);
    if (cls & ES_CC_DIGIT) {
      return scanNumber(m_position - 1);
    }
    if (cls & (ES_CC_LOWER | ES_CC_UPPER | ES_CC_IDENT)) {
      return scanIdentifier(m_position - 1);
    }
    // Reached by characters with no class and no case above, which includes letters outside ASCII.
    syntaxError(QStringLiteral("unknown character '%1'").arg(QString(QChar(c))));
  }
}

// The caller has checked the first character, so digits are accepted here from the second one on.
// For a keyword m_tokenValue keeps its old content; only an identifier sets it, to the index of
// its atom.
I32 ESCompiler::scanIdentifier(I32 start) {
  while (m_position < m_length &&
         (charClass(m_text[m_position]) & (ES_CC_LOWER | ES_CC_UPPER | ES_CC_IDENT | ES_CC_DIGIT))) {
    ++m_position;
  }
  const QString text(reinterpret_cast<const QChar*>(m_text + start), m_position - start);
  const auto keyword = keywords().constFind(text);
  if (keyword != keywords().constEnd()) {
    return keyword.value();
  }
  m_tokenValue = ESAtom::intern(text)->index();
  return ES_TOK_IDENTIFIER;
}

// A state machine finds the end of the literal, then the final state decides how the text is
// converted. "1.5e3" runs through Integer, Fraction, ExpMark and Exponent and gives 1500. The
// token value is an index into the numbers of currentCode, so a number that is peeked lands in the
// block that is current at that moment.
I32 ESCompiler::scanNumber(I32 start) {
  enum State { Integer, Octal, Hex, Point, Fraction, ExpMark, ExpSign, Exponent };
  State state;
  // Goes back to the first character, which scanToken() has already consumed, so that it can
  // choose the starting state.
  m_position = start;
  const char16_t first = m_text[m_position++];
  if (first == '.') {
    state = Point;
  } else if (first == '0') {
    if (m_position < m_length && (m_text[m_position] == 'x' || m_text[m_position] == 'X')) {
      ++m_position;
      state = Hex;
    } else if (m_position < m_length && m_text[m_position] == '.') {
      ++m_position;
      // The point is already used up, so a second one ends the number: "0.1.2" gives 0.1 and then
      // .2.
      state = Fraction;
    } else {
      state = Octal;
    }
  } else {
    state = Integer;
  }
  I32 valueEnd = -1;  // end of the text that makes the value; a trailing mark and sign are left out
  for (bool more = true; more && m_position < m_length;) {
    const char16_t c = m_text[m_position];
    const U32 cls = charClass(c);
    switch (state) {
      case Integer:
      case Point:
      case Fraction:
        if (cls & ES_CC_DIGIT) {
          state = state == Integer ? Integer : Fraction;
        } else if (cls & ES_CC_EXP_MARK) {
          // Remembers where the mantissa ends in case no exponent digits follow. For "2e+" the
          // value text is "2", though the mark and sign are consumed as well.
          valueEnd = m_position;
          state = ExpMark;
        } else if (c == '.' && state == Integer) {
          state = Fraction;
        } else {
          more = false;
        }
        break;
      case Octal:
        more = (cls & ES_CC_OCTAL) != 0;
        break;
      case Hex:
        more = (cls & ES_CC_HEX) != 0;
        break;
      case ExpMark:
        if (cls & ES_CC_EXP_SIGN) {
          state = ExpSign;
        } else if (cls & ES_CC_DIGIT) {
          state = Exponent;
        } else {
          more = false;
        }
        break;
      case ExpSign:
      case Exponent:
        if (cls & ES_CC_DIGIT) {
          state = Exponent;
        } else {
          more = false;
        }
        break;
    }
    if (more) {
      ++m_position;
    }
  }
  if (state != ExpMark && state != ExpSign) {
    // In the other states the whole scanned text counts, and this replaces the end noted at an
    // exponent mark once exponent digits have been found.
    valueEnd = m_position;
  }
  double value;
  if (state == Octal) {
    value = radixValue(m_text + start, valueEnd - start, 8);
  } else if (state == Hex) {
    // Leaves out the "0x" prefix; with no digits after it the value becomes NaN.
    const I32 digits = valueEnd - start - 2;
    value = digits > 0 ? radixValue(m_text + start + 2, digits, 16) : ES_NaN;
  } else {
    const QString text(reinterpret_cast<const QChar*>(m_text + start), valueEnd - start);
    // Only ASCII characters get past the state machine, so the conversion to Latin-1 loses
    // nothing.
    value = cDouble(text.toLatin1());
  }
  if (!currentCode) {
    ES_compilerError(QStringLiteral("no code block for number literals"));
  }
  m_tokenValue = addNumber(currentCode, value);
  return ES_TOK_NUMBER;
}

// Returns the position of the value in the block's number table, reusing an equal entry where it
// finds one. Once the table has more than 16 entries, a hash index per code block replaces the
// call to code->addNumber().
I32 ESCompiler::addNumber(ESCode* code, double value) {
  if (code->numbers.size() <= 16 || std::isnan(value)) {
    return code->addNumber(value);  // NaN equals no entry: it always gets one of its own
  }
  NumberIndex& index = m_numberIndexes[code];
  const std::vector<double>& numbers = code->numbers;
  // The table has become shorter than the part already indexed, so stored positions may be stale
  // and the index is rebuilt from the start.
  if (index.covered > numbers.size()) {
    index.positions.clear();
    index.covered = 0;
  }
  // -0 and 0 are one key, as == has it; the first entry of the two is the one found.
  for (size_t i = index.covered; i < numbers.size(); ++i) {
    if (!std::isnan(numbers[i])) {
      // emplace() leaves an existing key alone, so among equal numbers the lowest position stays.
      index.positions.emplace(numbers[i] == 0 ? 0.0 : numbers[i], static_cast<I32>(i));
    }
  }
  // Covers the table as it is before the push below. A value appended at position 20 is indexed by
  // the next call, which starts its loop at 20; entries added by other routes are picked up the
  // same way.
  index.covered = numbers.size();
  const auto it = index.positions.find(value == 0 ? 0.0 : value);
  if (it != index.positions.end()) {
    return it->second;
  }
  // Tested after the lookup, so a full table still serves numbers it already holds.
  if (numbers.size() >= ES_OPERAND_MAX) {
    ES_compilerError(QStringLiteral("too many numbers"));
  }
  code->numbers.push_back(value);
  return static_cast<I32>(numbers.size() - 1);
}

// Starts just after the opening quote and decodes escapes while copying. The result is interned,
// and m_tokenValue receives the atom's index, as for identifiers.
I32 ESCompiler::scanString(char16_t quote) {
  QString text;
  for (;;) {
    if (m_position >= m_length) {
      // The code relies on syntaxError() not returning: the read that follows would otherwise go
      // past the end of the text.
      syntaxError(QStringLiteral("end of file in string constant"));
    }
    char16_t c = m_text[m_position++];
    // Compared before escapes are decoded, so a quote written after a backslash, or as \x22,
    // becomes text and does not end the string.
    if (c == quote) {
      break;
    }
    if (c == '\r' || c == '\n') {
      syntaxError(QStringLiteral("newline in string constant"));
    }
    if (c == '\\') {
      if (m_position >= m_length) {
        continue;  // the loop reports the unterminated string
      }
      c = m_text[m_position++];
      if (c == 'u' || c == 'x') {
        const I32 wanted = c == 'u' ? 4 : 2;
        U32 value = 0;
        for (I32 i = 0; i < wanted; ++i) {
          if (m_position >= m_length || !(charClass(m_text[m_position]) & (ES_CC_HEX | ES_CC_DIGIT))) {
            syntaxError(QStringLiteral("malformed hex escape sequence"));
          }
          value = value * 16 + static_cast<U32>(digitValue(m_text[m_position++]));
        }
        c = static_cast<char16_t>(value);
      } else if (charClass(c) & ES_CC_OCTAL) {
        U32 value = static_cast<U32>(c - '0');
        if (m_position < m_length && (charClass(m_text[m_position]) & ES_CC_OCTAL)) {
          value = value * 8 + static_cast<U32>(m_text[m_position++] - '0');
          // A third digit is taken only while the result fits in 255, as 31 * 8 + 7 does. "\101"
          // gives 1, 8, 65; in "\477" the first two digits make 39, so the last 7 stays as
          // ordinary text.
          if (value <= 31 && m_position < m_length && (charClass(m_text[m_position]) & ES_CC_OCTAL)) {
            value = value * 8 + static_cast<U32>(m_text[m_position++] - '0');
          }
        }
        c = static_cast<char16_t>(value);
      } else {
        switch (c) {
          case 'b':
            c = 8;
            break;
          case 'f':
            c = 12;
            break;
          case 'n':
            c = 10;
            break;
          case 'r':
            c = 13;
            break;
          case 't':
            c = 9;
            break;
          default:
            break;  // the character itself, a line break included
        }
      }
    }
    text += QChar(c);
  }
  m_tokenValue = ESAtom::intern(text)->index();
  return ES_TOK_STRING;
}
