// One independent script world: value stack, global object and built-in prototypes, object pool,
// and the conversions and error operations that every part of the engine goes through.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "ecmascript/value.h"
#include "foundation/types.h"

class ESAtom;
class ESClass;
class ESCode;
class ESContext;
struct ESFunctionData;
class ESNativeError;
class ESObject;
class ESString;
struct ESInstruction;
struct ESNativeMethodDesc;

enum : I32 { ES_STACK_SLOTS = 1048576 };

// Default limits on what one script may build; a store or an operation that would exceed them
// raises a RangeError before it allocates anything.
enum : I32 { ES_MAX_TEXT_LENGTH = 1 << 26 };    // UTF-16 code units of one text (128 MiB)
enum : U32 { ES_MAX_ARRAY_LENGTH = 1u << 24 };  // elements one array keeps, and one operation handles

// The caller's registers, kept where the collector can see them while a function or a nested
// evaluation runs (they would otherwise live only in a native stack frame).
struct ESFrameRecord {
  ESFrameRecord* previous = nullptr;
  ESObject* function = nullptr;  // the function being run; its code must outlive the run
  ESObject* thisObject = nullptr;
  ESObject* scopeChain = nullptr;
  ESObject* activation = nullptr;
  ESValue accumulator;
  ESCode* code = nullptr;  // the top-level code block an evaluation runs
};

// A value that the host holds between evaluations (a plug-in's callback, a table row object):
// while the handle lives, the collector treats the value as reachable. A handle is bound to one
// context and must not outlive it; the context's destructor detaches the handles still alive.
// Values that are only in the host's own variables are not seen by the collector and may be
// reclaimed by the next evaluation.
class ESPinned {
 public:
  ESPinned() = default;
  ESPinned(ESContext* context, const ESValue& value);
  ESPinned(const ESPinned& other);
  ESPinned& operator=(const ESPinned& other);
  ~ESPinned();

  const ESValue& value() const { return m_value; }
  ESObject* object() const;
  void set(const ESValue& value) { m_value = value; }
  // Lets the value go.
  void reset();

 private:
  friend class ESContext;
  void attach(ESContext* context);
  void detach();

  ESContext* m_context = nullptr;
  ESValue m_value;
  ESPinned* m_previous = nullptr;
  ESPinned* m_next = nullptr;
};

// What the collector found alive at its last collection, and how often it ran.
struct ESHeapStats {
  I64 objects = 0;    // objects in use
  I64 texts = 0;      // text cells in use
  I64 textUnits = 0;  // UTF-16 code units they hold
  I64 collections = 0;
};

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
  // Asked by the interpreter before the first and after every instruction (as often as the hook
  // interval says); false stops the run.
  virtual bool continueExecution();
  // How often the interpreter asks continueExecution: before a run's first instruction and after
  // every instruction (1, what a derived context gets unless it chooses); once every n steps, a
  // step being a jump, a call or the start of a run (every loop turn makes one, and straight code
  // between two is at most a block long), for a hook that reads a clock: the other instructions
  // then cost nothing more, and the fused instruction sequences run; or never (0, the base class's
  // choice: its hook answers true at once). Natives ask it every few thousand units of their work
  // (tick) unless it is 0.
  void setHookInterval(U32 steps);

  ESContext(const ESContext&) = delete;
  ESContext& operator=(const ESContext&) = delete;

  // Compiles and runs a source text. Script errors answer ES_THROW; an engine fault
  // (ESFatalError) passes to the caller. Registers and the value stack are brought back to
  // their state at entry whatever way the run ends. A run that continueExecution refused ends
  // as ES_NORMAL with undefined (wasAborted() tells).
  ESCompletion evaluate(const QString& file, const QString& source);
  // Runs one code block on the value stack (the interpreter loop). A refusal of
  // continueExecution raises ESAbort, which only evaluate catches. The block (and the atoms it
  // names) is kept alive for the collector while it runs.
  void run(ESCode* code);
  // True when the last run was stopped by continueExecution.
  bool wasAborted() const { return m_aborted; }

  // --- abort polling of native loops ---
  // Asks continueExecution now; on a refusal the run ends (ESAbort).
  void pollAbort();
  // Counts work done by a native loop (about one unit per element or per short text) and asks
  // continueExecution every few thousand units, so that a refusal stops the loop soon.
  void tick(U32 work = 1) {
    m_workSincePoll += work;
    if (m_workSincePoll >= kPollWork) {
      workDue();
    }
  }
  // The work the natives have counted so far, in tick's units: a derived context's hook may hold
  // runs to a budget of work rather than of time.
  U64 workDone() const { return m_workPolled + m_workSincePoll; }

  // --- memory ---
  // A new text of the heap; RangeError "text too long" past maxTextLength.
  ESValue newString(const QString& text);
  // The text of a followed by the text of b (both strings or atoms), without interning it.
  ESValue concatenate(const ESValue& a, const ESValue& b);
  // The text of a string or atom value followed by a text of no value (a number's), or that
  // text first; a result short enough to be joined at once makes no cell for the text.
  ESValue concatenate(const ESValue& value, const QString& text, bool textFirst);
  // RangeError "text too long" when a text of this length may not be made.
  void checkTextLength(qint64 length);
  // RangeError "array too long" when an array operation may not handle this many elements.
  void checkArrayLength(qint64 length);
  // Reclaims every object and text that no root reaches: the registers and the value stack,
  // the global object and the built-in prototypes, the frames of the runs in progress (a native's
  // function and this among them), the pinned and the rooted values; and the atoms that no context
  // holds any more (unless a context is inside a native, a call out of one or a compilation at
  // the moment). The interpreter collects between instructions when enough was allocated since
  // the last collection, also inside the script a native calls when the native declared its
  // values rooted (RootedCalls), and sweeps atoms when enough were made; the host may call it
  // between evaluations. Does nothing while collections are held off.
  void collectGarbage() { collect(true); }
  ESHeapStats heapStats() const { return m_stats; }
  // Collects at every point where a collection may happen: slow, for finding unrooted values.
  void setCollectAtEverySafePoint(bool on) {
    m_collectAlways = on;
    m_collectionDue = on ? 0 : m_collectionThreshold;
    m_plainOnly = m_askEachInstruction || m_collectAlways;
  }
  // Keeps collections out while C++ code holds values the collector cannot see (a host class's
  // natives, and calls into script made outside a RootedCalls scope, get one automatically).
  class NoCollection {
   public:
    explicit NoCollection(ESContext* c, bool hold = true) : m_cx(hold ? c : nullptr) {
      if (m_cx) {
        ++m_cx->m_noCollection;
      }
    }
    ~NoCollection() {
      if (m_cx) {
        --m_cx->m_noCollection;
      }
    }
    NoCollection(const NoCollection&) = delete;
    NoCollection& operator=(const NoCollection&) = delete;

   private:
    ESContext* m_cx;
  };
  // Declares, inside a native, that every value its frames use after a call into script made in
  // this scope (invoke, a conversion that runs a script method) is where the collector sees it:
  // its arguments and result slots, this, the value stack, pinned or RootedValues. Collections may
  // then run inside those calls; without the declaration they are held off. The scope covers the
  // native's own calls only: a native or an instruction that runs inside them starts without it.
  // Atoms are not swept while such a scope is open.
  class RootedCalls {
   public:
    explicit RootedCalls(ESContext* c) : m_cx(c), m_outer(c->m_callsMayCollect) {
      m_cx->m_callsMayCollect = true;
      ++m_cx->m_rootedCalls;
    }
    ~RootedCalls() {
      m_cx->m_callsMayCollect = m_outer;
      --m_cx->m_rootedCalls;
    }
    RootedCalls(const RootedCalls&) = delete;
    RootedCalls& operator=(const RootedCalls&) = delete;

   private:
    ESContext* m_cx;
    bool m_outer;
  };
  // Values a native keeps in a list of its own while it calls into script (a sort's elements): the
  // collector sees them while the list lives. Lists are made and destroyed in nested order.
  class RootedValues {
   public:
    explicit RootedValues(ESContext* c) : m_cx(c), m_outer(c->m_rootedValues) { m_cx->m_rootedValues = this; }
    ~RootedValues() { m_cx->m_rootedValues = m_outer; }
    RootedValues(const RootedValues&) = delete;
    RootedValues& operator=(const RootedValues&) = delete;

    std::vector<ESValue> values;

   private:
    friend class ESContext;
    ESContext* m_cx;
    RootedValues* m_outer;
  };
  // The interpreter's check between instructions.
  void safePoint() {
    if (m_allocatedSinceCollection >= m_collectionDue && m_noCollection == 0) {
      collect(m_collectAlways);
    }
  }
  // The frames of the runs in progress (innermost first).
  ESFrameRecord* frames() const { return m_frames; }
  void pushFrame(ESFrameRecord* frame) {
    frame->previous = m_frames;
    m_frames = frame;
  }
  void popFrame(ESFrameRecord* frame) { m_frames = frame->previous; }

  // Limits of this context (ES_MAX_TEXT_LENGTH and ES_MAX_ARRAY_LENGTH unless the host sets others).
  qint64 maxTextLength = ES_MAX_TEXT_LENGTH;
  qint64 maxArrayLength = ES_MAX_ARRAY_LENGTH;

  // --- objects ---
  // A fresh object of the context's pool; the caller sets prototype and class.
  ESObject* allocObject();
  // Element access by index: an array's element vector directly, any other object through its
  // class with the index's atom.
  void putIndex(ESObject* object, U32 index, const ESValue& value);
  void getIndex(ESValue& out, ESObject* object, U32 index);
  bool deleteIndex(ESObject* object, U32 index);
  // Length of an object as array methods read it: ToUint32 of its "length".
  U32 lengthOf(ESObject* object);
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
  // An empty text value (the empty atom), made without allocating.
  ESValue emptyText() const { return m_emptyText; }

  // --- calls ---
  // Calls f with this t and the n topmost stack slots as arguments; the result lands in the accumulator.
  void callFunction(ESObject* f, ESObject* t, I32 n);
  // Calls f with the n arguments in argv; result in out, accumulator unchanged.
  void invoke(ESObject* f, ESObject* t, I32 n, const ESValue* argv, ESValue& out);
  ESObject* construct(ESObject* f, I32 n, ESValue* argv);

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

  ESObject* allObjects = nullptr;   // objects in use
  ESObject* freeObjects = nullptr;  // objects ready for allocObject
  U32 currentLine = 0;              // line of the instruction being executed, or of a syntax error
  QString sourceText;               // text of the evaluation in progress (or of the last one)
  QString fileName;
  // Code block of every function compiled in the context, by the index CLOSURE names; an entry
  // that no code alive can make a function of any more is released by the collector (null).
  std::vector<ESCode*> functionCodes;

  // Nesting of calls in progress. A call from script to script costs no native stack and is bounded by
  // the value stack only; a call that recurses natively (a native's call back into script, a
  // conversion that runs a script method) is also held to the native stack budget below.
  I32 callDepth = 0;
  // Native stack left to the outermost call when it started; deeper calls stop well before it runs out,
  // whatever a level costs in this build.
  const char* nativeStackBase = nullptr;
  size_t nativeStackBudget = 0;
  // The activation object of the running function, or null when its variables are on the stack.
  ESObject* activationObject = nullptr;

 private:
  friend class ESPinned;
  static constexpr U32 kPollWork = 4096;

  // What the interpreter counts down between two asks of the hook when it asks none by steps.
  static constexpr I32 kUnaskedBudget = 1 << 30;

  void interpret(ESCode* code);
  // The steps between two asks are spent: asks the hook when it is asked by steps, and counts anew.
  void hookDue();
  // A native's work reached kPollWork units.
  void workDue();
  // run without the frame record: the caller's record keeps the block.
  void runBlock(ESCode* code);
  void runSourceFunction(ESObject* f, ESObject* t, I32 n);
  // The registers and the frame (locals on the stack, or an activation object) of a function
  // from source called with this t and the n topmost slots as arguments.
  void enterSourceFunction(ESFunctionData* fd, ESObject* t, I32 n);
  // Notes where the native stack stands (at `here`) when the outermost call starts.
  void noteNativeStack(const char* here);

  // A call of a function from source that the interpreter makes without recursing: the
  // caller's registers and where it goes on.
  struct CallFrame {
    ESFrameRecord record;                   // the callee; the caller's this, scope chain and activation
    ESCode* code = nullptr;                 // the caller's block
    const ESInstruction* resume = nullptr;  // the caller's next instruction
    ESValue* argumentsBase = nullptr;
    I32 argumentCount = 0;
    I32 base = 0;                     // the stack top once the call is over
    ESObject* constructed = nullptr;  // of a new: the object made, the result unless one is returned
  };
  // In chunks, made as calls go deeper: a frame keeps its address while the frames above it come and
  // go, since the collector follows its record.
  static constexpr I32 kFrameChunkBits = 10;
  static constexpr I32 kFrameChunkMask = (1 << kFrameChunkBits) - 1;
  static constexpr I32 kKeptFrames = 4 << kFrameChunkBits;  // kept between runs
  std::vector<std::unique_ptr<CallFrame[]>> m_callFrameChunks;
  I32 m_callFrameCapacity = 0;
  I32 m_callFrameTop = 0;
  CallFrame& callFrameAt(I32 index) {
    return m_callFrameChunks[static_cast<size_t>(index >> kFrameChunkBits)][index & kFrameChunkMask];
  }
  // One more chunk of frames; an engine fault once there are as many frames as value-stack slots
  // (every call holds at least one slot, so the value stack is full by then anyway).
  void growCallFrames();
  // Gives back the chunks a deep recursion made, once no call is in progress.
  void trimCallFrames();
  ESCode* m_runningCode = nullptr;  // the block of the instruction the interpreter runs
  // Runs a native's body: its function and this where the collector sees them, collections held
  // off unless its class keeps its values rooted, and its calls into script held off unless it
  // declares them rooted.
  struct NativeScope {
    NativeScope(ESContext* c, ESObject* function, ESObject* thisObject);
    ~NativeScope() {
      cx->m_callsMayCollect = callsMayCollect;
      cx->popFrame(&record);
    }
    NativeScope(const NativeScope&) = delete;
    NativeScope& operator=(const NativeScope&) = delete;
    ESContext* cx;
    ESFrameRecord record;
    NoCollection hold;
    bool callsMayCollect;
  };
  ESObject* newWrapper(ESObject* prototype, ESClass* cls, const ESValue& primitive);
  ESString* textCell(const ESValue& text);
  ESString* adoptString(ESString* s);
  // A new text cell of the heap (from the free cells when there are any).
  ESString* makeString(QString text);
  ESString* makeConcatenation(ESString* left, ESString* right);
  // A new cell holding the text a then b, written into the text buffer a free cell kept when there
  // is one large enough.
  ESString* makeJoined(QStringView a, QStringView b);
  struct FreeCell;
  // Memory for a cell; spare, when given, receives the text buffer the free cell kept (or none).
  void* cellMemory(QString* spare = nullptr);
  // Destroys a cell and keeps its memory for the next one, or gives it back.
  void releaseCell(ESString* s, bool keep);
  void releaseFreeCells();
  // Collector.
  void markValue(const ESValue& v);
  void markObject(ESObject* o);
  void markString(ESString* s);
  void scanObject(ESObject* o);
  void drainMarkStack();
  // Unmarks every cell and empties the mark stacks (after a collection that did not finish).
  void clearMarks();
  void releaseUnreachableCode();
  void releaseObject(ESObject* o);
  // A collection; the atoms are swept when `atoms` or when enough were made since the last sweep.
  void collect(bool atoms);
  // Atoms are shared by every context: a sweep marks what all of them hold, and waits while
  // another context is inside a native or a compilation (which hold atoms the marks cannot see).
  void markHeldAtoms();
  bool othersHoldNothingUnseen() const;
  static void sweepAtoms();
  void linkContext();
  void unlinkContext();

  I32 m_pooledObjects = 0;
  ESValue m_globalText;  // the heap string "[object global]", made once
  ESValue m_emptyText;
  bool m_aborted = false;
  U32 m_hookInterval = 0;
  bool m_hookIntervalChosen = false;  // by setHookInterval, else by the class at each evaluation
  bool m_askEachInstruction = false;  // an interval of 1
  I32 m_hookBudget = kUnaskedBudget;  // steps left until the hook is asked (or kUnaskedBudget)
  // Every instruction must be seen on its own (hook asked after each, or a collection at every
  // safe point): the fused sequences run as written.
  bool m_plainOnly = true;
  I32 m_evaluating = 0;  // evaluations in progress (eval and load nest them)
  U32 m_workSincePoll = 0;
  U64 m_workPolled = 0;  // work counted up to the last ask

  ESFrameRecord* m_frames = nullptr;
  ESPinned* m_pins = nullptr;
  ESContext* m_nextContext = nullptr;  // every context alive, for the atom sweeps
  ESContext* m_previousContext = nullptr;
  ESString* m_strings = nullptr;  // every text cell of the heap
  FreeCell* m_freeCells = nullptr;
  qint64 m_freeCellCount = 0;
  I32 m_noCollection = 0;
  bool m_callsMayCollect = false;  // inside a RootedCalls scope of the running native
  I32 m_rootedCalls = 0;           // RootedCalls scopes open
  RootedValues* m_rootedValues = nullptr;
  bool m_collectAlways = false;
  bool m_collecting = false;
  qint64 m_allocatedSinceCollection = 0;  // estimated bytes
  qint64 m_collectionThreshold = 0;
  qint64 m_collectionDue = 0;  // the threshold, or 0 when collecting at every safe point
  qint64 m_freeCount = 0;      // objects on the free list
  ESHeapStats m_stats;
  std::vector<ESObject*> m_markObjects;
  std::vector<ESString*> m_markStrings;  // marked concatenations whose parts wait to be marked
  bool m_markOverflow = false;           // a cell is marked but could not be pushed for scanning
  // The code of the function objects marked so far (some more than once), so that finding the live
  // code blocks walks the marked functions rather than the whole heap; incomplete when a push failed.
  std::vector<const ESCode*> m_markedCode;
  bool m_markedCodeIncomplete = false;
};
