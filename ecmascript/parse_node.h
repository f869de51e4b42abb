// The parse tree: one node per construct, made by the parser and walked once by the code
// generator. Nodes live in the compiler's arena and are released with it.
#pragma once

#include "ecmascript/compiler.h"
#include "ecmascript/opcodes.h"
#include "foundation/types.h"

class ESAtom;
class ESCode;

// Node kinds. Operators and leaves reuse their token codes; the rest have codes of their own.
enum ESNodeKind : I32 {
  ES_NODE_COMMA = ',',     // a, b; also argument links (a = argument, b = next) and element links
  ES_NODE_MEMBER = '.',    // a = object, b = identifier node of the name
  ES_NODE_PROPERTY = ':',  // atom = name, a = previous property, b = value
  ES_NODE_SEQUENCE = ';',  // a = earlier part, b = last statement
  ES_NODE_ASSIGN = '=',    // a = target, b = value; the compound forms use their token codes
  ES_NODE_CONDITIONAL = '?',
  ES_NODE_INDEX = '[',  // a = object, b = index
  ES_NODE_LOGOR = ES_TOK_LOGOR,
  ES_NODE_LOGAND = ES_TOK_LOGAND,
  ES_NODE_PREINC = ES_TOK_INC,
  ES_NODE_PREDEC = ES_TOK_DEC,
  ES_NODE_NUMBER = ES_TOK_NUMBER,
  ES_NODE_IDENTIFIER = ES_TOK_IDENTIFIER,
  ES_NODE_STRING = ES_TOK_STRING,
  ES_NODE_THIS = ES_TOK_THIS,
  ES_NODE_TYPEOF = ES_TOK_TYPEOF,
  ES_NODE_DELETE = ES_TOK_DELETE,
  ES_NODE_VOID = ES_TOK_VOID,
  ES_NODE_WHILE = ES_TOK_WHILE,
  ES_NODE_FOR = ES_TOK_FOR,  // a = initialiser, b = condition, c = update, d = body
  ES_NODE_BREAK = ES_TOK_BREAK,
  ES_NODE_CONTINUE = ES_TOK_CONTINUE,
  ES_NODE_WITH = ES_TOK_WITH,
  ES_NODE_RETURN = ES_TOK_RETURN,
  ES_NODE_FUNCTION = ES_TOK_FUNCTION,
  ES_NODE_IF = ES_TOK_IF,
  ES_NODE_NEW = ES_TOK_NEW,
  ES_NODE_CASE = ES_TOK_CASE,        // a = previous clause, b = test, c = statements
  ES_NODE_DEFAULT = ES_TOK_DEFAULT,  // a = previous clause, c = statements
  ES_NODE_SWITCH = ES_TOK_SWITCH,    // a = value, b = default clause, c = last clause
  ES_NODE_TRUE = ES_TOK_TRUE,
  ES_NODE_FALSE = ES_TOK_FALSE,
  ES_NODE_NULL = ES_TOK_NULL,
  ES_NODE_POSTINC = 186,
  ES_NODE_POSTDEC = 187,
  ES_NODE_NEG = 188,
  ES_NODE_POS = 189,
  ES_NODE_CALL = 190,    // a = callee, b = argument links
  ES_NODE_FORIN = 192,   // a = target, b = object, d = body
  ES_NODE_ARRAY = 195,   // a = element links
  ES_NODE_OBJECT = 196,  // a = last property
  ES_NODE_ELISION = 197,
  ES_NODE_LABEL = 198,     // atom = label, a = statement
  ES_NODE_DO = ES_TOK_DO,  // a = body, b = condition
};

// Fields ordered by size, so that the tree of a long script takes no room for padding.
struct ESParseNode {
  ESAtom* atom = nullptr;  // identifier, string, property name, label or function name
  ESParseNode* a = nullptr;
  ESParseNode* b = nullptr;
  ESParseNode* c = nullptr;
  ESParseNode* d = nullptr;
  ESParseNode* enclosingFunction = nullptr;  // function node: the function whose body holds it
  ESCode* code = nullptr;                    // function node: its code block (owned by the context)
  U32 breakChain = ES_NO_JUMP;               // newest operand field of the pending break jumps
  U32 continueChain = ES_NO_JUMP;            // continue jumps; a switch clause keeps its entry jumps here
  I32 kind = 0;
  I32 numberIndex = 0;     // number node: index in the number table of its code block
  I32 functionIndex = -1;  // function node: index in the context's functionCodes
  I32 line = 0;            // line of the last token read when the node was made

  // Filled when the children are final: what the generator's recursion and its
  // "no value wanted" rule need without walking the subtree again.
  I32 height = 1;  // nesting depth that generating this node recurses through
  bool sideEffect = false;
  bool insideWith = false;  // function node: written inside the body of a with statement
};

// The operand that the generator reaches without a frame of its own: the left operand of a
// binary or logical operator, the object of a member or index, and of a call the object its
// callee is read from (or the callee itself when it is a value); null for any other node. Texts
// that scripts generate (sums of a thousand terms, long member and call chains) lean left along
// these links, and their generation loops over them instead of recursing once per term.
inline ESParseNode* ES_leftLink(const ESParseNode* n) {
  switch (n->kind) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '&':
    case '^':
    case '|':
    case '<':
    case '>':
    case ES_TOK_LE:
    case ES_TOK_GE:
    case ES_TOK_EQ:
    case ES_TOK_NE:
    case ES_TOK_SHL:
    case ES_TOK_SHR:
    case ES_TOK_USHR:
    case ES_NODE_LOGAND:
    case ES_NODE_LOGOR:
    case ES_NODE_MEMBER:
    case ES_NODE_INDEX:
      return n->a;
    case ES_NODE_CALL:
      if (n->a->kind == ES_NODE_MEMBER || n->a->kind == ES_NODE_INDEX) {
        return n->a->a;
      }
      return n->a->kind == ES_NODE_IDENTIFIER ? nullptr : n->a;
    default:
      return nullptr;
  }
}
