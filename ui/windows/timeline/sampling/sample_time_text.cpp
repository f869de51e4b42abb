/*
 * Formats a picosecond time in microseconds, counted from the time reference found for it, or from
 * zero when the index returned is negative.
 */
#include "ui/windows/timeline/sampling/sample_time_text.h"

#include "core/trace_timing.h"
#include "foundation/format.h"

QString Sampling_TimeText(I64 timePs) {
  I64 t = timePs;
  const int ref = ITrace_FindTimeRef(t);
  if (ref >= 0) t -= static_cast<I64>(ITraceTimeRefs.pItems[ref]);
  const I64 us = t / 1000000;
  const QString text =
      QString::fromLatin1(Util_FormatTime(static_cast<U64>(us < 0 ? -us : us), true, false, true));
  return t < 0 ? QString(QChar(0x2212)) + text : text;
}
