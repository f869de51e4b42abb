// The text of a number: integral values as exact digits in any radix from 2 to 36, other values
// with six significant digits.
#pragma once

#include <QString>

QString ES_numberToString(double x, int radix);
