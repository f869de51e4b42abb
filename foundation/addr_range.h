// An address range of two 64-bit values, and the lists of ranges and of addresses that signals carry.
#pragma once

#include <QList>
#include <QMetaType>

#include "foundation/types.h"

class CAddrRange {
 public:
  CAddrRange() = default;
  CAddrRange(U64 start, U64 end) : m_start(start), m_end(end) {}
  U64 GetStart() const { return m_start; }
  U64 GetEnd() const { return m_end; }
  bool operator==(const CAddrRange& other) const = default;

 private:
  U64 m_start = 0;
  U64 m_end = 0;
};

typedef QList<CAddrRange> QAddrRanges;
typedef QList<U64> QAddrList;

Q_DECLARE_METATYPE(CAddrRange)
