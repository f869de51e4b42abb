// The context's heap: text cells, pinned values and the mark-and-sweep collector.
#include <algorithm>
#include <new>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/code.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"
#include "ecmascript/string_cell.h"

namespace {

// Estimated costs that drive the collection schedule; they need not be exact. An object's cost
// includes a small property vector.
const qint64 kObjectCost = 256;
const qint64 kTextCost = 64;
// Collections happen at least this often (in estimated bytes allocated); the live heap sets a
// higher mark when it is larger. A small mark keeps a plug-in's footprint close to what it uses.
const qint64 kMinimumThreshold = 1 << 20;
// Beyond the live heap, as much again may be allocated before the next collection, up to this much:
// collecting each time the heap's own size was allocated spent a third of a text-building script's time
// marking and sweeping what stays, and the cap keeps a large heap's peak near its size.
const qint64 kMostHeadroom = qint64(16) << 20;
// Concatenations shorter than this are joined at once; longer ones are kept as pairs.
const qsizetype kJoinAtOnce = 256;
// Free objects kept for reuse beyond this (and beyond the number in use) are given back.
const qint64 kFreeReserve = 4096;

// Every context alive, newest first; used on the GUI thread only, as the atom table is.
ESContext* g_contexts = nullptr;

}  // namespace

void ESContext::linkContext() {
  m_nextContext = g_contexts;
  if (g_contexts) {
    g_contexts->m_previousContext = this;
  }
  g_contexts = this;
}

void ESContext::unlinkContext() {
  if (m_previousContext) {
    m_previousContext->m_nextContext = m_nextContext;
  } else if (g_contexts == this) {
    g_contexts = m_nextContext;
  }
  if (m_nextContext) {
    m_nextContext->m_previousContext = m_previousContext;
  }
  m_nextContext = nullptr;
  m_previousContext = nullptr;
}

bool ESContext::othersHoldNothingUnseen() const {
  for (const ESContext* c = g_contexts; c; c = c->m_nextContext) {
    if (c != this && (c->m_noCollection > 0 || c->m_collecting || c->m_rootedCalls > 0)) {
      return false;
    }
  }
  return true;
}

void ESContext::markHeldAtoms() {
  auto value = [](const ESValue& v) {
    if (v.type == ES_ATOM) {
      v.payload.atom->mark();
    }
  };
  auto code = [](const ESCode* c) {
    if (!c) {
      return;
    }
    for (ESAtom* a : c->atoms()) {
      a->mark();
    }
    for (const ESProperty& p : c->variables) {
      if (p.key) {
        p.key->mark();
      }
    }
  };
  // Every object on the list: after this context's own sweep only the live ones; another
  // context's garbage keeps its atoms until a later sweep.
  for (ESObject* o = allObjects; o; o = o->nextAll) {
    value(o->value);
    for (const ESProperty& p : o->properties) {
      if (p.key) {
        p.key->mark();
      }
      value(p.value);
    }
    for (const ESValue& e : o->elements) {
      value(e);
    }
    if (o->functionData) {
      code(o->functionData->code);
    }
    if (o->constructData && o->constructData != o->functionData) {
      code(o->constructData->code);
    }
  }
  value(accumulator);
  value(scratch);
  for (I32 i = 0; i < stackTop; ++i) {
    value(valueStack[i]);
  }
  for (ESFrameRecord* f = m_frames; f; f = f->previous) {
    value(f->accumulator);
    code(f->code);
  }
  for (ESPinned* p = m_pins; p; p = p->m_next) {
    value(p->m_value);
  }
  for (RootedValues* r = m_rootedValues; r; r = r->m_outer) {
    for (const ESValue& v : r->values) {
      value(v);
    }
  }
  for (const ESCode* c : functionCodes) {
    code(c);
  }
  value(m_emptyText);
}

void ESContext::sweepAtoms() {
  for (ESContext* c = g_contexts; c; c = c->m_nextContext) {
    c->markHeldAtoms();
  }
  ESAtom::sweep();
}

// --- pinned values ---

ESPinned::ESPinned(ESContext* context, const ESValue& value) : m_value(value) { attach(context); }

ESPinned::ESPinned(const ESPinned& other) : m_value(other.m_value) { attach(other.m_context); }

ESPinned& ESPinned::operator=(const ESPinned& other) {
  if (this != &other) {
    detach();
    m_value = other.m_value;
    attach(other.m_context);
  }
  return *this;
}

ESPinned::~ESPinned() { detach(); }

ESObject* ESPinned::object() const { return m_value.asObject(); }

void ESPinned::reset() {
  detach();
  m_value = ESValue();
}

void ESPinned::attach(ESContext* context) {
  m_context = context;
  if (!context) {
    return;
  }
  m_previous = nullptr;
  m_next = context->m_pins;
  if (m_next) {
    m_next->m_previous = this;
  }
  context->m_pins = this;
}

void ESPinned::detach() {
  if (!m_context) {
    return;
  }
  if (m_previous) {
    m_previous->m_next = m_next;
  } else {
    m_context->m_pins = m_next;
  }
  if (m_next) {
    m_next->m_previous = m_previous;
  }
  m_context = nullptr;
  m_previous = nullptr;
  m_next = nullptr;
}

// --- texts ---

void ESContext::checkTextLength(qint64 length) {
  if (length > maxTextLength) {
    throwError(rangeErrorClass->constructorObject(), QStringLiteral("text too long"));
  }
}

void ESContext::checkArrayLength(qint64 length) {
  if (length > maxArrayLength) {
    throwError(rangeErrorClass->constructorObject(), QStringLiteral("array too long"));
  }
}

// Text cells come from a list of cells the collector freed before they come from the heap: a
// script that builds texts makes and drops them by the hundred thousand. A freed cell keeps the
// buffer of its short text, unshared, for the next joined text that fits: the short pieces of
// formatting would otherwise cost an allocation and a free each.
struct ESContext::FreeCell {
  FreeCell* next;
  QString spare;
};

namespace {

// The longest text whose buffer a free cell keeps.
const qsizetype kSpareUnits = 32;

}  // namespace

void* ESContext::cellMemory(QString* spare) {
  static_assert(sizeof(FreeCell) <= sizeof(ESString), "a free cell lives in a text cell's memory");
  if (FreeCell* c = m_freeCells) {
    m_freeCells = c->next;
    --m_freeCellCount;
    if (spare) {
      spare->swap(c->spare);
    }
    c->~FreeCell();
    return c;
  }
  return ::operator new(sizeof(ESString));
}

ESString* ESContext::makeJoined(QStringView a, QStringView b) {
  const qsizetype n = a.size() + b.size();
  QString text;
  void* memory = cellMemory(&text);
  try {
    if (text.capacity() >= n && text.isDetached() && text.data_ptr().freeSpaceAtBegin() == 0) {
      text.resize(n);
    } else {
      text = QString(n, Qt::Uninitialized);
    }
  } catch (...) {
    ::operator delete(memory);
    throw;
  }
  QChar* d = text.data();
  std::copy(a.begin(), a.end(), d);
  std::copy(b.begin(), b.end(), d + a.size());
  return adoptString(new (memory) ESString(std::move(text), false));
}

ESString* ESContext::adoptString(ESString* s) {
  s->m_next = m_strings;
  m_strings = s;
  // A concatenation is counted once it is joined (ESString::setChargeCounter).
  m_allocatedSinceCollection += kTextCost + (s->isConcatenation() ? 0 : 2 * s->length());
  return s;
}

ESString* ESContext::makeString(QString text) {
  return adoptString(new (cellMemory()) ESString(std::move(text), false));
}

ESString* ESContext::makeConcatenation(ESString* left, ESString* right) {
  return adoptString(new (cellMemory()) ESString(left, right));
}

void ESContext::releaseCell(ESString* s, bool keep) {
  QString spare;
  if (keep && !s->m_left && s->m_flat.isDetached() && s->m_flat.capacity() <= kSpareUnits &&
      s->m_flat.data_ptr().freeSpaceAtBegin() == 0) {
    spare.swap(s->m_flat);
  }
  s->~ESString();
  if (keep) {
    m_freeCells = new (s) FreeCell{m_freeCells, std::move(spare)};
    ++m_freeCellCount;
  } else {
    ::operator delete(s);
  }
}

void ESContext::releaseFreeCells() {
  while (FreeCell* c = m_freeCells) {
    m_freeCells = c->next;
    c->~FreeCell();
    ::operator delete(c);
  }
  m_freeCellCount = 0;
}

ESValue ESContext::newString(const QString& text) {
  if (text.isEmpty()) {
    return m_emptyText;
  }
  checkTextLength(text.size());
  return ESValue::string(makeString(text));
}

ESString* ESContext::textCell(const ESValue& text) {
  if (text.type == ES_STRING) {
    return text.payload.string;
  }
  // An atom's text is shared, not copied.
  return makeString(text.text());
}

namespace {

// The text of a string or atom value, which the cell or the atom keeps.
const QString& textOf(const ESValue& v) {
  return v.type == ES_ATOM ? v.payload.atom->textRef() : v.payload.string->text();
}

}  // namespace

ESValue ESContext::concatenate(const ESValue& a, const ESValue& b) {
  const qsizetype la = a.textLength();
  const qsizetype lb = b.textLength();
  if (lb == 0) {
    return a;
  }
  if (la == 0) {
    return b;
  }
  checkTextLength(static_cast<qint64>(la) + lb);
  if (la + lb < kJoinAtOnce) {
    return ESValue::string(makeJoined(textOf(a), textOf(b)));
  }
  ESString* left = textCell(a);
  ESString* right = textCell(b);
  return ESValue::string(makeConcatenation(left, right));
}

ESValue ESContext::concatenate(const ESValue& value, const QString& text, bool textFirst) {
  const qsizetype length = value.textLength();
  if (length + text.size() >= kJoinAtOnce || text.isEmpty() || length == 0) {
    const ESValue t = newString(text);
    return textFirst ? concatenate(t, value) : concatenate(value, t);
  }
  const QString& v = textOf(value);
  return ESValue::string(textFirst ? makeJoined(text, v) : makeJoined(v, text));
}

// --- collector ---

// Marking must not fail for want of memory: a collection is what gives memory back. When the
// mark stack cannot grow, what could not be pushed stays marked but unscanned, and the heap is
// walked for such cells once the stack is empty (slow, but it needs nothing).

void ESContext::markString(ESString* s) {
  if (s && !s->m_marked && !s->m_permanent) {
    s->m_marked = true;
    if (s->m_left) {
      try {
        m_markStrings.push_back(s);
      } catch (const std::bad_alloc&) {
        m_markOverflow = true;
      }
    }
  }
}

void ESContext::markObject(ESObject* o) {
  if (o && !o->marked) {
    o->marked = true;
    try {
      m_markObjects.push_back(o);
    } catch (const std::bad_alloc&) {
      m_markOverflow = true;
    }
  }
}

void ESContext::scanObject(ESObject* o) {
  markObject(o->prototype);
  markValue(o->value);
  if (o->functionData) {
    markObject(o->functionData->scope);
    if (o->functionData->code && !m_markedCodeIncomplete) {
      try {
        m_markedCode.push_back(o->functionData->code);
      } catch (const std::bad_alloc&) {
        m_markedCodeIncomplete = true;
      }
    }
  }
  if (o->constructData) {
    markObject(o->constructData->scope);
  }
  for (const ESProperty& p : o->properties) {
    markValue(p.value);
  }
  for (const ESValue& e : o->elements) {
    markValue(e);
  }
}

void ESContext::markValue(const ESValue& v) {
  if (v.type == ES_OBJECT) {
    markObject(v.payload.object);
  } else if (v.type == ES_STRING) {
    markString(v.payload.string);
  }
}

void ESContext::drainMarkStack() {
  // Explicit stacks: prototype chains, scope chains and concatenations can be far deeper than
  // the native stack would allow to recurse.
  for (;;) {
    while (!m_markObjects.empty() || !m_markStrings.empty()) {
      while (!m_markStrings.empty()) {
        ESString* s = m_markStrings.back();
        m_markStrings.pop_back();
        markString(s->m_left);
        markString(s->m_right);
      }
      if (m_markObjects.empty()) {
        break;
      }
      ESObject* o = m_markObjects.back();
      m_markObjects.pop_back();
      scanObject(o);
    }
    if (!m_markOverflow) {
      return;
    }
    // Every marked cell is scanned again; each walk marks at least the cells whose push failed
    // in the walk before, so the walks end.
    m_markOverflow = false;
    for (ESObject* o = allObjects; o; o = o->nextAll) {
      if (o->marked) {
        scanObject(o);
      }
    }
    for (ESString* s = m_strings; s; s = s->m_next) {
      if (s->m_marked && s->m_left) {
        markString(s->m_left);
        markString(s->m_right);
      }
    }
  }
}

void ESContext::clearMarks() {
  for (ESObject* o = allObjects; o; o = o->nextAll) {
    o->marked = false;
  }
  for (ESString* s = m_strings; s; s = s->m_next) {
    s->m_marked = false;
  }
  m_markObjects.clear();
  m_markStrings.clear();
  m_markOverflow = false;
  m_markedCode.clear();
  m_markedCodeIncomplete = false;
}

void ESContext::releaseObject(ESObject* o) {
  if (o->constructData && o->constructData != o->functionData) {
    delete o->constructData->code;
    delete o->constructData;
  }
  if (o->functionData) {
    delete o->functionData->code;
    delete o->functionData;
  }
  o->prototype = nullptr;
  o->value = ESValue();
  o->functionData = nullptr;
  o->constructData = nullptr;
  o->objectClass = nullptr;
  // A large buffer is given back; a small one is kept for the object's next use.
  if (o->properties.capacity() > 16) {
    o->properties.release();
  } else {
    o->properties.clear();
  }
  o->elements.release();
  o->slotsMoved();
  o->deletedSlots = 0;
  o->methodId = -1;
  o->sparseElements = 0;
  o->flags = 0;
  o->marked = false;
}

void ESContext::collect(bool atoms) {
  if (m_noCollection > 0 || m_collecting) {
    return;
  }
  m_collecting = true;
  // Nothing below should throw; were it to, the next collection must still start from a clean
  // heap, and other contexts' atom sweeps must not wait for this one for good.
  struct Reset {
    ESContext* cx;
    bool done = false;
    ~Reset() {
      if (!done) {
        cx->clearMarks();
      }
      cx->m_collecting = false;
    }
  } reset{this};

  // Roots.
  markValue(accumulator);
  markValue(scratch);
  for (I32 i = 0; i < stackTop; ++i) {
    markValue(valueStack[i]);
  }
  markObject(globalObject);
  markObject(thisObject);
  markObject(scopeChain);
  markObject(activationObject);
  for (ESObject* p : {objectPrototype, functionPrototype, stringPrototype, numberPrototype, booleanPrototype,
                      arrayPrototype, datePrototype}) {
    markObject(p);
  }
  // The error classes keep their constructors for throwError even when a script overwrote the
  // global names.
  for (ESNativeError* e :
       {errorClass, evalErrorClass, rangeErrorClass, referenceErrorClass, syntaxErrorClass, typeErrorClass}) {
    if (e) {
      markObject(e->constructorObject());
      markObject(e->prototypeObject());
    }
  }
  for (ESFrameRecord* f = m_frames; f; f = f->previous) {
    markObject(f->function);
    markObject(f->thisObject);
    markObject(f->scopeChain);
    markObject(f->activation);
    markValue(f->accumulator);
  }
  for (ESPinned* p = m_pins; p; p = p->m_next) {
    markValue(p->m_value);
  }
  for (RootedValues* r = m_rootedValues; r; r = r->m_outer) {
    for (const ESValue& v : r->values) {
      markValue(v);
    }
  }
  drainMarkStack();

  releaseUnreachableCode();

  // Sweep objects: survivors stay on the list of objects in use, the rest go to the free list.
  ESHeapStats stats;
  stats.collections = m_stats.collections + 1;
  qint64 liveBytes = 0;
  ESObject** link = &allObjects;
  while (ESObject* o = *link) {
    if (o->marked) {
      o->marked = false;
      ++stats.objects;
      liveBytes += kObjectCost + static_cast<qint64>(o->properties.capacity() * sizeof(ESProperty) +
                                                     o->elements.capacity() * sizeof(ESValue));
      link = &o->nextAll;
      continue;
    }
    *link = o->nextAll;
    releaseObject(o);
    o->nextAll = nullptr;
    o->nextFree = freeObjects;
    freeObjects = o;
    ++m_freeCount;
  }
  // Free objects beyond what the next cycle is likely to allocate again go back to the system,
  // so that a peak does not stay for good.
  const qint64 keep = std::max<qint64>({kFreeReserve, stats.objects, m_collectionThreshold / kObjectCost});
  while (m_freeCount > keep && freeObjects) {
    ESObject* o = freeObjects;
    freeObjects = o->nextFree;
    delete o;
    --m_freeCount;
  }

  // Freed text cells are kept for as many texts as the next cycle is likely to make.
  const qint64 keepCells = std::max<qint64>(kFreeReserve, m_collectionThreshold / kTextCost);
  ESString** slink = &m_strings;
  while (ESString* s = *slink) {
    if (s->m_marked) {
      s->m_marked = false;
      ++stats.texts;
      stats.textUnits += s->length();
      liveBytes += kTextCost + (s->isConcatenation() ? 0 : 2 * s->length());
      slink = &s->m_next;
      continue;
    }
    *slink = s->m_next;
    releaseCell(s, m_freeCellCount < keepCells);
  }

  // The atoms no context holds any more (all of them are asked: atoms are process-wide). Short
  // of memory to list what a code block names, the sweep waits for a later collection; so it does
  // while a native that declared its values rooted calls out (its atoms are its own to keep).
  if ((atoms || ESAtom::sweepDue()) && m_rootedCalls == 0 && othersHoldNothingUnseen()) {
    try {
      sweepAtoms();
    } catch (const std::bad_alloc&) {
    }
  }

  m_stats = stats;
  m_allocatedSinceCollection = 0;
  m_collectionThreshold = std::max(kMinimumThreshold, liveBytes + std::min(liveBytes, kMostHeadroom));
  m_collectionDue = m_collectAlways ? 0 : m_collectionThreshold;
  // The mark stacks of a deep heap would hold their peak between collections.
  std::vector<ESObject*>().swap(m_markObjects);
  std::vector<ESString*>().swap(m_markStrings);
  reset.done = true;
}

void ESContext::releaseUnreachableCode() {
  // Function code blocks: those a running top-level block or a live function's code can make
  // functions of, and what those in turn can make. Short of memory for the lists, every block
  // stays until a later collection.
  struct Done {
    ESContext* cx;
    ~Done() {
      cx->m_markedCode.clear();
      cx->m_markedCodeIncomplete = false;
    }
  } done{this};
  if (functionCodes.empty()) {
    return;
  }
  try {
    std::vector<bool> liveCode(functionCodes.size(), false);
    std::vector<U32> pendingCode;
    auto reach = [&](const ESCode* code) {
      for (U32 i : code->closureIndices()) {
        if (i < liveCode.size() && !liveCode[i]) {
          liveCode[i] = true;
          pendingCode.push_back(i);
        }
      }
    };
    for (ESFrameRecord* f = m_frames; f; f = f->previous) {
      if (f->code) {
        reach(f->code);
      }
    }
    if (m_markedCodeIncomplete) {
      for (ESObject* o = allObjects; o; o = o->nextAll) {
        if (o->marked && o->functionData && o->functionData->code) {
          reach(o->functionData->code);
        }
      }
    } else {
      for (const ESCode* c : m_markedCode) {
        reach(c);
      }
    }
    while (!pendingCode.empty()) {
      const U32 i = pendingCode.back();
      pendingCode.pop_back();
      if (functionCodes[i]) {
        reach(functionCodes[i]);
      }
    }
    for (size_t i = 0; i < functionCodes.size(); ++i) {
      if (!liveCode[i] && functionCodes[i]) {
        delete functionCodes[i];
        functionCodes[i] = nullptr;
      }
    }
  } catch (const std::bad_alloc&) {
  }
}
