// Recursive descent with one token of look-ahead over the lexer's tokens. Declarations are
// entered as they are met; the tree is generated afterwards (codegen.cpp).
#include <algorithm>
#include <memory>

#include "ecmascript/atom.h"
#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/object.h"
#include "ecmascript/parse_node.h"

namespace {

// Nesting of the parse routines: every recursion of the grammar passes through one of them.
class NestingGuard {
 public:
  // Leaves the counter alone: enterNesting has already raised it, so each use is enterNesting()
  // first and then the guard, which takes the level back on every way out, a thrown error
  // included.
  explicit NestingGuard(I32& depth) : m_depth(depth) {}
  ~NestingGuard() { --m_depth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  I32& m_depth;
};

// Binary operator levels, lowest first; -1 for a token that is no binary operator.
int binaryLevel(I32 token) {
  // parseBinary loops over these numbers from 7 down, so a new level means changing that loop's
  // bound too. || and && give -1 because they have routines of their own, and so does ES_TOK_IN,
  // which lets the expression in a for-in header stop before it.
  switch (token) {
    case '|':
      return 0;
    case '^':
      return 1;
    case '&':
      return 2;
    case ES_TOK_EQ:
    case ES_TOK_NE:
      return 3;
    case '<':
    case '>':
    case ES_TOK_LE:
    case ES_TOK_GE:
      return 4;
    case ES_TOK_SHL:
    case ES_TOK_SHR:
    case ES_TOK_USHR:
      return 5;
    case '+':
    case '-':
      return 6;
    case '*':
    case '/':
    case '%':
      return 7;
    default:
      return -1;
  }
}

bool isAssignmentToken(I32 token) {
  // The range test relies on the compound assignment tokens having consecutive codes, with
  // ES_TOK_AND_ASSIGN lowest and ES_TOK_MOD_ASSIGN highest.
  return token == '=' || (token >= ES_TOK_AND_ASSIGN && token <= ES_TOK_MOD_ASSIGN);
}

// Kinds whose generation walks their chain in a loop, so they add no recursion of their own.
bool isChainKind(I32 kind) {
  return kind == ES_NODE_SEQUENCE || kind == ES_NODE_COMMA || kind == ES_NODE_PROPERTY ||
         kind == ES_NODE_CASE || kind == ES_NODE_DEFAULT;
}

bool hasOwnSideEffect(I32 kind) {
  return isAssignmentToken(kind) || kind == ES_NODE_PREINC || kind == ES_NODE_PREDEC ||
         kind == ES_NODE_POSTINC || kind == ES_NODE_POSTDEC || kind == ES_NODE_DELETE || kind == ES_NODE_CALL;
}

}  // namespace

// --- nodes ---

void ESCompiler::NodeArena::clear() {
  // Frees every node at once, so no ESParseNode pointer may be used afterwards. Both counters go
  // back to zero with the blocks, so they never describe a block that is gone.
  blocks.clear();
  usedInLast = 0;
  sizeOfLast = 0;
}

// Takes the next free node of the arena, links its operands and computes its derived fields at
// once. The operands must therefore be complete; a node whose operands are set later needs another
// finishNode call, as a function node gets.
ESParseNode* ESCompiler::newNode(I32 kind, ESParseNode* a, ESParseNode* b, ESParseNode* c, ESParseNode* d) {
  constexpr size_t kFirstBlock = 16;
  constexpr size_t kLargestBlock = 1024;
  // Blocks hold 16, 32, 64 and so on up to 1024 nodes. A full block is never enlarged but followed
  // by a new one, so pointers to nodes already handed out stay valid.
  if (m_nodes.blocks.empty() || m_nodes.usedInLast == m_nodes.sizeOfLast) {
    const size_t size =
        m_nodes.blocks.empty() ? kFirstBlock : std::min(m_nodes.sizeOfLast * 2, kLargestBlock);
    m_nodes.blocks.push_back(std::make_unique<ESParseNode[]>(size));
    m_nodes.sizeOfLast = size;
    m_nodes.usedInLast = 0;
  }
  ESParseNode* n = &m_nodes.blocks.back()[m_nodes.usedInLast++];
  n->kind = kind;
  n->a = a;
  n->b = b;
  n->c = c;
  n->d = d;
  n->line = m_tokenLine;
  finishNode(n);
  return n;
}

// Derives height and sideEffect from the direct children alone, which works because the tree is
// built from the bottom up. Null operands are skipped; a leaf gets height 1.
void ESCompiler::finishNode(ESParseNode* n) {
  I32 height = 0;
  bool effect = hasOwnSideEffect(n->kind);
  for (const ESParseNode* child : {n->a, n->b, n->c, n->d}) {
    if (child) {
      height = std::max(height, child->height);
      effect = effect || child->sideEffect;
    }
  }
  if (n->kind == ES_NODE_FUNCTION) {
    height = 0;  // the body is generated on its own, not inside the expression
  }
  // A chain link takes the height of its tallest part, so a script of ten thousand plain
  // statements is no deeper than its deepest statement. Other nodes add one level.
  n->height = isChainKind(n->kind) ? std::max(height, 1) : height + 1;
  n->sideEffect = effect;
  // A left link whose node has one itself is generated in the same frame as this node (see
  // ESCompiler::genLeftChain): only the other operands cost a level.
  if (const ESParseNode* link = n->a ? ES_leftLink(n) : nullptr) {
    // In a + b + c the inner sum has height 2. It has a left link itself, so the outer sum starts
    // from that 2 and compares it with c's 1 + 1: the height stays 2 however many terms follow.
    if (ES_leftLink(link)) {
      I32 h = link->height;
      auto other = [&h, link](const ESParseNode* c) {
        if (c && c != link) {
          h = std::max(h, c->height + 1);
        }
      };
      // For a method call such as a.b.c(x) the link is a.b, two steps down, so the member node
      // between is passed over and only its name or key and the arguments are counted.
      if (n->kind == ES_NODE_CALL && n->a != link) {
        other(n->a->b);  // the callee's name or key
        other(n->b);
      } else {
        other(n->a);
        other(n->b);
        other(n->c);
        other(n->d);
      }
      n->height = h;
    }
  }
  // Tested as each node is made, so a tree too deep for the generator's recursion is refused
  // during parsing, before any of it is generated.
  if (n->height > kMaxHeight) {
    syntaxError(QStringLiteral("nesting too deep"));
  }
}

void ESCompiler::enterNesting() {
  // Counts the parser's own recursion, which the height of finished nodes can't bound: the
  // routines descend before any node exists.
  if (++m_nesting > kMaxNesting) {
    syntaxError(QStringLiteral("nesting too deep"));
  }
}

bool ESCompiler::isNameToken(I32 token) const {
  // The lexer delivers instanceof as an identifier token; it is told apart here by its atom and
  // refused as a name. The test reads m_tokenValue, so it holds only for the token read or peeked
  // last.
  return token == ES_TOK_IDENTIFIER && m_tokenValue != m_instanceofAtom->index();
}

// Valid only while the identifier or string token is the latest one. Peeking the next token
// replaces m_tokenValue, so callers fetch the atom before they look further.
ESAtom* ESCompiler::tokenAtom() const { return ESAtom::atIndex(m_tokenValue); }

QString ESCompiler::displayName(I32 token) const {
  if (token == ES_TOK_IDENTIFIER && m_tokenValue == m_instanceofAtom->index()) {
    return m_instanceofAtom->text();
  }
  return tokenName(token);
}

// Gives the property name for a number literal, so that a[7] and {7: x} use the same atom as the
// text "7". The index refers to the table of currentCode, the function being parsed.
ESAtom* ESCompiler::numberName(I32 numberIndex) {
  if (!currentCode || numberIndex < 0 || static_cast<size_t>(numberIndex) >= currentCode->numbers.size()) {
    ES_compilerError(QStringLiteral("number index out of range"));
  }
  const double value = currentCode->numbers[static_cast<size_t>(numberIndex)];
  // The range is tested before the cast to int, which would be undefined for huge values; NaN
  // fails the first comparison. So 7 takes the index path, while 1.5 and 100 are converted to text
  // and interned.
  if (value >= 0 && value <= 99 && value == static_cast<double>(static_cast<int>(value))) {
    return ESAtom::forIndex(static_cast<U32>(value));
  }
  return ESAtom::intern(m_context->toString(ESValue::number(value)));
}

// Decided on the raw text after a peeked identifier: blanks, TAB, VT and FF may stand between
// the identifier and the colon, a line break may not.
bool ESCompiler::colonFollows() const {
  for (I32 pos = m_position;; ++pos) {
    const char16_t c = rawChar(pos);
    if (c == ' ' || c == 9 || c == 11 || c == 12) continue;
    return c == ':';
  }
}

void ESCompiler::expect(I32 token) {
  // The token is consumed even when it is the wrong one, so that displayName can describe it from
  // the current token value.
  const I32 t = nextToken();
  if (t != token) {
    syntaxError(QStringLiteral("expected ") + tokenName(token) + QStringLiteral(" found ") + displayName(t));
  }
}

// Ends a statement by a semicolon, which is consumed, or by a closing brace, the end of the text
// or a line break before the next token, which are left for the caller.
void ESCompiler::endStatement() {
  const I32 t = peekToken();
  if (t == ';') {
    nextToken();
    return;
  }
  if (t == '}' || t == ES_TOK_END || newlineBefore()) {
    return;
  }
  syntaxError(QStringLiteral("expected ; found ") + displayName(t));
}

// --- statements ---

ESParseNode* ESCompiler::parseStatementList(I32 terminator) { return parseStatementsUntil(&terminator, 1); }

// Parses up to one of the terminators or the end of the text and consumes neither, so the caller's
// expect reports a missing brace. The result is a node even for an empty list.
ESParseNode* ESCompiler::parseStatementsUntil(const I32* terminators, int count) {
  ESParseNode* hoisted = nullptr;
  bool anyHoisted = false;
  ESParseNode* chain = nullptr;
  bool anyStatement = false;
  // Function declarations are gathered in a chain of their own, which the final node places before
  // the other statements: in f(); function f() {} the assignment of f comes first.
  for (;;) {
    const I32 t = peekToken();
    if (t == ES_TOK_END || std::find(terminators, terminators + count, t) != terminators + count) {
      break;
    }
    if (t == ES_TOK_FUNCTION) {
      nextToken();
      ESParseNode* declaration = parseFunctionAfterKeyword(false, true);
      hoisted = anyHoisted ? newNode(ES_NODE_SEQUENCE, hoisted, declaration) : declaration;
      anyHoisted = true;
      continue;
    }
    ESParseNode* statement = parseStatement();
    // The flag can't be replaced by a null test on chain, since an empty statement is itself a
    // null node.
    chain = anyStatement ? newNode(ES_NODE_SEQUENCE, chain, statement) : statement;
    anyStatement = true;
  }
  return newNode(ES_NODE_SEQUENCE, hoisted, chain);
}

ESParseNode* ESCompiler::parseStatement() {
  enterNesting();
  NestingGuard guard(m_nesting);
  const I32 t = peekToken();
  switch (t) {
    case ES_TOK_WITH: {
      nextToken();
      expect('(');
      ESParseNode* object = parseExpression();
      expect(')');
      // Raised for the body only: a function written in the object expression is not inside the
      // with, one written in the body is. The count is restored on an error too.
      ++m_withBodies;
      ESParseNode* body = nullptr;
      try {
        body = parseStatement();
      } catch (...) {
        --m_withBodies;
        throw;
      }
      --m_withBodies;
      return newNode(ES_NODE_WITH, object, body);
    }
    case ES_TOK_BREAK:
    case ES_TOK_CONTINUE: {
      nextToken();
      ESAtom* label = nullptr;
      if (isNameToken(peekToken())) {
        nextToken();
        label = tokenAtom();
      }
      endStatement();
      ESParseNode* n = newNode(t);
      n->atom = label;
      return n;
    }
    case ES_TOK_FOR:
      return parseFor();
    case ';':
      nextToken();
      // An empty statement has no node. Every construct that takes a statement must accept null
      // for it, as in while (x);
      return nullptr;
    case '{': {
      nextToken();
      ESParseNode* list = parseStatementList('}');
      expect('}');
      return list;
    }
    case ES_TOK_WHILE: {
      nextToken();
      expect('(');
      ESParseNode* condition = parseExpression();
      expect(')');
      ESParseNode* body = parseStatement();
      return newNode(ES_NODE_WHILE, condition, body);
    }
    case ES_TOK_IDENTIFIER:
      // The name is still only peeked here, so when no colon follows nothing has been consumed and
      // the token starts an ordinary expression statement.
      if (isNameToken(t) && colonFollows()) {
        nextToken();
        ESAtom* label = tokenAtom();
        expect(':');
        // Two labels of one name around a statement leave a break ambiguous.
        if (std::find(m_labels.begin(), m_labels.end(), label) != m_labels.end()) {
          syntaxError(QStringLiteral("duplicate label ") + label->text());
        }
        // m_labels holds just the labels around the current statement. Popping after the body lets
        // two statements in sequence use the same label, while nested ones may not.
        m_labels.push_back(label);
        ESParseNode* statement = parseStatement();
        m_labels.pop_back();
        ESParseNode* n = newNode(ES_NODE_LABEL, statement);
        n->atom = label;
        return n;
      }
      break;
    case ES_TOK_SWITCH:
      return parseSwitch();
    case ES_TOK_DO: {
      nextToken();
      // The body must stand in braces, unlike that of while or for. No statement end is demanded
      // after the condition; a semicolon there is parsed as an empty statement of its own.
      expect('{');
      ESParseNode* body = parseStatementList('}');
      expect('}');
      expect(ES_TOK_WHILE);
      expect('(');
      ESParseNode* condition = parseExpression();
      expect(')');
      return newNode(ES_NODE_DO, body, condition);
    }
    case ES_TOK_IF: {
      nextToken();
      expect('(');
      ESParseNode* condition = parseExpression();
      expect(')');
      ESParseNode* thenPart = parseStatement();
      ESParseNode* elsePart = nullptr;
      // The innermost if looks for else first, so in if (a) if (b) x; else y; the else belongs to
      // if (b).
      if (peekToken() == ES_TOK_ELSE) {
        nextToken();
        elsePart = parseStatement();
      }
      return newNode(ES_NODE_IF, condition, thenPart, elsePart);
    }
    case ES_TOK_RETURN: {
      nextToken();
      if (m_functionDepth == 0) {
        syntaxError(QStringLiteral("return not in a function"));
      }
      ESParseNode* value = nullptr;
      const I32 next = peekToken();
      // A line break after return ends the statement: return, newline, x gives a return without a
      // value followed by the statement x.
      if (next != ';' && next != '}' && !newlineBefore()) {
        value = parseExpression();
      }
      endStatement();
      return newNode(ES_NODE_RETURN, value);
    }
    case ES_TOK_VAR: {
      nextToken();
      ESParseNode* list = parseVariableList();
      endStatement();
      return list;
    }
    case ES_TOK_FUNCTION:
      // Where a statement is expected a function reads as a declaration does: named, and ended
      // by its }. It is stored when the statement runs.
      nextToken();
      return parseFunctionAfterKeyword(true, true);
    default:
      break;
  }
  ESParseNode* expression = parseExpression();
  endStatement();
  return expression;
}

// Declares each name as it is met and returns the initialisers as assignments. A name without one
// stays a bare identifier node, which for-in needs as its target.
ESParseNode* ESCompiler::parseVariableList() {
  std::vector<ESParseNode*> items;
  for (;;) {
    const I32 t = nextToken();
    if (!isNameToken(t)) {
      syntaxError(QStringLiteral("expected an identifier found ") + displayName(t));
    }
    ESAtom* name = tokenAtom();
    declareVariable(name, ES_DONT_ENUM | ES_DONT_DELETE, false);
    ESParseNode* identifier = newNode(ES_NODE_IDENTIFIER);
    identifier->atom = name;
    ESParseNode* item = identifier;
    if (peekToken() == '=') {
      nextToken();
      ESParseNode* value = parseAssignment();
      item = newNode(ES_NODE_ASSIGN, identifier, value);
    }
    items.push_back(item);
    if (peekToken() != ',') {
      break;
    }
    nextToken();
  }
  // Links from the back, so var x, y = 1, z becomes (x, (y = 1, z)). A single item is returned
  // without a comma node, which is how parseFor tells one variable from several.
  ESParseNode* list = items.back();
  for (size_t i = items.size() - 1; i-- > 0;) {
    list = newNode(ES_NODE_COMMA, items[i], list);
  }
  return list;
}

// Returns null, consuming nothing, when a part of the for header is empty; the caller then expects
// the delimiter that ended it.
ESParseNode* ESCompiler::optionalExpression() {
  const I32 t = peekToken();
  return t == ';' || t == ')' ? nullptr : parseExpression();
}

ESParseNode* ESCompiler::parseFor() {
  nextToken();
  expect('(');
  ESParseNode* init;
  if (peekToken() == ES_TOK_VAR) {
    nextToken();
    init = parseVariableList();
    if (peekToken() == ES_TOK_IN && init->kind == ES_NODE_COMMA) {
      syntaxError(QStringLiteral("too many variables in for-in expression"));
    }
  } else {
    init = optionalExpression();
  }
  // The initialiser stops before in, since binaryLevel gives it no level. It can't be null here,
  // because an empty initialiser leaves ; or ) as the next token.
  if (peekToken() == ES_TOK_IN) {
    nextToken();
    ESParseNode* object = parseExpression();
    expect(')');
    ESParseNode* body = parseStatement();
    // The unused third operand keeps the body in d, the same place as in an ordinary for.
    return newNode(ES_NODE_FORIN, init, object, nullptr, body);
  }
  expect(';');
  ESParseNode* condition = optionalExpression();
  expect(';');
  ESParseNode* update = optionalExpression();
  expect(')');
  ESParseNode* body = parseStatement();
  return newNode(ES_NODE_FOR, init, condition, update, body);
}

ESParseNode* ESCompiler::parseSwitch() {
  nextToken();
  expect('(');
  ESParseNode* value = parseExpression();
  expect(')');
  expect('{');
  // A clause's statements run up to the next clause or the closing brace without consuming it. At
  // the end of the text they stop too, and the loop then reports the error in its last branch.
  static const I32 kClauseEnd[] = {ES_TOK_CASE, ES_TOK_DEFAULT, '}'};
  ESParseNode* last = nullptr;
  ESParseNode* defaultClause = nullptr;
  for (;;) {
    const I32 t = peekToken();
    if (t == '}') {
      break;
    }
    if (t == ES_TOK_CASE) {
      nextToken();
      ESParseNode* test = parseExpression();
      expect(':');
      ESParseNode* statements = parseStatementsUntil(kClauseEnd, 3);
      last = newNode(ES_NODE_CASE, last, test, statements);
    } else if (t == ES_TOK_DEFAULT) {
      nextToken();
      if (defaultClause) {
        syntaxError(QStringLiteral("default case already defined"));
      }
      expect(':');
      ESParseNode* statements = parseStatementsUntil(kClauseEnd, 3);
      last = newNode(ES_NODE_DEFAULT, last, nullptr, statements);
      // The default clause keeps its place in the chain of clauses, where falling through needs
      // it, and is also noted apart, so that a second one is detected.
      defaultClause = last;
    } else {
      syntaxError(QStringLiteral("expected 'case' or 'default' but found '") + displayName(t) +
                  QLatin1Char('\''));
    }
  }
  expect('}');
  return newNode(ES_NODE_SWITCH, value, defaultClause, last);
}

// --- functions ---

ESParseNode* ESCompiler::parseFunctionAfterKeyword(bool isExpression, bool nameRequired) {
  // Parses everything after the word function. A nameless function yields its function node; a
  // named one, even inside an expression, yields an assignment of that node to the name.
  enterNesting();
  NestingGuard guard(m_nesting);
  ESAtom* name = nullptr;
  const I32 t = peekToken();
  if (isNameToken(t)) {
    nextToken();
    name = tokenAtom();
  } else if (nameRequired || !isExpression) {
    nextToken();
    syntaxError(QStringLiteral("expected an identifier found ") + displayName(t));
  }
  if (name) {
    // Done before the parser's state changes to the new function, so the name is declared while
    // the enclosing code is current; the parameters below are declared after the change.
    declareVariable(name, 0, true);
  }
  expect('(');

  // The unique_ptr frees the block if the push_back throws. It lets go only once the context's
  // list holds the pointer, so there is no moment without an owner and none with two.
  std::unique_ptr<ESCode> owned(new ESCode);
  m_context->functionCodes.push_back(owned.get());
  ESCode* code = owned.release();  // the context owns it from here on
  ESParseNode* function = newNode(ES_NODE_FUNCTION);
  function->atom = name;
  function->code = code;
  // Must be taken now: functions nested in the body append to the same list, after which the last
  // index would be theirs.
  function->functionIndex = static_cast<I32>(m_context->functionCodes.size() - 1);
  function->enclosingFunction = m_currentFunction;
  function->insideWith = m_withBodies > 0 || (m_currentFunction && m_currentFunction->insideWith);
  // Saves the outer function and code block as a pair, so that numbers, names and parameters
  // parsed from here on go with the new function until the pair is restored after the body.
  m_enclosing.push_back({m_currentFunction, currentCode});
  m_currentFunction = function;
  currentCode = code;
  std::vector<ESAtom*> outerLabels;
  // Labels don't reach into a function body. The body starts with an empty list and may reuse a
  // label name of the statement around it.
  outerLabels.swap(m_labels);

  if (peekToken() != ')') {
    for (;;) {
      const I32 p = nextToken();
      if (!isNameToken(p)) {
        syntaxError(QStringLiteral("expected an identifier found ") + displayName(p));
      }
      declareVariable(tokenAtom(), ES_DONT_DELETE | ES_PARAMETER, true);
      if (peekToken() != ',') {
        break;
      }
      nextToken();
    }
  }
  expect(')');
  expect('{');
  ++m_functionDepth;
  function->a = parseStatementList('}');
  expect('}');
  --m_functionDepth;
  // The node was finished without a body when it was made, so its derived fields are computed
  // again now that the body is attached.
  finishNode(function);

  m_labels.swap(outerLabels);
  m_currentFunction = m_enclosing.back().function;
  currentCode = m_enclosing.back().code;
  m_enclosing.pop_back();
  // Appended after the body has been parsed, so nested functions stand in the list before the one
  // that holds them.
  m_functions.push_back(function);

  if (!name) {
    return function;
  }
  ESParseNode* target = newNode(ES_NODE_IDENTIFIER);
  target->atom = name;
  return newNode(ES_NODE_ASSIGN, target, function);
}

// --- expressions ---

ESParseNode* ESCompiler::parseExpression() {
  ESParseNode* e = parseAssignment();
  while (peekToken() == ',') {
    nextToken();
    ESParseNode* right = parseAssignment();
    // Grows to the left, (a, b), c, whereas argument links grow to the right.
    e = newNode(ES_NODE_COMMA, e, right);
  }
  return e;
}

ESParseNode* ESCompiler::parseAssignment() {
  enterNesting();
  NestingGuard guard(m_nesting);
  ESParseNode* left = parseConditional();
  const I32 t = peekToken();
  if (!isAssignmentToken(t)) {
    return left;
  }
  nextToken();
  // Recursing on the right makes assignment group from the right: a = b = c is a = (b = c).
  ESParseNode* right = parseAssignment();
  return newNode(t, left, right);
}

ESParseNode* ESCompiler::parseConditional() {
  ESParseNode* condition = parseLogicalOr();
  if (peekToken() != '?') {
    return condition;
  }
  nextToken();
  // Both branches take a full assignment, so a ? b : c ? d : e reads as a ? b : (c ? d : e), and
  // each further level is counted by parseAssignment's guard.
  ESParseNode* thenPart = parseAssignment();
  expect(':');
  ESParseNode* elsePart = parseAssignment();
  return newNode(ES_NODE_CONDITIONAL, condition, thenPart, elsePart);
}

ESParseNode* ESCompiler::parseLogicalOr() {
  ESParseNode* left = parseLogicalAnd();
  while (peekToken() == ES_TOK_LOGOR) {
    nextToken();
    ESParseNode* right = parseLogicalAnd();
    left = newNode(ES_NODE_LOGOR, left, right);
  }
  return left;
}

ESParseNode* ESCompiler::parseLogicalAnd() {
  ESParseNode* left = parseBinary(0);
  while (peekToken() == ES_TOK_LOGAND) {
    nextToken();
    ESParseNode* right = parseBinary(0);
    left = newNode(ES_NODE_LOGAND, left, right);
  }
  return left;
}

// Parses operators of the given level and higher. For 1 + 2 * 3 the loop finds + at level 6; the
// right operand, parsed from level 7, takes 2 * 3 whole, giving 1 + (2 * 3).
ESParseNode* ESCompiler::parseBinary(int level) {
  ESParseNode* left = parseUnary();
  for (int l = 7; l >= level; --l) {
    for (;;) {
      const I32 t = peekToken();
      if (binaryLevel(t) != l) {
        break;
      }
      nextToken();
      // Starting the right operand one level higher makes equal operators group from the left: a -
      // b - c is (a - b) - c. The level rises with each call and 8 allows a unary operand only, so
      // this recursion needs no guard.
      ESParseNode* right = parseBinary(l + 1);
      left = newNode(t, left, right);
    }
  }
  return left;
}

ESParseNode* ESCompiler::parseUnary() {
  I32 kind;
  switch (peekToken()) {
    case ES_TOK_DELETE:
      kind = ES_NODE_DELETE;
      break;
    case ES_TOK_VOID:
      kind = ES_NODE_VOID;
      break;
    case ES_TOK_TYPEOF:
      kind = ES_NODE_TYPEOF;
      break;
    case ES_TOK_INC:
      kind = ES_NODE_PREINC;
      break;
    case ES_TOK_DEC:
      kind = ES_NODE_PREDEC;
      break;
    case '+':
      kind = ES_NODE_POS;
      break;
    case '-':
      kind = ES_NODE_NEG;
      break;
    case '~':
      kind = '~';
      break;
    case '!':
      kind = '!';
      break;
    default:
      return parsePostfix();
  }
  // Reached only for a prefix operator, so plain operands cost no nesting level; a long run such
  // as - - - x is bounded here.
  enterNesting();
  NestingGuard guard(m_nesting);
  nextToken();
  ESParseNode* operand = parseUnary();
  return newNode(kind, operand);
}

ESParseNode* ESCompiler::parsePostfix() {
  ESParseNode* e = parseCallMember();
  const I32 t = peekToken();
  // After a line break ++ or -- is left alone, to begin the next statement as a prefix operator.
  if ((t == ES_TOK_INC || t == ES_TOK_DEC) && !newlineBefore()) {
    nextToken();
    return newNode(t == ES_TOK_INC ? ES_NODE_POSTINC : ES_NODE_POSTDEC, e);
  }
  return e;
}

ESParseNode* ESCompiler::parseCallMember() {
  ESParseNode* e = parseMember();
  while (peekToken() == '(') {
    nextToken();
    ESParseNode* arguments = parseArguments();
    // The suffixes after each call are taken before the next list is looked for, so f(1).g(2)
    // becomes a call of the member g of the first call's result.
    e = parseMemberSuffixes(newNode(ES_NODE_CALL, e, arguments));
  }
  return e;
}

// A new with an argument list binds the member expression before the list, and what follows the
// list applies to the object made: new A(1).x is (new A(1)).x. A new without a list takes the
// whole member expression (new a.b is new (a.b)).
ESParseNode* ESCompiler::parseMember() {
  if (peekToken() == ES_TOK_NEW) {
    enterNesting();
    NestingGuard guard(m_nesting);
    nextToken();
    ESParseNode* constructor = parseMember();
    if (peekToken() != '(') {
      // Without a list the operand is the constructor itself; with one, below, it is a call node
      // holding constructor and arguments. The generator can tell new A from new A() by that.
      return newNode(ES_NODE_NEW, constructor);
    }
    nextToken();
    ESParseNode* arguments = parseArguments();
    return parseMemberSuffixes(newNode(ES_NODE_NEW, newNode(ES_NODE_CALL, constructor, arguments)));
  }
  return parseMemberSuffixes(parsePrimary());
}

ESParseNode* ESCompiler::parseMemberSuffixes(ESParseNode* e) {
  for (;;) {
    const I32 t = peekToken();
    if (t == '.') {
      nextToken();
      const I32 n = nextToken();
      // Compares the token code instead of using isNameToken, so x.instanceof is accepted as a
      // property name.
      if (n != ES_TOK_IDENTIFIER) {
        syntaxError(QStringLiteral("expected an identifier found ") + displayName(n));
      }
      ESParseNode* name = newNode(ES_NODE_IDENTIFIER);
      name->atom = tokenAtom();
      e = newNode(ES_NODE_MEMBER, e, name);
    } else if (t == '[') {
      nextToken();
      ESParseNode* index = parseExpression();
      expect(']');
      // A literal key names the member at compile time.
      if (index->kind == ES_NODE_STRING) {
        index->kind = ES_NODE_IDENTIFIER;
        e = newNode(ES_NODE_MEMBER, e, index);
      } else if (index->kind == ES_NODE_NUMBER) {
        index->kind = ES_NODE_IDENTIFIER;
        index->atom = numberName(index->numberIndex);
        e = newNode(ES_NODE_MEMBER, e, index);
      } else {
        e = newNode(ES_NODE_INDEX, e, index);
      }
    } else {
      return e;
    }
  }
}

ESParseNode* ESCompiler::parseArguments() {
  std::vector<ESParseNode*> arguments;
  if (peekToken() == ')') {
    nextToken();
    return nullptr;
  }
  for (;;) {
    // Each argument is one assignment expression; parseExpression would swallow the separating
    // commas.
    arguments.push_back(parseAssignment());
    const I32 t = nextToken();
    if (t == ')') {
      break;
    }
    if (t != ',') {
      syntaxError(QStringLiteral("expected , found ") + displayName(t));
    }
  }
  ESParseNode* links = nullptr;
  // Built from the back, so f(x, y) gets (x, (y, null)) and the first link is the first argument.
  // A single argument has a link too; only an empty list gives null.
  for (size_t i = arguments.size(); i-- > 0;) {
    links = newNode(ES_NODE_COMMA, arguments[i], links);
  }
  return links;
}

ESParseNode* ESCompiler::parsePrimary() {
  const I32 t = nextToken();
  switch (t) {
    case '(': {
      ESParseNode* e = parseExpression();
      expect(')');
      return e;
    }
    case '[':
      return parseArrayLiteral();
    case '{':
      return parseObjectLiteral();
    case ES_TOK_NUMBER: {
      const I32 index = m_tokenValue;
      ESParseNode* n = newNode(ES_NODE_NUMBER);
      n->numberIndex = index;
      return n;
    }
    case ES_TOK_IDENTIFIER:
    case ES_TOK_STRING: {
      // A stray instanceof falls through to the error below; it can't begin an expression.
      if (t == ES_TOK_IDENTIFIER && !isNameToken(t)) {
        break;
      }
      ESAtom* atom = tokenAtom();
      ESParseNode* n = newNode(t);
      n->atom = atom;
      return n;
    }
    case ES_TOK_THIS:
    case ES_TOK_TRUE:
    case ES_TOK_FALSE:
    case ES_TOK_NULL:
      return newNode(t);
    case ES_TOK_FUNCTION:
      return parseFunctionAfterKeyword(true, false);
    default:
      break;
  }
  syntaxError(QStringLiteral("expected an expression, found ") + displayName(t));
}

// Links elements the opposite way from arguments: a holds the earlier links, b the element. The
// two flags tell a comma that ends an element from one that stands for a missing element.
ESParseNode* ESCompiler::parseArrayLiteral() {
  ESParseNode* links = nullptr;
  bool afterElement = false;
  bool afterComma = false;
  for (;;) {
    const I32 t = peekToken();
    if (t == ']') {
      nextToken();
      // A comma just before the bracket adds an elision: [1,] gets two links and [,] gets two
      // elisions, one for the comma and one here.
      if (afterComma) {
        links = newNode(ES_NODE_COMMA, links, newNode(ES_NODE_ELISION));
      }
      break;
    }
    if (t == ',') {
      nextToken();
      // In [1,,2] the first comma only ends the 1 and the second finds no element before it, so an
      // elision is added, making three links.
      if (!afterElement) {
        links = newNode(ES_NODE_COMMA, links, newNode(ES_NODE_ELISION));
      }
      afterElement = false;
      afterComma = true;
      continue;
    }
    if (afterElement) {
      nextToken();
      syntaxError(QStringLiteral("']' or ',' expected, found ") + displayName(t));
    }
    ESParseNode* element = parseAssignment();
    links = newNode(ES_NODE_COMMA, links, element);
    afterElement = true;
    afterComma = false;
  }
  return newNode(ES_NODE_ARRAY, links);
}

// Links the properties backwards, each to the one before, and returns the last. Repeated names are
// all kept, in the order written.
ESParseNode* ESCompiler::parseObjectLiteral() {
  ESParseNode* last = nullptr;
  if (peekToken() == '}') {
    nextToken();
    return newNode(ES_NODE_OBJECT);
  }
  for (;;) {
    const I32 t = nextToken();
    ESAtom* name;
    if (t == ES_TOK_IDENTIFIER || t == ES_TOK_STRING) {
      name = tokenAtom();
    } else if (t == ES_TOK_NUMBER) {
      name = numberName(m_tokenValue);
    } else {
      syntaxError(QStringLiteral("number, string, or identifier expected in object initialiser"));
    }
    expect(':');
    ESParseNode* value = parseAssignment();
    last = newNode(ES_NODE_PROPERTY, last, value);
    last->atom = name;
    if (peekToken() == ',') {
      nextToken();
      // One comma may precede the closing brace, as in {a: 1,}; it adds no property.
      if (peekToken() == '}') {
        nextToken();
        break;
      }
      continue;
    }
    expect('}');
    break;
  }
  return newNode(ES_NODE_OBJECT, last);
}
