// The class of Date objects and of the Date constructor and its methods. A time value counts
// local wall-clock milliseconds from the start of Julian day 0; there are no time zones.
#pragma once

#include <QDateTime>

#include "ecmascript/class.h"

// The calendar fields of a time value; valid is false for NaN, infinities and values whose
// year does not fit the calendar. Years are astronomical (year 0 is 1 BC).
struct ESDateFields {
  bool valid = false;
  I64 julianDay = 0;
  I32 year = 0;
  I32 month = 0;  // 1 to 12
  I32 day = 0;
  I32 hours = 0;
  I32 minutes = 0;
  I32 seconds = 0;
  I32 milliseconds = 0;
  I32 weekDay = 0;  // Sunday 0 to Saturday 6
};

class ESNativeDate : public ESClass {
 public:
  ESNativeDate() : ESClass("Date", ES_CLASS_DEFAULT_GET | ES_CLASS_DEFAULT_PUT | ES_CLASS_ROOTED_NATIVES) {}

  void call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc, ESValue* argv) override;
  ESObject* construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) override;

  void initClass(ESContext* context);

  // The calendar date of a Julian Day Number (proleptic Gregorian, astronomical years).
  static void civilFromJulianDay(I64 julianDay, I32& year, I32& month, I32& day);
  // The Julian Day Number of a proleptic Gregorian date (astronomical year, month 1 to 12).
  static I64 julianDayFromCivil(I64 year, I64 month, I64 day);
  static ESDateFields fields(double timeValue);
  // The local date-time of a time value; invalid when the fields are.
  static QDateTime toDateTime(double timeValue);
  // The time value of a local date-time; NaN for an invalid one.
  static double fromDateTime(const QDateTime& dateTime);
  // fromDateTime(toDateTime(t)) worked out from the fields, without a QDateTime: the time value
  // in whole milliseconds, NaN when it has no calendar date. (A local QDateTime would also
  // move a time inside a daylight-saving gap of the system's zone, which these dates do not have.)
  static double wholeMilliseconds(double timeValue);
  static double yearOf(double timeValue);
  static double monthOf(double timeValue);  // counted from 0
  static double dayOf(double timeValue);
  // The Julian Day Number of (year, month from 0, date); NaN unless that is a calendar date.
  static double makeDay(double year, double month, double date);
  static double timeClip(double timeValue);
};
