// The probe thread's tables of tracepoints (an instruction address at which the probe starts or stops the
// instruction trace) and data breakpoints (a halt on a matching data access), and the records the
// breakpoint window sends in lists.
#pragma once

#include <cstddef>

#include "foundation/types.h"
#include "target/device_types.h"

constexpr U32 DEVICE_TP_COUNT = 256;
constexpr U32 DEVICE_WP_COUNT = 256;
constexpr U32 WP_SYMBOL_SIZE = 256;

enum TP_OPERATIONS : U8 {
  TP_OP_START_TRACE = 0,
  TP_OP_STOP_TRACE = 1,
};

enum WP_ACCESS_TYPES : I32 {
  AT_READ_ONLY = 0,
  AT_WRITE_ONLY = 1,
  AT_READ_WRITE = 2,
  AT_NO_ACCESS = 3,
};

enum WP_ACCESS_WIDTHS : I32 {
  AW_ANY = 0,
  AW_BYTE = 1,
  AW_HALF_WORD = 2,
  AW_WORD = 4,
};

// A tracepoint: a record of a list and an entry of the table. A used entry has InUse 1, so a free one is
// all zero. The breakpoint window fills operation, address, state and source location; the probe thread
// writes only InUse and Handle.
struct TP {
  U8 Operation;  // TP_OPERATIONS
  U64 Address;   // the table's key; all ones in a record that names no tracepoint
  U8 State;      // BP_STATES; 0 clears
  U8 InUse;
  I32 Handle;  // the probe's trace event; -1 in an entry that holds none
  U32 SrcFile;
  U32 SrcLine;
  U32 SrcColumn;
};
static_assert(sizeof(TP) == 40 && offsetof(TP, Address) == 8 && offsetof(TP, Handle) == 20, "TP layout");

// A data breakpoint. Its identity (the table's key) is the six fields address, address mask, match value,
// value mask, access type and access width, compared exactly. A free table entry is all zero.
struct WP {
  U64 Address;
  U64 AddressMask;  // address bits that do not take part in the match
  U64 MatchValue;
  U64 ValueMask;  // value bits that do not take part in the match
  I32 Result;     // the probe's code of the last set or clear, 0 after success
  U8 InUse;
  I32 State;                    // BP_STATES
  I32 AccessType;               // WP_ACCESS_TYPES
  I32 AccessWidth;              // WP_ACCESS_WIDTHS
  char Symbol[WP_SYMBOL_SIZE];  // symbol or expression, carried unchanged
};
static_assert(sizeof(WP) == 312 && offsetof(WP, Result) == 32 && offsetof(WP, Symbol) == 52, "WP layout");

// Whether two records name the same data breakpoint.
bool Wp_SameIdentity(const WP& a, const WP& b);
// The access and access-mask bytes of the probe's data event for a record.
U8 Wp_ProbeAccess(const WP& wp);
U8 Wp_ProbeAccessMask(const WP& wp);
