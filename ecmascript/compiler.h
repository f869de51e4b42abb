// The compiler of one compilation: lexer, parser and code generator share this object. The
// lexer turns the source text into tokens, keeps the line counter that every diagnostic and
// every byte of code carries, interns identifiers and strings, and enters number literals into
// the number table of the code block being compiled.
#pragma once

#include <QString>

#include "foundation/types.h"

class ESCode;
class ESContext;

// Token codes. A punctuator of one character is its character code.
enum ESToken : I32 {
  ES_TOK_END = 128,
  ES_TOK_AND_ASSIGN = 129,  // &=
  ES_TOK_OR_ASSIGN = 130,  // |=
  ES_TOK_XOR_ASSIGN = 131,  // ^=
  ES_TOK_SHL_ASSIGN = 132,  // <<=
  ES_TOK_SHR_ASSIGN = 133,  // >>=
  ES_TOK_USHR_ASSIGN = 134,  // >>>=
  ES_TOK_ADD_ASSIGN = 135,  // +=
  ES_TOK_SUB_ASSIGN = 136,  // -=
  ES_TOK_MUL_ASSIGN = 137,  // *=
  ES_TOK_DIV_ASSIGN = 138,  // /=
  ES_TOK_MOD_ASSIGN = 139,  // %=
  ES_TOK_LOGOR = 140,  // ||
  ES_TOK_LOGAND = 141,  // &&
  ES_TOK_STRICT_EQ = 142,
  ES_TOK_STRICT_NE = 143,
  ES_TOK_EQ = 144,
  ES_TOK_NE = 145,
  ES_TOK_LE = 146,
  ES_TOK_GE = 147,
  ES_TOK_SHL = 148,
  ES_TOK_SHR = 149,
  ES_TOK_USHR = 150,
  ES_TOK_INC = 151,
  ES_TOK_DEC = 152,
  ES_TOK_NUMBER = 153,
  ES_TOK_IDENTIFIER = 159,
  ES_TOK_STRING = 161,
  ES_TOK_THIS = 162,
  ES_TOK_TYPEOF = 163,
  ES_TOK_DELETE = 164,
  ES_TOK_VOID = 165,
  ES_TOK_WHILE = 166,
  ES_TOK_FOR = 167,
  ES_TOK_BREAK = 168,
  ES_TOK_CONTINUE = 169,
  ES_TOK_WITH = 170,
  ES_TOK_RETURN = 171,
  ES_TOK_FUNCTION = 172,
  ES_TOK_VAR = 173,
  ES_TOK_IF = 174,
  ES_TOK_ELSE = 175,
  ES_TOK_IN = 176,
  ES_TOK_NEW = 177,
  ES_TOK_CASE = 178,
  ES_TOK_DEFAULT = 179,
  ES_TOK_SWITCH = 180,
  ES_TOK_TRUE = 181,
  ES_TOK_FALSE = 182,
  ES_TOK_NULL = 183,
  ES_TOK_CATCH = 199,
  ES_TOK_CLASS = 200,
  ES_TOK_CONST = 201,
  ES_TOK_DEBUGGER = 202,
  ES_TOK_DO = 203,
  ES_TOK_ENUM = 204,
  ES_TOK_EXPORT = 205,
  ES_TOK_EXTENDS = 206,
  ES_TOK_FINALLY = 207,
  ES_TOK_IMPORT = 208,
  ES_TOK_SUPER = 209,
  ES_TOK_THROW = 210,
  ES_TOK_TRY = 211,
};

// Character class bits of the characters 0 to 255; every character above 255 has none.
enum : U32 {
  ES_CC_LOWER = 0x01,
  ES_CC_UPPER = 0x02,
  ES_CC_IDENT = 0x04,  // $ and _
  ES_CC_DIGIT = 0x08,
  ES_CC_EXP_SIGN = 0x10,
  ES_CC_EXP_MARK = 0x20,
  ES_CC_HEX = 0x40,
  ES_CC_OCTAL = 0x80,
};

class ESCompiler {
public:
  explicit ESCompiler(ESContext *context);
  ~ESCompiler();

  ESCompiler(const ESCompiler &) = delete;
  ESCompiler &operator=(const ESCompiler &) = delete;

  // Starts scanning a text from its beginning at line 1 with no token held back.
  void setSource(const QString &text);

  // The peeked token if there is one, else the next token of the text.
  I32 nextToken();
  // The next token without consuming it; only one token is ever held back.
  I32 peekToken();
  // The display name that messages use for a token or parse-tree node code.
  static QString tokenName(I32 code);
  // Raises a SyntaxError at the lexer's line through the context; does not return.
  [[noreturn]] void syntaxError(const QString &message);

  // Class bits of a character (0 above 255).
  static U32 charClass(char16_t c);

  // Atom index after an identifier or string, number-table index after a number.
  I32 tokenValue() const { return m_tokenValue; }
  // Set when a line break was skipped before the current token.
  bool newlineBefore() const { return m_newlineBefore != 0; }
  I32 line() const { return m_line; }
  I32 position() const { return m_position; }
  // The source character at a position, 0 outside the text (the parser looks ahead for labels).
  char16_t rawChar(I32 pos) const { return pos >= 0 && pos < m_length ? m_text[pos] : char16_t(0); }

  // The code block whose number table receives number literals.
  ESCode *currentCode = nullptr;

private:
  I32 scanToken();
  I32 scanNumber(I32 start);
  I32 scanString(char16_t quote);
  I32 scanIdentifier(I32 start);
  // Skips a block comment whose opening has been read; false when the text ended inside it.
  void skipBlockComment();
  bool nextIs(char16_t c) {
    if (m_position < m_length && m_text[m_position] == c) {
      ++m_position;
      return true;
    }
    return false;
  }

  ESContext *m_context;

  // Lexer state.
  QString m_source;
  const char16_t *m_text = nullptr;
  I32 m_length = 0;
  I32 m_position = 0;
  I32 m_line = 1;
  I32 m_newlineBefore = 0;
  I32 m_peekedToken = -1;
  I32 m_tokenValue = 0;
};
