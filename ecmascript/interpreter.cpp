// The interpreter loop and evaluation of source texts.
#include <algorithm>
#include <bit>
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
#include "ecmascript/string_cell.h"

namespace {

[[noreturn]] void badOperand() { throw ESFatalError(QStringLiteral("byte code operand indexes nothing")); }

[[noreturn]] void stackUnderflow() { throw ESFatalError(QStringLiteral("value stack underflow")); }

// The number whose bits these are (taken by value: the accumulator's bits are in a register).
inline double numberOfBits(U64 bits) { return std::bit_cast<double>(bits); }

// A value made of its type and its payload's bits.
inline ESValue valueOf(ESValueType type, U64 bits) {
  ESValue v;
  v.type = type;
  v.payload.raw = bits;
  return v;
}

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

// Charges the atoms made and the concatenations joined while an evaluation runs to its context's
// collection schedule.
struct AllocationCharge {
  explicit AllocationCharge(qint64* counter)
      : atoms(ESAtom::setChargeCounter(counter)), texts(ESString::setChargeCounter(counter)) {}
  ~AllocationCharge() {
    ESAtom::setChargeCounter(atoms);
    ESString::setChargeCounter(texts);
  }
  qint64* atoms;
  qint64* texts;
};

}  // namespace

ESCompletion ESContext::evaluate(const QString& file, const QString& source) {
  ESCompletion completion;
  // A nested evaluation (eval, load) must not leave its file and text to the outer one, whose
  // errors would otherwise name the wrong file and line.
  const bool nested = m_evaluating > 0;
  if (!nested) {
    // The base class's hook answers true at once: a context of exactly this class need not be
    // asked at all. A derived context that did not choose is asked after every instruction.
    if (!m_hookIntervalChosen) {
      m_hookInterval = typeid(*this) != typeid(ESContext) ? 1 : 0;
    }
    m_askEachInstruction = m_hookInterval == 1;
    m_plainOnly = m_askEachInstruction || m_collectAlways;
    // A nested evaluation goes on counting: a loop that evaluates must still be asked about.
    m_hookBudget = m_hookInterval > 1 ? static_cast<I32>(m_hookInterval) : kUnaskedBudget;
  }
  const QString outerFile = fileName;
  const QString outerSource = sourceText;
  const U32 outerLine = currentLine;
  ++m_evaluating;
  AllocationCharge charge(&m_allocatedSinceCollection);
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
  m_workPolled += m_workSincePoll;
  m_workSincePoll = 0;
  if (!continueExecution()) {
    m_aborted = true;
    throw ESAbort();
  }
}

void ESContext::setHookInterval(U32 steps) {
  // Budgets are counted in an I32.
  m_hookInterval = std::min<U32>(steps, kUnaskedBudget);
  m_hookIntervalChosen = true;
  m_askEachInstruction = m_hookInterval == 1;
  m_plainOnly = m_askEachInstruction || m_collectAlways;
  m_hookBudget = m_hookInterval > 1 ? static_cast<I32>(m_hookInterval) : kUnaskedBudget;
}

void ESContext::hookDue() {
  if (m_hookInterval <= 1) {
    // No hook to ask, or one asked after every instruction anyway.
    m_hookBudget = kUnaskedBudget;
    return;
  }
  m_hookBudget = static_cast<I32>(m_hookInterval);
  pollAbort();
}

void ESContext::workDue() {
  if (m_hookInterval == 0) {
    m_workPolled += m_workSincePoll;
    m_workSincePoll = 0;
    return;
  }
  pollAbort();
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
  // A run is a step, and a hook asked after every instruction is asked before the first one too.
  if (m_askEachInstruction) {
    pollAbort();
  } else if (--m_hookBudget <= 0) {
    hookDue();
  }
  interpret(code);
}

namespace {

// The interpreter's helpers take the context as an argument: closures holding it would keep the
// interpreter's registers in memory.

// The pushes of the byte code are bounded here; calls check again for their frames.
inline __attribute__((always_inline)) void stackPush(ESContext* cx, const ESValue& v) {
  if (cx->stackTop >= cx->stackCapacity) {
    cx->throwStackTooSmall();
  }
  cx->valueStack[cx->stackTop++] = cx->accumulator;
  cx->accumulator = v;
}

inline __attribute__((always_inline)) void stackPop(ESContext* cx) {
  if (cx->stackTop <= 0) {
    throw ESFatalError(QStringLiteral("value stack underflow"));
  }
  cx->accumulator = cx->valueStack[--cx->stackTop];
}

// The value n places below the top (1 = directly below).
inline __attribute__((always_inline)) ESValue& below(ESContext* cx, I32 n) {
  if (cx->stackTop < n) {
    throw ESFatalError(QStringLiteral("value stack underflow"));
  }
  return cx->valueStack[cx->stackTop - n];
}

inline __attribute__((always_inline)) ESProperty& globalProperty(ESContext* cx, U32 v) {
  if (v >= cx->globalObject->properties.size()) {
    badOperand();
  }
  return cx->globalObject->properties[v];
}

inline __attribute__((always_inline)) ESValue& globalSlot(ESContext* cx, U32 v) {
  return globalProperty(cx, v).value;
}

inline __attribute__((always_inline)) ESValue& argumentSlot(ESContext* cx, U32 v) {
  if (v >= static_cast<U32>(cx->argumentCount) || !cx->argumentsBase) {
    badOperand();
  }
  return cx->argumentsBase[v];
}

inline __attribute__((always_inline)) ESValue& localSlot(ESContext* cx, const ESCode* code, U32 v) {
  if (v >= static_cast<U32>(code->localCount) || !cx->argumentsBase) {
    badOperand();
  }
  return cx->argumentsBase[static_cast<U32>(cx->argumentCount) + v];
}

inline __attribute__((always_inline)) ESProperty& activationProperty(ESContext* cx, U32 v) {
  if (!cx->activationObject || v >= cx->activationObject->properties.size()) {
    badOperand();
  }
  return cx->activationObject->properties[v];
}

inline __attribute__((always_inline)) ESValue& activationSlot(ESContext* cx, U32 v) {
  return activationProperty(cx, v).value;
}

// A store by position brings a deleted variable back to its slot.
inline void store(ESProperty& slot, const ESValue& v) {
  slot.value = v;
  slot.attributes &= ~ES_DELETED;
}

// The element index a key stands for on an array, for the paths that skip the key's atom.
inline bool elementIndex(ESContext* cx, ESObject* o, const ESValue& key, U32& index) {
  if (key.type != ES_NUMBER || o->objectClass != cx->arrayClass) {
    return false;
  }
  const double d = key.payload.number;
  if (!(d >= 0 && d <= 2147483646.0)) {
    return false;
  }
  index = static_cast<U32>(d);
  return static_cast<double>(index) == d;
}

inline ESObject* callee(ESContext* cx, const ESValue& v) {
  ESObject* f = v.asObject();
  if (!f || !f->functionData) {
    cx->throwError(cx->typeErrorClass->constructorObject(), QStringLiteral("not a function object"));
  }
  return f;
}

inline double toNumberInPlace(ESContext* cx, ESValue& v) {
  if (v.type != ES_NUMBER) {
    cx->toNumber(v);
  }
  return v.payload.number;
}

// The holder of a name for stores: the first scope object that has it (own or inherited),
// else the global object.
ESObject* holderOf(ESContext* cx, ESAtom* key) {
  for (ESObject* node = cx->scopeChain; node; node = node->prototype) {
    ESObject* scope = node->value.asObject();
    for (ESObject* p = scope; p; p = p->prototype) {
      if (p->findOwn(key) >= 0) {
        return scope;
      }
    }
  }
  return cx->globalObject;
}

// The default get of a named key, through the instruction's cache of where it was found last
// time; false when the object's class has a get of its own.
inline __attribute__((always_inline)) bool readNamed(ESObject* o, const ESInstruction* at, ESValue& out) {
  ESAtom* key = at->k.atom;
  if (!o->objectClass->defaultGet || key->arrayIndex() >= 0) {
    return false;
  }
  ESObject* holder = at->holder ? (o->prototype == at->holder ? at->holder : nullptr) : o;
  if (holder && at->slot < holder->properties.size()) {
    const ESProperty& slot = holder->properties[at->slot];
    if (slot.key == key && !(slot.attributes & ES_DELETED) && (holder == o || o->findOwn(key) < 0)) {
      out = slot.value;
      return true;
    }
  }
  for (ESObject* p = o; p; p = p->prototype) {
    const int i = p->findOwn(key);
    if (i >= 0) {
      at->slot = static_cast<U32>(i);
      at->holder = p == o ? nullptr : p;
      out = p->properties[static_cast<size_t>(i)].value;
      return true;
    }
  }
  out = ESValue();
  return true;
}

// The default put of a named key through the instruction's cache; false when the object's
// class has a put of its own for that key.
bool writeNamed(ESContext* cx, ESObject* o, const ESInstruction* at, const ESValue& v) {
  ESClass* cls = o->objectClass;
  ESAtom* key = at->k.atom;
  if (!cls->defaultPut && !(cls == cx->arrayClass && key->arrayIndex() < 0 && key != ES_lengthAtom)) {
    return false;
  }
  if (!at->holder && at->slot < o->properties.size()) {
    ESProperty& slot = o->properties[at->slot];
    if (slot.key == key && !(slot.attributes & (ES_READ_ONLY | ES_DELETED))) {
      slot.value = v;
      return true;
    }
  }
  cls->ESClass::put(cx, o, key, v);
  // A new key went to the end: a literal's fields and a constructor's stores need no second search.
  const int last = static_cast<int>(o->properties.size()) - 1;
  const int i = last >= 0 && o->properties[static_cast<size_t>(last)].key == key ? last : o->findOwn(key);
  if (i >= 0) {
    at->slot = static_cast<U32>(i);
    at->holder = nullptr;
  }
  return true;
}

}  // namespace

void ESContext::growCallFrames() {
  if (m_callFrameCapacity >= stackCapacity) {
    throwStackTooSmall();
  }
  // Owned before the list grows: a list that cannot grow must not leak the chunk.
  std::unique_ptr<CallFrame[]> chunk(new CallFrame[size_t(1) << kFrameChunkBits]);
  m_callFrameChunks.push_back(std::move(chunk));
  m_callFrameCapacity += 1 << kFrameChunkBits;
}

void ESContext::trimCallFrames() {
  m_callFrameChunks.resize(static_cast<size_t>(kKeptFrames >> kFrameChunkBits));
  m_callFrameChunks.shrink_to_fit();
  m_callFrameCapacity = kKeptFrames;
}

void ESContext::interpret(ESCode* entryCode) {
  // Direct threading over the decoded records: every handler ends in a jump through the table
  // of its own, and calls of functions from source stay in this loop (a frame record each, no
  // native stack), so that a deep recursion costs no C++ frames and a call little more than a
  // jump. Natives and constructors are called as before.
  // By record opcode: ES_OP_NUM (0) to ES_OP_POSTDECE (114), the fused records from 0xE0 and the
  // faults from 0xF0; everything else is no opcode.
  static_assert(ES_OP_COUNT == 115 && ES_XOP_COMPARE_JUMP == 0xE0 && ES_XOP_BAD_OPERAND == 0xF0,
                "the handler table follows the opcode numbers");
  static const void* const kHandlers[256] = {
      &&L_NUM,         &&L_NUM_0,   &&L_NUM_1,        &&L_NUM_2,      &&L_NUM_3,      &&L_NUM_4,
      &&L_NUM_M1,      &&L_NULL,    &&L_TRUE,         &&L_FALSE,      &&L_UNDEFINED,  &&L_THIS,
      &&L_STR,         &&L_NEW,     &&L_NEWA,         &&L_DROP,       &&L_DUP,        &&L_VOID,
      &&L_TYPEOF,      &&L_ENUM,    &&L_NEXT,         &&L_CLOSURE,    &&L_MKARRAY,    &&L_NEWOBJ,
      &&L_WITH,        &&L_ENDWITH, &&L_INITF,        &&L_CALLW,      &&L_CALLF,      &&L_CALLG,
      &&L_CALLA,       &&L_CALLAM,  &&L_CALLL,        &&L_CALLLM,     &&L_CALLX,      &&L_GETW,
      &&L_GETF,        &&L_GETG,    &&L_GETA,         &&L_GETL,       &&L_GETAM,      &&L_GETLM,
      &&L_GETX,        &&L_PUTW,    &&L_PUTF,         &&L_PUTG,       &&L_PUTA,       &&L_PUTL,
      &&L_PUTAM,       &&L_PUTLM,   &&L_PUTX,         &&L_ADD,        &&L_ADDX,       &&L_SUB,
      &&L_SUBX,        &&L_MUL,     &&L_MULX,         &&L_DIV,        &&L_DIVX,       &&L_MOD,
      &&L_MODX,        &&L_BITAND,  &&L_BITANDX,      &&L_BITOR,      &&L_BITORX,     &&L_BITXOR,
      &&L_BITXORX,     &&L_SHL,     &&L_SHLX,         &&L_SHR,        &&L_SHRX,       &&L_USHR,
      &&L_USHRX,       &&L_UNKNOWN, &&L_INCG,         &&L_INCA,       &&L_INCL,       &&L_INCM,
      &&L_INCLM,       &&L_UNKNOWN, &&L_DECG,         &&L_DECA,       &&L_DECL,       &&L_DECAM,
      &&L_DECLM,       &&L_PREINCX, &&L_POSTINCX,     &&L_PREDECX,    &&L_POSTDECX,   &&L_DELETEW,
      &&L_DELETEX,     &&L_LT,      &&L_LE,           &&L_EQ,         &&L_NE,         &&L_IDENTITY,
      &&L_NIDENTITY,   &&L_LOGNOT,  &&L_BITNOT,       &&L_POS,        &&L_NEG,        &&L_LOGAND,
      &&L_LOGOR,       &&L_J,       &&L_JT,           &&L_JF,         &&L_JT_DROP,    &&L_JLT,
      &&L_RET,         &&L_RETU,    &&L_CALLV,        &&L_PREINCE,    &&L_POSTINCE,   &&L_PREDECE,
      &&L_POSTDECE,    &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_COMPARE_JUMP, &&L_ARITHMETIC, &&L_GET_MEMBER, &&L_PUT_MEMBER,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_BAD_OPERAND, &&L_END,     &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN,    &&L_UNKNOWN,    &&L_UNKNOWN,
      &&L_UNKNOWN,     &&L_UNKNOWN, &&L_UNKNOWN,      &&L_UNKNOWN};

  // The instruction being run (the block it belongs to is m_runningCode), and the top of the
  // value stack. (As few locals as possible live across the handlers, so that the compiler keeps
  // these in registers.)
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
  // GCC spills them in a function this large unless asked to keep them in registers.
  register const ESInstruction* ip asm("r15") = entryCode->decoded()->instructions.data();
  register ESValue* sp asm("r14") = valueStack + stackTop;
#else
  const ESInstruction* ip = entryCode->decoded()->instructions.data();
  ESValue* sp = valueStack + stackTop;
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
  register ESValueType accType asm("r12") = accumulator.type;
  register U64 accBits asm("r13") = accumulator.payload.raw;
#else
  ESValueType accType = accumulator.type;
  U64 accBits = accumulator.payload.raw;
#endif
  ESValue* const stackEnd = valueStack + stackCapacity;
  const char here = 0;
  if (callDepth == 0) {
    noteNativeStack(&here);
  }
  // An error or a stop ends the calls made in this loop without their returns: their frames go,
  // the depth they added goes. The registers are brought back by whoever catches.
  struct Unwind {
    ESContext* cx;
    I32 frameTop;
    I32 depth;
    I32 noCollection;
    ESFrameRecord* frames;
    ESCode* code;
    bool callsMayCollect;
    ~Unwind() {
      cx->m_runningCode = code;
      cx->callDepth = depth;
      cx->m_noCollection = noCollection;
      cx->m_callFrameTop = frameTop;
      cx->m_frames = frames;
      cx->m_callsMayCollect = callsMayCollect;
      if (frameTop == 0 && cx->m_callFrameCapacity > kKeptFrames) {
        cx->trimCallFrames();
      }
    }
  } unwind{this, m_callFrameTop, callDepth, m_noCollection, m_frames, m_runningCode, m_callsMayCollect};
  m_runningCode = entryCode;
  // A native's declaration that its calls may collect is not the instructions' (which hold values of
  // their own while they call out).
  m_callsMayCollect = false;
  // The function and this of a native called from this loop, seen by the collector while it runs.
  ESFrameRecord nativeRecord;
  const I32 entryFrameTop = m_callFrameTop;

  // The variable a fused record reads first; null when its operand indexes nothing here (the
  // sequence as written then reports it).
  auto fusedVariable = [this](const ESInstruction* at) -> const ESValue* {
    switch (at->variable) {
      case ES_FUSED_ARGUMENT:
        return at->a < static_cast<U32>(argumentCount) && argumentsBase ? &argumentsBase[at->a] : nullptr;
      case ES_FUSED_LOCAL:
        return at->a < static_cast<U32>(m_runningCode->localCount) && argumentsBase
                   ? &argumentsBase[static_cast<U32>(argumentCount) + at->a]
                   : nullptr;
      default:
        return at->a < globalObject->properties.size() ? &globalObject->properties[at->a].value : nullptr;
    }
  };
  // The operands of the call in progress, for the common part of the call instructions.
  ESValue callValue;
  ESObject* callThis = nullptr;
  I32 callCount = 0;
  ESObject* constructing = nullptr;  // the object of a new that goes through the call

#define DISPATCH() goto* kHandlers[ip->op]
  // The end of every instruction: the abort hook and the collector's safe point, then the next
  // instruction, or the jump's target.
#define CHECKS()                                                                \
  do {                                                                          \
    if (m_askEachInstruction) {                                                 \
      SYNC();                                                                   \
      pollAbort();                                                              \
    }                                                                           \
    if (m_allocatedSinceCollection >= m_collectionDue && m_noCollection == 0) { \
      SYNC();                                                                   \
      collect(m_collectAlways);                                                 \
    }                                                                           \
  } while (0)
  // A jump is a step of the hook's count (every loop makes one per turn, and straight code is at
  // most a block long): the hook that is asked every so many steps costs the other instructions
  // nothing.
#define STEP()                                      \
  do {                                              \
    if (__builtin_expect(--m_hookBudget <= 0, 0)) { \
      SYNC();                                       \
      hookDue();                                    \
    }                                               \
  } while (0)
#define NEXT()  \
  do {          \
    ++ip;       \
    CHECKS();   \
    DISPATCH(); \
  } while (0)
#define NEXT_JUMP()                \
  do {                             \
    ip += static_cast<I32>(ip->a); \
    STEP();                        \
    CHECKS();                      \
    DISPATCH();                    \
  } while (0)
  // The line of the instruction, set before anything that may raise a script error (which
  // records it) or run other code; the instructions that can do neither leave it alone.
#define LINE() (currentLine = static_cast<U32>(ip->line))
  // Between instructions the top of the value stack and the accumulator are in the locals sp,
  // accType and accBits, so that the instructions that only move values never go through memory
  // for them (the accumulator as two words: a structure would be kept in memory). The
  // context's registers (stackTop, accumulator) hold them only around what may look at them or
  // change them: a handler that calls out stores them first (SYNC) and loads them back after
  // (RELOAD); so does the end of an instruction before the hook or a collection.
#define SYNC()                                                               \
  (stackTop = static_cast<I32>(sp - valueStack), accumulator.type = accType, \
   accumulator.payload.raw = accBits)
#define RELOAD() (sp = valueStack + stackTop, accType = accumulator.type, accBits = accumulator.payload.raw)
#define ACC() valueOf(accType, accBits)
#define SET_ACC(v)              \
  do {                          \
    const ESValue set_ = (v);   \
    accType = set_.type;        \
    accBits = set_.payload.raw; \
  } while (0)
#define ACC_NUMBER() numberOfBits(accBits)
#define PUSH(v)                    \
  do {                             \
    if (sp >= stackEnd) {          \
      SYNC();                      \
      throwStackTooSmall();        \
    }                              \
    const ESValue pushed_ = (v);   \
    sp->type = accType;            \
    sp->payload.raw = accBits;     \
    ++sp;                          \
    accType = pushed_.type;        \
    accBits = pushed_.payload.raw; \
  } while (0)
#define POP()                  \
  do {                         \
    if (sp <= valueStack) {    \
      SYNC();                  \
      stackUnderflow();        \
    }                          \
    --sp;                      \
    accType = sp->type;        \
    accBits = sp->payload.raw; \
  } while (0)
  // The value directly below the top.
#define BELOW1() (sp > valueStack ? sp[-1] : (SYNC(), stackUnderflow(), sp[-1]))

  DISPATCH();

L_NUM:
  PUSH(ESValue::number(ip->k.number));
  NEXT();
L_NUM_0:
  PUSH(ESValue::number(0));
  NEXT();
L_NUM_1:
  PUSH(ESValue::number(1));
  NEXT();
L_NUM_2:
  PUSH(ESValue::number(2));
  NEXT();
L_NUM_3:
  PUSH(ESValue::number(3));
  NEXT();
L_NUM_4:
  PUSH(ESValue::number(4));
  NEXT();
L_NUM_M1:
  PUSH(ESValue::number(-1));
  NEXT();
L_NULL:
  PUSH(ESValue::null());
  NEXT();
L_TRUE:
  PUSH(ESValue::boolean(true));
  NEXT();
L_FALSE:
  PUSH(ESValue::boolean(false));
  NEXT();
L_UNDEFINED:
  PUSH(ESValue());
  NEXT();
L_THIS:
  PUSH(ESValue::object(thisObject ? thisObject : globalObject));
  NEXT();
L_STR:
  PUSH(ESValue::atom(ip->k.atom));
  NEXT();
L_NEW:
L_NEWA : {
  SYNC();
  LINE();
  const I32 n = ip->op == ES_OP_NEW ? 0 : static_cast<I32>(ip->a);
  ESObject* f = accumulator.asObject();
  if (!f || !f->constructData) {
    throwError(typeErrorClass->constructorObject(), QStringLiteral("new must be given a constructor object"));
  }
  if (n < 0 || n > stackTop) {
    badOperand();
  }
  if (f->methodId < 0 && f->constructData == f->functionData && f->functionData->code) {
    // A function from source is called in this loop as by a call instruction (the arguments
    // below, the constructor in the accumulator), with the new object as this.
    ESValue proto;
    f->objectClass->get(proto, this, f, ES_prototypeAtom);
    ESObject* made = allocObject();
    made->prototype = proto.asObject() ? proto.asObject() : objectPrototype;
    made->objectClass = objectClass;
    callValue = accumulator;
    callThis = made;
    callCount = n;
    constructing = made;
    goto L_CALL_COUNTED;
  }
  ESObject* o = construct(f, n, valueStack + (stackTop - n));
  stackTop -= n;
  accumulator = ESValue::object(o);
  RELOAD();
  NEXT();
}
L_DROP:
  POP();
  NEXT();
L_DUP:
  PUSH(ACC());
  NEXT();
L_VOID:
  SET_ACC(ESValue());
  NEXT();
L_TYPEOF:
  SET_ACC(ESValue::atom(ES_typeName(ACC())));
  NEXT();
L_ENUM : {
  SYNC();
  {  // the key list goes before the jump to the next handler
    LINE();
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
    // Ordered by atom identity (the order atoms were made), each key once.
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
  }
  RELOAD();
  NEXT();
}
L_NEXT : {
  SYNC();
  LINE();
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
    RELOAD();
    NEXT_JUMP();
  } else {
    // The loop's variable keeps the spent list (a global one for good, at top level): its
    // keys, and their atoms, are let go now.
    if (e->flags & ES_OBJECT_ENUMERATOR) {
      e->elements.release();
    }
    stackPop(this);
  }
  RELOAD();
  NEXT();
}
L_CLOSURE : {
  SYNC();
  LINE();
  if (ip->a >= functionCodes.size() || !functionCodes[ip->a]) {
    badOperand();
  }
  {  // the owners end before the jump to the next handler
    // Owned here until the function object holds them (which the collector then releases).
    std::unique_ptr<ESCode> copy(functionCodes[ip->a]->clone());
    std::unique_ptr<ESFunctionData> data(new ESFunctionData);
    data->argCount = copy->parameterCount;
    data->localCount = copy->localCount;
    data->scope = scopeChain;
    ESObject* f = allocObject();
    ESFunctionData* fd = data.release();
    fd->code = copy.release();
    f->prototype = functionPrototype;
    f->objectClass = functionClass;
    f->functionData = fd;
    f->constructData = fd;
    f->methodId = -1;
    functionClass->put(this, f, ES_lengthAtom, ESValue::number(fd->argCount));
    ESObject* proto = objectConstruct(0, nullptr);
    functionClass->put(this, f, ES_prototypeAtom, ESValue::object(proto));
    proto->objectClass->put(this, proto, ES_constructorAtom, ESValue::object(f));
    stackPush(this, ESValue::object(f));
  }
  RELOAD();
  NEXT();
}
L_MKARRAY : {
  SYNC();
  LINE();
  const I32 n = static_cast<I32>(ip->a);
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
      stackPop(this);
    }
  }
  stackPush(this, ESValue::object(a));
  RELOAD();
  NEXT();
}
L_NEWOBJ:
  SYNC();
  LINE();
  stackPush(this, ESValue::object(objectConstruct(0, nullptr)));
  RELOAD();
  NEXT();
L_WITH : {
  SYNC();
  LINE();
  toObject(accumulator);
  ESObject* node = allocObject();
  node->prototype = scopeChain;
  node->value = accumulator;
  scopeChain = node;
  stackPop(this);
  RELOAD();
  NEXT();
}
L_ENDWITH:
  SYNC();
  if (!scopeChain) {
    throw ESFatalError(QStringLiteral("ENDWITH without a scope"));
  }
  scopeChain = scopeChain->prototype;
  RELOAD();
  NEXT();
L_INITF : {
  SYNC();
  LINE();
  ESObject* o = below(this, 1).asObject();
  if (!o) {
    throw ESFatalError(QStringLiteral("INITF without an object"));
  }
  // A literal's field on the object it is making: a new key goes to the end, as the default put
  // would put it, without the put's searches and the instruction's cache (a fresh object never
  // matches it).
  if (o->objectClass->defaultPut && o->properties.size() < ESObject::kIndexedFrom &&
      o->findSlot(ip->k.atom) < 0) {
    o->appendProperty(ip->k.atom, 0, accumulator);
    stackPop(this);
    RELOAD();
    NEXT();
  }
  if (!writeNamed(this, o, ip, accumulator)) {
    o->objectClass->put(this, o, ip->k.atom, accumulator);
  }
  stackPop(this);
  RELOAD();
  NEXT();
}

  // --- calls: each form finds its callee and this, the common part calls ---
L_CALLW:
  SYNC();
  LINE();
  stackPush(this, ESValue());
  callThis = lookupName(ip->k.atom, accumulator);
  callValue = accumulator;
  goto L_CALL;
L_CALLF : {
  SYNC();
  LINE();
  if (accumulator.type != ES_OBJECT) {
    toObject(accumulator);
  }
  callThis = accumulator.asObject();
  if (!readNamed(callThis, ip, callValue)) {
    callThis->objectClass->get(callValue, this, callThis, ip->k.atom);
  }
  goto L_CALL;
}
L_CALLX : {
  SYNC();
  LINE();
  ESAtom* key = ESAtom::intern(toString(accumulator, 10));
  stackPop(this);
  toObject(accumulator);
  callThis = accumulator.asObject();
  callThis->objectClass->get(callValue, this, callThis, key);
  goto L_CALL;
}
L_CALLG:
  SYNC();
  LINE();
  callValue = globalSlot(this, ip->a);
  stackPush(this, ESValue::object(globalObject));
  callThis = globalObject;
  goto L_CALL;
L_CALLA:
  SYNC();
  LINE();
  callValue = argumentSlot(this, ip->a);
  stackPush(this, ESValue::object(globalObject));
  callThis = globalObject;
  goto L_CALL;
L_CALLL:
  SYNC();
  LINE();
  callValue = localSlot(this, m_runningCode, ip->a);
  stackPush(this, ESValue::object(globalObject));
  callThis = globalObject;
  goto L_CALL;
L_CALLAM:
  SYNC();
  LINE();
  callValue = activationSlot(this, ip->a);
  stackPush(this, ESValue::object(globalObject));
  callThis = globalObject;
  goto L_CALL;
L_CALLLM:
  SYNC();
  LINE();
  callValue = activationSlot(this, static_cast<U32>(argumentCount) + ip->a);
  stackPush(this, ESValue::object(globalObject));
  callThis = globalObject;
  goto L_CALL;
L_CALLV:  // the callee is the top
  SYNC();
  LINE();
  callValue = accumulator;
  callThis = globalObject;
  goto L_CALL;
L_CALL:
  callCount = static_cast<I32>(ip->b);
L_CALL_COUNTED : {
  if (callCount < 0 || callCount > stackTop) {
    badOperand();
  }
  ESObject* f = callee(this, callValue);
  ESFunctionData* fd = f->functionData;
  if (f->methodId < 0 && !fd->code) {
    callFunction(f, callThis, callCount);  // Function.prototype
    RELOAD();
    NEXT();
  }
  // The checks of callFunction.
  if (stackTop > stackCapacity) {
    throwStackTooSmall();
  }
  if (nativeStackBase && static_cast<size_t>(nativeStackBase - &here) > nativeStackBudget) {
    throwError(rangeErrorClass->constructorObject(), QStringLiteral("too much recursion"));
  }
  I32 n = callCount;
  while (n < fd->argCount) {
    if (stackTop >= stackCapacity) {
      throwStackTooSmall();
    }
    valueStack[stackTop++] = ESValue();
    ++n;
  }
  if (f->methodId >= 0) {
    // A native, as callFunction calls it (NativeScope); an error leaves the depth, its frame record
    // and the collection guard to the unwinding.
    const I32 argumentsAt = stackTop - n;
    const I32 hold = f->objectClass->rootedNatives ? 0 : 1;
    ++callDepth;
    m_noCollection += hold;
    nativeRecord.function = f;
    nativeRecord.thisObject = callThis;
    pushFrame(&nativeRecord);
    f->objectClass->call(this, f, callThis, n, valueStack + argumentsAt);
    popFrame(&nativeRecord);
    m_noCollection -= hold;
    --callDepth;
    stackTop = argumentsAt;
    accumulator = valueStack[stackTop];
    RELOAD();
    NEXT();
  }
  // A function from source: its frame in this loop.
  if (m_callFrameTop >= m_callFrameCapacity) {
    growCallFrames();
  }
  CallFrame& frame = callFrameAt(m_callFrameTop);
  frame.record.function = f;
  frame.record.thisObject = thisObject;
  frame.record.scopeChain = scopeChain;
  frame.record.activation = activationObject;
  frame.code = m_runningCode;
  frame.resume = ip;
  frame.argumentsBase = argumentsBase;
  frame.argumentCount = argumentCount;
  frame.base = stackTop - n;
  frame.constructed = constructing;
  // Where the collector sees it while the constructor runs.
  frame.record.accumulator = constructing ? ESValue::object(constructing) : ESValue();
  constructing = nullptr;
  pushFrame(&frame.record);
  ++m_callFrameTop;
  ++callDepth;
  if (fd->code->activation) {
    enterSourceFunction(fd, callThis, n);
  } else {
    // enterSourceFunction's frame on the stack.
    const I32 locals = fd->code->localCount;
    if (locals < 0 || stackTop + locals > stackCapacity) {
      throwStackTooSmall();
    }
    argumentCount = n;
    argumentsBase = valueStack + (stackTop - n);
    scopeChain = fd->scope;
    activationObject = nullptr;
    for (I32 k = 0; k < locals; ++k) {
      valueStack[stackTop++] = ESValue();
    }
    thisObject = callThis;
  }
  m_runningCode = fd->code;
  ip = fd->code->decoded()->instructions.data();
  // A run of a block is a step (or asks the hook before its first instruction).
  if (m_askEachInstruction) {
    pollAbort();
  } else if (--m_hookBudget <= 0) {
    hookDue();
  }
  RELOAD();
  DISPATCH();
}
L_RETU:
  PUSH(ESValue());
  goto L_RET;
L_RET : {
  if (m_callFrameTop == entryFrameTop) {
    SYNC();
    return;
  }
  CallFrame& frame = callFrameAt(--m_callFrameTop);
  // Set rather than lowered: the callee's stack need not be balanced.
  sp = valueStack + frame.base;
  thisObject = frame.record.thisObject;
  scopeChain = frame.record.scopeChain;
  activationObject = frame.record.activation;
  argumentsBase = frame.argumentsBase;
  argumentCount = frame.argumentCount;
  popFrame(&frame.record);
  --callDepth;
  m_runningCode = frame.code;
  ip = frame.resume;
  if (frame.constructed && accType != ES_OBJECT) {
    SET_ACC(ESValue::object(frame.constructed));
  }
  // The call instruction ends here.
  NEXT();
}

  // --- reads ---
L_GETW:
  SYNC();
  LINE();
  stackPush(this, ESValue());
  lookupName(ip->k.atom, accumulator);
  RELOAD();
  NEXT();
L_GETF : {
  if (accType == ES_OBJECT) {
    ESValue value;
    if (readNamed(reinterpret_cast<ESObject*>(accBits), ip, value)) {
      SET_ACC(value);
      NEXT();
    }
  }
  LINE();
  SYNC();
  toObject(accumulator);
  ESObject* o = accumulator.payload.object;
  if (!readNamed(o, ip, accumulator)) {
    o->objectClass->get(accumulator, this, o, ip->k.atom);
  }
  RELOAD();
  NEXT();
}
L_GETG:
  PUSH(globalSlot(this, ip->a));
  NEXT();
L_GETA:
  PUSH(argumentSlot(this, ip->a));
  NEXT();
L_GETL:
  PUSH(localSlot(this, m_runningCode, ip->a));
  NEXT();
L_GETAM:
  PUSH(activationSlot(this, ip->a));
  NEXT();
L_GETLM:
  PUSH(activationSlot(this, static_cast<U32>(argumentCount) + ip->a));
  NEXT();
L_GETX : {
  SYNC();
  LINE();
  if (accumulator.type == ES_NUMBER) {
    // An element or an index property, read without making its key's atom.
    ESObject* o = below(this, 1).asObject();
    const double d = accumulator.payload.number;
    if (o && d >= 0 && d <= 4294967294.0) {
      const U32 index = static_cast<U32>(d);
      if (static_cast<double>(index) == d) {
        if (const ESValue* e = o->element(index)) {
          accumulator = *e;
        } else {
          ESValue v;
          getIndex(v, o, index);
          accumulator = v;
        }
        --stackTop;
        RELOAD();
        NEXT();
      }
    }
  }
  scratch = accumulator;  // the key
  stackPop(this);
  toObject(accumulator);
  ESObject* o = accumulator.asObject();
  ESAtom* key = toAtom(scratch);
  o->objectClass->get(accumulator, this, o, key);
  RELOAD();
  NEXT();
}

  // --- writes ---
L_PUTW : {
  SYNC();
  LINE();
  ESAtom* key = ip->k.atom;
  ESObject* holder = holderOf(this, key);
  holder->objectClass->put(this, holder, key, accumulator);
  stackPop(this);
  RELOAD();
  NEXT();
}
L_PUTF : {
  if (accType == ES_OBJECT && sp - valueStack >= 1 &&
      writeNamed(this, reinterpret_cast<ESObject*>(accBits), ip, sp[-1])) {
    POP();
    POP();
    NEXT();
  }
  LINE();
  SYNC();
  toObject(accumulator);
  ESObject* o = accumulator.payload.object;
  o->objectClass->put(this, o, ip->k.atom, below(this, 1));
  stackPop(this);
  stackPop(this);
  RELOAD();
  NEXT();
}
L_PUTG:
  store(globalProperty(this, ip->a), ACC());
  POP();
  NEXT();
L_PUTA:
  argumentSlot(this, ip->a) = ACC();
  POP();
  NEXT();
L_PUTL:
  localSlot(this, m_runningCode, ip->a) = ACC();
  POP();
  NEXT();
L_PUTAM:
  store(activationProperty(this, ip->a), ACC());
  POP();
  NEXT();
L_PUTLM:
  store(activationProperty(this, static_cast<U32>(argumentCount) + ip->a), ACC());
  POP();
  NEXT();
L_PUTX : {
  SYNC();
  LINE();
  ESValue& objectValue = below(this, 1);
  toObject(objectValue);
  ESObject* o = objectValue.asObject();
  U32 index;
  if (elementIndex(this, o, accumulator, index)) {
    static_cast<ESNativeArray*>(arrayClass)->putElement(this, o, index, below(this, 2));
  } else {
    ESAtom* key = toAtom(accumulator);
    o->objectClass->put(this, o, key, below(this, 2));
  }
  stackPop(this);
  stackPop(this);
  stackPop(this);
  RELOAD();
  NEXT();
}

  // --- operators ---
L_ADD : {
  const ESValue& l = BELOW1();
  if (l.type == ES_NUMBER && accType == ES_NUMBER) {
    accBits = std::bit_cast<U64>(l.payload.number + ACC_NUMBER());
    --sp;
    NEXT();
  }
  LINE();
  SYNC();
  scratch = below(this, 1);
  accumulator = ES_add(this, scratch, accumulator, false);
  --stackTop;
  RELOAD();
  NEXT();
}
L_SUB : {
  const ESValue& l = BELOW1();
  if (l.type == ES_NUMBER && accType == ES_NUMBER) {
    accBits = std::bit_cast<U64>(l.payload.number - ACC_NUMBER());
    --sp;
    NEXT();
  }
  LINE();
  SYNC();
  scratch = below(this, 1);
  accumulator = ES_arithmetic(this, ES_OP_SUB, scratch, accumulator, false);
  --stackTop;
  RELOAD();
  NEXT();
}
L_MUL : {
  const ESValue& l = BELOW1();
  if (l.type == ES_NUMBER && accType == ES_NUMBER) {
    accBits = std::bit_cast<U64>(l.payload.number * ACC_NUMBER());
    --sp;
    NEXT();
  }
  LINE();
  SYNC();
  scratch = below(this, 1);
  accumulator = ES_arithmetic(this, ES_OP_MUL, scratch, accumulator, false);
  --stackTop;
  RELOAD();
  NEXT();
}
L_DIV : {
  const ESValue& l = BELOW1();
  if (l.type == ES_NUMBER && accType == ES_NUMBER) {
    accBits = std::bit_cast<U64>(l.payload.number / ACC_NUMBER());
    --sp;
    NEXT();
  }
  LINE();
  SYNC();
  scratch = below(this, 1);
  accumulator = ES_arithmetic(this, ES_OP_DIV, scratch, accumulator, false);
  --stackTop;
  RELOAD();
  NEXT();
}
L_MOD : {
  const ESValue& l = BELOW1();
  if (l.type == ES_NUMBER && accType == ES_NUMBER) {
    accBits = std::bit_cast<U64>(ES_remainder(l.payload.number, ACC_NUMBER()));
    --sp;
    NEXT();
  }
  LINE();
  SYNC();
  scratch = below(this, 1);
  accumulator = ES_arithmetic(this, ES_OP_MOD, scratch, accumulator, false);
  --stackTop;
  RELOAD();
  NEXT();
}
L_BITAND:
L_BITOR:
L_BITXOR:
L_SHL:
L_SHR:
L_USHR : {
  const ESValue& l = BELOW1();
  if (l.type == ES_NUMBER && accType == ES_NUMBER && ES_fitsInt64(l.payload.number) &&
      ES_fitsInt64(ACC_NUMBER())) {
    LINE();
    const U32 x = static_cast<U32>(static_cast<U64>(static_cast<I64>(l.payload.number)));
    const U32 y = static_cast<U32>(static_cast<U64>(static_cast<I64>(ACC_NUMBER())));
    double r;
    switch (ip->op) {
      case ES_OP_BITAND:
        r = static_cast<I32>(x & y);
        break;
      case ES_OP_BITOR:
        r = static_cast<I32>(x | y);
        break;
      case ES_OP_BITXOR:
        r = static_cast<I32>(x ^ y);
        break;
      case ES_OP_SHL:
        r = static_cast<I32>(x << (y & 31));
        break;
      case ES_OP_SHR:
        r = static_cast<I32>(x) >> (y & 31);
        break;
      default:
        r = x >> (y & 31);
        break;
    }
    accBits = std::bit_cast<U64>(r);
    --sp;
    NEXT();
  }
  SYNC();
  LINE();
  scratch = below(this, 1);
  accumulator = ES_arithmetic(this, ip->op, scratch, accumulator, false);
  --stackTop;
  RELOAD();
  NEXT();
}
L_ADDX:
L_SUBX:
L_MULX:
L_DIVX:
L_MODX:
L_BITANDX:
L_BITORX:
L_BITXORX:
L_SHLX:
L_SHRX:
L_USHRX : {
  SYNC();
  LINE();
  const U8 opcode = ip->op;
  ESValue& objectValue = below(this, 1);
  ESAtom* key = nullptr;
  U32 index = 0;
  bool isElement = false;
  if (accumulator.type == ES_NUMBER) {
    // A number key converts without side effects, so the order of the two conversions
    // shows nowhere; an array element is then reached without the key's atom.
    toObject(objectValue);
    isElement = elementIndex(this, objectValue.asObject(), accumulator, index);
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
  const ESValue v = below(this, 2);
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
  RELOAD();
  NEXT();
}
L_INCA:
L_DECA : {
  ESValue& slot = argumentSlot(this, ip->a);
  if (slot.type == ES_NUMBER) {
    slot.payload.number += ip->op == ES_OP_INCA ? 1 : -1;
    NEXT();
  }
  goto L_INCDEC;
}
L_INCL:
L_DECL : {
  ESValue& slot = localSlot(this, m_runningCode, ip->a);
  if (slot.type == ES_NUMBER) {
    slot.payload.number += ip->op == ES_OP_INCL ? 1 : -1;
    NEXT();
  }
  goto L_INCDEC;
}
L_INCG:
L_DECG : {
  if (ip->a < globalObject->properties.size()) {
    ESProperty& slot = globalObject->properties[ip->a];
    if (slot.value.type == ES_NUMBER && !(slot.attributes & ES_DELETED)) {
      slot.value.payload.number += ip->op == ES_OP_INCG ? 1 : -1;
      NEXT();
    }
  }
  goto L_INCDEC;
}
L_INCM:
L_DECAM:
L_INCLM:
L_DECLM:
L_INCDEC : {
  SYNC();
  LINE();
  const U8 opcode = ip->op;
  ESValue* slot;
  switch (opcode) {
    case ES_OP_INCG:
    case ES_OP_DECG:
      slot = &globalSlot(this, ip->a);
      break;
    case ES_OP_INCA:
    case ES_OP_DECA:
      slot = &argumentSlot(this, ip->a);
      break;
    case ES_OP_INCL:
    case ES_OP_DECL:
      slot = &localSlot(this, m_runningCode, ip->a);
      break;
    case ES_OP_INCM:
    case ES_OP_DECAM:
      slot = &activationSlot(this, ip->a);
      break;
    default:
      slot = &activationSlot(this, static_cast<U32>(argumentCount) + ip->a);
      break;
  }
  const bool increment = opcode == ES_OP_INCG || opcode == ES_OP_INCA || opcode == ES_OP_INCL ||
                         opcode == ES_OP_INCM || opcode == ES_OP_INCLM;
  // Converting may run script code that moves the slot's vector; read the slot anew after it.
  ESValue v = *slot;
  const double x = toNumberInPlace(this, v);
  const ESValue result = ESValue::number(increment ? x + 1 : x - 1);
  switch (opcode) {
    case ES_OP_INCG:
    case ES_OP_DECG:
      store(globalProperty(this, ip->a), result);
      break;
    case ES_OP_INCM:
    case ES_OP_DECAM:
      store(activationProperty(this, ip->a), result);
      break;
    case ES_OP_INCLM:
    case ES_OP_DECLM:
      store(activationProperty(this, static_cast<U32>(argumentCount) + ip->a), result);
      break;
    default:
      *slot = result;
      break;
  }
  RELOAD();
  NEXT();
}
L_PREINCX:
L_POSTINCX:
L_PREDECX:
L_POSTDECX : {
  SYNC();
  LINE();
  const U8 opcode = ip->op;
  if (!accumulator.isText()) {
    throw ESFatalError(QStringLiteral("increment of a name without a name"));
  }
  ESAtom* key = toAtom(accumulator);
  ESValue v;
  lookupName(key, v);
  const double x = toNumberInPlace(this, v);
  const double r = (opcode == ES_OP_PREINCX || opcode == ES_OP_POSTINCX) ? x + 1 : x - 1;
  ESObject* holder = holderOf(this, key);
  holder->objectClass->put(this, holder, key, ESValue::number(r));
  accumulator = ESValue::number(opcode == ES_OP_PREINCX || opcode == ES_OP_PREDECX ? r : x);
  RELOAD();
  NEXT();
}
L_PREINCE:
L_POSTINCE:
L_PREDECE:
L_POSTDECE : {
  SYNC();
  LINE();
  const U8 opcode = ip->op;
  ESValue& objectValue = below(this, 1);
  toObject(objectValue);
  ESObject* o = objectValue.asObject();
  U32 index = 0;
  const bool isElement = elementIndex(this, o, accumulator, index);
  ESAtom* key = isElement ? nullptr : toAtom(accumulator);
  ESValue v;
  if (isElement) {
    getIndex(v, o, index);
  } else {
    o->objectClass->get(v, this, o, key);
  }
  const double x = toNumberInPlace(this, v);
  const double r = (opcode == ES_OP_PREINCE || opcode == ES_OP_POSTINCE) ? x + 1 : x - 1;
  if (isElement) {
    static_cast<ESNativeArray*>(arrayClass)->putElement(this, o, index, ESValue::number(r));
  } else {
    o->objectClass->put(this, o, key, ESValue::number(r));
  }
  --stackTop;
  accumulator = ESValue::number(opcode == ES_OP_PREINCE || opcode == ES_OP_PREDECE ? r : x);
  RELOAD();
  NEXT();
}
L_DELETEW : {
  SYNC();
  LINE();
  ESAtom* key = ip->k.atom;
  bool result = false;
  for (ESObject* node = scopeChain; node; node = node->prototype) {
    ESObject* scope = node->value.asObject();
    if (scope && scope->findOwn(key) >= 0) {
      result = ESObject::deleteProperty(scope, key);
      break;
    }
  }
  stackPush(this, ESValue::boolean(result));
  RELOAD();
  NEXT();
}
L_DELETEX : {
  SYNC();
  LINE();
  ESValue& objectValue = below(this, 1);
  toObject(objectValue);
  ESObject* o = objectValue.asObject();
  ESAtom* key = toAtom(accumulator);
  const bool result = ESObject::deleteProperty(o, key);
  --stackTop;
  accumulator = ESValue::boolean(result);
  RELOAD();
  NEXT();
}
L_LT:
L_LE : {
  const ESValue& l = BELOW1();
  if (l.type == ES_NUMBER && accType == ES_NUMBER) {
    // NaN compares false both ways, as the general rule has it.
    const double a = l.payload.number;
    const double b = ACC_NUMBER();
    SET_ACC(ESValue::boolean(ip->op == ES_OP_LE ? a <= b : a < b));
    --sp;
    NEXT();
  }
  LINE();
  SYNC();
  scratch = below(this, 1);
  accumulator = ESValue::boolean(ES_less(this, scratch, accumulator, ip->op == ES_OP_LE));
  --stackTop;
  RELOAD();
  NEXT();
}
L_EQ:
L_NE : {
  {
    // Operands that compare without a conversion: numbers, and objects, null and undefined among
    // themselves (an object equals only itself, and neither null nor undefined).
    const ESValue& l = BELOW1();
    const bool numbers = l.type == ES_NUMBER && accType == ES_NUMBER;
    const bool plain = l.type <= ES_NULL || l.type == ES_OBJECT;
    if (numbers || (plain && (accType <= ES_NULL || accType == ES_OBJECT))) {
      LINE();
      const bool equal = numbers                                           ? l.payload.number == ACC_NUMBER()
                         : (l.type == ES_OBJECT) != (accType == ES_OBJECT) ? false
                         : l.type == ES_OBJECT                             ? l.payload.raw == accBits
                                                                           : true;
      --sp;
      SET_ACC(ESValue::boolean(ip->op == ES_OP_EQ ? equal : !equal));
      NEXT();
    }
  }
  SYNC();
  LINE();
  scratch = below(this, 1);
  const bool equal = ES_looseEquals(this, scratch, accumulator);
  accumulator = ESValue::boolean(ip->op == ES_OP_EQ ? equal : !equal);
  --stackTop;
  RELOAD();
  NEXT();
}
L_IDENTITY:
L_NIDENTITY : {
  SYNC();
  LINE();
  scratch = below(this, 1);
  const bool equal = strictEquals(scratch, accumulator);
  accumulator = ESValue::boolean(ip->op == ES_OP_IDENTITY ? equal : !equal);
  --stackTop;
  RELOAD();
  NEXT();
}
L_LOGNOT:
  SYNC();
  LINE();
  accumulator = ESValue::boolean(!toBoolean(accumulator));
  RELOAD();
  NEXT();
L_BITNOT:
  SYNC();
  LINE();
  accumulator = ESValue::number(~toInt32(accumulator));
  RELOAD();
  NEXT();
L_POS:
  SYNC();
  LINE();
  toNumberInPlace(this, accumulator);
  RELOAD();
  NEXT();
L_NEG : {
  SYNC();
  LINE();
  const double x = toNumberInPlace(this, accumulator);
  accumulator = ESValue::number(-x);
  RELOAD();
  NEXT();
}

  // --- jumps ---
L_LOGAND:
  if (!toBoolean(ACC())) {
    NEXT_JUMP();
  }
  POP();
  NEXT();
L_LOGOR:
  if (toBoolean(ACC())) {
    NEXT_JUMP();
  }
  POP();
  NEXT();
L_J:
  NEXT_JUMP();
L_JT:
L_JF : {
  const bool b = accType == ES_BOOLEAN ? ACC_NUMBER() != 0 : toBoolean(ACC());
  POP();
  if (b == (ip->op == ES_OP_JT)) {
    NEXT_JUMP();
  }
  NEXT();
}
L_JT_DROP:
  if (toBoolean(ACC())) {
    POP();
    POP();
    NEXT_JUMP();
  }
  POP();
  NEXT();
L_JLT : {
  bool less;
  const ESValue& l = BELOW1();
  if (accType == ES_NUMBER && l.type == ES_NUMBER) {
    less = l.payload.number < ACC_NUMBER();
  } else {
    LINE();
    SYNC();
    scratch = below(this, 1);
    less = ES_less(this, scratch, accumulator, false);
    RELOAD();
  }
  POP();
  POP();
  if (less) {
    NEXT_JUMP();
  }
  NEXT();
}

  // --- fused sequences ---
L_COMPARE_JUMP : {
  const ESValue* v = m_plainOnly ? nullptr : fusedVariable(ip);
  if (!v || v->type != ES_NUMBER) {
    goto* kHandlers[ip->plain];
  }
  const double x = v->payload.number;
  const bool r = (ip->variant & ES_FUSED_OR_EQUAL) ? x <= ip->k.number : x < ip->k.number;
  if (r == ((ip->variant & ES_FUSED_ON_TRUE) != 0)) {
    ip += static_cast<I32>(ip->b);
    STEP();
  } else {
    ip += (ip->variant & ES_FUSED_THREE_RECORDS) ? 3 : 4;
  }
  CHECKS();
  DISPATCH();
}
L_ARITHMETIC : {
  const ESValue* v = m_plainOnly ? nullptr : fusedVariable(ip);
  if (!v || v->type != ES_NUMBER) {
    goto* kHandlers[ip->plain];
  }
  const double x = v->payload.number;
  const double c = ip->k.number;
  PUSH(ESValue::number(ip->variant == ES_OP_ADD ? x + c : ip->variant == ES_OP_SUB ? x - c : x * c));
  ip += 3;
  CHECKS();
  DISPATCH();
}
L_PUT_MEMBER : {
  const ESValue* v = m_plainOnly ? nullptr : fusedVariable(ip);
  if (!v || v->type != ES_OBJECT || !writeNamed(this, v->payload.object, ip + 1, ACC())) {
    goto* kHandlers[ip->plain];
  }
  POP();
  ip += 2;
  CHECKS();
  DISPATCH();
}
L_GET_MEMBER : {
  const ESValue* v = m_plainOnly ? nullptr : fusedVariable(ip);
  ESValue value;
  if (!v || v->type != ES_OBJECT || !readNamed(v->payload.object, ip + 1, value)) {
    goto* kHandlers[ip->plain];
  }
  PUSH(value);
  ip += 2;
  CHECKS();
  DISPATCH();
}

  // --- faults ---
L_UNKNOWN:
  SYNC();
  LINE();
  ESCode::printInstruction(
      globalObject, m_runningCode,
      m_runningCode->decoded()
          ->offsets[static_cast<size_t>(ip - m_runningCode->decoded()->instructions.data())]);
  std::fputc('\n', stdout);
  throwError(typeErrorClass->constructorObject(), QStringLiteral("??"));
L_BAD_OPERAND:
  badOperand();
L_END:
  throw ESFatalError(QStringLiteral("the code block ends without a return"));

#undef SYNC
#undef RELOAD
#undef PUSH
#undef POP
#undef BELOW1
#undef ACC
#undef SET_ACC
#undef ACC_NUMBER
#undef DISPATCH
#undef CHECKS
#undef STEP
#undef NEXT
#undef NEXT_JUMP
#undef LINE
}
