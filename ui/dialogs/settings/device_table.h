// The device table of one device choice: the supported devices of the probe library's database as flat
// records, and the index the device selection keeps of it while it is open (names, manufacturers, core
// names). GUI thread only.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "foundation/types.h"

// One device as the device choice shows it.
struct DEVICE_TABLE_ENTRY {
  char Name[128];
  char Manufacturer[128];
  char FlashSizeText[256];
  U32 CoreId;
  U32 Info1;  // carried for the callers, unread here
  U32 FlashSize;
  U32 Info2;
  U32 Info3;
  U32 Reserved;  // 0 from the filler; handed on in the selection result
};
static_assert(sizeof(DEVICE_TABLE_ENTRY) == 536, "DEVICE_TABLE_ENTRY layout");

// The name of a core id from the table of known cores; "???" for an id it does not hold.
const char* DeviceTable_CoreName(U32 coreId);

struct DEVICE_DETAILS {
  U32 Reserved = 0;
  I32 ManufacturerNo = -1;
  U32 CoreId = 0;
  U32 FlashSize = 0;
  QString FlashSizeText;
};

// What the device selection keeps about one device table; a device is known by its table index.
class CDeviceIndex {
 public:
  void Clear();
  // Indexes entries 0 to count - 1 (nothing for a null table or a count below 1).
  void Build(const DEVICE_TABLE_ENTRY* table, int count);

  bool Contains(int tableIndex) const { return tableIndex >= 0 && tableIndex < m_names.size(); }
  QString Name(int tableIndex) const { return Contains(tableIndex) ? m_names[tableIndex] : QString(); }
  const DEVICE_DETAILS* Details(int tableIndex) const {
    return Contains(tableIndex) ? &m_details[tableIndex] : nullptr;
  }
  QString Manufacturer(int tableIndex) const;
  QString CoreName(U32 coreId) const { return m_coreNames.value(coreId); }
  const QStringList& Manufacturers() const { return m_manufacturers; }
  const QMap<U32, QString>& CoreNames() const { return m_coreNames; }
  int Count() const { return static_cast<int>(m_names.size()); }

 private:
  QVector<QString> m_names;
  QVector<DEVICE_DETAILS> m_details;
  QStringList m_manufacturers;
  QMap<U32, QString> m_coreNames;
};
