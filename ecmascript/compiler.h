// The compiler of one compilation: lexer, parser and code generator share this object. The
// lexer turns the source text into tokens, keeps the line counter that every diagnostic and
// every byte of code carries, interns identifiers and strings, and enters number literals into
// the number table of the code block being compiled.
#pragma once

#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/types.h"

class ESAtom;
class ESCode;
class ESContext;
class ESObject;
struct ESParseNode;

// Token codes. A punctuator of one character is its character code.
enum ESToken : I32 {
  ES_TOK_END = 128,
  ES_TOK_AND_ASSIGN = 129,   // &=
  ES_TOK_OR_ASSIGN = 130,    // |=
  ES_TOK_XOR_ASSIGN = 131,   // ^=
  ES_TOK_SHL_ASSIGN = 132,   // <<=
  ES_TOK_SHR_ASSIGN = 133,   // >>=
  ES_TOK_USHR_ASSIGN = 134,  // >>>=
  ES_TOK_ADD_ASSIGN = 135,   // +=
  ES_TOK_SUB_ASSIGN = 136,   // -=
  ES_TOK_MUL_ASSIGN = 137,   // *=
  ES_TOK_DIV_ASSIGN = 138,   // /=
  ES_TOK_MOD_ASSIGN = 139,   // %=
  ES_TOK_LOGOR = 140,        // ||
  ES_TOK_LOGAND = 141,       // &&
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

// How the generator reaches a name at one point of the code.
enum ESNameKind : I32 {
  ES_NAME_GLOBAL = 0,    // operand: slot of the global object's property vector
  ES_NAME_ARGUMENT = 1,  // operand: position in the variable table
  ES_NAME_LOCAL = 2,     // operand: position minus the parameter count
  ES_NAME_BY_NAME = 3,   // operand: atom index, looked up along the scope chain at run time
};

struct ESNameRef {
  ESNameKind kind = ES_NAME_GLOBAL;
  U32 operand = 0;
};

class ESCompiler {
 public:
  explicit ESCompiler(ESContext* context);
  ~ESCompiler();

  // --- whole compilations ---
  // Compiles the text given to setSource: every function body goes to the context's
  // functionCodes, the top-level block is answered and belongs to the caller. A syntax error
  // raises ESException (a SyntaxError whose line the context's sourceText must hold for it to
  // be recorded), a fault of the generator ESFatalError. One compilation per compiler.
  ESCode* compile();
  // The Function constructor's compilation: a new function object of the context.
  ESObject* compileFunction(const QString& parameters, const QString& body);

  // --- parser ---
  ESParseNode* parseStatementList(I32 terminator);
  ESParseNode* parseStatement();
  ESParseNode* parseExpression();
  ESParseNode* parseAssignment();
  // Consumes the next token, which must be the given one.
  void expect(I32 token);
  // The statement terminator rule: ; consumed, } or the end left, else a line break required.
  void endStatement();

  // --- generator ---
  // Declares a name in the current scope; unique mode renames an earlier entry of the name.
  void declareVariable(ESAtom* name, U32 flags, bool unique);
  ESNameRef resolveName(ESAtom* name);
  void genStatement(ESParseNode* node, bool valueWanted);
  void genExpression(ESParseNode* node, bool valueWanted);
  // Points every jump of the chain at target.
  void patchChain(U32 chain, U32 target);
  // A fresh compiler-made name "CG<n>" from the process-wide counter.
  static ESAtom* newTemporary();
  // The counter's next number; tests read it to predict temporary names.
  static U32 nextTemporaryNumber();

  // Nesting the parser and the generator allow before refusing a text: both recurse, and a
  // hostile text must not exhaust the native stack.
  static constexpr I32 kMaxNesting = 400;
  static constexpr I32 kMaxHeight = 1200;

  ESCompiler(const ESCompiler&) = delete;
  ESCompiler& operator=(const ESCompiler&) = delete;

  // Starts scanning a text from its beginning at line 1 with no token held back.
  void setSource(const QString& text);

  // The peeked token if there is one, else the next token of the text.
  I32 nextToken();
  // The next token without consuming it; only one token is ever held back.
  I32 peekToken();
  // The display name that messages use for a token or parse-tree node code.
  static QString tokenName(I32 code);
  // Raises a SyntaxError at the lexer's line through the context; does not return.
  [[noreturn]] void syntaxError(const QString& message);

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

  // The code block whose number table receives number literals; the parser's and the
  // generator's current block.
  ESCode* currentCode = nullptr;
  // Line of the last token consumed (a token only peeked at does not count).
  I32 tokenLine() const { return m_tokenLine; }

 private:
  // --- parser helpers (parser.cpp) ---
  ESParseNode* newNode(I32 kind, ESParseNode* a = nullptr, ESParseNode* b = nullptr, ESParseNode* c = nullptr,
                       ESParseNode* d = nullptr);
  // Fills height and side-effect flag once the children are final.
  void finishNode(ESParseNode* node);
  ESParseNode* parseStatementsUntil(const I32* terminators, int count);
  ESParseNode* parseFunctionAfterKeyword(bool isExpression, bool nameRequired);
  ESParseNode* parseVariableList();
  ESParseNode* parseFor();
  ESParseNode* parseSwitch();
  ESParseNode* parseConditional();
  ESParseNode* parseLogicalOr();
  ESParseNode* parseLogicalAnd();
  ESParseNode* parseBinary(int level);
  ESParseNode* parseUnary();
  ESParseNode* parsePostfix();
  ESParseNode* parseCallMember();
  ESParseNode* parseMember();
  // The . and [] that follow e.
  ESParseNode* parseMemberSuffixes(ESParseNode* e);
  ESParseNode* parsePrimary();
  ESParseNode* parseArguments();
  ESParseNode* parseArrayLiteral();
  ESParseNode* parseObjectLiteral();
  ESParseNode* optionalExpression();
  // An identifier usable as a name; the keyword instanceof of the full language is none.
  bool isNameToken(I32 token) const;
  ESAtom* tokenAtom() const;
  // The display name of a token for messages, naming instanceof for what it is.
  QString displayName(I32 token) const;
  ESAtom* numberName(I32 numberIndex);
  bool colonFollows() const;
  void enterNesting();

  // --- generator helpers (codegen.cpp) ---
  void generateFunction(ESParseNode* function);
  void generateFunctionList();
  void genSequence(ESParseNode* node, bool valueWanted);
  void genIf(ESParseNode* node);
  void genWhile(ESParseNode* node);
  void genDo(ESParseNode* node);
  void genFor(ESParseNode* node);
  void genForIn(ESParseNode* node);
  void genSwitch(ESParseNode* node);
  void genBreakContinue(ESParseNode* node);
  void genWith(ESParseNode* node);
  void genComma(ESParseNode* node, bool valueWanted);
  void genAssign(ESParseNode* node, bool valueWanted);
  void genCompound(ESParseNode* node, bool valueWanted);
  void genIncDec(ESParseNode* node, bool valueWanted);
  void genDelete(ESParseNode* node, bool valueWanted);
  void genObjectAndKey(ESParseNode* target, I32 line, ESParseNode* valueFirst = nullptr);
  void genCall(ESParseNode* node, bool valueWanted);
  // A node whose left link has a left link of its own: the links are followed in a loop, the
  // code before and after each one's operand emitted on the way down and on the way back.
  void genLeftChain(ESParseNode* top, bool valueWanted);
  void genBeforeLeftLink(ESParseNode* node);
  void genAfterLeftLink(ESParseNode* node);
  void genNew(ESParseNode* node, bool valueWanted);
  // Stores the value on the stack into an assignment target.
  void genStore(ESParseNode* target, I32 line);
  void genRead(const ESNameRef& ref, I32 line);
  I32 genArguments(ESParseNode* links);
  void op(U8 opcode, I32 line);
  void op1(U8 opcode, U32 operand, I32 line);
  void op2(U8 opcode, U32 first, U32 second, I32 line);
  // Emits a jump whose target is not known yet; answers the new chain head.
  U32 jumpPending(U8 opcode, I32 line);
  // Emits a jump into a node's chain.
  void jumpInto(U8 opcode, U32* chain, I32 line);
  U32 here() const;
  bool insideFunction() const { return m_currentFunction != nullptr; }
  void setActivation();
  [[noreturn]] void notAssignable();
  // Position of a name in a code block's variable table, -1 when it has none. Large tables are
  // searched through an index, so that declaring and resolving n names costs time linear in n.
  int findVariable(const ESCode* code, const ESAtom* name);

  struct EnclosingFunction {
    ESParseNode* function;
    ESCode* code;
  };
  I32 scanToken();
  I32 scanNumber(I32 start);
  // Index of a number literal in a code block's number table, entered when no entry is == to it.
  I32 addNumber(ESCode* code, double value);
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

  ESContext* m_context;

  // Lexer state.
  QString m_source;
  const char16_t* m_text = nullptr;
  I32 m_length = 0;
  I32 m_position = 0;
  I32 m_line = 1;
  I32 m_newlineBefore = 0;
  I32 m_peekedToken = -1;
  I32 m_peekedLine = 1;
  I32 m_tokenLine = 1;
  I32 m_tokenValue = 0;

  // Parser state.
  // Every node of the tree, made in blocks: one allocation per node would cost more than the node. The
  // blocks grow from a small first one: a host's one-line call text must not build a thousand nodes.
  struct NodeArena {
    std::vector<std::unique_ptr<ESParseNode[]>> blocks;
    size_t usedInLast = 0;
    size_t sizeOfLast = 0;
    void clear();
  };
  NodeArena m_nodes;
  I32 m_functionDepth = 0;                     // a return is refused at 0
  I32 m_nesting = 0;                           // recursion depth of the parse routines
  I32 m_withBodies = 0;                        // with bodies around the text being parsed
  std::vector<EnclosingFunction> m_enclosing;  // function and block current before each nested function
  ESParseNode* m_currentFunction = nullptr;
  std::vector<ESAtom*> m_labels;  // labels around the statement being parsed, in this function
  ESAtom* m_instanceofAtom = nullptr;

  // Name to position for the variable tables of more than a few entries; an index covers the
  // first `covered` entries and takes in the ones appended since at its next lookup.
  struct VariableIndex {
    std::unordered_map<const ESAtom*, U32> positions;
    size_t covered = 0;
  };
  std::unordered_map<const ESCode*, VariableIndex> m_variableIndexes;
  // The same for number tables: number to the position of its first entry.
  struct NumberIndex {
    std::unordered_map<double, I32> positions;
    size_t covered = 0;
  };
  std::unordered_map<const ESCode*, NumberIndex> m_numberIndexes;

  // Generator state.
  I32 m_pass = 1;
  I32 m_withDepth = 0;
  std::vector<ESParseNode*> m_statements;  // statements being generated, innermost last
  std::vector<ESParseNode*> m_functions;   // function nodes in the order their parsing ended
  std::vector<ESParseNode*> m_leftChain;   // nodes of the left chains being generated, outermost first
};
