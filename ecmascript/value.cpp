#include "ecmascript/value.h"

#include <cmath>
#include <deque>
#include <limits>

#include "ecmascript/atom.h"

const double ES_NaN = std::numeric_limits<double>::quiet_NaN();
const double ES_Infinity = std::numeric_limits<double>::infinity();

double ES_copysign(double x, double s) { return std::copysign(x, s); }

ESValue ESValue::heapString(const QString& text) {
  // Heap strings are never released while the program runs; a deque keeps their addresses
  // stable and lets them go at exit.
  static std::deque<QString> heap;
  heap.push_back(text);
  ESValue v;
  v.type = ES_STRING;
  v.payload.string = &heap.back();
  return v;
}

QString ESValue::text() const {
  if (type == ES_ATOM) {
    return payload.atom->text();
  }
  if (type == ES_STRING) {
    return *payload.string;
  }
  return QString();
}
