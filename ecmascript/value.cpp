/*
 * Makes texts that outlive every context and reads a value's text or length by dispatching on its
 * type word.
 */
#include "ecmascript/value.h"

#include <cmath>
#include <deque>
#include <limits>

#include "ecmascript/atom.h"
#include "ecmascript/string_cell.h"

const double ES_NaN = std::numeric_limits<double>::quiet_NaN();
const double ES_Infinity = std::numeric_limits<double>::infinity();

double ES_copysign(double x, double s) { return std::copysign(x, s); }

ESValue ESValue::heapString(const QString& text) {
  // A deque keeps the cells' addresses stable and lets them go at exit.
  static std::deque<ESString> permanent;
  // Equal texts are not shared: each call adds another cell.
  permanent.emplace_back(text, true);
  return ESValue::string(&permanent.back());
}

QString ESValue::text() const {
  if (type == ES_ATOM) {
    return payload.atom->text();
  }
  if (type == ES_STRING) {
    // A first read may join a concatenation, changing the cell despite the const here; joining 3
    // and 4 units adds 14 to a set charge counter.
    return payload.string->text();
  }
  return QString();
}

qsizetype ESValue::textLength() const {
  if (type == ES_ATOM) {
    return payload.atom->textRef().size();
  }
  if (type == ES_STRING) {
    // Summed when the pair was made, so nothing is joined or charged.
    return payload.string->length();
  }
  return 0;
}
