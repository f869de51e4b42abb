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

// Texts past this many characters are refused rather than left to exhaust memory.
const qsizetype kMaxText = qsizetype(1) << 28;

U32 lengthOf(ESContext* cx, ESObject* o) {
  ESValue v;
  o->objectClass->get(v, cx, o, ES_lengthAtom);
  return cx->toUint32(v);
}

void storeLength(ESContext* cx, ESObject* o, double n) {
  o->objectClass->put(cx, o, ES_lengthAtom, ESValue::number(n));
}

void appendChecked(ESContext* cx, QString& text, const QString& part) {
  if (text.size() + part.size() > kMaxText) {
    cx->throwError(cx->rangeErrorClass->constructorObject(), QStringLiteral("text too long"));
  }
  text += part;
}

// Removes the array from the list of arrays being joined, however the join ends.
struct JoinMark {
  std::vector<ESObject*>& list;
  ~JoinMark() { list.pop_back(); }
};

// Loops over a script-chosen length ask the abort hook now and then, so that the host's time
// limit ends them too; the run then stops at its next check.
bool stopped(ESContext* cx, U64 k) { return (k & 1023) == 1023 && !cx->continueExecution(); }

bool hasAlongChain(ESObject* o, ESAtom* key) {
  for (ESObject* p = o; p; p = p->prototype) {
    if (p->findOwn(key) >= 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

I64 ESNativeArray::arrayIndex(const ESAtom* key) {
  const QString& text = key->textRef();
  if (text.isEmpty() || text.size() > 10) {
    return -1;
  }
  I64 value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      return -1;
    }
    value = value * 10 + (c.unicode() - '0');
  }
  // Leading zeros ("01") do not write back to the same text.
  if (text.size() > 1 && text[0] == QLatin1Char('0')) {
    return -1;
  }
  return value <= 2147483646 ? value : -1;
}

void ESNativeArray::put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value) {
  ESClass::put(context, object, key, value);
  if (key == ES_lengthAtom) {
    ESClass::put(context, object, ES_lengthAtom, ESValue::number(context->toUint32(value)));
    return;
  }
  const I64 index = arrayIndex(key);
  if (index >= 0 && static_cast<I64>(lengthOf(context, object)) <= index) {
    ESClass::put(context, object, ES_lengthAtom, ESValue::number(static_cast<double>(index + 1)));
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
  const U32 len = lengthOf(context, object);
  for (U32 k = 0; k < len && !stopped(context, k); ++k) {
    ESValue e;
    context->getIndex(e, object, k);
    if (k > 0) {
      appendChecked(context, text, separator);
    }
    if (!e.isNull()) {
      appendChecked(context, text, context->toString(e, 10));
    }
  }
  return text;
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
      argv[0] = ESValue::atom(ESAtom::intern(joinElements(context, self, QStringLiteral(","))));
      return;
    }
    case kConcat: {
      const std::vector<ESValue> items(argv, argv + argc);
      ESObject* r = context->newArray(0, nullptr);
      U32 m = 0;
      auto add = [&](const ESValue& item) {
        ESObject* o = item.asObject();
        if (o && o->objectClass == this) {
          const U32 len = lengthOf(context, o);
          for (U32 k = 0; k < len && !stopped(context, k); ++k) {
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
      const U32 len = lengthOf(context, self);
      if (len == 0) {
        argv[0] = ESValue::atom(ESAtom::intern(QString()));
        return;
      }
      const QString separator =
          argc < 1 || argv[0].isUndefined() ? QStringLiteral(",") : context->toString(argv[0], 10);
      if (std::find(m_joining.begin(), m_joining.end(), self) != m_joining.end()) {
        argv[0] = ESValue::atom(ESAtom::intern(QString()));
        return;
      }
      m_joining.push_back(self);
      JoinMark mark{m_joining};
      QString text;
      for (U32 k = 0; k < len && !stopped(context, k); ++k) {
        ESValue e;
        context->getIndex(e, self, k);
        if (e.isUndefined() || e.isNull()) {
          continue;
        }
        if (k != 0) {
          appendChecked(context, text, separator);
        }
        appendChecked(context, text, context->toString(e, 10));
      }
      argv[0] = ESValue::atom(ESAtom::intern(text));
      return;
    }
    case kPop: {
      const U32 len = lengthOf(context, self);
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
      const U32 len = lengthOf(context, self);
      const std::vector<ESValue> values(argv, argv + argc);
      for (size_t j = 0; j < values.size(); ++j) {
        context->putIndex(self, static_cast<U32>(len + j), values[j]);
      }
      argv[0] = ESValue::number(static_cast<double>(len) + static_cast<double>(values.size()));
      return;
    }
    case kReverse: {
      const U32 len = lengthOf(context, self);
      for (U32 k = 0; k < len / 2 && !stopped(context, k); ++k) {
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
      const U32 len = lengthOf(context, self);
      if (len == 0) {
        storeLength(context, self, 0);
        argv[0] = ESValue();
        return;
      }
      ESValue first;
      context->getIndex(first, self, 0);
      for (U32 k = 1; k < len && !stopped(context, k); ++k) {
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
      const double len = lengthOf(context, self);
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
      ESObject* r = context->newArray(0, nullptr);
      for (double k = s; k < e && !stopped(context, static_cast<U64>(k - s)); ++k) {
        ESAtom* key = ESAtom::forIndex(static_cast<U32>(k));
        if (hasAlongChain(self, key)) {
          ESValue v;
          self->objectClass->get(v, context, self, key);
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
      // Whether held sorts after cur.
      auto greater = [&](const ESValue& held, const ESValue& cur) -> bool {
        if (compare) {
          const ESValue args[2] = {held, cur};
          ESValue r;
          context->invoke(compare, self, 2, args, r);
          if (!r.isNumber()) {
            context->toNumber(r);
          }
          return r.asNumber() > 0 || std::isnan(r.asNumber());
        }
        const QString a = context->toString(held, 10);
        const QString b = context->toString(cur, 10);
        return b < a;
      };
      const I64 n = lengthOf(context, self);
      for (I64 gap = (n + 3) / 5; gap > 0; gap = (gap + 1) / 3) {
        for (I64 p = n - gap - 1; p >= 0 && !stopped(context, static_cast<U64>(p)); --p) {
          ESValue held;
          context->getIndex(held, self, static_cast<U32>(p));
          I64 pos = p + gap;
          I64 last = -1;
          while (pos < n && !stopped(context, static_cast<U64>(pos / gap))) {
            ESValue cur;
            context->getIndex(cur, self, static_cast<U32>(pos));
            if (cur.isUndefined()) {
              break;
            }
            if (!held.isUndefined() && !greater(held, cur)) {
              break;
            }
            context->putIndex(self, static_cast<U32>(pos - gap), cur);
            last = pos;
            pos += gap;
          }
          if (last >= 0) {
            if (held.isUndefined()) {
              context->deleteIndex(self, static_cast<U32>(last));
            } else {
              context->putIndex(self, static_cast<U32>(last), held);
            }
          }
        }
        if (gap == 1) {
          break;
        }
      }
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
