// A position in the instruction trace window: the item (function block and row) and a character in it. The
// trace window's model, its find dialog and the find results window's trace results share it.
#pragma once

#include "foundation/types.h"

// Global function block index, row (-1 the header row) and column. All -1: no item.
struct TRIPLE {
  I64 FuncBlock = -1;
  I64 Row = -1;
  I32 Column = -1;

  bool IsNone() const { return FuncBlock == -1 && Row == -1 && Column == -1; }
  bool IsInstRow() const { return !IsNone() && Row != -1; }
  bool IsHeader() const { return !IsNone() && Row == -1; }
  bool operator==(const TRIPLE&) const = default;
};
