#include "ecmascript/context.h"

#include <pthread.h>
#include <sys/mman.h>
#include <QStringList>
#include <cstdlib>
#include <memory>
#include <new>

#include "ecmascript/activation.h"
#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/code.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_array.h"
#include "ecmascript/native_boolean.h"
#include "ecmascript/native_date.h"
#include "ecmascript/native_error.h"
#include "ecmascript/native_function.h"
#include "ecmascript/native_global.h"
#include "ecmascript/native_math.h"
#include "ecmascript/native_number.h"
#include "ecmascript/native_object.h"
#include "ecmascript/native_string.h"
#include "ecmascript/object.h"
#include "ecmascript/string_cell.h"

namespace {

// Slots above the capacity that no push reaches: a native called with no arguments writes its
// result into the first free slot, which must exist even when the stack is full.
const I32 kStackReserve = 16;
const size_t kStackBytes = static_cast<size_t>(ES_STACK_SLOTS + kStackReserve) * sizeof(ESValue);
const I32 kObjectBatch = 64;

}  // namespace

ESContext::ESContext() {
  // The built-in names stay in the atom table for good: every context needs them again.
  ESAtom::PermanentScope permanent;
  static const char* const wellKnown[] = {"length", "prototype", "null",   "true",        "false",
                                          "eval",   "arguments", "callee", "constructor", "index"};
  ESAtom* atoms[10];
  for (int i = 0; i < 10; ++i) {
    atoms[i] = ESAtom::intern(QString::fromLatin1(wellKnown[i]));
  }
  ES_lengthAtom = atoms[0];
  ES_prototypeAtom = atoms[1];
  ES_evalAtom = atoms[5];
  ES_argumentsAtom = atoms[6];
  ES_constructorAtom = atoms[8];
  ES_indexAtom = atoms[9];

  objectClass = new ESNativeObject;
  booleanClass = new ESNativeBoolean;
  arrayClass = new ESNativeArray;
  globalClass = new ESNativeGlobal;
  errorClass = new ESNativeError;
  rangeErrorClass = new ESNativeRangeError;
  referenceErrorClass = new ESNativeReferenceError;
  syntaxErrorClass = new ESNativeSyntaxError;
  typeErrorClass = new ESNativeTypeError;
  evalErrorClass = new ESNativeEvalError;
  numberClass = new ESNativeNumber;
  mathClass = new ESNativeMath;
  stringClass = new ESNativeString;
  functionClass = new ESNativeFunction;
  dateClass = new ESNativeDate;
  activationClass = new ESActivation;

  // All-zero bytes are undefined values. The stack is mapped from the system by itself: its
  // pages are zero and untouched until the stack reaches them, so a context costs little memory
  // and time while its scripts stay shallow. (From the heap, calloc clears all 16 MB whenever the
  // allocator reuses a freed stack, which made every context after the first take 100 ms.)
  void* memory =
      mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    throw std::bad_alloc();
  }
  valueStack = static_cast<ESValue*>(memory);
  stackCapacity = ES_STACK_SLOTS;
  m_emptyText = ESValue::atom(ESAtom::intern(QString()));
  m_collectionThreshold = 1 << 20;
  m_collectionDue = m_collectionThreshold;

  globalObject = allocObject();
  globalObject->objectClass = globalClass;
  globalObject->flags |= ES_OBJECT_POSITIONAL;
  globalObject->value = ESValue::atom(ESAtom::intern(QStringLiteral("[object global]")));
  thisObject = globalObject;

  auto makePrototype = [this](ESClass* cls) {
    ESObject* p = allocObject();
    p->prototype = objectPrototype;
    p->objectClass = cls;
    return p;
  };
  objectPrototype = allocObject();
  objectPrototype->objectClass = objectClass;
  functionPrototype = makePrototype(functionClass);
  arrayPrototype = makePrototype(arrayClass);
  stringPrototype = makePrototype(stringClass);
  numberPrototype = makePrototype(numberClass);
  booleanPrototype = makePrototype(booleanClass);
  datePrototype = makePrototype(dateClass);
  globalObject->prototype = objectPrototype;

  // Class setups of the built-ins, in the engine's fixed order (Error before its kinds).
  static_cast<ESNativeObject*>(objectClass)->initClass(this);
  static_cast<ESNativeBoolean*>(booleanClass)->initClass(this);
  static_cast<ESNativeArray*>(arrayClass)->initClass(this);
  static_cast<ESNativeGlobal*>(globalClass)->initClass(this);
  errorClass->initClass(this);
  static_cast<ESNativeRangeError*>(rangeErrorClass)->initClass(this);
  static_cast<ESNativeReferenceError*>(referenceErrorClass)->initClass(this);
  static_cast<ESNativeSyntaxError*>(syntaxErrorClass)->initClass(this);
  static_cast<ESNativeTypeError*>(typeErrorClass)->initClass(this);
  static_cast<ESNativeEvalError*>(evalErrorClass)->initClass(this);
  static_cast<ESNativeNumber*>(numberClass)->initClass(this);
  static_cast<ESNativeMath*>(mathClass)->initClass(this);
  static_cast<ESNativeString*>(stringClass)->initClass(this);
  static_cast<ESNativeFunction*>(functionClass)->initClass(this);
  static_cast<ESNativeDate*>(dateClass)->initClass(this);

  // Function.prototype is itself callable and answers undefined.
  ESFunctionData* fd = new ESFunctionData;
  functionPrototype->functionData = fd;
  functionPrototype->value = ESValue::atom(ESAtom::intern(QStringLiteral("Function.prototype")));
  functionClass->put(this, functionPrototype, ES_lengthAtom, ESValue::number(0));
  linkContext();
}

ESContext::~ESContext() {
  munmap(valueStack, kStackBytes);
  valueStack = nullptr;
  while (m_pins) {
    m_pins->detach();
  }
  delete objectClass;
  delete booleanClass;
  delete arrayClass;
  delete globalClass;
  delete errorClass;
  delete rangeErrorClass;
  delete referenceErrorClass;
  delete syntaxErrorClass;
  delete typeErrorClass;
  delete evalErrorClass;
  delete numberClass;
  delete mathClass;
  delete stringClass;
  delete functionClass;
  delete dateClass;
  delete activationClass;
  ESObject* o = allObjects;
  while (o) {
    ESObject* next = o->nextAll;
    releaseObject(o);
    delete o;
    o = next;
  }
  o = freeObjects;
  while (o) {
    ESObject* next = o->nextFree;
    delete o;
    o = next;
  }
  while (m_strings) {
    ESString* next = m_strings->m_next;
    releaseCell(m_strings, false);
    m_strings = next;
  }
  releaseFreeCells();
  for (ESCode* code : functionCodes) {
    delete code;
  }
  unlinkContext();
  // The atoms that only this context held go when enough have gathered (a host may make a
  // fresh context for every run and never collect in any of them).
  if (ESAtom::sweepDue() && othersHoldNothingUnseen()) {
    sweepAtoms();
  }
}

bool ESContext::continueExecution() { return true; }

ESObject* ESContext::allocObject() {
  if (!freeObjects) {
    for (I32 i = 0; i < kObjectBatch; ++i) {
      ESObject* o = new ESObject;
      o->nextFree = freeObjects;
      freeObjects = o;
    }
    m_pooledObjects += kObjectBatch;
    m_freeCount += kObjectBatch;
  }
  ESObject* o = freeObjects;
  freeObjects = o->nextFree;
  --m_freeCount;
  o->nextFree = nullptr;
  o->nextAll = allObjects;
  allObjects = o;
  m_allocatedSinceCollection += 256;
  return o;
}

void ESContext::putIndex(ESObject* object, U32 index, const ESValue& value) {
  if (object->objectClass == arrayClass) {
    static_cast<ESNativeArray*>(arrayClass)->putElement(this, object, index, value);
    return;
  }
  object->objectClass->put(this, object, ESAtom::forIndex(index), value);
}

void ESContext::getIndex(ESValue& out, ESObject* object, U32 index) {
  if (const ESValue* e = object->element(index)) {
    out = *e;
    return;
  }
  if (!object->objectClass->defaultGet) {
    object->objectClass->get(out, this, object, ESAtom::forIndex(index));
    return;
  }
  // The default get, without making the index's atom: reading a hole of a sparse array must
  // not leave a name behind. A key without an atom is no property of any object.
  ESAtom* key = ESAtom::findIndex(index);
  for (ESObject* p = object; p; p = p->prototype) {
    if (const ESValue* e = p->element(index)) {
      out = *e;
      return;
    }
    if (key) {
      const int slot = p->findOwn(key);
      if (slot >= 0) {
        out = p->properties[static_cast<size_t>(slot)].value;
        return;
      }
    }
  }
  out = ESValue();
}

bool ESContext::deleteIndex(ESObject* object, U32 index) {
  if (index < object->elements.size()) {
    ESElements& e = object->elements;
    e[index] = ESValue::hole();
    while (!e.empty() && e.back().isHole()) {
      e.pop_back();
    }
    return true;
  }
  ESAtom* key = ESAtom::findIndex(index);
  return key ? ESObject::deleteProperty(object, key) : true;
}

U32 ESContext::lengthOf(ESObject* object) {
  // Arrays keep "length" in their first slot.
  if (!object->properties.empty() && object->properties[0].key == ES_lengthAtom &&
      object->properties[0].value.type == ES_NUMBER && object->objectClass == arrayClass) {
    return toUint32(object->properties[0].value);
  }
  ESValue v;
  object->objectClass->get(v, this, object, ES_lengthAtom);
  return toUint32(v);
}

ESObject* ESContext::defineNativeMethod(ESObject* target, const ESNativeMethodDesc& desc, ESObject* prototype,
                                        ESClass* cls) {
  ESFunctionData* fd = new ESFunctionData;
  fd->argCount = desc.length;
  ESObject* f = allocObject();
  f->prototype = prototype;
  f->objectClass = cls;
  f->functionData = fd;
  f->value = ESValue::atom(desc.qualifiedName);
  f->methodId = desc.methodId;
  cls->put(this, f, ES_lengthAtom, ESValue::number(desc.length));
  target->objectClass->put(this, target, desc.name, ESValue::object(f));
  if (desc.help) {
    cls->put(this, f, ESAtom::intern(QStringLiteral("help")),
             ESValue::atom(ESAtom::intern(QString::fromUtf8(desc.help))));
  }
  return f;
}

ESObject* ESContext::newWrapper(ESObject* prototype, ESClass* cls, const ESValue& primitive) {
  ESObject* o = allocObject();
  o->prototype = prototype;
  o->objectClass = cls;
  o->value = primitive;
  return o;
}

ESObject* ESContext::objectConstruct(I32 argc, const ESValue* argv) {
  const ESValue v = argc < 1 ? ESValue() : argv[0];
  switch (v.type) {
    case ES_UNDEFINED:
    case ES_NULL:
      return newWrapper(objectPrototype, objectClass, ESValue());
    case ES_BOOLEAN:
      return newWrapper(booleanPrototype, booleanClass, v);
    case ES_NUMBER:
      return newWrapper(numberPrototype, numberClass, v);
    case ES_STRING:
    case ES_ATOM:
      return newWrapper(stringPrototype, stringClass, v);
    case ES_OBJECT:
      return v.payload.object;
    default:
      throwError(errorClass->constructorObject(), QStringLiteral("unknown type in Object constructor"));
  }
}

ESObject* ESContext::lookupName(ESAtom* key, ESValue& out) {
  for (ESObject* node = scopeChain; node; node = node->prototype) {
    ESObject* scope = node->value.asObject();
    if (!scope) {
      continue;
    }
    for (ESObject* p = scope; p; p = p->prototype) {
      const int slot = p->findOwn(key);
      if (slot >= 0) {
        // The default get would find the same slot (a name is no array index).
        if (scope->objectClass->defaultGet && key->arrayIndex() < 0) {
          out = p->properties[static_cast<size_t>(slot)].value;
        } else {
          scope->objectClass->get(out, this, scope, key);
        }
        return scope;
      }
    }
  }
  globalObject->objectClass->get(out, this, globalObject, key);
  return globalObject;
}

ESObject* ESContext::newArray(I32 n, const ESValue* values) {
  ESObject* a = allocObject();
  a->prototype = arrayPrototype;
  a->objectClass = arrayClass;
  arrayClass->put(this, a, ES_lengthAtom, ESValue::number(n));
  if (n > 0) {
    checkArrayLength(n);
    a->elements.assign(values, values + n);
  }
  return a;
}

namespace {

// Host conversions of arrays refuse lengths beyond this rather than allocate without bound.
const U32 kMaxHostArray = 1u << 24;

}  // namespace

QStringList ESContext::getStringArray(const ESValue& v) {
  ESObject* a = v.asObject();
  if (!a || a->objectClass != arrayClass) {
    throwError(errorClass->constructorObject(), QStringLiteral("array argument expected"));
  }
  ESValue length;
  a->objectClass->get(length, this, a, ES_lengthAtom);
  const U32 n = toUint32(length);
  if (n > kMaxHostArray) {
    throwError(rangeErrorClass->constructorObject(), QStringLiteral("array too long"));
  }
  QStringList list;
  for (U32 i = 0; i < n; ++i) {
    ESValue e;
    getIndex(e, a, i);
    list.append(toString(e, 10));
  }
  return list;
}

U32* ESContext::getUint32Array(const ESValue& v, I32& count) {
  count = 0;
  ESObject* a = v.asObject();
  if (!a || a->objectClass != arrayClass) {
    throwError(errorClass->constructorObject(), QStringLiteral("array argument expected"));
  }
  ESValue length;
  a->objectClass->get(length, this, a, ES_lengthAtom);
  const U32 n = toUint32(length);
  if (n > kMaxHostArray) {
    throwError(rangeErrorClass->constructorObject(), QStringLiteral("array too long"));
  }
  if (n == 0) {
    return nullptr;
  }
  std::unique_ptr<U32[]> out(new U32[n]);
  for (U32 i = 0; i < n; ++i) {
    ESValue e;
    getIndex(e, a, i);
    out[i] = toUint32(e);
  }
  count = static_cast<I32>(n);
  return out.release();
}

namespace {

// The lowest address of this thread's stack, or null when it cannot be asked. Asked once per
// thread: for the main thread the answer comes from reading the process's memory map. (Plain
// thread-locals: asking costs a load on every native call.)
thread_local const char* t_stackLow = nullptr;
thread_local bool t_stackLowKnown = false;

const char* StackLow() {
  if (!t_stackLowKnown) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        t_stackLow = static_cast<const char*>(addr);
      }
      pthread_attr_destroy(&attr);
    }
    t_stackLowKnown = true;
  }
  return t_stackLow;
}

// Half of the native stack still free below `here` on this thread (1 MiB when it cannot be asked).
size_t NativeStackBudget(const char* here) {
  const char* low = StackLow();
  if (low && here > low) {
    return static_cast<size_t>(here - low) / 2;
  }
  return size_t(1) << 20;
}

}  // namespace

void ESContext::noteNativeStack(const char* here) {
  nativeStackBase = here;
  nativeStackBudget = NativeStackBudget(here);
}

ESContext::NativeScope::NativeScope(ESContext* c, ESObject* function, ESObject* thisObject)
    : cx(c), hold(c, !function->objectClass->rootedNatives), callsMayCollect(c->m_callsMayCollect) {
  record.function = function;
  record.thisObject = thisObject;
  cx->pushFrame(&record);
  cx->m_callsMayCollect = false;
}

void ESContext::callFunction(ESObject* f, ESObject* t, I32 n) {
  if (stackTop > stackCapacity || n < 0 || n > stackTop) {
    throwStackTooSmall();
  }
  if (!f->functionData) {
    throwError(typeErrorClass->constructorObject(), QStringLiteral("can only call function objects"));
  }
  // An outermost call notes where the native stack stands for its own extent: the interpreter
  // that may be running at depth 0 keeps its own mark for its later calls.
  const char here = 0;
  const char* const outerBase = nativeStackBase;
  const size_t outerBudget = nativeStackBudget;
  if (callDepth == 0) {
    noteNativeStack(&here);
  }
  if (nativeStackBase && static_cast<size_t>(nativeStackBase - &here) > nativeStackBudget) {
    throwError(rangeErrorClass->constructorObject(), QStringLiteral("too much recursion"));
  }
  struct DepthGuard {
    ESContext* cx;
    const char* base;
    size_t budget;
    DepthGuard(ESContext* c, const char* b, size_t s) : cx(c), base(b), budget(s) { ++cx->callDepth; }
    ~DepthGuard() {
      if (--cx->callDepth == 0) {
        cx->nativeStackBase = base;
        cx->nativeStackBudget = budget;
      }
    }
  } depthGuard(this, outerBase, outerBudget);
  if (!t) {
    t = globalObject;  // a call without a this object runs with the global object as this
  }
  while (n < f->functionData->argCount) {
    if (stackTop >= stackCapacity) {
      throwStackTooSmall();
    }
    valueStack[stackTop++] = ESValue();
    ++n;
  }
  if (f->methodId >= 0) {
    const I32 base = stackTop - n;
    {
      NativeScope native(this, f, t);
      f->objectClass->call(this, f, t, n, valueStack + base);
    }
    stackTop = base;
    accumulator = valueStack[stackTop];
    return;
  }
  if (!f->functionData->code) {
    stackTop -= n;
    accumulator = ESValue();
    return;
  }
  runSourceFunction(f, t, n);
}

namespace {

// Restores the caller's frame registers however the callee's run ends, and keeps them (and the
// function being run) where the collector sees them meanwhile.
struct FrameGuard {
  FrameGuard(ESContext* c, ESObject* function)
      : cx(c), argumentsBase(c->argumentsBase), argumentCount(c->argumentCount) {
    record.function = function;
    record.thisObject = c->thisObject;
    record.scopeChain = c->scopeChain;
    record.activation = c->activationObject;
    cx->pushFrame(&record);
  }
  ~FrameGuard() {
    cx->popFrame(&record);
    cx->thisObject = record.thisObject;
    cx->argumentsBase = argumentsBase;
    cx->argumentCount = argumentCount;
    cx->scopeChain = record.scopeChain;
    cx->activationObject = record.activation;
  }
  ESContext* cx;
  ESFrameRecord record;
  ESValue* argumentsBase;
  I32 argumentCount;
};

}  // namespace

void ESContext::runSourceFunction(ESObject* f, ESObject* t, I32 n) {
  const I32 base = stackTop - n;
  FrameGuard frame(this, f);
  enterSourceFunction(f->functionData, t, n);
  runBlock(f->functionData->code);
  // Set rather than lowered: a stopped run leaves an unbalanced stack behind.
  stackTop = base;
}

void ESContext::enterSourceFunction(ESFunctionData* fd, ESObject* t, I32 n) {
  ESCode* code = fd->code;
  const I32 base = stackTop - n;
  argumentCount = n;
  argumentsBase = valueStack + base;
  scopeChain = fd->scope;
  activationObject = nullptr;
  const I32 locals = code->localCount;
  if (code->activation) {
    ESObject* act = allocObject();
    act->objectClass = activationClass;
    act->flags |= ES_OBJECT_POSITIONAL;
    act->properties.reserve(static_cast<size_t>(n + locals));
    const size_t tableSize = code->variables.size();
    for (I32 i = 0; i < n; ++i) {
      if (i < fd->argCount && static_cast<size_t>(i) < tableSize) {
        act->properties.push_back(code->variables[static_cast<size_t>(i)]);
      } else {
        act->properties.push_back(ESProperty{nullptr, ES_DONT_ENUM, ESValue()});
      }
      act->properties.back().value = argumentsBase[i];
    }
    for (I32 k = 0; k < locals; ++k) {
      const size_t at = static_cast<size_t>(fd->argCount + k);
      act->properties.push_back(at < tableSize ? code->variables[at]
                                               : ESProperty{nullptr, ES_DONT_ENUM, ESValue()});
      act->properties.back().value = ESValue();
    }
    ESObject* node = allocObject();
    node->prototype = scopeChain;
    node->value = ESValue::object(act);
    scopeChain = node;
    activationObject = act;
  } else {
    if (locals < 0 || stackTop + locals > stackCapacity) {
      throwStackTooSmall();
    }
    for (I32 k = 0; k < locals; ++k) {
      valueStack[stackTop++] = ESValue();
    }
  }
  thisObject = t;
}

void ESContext::invoke(ESObject* f, ESObject* t, I32 n, const ESValue* argv, ESValue& out) {
  if (n < 0 || stackTop + n + 1 > stackCapacity) {
    throwStackTooSmall();
  }
  // The caller (a native, a conversion inside an instruction) may hold values of its own, unless it
  // declared otherwise.
  NoCollection hold(this, !m_callsMayCollect);
  const I32 base = stackTop;
  valueStack[stackTop++] = accumulator;
  for (I32 i = 0; i < n; ++i) {
    valueStack[stackTop++] = argv[i];
  }
  callFunction(f, t, n);
  out = accumulator;
  stackTop = base;
  accumulator = valueStack[base];
  // A callback that was itself a native did not count towards the abort hook.
  tick();
}

ESObject* ESContext::construct(ESObject* f, I32 n, ESValue* argv) {
  ESObject* result = nullptr;
  if (f->methodId >= 0) {
    NativeScope native(this, f, nullptr);
    result = f->objectClass->construct(this, f, n, argv);
  } else {
    ESValue proto;
    f->objectClass->get(proto, this, f, ES_prototypeAtom);
    ESObject* o = allocObject();
    o->prototype = proto.asObject() ? proto.asObject() : objectPrototype;
    o->objectClass = objectClass;
    if (n < 0 || stackTop + n + 1 > stackCapacity) {
      throwStackTooSmall();
    }
    const I32 base = stackTop;
    valueStack[stackTop++] = accumulator;
    for (I32 i = 0; i < n; ++i) {
      valueStack[stackTop++] = argv[i];
    }
    callFunction(f, o, n);
    ESValue r = accumulator;
    stackTop = base;
    accumulator = valueStack[base];
    result = r.asObject() ? r.asObject() : o;
  }
  if (!result) {
    throwError(errorClass->constructorObject(),
               toString(f->value) + QStringLiteral(" failed to generate an object"));
  }
  return result;
}

void ESContext::throwError(ESObject* constructor, const QString& message) {
  if (!constructor) {
    // Only while the error classes are being set up; no script can observe this.
    throw ESFatalError(message);
  }
  // The texts are heap texts: an error raised at every halt must not add atoms for good.
  NoCollection hold(this);
  ESValue arg = ESValue::string(makeString(message));
  ESObject* e = construct(constructor, 1, &arg);
  if (!fileName.isEmpty()) {
    e->objectClass->put(this, e, ESAtom::intern(QStringLiteral("fileName")),
                        ESValue::string(makeString(fileName)));
  }
  // The line's text, when the current evaluation's text has that line.
  if (currentLine != 0) {
    qsizetype start = 0;
    U32 line = 1;
    while (line < currentLine) {
      const qsizetype feed = sourceText.indexOf(QLatin1Char('\n'), start);
      if (feed < 0) {
        break;
      }
      start = feed + 1;
      ++line;
    }
    if (line == currentLine) {
      qsizetype end = sourceText.indexOf(QLatin1Char('\n'), start);
      if (end < 0) {
        end = sourceText.size();
      }
      e->objectClass->put(this, e, ESAtom::intern(QStringLiteral("lineNumber")),
                          ESValue::number(currentLine));
      e->objectClass->put(this, e, ESAtom::intern(QStringLiteral("sourceLine")),
                          ESValue::string(makeString(sourceText.mid(start, end - start))));
    }
  }
  throw ESException(ESValue::object(e));
}

void ESContext::throwStackTooSmall() {
  throw ESFatalError(QStringLiteral("virtual machine stack too small"));
}
