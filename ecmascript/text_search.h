// Finding one text inside another in time linear in both lengths (the two-way method: the pattern
// is cut at a critical point and each half compared in the direction that lets a mismatch move
// the window far), asking the abort hook as it goes. A plain search compares the whole pattern at
// every position: a script that looks for "b" followed by thousands of "a" in megabytes of "a"
// would run for minutes without giving the time limit a chance.
#pragma once

#include <QStringView>

#include "foundation/types.h"

class ESContext;

class ESTextSearch {
 public:
  // The pattern's text must outlive the search.
  ESTextSearch(ESContext* context, QStringView pattern);

  // The first position at or after `from` (>= 0) where the pattern starts in text, or -1. An
  // empty pattern is found at `from` itself when that lies inside the text or at its end.
  qsizetype indexIn(QStringView text, qsizetype from);
  // The last position at or before `from` (>= 0) where the pattern starts in text, or -1. An
  // empty pattern is found at `from` held to the end of the text.
  qsizetype lastIndexIn(QStringView text, qsizetype from);

  // The cut of the pattern read in one direction: where its left half ends, how far a window
  // moves once both halves matched and whether the left half repeats with the right half's period.
  struct Cut {
    qsizetype leftEnd = -1;  // index of the last unit of the left half (-1: empty)
    qsizetype shift = 1;
    bool periodic = false;
    bool known = false;
  };

 private:
  ESContext* m_context;
  QStringView m_pattern;
  Cut m_forward;
  Cut m_backward;  // of the pattern read from its end
};
