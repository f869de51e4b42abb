#include "ecmascript/native_string.h"
#include "ecmascript/native_object.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"
#include "ecmascript/text_search.h"

namespace {

enum StringMethod : I32 {
  kConstructor = 0,
  kFromCharCode,
  kToString,
  kValueOf,
  kCharAt,
  kCharCodeAt,
  kConcat,
  kIndexOf,
  kLastIndexOf,
  kLocaleCompare,
  kMatch,
  kReplace,
  kSearch,
  kSlice,
  kSplit,
  kSubstring,
  kToLowerCase,
  kToLocaleLowerCase,
  kToUpperCase,
  kToLocaleUpperCase,
  kTrim,
};

struct MethodEntry {
  const char* name;
  I32 length;
  I32 id;
};

const MethodEntry kPrototypeMethods[] = {
    {"toString", 0, kToString},
    {"valueOf", 0, kValueOf},
    {"charAt", 1, kCharAt},
    {"charCodeAt", 1, kCharCodeAt},
    {"concat", 0, kConcat},
    {"indexOf", 2, kIndexOf},
    {"lastIndexOf", 2, kLastIndexOf},
    {"localeCompare", 1, kLocaleCompare},
    {"match", 1, kMatch},
    {"replace", 2, kReplace},
    {"search", 1, kSearch},
    {"slice", 2, kSlice},
    {"split", 2, kSplit},
    {"substring", 2, kSubstring},
    {"toLowerCase", 0, kToLowerCase},
    {"toLocaleLowerCase", 0, kToLocaleLowerCase},
    {"toUpperCase", 0, kToUpperCase},
    {"toLocaleUpperCase", 0, kToLocaleUpperCase},
    {"trim", 0, kTrim},
};

ESValue argument(I32 argc, const ESValue* argv, I32 i) { return i < argc ? argv[i] : ESValue(); }

ESValue atomValue(const QString& text) { return ESValue::atom(ESAtom::intern(text)); }

// A position argument as ToInteger held inside the 32-bit range.
qsizetype position(ESContext* context, const ESValue& v) { return ES_toIntClamped(context->toInteger(v)); }

qsizetype clampTo(qsizetype x, qsizetype low, qsizetype high) {
  return x < low ? low : (x > high ? high : x);
}

// Counts a text made or copied as work: one unit per 256 code units, as the other natives do.
void tickFor(ESContext* context, qsizetype units) { context->tick(1 + static_cast<U32>(units >> 8)); }

// Qt maps case in place and makes room for each character that grows (the sharp s to SS) by
// moving the rest of the text, which is quadratic in a long text. Mapped in short pieces it is
// linear, and the abort hook is asked between them; Qt's mapping needs no context beyond a
// character, so the pieces give the same text. A lone surrogate is no character and stays as it
// is (Qt would make it U+FFFD, or not, depending on what came before it).
QString mapCase(ESContext* context, const QString& s, bool upper) {
  constexpr qsizetype kPiece = 64;
  const qsizetype n = s.size();
  QString out;
  for (qsizetype at = 0; at < n;) {
    const qsizetype limit = std::min(n, at + kPiece);
    qsizetype end = at;
    while (end < limit) {
      const QChar c = s.at(end);
      if (c.isHighSurrogate() && end + 1 < n && s.at(end + 1).isLowSurrogate()) {
        end += 2;  // a pair is one character, even across the limit
      } else if (c.isSurrogate()) {
        break;
      } else {
        ++end;
      }
    }
    if (end == at) {
      out += s.at(at);
      ++at;
      continue;
    }
    if (at == 0 && end == n) {
      return upper ? s.toUpper() : s.toLower();  // shares the text when nothing changes
    }
    if (at == 0) {
      out.reserve(n);
    }
    QString piece = s.mid(at, end - at);
    piece = upper ? std::move(piece).toUpper() : std::move(piece).toLower();
    context->checkTextLength(static_cast<qint64>(out.size()) + piece.size());
    out += piece;
    tickFor(context, end - at);
    at = end;
  }
  return out;
}

// White space removed from both ends and every inner run of it made one blank, in one pass
// that asks the abort hook as it goes (the same white space as Qt's simplified form).
QString simplified(ESContext* context, const QString& s) {
  const qsizetype n = s.size();
  QString out;
  qsizetype at = 0;
  qsizetype counted = 0;
  while (at < n) {
    while (at < n && s.at(at).isSpace()) {
      ++at;
    }
    qsizetype end = at;
    while (end < n && !s.at(end).isSpace()) {
      ++end;
    }
    if (end > at) {
      if (out.isEmpty()) {
        out.reserve(n - at);
      } else {
        out += QLatin1Char(' ');
      }
      out += QStringView(s).mid(at, end - at);
    }
    at = end;
    if (at - counted >= 0x10000) {
      tickFor(context, at - counted);
      counted = at;
    }
  }
  return out;
}

}  // namespace

I32 ES_toIntClamped(double x) {
  if (std::isnan(x)) {
    return 0;
  }
  if (x >= 2147483647.0) {
    return std::numeric_limits<I32>::max();
  }
  if (x <= -2147483648.0) {
    return std::numeric_limits<I32>::min();
  }
  return static_cast<I32>(x);
}

void ESNativeString::get(ESValue& out, ESContext* context, ESObject* object, ESAtom* key) {
  if (key == ES_lengthAtom) {
    // Without joining a text still kept as a concatenation.
    out = ESValue::number(static_cast<double>(object->value.textLength()));
    return;
  }
  ESClass::get(out, context, object, key);
}

void ESNativeString::put(ESContext* context, ESObject* object, ESAtom* key, const ESValue& value) {
  if (key == ES_lengthAtom) {
    return;
  }
  ESClass::put(context, object, key, value);
}

void ESNativeString::initClass(ESContext* context) {
  ESObject* prototype = context->stringPrototype;
  prototype->value = atomValue(QString());
  ESObject* constructor = ES_defineConstructor(context, this, "String", 1, prototype);
  // Dropped by put like every store to "length"; kept so the prototype is set up as the others.
  put(context, prototype, ES_lengthAtom, ESValue::number(0));

  ESNativeMethodDesc fromCharCode;
  fromCharCode.name = ESAtom::intern(QStringLiteral("fromCharCode"));
  fromCharCode.qualifiedName = ESAtom::intern(QStringLiteral("String.fromCharCode"));
  fromCharCode.length = 0;
  fromCharCode.methodId = kFromCharCode;
  context->defineNativeMethod(constructor, fromCharCode, context->functionPrototype, this);

  for (const MethodEntry& m : kPrototypeMethods) {
    ESNativeMethodDesc d;
    d.name = ESAtom::intern(QString::fromLatin1(m.name));
    d.qualifiedName = ESAtom::intern(QStringLiteral("String.prototype.") + QString::fromLatin1(m.name));
    d.length = m.length;
    d.methodId = m.id;
    context->defineNativeMethod(prototype, d, context->functionPrototype, this);
  }
}

ESObject* ESNativeString::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  if (function->methodId != kConstructor) {
    context->throwError(context->errorClass->constructorObject(),
                        QStringLiteral("bad signature in builtin construct"));
  }
  const QString text = context->toString(argument(argc, argv, 0));
  const ESValue value = context->newString(text);
  ESObject* o = context->allocObject();
  o->prototype = context->stringPrototype;
  o->objectClass = this;
  o->value = value;
  return o;
}

void ESNativeString::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc,
                          ESValue* argv) {
  const I32 id = function->methodId;
  // A call path without a receiver reads the global object, as ECMAScript does for null.
  ESObject* self = thisObject ? thisObject : context->globalObject;
  auto typeError = [context](const char* text) {
    context->throwError(context->typeErrorClass->constructorObject(), QString::fromLatin1(text));
  };

  switch (id) {
    case kConstructor: {
      const ESValue v = argument(argc, argv, 0);
      argv[0] = v.isText() ? v : context->newString(context->toString(v));
      return;
    }
    case kFromCharCode: {
      QString text;
      text.reserve(argc);
      for (I32 i = 0; i < argc; ++i) {
        text.append(QChar(static_cast<char16_t>(static_cast<U32>(context->toInt32(argv[i])) & 0xFFFFu)));
      }
      argv[0] = context->newString(text);
      return;
    }
    case kToString:
    case kValueOf:
      if (self->objectClass != this) {
        typeError(id == kToString ? "String.prototype.toString called on non-String object"
                                  : "String.prototype.valueOf called on non-String object");
      }
      argv[0] = self->value;
      return;
    default:
      break;
  }
  if (id < kCharAt || id > kTrim) {
    context->throwError(context->errorClass->constructorObject(),
                        QStringLiteral("bad signature in builtin call"));
  }

  const QString s = context->toString(ESValue::object(self));
  const qsizetype length = s.size();
  ESValue result;
  switch (id) {
    case kCharAt:
    case kCharCodeAt: {
      const double p = context->toInteger(argument(argc, argv, 0));
      const bool inside = p >= 0 && p < static_cast<double>(length);
      if (id == kCharAt) {
        result = inside ? context->newString(QString(s.at(static_cast<qsizetype>(p)))) : context->emptyText();
      } else {
        result =
            ESValue::number(inside ? static_cast<double>(s.at(static_cast<qsizetype>(p)).unicode()) : ES_NaN);
      }
      break;
    }
    case kConcat: {
      QString text = s;
      for (I32 i = 0; i < argc; ++i) {
        const QString part = context->toString(argv[i]);
        context->checkTextLength(static_cast<qint64>(text.size()) + part.size());
        text += part;
        context->tick(1 + static_cast<U32>(part.size() >> 8));
      }
      result = context->newString(text);
      break;
    }
    case kIndexOf: {
      const QString t = context->toString(argument(argc, argv, 0));
      const ESValue pos = argument(argc, argv, 1);
      qsizetype p = pos.isUndefined() ? 0 : position(context, pos);
      if (p < 0) p = 0;
      result = ESValue::number(static_cast<double>(ESTextSearch(context, t).indexIn(s, p)));
      break;
    }
    case kLastIndexOf: {
      const QString t = context->toString(argument(argc, argv, 0));
      const ESValue pos = argument(argc, argv, 1);
      qsizetype p = pos.isUndefined() ? length : position(context, pos);
      p = clampTo(p, 0, length);
      result = ESValue::number(static_cast<double>(ESTextSearch(context, t).lastIndexIn(s, p)));
      break;
    }
    case kLocaleCompare:
      result = ESValue::number(QString::localeAwareCompare(s, context->toString(argument(argc, argv, 0))));
      break;
    case kMatch:
      result = ESValue();
      break;
    case kReplace: {
      const QString t = context->toString(argument(argc, argv, 0));
      const QString r = context->toString(argument(argc, argv, 1));
      // Built piece by piece: the length is checked before anything grows, and a long text
      // asks the abort hook as it goes.
      QString text;
      ESTextSearch search(context, t);
      qsizetype from = 0;
      for (;;) {
        const qsizetype f = search.indexIn(s, from);
        if (f < 0) {
          break;
        }
        context->checkTextLength(static_cast<qint64>(text.size()) + (f - from) + r.size());
        text += QStringView(s).mid(from, f - from);
        text += r;
        context->tick(1 + static_cast<U32>((f - from + r.size()) >> 8));
        // An empty search text matches between every two code units.
        if (t.isEmpty()) {
          if (f >= length) {
            from = length + 1;
            break;
          }
          text += s.at(f);
          from = f + 1;
        } else {
          from = f + t.size();
        }
      }
      if (from <= length) {
        context->checkTextLength(static_cast<qint64>(text.size()) + (length - from));
        text += QStringView(s).mid(from);
      }
      result = context->newString(text);
      break;
    }
    case kSearch: {
      const QString t = context->toString(argument(argc, argv, 0));
      result = ESValue::number(static_cast<double>(ESTextSearch(context, t).indexIn(s, 0)));
      break;
    }
    case kSlice: {
      qsizetype start = position(context, argument(argc, argv, 0));
      const ESValue endArg = argument(argc, argv, 1);
      qsizetype end = endArg.isUndefined() ? length : position(context, endArg);
      auto adjust = [length](qsizetype x) {
        if (x < 0) x += length;
        return clampTo(x, 0, length);
      };
      start = adjust(start);
      end = adjust(end);
      tickFor(context, end - start);
      result = end > start ? context->newString(s.mid(start, end - start)) : context->emptyText();
      break;
    }
    case kSplit: {
      const QString t = context->toString(argument(argc, argv, 0));
      ESObject* array = context->newArray(0, nullptr);
      U32 count = 0;
      if (t.isEmpty()) {
        // Every code unit is a piece, as in the language's own rule (no empty pieces at the ends).
        context->checkArrayLength(length);
        for (qsizetype k = 0; k < length; ++k) {
          context->putIndex(array, count++, context->newString(QString(s.at(k))));
          context->tick();
        }
        result = ESValue::object(array);
        break;
      }
      ESTextSearch search(context, t);
      qsizetype start = 0;
      for (;;) {
        const qsizetype f = search.indexIn(s, start);
        if (f < 0) break;
        context->putIndex(array, count++, context->newString(s.mid(start, f - start)));
        context->tick();
        start = f + t.size();
      }
      context->putIndex(array, count, context->newString(s.mid(start)));
      result = ESValue::object(array);
      break;
    }
    case kSubstring: {
      qsizetype start = clampTo(position(context, argument(argc, argv, 0)), 0, length);
      const ESValue endArg = argument(argc, argv, 1);
      qsizetype end = endArg.isUndefined() ? length : clampTo(position(context, endArg), 0, length);
      if (start > end) std::swap(start, end);
      tickFor(context, end - start);
      result = context->newString(s.mid(start, end - start));
      break;
    }
    case kToLowerCase:
    case kToLocaleLowerCase:
      result = context->newString(mapCase(context, s, false));
      break;
    case kToUpperCase:
    case kToLocaleUpperCase:
      result = context->newString(mapCase(context, s, true));
      break;
    case kTrim:
      result = context->newString(simplified(context, s));
      break;
  }
  argv[0] = result;
}
