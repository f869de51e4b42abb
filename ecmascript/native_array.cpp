#include "ecmascript/native_array.h"

#include <algorithm>
#include <cmath>

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/native_error.h"
#include "ecmascript/native_number.h"
#include "ecmascript/native_object.h"
#include "ecmascript/object.h"

namespace {

enum : I32 {
  kArray = 0,
  kToString = 2,
  kToLocaleString = 3,
  kConcat = 4,
  kJoin = 5,
  kPop = 6,
  kPush = 7,
  kReverse = 8,
  kShift = 9,
  kSlice = 10,
  kSort = 11,
};

// An element this far past the end of the element vector (or less) extends it, the gap becoming
// holes; one farther away is stored as a property.
const U32 kGrowSlack = 64;
// An array with this many elements stored as properties is checked for being dense enough to move
// them into its element vector (and again each time the number doubles).
const U32 kDensifyAt = 32;

void storeLength(ESContext* cx, ESObject* o, double n) {
  o->objectClass->put(cx, o, ES_lengthAtom, ESValue::number(n));
}

void appendChecked(ESContext* cx, QString& text, const QString& part) {
  cx->checkTextLength(static_cast<qint64>(text.size()) + part.size());
  text += part;
  cx->tick(1 + static_cast<U32>(part.size() >> 8));
}

// The text of an element, whose toString may run long and make garbage: collections may run in it,
// since the joins hold texts only (the element itself is the method's this meanwhile).
QString elementText(ESContext* cx, const ESValue& element) {
  ESContext::RootedCalls rooted(cx);
  return cx->toString(element, 10);
}

// Removes the array from the list of arrays being joined, however the join ends.
struct JoinMark {
  std::vector<ESObject*>& list;
  ~JoinMark() { list.pop_back(); }
};

// Whether index k is an own element or property of o or of an object on its chain.
bool hasAlongChain(ESContext* cx, ESObject* o, U32 k) {
  ESAtom* key = nullptr;
  for (ESObject* p = o; p; p = p->prototype) {
    if (p->element(k)) {
      return true;
    }
    // An array keeps an index as a property only when it counts one; a number above the highest
    // index (2147483646) names an ordinary property, which the count leaves out.
    if (p->properties.empty() ||
        (p->objectClass == cx->arrayClass && p->sparseElements == 0 && k <= 2147483646u)) {
      continue;
    }
    if (!key) {
      key = ESAtom::findIndex(k);
      if (!key) {
        return false;  // no object has a property of that name
      }
    }
    if (p->findOwn(key) >= 0) {
      return true;
    }
  }
  return false;
}

// Moves the index properties of an array whose indices now fall inside its element vector into it.
void absorbSparse(ESObject* o) {
  ESSlots& props = o->properties;
  const size_t size = o->elements.size();
  size_t kept = 0;
  for (size_t i = 0; i < props.size(); ++i) {
    const I32 index = props[i].key ? props[i].key->arrayIndex() : -1;
    if (index >= 0 && static_cast<size_t>(index) < size) {
      if (props[i].attributes & ES_DELETED) {
        --o->deletedSlots;
      } else {
        o->elements[static_cast<size_t>(index)] = props[i].value;
        --o->sparseElements;
      }
      continue;
    }
    props[kept++] = props[i];
  }
  if (kept != props.size()) {
    props.truncate(kept);
    o->slotsMoved();
  }
}

// An array whose index properties fill at least a quarter of the range up to the highest of them
// keeps them in its element vector instead (an array filled from its end, for example).
void densify(ESContext* cx, ESObject* o) {
  if (o->sparseElements < kDensifyAt || (o->sparseElements & (o->sparseElements - 1)) != 0) {
    return;
  }
  I64 highest = -1;
  for (const ESProperty& p : o->properties) {
    const I32 index = p.key ? p.key->arrayIndex() : -1;
    if (index > highest && !(p.attributes & (ES_READ_ONLY | ES_DELETED))) {
      highest = index;
    }
  }
  const I64 span = highest + 1 - static_cast<I64>(o->elements.size());
  if (highest < 0 || highest >= cx->maxArrayLength || span > 4 * static_cast<I64>(o->sparseElements)) {
    return;
  }
  o->elements.resize(static_cast<size_t>(highest + 1), ESValue::hole());
  absorbSparse(o);
}

}  // namespace

void ESNativeArray::put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value) {
  const I32 index = key->arrayIndex();
  if (index >= 0) {
    putElement(context, object, static_cast<U32>(index), value);
    return;
  }
  ESClass::put(context, object, key, value);
  if (key == ES_lengthAtom) {
    ESClass::put(context, object, ES_lengthAtom, ESValue::number(context->toUint32(value)));
  }
}

void ESNativeArray::putElement(ESContext* context, ESObject* array, U32 index, const ESValue& value) {
  ESElements& e = array->elements;
  const size_t size = e.size();
  if (index < size) {
    e[index] = value;  // no property holds an index below the end of the vector
  } else if (index - size <= kGrowSlack) {
    context->checkArrayLength(static_cast<qint64>(index) + 1);
    if (index == size) {
      e.push_back(value);
    } else {
      e.resize(static_cast<size_t>(index) + 1, ESValue::hole());
      e[index] = value;
    }
    if (array->sparseElements > 0) {
      absorbSparse(array);
    }
  } else {
    ESAtom* key = ESAtom::forIndex(index);
    const int slot = array->findSlot(key);
    if (slot >= 0) {
      ESProperty& p = array->properties[static_cast<size_t>(slot)];
      if (p.attributes & ES_DELETED) {
        array->reviveSlot(p);
        ++array->sparseElements;
        p.value = value;
      } else if (!(p.attributes & ES_READ_ONLY)) {
        p.value = value;
      }
    } else {
      array->appendProperty(key, 0, value);
      ++array->sparseElements;
      densify(context, array);
    }
  }
  if (context->lengthOf(array) <= index) {
    ESClass::put(context, array, ES_lengthAtom, ESValue::number(static_cast<double>(index) + 1));
  }
}

void ESNativeArray::initClass(ESContext* context) {
  ESObject* prototype = context->arrayPrototype;
  ESClass::put(context, prototype, ES_lengthAtom, ESValue::number(0));
  ES_defineConstructor(context, this, "Array", 0, prototype);
  static const ESMethodEntry methods[] = {
      {"toString", 0, kToString}, {"toLocaleString", 0, kToLocaleString},
      {"concat", 0, kConcat},     {"join", 1, kJoin},
      {"pop", 0, kPop},           {"push", 0, kPush},
      {"reverse", 0, kReverse},   {"shift", 0, kShift},
      {"slice", 2, kSlice},       {"sort", 1, kSort},
  };
  ES_defineMethods(context, this, prototype, "Array.prototype", methods,
                   static_cast<int>(sizeof methods / sizeof methods[0]));
}

QString ESNativeArray::joinElements(ESContext* context, ESObject* object, const QString& separator) {
  if (std::find(m_joining.begin(), m_joining.end(), object) != m_joining.end()) {
    return QString();
  }
  m_joining.push_back(object);
  JoinMark mark{m_joining};
  QString text;
  const U32 len = context->lengthOf(object);
  context->checkArrayLength(len);
  for (U32 k = 0; k < len; ++k) {
    context->tick();
    ESValue e;
    context->getIndex(e, object, k);
    if (k > 0) {
      appendChecked(context, text, separator);
    }
    if (!e.isNull()) {
      appendChecked(context, text, elementText(context, e));
    }
  }
  return text;
}

void ESNativeArray::sort(ESContext* context, ESObject* self, ESObject* compare) {
  const U32 n = context->lengthOf(self);
  context->checkArrayLength(n);
  // The defined values are sorted apart from the array (a comparator that throws leaves the
  // array as it was); undefined and absent elements go to the end, their slots deleted. The
  // comparator may change the array: the values are kept where the collector sees them, so that
  // collections may run inside the comparisons (a comparator makes garbage at every call).
  ESContext::RootedValues rooted(context);
  std::vector<ESValue>& values = rooted.values;
  values.reserve(n);
  for (U32 k = 0; k < n; ++k) {
    context->tick();
    ESValue e;
    context->getIndex(e, self, k);
    if (!e.isUndefined()) {
      values.push_back(e);
    }
  }
  const size_t count = values.size();
  // From here on this frame holds texts, positions and the rooted values only.
  ESContext::RootedCalls rootedCalls(context);
  // Without a comparator the texts are made once each, not once per comparison.
  std::vector<QString> texts;
  if (!compare) {
    texts.reserve(count);
    for (const ESValue& v : values) {
      context->tick();
      texts.push_back(context->toString(v, 10));
    }
  }
  // Whether the element at a sorts after the one at b (a comparison result above 0 or NaN).
  auto after = [&](size_t a, size_t b) -> bool {
    if (!compare) {
      // Long texts with a long common start take long to compare: counted by their length.
      context->tick(1 + static_cast<U32>(std::min(texts[a].size(), texts[b].size()) >> 8));
      return texts[b] < texts[a];
    }
    const ESValue args[2] = {values[a], values[b]};
    ESValue r;
    context->invoke(compare, self, 2, args, r);  // polls the abort hook after the call
    if (!r.isNumber()) {
      context->toNumber(r);
    }
    return r.asNumber() > 0 || std::isnan(r.asNumber());
  };
  // A stable merge sort over positions: O(n log n) comparisons, and sound whatever the
  // comparator answers (an inconsistent one gives some order, never an access out of range).
  std::vector<size_t> order(count);
  std::vector<size_t> merged(count);
  for (size_t i = 0; i < count; ++i) {
    order[i] = i;
  }
  for (size_t width = 1; width < count; width *= 2) {
    for (size_t lo = 0; lo < count; lo += 2 * width) {
      const size_t mid = std::min(lo + width, count);
      const size_t hi = std::min(lo + 2 * width, count);
      size_t i = lo;
      size_t j = mid;
      size_t out = lo;
      while (i < mid && j < hi) {
        // The right one goes first only when the left one sorts after it: equal elements keep
        // their order.
        if (after(order[i], order[j])) {
          merged[out++] = order[j++];
        } else {
          merged[out++] = order[i++];
        }
      }
      while (i < mid) merged[out++] = order[i++];
      while (j < hi) merged[out++] = order[j++];
    }
    order.swap(merged);
  }
  for (size_t k = 0; k < count; ++k) {
    context->tick();
    context->putIndex(self, static_cast<U32>(k), values[order[k]]);
  }
  for (U32 k = static_cast<U32>(count); k < n; ++k) {
    context->tick();
    context->deleteIndex(self, k);
  }
}

void ESNativeArray::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc,
                         ESValue* argv) {
  ESObject* self = thisObject ? thisObject : context->globalObject;
  switch (function->methodId) {
    case kArray: {
      if (argc == 1 && argv[0].isNumber()) {
        const double n = argv[0].asNumber();
        if (static_cast<double>(context->toUint32(argv[0])) != n) {
          context->throwError(context->rangeErrorClass->constructorObject(),
                              QStringLiteral("bad length in array constructor"));
        }
        ESObject* a = context->newArray(0, nullptr);
        storeLength(context, a, n);
        argv[0] = ESValue::object(a);
      } else {
        argv[0] = ESValue::object(context->newArray(argc, argv));
      }
      return;
    }
    case kToString:
    case kToLocaleString: {
      if (self->objectClass != this) {
        context->throwError(context->typeErrorClass->constructorObject(),
                            QStringLiteral("Array.prototype.toString requires an array"));
      }
      argv[0] = context->newString(joinElements(context, self, QStringLiteral(",")));
      return;
    }
    case kConcat: {
      const std::vector<ESValue> items(argv, argv + argc);
      ESObject* r = context->newArray(0, nullptr);
      U32 m = 0;
      auto add = [&](const ESValue& item) {
        ESObject* o = item.asObject();
        if (o && o->objectClass == this) {
          const U32 len = context->lengthOf(o);
          context->checkArrayLength(len);
          for (U32 k = 0; k < len; ++k) {
            context->tick();
            ESValue e;
            context->getIndex(e, o, k);
            if (!e.isUndefined()) {
              context->putIndex(r, m++, e);
            }
          }
        } else {
          context->putIndex(r, m++, item);
        }
      };
      add(ESValue::object(self));
      for (const ESValue& item : items) {
        add(item);
      }
      argv[0] = ESValue::object(r);
      return;
    }
    case kJoin: {
      const U32 len = context->lengthOf(self);
      if (len == 0) {
        argv[0] = context->emptyText();
        return;
      }
      const QString separator =
          argc < 1 || argv[0].isUndefined() ? QStringLiteral(",") : context->toString(argv[0], 10);
      if (std::find(m_joining.begin(), m_joining.end(), self) != m_joining.end()) {
        argv[0] = context->emptyText();
        return;
      }
      // As sort: a length no array can have (a script set it) is refused rather than walked.
      context->checkArrayLength(len);
      m_joining.push_back(self);
      JoinMark mark{m_joining};
      QString text;
      for (U32 k = 0; k < len; ++k) {
        context->tick();
        ESValue e;
        context->getIndex(e, self, k);
        if (e.isUndefined() || e.isNull()) {
          continue;
        }
        if (k != 0) {
          appendChecked(context, text, separator);
        }
        appendChecked(context, text, elementText(context, e));
      }
      argv[0] = context->newString(text);
      return;
    }
    case kPop: {
      const U32 len = context->lengthOf(self);
      if (len == 0) {
        storeLength(context, self, 0);
        argv[0] = ESValue();
        return;
      }
      ESValue e;
      context->getIndex(e, self, len - 1);
      context->deleteIndex(self, len - 1);
      storeLength(context, self, len - 1);
      argv[0] = e;
      return;
    }
    case kPush: {
      const U32 len = context->lengthOf(self);
      // An index past the longest length would wrap to the start: refused before anything is stored.
      if (static_cast<U64>(len) + static_cast<U64>(argc) > 0xFFFFFFFFu) {
        context->throwError(context->rangeErrorClass->constructorObject(), QStringLiteral("array too long"));
      }
      // The arguments lie below the stack top: script that a store may run pushes above them.
      for (I32 j = 0; j < argc; ++j) {
        context->putIndex(self, len + static_cast<U32>(j), argv[j]);
      }
      argv[0] = ESValue::number(static_cast<double>(len) + static_cast<double>(argc));
      return;
    }
    case kReverse: {
      const U32 len = context->lengthOf(self);
      context->checkArrayLength(len);
      for (U32 k = 0; k < len / 2; ++k) {
        context->tick();
        const U32 j = len - 1 - k;
        ESValue lower;
        ESValue upper;
        context->getIndex(lower, self, k);
        context->getIndex(upper, self, j);
        if (!upper.isUndefined()) {
          context->putIndex(self, k, upper);
        } else {
          context->deleteIndex(self, k);
        }
        if (!lower.isUndefined()) {
          context->putIndex(self, j, lower);
        } else {
          context->deleteIndex(self, j);
        }
      }
      argv[0] = ESValue::object(self);
      return;
    }
    case kShift: {
      const U32 len = context->lengthOf(self);
      if (len == 0) {
        storeLength(context, self, 0);
        argv[0] = ESValue();
        return;
      }
      context->checkArrayLength(len);
      ESValue first;
      context->getIndex(first, self, 0);
      for (U32 k = 1; k < len; ++k) {
        context->tick();
        ESValue e;
        context->getIndex(e, self, k);
        context->putIndex(self, k - 1, e);
      }
      context->deleteIndex(self, len - 1);
      storeLength(context, self, len - 1);
      argv[0] = first;
      return;
    }
    case kSlice: {
      const double len = context->lengthOf(self);
      double s = context->toInt32(argv[0]);
      double e = argc < 2 || argv[1].isUndefined() ? len : context->toInt32(argv[1]);
      auto clamp = [len](double x) {
        if (x < 0) {
          x += len;
          if (x < 0) x = 0;
        }
        return x > len ? len : x;
      };
      s = clamp(s);
      e = clamp(e);
      if (e > s) {
        context->checkArrayLength(static_cast<qint64>(e - s));
      }
      ESObject* r = context->newArray(0, nullptr);
      for (double k = s; k < e; ++k) {
        context->tick();
        const U32 index = static_cast<U32>(k);
        if (hasAlongChain(context, self, index)) {
          ESValue v;
          context->getIndex(v, self, index);
          context->putIndex(r, static_cast<U32>(k - s), v);
        }
      }
      argv[0] = ESValue::object(r);
      return;
    }
    case kSort: {
      const ESValue comparator = argv[0];
      ESObject* compare = nullptr;
      if (!comparator.isUndefined()) {
        compare = comparator.asObject();
        if (!compare || !compare->functionData) {
          context->throwError(context->errorClass->constructorObject(),
                              QStringLiteral("Array.prototype.sort argument is not a function"));
        }
      }
      sort(context, self, compare);
      argv[0] = ESValue::object(self);
      return;
    }
    default:
      ES_badSignature(context, false);
  }
}

ESObject* ESNativeArray::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  if (function->methodId != kArray) {
    ES_badSignature(context, true);
  }
  return ES_constructByCall(context, function, argc, argv);
}
