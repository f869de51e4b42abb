#include "ecmascript/text_search.h"

#include <algorithm>

#include "ecmascript/context.h"

namespace {

// Positions scanned and units compared are counted in stretches of this many, and reported to
// the context as one unit of work per 256 of them (as a copied text counts).
constexpr qsizetype kStretch = qsizetype(1) << 16;

class WorkCount {
 public:
  explicit WorkCount(ESContext* cx) : m_cx(cx) {}
  void add(qsizetype n) {
    m_pending += n;
    if (m_pending >= kStretch) {
      flush();
    }
  }
  // Not in a destructor: the hook may end the run with an exception.
  void flush() {
    m_cx->tick(static_cast<U32>(m_pending >> 8));
    m_pending &= 255;
  }

 private:
  ESContext* m_cx;
  qsizetype m_pending = 0;
};

// A text read from its start, or from its end: a backward search is a forward search of the
// reversed pattern in the reversed text.
template <bool Backward>
struct Reading {
  const char16_t* data;
  qsizetype size;
  char16_t operator[](qsizetype i) const { return Backward ? data[size - 1 - i] : data[i]; }
};

// The first position in [from, to] where the text reads c, or -1.
template <bool Backward>
qsizetype scanFor(WorkCount& work, const Reading<Backward>& y, qsizetype from, qsizetype to, char16_t c) {
  while (from <= to) {
    const qsizetype end = std::min(to, from + kStretch - 1);
    const qsizetype length = end - from + 1;
    qsizetype found;
    if (Backward) {
      // Reading positions from..end are the text's units size-1-end .. size-1-from.
      const qsizetype at = QStringView(y.data + (y.size - 1 - end), length).lastIndexOf(QChar(c));
      found = at < 0 ? -1 : end - at;
    } else {
      const qsizetype at = QStringView(y.data + from, length).indexOf(QChar(c));
      found = at < 0 ? -1 : from + at;
    }
    if (found >= 0) {
      work.add(found - from + 1);
      return found;
    }
    work.add(length);
    from = end + 1;
  }
  return -1;
}

// The start - 1 of the pattern's maximal suffix under the order of code units (reversed when
// `greater`), and that suffix's period.
template <bool Backward>
qsizetype maximalSuffix(WorkCount& work, const Reading<Backward>& x, bool greater, qsizetype* period) {
  qsizetype start = -1;
  qsizetype j = 0;
  qsizetype k = 1;
  qsizetype p = 1;
  while (j + k < x.size) {
    work.add(1);
    const char16_t a = x[j + k];
    const char16_t b = x[start + k];
    if (greater ? a > b : a < b) {
      j += k;
      k = 1;
      p = j - start;
    } else if (a == b) {
      if (k != p) {
        ++k;
      } else {
        j += p;
        k = 1;
      }
    } else {
      start = j;
      j = start + 1;
      k = 1;
      p = 1;
    }
  }
  *period = p;
  return start;
}

template <bool Backward>
ESTextSearch::Cut cutOf(WorkCount& work, const Reading<Backward>& x) {
  qsizetype p = 1;
  qsizetype q = 1;
  const qsizetype less = maximalSuffix(work, x, false, &p);
  const qsizetype greater = maximalSuffix(work, x, true, &q);
  ESTextSearch::Cut cut;
  cut.leftEnd = std::max(less, greater);
  const qsizetype period = less > greater ? p : q;
  // The left half repeats when it reads the same one period further on.
  qsizetype k = 0;
  while (k <= cut.leftEnd && x[k] == x[k + period]) {
    ++k;
  }
  work.add(k + 1);
  cut.periodic = k > cut.leftEnd;
  cut.shift = cut.periodic ? period : std::max(cut.leftEnd + 1, x.size - cut.leftEnd - 1) + 1;
  cut.known = true;
  return cut;
}

// The first window at or after j where the pattern x reads in the text y, or -1. Each window
// compares the right half from its left end, then the left half from its right end; a mismatch
// in the right half moves the window past it, a full match of the right half by the cut's shift,
// and a periodic pattern remembers how much of the next window is known to match.
template <bool Backward>
qsizetype twoWay(WorkCount& work, const Reading<Backward>& y, const Reading<Backward>& x,
                 const ESTextSearch::Cut& cut, qsizetype j) {
  const qsizetype n = y.size;
  const qsizetype m = x.size;
  const qsizetype ell = cut.leftEnd;
  const char16_t first = x[ell + 1];
  qsizetype memory = -1;
  while (j <= n - m) {
    if (memory < 0) {
      // Windows whose first compared unit differs fail at once: find the next one that does not.
      const qsizetype at = scanFor(work, y, j + ell + 1, n - m + ell + 1, first);
      if (at < 0) {
        break;
      }
      j = at - (ell + 1);
    }
    qsizetype i = std::max(ell, memory) + 1;
    const qsizetype rightStart = i;
    while (i < m && x[i] == y[i + j]) {
      ++i;
    }
    work.add(i - rightStart + 1);
    if (i < m) {
      j += i - ell;
      memory = -1;
      continue;
    }
    const qsizetype stop = cut.periodic ? memory : -1;
    qsizetype k = ell;
    while (k > stop && x[k] == y[k + j]) {
      --k;
    }
    work.add(ell - k + 1);
    if (k <= stop) {
      work.flush();
      return j;
    }
    j += cut.shift;
    if (cut.periodic) {
      memory = m - cut.shift - 1;
    }
  }
  work.flush();
  return -1;
}

}  // namespace

ESTextSearch::ESTextSearch(ESContext* context, QStringView pattern)
    : m_context(context), m_pattern(pattern) {}

qsizetype ESTextSearch::indexIn(QStringView text, qsizetype from) {
  const qsizetype n = text.size();
  const qsizetype m = m_pattern.size();
  if (from < 0) {
    from = 0;
  }
  if (m == 0) {
    return from <= n ? from : -1;
  }
  if (from > n - m) {
    return -1;
  }
  WorkCount work(m_context);
  const Reading<false> x{m_pattern.utf16(), m};
  if (!m_forward.known) {
    m_forward = cutOf(work, x);
  }
  return twoWay(work, Reading<false>{text.utf16(), n}, x, m_forward, from);
}

qsizetype ESTextSearch::lastIndexIn(QStringView text, qsizetype from) {
  const qsizetype n = text.size();
  const qsizetype m = m_pattern.size();
  if (from < 0) {
    return -1;
  }
  if (m == 0) {
    return std::min(from, n);
  }
  if (m > n) {
    return -1;
  }
  // A window starting at k in the text starts at n - k - m in the reversed text.
  const qsizetype start = std::max<qsizetype>(0, n - m - from);
  WorkCount work(m_context);
  const Reading<true> x{m_pattern.utf16(), m};
  if (!m_backward.known) {
    m_backward = cutOf(work, x);
  }
  const qsizetype found = twoWay(work, Reading<true>{text.utf16(), n}, x, m_backward, start);
  return found < 0 ? -1 : n - m - found;
}
