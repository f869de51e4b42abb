/*
 * Implements dates as one number per object: milliseconds counted from the start of Julian day 0,
 * with the current time taken as local wall-clock time. Getters break the number into calendar
 * fields; setters replace all or part of it and store the result. The calendar helpers serve both,
 * and NaN passes through them as the mark of an invalid date. initClass registers the methods by
 * id, and call dispatches on that id and returns its result in argv[0]. The local and UTC variants
 * of a getter or setter share one branch and so give the same answer.
 */
#include "ecmascript/native_date.h"
#include "ecmascript/native_object.h"

#include <cmath>
#include <ctime>

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"

namespace {

// The order matters: initClass and call recognise setters by the range kSetTime to
// kSetUTCFullYear, and call refuses ids outside kToString to kToUTCString. A new setter has to go
// inside the first range, and any other new method inside the second but outside the first.
enum DateMethod : I32 {
  kConstructor = 0,
  kToString,
  kToDateString,
  kToTimeString,
  kToLocaleString,
  kToLocaleDateString,
  kToLocaleTimeString,
  kValueOf,
  kGetTime,
  kGetFullYear,
  kGetUTCFullYear,
  kGetMonth,
  kGetUTCMonth,
  kGetDate,
  kGetUTCDate,
  kGetDay,
  kGetUTCDay,
  kGetHours,
  kGetUTCHours,
  kGetMinutes,
  kGetUTCMinutes,
  kGetSeconds,
  kGetUTCSeconds,
  kGetMilliseconds,
  kGetUTCMilliseconds,
  kGetTimezoneOffset,
  kSetTime,
  kSetMilliseconds,
  kSetUTCMilliseconds,
  kSetSeconds,
  kSetUTCSeconds,
  kSetMinutes,
  kSetUTCMinutes,
  kSetHours,
  kSetUTCHours,
  kSetDate,
  kSetUTCDate,
  kSetMonth,
  kSetUTCMonth,
  kSetFullYear,
  kSetUTCFullYear,
  kToUTCString,
};

// The length given here is what scripts read as the function's "length". For setters it does not
// decide how many arguments are filled in; initClass sets that apart.
const struct {
  const char* name;
  I32 length;
  I32 id;
} kMethods[] = {
    {"toString", 0, kToString},
    {"toDateString", 0, kToDateString},
    {"toTimeString", 0, kToTimeString},
    {"toLocaleString", 0, kToLocaleString},
    {"toLocaleDateString", 0, kToLocaleDateString},
    {"toLocaleTimeString", 0, kToLocaleTimeString},
    {"valueOf", 0, kValueOf},
    {"getTime", 0, kGetTime},
    {"getFullYear", 0, kGetFullYear},
    {"getUTCFullYear", 0, kGetUTCFullYear},
    {"getMonth", 0, kGetMonth},
    {"getUTCMonth", 0, kGetUTCMonth},
    {"getDate", 0, kGetDate},
    {"getUTCDate", 0, kGetUTCDate},
    {"getDay", 0, kGetDay},
    {"getUTCDay", 0, kGetUTCDay},
    {"getHours", 0, kGetHours},
    {"getUTCHours", 0, kGetUTCHours},
    {"getMinutes", 0, kGetMinutes},
    {"getUTCMinutes", 0, kGetUTCMinutes},
    {"getSeconds", 0, kGetSeconds},
    {"getUTCSeconds", 0, kGetUTCSeconds},
    {"getMilliseconds", 0, kGetMilliseconds},
    {"getUTCMilliseconds", 0, kGetUTCMilliseconds},
    {"getTimezoneOffset", 0, kGetTimezoneOffset},
    {"setTime", 1, kSetTime},
    {"setMilliseconds", 1, kSetMilliseconds},
    {"setUTCMilliseconds", 1, kSetUTCMilliseconds},
    {"setSeconds", 2, kSetSeconds},
    {"setUTCSeconds", 2, kSetUTCSeconds},
    {"setMinutes", 2, kSetMinutes},
    {"setUTCMinutes", 3, kSetUTCMinutes},
    {"setHours", 4, kSetHours},
    {"setUTCHours", 4, kSetUTCHours},
    {"setDate", 1, kSetDate},
    {"setUTCDate", 1, kSetUTCDate},
    {"setMonth", 2, kSetMonth},
    {"setUTCMonth", 2, kSetUTCMonth},
    {"setFullYear", 3, kSetFullYear},
    {"setUTCFullYear", 3, kSetUTCFullYear},
    {"toUTCString", 0, kToUTCString},
};

const double kMsPerDay = 86400000.0;
// Midnight starting 1 January 1970 (Julian day 2440588).
const double kEpoch = 2440588.0 * kMsPerDay;
// Days beyond which a year no longer fits 32 bits; such time values have no calendar date.
const double kMaxDays = 7.0e11;

// C++ division rounds toward zero, so a negative inexact quotient is lowered by one: -1 / 4 gives
// 0 with remainder -1, and the result becomes -1.
I64 floorDiv(I64 a, I64 b) {
  I64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For a positive b the result lies in 0 to b - 1, also for a negative a: floorMod(-1, 7) is -1 + 7
// = 6.
I64 floorMod(I64 a, I64 b) { return a - floorDiv(a, b) * b; }

// Mathematical remainder: the result has the sign of b (C fmod keeps the sign of a).
double modulo(double a, double b) {
  // With b = 24, an hour count of -1 leaves -1 here and becomes 23, the last hour of the day
  // before.
  const double r = std::fmod(a, b);
  return r < 0 ? r + b : r;
}

// Qt's dates have no year 0: astronomical year 0 is Qt's year -1.
int qtYear(I64 year) { return static_cast<int>(year <= 0 ? year - 1 : year); }
I64 astronomicalYear(int qtYearValue) { return qtYearValue < 0 ? qtYearValue + 1 : qtYearValue; }

// The current local wall-clock time as a time value. The zone's offset is asked of the C
// library once per second: localtime_r takes a lock and reads the environment on every call,
// and QDateTime::currentDateTime asks the system for the zone again each time.
double currentTimeValue() {
  timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return ESNativeDate::fromDateTime(QDateTime::currentDateTime());
  }
  thread_local time_t offsetSecond = -1;
  thread_local long offset = 0;
  // The cached offset holds for one clock second and belongs to one thread, so no lock is needed
  // around the two variables.
  if (now.tv_sec != offsetSecond) {
    tm local;
    if (!localtime_r(&now.tv_sec, &local)) {
      return ESNativeDate::fromDateTime(QDateTime::currentDateTime());
    }
    offsetSecond = now.tv_sec;
    offset = local.tm_gmtoff;
  }
  // tm_gmtoff is in seconds east of UTC. Adding it makes the plain day and hour arithmetic used
  // elsewhere yield local clock readings without knowing the zone.
  const double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(offset);
  return kEpoch + seconds * 1000.0 + static_cast<double>(now.tv_nsec / 1000000);
}

// The time value of a Date object: a stored number, else 0 (a Date made with arguments stores none).
double timeValueOf(const ESObject* self) { return self->value.isNumber() ? self->value.asNumber() : 0; }

}  // namespace

// Here n counts centuries, i the years within them and j the months from March, so that the leap
// day falls at the end of the counted year. January and February have j = 11 and 12 and are moved
// into the next year by l = j / 11. For day 2440588: n = 68, i = 69, j = 11, which gives day 1,
// month 1 and year 100 * 19 + 69 + 1 = 1970.
void ESNativeDate::civilFromJulianDay(I64 julianDay, I32& year, I32& month, I32& day) {
  // Fliegel and Van Flandern, with floor division so that it also holds before day 0.
  I64 l = julianDay + 68569;
  const I64 n = floorDiv(4 * l, 146097);
  l = l - floorDiv(146097 * n + 3, 4);
  const I64 i = floorDiv(4000 * (l + 1), 1461001);
  l = l - floorDiv(1461 * i, 4) + 31;
  const I64 j = floorDiv(80 * l, 2447);
  day = static_cast<I32>(l - floorDiv(2447 * j, 80));
  l = floorDiv(j, 11);
  month = static_cast<I32>(j + 2 - 12 * l);
  year = static_cast<I32>(100 * (n - 49) + i + l);
}

// The inverse of civilFromJulianDay, with month 1 to 12 and no check of the day. x counts months
// from March of year -4800, and the divisions by 48, 1200 and 4800 months apply the 4, 100 and 400
// year leap rules. For 1 January 1970, x = 81238 and the sum is 1 + 2470991 + 1692 - 32083 + 16 -
// 67 + 38 = 2440588.
I64 ESNativeDate::julianDayFromCivil(I64 year, I64 month, I64 day) {
  const I64 x = 12 * year + month + 57597;
  return day + floorDiv(365 * x + 2 * floorMod(x, 12) + 7, 12) + floorDiv(x, 48) - 32083 + floorDiv(x, 4800) -
         floorDiv(x, 1200) + 38;
}

// Drops any fraction of a millisecond by taking the value apart and building it again. A value
// without a calendar date becomes NaN.
double ESNativeDate::wholeMilliseconds(double timeValue) {
  const ESDateFields f = fields(timeValue);
  if (!f.valid) {
    return ES_NaN;
  }
  return static_cast<double>(f.julianDay) * kMsPerDay + f.hours * 3600000.0 + f.minutes * 60000.0 +
         f.seconds * 1000.0 + f.milliseconds;
}

// Splits a time value into date and time of day. valid is set last, after all the early returns,
// so callers must test it before they use the other fields.
ESDateFields ESNativeDate::fields(double timeValue) {
  ESDateFields f;
  if (!std::isfinite(timeValue)) {
    return f;
  }
  const double days = std::floor(timeValue / kMsPerDay);
  if (std::fabs(days) > kMaxDays) {
    return f;
  }
  f.julianDay = static_cast<I64>(days);
  civilFromJulianDay(f.julianDay, f.year, f.month, f.day);
  // The time of day from the floored day, so values before day 0 keep their time too.
  I64 ms = static_cast<I64>(timeValue - days * kMsPerDay);
  // The division above is rounded, so for a very large value just before midnight the floor can
  // land on the next day and the remainder turn negative. The clamps keep the hours, minutes and
  // seconds in range.
  if (ms < 0) ms = 0;
  if (ms >= 86400000) ms = 86400000 - 1;
  f.milliseconds = static_cast<I32>(ms % 1000);
  f.seconds = static_cast<I32>(ms / 1000 % 60);
  f.minutes = static_cast<I32>(ms / 60000 % 60);
  f.hours = static_cast<I32>(ms / 3600000 % 24);
  // Sunday is 0. For 1 January 1970, (2440588 + 1) mod 7 is 4, a Thursday.
  f.weekDay = static_cast<I32>(floorMod(f.julianDay + 1, 7));
  f.valid = true;
  return f;
}

// Used for the text forms only. An invalid value gives an invalid QDateTime, and the year is
// converted because Qt skips year 0.
QDateTime ESNativeDate::toDateTime(double timeValue) {
  const ESDateFields f = fields(timeValue);
  if (!f.valid) {
    return QDateTime();
  }
  return QDateTime(QDate(qtYear(f.year), f.month, f.day),
                   QTime(f.hours, f.minutes, f.seconds, f.milliseconds));
}

// Takes the date and clock reading as the QDateTime shows them, without a zone conversion, and
// undoes Qt's year numbering before counting days.
double ESNativeDate::fromDateTime(const QDateTime& dateTime) {
  if (!dateTime.isValid()) {
    return ES_NaN;
  }
  const QDate d = dateTime.date();
  const QTime t = dateTime.time();
  const double day = static_cast<double>(julianDayFromCivil(astronomicalYear(d.year()), d.month(), d.day()));
  return day * kMsPerDay + t.hour() * 3600000.0 + t.minute() * 60000.0 + t.second() * 1000.0 + t.msec();
}

double ESNativeDate::yearOf(double timeValue) {
  const ESDateFields f = fields(timeValue);
  return f.valid ? f.year : ES_NaN;
}

// Counts months from 0 as scripts do, while the fields count from 1. makeDay expects the 0-based
// form, so the result can be passed straight to it.
double ESNativeDate::monthOf(double timeValue) {
  const ESDateFields f = fields(timeValue);
  return f.valid ? f.month - 1 : ES_NaN;
}

double ESNativeDate::dayOf(double timeValue) {
  const ESDateFields f = fields(timeValue);
  return f.valid ? f.day : ES_NaN;
}

// Returns a Julian day number, not milliseconds; callers multiply by kMsPerDay and add the time of
// day. Fractions are cut off first, and a date the month does not have, such as 30 February, gives
// NaN.
double ESNativeDate::makeDay(double year, double month, double date) {
  if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) {
    return ES_NaN;
  }
  year = std::trunc(year);
  month = std::trunc(month);
  date = std::trunc(date);
  // Outside these bounds no calendar date exists (and the conversions below would overflow).
  if (std::fabs(year) > 1.0e9 || month < 0 || month > 11 || date < 1 || date > 31) {
    return ES_NaN;
  }
  if (!QDate::isValid(qtYear(static_cast<I64>(year)), static_cast<int>(month) + 1, static_cast<int>(date))) {
    return ES_NaN;
  }
  return static_cast<double>(
      julianDayFromCivil(static_cast<I64>(year), static_cast<I64>(month) + 1, static_cast<I64>(date)));
}

// The upper limit is 100,000,000 days of 86,400,000 ms, counted from day 0. The last line turns a
// negative zero into a plain one.
double ESNativeDate::timeClip(double timeValue) {
  if (std::isnan(timeValue) || std::isinf(timeValue)) {
    return timeValue;
  }
  if (timeValue > 8.64e15) {
    return ES_NaN;
  }
  return timeValue == 0 ? 0.0 : timeValue;
}

void ESNativeDate::initClass(ESContext* context) {
  ESObject* prototype = context->datePrototype;
  // The prototype starts out as an invalid date, so it has a number to read but no calendar
  // fields.
  prototype->value = ESValue::number(ES_NaN);
  ES_defineConstructor(context, this, "Date", 1, prototype);
  put(context, prototype, ES_lengthAtom, ESValue::number(7));

  for (const auto& m : kMethods) {
    ESNativeMethodDesc d;
    d.name = ESAtom::intern(QString::fromLatin1(m.name));
    d.qualifiedName = ESAtom::intern(QStringLiteral("Date.prototype.") + QString::fromLatin1(m.name));
    d.length = m.length;
    d.methodId = m.id;
    ESObject* f = context->defineNativeMethod(prototype, d, context->functionPrototype, this);
    if (m.id >= kSetTime && m.id <= kSetUTCFullYear) {
      // The setters keep the fields whose arguments were not passed, so they must see the
      // arguments as written: only the first one is filled in; "length" still reads as declared.
      f->functionData->argCount = 1;
    }
  }
}

ESObject* ESNativeDate::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  if (function->methodId != kConstructor) {
    context->throwError(context->errorClass->constructorObject(),
                        QStringLiteral("bad signature in builtin construct"));
  }
  // The object is built here instead of by running call, whose range check refuses the
  // constructor's id.
  ESObject* o = context->allocObject();
  o->prototype = context->datePrototype;
  o->objectClass = this;
  if (argc == 0) {
    o->value = ESValue::number(currentTimeValue());
  }
  return o;
}

void ESNativeDate::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc,
                        ESValue* argv) {
  const I32 id = function->methodId;
  if (id < kToString || id > kToUTCString) {
    context->throwError(context->errorClass->constructorObject(),
                        QStringLiteral("bad signature in builtin call"));
  }
  // Answered before the class check, so the this object does not matter for this method.
  if (id == kGetTimezoneOffset) {
    argv[0] = ESValue::number(0);
    return;
  }
  ESObject* self = thisObject ? thisObject : context->globalObject;
  const bool setter = id >= kSetTime && id <= kSetUTCFullYear;
  double first = 0;
  // Converting an argument can run script code, so it is done before the stored value is read: a
  // change that code makes to this date is then seen below. The conversion works on a copy and
  // leaves argv as passed.
  if (setter) {
    ESValue v = argc > 0 ? argv[0] : ESValue();
    context->toNumber(v);
    first = v.asNumber();
  }
  if (self->objectClass != this) {
    context->throwError(context->typeErrorClass->constructorObject(), QStringLiteral("Date object required"));
  }
  const double stored = timeValueOf(self);
  // t is the stored value in whole milliseconds, or NaN. getTime returns t, while valueOf returns
  // the stored number untouched.
  double t = wholeMilliseconds(stored);
  if ((id == kSetFullYear || id == kSetUTCFullYear) && std::isnan(t)) {
    // The language's rule: setting the year of an invalid date starts from time value +0, the
    // start of 1 January 1970, so that a date can be made valid again this way.
    t = kEpoch;
  }

  // Each case in this block returns, so only setters reach the code after it.
  if (!setter) {
    const ESDateFields f = fields(stored);
    auto field = [&f](I32 value) { return f.valid ? ESValue::number(value) : ESValue::number(ES_NaN); };
    QString text;
    switch (id) {
      case kToString:
      case kToLocaleString:
      case kToUTCString:
        text = toDateTime(stored).toString(Qt::TextDate);
        argv[0] = context->newString(text);
        return;
      case kToDateString:
      case kToLocaleDateString:
        text = toDateTime(stored).date().toString(Qt::TextDate);
        argv[0] = context->newString(text);
        return;
      case kToTimeString:
      case kToLocaleTimeString:
        text = f.valid ? toDateTime(stored).time().toString(Qt::TextDate) : QString();
        argv[0] = context->newString(text);
        return;
      case kValueOf:
        argv[0] = ESValue::number(stored);
        return;
      case kGetTime:
        argv[0] = ESValue::number(t);
        return;
      case kGetFullYear:
      case kGetUTCFullYear:
        argv[0] = field(f.year);
        return;
      case kGetMonth:
      case kGetUTCMonth:
        argv[0] = field(f.month - 1);
        return;
      case kGetDate:
      case kGetUTCDate:
        argv[0] = field(f.day);
        return;
      case kGetDay:
      case kGetUTCDay:
        argv[0] = field(f.weekDay);
        return;
      case kGetHours:
      case kGetUTCHours:
        argv[0] = field(f.hours);
        return;
      case kGetMinutes:
      case kGetUTCMinutes:
        argv[0] = field(f.minutes);
        return;
      case kGetSeconds:
      case kGetUTCSeconds:
        argv[0] = field(f.seconds);
        return;
      // Any getter id without a case of its own ends up here, so a new getter needs a case above.
      default:  // the milliseconds getters
        argv[0] = field(f.milliseconds);
        return;
    }
  }

  // The further arguments, converted in order, only as far as the caller passed them.
  auto optional = [&](I32 index, double current) {
    // A missing argument keeps the current field. An undefined that the caller wrote out counts as
    // passed: it converts to NaN and makes the whole date invalid.
    if (index >= argc) return current;
    ESValue v = argv[index];
    context->toNumber(v);
    return std::floor(v.asNumber());
  };
  // Everything is floored, so times before day 0 split correctly too: t = -1 gives day -1 and
  // 23:59:59.999. If t is NaN, all parts are NaN, and only setTime, which ignores them, can still
  // give a valid date.
  const double day = std::floor(t / kMsPerDay);
  const double timeOfDay = t - day * kMsPerDay;
  double h = modulo(std::floor(t / 3600000.0), 24);
  double m = modulo(std::floor(t / 60000.0), 60);
  double s = modulo(std::floor(t / 1000.0), 60);
  double ms = modulo(t, 1000);
  double result = ES_NaN;
  switch (id) {
    case kSetTime:
      result = first;
      break;
    case kSetMilliseconds:
    case kSetUTCMilliseconds:
      ms = std::floor(first);
      // The parts are summed without range checks, so an excess carries over. In the sums below,
      // 90 minutes at hour 10 gives 11:30, and hour 25 gives 01:00 on the next day.
      result = day * kMsPerDay + h * 3600000 + m * 60000 + s * 1000 + ms;
      break;
    case kSetSeconds:
    case kSetUTCSeconds:
      s = std::floor(first);
      ms = optional(1, ms);
      result = day * kMsPerDay + h * 3600000 + m * 60000 + s * 1000 + ms;
      break;
    case kSetMinutes:
    case kSetUTCMinutes:
      m = std::floor(first);
      s = optional(1, s);
      ms = optional(2, ms);
      result = day * kMsPerDay + h * 3600000 + m * 60000 + s * 1000 + ms;
      break;
    case kSetHours:
    case kSetUTCHours:
      h = std::floor(first);
      m = optional(1, m);
      s = optional(2, s);
      ms = optional(3, ms);
      result = day * kMsPerDay + h * 3600000 + m * 60000 + s * 1000 + ms;
      break;
    case kSetDate:
    case kSetUTCDate:
      // Only the day is rebuilt; the time of day is added back unchanged. A NaN from makeDay makes
      // the whole result NaN.
      result = makeDay(yearOf(t), monthOf(t), first) * kMsPerDay + timeOfDay;
      break;
    case kSetMonth:
    case kSetUTCMonth: {
      const double date = argc > 1 ? optional(1, 0) : dayOf(t);
      result = makeDay(yearOf(t), first, date) * kMsPerDay + timeOfDay;
      break;
    }
    default: {  // setFullYear and setUTCFullYear
      // Arguments are converted from left to right, month before date. For an invalid date t is
      // kEpoch here, so setFullYear(2000) takes month 0 and date 1 from it and gives midnight on 1
      // January 2000.
      const double month = argc > 1 ? optional(1, 0) : monthOf(t);
      const double date = argc > 2 ? optional(2, 0) : dayOf(t);
      result = makeDay(first, month, date) * kMsPerDay + timeOfDay;
      break;
    }
  }
  result = timeClip(result);
  // The object is changed only here, after all conversions, so an argument whose conversion throws
  // leaves the date as it was. The caller gets the same clipped number that is stored.
  self->value = ESValue::number(result);
  argv[0] = ESValue::number(result);
}
