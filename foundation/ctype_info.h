// The C type query of the core support plug-in: sizes and signedness of the C base types on the target.
// A seam of the foundation, so that the value conversions and the type descriptor can ask it without
// reaching up to the core layer; the plug-in bridge installs the plug-in's entry when it loads a plug-in
// and removes it again when the core description is reset.
#pragma once

#include "foundation/types.h"

// C base type codes, shared by the type descriptor, the value conversions and the plug-in's query.
enum C_BASE_TYPE : U32 {
  C_BASE_TYPE_VOID = 0,
  C_BASE_TYPE_CHAR = 1,
  C_BASE_TYPE_UCHAR = 2,
  C_BASE_TYPE_SHORT = 3,
  C_BASE_TYPE_USHORT = 4,
  C_BASE_TYPE_INT = 5,
  C_BASE_TYPE_UINT = 6,
  C_BASE_TYPE_LONG = 7,
  C_BASE_TYPE_ULONG = 8,
  C_BASE_TYPE_LONGLONG = 9,
  C_BASE_TYPE_ULONGLONG = 10,
  C_BASE_TYPE_FLOAT = 11,
  C_BASE_TYPE_DOUBLE = 12,
  C_BASE_TYPE_LONGDOUBLE = 13,
  C_BASE_TYPE_BOOL = 14,
  C_BASE_TYPE_POINTER = 15,  // a query code only: the pointer size
  C_BASE_TYPE_ENUM = 16,
};

// The answer of the query. Callers pass it zeroed.
struct CORE_CTYPE_INFO {
  U32 Reserved;
  U32 ByteSize;
  I32 Attribute;  // passed through by the type descriptor
  U8 IsSigned;
  U8 aFill[3];
};
static_assert(sizeof(CORE_CTYPE_INFO) == 16, "CORE_CTYPE_INFO crosses the plug-in boundary");

namespace Core {

// The plug-in's entry of its function table; null while no plug-in provides the query.
typedef I32 (*CTYPE_INFO_QUERY)(U32 typeContext, U32 baseType, CORE_CTYPE_INFO* info);
inline CTYPE_INFO_QUERY CTypeInfoQuery = nullptr;

// 0 when the record was filled; non-zero when no plug-in answers (the record is left as it was).
inline I32 GetCTypeInfo(U32 typeContext, U32 baseType, CORE_CTYPE_INFO* info) {
  const CTYPE_INFO_QUERY query = CTypeInfoQuery;
  if (!query || !info) return -1;
  return query(typeContext, baseType, info);
}

}  // namespace Core
