/*
 * Sets up the lexer state of a compilation and supplies the two things its diagnostics need: a
 * display name for a numeric token or node code, and the raising of a SyntaxError through the
 * context. Construction loads an empty text, so the scanning fields are consistent before a caller
 * passes the real source to setSource.
 */
#include "ecmascript/compiler.h"

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_error.h"
#include "ecmascript/opcodes.h"
#include "ecmascript/parse_node.h"

ESCompiler::ESCompiler(ESContext* context) : m_context(context) {
  setSource(QString());
  // The collector's atom marking does not visit a compiler's fields, so this pointer cannot count
  // on being marked there.
  m_instanceofAtom = ESAtom::internPermanent(QStringLiteral("instanceof"));
}

// Defined here because the header only forward-declares ESParseNode, and destroying the node
// arena's unique_ptr arrays needs the complete type.
ESCompiler::~ESCompiler() = default;

void ESCompiler::setSource(const QString& text) {
  if (text.size() > static_cast<qsizetype>(ES_OPERAND_MAX)) {
    ES_compilerError(QStringLiteral("source text too long"));
  }
  m_source = text;
  // Points into m_source's own buffer, so m_source must not be modified or reassigned without
  // setting this again.
  m_text = reinterpret_cast<const char16_t*>(m_source.utf16());
  m_length = static_cast<I32>(m_source.size());
  m_position = 0;
  m_line = 1;
  m_newlineBefore = 0;
  // -1 means no token is held back; real codes are never negative.
  m_peekedToken = -1;
  m_peekedLine = 1;
  m_tokenLine = 1;
  m_tokenValue = 0;
}

void ESCompiler::syntaxError(const QString& message) {
  // Stored before the throw, as throwError receives only the constructor and the message.
  m_context->currentLine = static_cast<U32>(m_line);
  m_context->throwError(m_context->syntaxErrorClass->constructorObject(), message);
}

QString ESCompiler::tokenName(I32 code) {
  if (code >= 0 && code <= 127) {
    return QString(QChar(static_cast<char16_t>(code)));
  }
  // Each table is indexed by code minus the first code of its range, so entries must keep the
  // order of the codes: 142 (ES_TOK_STRICT_EQ) gives kCompound[13], "===".
  static const char* const kCompound[] = {
      "&=", "|=",  "^=",  "<<=", ">>=", ">>>=", "+=", "-=", "*=", "/=",  "%=", "||",
      "&&", "===", "!==", "==",  "!=",  "<=",   ">=", "<<", ">>", ">>>", "++", "--"};
  static const char* const kWords[] = {"this",     "typeof", "delete", "void",     "while", "for", "break",
                                       "continue", "with",   "return", "function", "var",   "if",  "else",
                                       "in",       "new",    "case",   "default",  "switch"};
  static const char* const kNodes[] = {"++",    "--",     "-",        "+",         "call",      "newcall",
                                       "forin", "forvar", "forvarin", "arrayinit", "objectinit"};
  static const char* const kReserved[] = {
      "catch",   "class",  "const", "debugger", "do",  "enum",      "export",      "extends",
      "finally", "import", "super", "throw",    "try", "try-catch", "try-finally", "try-catch-finally"};
  const char* name = nullptr;
  if (code == ES_TOK_END) {
    name = "end of input";
  } else if (code >= 129 && code <= 152) {
    name = kCompound[code - 129];
  } else if (code == ES_TOK_NUMBER) {
    name = "a number";
  } else if (code >= 154 && code <= 157) {
    static const char* const kDigits[] = {"0", "1", "2", "3"};
    name = kDigits[code - 154];
  } else if (code == ES_TOK_IDENTIFIER) {
    name = "an identifier";
  } else if (code == ES_TOK_STRING) {
    name = "a string";
  } else if (code >= 162 && code <= 180) {
    name = kWords[code - 162];
  } else if (code == 184) {
    name = "#line";
  } else if (code == 185) {
    name = "#col";
  } else if (code >= 186 && code <= 196) {
    name = kNodes[code - 186];
  } else if (code >= 199 && code <= 214) {
    name = kReserved[code - 199];
  }
  if (name) {
    return QString::fromLatin1(name);
  }
  // Codes in no range still get a printable name: 160 gives "token<160>".
  return QStringLiteral("token<%1>").arg(code);
}
