// The memory image an expression can be evaluated against instead of the target, and the address
// ranges that evaluations record as read.
#pragma once

#include <QList>
#include <QString>

#include "foundation/types.h"

struct EXPR_RANGE {
  U64 Start;
  U64 Size;
  bool operator==(const EXPR_RANGE& o) const { return Start == o.Start && Size == o.Size; }
};

// Captured memory: the ranges' bytes lie end to end in one buffer, in list order. Without ranges the
// target is read.
struct ExprValueExtra {
  QList<EXPR_RANGE> Ranges;
  QString Text;
  U64 Limit = 0;              // most bytes one value may take from the image
  const U8* Bytes = nullptr;  // not owned
};
