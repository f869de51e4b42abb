/*
 * Handles lists of start-and-size ranges and picks round step values. Merging and subtracting both
 * take range ends from one clamped addition, so a range reaching past the top of the address space
 * cannot wrap to a low end. The step helper scales its input by the power of ten that the digit
 * helper finds.
 */
#include "foundation/address_range.h"

#include <algorithm>
#include <vector>

namespace {

const U64 kAllOnes = ~0ull;

// Compares against the remaining headroom first, since the sum itself could wrap.
inline U64 AddClamped(U64 a, U64 b) { return a > kAllOnes - b ? kAllOnes : a + b; }

}  // namespace

U64 Util_AddrRangeEnd(const ADDR_RANGE& range) { return AddClamped(range.Start, range.Size); }

void Util_MergeAddrRanges(QList<ADDR_RANGE>& ranges, U64 gap) {
  if (ranges.isEmpty()) return;
  if (ranges.size() >= 2)
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const ADDR_RANGE& x, const ADDR_RANGE& y) { return x.Start < y.Start; });

  QList<ADDR_RANGE> merged;
  U64 runStart = ranges[0].Start;
  U64 runEnd = Util_AddrRangeEnd(ranges[0]);
  for (qsizetype i = 1; i < ranges.size(); ++i) {
    const ADDR_RANGE& r = ranges[i];
    if (r.Start > AddClamped(runEnd, gap)) {
      merged.append({runStart, runEnd - runStart});
      runStart = r.Start;
      runEnd = Util_AddrRangeEnd(r);
    } else {
      // A range nested in the run ends earlier, so the maximum keeps it from shortening the run.
      runEnd = std::max(runEnd, Util_AddrRangeEnd(r));
    }
  }
  merged.append({runStart, runEnd - runStart});
  ranges = merged;
}

QList<ADDR_RANGE> Util_SubtractAddrRanges(const QList<ADDR_RANGE>& a, const QList<ADDR_RANGE>& b) {
  // Sweep points; at equal positions: start of a, end of a, start of b, end of b.
  enum Kind : int { StartA = 0, EndA = 1, StartB = 2, EndB = 3 };
  struct Point {
    U64 Pos;
    int Kind;
  };
  std::vector<Point> points;
  points.reserve(static_cast<size_t>(a.size() + b.size()) * 2);
  for (const ADDR_RANGE& r : a) {
    points.push_back({r.Start, StartA});
    points.push_back({Util_AddrRangeEnd(r), EndA});
  }
  for (const ADDR_RANGE& r : b) {
    points.push_back({r.Start, StartB});
    points.push_back({Util_AddrRangeEnd(r), EndB});
  }
  // Starts sort before ends at one position, so touching ranges of the same list never drop the
  // depth to zero between them.
  std::sort(points.begin(), points.end(),
            [](const Point& x, const Point& y) { return x.Pos != y.Pos ? x.Pos < y.Pos : x.Kind < y.Kind; });

  QList<ADDR_RANGE> result;
  I64 depthA = 0, depthB = 0;
  bool open = false;
  U64 openStart = 0;
  for (const Point& p : points) {
    switch (p.Kind) {
      case StartA:
        ++depthA;
        break;
      case EndA:
        --depthA;
        break;
      case StartB:
        ++depthB;
        break;
      default:
        --depthB;
        break;
    }
    // For a = {0, 10} and b = {4, 2}, pieces open at 0 and 6 and close at 4 and 10, giving {0, 4}
    // and {6, 4}.
    if (depthA > 0 && depthB == 0) {
      if (!open) {
        open = true;
        openStart = p.Pos;
      }
    } else if (open) {
      open = false;
      // When a and b start together, the piece opens and closes at one position and is dropped.
      if (p.Pos > openStart) result.append({openStart, p.Pos - openStart});
    }
  }
  return result;
}

double Util_NiceStep(bool roundUp, double x) {
  if (x == 0) return 0;
  const bool inverted = x < 1;
  const double y = inverted ? 1 / x : x;
  // Taking the reciprocal reverses order, so the rounding direction flips: 0.03 upwards becomes
  // 33.3 downwards, 20, and returns 0.05.
  const bool up = inverted ? !roundUp : roundUp;
  // Beyond the U64 range the conversion is undefined; such inputs are not meaningful steps anyway.
  const U64 whole = !(y >= 1) ? 0 : y >= 18446744073709551615.0 ? kAllOnes : static_cast<U64>(y);
  const double p = static_cast<double>(Util_Pow10U64[Util_DecimalExponent(whole)]);
  const double m = y / p;
  double f;
  if (up)
    f = m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10;
  else
    f = m < 2 ? 1 : m < 5 ? 2 : m < 10 ? 5 : 10;
  return inverted ? 1 / (p * f) : p * f;
}

I32 Util_DecimalExponent(U64 v) {
  // 10^19 is the largest power of ten that fits in 64 bits.
  for (I32 k = 19; k > 0; --k)
    if (v >= Util_Pow10U64[k]) return k;
  return 0;
}
