// The script value: a type word and an 8-byte payload, copied bitwise and owning nothing.
#pragma once

#include <QString>

#include "foundation/types.h"

class ESAtom;
class ESObject;
class ESString;

typedef I32 ESValueType;
enum : ESValueType {
  ES_UNDEFINED = 0,
  ES_NULL = 1,
  ES_BOOLEAN = 2,  // payload is the double 0.0 or 1.0
  ES_NUMBER = 3,
  ES_STRING = 4,  // payload points to a text cell of the context's heap (or a permanent one)
  ES_OBJECT = 5,
  ES_INTERNAL = 6,  // never produced; every conversion refuses it
  ES_ATOM = 7,      // payload points to an interned text
  // Marks an absent element in an array's element vector; no value of this type ever leaves it.
  ES_HOLE = 0x7F,
};

// Process-wide constants that every conversion yielding NaN or Infinity uses.
extern const double ES_NaN;
extern const double ES_Infinity;

// A copy of the magnitude of x with the sign of s.
double ES_copysign(double x, double s);

class ESValue {
 public:
  ESValue() : type(ES_UNDEFINED) { payload.raw = 0; }

  static ESValue undefined() { return ESValue(); }
  static ESValue null() {
    ESValue v;
    v.type = ES_NULL;
    return v;
  }
  static ESValue boolean(bool b) {
    ESValue v;
    v.type = ES_BOOLEAN;
    v.payload.number = b ? 1.0 : 0.0;
    return v;
  }
  static ESValue number(double d) {
    ESValue v;
    v.type = ES_NUMBER;
    v.payload.number = d;
    return v;
  }
  static ESValue atom(ESAtom* a) {
    ESValue v;
    v.type = ES_ATOM;
    v.payload.atom = a;
    return v;
  }
  static ESValue object(ESObject* o) {
    ESValue v;
    v.type = ES_OBJECT;
    v.payload.object = o;
    return v;
  }
  static ESValue string(ESString* s) {
    ESValue v;
    v.type = ES_STRING;
    v.payload.string = s;
    return v;
  }
  // A text outside the atom table and outside every context's heap: it is never collected and
  // lives until program exit. For hosts and tests; the engine makes its texts with
  // ESContext::newString, which the collector reclaims.
  static ESValue heapString(const QString& text);
  static ESValue hole() {
    ESValue v;
    v.type = ES_HOLE;
    return v;
  }
  // The value with type ES_INTERNAL that conversions refuse; only tests and host glue make it.
  static ESValue internal() {
    ESValue v;
    v.type = ES_INTERNAL;
    return v;
  }

  bool isUndefined() const { return type == ES_UNDEFINED; }
  bool isNull() const { return type == ES_NULL; }
  bool isBoolean() const { return type == ES_BOOLEAN; }
  bool isNumber() const { return type == ES_NUMBER; }
  bool isText() const { return type == ES_STRING || type == ES_ATOM; }
  bool isObject() const { return type == ES_OBJECT; }

  // The object of an ES_OBJECT value, null for every other type.
  ESObject* asObject() const { return type == ES_OBJECT ? payload.object : nullptr; }
  double asNumber() const { return payload.number; }
  bool asBoolean() const { return payload.number != 0.0; }
  ESAtom* asAtom() const { return type == ES_ATOM ? payload.atom : nullptr; }
  ESString* asString() const { return type == ES_STRING ? payload.string : nullptr; }
  bool isHole() const { return type == ES_HOLE; }
  // The text of a string or atom value; empty for every other type.
  QString text() const;
  // The number of UTF-16 code units of a string or atom value, without flattening a
  // concatenation; 0 for every other type.
  qsizetype textLength() const;

  ESValueType type;
  union {
    double number;
    ESString* string;
    ESObject* object;
    ESAtom* atom;
    U64 raw;
  } payload;
};

static_assert(sizeof(ESValue) == 16, "a script value is a type word and an 8-byte payload");
