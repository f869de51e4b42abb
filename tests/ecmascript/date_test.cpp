/*
 * Checks the engine's Date built-in and the ESNativeDate functions beneath it. Time values here
 * are milliseconds counted from Julian day 0. A calendar written out below and Qt's QDate serve as
 * two references: for each sampled day, the native fields, the inverse conversions and the script
 * getters must agree with them. Later tests fix known days, construction, receivers, setters and
 * range limits, and the last two run script source through the evaluator. The fixture's helpers
 * store a time value straight into a Date object and then call its script methods.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <random>

#include "builtin_calls.h"
#include "ecmascript/native_date.h"
#include "eval_helper.h"

using namespace builtin_calls;

namespace {

// An independent proleptic Gregorian calendar: days since 1970-01-01 to (year, month, day) by
// eras of 400 years, astronomical years.
void civilFromDays(I64 z, I64& y, I64& m, I64& d) {
  // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of a counted year. Unix
  // day 0 becomes 719468, which gives era 4 and day 135080 of that era.
  z += 719468;
  // Division truncates toward zero, so negative days are lowered first to get the floor: z = -1
  // gives era -1 and day 146096 of it, keeping doe within 0 to 146096.
  const I64 era = (z >= 0 ? z : z - 146096) / 146097;
  const I64 doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. Day 1460 is the leap day ending the fourth
  // year: (1460 - 1) / 365 gives year 3, where a plain division would give 4. Day 135080 gives
  // year 369.
  const I64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const I64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and March to July, like August to December, span 153 days. Day
  // 306 of the year gives month 10 and, on the next line, day 1.
  const I64 mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year but belong to the next civil one: 1969 becomes
  // 1970 for Unix day 0.
  if (m <= 2) ++y;
}

// Subtracted from a Julian day to get the count from 1970 that civilFromDays expects.
const I64 kUnixEpochJulianDay = 2440588;
const double kMsPerDay = 86400000.0;

// Each test gets a new fixture object and so its own ESContext; changes to one test's objects do
// not reach the next.
class DateBuiltin : public ::testing::Test {
 protected:
  ESContext cx;

  // Overwrites the value after construction, so a test picks the exact time value without passing
  // through setTime and its clip.
  ESObject* dateWith(double timeValue) {
    ESObject* d = constructWith(cx, globalFunction(cx, "Date"), {});
    d->value = num(timeValue);
    return d;
  }
  ESValue call(ESObject* d, const char* method, std::initializer_list<ESValue> args = {}) {
    return callMethod(cx, ESValue::object(d), method, args);
  }
  double n(ESObject* d, const char* method, std::initializer_list<ESValue> args = {}) {
    return call(d, method, args).asNumber();
  }
  QString s(ESObject* d, const char* method) { return cx.toString(call(d, method)); }
};

TEST_F(DateBuiltin, FieldsAgreeWithQDateAndAnIndependentCalendar) {
  // The fixed seed makes a failing day reproducible with the same standard library.
  std::mt19937_64 rng(1582);
  // Julian days from about 4800 BC to AD 9000, with extra weight before the Gregorian reform.
  std::uniform_int_distribution<I64> anyDay(-10000, 5000000);
  std::uniform_int_distribution<I64> early(1721000, 2299161);
  std::uniform_int_distribution<I64> time(0, 86399999);
  // Edges of the calendar: 1721060 is 1 January of year 0, and 1721426, 366 days later, starts
  // year 1. 2299161 is 15 October 1582, the first day after the reform.
  std::vector<I64> days = {0,       1,       1721058, 1721059, 1721060, 1721425,
                           1721426, 2299160, 2299161, 2440588, 2451545, 2460000};
  for (int i = 0; i < 3000; ++i) days.push_back(i % 2 ? anyDay(rng) : early(rng));
  for (I64 jd : days) {
    const I64 ms = time(rng);
    // Stays exact in a double: 5000000 days are 4.32e14 ms, well below 2^53, so the comparisons
    // below can demand equality.
    const double t = static_cast<double>(jd) * kMsPerDay + static_cast<double>(ms);
    const ESDateFields f = ESNativeDate::fields(t);
    ASSERT_TRUE(f.valid) << jd;
    I64 y, m, d;
    civilFromDays(jd - kUnixEpochJulianDay, y, m, d);
    ASSERT_EQ(f.year, y) << "day " << jd;
    ASSERT_EQ(f.month, m) << "day " << jd;
    ASSERT_EQ(f.day, d) << "day " << jd;
    const QDate q = QDate::fromJulianDay(jd);
    // QDate's year -1 is therefore compared as 0 and -45 as -44, while positive years match
    // directly.
    ASSERT_EQ(f.year, q.year() < 0 ? q.year() + 1 : q.year()) << "day " << jd;  // Qt has no year 0
    ASSERT_EQ(f.month, q.month());
    ASSERT_EQ(f.day, q.day());
    // QDate numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the others
    // alone.
    ASSERT_EQ(f.weekDay, q.dayOfWeek() % 7) << "day " << jd;
    ASSERT_EQ(f.hours * 3600000 + f.minutes * 60000 + f.seconds * 1000 + f.milliseconds, ms);
    ASSERT_EQ(ESNativeDate::julianDayFromCivil(y, m, d), jd);
    ASSERT_EQ(ESNativeDate::fromDateTime(ESNativeDate::toDateTime(t)), t);

    // The script view of the same time value.
    ESObject* date = dateWith(t);
    ASSERT_EQ(n(date, "getFullYear"), static_cast<double>(y));
    // Script months start at 0, while the native fields and civilFromDays start at 1.
    ASSERT_EQ(n(date, "getUTCMonth"), static_cast<double>(m - 1));
    ASSERT_EQ(n(date, "getDate"), static_cast<double>(d));
    ASSERT_EQ(n(date, "getDay"), q.dayOfWeek() % 7);
    ASSERT_EQ(n(date, "getMilliseconds"), static_cast<double>(ms % 1000));
    ASSERT_EQ(n(date, "getTime"), t);
    const QTime clock = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    ASSERT_EQ(s(date, "toString"), QDateTime(q, clock).toString(Qt::TextDate)) << "day " << jd;
    ASSERT_EQ(s(date, "toDateString"), q.toString(Qt::TextDate));
    ASSERT_EQ(s(date, "toLocaleTimeString"), clock.toString(Qt::TextDate));
  }
}

TEST_F(DateBuiltin, KnownDays) {
  // 1 January 1970 is day 2440588; 1 January 2000 a Saturday; 15 October 1582 a Friday.
  EXPECT_EQ(ESNativeDate::julianDayFromCivil(1970, 1, 1), 2440588);
  // makeDay takes a month counted from 0, unlike julianDayFromCivil above, and returns a day
  // number that still has to be scaled to milliseconds.
  EXPECT_EQ(ESNativeDate::makeDay(1970, 0, 1) * kMsPerDay, 210866803200000.0);
  ESObject* d = dateWith(ESNativeDate::makeDay(2000, 0, 1) * kMsPerDay);
  EXPECT_EQ(n(d, "getDay"), 6);
  EXPECT_EQ(s(d, "toString"), QStringLiteral("Sat Jan 1 00:00:00 2000"));
  d = dateWith(ESNativeDate::makeDay(2024, 5, 2) * kMsPerDay);  // 2 June 2024
  EXPECT_EQ(n(d, "getUTCDay"), 0);
  d = dateWith(ESNativeDate::makeDay(1582, 9, 15) * kMsPerDay);
  EXPECT_EQ(n(d, "getDay"), 5);
  EXPECT_EQ(s(d, "toDateString"), QStringLiteral("Fri Oct 15 1582"));
  // The day before the reform is the proleptic Gregorian 14 October.
  d = dateWith(ESNativeDate::makeDay(1582, 9, 14) * kMsPerDay);
  EXPECT_EQ(n(d, "getDate"), 14);
  EXPECT_EQ(static_cast<I64>(n(d, "getTime") / kMsPerDay), 2299160);
}

TEST_F(DateBuiltin, ConstructionAndPrototype) {
  ESObject* ctor = globalFunction(cx, "Date");
  // The two clock readings bracket the construction, so the test needs no tolerance.
  const double before = ESNativeDate::fromDateTime(QDateTime::currentDateTime());
  ESObject* now = constructWith(cx, ctor, {});
  const double after = ESNativeDate::fromDateTime(QDateTime::currentDateTime());
  EXPECT_GE(n(now, "getTime"), before);
  EXPECT_LE(n(now, "getTime"), after);
  EXPECT_GT(n(now, "getTime"), 2.1e14);  // counted from Julian day 0, not from 1970
  EXPECT_EQ(now->prototype, cx.datePrototype);

  // Arguments are not turned into a date: the value stays undefined and reads as 0, unlike the
  // prototype's NaN below.
  ESObject* withArgs = constructWith(cx, ctor, {num(2024), num(0), num(1)});
  EXPECT_TRUE(withArgs->value.isUndefined());
  EXPECT_EQ(n(withArgs, "valueOf"), 0);
  EXPECT_EQ(n(withArgs, "getTime"), 0);

  EXPECT_TRUE(std::isnan(n(cx.datePrototype, "valueOf")));
  EXPECT_EQ(member(cx, cx.datePrototype, "length").asNumber(), 7);
  EXPECT_EQ(s(cx.datePrototype, "toString"), QString());  // NaN has no date
  EXPECT_TRUE(std::isnan(n(cx.datePrototype, "getFullYear")));

  try {
    callFunction(cx, ctor, nullptr, {});
    // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
    ADD_FAILURE() << "Date() did not throw";
  } catch (const ESException& e) {
    EXPECT_EQ(thrownText(cx, e), QStringLiteral("Error: bad signature in builtin call"));
  }
  try {
    cx.construct(member(cx, cx.datePrototype, "getTime").asObject(), 0, nullptr);
    ADD_FAILURE() << "new getTime did not throw";
  } catch (const ESException& e) {
    EXPECT_EQ(thrownText(cx, e), QStringLiteral("Error: bad signature in builtin construct"));
  }
}

TEST_F(DateBuiltin, WrongReceiver) {
  ESObject* plain = cx.objectConstruct(0, nullptr);
  ESObject* getTime = member(cx, cx.datePrototype, "getTime").asObject();
  ESObject* offset = member(cx, cx.datePrototype, "getTimezoneOffset").asObject();
  try {
    callFunction(cx, getTime, plain, {});
    ADD_FAILURE() << "no TypeError";
  } catch (const ESException& e) {
    EXPECT_EQ(thrownText(cx, e), QStringLiteral("TypeError: Date object required"));
  }
  // Unlike getTime, getTimezoneOffset accepts a receiver that is not a Date, and even a null one.
  EXPECT_EQ(callFunction(cx, offset, plain, {}).asNumber(), 0);
  EXPECT_EQ(callFunction(cx, offset, nullptr, {}).asNumber(), 0);
}

TEST_F(DateBuiltin, Setters) {
  const double day = ESNativeDate::makeDay(2024, 3, 10);  // 10 April 2024
  const double base = day * kMsPerDay + 13 * 3600000.0 + 14 * 60000.0 + 15 * 1000.0 + 678;
  ESObject* d = dateWith(base);
  EXPECT_EQ(n(d, "getHours"), 13);
  EXPECT_EQ(n(d, "getUTCHours"), n(d, "getHours"));
  EXPECT_EQ(n(d, "getTimezoneOffset"), 0);

  // Omitted arguments keep the current fields, here 15 s and 678 ms, and the setter returns the
  // new time value.
  EXPECT_EQ(n(d, "setMinutes", {num(5)}), day * kMsPerDay + 13 * 3600000.0 + 5 * 60000.0 + 15 * 1000.0 + 678);
  EXPECT_EQ(n(d, "getSeconds"), 15);
  EXPECT_EQ(n(d, "getMilliseconds"), 678);
  n(d, "setMinutes", {num(5), num(10)});
  EXPECT_EQ(n(d, "getSeconds"), 10);
  EXPECT_EQ(n(d, "getMilliseconds"), 678);
  // Fractions are cut off, so 4.9 ms is stored as 4.
  n(d, "setUTCHours", {num(1), num(2), num(3), num(4.9)});
  EXPECT_EQ(n(d, "getTime"), day * kMsPerDay + 3600000.0 + 2 * 60000.0 + 3000.0 + 4);
  n(d, "setSeconds", {num(59)});
  EXPECT_EQ(n(d, "getMilliseconds"), 4);
  n(d, "setMilliseconds", {num(999)});
  EXPECT_EQ(n(d, "getSeconds"), 59);
  // Seconds beyond a minute carry into the minutes, as the sum says.
  n(d, "setSeconds", {num(61)});
  EXPECT_EQ(n(d, "getMinutes"), 3);
  EXPECT_EQ(n(d, "getSeconds"), 1);

  // Dates: no roll-over.
  EXPECT_TRUE(std::isnan(n(d, "setDate", {num(31)})));  // 31 April
  EXPECT_EQ(s(d, "toString"), QString());
  // A new date is needed because setFullYear on NaN starts from midnight, and the 13 hours checked
  // below would be lost.
  d = dateWith(base);
  n(d, "setFullYear", {num(2024), num(1), num(29)});
  EXPECT_EQ(n(d, "getMonth"), 1);
  EXPECT_EQ(n(d, "getDate"), 29);
  EXPECT_EQ(n(d, "getHours"), 13);  // the time of day stays
  n(d, "setFullYear", {num(2000)});
  EXPECT_EQ(n(d, "getMonth"), 1);
  EXPECT_EQ(n(d, "getDate"), 29);  // 29 February 2000 exists
  // With only a year given, 29 February is kept, and 2001 has no such day.
  EXPECT_TRUE(std::isnan(n(d, "setFullYear", {num(2001)})));
  d = dateWith(base);
  // Month 12 does not carry into January of the next year.
  EXPECT_TRUE(std::isnan(n(d, "setMonth", {num(12)})));
  d = dateWith(base);
  n(d, "setMonth", {num(0), num(31)});
  EXPECT_EQ(n(d, "getMonth"), 0);
  EXPECT_EQ(n(d, "getDate"), 31);
  EXPECT_TRUE(std::isnan(n(d, "setUTCMonth", {num(NAN)})));

  // setTime and the clip.
  EXPECT_TRUE(std::isnan(n(d, "setTime", {num(1e16)})));
  // The object itself now holds NaN, not just the returned number.
  EXPECT_TRUE(std::isnan(d->value.asNumber()));
  EXPECT_EQ(n(d, "setTime", {num(-5)}), -5);
  // Infinity passes the clip although the finite 1e16 does not.
  EXPECT_EQ(n(d, "setTime", {num(INFINITY)}), INFINITY);
  EXPECT_EQ(d->value.asNumber(), INFINITY);
  EXPECT_EQ(s(d, "toString"), QString());
  EXPECT_EQ(n(d, "setTime", {num(8.64e15)}), 8.64e15);
  // Compares the sign bit because -0.0 == 0.0 would hide a negative zero.
  EXPECT_FALSE(std::signbit(n(d, "setTime", {num(-0.0)})));
  // A time value before Julian day 0 keeps its time of day.
  n(d, "setTime", {num(-kMsPerDay + 3600000.0)});
  // The value is -82800000 ms: day -1 plus one hour. Rounding the day toward zero would give day 0
  // and -23 hours.
  EXPECT_EQ(n(d, "getHours"), 1);
  EXPECT_EQ(n(d, "getMinutes"), 0);
}

TEST(DateCalendar, MakeDayAndTimeClip) {
  EXPECT_TRUE(std::isnan(ESNativeDate::makeDay(NAN, 0, 1)));
  EXPECT_TRUE(std::isnan(ESNativeDate::makeDay(2024, INFINITY, 1)));
  EXPECT_TRUE(std::isnan(ESNativeDate::makeDay(2024, -1, 1)));
  EXPECT_TRUE(std::isnan(ESNativeDate::makeDay(2023, 1, 29)));
  EXPECT_TRUE(std::isnan(ESNativeDate::makeDay(1e300, 0, 1)));
  // Each argument is truncated before the day is looked up, giving 29 February 2024.
  EXPECT_EQ(ESNativeDate::makeDay(2024.9, 1.9, 29.9), ESNativeDate::makeDay(2024, 1, 29));
  EXPECT_EQ(ESNativeDate::makeDay(0, 0, 1), 1721060);  // year 0 (1 BC) exists
  EXPECT_TRUE(std::isnan(ESNativeDate::timeClip(8.6400000000001e15)));
  // The clip bounds only the upper side, so a huge negative value comes back unchanged; fields
  // then reports such magnitudes as invalid.
  EXPECT_EQ(ESNativeDate::timeClip(-1e300), -1e300);
  EXPECT_TRUE(std::isinf(ESNativeDate::timeClip(-INFINITY)));
  EXPECT_FALSE(ESNativeDate::fields(1e300).valid);
  EXPECT_FALSE(ESNativeDate::toDateTime(NAN).isValid());
  EXPECT_TRUE(std::isnan(ESNativeDate::fromDateTime(QDateTime())));
}

// Script-level examples (node counts from 1970 with time zones, so it is no reference here).
TEST(DateScripts, Examples) {
  // All cases share this context, and d carries over from one to the next, so their order matters:
  // the empty text of d.toString() depends on the NaN left by setMonth(12).
  ESContext cx;
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"var t = (new Date()).getTime(); t > 2.1e14 && t < 2.2e14", "b:true"},
      {"(new Date(2024, 0, 1)).valueOf()", "n:0"},
      {"var d = new Date(); d.setFullYear(2024, 1, 29); d.getMonth() * 100 + d.getDate()", "n:129"},
      {"d.setMonth(12)", "n:NaN"},
      {"d.toString()", "s:"},
      {"d = new Date(); d.setFullYear(2024, 3, 1); d.setDate(31)", "n:NaN"},
      {"d = new Date(); d.setMilliseconds(7); d.setMinutes(5); d.getMilliseconds()", "n:7"},
      {"d.setMinutes(5, 10); d.getSeconds() * 1000 + d.getMilliseconds()", "n:10007"},
      {"d.setFullYear(2024, 5, 2); d.getDay()", "n:0"},
      {"d.setFullYear(2024, 5, 1); d.getUTCDay()", "n:6"},
      {"d.getUTCHours() == d.getHours()", "b:true"},
      {"d.getTimezoneOffset()", "n:0"},
      {"d.setTime(1e16)", "n:NaN"},
      {"d.setTime(-5)", "n:-5"},
      {"d.setTime(Infinity)", "n:Infinity"},
      {"Date.prototype.valueOf()", "n:NaN"},
      {"Date.prototype.length", "n:7"},
      {"Date.prototype.setHours.length + Date.prototype.setUTCMinutes.length", "n:7"},  // as declared
      {"Date()", "e:Error"},
      {"d = new Date(); d.setTime(210866803200000); d.toString()", "s:Thu Jan 1 00:00:00 1970"},
      {"d.toDateString() + '|' + d.toTimeString()", "s:Thu Jan 1 1970|00:00:00"},
      {"d.setFullYear(1582, 9, 4); d.toLocaleDateString()", "s:Mon Oct 4 1582"},  // proleptic Gregorian
      {"d.setFullYear(-44, 2, 15); d.getFullYear()", "n:-44"},
      {"d.setFullYear(0, 0, 1); d.getTime() / 86400000", "n:1721060"},
  };
  for (const auto& c : cases) {
    // The expected text starts with a letter for the kind of result: n for a number, b for a
    // boolean, s for a string, e for an error.
    EXPECT_EQ(show(runScript(cx, QString::fromLatin1(c.source))), QString::fromLatin1(c.expected))
        << c.source;
  }
}

}  // namespace

// The language's rule for setFullYear on an invalid date: it starts from time value +0 (local
// midnight starting 1 January 1970), so the date can be repaired; the other setters keep NaN.
TEST(DateScripts, SetFullYearRepairsAnInvalidDate) {
  // The year-only call yields 1 January, taken from the starting value. A day that does not exist,
  // 30 February, still leaves NaN.
  static const EvalCase cases[] = {
      {"var d = new Date(); d.setTime(NaN); d.setFullYear(2020, 5, 15);"
       " d.getFullYear() + '-' + d.getMonth() + '-' + d.getDate() + ' ' + d.getHours() + ':' + "
       "d.getMinutes()",
       "2020-5-15 0:0"},
      {"var e = new Date(); e.setTime(NaN); e.setUTCFullYear(2021); e.getMonth() + '/' + e.getDate() + '/' +"
       " e.getFullYear()",
       "0/1/2021"},
      {"var f = new Date(); f.setTime(NaN); isNaN(f.setMonth(3)) + ':' + isNaN(f.setDate(3)) + ':' +"
       " isNaN(f.setHours(3)) + ':' + isNaN(f.valueOf())",
       "true:true:true:true"},
      {"var g = new Date(); g.setTime(NaN); g.setFullYear(2024, 1, 30); isNaN(g.getTime())", "true"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}
