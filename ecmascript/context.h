// One independent script world: value stack, global object and built-in prototypes, object pool,
// and the conversions and error operations that every part of the engine goes through.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "ecmascript/value.h"
#include "foundation/types.h"

class ESAtom;
class ESClass;
class ESCode;
class ESNativeError;
class ESObject;
struct ESNativeMethodDesc;

enum : I32 { ES_STACK_SLOTS = 1048576 };

// Calls (script and native) nested deeper than this raise a script error: every level costs
// native stack, which runs out long before the value stack does.
enum : I32 { ES_MAX_CALL_DEPTH = 1000 };

typedef I32 ESCompletionKind;
enum : ESCompletionKind { ES_NORMAL = 0, ES_THROW = 4 };

// The result of ESContext::evaluate: the completion value, or the thrown value for ES_THROW.
struct ESCompletion {
  ESCompletionKind kind = ES_NORMAL;
  ESValue result;
  QString message;  // always empty
  ESValue* value() { return &result; }
  const ESValue* value() const { return &result; }
};

class ESContext {
 public:
  ESContext();
  virtual ~ESContext();
  // Asked by the interpreter before the first and after every instruction; false stops the run.
  virtual bool continueExecution();

  ESContext(const ESContext&) = delete;
  ESContext& operator=(const ESContext&) = delete;

  // Compiles and runs a source text. Script errors answer ES_THROW; an engine fault
  // (ESFatalError) passes to the caller. Registers and the value stack are brought back to
  // their state at entry whatever way the run ends.
  ESCompletion evaluate(const QString& file, const QString& source);
  // Runs one code block on the value stack (the interpreter loop).
  void run(ESCode* code);
  // True when the last run was stopped by continueExecution.
  bool wasAborted() const { return m_aborted; }

  // --- objects ---
  // A fresh object of the context's pool; the caller sets prototype and class.
  ESObject* allocObject();
  void putIndex(ESObject* object, U32 index, const ESValue& value);
  void getIndex(ESValue& out, ESObject* object, U32 index);
  bool deleteIndex(ESObject* object, U32 index);
  // A function object made from a descriptor and stored in target under desc.name.
  ESObject* defineNativeMethod(ESObject* target, const ESNativeMethodDesc& desc, ESObject* prototype,
                               ESClass* cls);
  // A new wrapper or plain object as `new Object(argv[0])` makes it.
  ESObject* objectConstruct(I32 argc, const ESValue* argv);
  // The object that holds the name along the scope chain, else the global object; value in out.
  ESObject* lookupName(ESAtom* key, ESValue& out);
  // A new Array object holding the n values.
  ESObject* newArray(I32 n, const ESValue* values);
  // The texts of the elements of an Array; Error "array argument expected" for anything else.
  QStringList getStringArray(const ESValue& v);
  // The elements of an Array as unsigned 32-bit values (new[]; the caller deletes), null for none.
  U32* getUint32Array(const ESValue& v, I32& count);
  // Number of objects the pool has allocated so far (in batches of 64).
  I32 pooledObjectCount() const { return m_pooledObjects; }

  // --- calls ---
  // Calls f with this t and the n topmost stack slots as arguments; the result lands in the accumulator.
  void callFunction(ESObject* f, ESObject* t, I32 n);
  // Calls f with the n arguments in argv; result in out, accumulator unchanged.
  void invoke(ESObject* f, ESObject* t, I32 n, const ESValue* argv, ESValue& out);
  ESObject* construct(ESObject* f, I32 n, ESValue* argv);
  // Pushes v (the accumulator moves into the array); an engine fault when the stack is full.
  void push(const ESValue& v);
  // The top moves into the accumulator; the old accumulator is dropped.
  void pop();

  // --- conversions ---
  bool toBoolean(const ESValue& v);
  void toNumber(ESValue& v);
  QString toString(const ESValue& v, int radix = 10);
  void toPrimitive(ESValue& v, ESValueType hint);
  void toObject(ESValue& v);
  double toInteger(const ESValue& v);
  I32 toInt32(const ESValue& v);
  U32 toUint32(const ESValue& v);
  U64 toUint64(const ESValue& v);
  ESAtom* toAtom(const ESValue& v);
  // === on values: false across types (text kinds count as one); TypeError "??" for an internal value.
  bool strictEquals(const ESValue& a, const ESValue& b);

  // --- errors ---
  // Throws ESException carrying a new error made by the constructor, with the location of the
  // current line of the current evaluation when it has one.
  [[noreturn]] void throwError(ESObject* constructor, const QString& message);
  [[noreturn]] void throwStackTooSmall();

  // --- registers and tables; the field order follows the engine's model ---
  ESValue accumulator;            // the top of the value stack
  ESValue scratch;                // second operand register of the interpreter
  ESValue* valueStack = nullptr;  // ES_STACK_SLOTS slots below the accumulator
  I32 stackCapacity = ES_STACK_SLOTS;
  I32 stackTop = 0;  // index of the first free slot
  ESObject* scopeChain = nullptr;

  ESObject* objectPrototype = nullptr;
  ESObject* functionPrototype = nullptr;
  ESObject* stringPrototype = nullptr;
  ESObject* numberPrototype = nullptr;
  ESObject* booleanPrototype = nullptr;
  ESObject* arrayPrototype = nullptr;
  ESObject* datePrototype = nullptr;
  ESObject* globalObject = nullptr;
  ESObject* thisObject = nullptr;
  ESValue* argumentsBase = nullptr;
  I32 argumentCount = 0;

  ESClass* globalClass = nullptr;
  ESClass* arrayClass = nullptr;
  ESClass* functionClass = nullptr;
  ESNativeError* errorClass = nullptr;
  ESNativeError* evalErrorClass = nullptr;
  ESClass* numberClass = nullptr;
  ESClass* stringClass = nullptr;
  ESClass* booleanClass = nullptr;
  ESNativeError* referenceErrorClass = nullptr;
  ESNativeError* rangeErrorClass = nullptr;
  ESNativeError* syntaxErrorClass = nullptr;
  ESNativeError* typeErrorClass = nullptr;
  ESClass* dateClass = nullptr;
  ESClass* objectClass = nullptr;
  ESClass* mathClass = nullptr;
  ESClass* activationClass = nullptr;

  ESObject* allObjects = nullptr;
  ESObject* freeObjects = nullptr;
  U32 currentLine = 0;  // line of the instruction being executed, or of a syntax error
  QString sourceText;   // text of the evaluation in progress (or of the last one)
  QString fileName;
  std::vector<ESCode*> functionCodes;  // code block of every function compiled in the context

  // Nesting of calls in progress (see ES_MAX_CALL_DEPTH).
  I32 callDepth = 0;
  // Native stack left to the outermost call when it started; deeper calls stop well before it runs out,
  // whatever a level costs in this build.
  const char* nativeStackBase = nullptr;
  size_t nativeStackBudget = 0;
  // The activation object of the running function, or null when its variables are on the stack.
  ESObject* activationObject = nullptr;

 private:
  void interpret(ESCode* code);
  void runSourceFunction(ESObject* f, ESObject* t, I32 n);
  ESObject* newWrapper(ESObject* prototype, ESClass* cls, const ESValue& primitive);

  I32 m_pooledObjects = 0;
  ESValue m_globalText;  // the heap string "[object global]", made once
  bool m_aborted = false;
  I32 m_evaluating = 0;  // evaluations in progress (eval and load nest them)
};
