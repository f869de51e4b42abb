// The time column of the sampling tables: a sample's time on the timeline's axis, shown relative to the
// time reference before it, in microseconds with a true minus sign before the earlier ones.
#pragma once

#include <QString>

#include "foundation/types.h"

QString Sampling_TimeText(I64 timePs);
