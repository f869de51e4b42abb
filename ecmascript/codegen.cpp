// The code generator: parse tree to code blocks, and the compile-time decision of how every
// name is reached (global slot, frame slot, activation slot or by name).
#include <algorithm>
#include <memory>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/object.h"
#include "ecmascript/opcodes.h"
#include "ecmascript/parse_node.h"

namespace {

U32 g_temporaryCounter = 0;  // process-wide and never reset: temporaries stay unique per run

bool isLoop(const ESParseNode* n) {
  return n->kind == ES_NODE_WHILE || n->kind == ES_NODE_FOR || n->kind == ES_NODE_FORIN ||
         n->kind == ES_NODE_DO;
}

// The operator of a compound assignment; its member form is the next opcode.
U8 compoundOpcode(I32 kind) {
  switch (kind) {
    case ES_TOK_AND_ASSIGN:
      return ES_OP_BITAND;
    case ES_TOK_OR_ASSIGN:
      return ES_OP_BITOR;
    case ES_TOK_XOR_ASSIGN:
      return ES_OP_BITXOR;
    case ES_TOK_SHL_ASSIGN:
      return ES_OP_SHL;
    case ES_TOK_SHR_ASSIGN:
      return ES_OP_SHR;
    case ES_TOK_USHR_ASSIGN:
      return ES_OP_USHR;
    case ES_TOK_ADD_ASSIGN:
      return ES_OP_ADD;
    case ES_TOK_SUB_ASSIGN:
      return ES_OP_SUB;
    case ES_TOK_MUL_ASSIGN:
      return ES_OP_MUL;
    case ES_TOK_DIV_ASSIGN:
      return ES_OP_DIV;
    default:
      return ES_OP_MOD;
  }
}

// Opcode of a binary operator node, 0 for a kind that is none.
U8 binaryOpcode(I32 kind) {
  switch (kind) {
    case '+':
      return ES_OP_ADD;
    case '-':
      return ES_OP_SUB;
    case '*':
      return ES_OP_MUL;
    case '/':
      return ES_OP_DIV;
    case '%':
      return ES_OP_MOD;
    case '&':
      return ES_OP_BITAND;
    case '^':
      return ES_OP_BITXOR;
    case '|':
      return ES_OP_BITOR;
    case ES_TOK_SHL:
      return ES_OP_SHL;
    case ES_TOK_SHR:
      return ES_OP_SHR;
    case ES_TOK_USHR:
      return ES_OP_USHR;
    case ES_TOK_EQ:
      return ES_OP_EQ;
    case ES_TOK_NE:
      return ES_OP_NE;
    case '<':
      return ES_OP_LT;
    case ES_TOK_LE:
      return ES_OP_LE;
    default:
      return 0;
  }
}

// Opcodes of one name kind: read, write, call, increment, decrement; index 1 of each pair is
// the activation-mode form.
struct NameOpcodes {
  U8 read[2], write[2], call[2], inc[2], dec[2];
};

const NameOpcodes& nameOpcodes(ESNameKind kind) {
  static const NameOpcodes kGlobal = {{ES_OP_GETG, ES_OP_GETG},
                                      {ES_OP_PUTG, ES_OP_PUTG},
                                      {ES_OP_CALLG, ES_OP_CALLG},
                                      {ES_OP_INCG, ES_OP_INCG},
                                      {ES_OP_DECG, ES_OP_DECG}};
  static const NameOpcodes kArgument = {{ES_OP_GETA, ES_OP_GETAM},
                                        {ES_OP_PUTA, ES_OP_PUTAM},
                                        {ES_OP_CALLA, ES_OP_CALLAM},
                                        {ES_OP_INCA, ES_OP_INCM},
                                        {ES_OP_DECA, ES_OP_DECAM}};
  static const NameOpcodes kLocal = {{ES_OP_GETL, ES_OP_GETLM},
                                     {ES_OP_PUTL, ES_OP_PUTLM},
                                     {ES_OP_CALLL, ES_OP_CALLLM},
                                     {ES_OP_INCL, ES_OP_INCLM},
                                     {ES_OP_DECL, ES_OP_DECLM}};
  static const NameOpcodes kByName = {
      {ES_OP_GETW, ES_OP_GETW}, {ES_OP_PUTW, ES_OP_PUTW}, {ES_OP_CALLW, ES_OP_CALLW}, {0, 0}, {0, 0}};
  switch (kind) {
    case ES_NAME_ARGUMENT:
      return kArgument;
    case ES_NAME_LOCAL:
      return kLocal;
    case ES_NAME_BY_NAME:
      return kByName;
    default:
      return kGlobal;
  }
}

}  // namespace

// --- emission ---

void ESCompiler::op(U8 opcode, I32 line) { currentCode->emitByte(opcode, line); }

void ESCompiler::op1(U8 opcode, U32 operand, I32 line) {
  currentCode->emitByte(opcode, line);
  currentCode->emitOperand(operand, line);
}

void ESCompiler::op2(U8 opcode, U32 first, U32 second, I32 line) {
  currentCode->emitByte(opcode, line);
  currentCode->emitOperand(first, line);
  currentCode->emitOperand(second, line);
}

U32 ESCompiler::here() const { return static_cast<U32>(currentCode->length()); }

U32 ESCompiler::jumpPending(U8 opcode, I32 line) {
  op(opcode, line);
  const U32 field = here();
  currentCode->emitOperand(ES_NO_JUMP, line);
  return field;
}

void ESCompiler::jumpInto(U8 opcode, U32* chain, I32 line) {
  op(opcode, line);
  const U32 field = here();
  currentCode->emitOperand(*chain, line);
  *chain = field;
}

void ESCompiler::patchChain(U32 chain, U32 target) {
  // Each link is an operand field of an earlier jump, so a sound chain is shorter than the block.
  for (I32 links = 0; chain != ES_NO_JUMP; ++links) {
    if (chain > ES_OPERAND_MAX || !currentCode->hasOperandAt(static_cast<I32>(chain)) ||
        links > currentCode->length()) {
      ES_compilerError(QStringLiteral("patch constant too large"));
    }
    const U32 next = currentCode->operandAt(static_cast<I32>(chain));
    currentCode->patchOperand(static_cast<I32>(chain), target);
    chain = next;
  }
}

ESAtom* ESCompiler::newTemporary() {
  return ESAtom::intern(QStringLiteral("CG%1").arg(g_temporaryCounter++));
}

U32 ESCompiler::nextTemporaryNumber() { return g_temporaryCounter; }

void ESCompiler::notAssignable() { syntaxError(QStringLiteral("not lsh?")); }

// --- names ---

int ESCompiler::findVariable(const ESCode* code, const ESAtom* name) {
  const std::vector<ESProperty>& variables = code->variables;
  const size_t n = variables.size();
  if (n <= 16) {
    for (size_t i = 0; i < n; ++i) {
      if (variables[i].key == name) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  VariableIndex& index = m_variableIndexes[code];
  if (index.covered > n) {
    index.positions.clear();
    index.covered = 0;
  }
  for (size_t i = index.covered; i < n; ++i) {
    index.positions.emplace(variables[i].key, static_cast<U32>(i));
  }
  index.covered = n;
  const auto it = index.positions.find(name);
  return it == index.positions.end() ? -1 : static_cast<int>(it->second);
}

void ESCompiler::declareVariable(ESAtom* name, U32 flags, bool unique) {
  if (!insideFunction()) {
    ESObject* global = m_context->globalObject;
    // A deleted global keeps its slot; declaring the name again makes it a variable again.
    const int slot = global->findSlot(name);
    if (slot < 0) {
      global->appendProperty(name, flags, ESValue());
    } else if (global->properties[static_cast<size_t>(slot)].attributes & ES_DELETED) {
      global->properties[static_cast<size_t>(slot)].attributes = flags;
    }
  }
  std::vector<ESProperty>& variables = currentCode->variables;
  const int existing = findVariable(currentCode, name);
  if (existing >= 0) {
    if (!unique) {
      return;  // the name already has its slot
    }
    ESAtom* renamed = newTemporary();
    variables[static_cast<size_t>(existing)].key = renamed;
    const auto index = m_variableIndexes.find(currentCode);
    if (index != m_variableIndexes.end() && static_cast<size_t>(existing) < index->second.covered) {
      index->second.positions.erase(name);
      index->second.positions.emplace(renamed, static_cast<U32>(existing));
    }
  }
  // Counted only with an entry of its own, so that the counts always match the table the
  // frame and the activation object are built from.
  if (insideFunction()) {
    if (flags & ES_PARAMETER) {
      ++currentCode->parameterCount;
    } else {
      ++currentCode->localCount;
    }
  }
  variables.push_back(ESProperty{name, flags, ESValue()});
}

void ESCompiler::setActivation() {
  for (ESParseNode* f = m_currentFunction; f; f = f->enclosingFunction) {
    f->code->activation = 1;
  }
}

ESNameRef ESCompiler::resolveName(ESAtom* name) {
  if (m_pass == 1 && insideFunction()) {
    if (name == ES_argumentsAtom) {
      setActivation();
      declareVariable(ES_argumentsAtom, ES_DONT_ENUM, true);
    } else if (name == ES_evalAtom) {
      declareVariable(ES_argumentsAtom, ES_DONT_ENUM, true);
      if (ESParseNode* outer = m_currentFunction->enclosingFunction) {
        outer->code->innerEval = 1;
      }
    }
  }
  if (m_withDepth > 0) {
    setActivation();
    return {ES_NAME_BY_NAME, static_cast<U32>(name->index())};
  }
  if (insideFunction()) {
    const int i = findVariable(currentCode, name);
    if (i >= 0) {
      if (currentCode->variables[static_cast<size_t>(i)].attributes & ES_PARAMETER) {
        return {ES_NAME_ARGUMENT, static_cast<U32>(i)};
      }
      return {ES_NAME_LOCAL, static_cast<U32>(i - currentCode->parameterCount)};
    }
    for (ESParseNode* f = m_currentFunction->enclosingFunction; f; f = f->enclosingFunction) {
      if (findVariable(f->code, name) >= 0) {
        // Only the function that owns the variable keeps it in an activation object: the
        // scope chain this function captured already leads there, so its own variables (and
        // those of the functions in between) can stay in the frame, and a call of it
        // allocates nothing.
        f->code->activation = 1;
        return {ES_NAME_BY_NAME, static_cast<U32>(name->index())};
      }
    }
    // A function written inside a with body captures the with object in its scope chain; a name
    // of neither the function nor an enclosing one may be a member of that object, so it is
    // looked up along the chain (which ends at the global object) rather than bound to a slot.
    if (m_currentFunction->insideWith) {
      return {ES_NAME_BY_NAME, static_cast<U32>(name->index())};
    }
  }
  ESObject* global = m_context->globalObject;
  // A deleted global's slot is the variable's slot still: a store there brings it back.
  int slot = global->findSlot(name);
  if (slot < 0) {
    global->appendProperty(name, 0, ESValue());
    slot = static_cast<int>(global->properties.size() - 1);
  }
  return {ES_NAME_GLOBAL, static_cast<U32>(slot)};
}

void ESCompiler::genRead(const ESNameRef& ref, I32 line) {
  op1(nameOpcodes(ref.kind).read[currentCode->activation ? 1 : 0], ref.operand, line);
}

// --- whole compilations ---

void ESCompiler::generateFunction(ESParseNode* function) {
  m_currentFunction = function;
  currentCode = function->code;
  m_withDepth = 0;
  m_statements.clear();
  m_pass = 1;
  genStatement(function->a, false);
  op(ES_OP_RETU, m_line);
  // Variables that moved into an activation object, or an inner eval, need the body again with
  // every name resolved in the final mode.
  if (currentCode->activation || currentCode->innerEval) {
    m_pass = 2;
    currentCode->truncate(0);
    genStatement(function->a, false);
    op(ES_OP_RETU, m_line);
  }
}

void ESCompiler::generateFunctionList() {
  for (ESParseNode* function : m_functions) {
    generateFunction(function);
  }
}

ESCode* ESCompiler::compile() {
  m_nodes.clear();
  m_functions.clear();
  m_enclosing.clear();
  m_labels.clear();
  m_statements.clear();
  m_leftChain.clear();
  m_currentFunction = nullptr;
  m_functionDepth = 0;
  m_nesting = 0;
  m_withBodies = 0;
  m_withDepth = 0;
  // The parse tree and the code blocks being made are out of the collector's sight: a hook asked
  // meanwhile must not start a collection.
  ESContext::NoCollection hold(m_context);
  std::unique_ptr<ESCode> top(new ESCode);
  try {
    currentCode = top.get();
    ESParseNode* root = parseStatementList(ES_TOK_END);
    generateFunctionList();
    m_currentFunction = nullptr;
    currentCode = top.get();
    m_pass = 1;
    m_withDepth = 0;
    m_statements.clear();
    genStatement(root, true);
    op(ES_OP_RET, m_line);
  } catch (...) {
    m_functions.clear();
    m_nodes.clear();
    currentCode = nullptr;
    throw;
  }
  m_functions.clear();
  m_nodes.clear();
  m_variableIndexes.clear();
  m_numberIndexes.clear();
  currentCode = nullptr;
  return top.release();
}

ESObject* ESCompiler::compileFunction(const QString& parameters, const QString& body) {
  m_nodes.clear();
  m_functions.clear();
  m_enclosing.clear();
  m_labels.clear();
  m_statements.clear();
  m_leftChain.clear();
  m_nesting = 0;
  m_withBodies = 0;
  m_withDepth = 0;
  ESContext::NoCollection hold(m_context);
  std::unique_ptr<ESCode> code(new ESCode);
  try {
    currentCode = code.get();
    ESParseNode* function = newNode(ES_NODE_FUNCTION);
    function->code = code.get();
    m_currentFunction = function;

    setSource(parameters);
    m_functionDepth = 0;
    if (peekToken() != ES_TOK_END) {
      for (;;) {
        const I32 t = nextToken();
        if (!isNameToken(t)) {
          syntaxError(QStringLiteral("expected an identifier found ") + displayName(t));
        }
        declareVariable(tokenAtom(), ES_DONT_DELETE | ES_PARAMETER, true);
        if (peekToken() != ',') {
          break;
        }
        nextToken();
      }
    }
    expect(ES_TOK_END);

    setSource(body);
    m_functionDepth = 1;
    function->a = parseStatementList(ES_TOK_END);
    expect(ES_TOK_END);

    // Functions nested in the body are compiled like those of a script; their code blocks
    // would otherwise stay empty in functionCodes.
    generateFunctionList();
    m_currentFunction = function;
    currentCode = code.get();
    m_withDepth = 0;
    m_statements.clear();
    m_pass = 1;
    genStatement(function->a, false);
    op(ES_OP_RETU, m_line);
    m_pass = 2;
    currentCode->truncate(0);
    genStatement(function->a, false);
    op(ES_OP_RETU, m_line);
  } catch (...) {
    m_functions.clear();
    m_nodes.clear();
    m_currentFunction = nullptr;
    currentCode = nullptr;
    throw;
  }
  m_functions.clear();
  m_nodes.clear();
  m_variableIndexes.clear();
  m_numberIndexes.clear();
  m_currentFunction = nullptr;
  currentCode = nullptr;

  ESContext* cx = m_context;
  std::unique_ptr<ESFunctionData> owned(new ESFunctionData);
  owned->argCount = code->parameterCount;
  owned->localCount = code->localCount;
  owned->scope = cx->scopeChain;
  ESObject* f = cx->allocObject();
  // The function object owns both from here on.
  ESFunctionData* data = owned.release();
  data->code = code.release();
  f->prototype = cx->functionPrototype;
  f->objectClass = cx->functionClass;
  f->functionData = data;
  f->constructData = data;
  f->value = ESValue::atom(ESAtom::intern(QStringLiteral("anonymous")));
  f->objectClass->put(cx, f, ES_lengthAtom, ESValue::number(data->argCount));
  ESObject* prototype = cx->objectConstruct(0, nullptr);
  f->objectClass->put(cx, f, ES_prototypeAtom, ESValue::object(prototype));
  prototype->objectClass->put(cx, prototype, ES_constructorAtom, ESValue::object(f));
  return f;
}

// --- statements ---

void ESCompiler::genStatement(ESParseNode* node, bool valueWanted) {
  m_context->tick();
  if (!node) {
    if (valueWanted) {
      op(ES_OP_UNDEFINED, 0);
    }
    return;
  }
  if (node->kind == ES_NODE_SEQUENCE) {
    genSequence(node, valueWanted);
    return;
  }
  m_statements.push_back(node);
  bool isExpression = false;
  switch (node->kind) {
    case ES_NODE_LABEL:
      genStatement(node->a, false);
      break;
    case ES_NODE_IF:
      genIf(node);
      break;
    case ES_NODE_WHILE:
      genWhile(node);
      break;
    case ES_NODE_DO:
      genDo(node);
      break;
    case ES_NODE_FOR:
      genFor(node);
      break;
    case ES_NODE_FORIN:
      genForIn(node);
      break;
    case ES_NODE_SWITCH:
      genSwitch(node);
      break;
    case ES_NODE_RETURN:
      if (node->a) {
        genExpression(node->a, true);
        op(ES_OP_RET, node->line);
      } else {
        op(ES_OP_RETU, node->line);
      }
      break;
    case ES_NODE_BREAK:
    case ES_NODE_CONTINUE:
      genBreakContinue(node);
      break;
    case ES_NODE_WITH:
      genWith(node);
      break;
    default:
      genExpression(node, valueWanted);
      isExpression = true;
      break;
  }
  m_statements.pop_back();
  patchChain(node->breakChain, here());
  node->breakChain = ES_NO_JUMP;
  if (valueWanted && !isExpression) {
    op(ES_OP_UNDEFINED, node->line);
  }
}

// Statement chains grow on their left side, one link per statement: walked in a loop so that a
// long script does not recurse once per statement.
void ESCompiler::genSequence(ESParseNode* node, bool valueWanted) {
  std::vector<ESParseNode*> spine;
  ESParseNode* n = node;
  while (n && n->kind == ES_NODE_SEQUENCE) {
    spine.push_back(n);
    m_statements.push_back(n);
    n = n->a;
  }
  genStatement(n, false);
  for (size_t i = spine.size(); i-- > 0;) {
    ESParseNode* s = spine[i];
    genStatement(s->b, i == 0 && valueWanted);
    m_statements.pop_back();
    patchChain(s->breakChain, here());
    s->breakChain = ES_NO_JUMP;
  }
}

void ESCompiler::genIf(ESParseNode* node) {
  genExpression(node->a, true);
  const U32 toElse = jumpPending(ES_OP_JF, node->line);
  genStatement(node->b, false);
  if (node->c) {
    const U32 toEnd = jumpPending(ES_OP_J, node->line);
    patchChain(toElse, here());
    genStatement(node->c, false);
    patchChain(toEnd, here());
  } else {
    patchChain(toElse, here());
  }
}

void ESCompiler::genWhile(ESParseNode* node) {
  const U32 top = here();
  genExpression(node->a, true);
  jumpInto(ES_OP_JF, &node->breakChain, node->line);
  genStatement(node->b, false);
  op1(ES_OP_J, top, node->line);
  patchChain(node->continueChain, top);
  node->continueChain = ES_NO_JUMP;
}

void ESCompiler::genDo(ESParseNode* node) {
  const U32 top = here();
  genStatement(node->a, false);
  const U32 conditionStart = here();
  genExpression(node->b, true);
  op1(ES_OP_JT, top, node->line);
  patchChain(node->continueChain, conditionStart);
  node->continueChain = ES_NO_JUMP;
}

void ESCompiler::genFor(ESParseNode* node) {
  genExpression(node->a, false);
  const U32 toTest = jumpPending(ES_OP_J, node->line);
  const U32 bodyStart = here();
  genStatement(node->d, false);
  const U32 updatePoint = here();
  genExpression(node->c, false);
  patchChain(toTest, here());
  ESParseNode* condition = node->b;
  if (condition && condition->kind == '<') {
    genExpression(condition->a, true);
    genExpression(condition->b, true);
    op1(ES_OP_JLT, bodyStart, condition->line);
  } else if (condition) {
    genExpression(condition, true);
    op1(ES_OP_JT, bodyStart, condition->line);
  } else {
    op1(ES_OP_J, bodyStart, node->line);
  }
  patchChain(node->continueChain, updatePoint);
  node->continueChain = ES_NO_JUMP;
}

void ESCompiler::genForIn(ESParseNode* node) {
  ESAtom* enumerator = newTemporary();
  declareVariable(enumerator, ES_DONT_ENUM | ES_DONT_DELETE, false);
  genExpression(node->b, true);
  op(ES_OP_ENUM, node->line);
  const ESNameRef ref = resolveName(enumerator);
  op1(nameOpcodes(ref.kind).write[currentCode->activation ? 1 : 0], ref.operand, node->line);
  const U32 toNext = jumpPending(ES_OP_J, node->line);
  const U32 bodyStart = here();
  genStore(node->a, node->line);
  genStatement(node->d, false);
  patchChain(toNext, here());
  patchChain(node->continueChain, here());
  node->continueChain = ES_NO_JUMP;
  genRead(resolveName(enumerator), node->line);
  op1(ES_OP_NEXT, bodyStart, node->line);
}

void ESCompiler::genSwitch(ESParseNode* node) {
  std::vector<ESParseNode*> clauses;
  for (ESParseNode* c = node->c; c; c = c->a) {
    clauses.push_back(c);
  }
  std::reverse(clauses.begin(), clauses.end());
  genExpression(node->a, true);
  for (ESParseNode* clause : clauses) {
    if (clause->kind == ES_NODE_CASE) {
      op(ES_OP_DUP, clause->line);
      genExpression(clause->b, true);
      op(ES_OP_IDENTITY, clause->line);
      jumpInto(ES_OP_JT_DROP, &clause->continueChain, clause->line);
    }
  }
  op(ES_OP_DROP, node->line);
  U32 toEnd = ES_NO_JUMP;
  if (node->b) {
    jumpInto(ES_OP_J, &node->b->continueChain, node->line);
  } else {
    toEnd = jumpPending(ES_OP_J, node->line);
  }
  for (ESParseNode* clause : clauses) {
    patchChain(clause->continueChain, here());
    clause->continueChain = ES_NO_JUMP;
    genStatement(clause->c, false);
  }
  patchChain(toEnd, here());
}

void ESCompiler::genBreakContinue(ESParseNode* node) {
  const bool isBreak = node->kind == ES_NODE_BREAK;
  const I32 top = static_cast<I32>(m_statements.size()) - 1;
  I32 targetIndex = -1;
  if (!node->atom) {
    for (I32 i = top; i >= 0; --i) {
      const ESParseNode* s = m_statements[static_cast<size_t>(i)];
      if (isLoop(s) || (isBreak && s->kind == ES_NODE_SWITCH)) {
        targetIndex = i;
        break;
      }
    }
    if (targetIndex < 0) {
      syntaxError(isBreak ? QStringLiteral("'break' not in a 'for' or 'while' loop")
                          : QStringLiteral("'continue' not in a 'for' or 'while' loop"));
    }
  } else {
    I32 labelIndex = -1;
    for (I32 i = top; i >= 0; --i) {
      const ESParseNode* s = m_statements[static_cast<size_t>(i)];
      if (s->kind == ES_NODE_LABEL && s->atom == node->atom) {
        labelIndex = i;
        break;
      }
    }
    if (labelIndex < 0) {
      syntaxError(QStringLiteral("can't find label ") + node->atom->text());
    }
    targetIndex = labelIndex + 1;
    while (m_statements[static_cast<size_t>(targetIndex)]->kind == ES_NODE_LABEL) {
      ++targetIndex;  // the break itself is on the stack, so a non-label is always found
    }
    if (!isBreak && !isLoop(m_statements[static_cast<size_t>(targetIndex)])) {
      syntaxError(QStringLiteral("labeled 'continue' doesn't mark a loop"));
    }
  }
  // Leaving a with body by a jump must leave its scope too.
  for (I32 i = targetIndex; i <= top; ++i) {
    if (m_statements[static_cast<size_t>(i)]->kind == ES_NODE_WITH) {
      op(ES_OP_ENDWITH, node->line);
    }
  }
  ESParseNode* target = m_statements[static_cast<size_t>(targetIndex)];
  jumpInto(ES_OP_J, isBreak ? &target->breakChain : &target->continueChain, node->line);
}

void ESCompiler::genWith(ESParseNode* node) {
  genExpression(node->a, true);
  ++m_withDepth;
  op(ES_OP_WITH, node->line);
  genStatement(node->b, false);
  op(ES_OP_ENDWITH, node->line);
  --m_withDepth;
}

// --- expressions ---

void ESCompiler::genExpression(ESParseNode* node, bool valueWanted) {
  m_context->tick();
  if (!node) {
    if (valueWanted) {
      op(ES_OP_UNDEFINED, 0);
    }
    return;
  }
  if (!valueWanted && !node->sideEffect) {
    return;
  }
  if (const ESParseNode* link = ES_leftLink(node)) {
    if (ES_leftLink(link)) {
      genLeftChain(node, valueWanted);
      return;
    }
  }
  const I32 line = node->line;
  switch (node->kind) {
    case ES_NODE_NUMBER: {
      const size_t index = static_cast<size_t>(node->numberIndex);
      if (node->numberIndex < 0 || index >= currentCode->numbers.size()) {
        ES_compilerError(QStringLiteral("number index out of range"));
      }
      const double v = currentCode->numbers[index];
      if (v == 0)
        op(ES_OP_NUM_0, line);
      else if (v == 1)
        op(ES_OP_NUM_1, line);
      else if (v == 2)
        op(ES_OP_NUM_2, line);
      else if (v == 3)
        op(ES_OP_NUM_3, line);
      else if (v == 4)
        op(ES_OP_NUM_4, line);
      else if (v == -1)
        op(ES_OP_NUM_M1, line);
      else
        op1(ES_OP_NUM, static_cast<U32>(index), line);
      break;
    }
    case ES_NODE_STRING:
      op1(ES_OP_STR, static_cast<U32>(node->atom->index()), line);
      break;
    case ES_NODE_THIS:
      op(ES_OP_THIS, line);
      break;
    case ES_NODE_TRUE:
      op(ES_OP_TRUE, line);
      break;
    case ES_NODE_FALSE:
      op(ES_OP_FALSE, line);
      break;
    case ES_NODE_NULL:
      op(ES_OP_NULL, line);
      break;
    case ES_NODE_ELISION:
      op(ES_OP_UNDEFINED, line);
      break;
    case ES_NODE_IDENTIFIER:
      genRead(resolveName(node->atom), line);
      break;
    case ES_NODE_FUNCTION:
      op1(ES_OP_CLOSURE, static_cast<U32>(node->functionIndex), line);
      break;
    case ES_NODE_ARRAY: {
      std::vector<ESParseNode*> elements;
      for (ESParseNode* link = node->a; link; link = link->a) {
        elements.push_back(link->b);
      }
      for (size_t i = elements.size(); i-- > 0;) {
        genExpression(elements[i], true);
      }
      op1(ES_OP_MKARRAY, static_cast<U32>(elements.size()), line);
      break;
    }
    case ES_NODE_OBJECT: {
      std::vector<ESParseNode*> properties;
      for (ESParseNode* p = node->a; p; p = p->a) {
        properties.push_back(p);
      }
      op(ES_OP_NEWOBJ, line);
      for (size_t i = properties.size(); i-- > 0;) {
        genExpression(properties[i]->b, true);
        op1(ES_OP_INITF, static_cast<U32>(properties[i]->atom->index()), properties[i]->line);
      }
      break;
    }
    case ES_NODE_MEMBER:
      genExpression(node->a, true);
      op1(ES_OP_GETF, static_cast<U32>(node->b->atom->index()), line);
      break;
    case ES_NODE_INDEX:
      genExpression(node->a, true);
      genExpression(node->b, true);
      op(ES_OP_GETX, line);
      break;
    case '>':
    case ES_TOK_GE:
      // The right operand is evaluated first, then the comparison runs the other way round.
      genExpression(node->b, true);
      genExpression(node->a, true);
      op(node->kind == '>' ? ES_OP_LT : ES_OP_LE, line);
      break;
    case ES_NODE_LOGAND:
    case ES_NODE_LOGOR: {
      genExpression(node->a, true);
      const U32 toEnd = jumpPending(node->kind == ES_NODE_LOGAND ? ES_OP_LOGAND : ES_OP_LOGOR, line);
      genExpression(node->b, true);
      patchChain(toEnd, here());
      break;
    }
    case ES_NODE_CONDITIONAL: {
      genExpression(node->a, true);
      const U32 toElse = jumpPending(ES_OP_JF, line);
      genExpression(node->b, true);
      const U32 toEnd = jumpPending(ES_OP_J, line);
      patchChain(toElse, here());
      genExpression(node->c, true);
      patchChain(toEnd, here());
      break;
    }
    case ES_NODE_COMMA:
      genComma(node, valueWanted);
      return;
    case '!':
    case '~':
      genExpression(node->a, true);
      op(valueWanted ? (node->kind == '!' ? ES_OP_LOGNOT : ES_OP_BITNOT) : ES_OP_DROP, line);
      return;
    case ES_NODE_NEG:
    case ES_NODE_POS:
      genExpression(node->a, true);
      op(node->kind == ES_NODE_NEG ? ES_OP_NEG : ES_OP_POS, line);
      break;
    case ES_NODE_TYPEOF:
      genExpression(node->a, true);
      op(ES_OP_TYPEOF, line);
      break;
    case ES_NODE_VOID:
      if (!node->a || !node->a->sideEffect) {
        if (valueWanted) op(ES_OP_UNDEFINED, line);
        return;
      }
      genExpression(node->a, valueWanted);
      if (valueWanted) op(ES_OP_VOID, line);
      return;
    case ES_NODE_DELETE:
      genDelete(node, valueWanted);
      return;
    case ES_NODE_ASSIGN:
      genAssign(node, valueWanted);
      return;
    case ES_NODE_PREINC:
    case ES_NODE_PREDEC:
    case ES_NODE_POSTINC:
    case ES_NODE_POSTDEC:
      genIncDec(node, valueWanted);
      return;
    case ES_NODE_NEW:
      genNew(node, valueWanted);
      return;
    case ES_NODE_CALL:
      genCall(node, valueWanted);
      return;
    default:
      if (node->kind >= ES_TOK_AND_ASSIGN && node->kind <= ES_TOK_MOD_ASSIGN) {
        genCompound(node, valueWanted);
        return;
      }
      if (const U8 opcode = binaryOpcode(node->kind)) {
        genExpression(node->a, true);
        genExpression(node->b, true);
        op(opcode, line);
        break;
      }
      ES_compilerError(QStringLiteral("no code for node kind %1").arg(node->kind));
  }
  if (!valueWanted) {
    op(ES_OP_DROP, line);
  }
}

// Comma expressions associate to the left and variable lists to the right; both are flattened.
void ESCompiler::genComma(ESParseNode* node, bool valueWanted) {
  std::vector<ESParseNode*> parts;
  std::vector<ESParseNode*> pending{node};
  while (!pending.empty()) {
    ESParseNode* n = pending.back();
    pending.pop_back();
    if (n && n->kind == ES_NODE_COMMA) {
      pending.push_back(n->b);
      pending.push_back(n->a);
    } else {
      parts.push_back(n);
    }
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    genExpression(parts[i], false);
  }
  genExpression(parts.back(), valueWanted);
}

void ESCompiler::genStore(ESParseNode* target, I32 line) {
  if (!target) {
    notAssignable();
  }
  switch (target->kind) {
    case ES_NODE_IDENTIFIER: {
      const ESNameRef ref = resolveName(target->atom);
      op1(nameOpcodes(ref.kind).write[currentCode->activation ? 1 : 0], ref.operand, line);
      break;
    }
    case ES_NODE_MEMBER:
      genExpression(target->a, true);
      op1(ES_OP_PUTF, static_cast<U32>(target->b->atom->index()), line);
      break;
    case ES_NODE_INDEX:
      genExpression(target->a, true);
      genExpression(target->b, true);
      op(ES_OP_PUTX, line);
      break;
    default:
      notAssignable();
  }
}

void ESCompiler::genAssign(ESParseNode* node, bool valueWanted) {
  genExpression(node->b, true);
  if (valueWanted) {
    op(ES_OP_DUP, node->line);
  }
  genStore(node->a, node->line);
}

// Pushes the object and the key of a member or index target (after `valueFirst`, when given), as the
// keyed store, increment and delete opcodes take them; any other target cannot be assigned.
void ESCompiler::genObjectAndKey(ESParseNode* target, I32 line, ESParseNode* valueFirst) {
  if (!target || (target->kind != ES_NODE_MEMBER && target->kind != ES_NODE_INDEX)) notAssignable();
  if (valueFirst) genExpression(valueFirst, true);
  genExpression(target->a, true);
  if (target->kind == ES_NODE_MEMBER) {
    op1(ES_OP_STR, static_cast<U32>(target->b->atom->index()), line);
  } else {
    genExpression(target->b, true);
  }
}

void ESCompiler::genCompound(ESParseNode* node, bool valueWanted) {
  const U8 opcode = compoundOpcode(node->kind);
  ESParseNode* target = node->a;
  const I32 line = node->line;
  switch (target ? target->kind : 0) {
    case ES_NODE_IDENTIFIER: {
      const ESNameRef ref = resolveName(target->atom);
      genRead(ref, line);
      genExpression(node->b, true);
      op(opcode, line);
      if (valueWanted) op(ES_OP_DUP, line);
      op1(nameOpcodes(ref.kind).write[currentCode->activation ? 1 : 0], ref.operand, line);
      return;
    }
    default:
      genObjectAndKey(target, line, node->b);
  }
  op(static_cast<U8>(opcode + 1), line);
  if (!valueWanted) op(ES_OP_DROP, line);
}

void ESCompiler::genIncDec(ESParseNode* node, bool valueWanted) {
  const bool increment = node->kind == ES_NODE_PREINC || node->kind == ES_NODE_POSTINC;
  const bool prefix = node->kind == ES_NODE_PREINC || node->kind == ES_NODE_PREDEC;
  ESParseNode* target = node->a;
  const I32 line = node->line;
  switch (target ? target->kind : 0) {
    case ES_NODE_IDENTIFIER: {
      const ESNameRef ref = resolveName(target->atom);
      if (ref.kind == ES_NAME_BY_NAME) {
        op1(ES_OP_STR, ref.operand, line);
        op(increment ? (prefix ? ES_OP_PREINCX : ES_OP_POSTINCX) : (prefix ? ES_OP_PREDECX : ES_OP_POSTDECX),
           line);
        if (!valueWanted) op(ES_OP_DROP, line);
        return;
      }
      const NameOpcodes& ops = nameOpcodes(ref.kind);
      const int mode = currentCode->activation ? 1 : 0;
      if (!prefix && valueWanted) genRead(ref, line);
      op1(increment ? ops.inc[mode] : ops.dec[mode], ref.operand, line);
      if (prefix && valueWanted) genRead(ref, line);
      return;
    }
    default:
      genObjectAndKey(target, line);
  }
  op(increment ? (prefix ? ES_OP_PREINCE : ES_OP_POSTINCE) : (prefix ? ES_OP_PREDECE : ES_OP_POSTDECE), line);
  if (!valueWanted) op(ES_OP_DROP, line);
}

void ESCompiler::genDelete(ESParseNode* node, bool valueWanted) {
  ESParseNode* target = node->a;
  const I32 line = node->line;
  switch (target ? target->kind : 0) {
    case ES_NODE_IDENTIFIER: {
      const ESNameRef ref = resolveName(target->atom);
      if (ref.kind == ES_NAME_BY_NAME) {
        op1(ES_OP_DELETEW, ref.operand, line);
        if (!valueWanted) op(ES_OP_DROP, line);
      } else if (valueWanted) {
        op(ES_OP_FALSE, line);  // declared variables are never deleted
      }
      return;
    }
    default:
      genObjectAndKey(target, line);
  }
  op(ES_OP_DELETEX, line);
  if (!valueWanted) op(ES_OP_DROP, line);
}

I32 ESCompiler::genArguments(ESParseNode* links) {
  I32 count = 0;
  for (ESParseNode* link = links; link; link = link->b) {
    genExpression(link->a, true);
    ++count;
  }
  return count;
}

void ESCompiler::genCall(ESParseNode* node, bool valueWanted) {
  ESParseNode* callee = node->a;
  const I32 line = node->line;
  const U32 count = static_cast<U32>(genArguments(node->b));
  switch (callee->kind) {
    case ES_NODE_MEMBER:
      genExpression(callee->a, true);
      op2(ES_OP_CALLF, static_cast<U32>(callee->b->atom->index()), count, line);
      break;
    case ES_NODE_INDEX:
      genExpression(callee->a, true);
      genExpression(callee->b, true);
      op1(ES_OP_CALLX, count, line);
      break;
    case ES_NODE_IDENTIFIER: {
      const ESNameRef ref = resolveName(callee->atom);
      op2(nameOpcodes(ref.kind).call[currentCode->activation ? 1 : 0], ref.operand, count, line);
      break;
    }
    default:
      // Any other callee is a value: (function () {...})(), f()(), and the like.
      genExpression(callee, true);
      op1(ES_OP_CALLV, count, line);
      break;
  }
  if (!valueWanted) op(ES_OP_DROP, line);
}

// The same code as the recursion of genExpression and genCall would give, node by node.
void ESCompiler::genLeftChain(ESParseNode* top, bool valueWanted) {
  const size_t base = m_leftChain.size();
  ESParseNode* node = top;
  ESParseNode* link = nullptr;
  for (;;) {
    m_leftChain.push_back(node);
    genBeforeLeftLink(node);
    link = ES_leftLink(node);
    if (!ES_leftLink(link)) {
      break;
    }
    m_context->tick();
    node = link;
  }
  genExpression(link, true);
  // Indexed, not iterated: the operands generated on the way back may grow the vector.
  for (size_t i = m_leftChain.size(); i-- > base;) {
    genAfterLeftLink(m_leftChain[i]);
  }
  m_leftChain.resize(base);
  if (!valueWanted) {
    op(ES_OP_DROP, top->line);
  }
}

void ESCompiler::genBeforeLeftLink(ESParseNode* node) {
  switch (node->kind) {
    case '>':
    case ES_TOK_GE:
      genExpression(node->b, true);  // the right operand first, as genExpression does
      break;
    case ES_NODE_CALL:
      genArguments(node->b);
      break;
    default:
      break;
  }
}

void ESCompiler::genAfterLeftLink(ESParseNode* node) {
  const I32 line = node->line;
  switch (node->kind) {
    case '>':
    case ES_TOK_GE:
      op(node->kind == '>' ? ES_OP_LT : ES_OP_LE, line);
      return;
    case ES_NODE_LOGAND:
    case ES_NODE_LOGOR: {
      const U32 toEnd = jumpPending(node->kind == ES_NODE_LOGAND ? ES_OP_LOGAND : ES_OP_LOGOR, line);
      genExpression(node->b, true);
      patchChain(toEnd, here());
      return;
    }
    case ES_NODE_MEMBER:
      op1(ES_OP_GETF, static_cast<U32>(node->b->atom->index()), line);
      return;
    case ES_NODE_INDEX:
      genExpression(node->b, true);
      op(ES_OP_GETX, line);
      return;
    case ES_NODE_CALL: {
      I32 count = 0;
      for (const ESParseNode* a = node->b; a; a = a->b) {
        ++count;
      }
      ESParseNode* callee = node->a;
      if (callee->kind == ES_NODE_MEMBER) {
        op2(ES_OP_CALLF, static_cast<U32>(callee->b->atom->index()), static_cast<U32>(count), line);
      } else if (callee->kind == ES_NODE_INDEX) {
        genExpression(callee->b, true);
        op1(ES_OP_CALLX, static_cast<U32>(count), line);
      } else {
        op1(ES_OP_CALLV, static_cast<U32>(count), line);
      }
      return;
    }
    default:
      genExpression(node->b, true);
      op(binaryOpcode(node->kind), line);
      return;
  }
}

void ESCompiler::genNew(ESParseNode* node, bool valueWanted) {
  ESParseNode* operand = node->a;
  if (operand->kind == ES_NODE_CALL) {
    const U32 count = static_cast<U32>(genArguments(operand->b));
    genExpression(operand->a, true);
    op1(ES_OP_NEWA, count, node->line);
  } else {
    genExpression(operand, true);
    op(ES_OP_NEW, node->line);
  }
  if (!valueWanted) op(ES_OP_DROP, node->line);
}
