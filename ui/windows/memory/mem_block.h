// A block of target memory with its bytes, as memory views pass it along in signals.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

#include "foundation/types.h"

class CMemBlock {
 public:
  CMemBlock() = default;
  CMemBlock(U64 address, QByteArray bytes) : m_address(address), m_bytes(std::move(bytes)) {}
  U64 GetAddress() const { return m_address; }
  const QByteArray& GetBytes() const { return m_bytes; }
  bool operator==(const CMemBlock& other) const = default;

 private:
  U64 m_address = 0;
  QByteArray m_bytes;
};

typedef QList<CMemBlock> QMemBlocks;

Q_DECLARE_METATYPE(CMemBlock)
