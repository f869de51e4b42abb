// The interpreter loop and evaluation of source texts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_array.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"
#include "ecmascript/operators.h"

namespace {

[[noreturn]] void badOperand() { throw ESFatalError(QStringLiteral("byte code operand indexes nothing")); }

// Brings the registers back to their state at the start of an evaluation, however it ends: a
// failed or stopped run must not leave its temporaries or scopes to the next one. The saved
// registers stay visible to the collector meanwhile.
struct EvaluationState {
  explicit EvaluationState(ESContext* c)
      : cx(c),
        stackTop(c->stackTop),
        argumentsBase(c->argumentsBase),
        argumentCount(c->argumentCount),
        callDepth(c->callDepth) {
    record.accumulator = c->accumulator;
    record.scopeChain = c->scopeChain;
    record.thisObject = c->thisObject;
    record.activation = c->activationObject;
    cx->pushFrame(&record);
  }
  ~EvaluationState() {
    cx->popFrame(&record);
    cx->accumulator = record.accumulator;
    cx->stackTop = stackTop;
    cx->scopeChain = record.scopeChain;
    cx->thisObject = record.thisObject;
    cx->argumentsBase = argumentsBase;
    cx->argumentCount = argumentCount;
    cx->activationObject = record.activation;
    cx->callDepth = callDepth;
  }
  ESContext* cx;
  ESFrameRecord record;
  I32 stackTop;
  ESValue* argumentsBase;
  I32 argumentCount;
  I32 callDepth;
};

// Keys are listed in the order their atoms were made.
bool atomBefore(const ESAtom* a, const ESAtom* b) { return a->serial() < b->serial(); }

// Charges the atoms made while an evaluation runs to its context's collection schedule.
struct AtomCharge {
  explicit AtomCharge(qint64* counter) : previous(ESAtom::setChargeCounter(counter)) {}
  ~AtomCharge() { ESAtom::setChargeCounter(previous); }
  qint64* previous;
};

// The length of every instruction by its opcode, looked up once per instruction.
struct InstructionLengths {
  InstructionLengths() {
    for (U32 op = 0; op < 256; ++op) {
      length[op] = static_cast<U8>(ES_instructionLength(op));
    }
  }
  U8 length[256];
};

const InstructionLengths kLengths;

}  // namespace

ESCompletion ESContext::evaluate(const QString& file, const QString& source) {
  ESCompletion completion;
  // A nested evaluation (eval, load) must not leave its file and text to the outer one, whose
  // errors would otherwise name the wrong file and line.
  const bool nested = m_evaluating > 0;
  // The base class's hook answers true at once: a context of exactly this class need not be
  // asked before and after every instruction. A derived context always is.
  m_askHook = typeid(*this) != typeid(ESContext);
  const QString outerFile = fileName;
  const QString outerSource = sourceText;
  const U32 outerLine = currentLine;
  ++m_evaluating;
  AtomCharge charge(&m_allocatedSinceCollection);
  {
    EvaluationState state(this);
    try {
      fileName = file;
      sourceText = source;
      currentLine = 0;
      m_aborted = false;
      ESCompiler compiler(this);
      compiler.setSource(source);
      std::unique_ptr<ESCode> top(compiler.compile());
      state.record.code = top.get();
      run(top.get());
      completion.result = accumulator;
    } catch (const ESException& e) {
      completion.kind = ES_THROW;
      completion.result = e.value;
    } catch (const ESAbort&) {
      // A stopped run ends every evaluation in progress; only the outermost one answers.
      if (nested) {
        --m_evaluating;
        fileName = outerFile;
        sourceText = outerSource;
        currentLine = outerLine;
        throw;
      }
      completion.result = ESValue();
    } catch (...) {
      --m_evaluating;
      if (nested) {
        fileName = outerFile;
        sourceText = outerSource;
        currentLine = outerLine;
      }
      throw;
    }
  }
  --m_evaluating;
  if (nested) {
    fileName = outerFile;
    sourceText = outerSource;
    currentLine = outerLine;
  }
  return completion;
}

void ESContext::pollAbort() {
  m_workSincePoll = 0;
  if (!continueExecution()) {
    m_aborted = true;
    throw ESAbort();
  }
}

void ESContext::run(ESCode* code) {
  ESFrameRecord record;
  record.code = code;
  record.thisObject = thisObject;
  record.scopeChain = scopeChain;
  record.activation = activationObject;
  pushFrame(&record);
  struct Pop {
    ESContext* cx;
    ESFrameRecord* record;
    ~Pop() { cx->popFrame(record); }
  } pop{this, &record};
  runBlock(code);
}

void ESContext::runBlock(ESCode* code) {
  if (m_askHook) {
    pollAbort();
  }
  interpret(code);
}

void ESContext::interpret(ESCode* code) {
  const bool askHook = m_askHook;
  const U8* const bytes = code->bytes();
  const I32 length = code->length();
  I32 pc = 0;

  // The pushes of the byte code are bounded here; calls check again for their frames.
  auto push = [this](const ESValue& v) {
    if (stackTop >= stackCapacity) {
      throwStackTooSmall();
    }
    valueStack[stackTop++] = accumulator;
    accumulator = v;
  };
  auto pop = [this]() {
    if (stackTop <= 0) {
      throw ESFatalError(QStringLiteral("value stack underflow"));
    }
    accumulator = valueStack[--stackTop];
  };
  // The value n places below the top (1 = directly below).
  auto below = [this](I32 n) -> ESValue& {
    if (stackTop < n) {
      throw ESFatalError(QStringLiteral("value stack underflow"));
    }
    return valueStack[stackTop - n];
  };
  // An operand field of the instruction just decoded: the instruction's length was checked
  // against the block's, so the field lies inside it. High byte first.
  auto operandAt = [bytes](I32 at) -> U32 {
    U32 raw;
    std::memcpy(&raw, bytes + at, sizeof raw);
    return __builtin_bswap32(raw);
  };
  auto atomOperand = [](U32 v) -> ESAtom* {
    ESAtom* a = v <= ES_OPERAND_MAX ? ESAtom::atIndex(static_cast<I32>(v)) : nullptr;
    if (!a) {
      badOperand();
    }
    return a;
  };
  auto globalProperty = [this](U32 v) -> ESProperty& {
    if (v >= globalObject->properties.size()) {
      badOperand();
    }
    return globalObject->properties[v];
  };
  auto globalSlot = [&globalProperty](U32 v) -> ESValue& { return globalProperty(v).value; };
  auto argumentSlot = [this](U32 v) -> ESValue& {
    if (v >= static_cast<U32>(argumentCount) || !argumentsBase) {
      badOperand();
    }
    return argumentsBase[v];
  };
  auto localSlot = [this, code](U32 v) -> ESValue& {
    if (v >= static_cast<U32>(code->localCount) || !argumentsBase) {
      badOperand();
    }
    return argumentsBase[static_cast<U32>(argumentCount) + v];
  };
  auto activationProperty = [this](U32 v) -> ESProperty& {
    if (!activationObject || v >= activationObject->properties.size()) {
      badOperand();
    }
    return activationObject->properties[v];
  };
  auto activationSlot = [&activationProperty](U32 v) -> ESValue& { return activationProperty(v).value; };
  // A store by position brings a deleted variable back to its slot.
  auto store = [](ESProperty& slot, const ESValue& v) {
    slot.value = v;
    slot.attributes &= ~ES_DELETED;
  };
  // The element index a key stands for on an array, for the paths that skip the key's atom.
  auto elementIndex = [this](ESObject* o, const ESValue& key, U32& index) -> bool {
    if (key.type != ES_NUMBER || o->objectClass != arrayClass) {
      return false;
    }
    const double d = key.payload.number;
    if (!(d >= 0 && d <= 2147483646.0)) {
      return false;
    }
    index = static_cast<U32>(d);
    return static_cast<double>(index) == d;
  };
  auto jumpTarget = [length](U32 v) -> I32 {
    if (v >= static_cast<U32>(length)) {
      badOperand();
    }
    return static_cast<I32>(v);
  };
  auto callee = [this](const ESValue& v) -> ESObject* {
    ESObject* f = v.asObject();
    if (!f || !f->functionData) {
      throwError(typeErrorClass->constructorObject(), QStringLiteral("not a function object"));
    }
    return f;
  };
  auto toNumberInPlace = [this](ESValue& v) -> double {
    if (v.type != ES_NUMBER) {
      toNumber(v);
    }
    return v.payload.number;
  };
  // The holder of a name for stores: the first scope object that has it (own or inherited),
  // else the global object.
  auto holderOf = [this](ESAtom* key) -> ESObject* {
    for (ESObject* node = scopeChain; node; node = node->prototype) {
      ESObject* scope = node->value.asObject();
      for (ESObject* p = scope; p; p = p->prototype) {
        if (p->findOwn(key) >= 0) {
          return scope;
        }
      }
    }
    return globalObject;
  };

  while (pc < length) {
    currentLine = static_cast<U32>(code->lineAt(pc));
    const U8 opcode = bytes[pc];
    const I32 start = pc;
    const U32 instructionLength = kLengths.length[opcode];
    pc += static_cast<I32>(instructionLength);
    if (pc > length) {
      badOperand();
    }
    const bool hasOperand = instructionLength > 1;
    const U32 operand = hasOperand ? operandAt(start + 1) : 0;

    switch (opcode) {
      case ES_OP_NUM:
        if (operand >= code->numbers.size()) {
          badOperand();
        }
        push(ESValue::number(code->numbers[operand]));
        break;
      case ES_OP_NUM_0:
        push(ESValue::number(0));
        break;
      case ES_OP_NUM_1:
        push(ESValue::number(1));
        break;
      case ES_OP_NUM_2:
        push(ESValue::number(2));
        break;
      case ES_OP_NUM_3:
        push(ESValue::number(3));
        break;
      case ES_OP_NUM_4:
        push(ESValue::number(4));
        break;
      case ES_OP_NUM_M1:
        push(ESValue::number(-1));
        break;
      case ES_OP_NULL:
        push(ESValue::null());
        break;
      case ES_OP_TRUE:
        push(ESValue::boolean(true));
        break;
      case ES_OP_FALSE:
        push(ESValue::boolean(false));
        break;
      case ES_OP_UNDEFINED:
        push(ESValue());
        break;
      case ES_OP_THIS:
        push(ESValue::object(thisObject ? thisObject : globalObject));
        break;
      case ES_OP_STR:
        push(ESValue::atom(atomOperand(operand)));
        break;
      case ES_OP_NEW:
      case ES_OP_NEWA: {
        const I32 n = opcode == ES_OP_NEW ? 0 : static_cast<I32>(operand);
        ESObject* f = accumulator.asObject();
        if (!f || !f->constructData) {
          throwError(typeErrorClass->constructorObject(),
                     QStringLiteral("new must be given a constructor object"));
        }
        if (n < 0 || n > stackTop) {
          badOperand();
        }
        ESObject* o = construct(f, n, valueStack + (stackTop - n));
        stackTop -= n;
        accumulator = ESValue::object(o);
        break;
      }
      case ES_OP_DROP:
        pop();
        break;
      case ES_OP_DUP:
        push(accumulator);
        break;
      case ES_OP_VOID:
        accumulator = ESValue();
        break;
      case ES_OP_TYPEOF:
        accumulator = ESValue::atom(ES_typeName(accumulator));
        break;
      case ES_OP_ENUM: {
        toObject(accumulator);
        std::vector<ESAtom*> keys;
        for (ESObject* p = accumulator.asObject(); p; p = p->prototype) {
          for (size_t i = 0; i < p->elements.size(); ++i) {
            if (!p->elements[i].isHole()) {
              keys.push_back(ESAtom::forIndex(static_cast<U32>(i)));
            }
          }
          for (const ESProperty& slot : p->properties) {
            if (slot.key && !(slot.attributes & (ES_DONT_ENUM | ES_DELETED))) {
              keys.push_back(slot.key);
            }
          }
          tick(static_cast<U32>(p->properties.size() + p->elements.size()));
        }
        // Ordered by atom identity (its table position), each key once.
        std::sort(keys.begin(), keys.end(), atomBefore);
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        ESObject* e = allocObject();
        e->prototype = objectPrototype;
        e->objectClass = objectClass;
        e->flags |= ES_OBJECT_ENUMERATOR;
        // The keys go into the element vector, by index: each step then finds its key at once.
        e->elements.resize(keys.size(), ESValue());
        for (size_t k = 0; k < keys.size(); ++k) {
          e->elements[k] = ESValue::atom(keys[k]);
        }
        objectClass->put(this, e, ES_indexAtom, ESValue::number(0));
        objectClass->put(this, e, ES_lengthAtom, ESValue::number(static_cast<double>(keys.size())));
        accumulator = ESValue::object(e);
        break;
      }
      case ES_OP_NEXT: {
        ESObject* e = accumulator.asObject();
        if (!e) {
          throw ESFatalError(QStringLiteral("tos isn't a property object"));
        }
        ESValue i;
        ESValue n;
        e->objectClass->get(i, this, e, ES_indexAtom);
        e->objectClass->get(n, this, e, ES_lengthAtom);
        if (i.isNumber() && n.isNumber() && i.asNumber() < n.asNumber() && i.asNumber() >= 0) {
          const double index = i.asNumber();
          e->objectClass->put(this, e, ES_indexAtom, ESValue::number(index + 1));
          getIndex(accumulator, e, static_cast<U32>(index));
          pc = jumpTarget(operand);
        } else {
          // The loop's variable keeps the spent list (a global one for good, at top level):
          // its keys, and their atoms, are let go now.
          if (e->flags & ES_OBJECT_ENUMERATOR) {
            e->elements.release();
          }
          pop();
        }
        break;
      }
      case ES_OP_CLOSURE: {
        if (operand >= functionCodes.size() || !functionCodes[operand]) {
          badOperand();
        }
        ESCode* copy = functionCodes[operand]->clone();
        ESFunctionData* fd = new ESFunctionData;
        fd->argCount = copy->parameterCount;
        fd->localCount = copy->localCount;
        fd->code = copy;
        fd->scope = scopeChain;
        ESObject* f = allocObject();
        f->prototype = functionPrototype;
        f->objectClass = functionClass;
        f->functionData = fd;
        f->constructData = fd;
        f->methodId = -1;
        functionClass->put(this, f, ES_lengthAtom, ESValue::number(copy->parameterCount));
        ESObject* proto = objectConstruct(0, nullptr);
        functionClass->put(this, f, ES_prototypeAtom, ESValue::object(proto));
        proto->objectClass->put(this, proto, ES_constructorAtom, ESValue::object(f));
        push(ESValue::object(f));
        break;
      }
      case ES_OP_MKARRAY: {
        const I32 n = static_cast<I32>(operand);
        if (n < 0 || n > stackTop + 1) {
          badOperand();
        }
        ESObject* a = newArray(0, nullptr);
        if (n > 0) {
          checkArrayLength(n);
          arrayClass->put(this, a, ES_lengthAtom, ESValue::number(n));
          a->elements.resize(static_cast<size_t>(n), ESValue());
          for (I32 i = n - 1; i >= 0; --i) {
            a->elements[static_cast<size_t>(i)] = accumulator;
            pop();
          }
        }
        push(ESValue::object(a));
        break;
      }
      case ES_OP_NEWOBJ:
        push(ESValue::object(objectConstruct(0, nullptr)));
        break;
      case ES_OP_WITH: {
        toObject(accumulator);
        ESObject* node = allocObject();
        node->prototype = scopeChain;
        node->value = accumulator;
        scopeChain = node;
        pop();
        break;
      }
      case ES_OP_ENDWITH:
        if (!scopeChain) {
          throw ESFatalError(QStringLiteral("ENDWITH without a scope"));
        }
        scopeChain = scopeChain->prototype;
        break;
      case ES_OP_INITF: {
        ESObject* o = below(1).asObject();
        if (!o) {
          throw ESFatalError(QStringLiteral("INITF without an object"));
        }
        o->objectClass->put(this, o, atomOperand(operand), accumulator);
        pop();
        break;
      }
      case ES_OP_CALLW:
      case ES_OP_CALLF:
      case ES_OP_CALLG:
      case ES_OP_CALLA:
      case ES_OP_CALLAM:
      case ES_OP_CALLL:
      case ES_OP_CALLLM:
      case ES_OP_CALLX:
      case ES_OP_CALLV: {
        const I32 n = static_cast<I32>(operandAt(pc - static_cast<I32>(ES_OPERAND_BYTES)));
        ESObject* t = globalObject;
        ESValue f;
        switch (opcode) {
          case ES_OP_CALLW:
            push(ESValue());
            t = lookupName(atomOperand(operand), accumulator);
            f = accumulator;
            break;
          case ES_OP_CALLF:
            toObject(accumulator);
            t = accumulator.asObject();
            t->objectClass->get(f, this, t, atomOperand(operand));
            break;
          case ES_OP_CALLX: {
            ESAtom* key = ESAtom::intern(toString(accumulator, 10));
            pop();
            toObject(accumulator);
            t = accumulator.asObject();
            t->objectClass->get(f, this, t, key);
            break;
          }
          case ES_OP_CALLG:
            f = globalSlot(operand);
            push(ESValue::object(globalObject));
            break;
          case ES_OP_CALLA:
            f = argumentSlot(operand);
            push(ESValue::object(globalObject));
            break;
          case ES_OP_CALLL:
            f = localSlot(operand);
            push(ESValue::object(globalObject));
            break;
          case ES_OP_CALLAM:
            f = activationSlot(operand);
            push(ESValue::object(globalObject));
            break;
          case ES_OP_CALLLM:
            f = activationSlot(static_cast<U32>(argumentCount) + operand);
            push(ESValue::object(globalObject));
            break;
          default:  // CALLV: the callee is the top
            f = accumulator;
            break;
        }
        if (n < 0 || n > stackTop) {
          badOperand();
        }
        callFunction(callee(f), t, n);
        break;
      }
      case ES_OP_GETW: {
        push(ESValue());
        lookupName(atomOperand(operand), accumulator);
        break;
      }
      case ES_OP_GETF: {
        toObject(accumulator);
        ESObject* o = accumulator.asObject();
        o->objectClass->get(accumulator, this, o, atomOperand(operand));
        break;
      }
      case ES_OP_GETG:
        push(globalSlot(operand));
        break;
      case ES_OP_GETA:
        push(argumentSlot(operand));
        break;
      case ES_OP_GETL:
        push(localSlot(operand));
        break;
      case ES_OP_GETAM:
        push(activationSlot(operand));
        break;
      case ES_OP_GETLM:
        push(activationSlot(static_cast<U32>(argumentCount) + operand));
        break;
      case ES_OP_GETX: {
        if (accumulator.type == ES_NUMBER) {
          // An element or an index property, read without making its key's atom.
          ESObject* o = below(1).asObject();
          const double d = accumulator.payload.number;
          if (o && d >= 0 && d <= 4294967294.0) {
            const U32 index = static_cast<U32>(d);
            if (static_cast<double>(index) == d) {
              ESValue v;
              getIndex(v, o, index);
              accumulator = v;
              --stackTop;
              break;
            }
          }
        }
        scratch = accumulator;  // the key
        pop();
        toObject(accumulator);
        ESObject* o = accumulator.asObject();
        ESAtom* key = toAtom(scratch);
        o->objectClass->get(accumulator, this, o, key);
        break;
      }
      case ES_OP_PUTW: {
        ESAtom* key = atomOperand(operand);
        ESObject* holder = holderOf(key);
        holder->objectClass->put(this, holder, key, accumulator);
        pop();
        break;
      }
      case ES_OP_PUTF: {
        toObject(accumulator);
        ESObject* o = accumulator.asObject();
        o->objectClass->put(this, o, atomOperand(operand), below(1));
        pop();
        pop();
        break;
      }
      case ES_OP_PUTG:
        store(globalProperty(operand), accumulator);
        pop();
        break;
      case ES_OP_PUTA:
        argumentSlot(operand) = accumulator;
        pop();
        break;
      case ES_OP_PUTL:
        localSlot(operand) = accumulator;
        pop();
        break;
      case ES_OP_PUTAM:
        store(activationProperty(operand), accumulator);
        pop();
        break;
      case ES_OP_PUTLM:
        store(activationProperty(static_cast<U32>(argumentCount) + operand), accumulator);
        pop();
        break;
      case ES_OP_PUTX: {
        ESValue& objectValue = below(1);
        toObject(objectValue);
        ESObject* o = objectValue.asObject();
        U32 index;
        if (elementIndex(o, accumulator, index)) {
          static_cast<ESNativeArray*>(arrayClass)->putElement(this, o, index, below(2));
          pop();
          pop();
          pop();
          break;
        }
        ESAtom* key = toAtom(accumulator);
        o->objectClass->put(this, o, key, below(2));
        pop();
        pop();
        pop();
        break;
      }
      case ES_OP_ADD:
        scratch = below(1);
        if (scratch.type == ES_NUMBER && accumulator.type == ES_NUMBER) {
          accumulator.payload.number = scratch.payload.number + accumulator.payload.number;
        } else {
          accumulator = ES_add(this, scratch, accumulator, false);
        }
        --stackTop;
        break;
      case ES_OP_SUB:
      case ES_OP_MUL:
      case ES_OP_DIV:
      case ES_OP_MOD:
      case ES_OP_BITAND:
      case ES_OP_BITOR:
      case ES_OP_BITXOR:
      case ES_OP_SHL:
      case ES_OP_SHR:
      case ES_OP_USHR:
        scratch = below(1);
        if (opcode <= ES_OP_MOD && scratch.type == ES_NUMBER && accumulator.type == ES_NUMBER) {
          // The common all-number case without the conversion calls.
          const double a = scratch.payload.number;
          const double b = accumulator.payload.number;
          accumulator.payload.number = opcode == ES_OP_SUB   ? a - b
                                       : opcode == ES_OP_MUL ? a * b
                                       : opcode == ES_OP_DIV ? a / b
                                                             : std::fmod(a, b);
        } else {
          accumulator = ES_arithmetic(this, opcode, scratch, accumulator, false);
        }
        --stackTop;
        break;
      case ES_OP_ADDX:
      case ES_OP_SUBX:
      case ES_OP_MULX:
      case ES_OP_DIVX:
      case ES_OP_MODX:
      case ES_OP_BITANDX:
      case ES_OP_BITORX:
      case ES_OP_BITXORX:
      case ES_OP_SHLX:
      case ES_OP_SHRX:
      case ES_OP_USHRX: {
        ESValue& objectValue = below(1);
        ESAtom* key = nullptr;
        U32 index = 0;
        bool isElement = false;
        if (accumulator.type == ES_NUMBER) {
          // A number key converts without side effects, so the order of the two conversions
          // shows nowhere; an array element is then reached without the key's atom.
          toObject(objectValue);
          isElement = elementIndex(objectValue.asObject(), accumulator, index);
          if (!isElement) {
            key = toAtom(accumulator);
          }
        } else if (opcode == ES_OP_ADDX) {
          key = toAtom(accumulator);
          toObject(objectValue);
        } else {
          toObject(objectValue);
          key = toAtom(accumulator);
        }
        ESObject* o = objectValue.asObject();
        ESValue current;
        if (isElement) {
          getIndex(current, o, index);
        } else {
          o->objectClass->get(current, this, o, key);
        }
        const ESValue v = below(2);
        const ESValue result = opcode == ES_OP_ADDX
                                   ? ES_add(this, current, v, true)
                                   : ES_arithmetic(this, static_cast<U8>(opcode - 1), current, v, true);
        if (isElement) {
          static_cast<ESNativeArray*>(arrayClass)->putElement(this, o, index, result);
        } else {
          o->objectClass->put(this, o, key, result);
        }
        stackTop -= 2;
        accumulator = result;
        break;
      }
      case ES_OP_INCG:
      case ES_OP_DECG:
      case ES_OP_INCA:
      case ES_OP_DECA:
      case ES_OP_INCL:
      case ES_OP_DECL:
      case ES_OP_INCM:
      case ES_OP_DECAM:
      case ES_OP_INCLM:
      case ES_OP_DECLM: {
        ESValue* slot;
        switch (opcode) {
          case ES_OP_INCG:
          case ES_OP_DECG:
            slot = &globalSlot(operand);
            break;
          case ES_OP_INCA:
          case ES_OP_DECA:
            slot = &argumentSlot(operand);
            break;
          case ES_OP_INCL:
          case ES_OP_DECL:
            slot = &localSlot(operand);
            break;
          case ES_OP_INCM:
          case ES_OP_DECAM:
            slot = &activationSlot(operand);
            break;
          default:
            slot = &activationSlot(static_cast<U32>(argumentCount) + operand);
            break;
        }
        const bool increment = opcode == ES_OP_INCG || opcode == ES_OP_INCA || opcode == ES_OP_INCL ||
                               opcode == ES_OP_INCM || opcode == ES_OP_INCLM;
        // Converting may run script code that moves the slot's vector; read the slot anew after it.
        ESValue v = *slot;
        const double x = toNumberInPlace(v);
        const ESValue result = ESValue::number(increment ? x + 1 : x - 1);
        switch (opcode) {
          case ES_OP_INCG:
          case ES_OP_DECG:
            store(globalProperty(operand), result);
            break;
          case ES_OP_INCM:
          case ES_OP_DECAM:
            store(activationProperty(operand), result);
            break;
          case ES_OP_INCLM:
          case ES_OP_DECLM:
            store(activationProperty(static_cast<U32>(argumentCount) + operand), result);
            break;
          default:
            *slot = result;
            break;
        }
        break;
      }
      case ES_OP_PREINCX:
      case ES_OP_POSTINCX:
      case ES_OP_PREDECX:
      case ES_OP_POSTDECX: {
        if (!accumulator.isText()) {
          throw ESFatalError(QStringLiteral("increment of a name without a name"));
        }
        ESAtom* key = toAtom(accumulator);
        ESValue v;
        lookupName(key, v);
        const double x = toNumberInPlace(v);
        const double r = (opcode == ES_OP_PREINCX || opcode == ES_OP_POSTINCX) ? x + 1 : x - 1;
        ESObject* holder = holderOf(key);
        holder->objectClass->put(this, holder, key, ESValue::number(r));
        accumulator = ESValue::number(opcode == ES_OP_PREINCX || opcode == ES_OP_PREDECX ? r : x);
        break;
      }
      case ES_OP_PREINCE:
      case ES_OP_POSTINCE:
      case ES_OP_PREDECE:
      case ES_OP_POSTDECE: {
        ESValue& objectValue = below(1);
        toObject(objectValue);
        ESObject* o = objectValue.asObject();
        U32 index = 0;
        const bool isElement = elementIndex(o, accumulator, index);
        ESAtom* key = isElement ? nullptr : toAtom(accumulator);
        ESValue v;
        if (isElement) {
          getIndex(v, o, index);
        } else {
          o->objectClass->get(v, this, o, key);
        }
        const double x = toNumberInPlace(v);
        const double r = (opcode == ES_OP_PREINCE || opcode == ES_OP_POSTINCE) ? x + 1 : x - 1;
        if (isElement) {
          static_cast<ESNativeArray*>(arrayClass)->putElement(this, o, index, ESValue::number(r));
        } else {
          o->objectClass->put(this, o, key, ESValue::number(r));
        }
        --stackTop;
        accumulator = ESValue::number(opcode == ES_OP_PREINCE || opcode == ES_OP_PREDECE ? r : x);
        break;
      }
      case ES_OP_DELETEW: {
        ESAtom* key = atomOperand(operand);
        bool result = false;
        for (ESObject* node = scopeChain; node; node = node->prototype) {
          ESObject* scope = node->value.asObject();
          if (scope && scope->findOwn(key) >= 0) {
            result = ESObject::deleteProperty(scope, key);
            break;
          }
        }
        push(ESValue::boolean(result));
        break;
      }
      case ES_OP_DELETEX: {
        ESValue& objectValue = below(1);
        toObject(objectValue);
        ESObject* o = objectValue.asObject();
        ESAtom* key = toAtom(accumulator);
        const bool result = ESObject::deleteProperty(o, key);
        --stackTop;
        accumulator = ESValue::boolean(result);
        break;
      }
      case ES_OP_LT:
      case ES_OP_LE:
        scratch = below(1);
        if (scratch.type == ES_NUMBER && accumulator.type == ES_NUMBER) {
          // NaN compares false both ways, as the general rule has it.
          const double a = scratch.payload.number;
          const double b = accumulator.payload.number;
          accumulator = ESValue::boolean(opcode == ES_OP_LE ? a <= b : a < b);
        } else {
          accumulator = ESValue::boolean(ES_less(this, scratch, accumulator, opcode == ES_OP_LE));
        }
        --stackTop;
        break;
      case ES_OP_EQ:
      case ES_OP_NE: {
        scratch = below(1);
        const bool equal = ES_looseEquals(this, scratch, accumulator);
        accumulator = ESValue::boolean(opcode == ES_OP_EQ ? equal : !equal);
        --stackTop;
        break;
      }
      case ES_OP_IDENTITY:
      case ES_OP_NIDENTITY: {
        scratch = below(1);
        const bool equal = strictEquals(scratch, accumulator);
        accumulator = ESValue::boolean(opcode == ES_OP_IDENTITY ? equal : !equal);
        --stackTop;
        break;
      }
      case ES_OP_LOGNOT:
        accumulator = ESValue::boolean(!toBoolean(accumulator));
        break;
      case ES_OP_BITNOT:
        accumulator = ESValue::number(~toInt32(accumulator));
        break;
      case ES_OP_POS:
        toNumberInPlace(accumulator);
        break;
      case ES_OP_NEG: {
        const double x = toNumberInPlace(accumulator);
        accumulator = ESValue::number(-x);
        break;
      }
      case ES_OP_LOGAND:
        if (!toBoolean(accumulator)) {
          pc = jumpTarget(operand);
        } else {
          pop();
        }
        break;
      case ES_OP_LOGOR:
        if (toBoolean(accumulator)) {
          pc = jumpTarget(operand);
        } else {
          pop();
        }
        break;
      case ES_OP_J:
        pc = jumpTarget(operand);
        break;
      case ES_OP_JT:
      case ES_OP_JF: {
        const bool b =
            accumulator.type == ES_BOOLEAN ? accumulator.payload.number != 0 : toBoolean(accumulator);
        pop();
        if (b == (opcode == ES_OP_JT)) {
          pc = jumpTarget(operand);
        }
        break;
      }
      case ES_OP_JT_DROP:
        if (toBoolean(accumulator)) {
          pop();
          pop();
          pc = jumpTarget(operand);
        } else {
          pop();
        }
        break;
      case ES_OP_JLT: {
        bool less;
        if (accumulator.type == ES_NUMBER && below(1).type == ES_NUMBER) {
          less = below(1).payload.number < accumulator.payload.number;
        } else {
          scratch = below(1);
          less = ES_less(this, scratch, accumulator, false);
        }
        pop();
        pop();
        if (less) {
          pc = jumpTarget(operand);
        }
        break;
      }
      case ES_OP_RET:
        return;
      case ES_OP_RETU:
        push(ESValue());
        return;
      default:
        ESCode::printInstruction(globalObject, code, start);
        std::fputc('\n', stdout);
        throwError(typeErrorClass->constructorObject(), QStringLiteral("??"));
    }
    if (askHook && !continueExecution()) {
      m_aborted = true;
      throw ESAbort();
    }
    safePoint();
  }
  throw ESFatalError(QStringLiteral("the code block ends without a return"));
}
