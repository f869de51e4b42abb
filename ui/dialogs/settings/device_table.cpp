/*
 * Turns an array of fixed-size device records into lookups by table position. Names and details
 * are kept as parallel lists, while manufacturers are stored once each and referred to by number.
 * Core ids are translated through a constant table, once per distinct id, when the index is built.
 * Each Build replaces the former contents, so pointers obtained from Details do not survive it.
 */
#include "ui/dialogs/settings/device_table.h"

#include <QHash>

#include <cstring>

namespace {

struct CORE_NAME {
  U32 Id;
  const char* Name;
};

// Searched from the first: the first entry of an id wins.
const CORE_NAME kCoreNames[] = {
    {0x00000000, "None"},
    {0xFFFFFFFF, "Any"},
    {0x010000FF, "Cortex-M1"},
    {0x030000FF, "Cortex-M3"},
    {0x03000010, "Cortex-M3"},
    {0x03000011, "Cortex-M3"},
    {0x03000020, "Cortex-M3"},
    {0x03000021, "Cortex-M3"},
    {0x05FFFFFF, "XScale"},
    {0x060000FF, "Cortex-M0"},
    {0x060100FF, "Cortex-M23"},
    {0x07FFFFFF, "ARM7"},
    {0x070000FF, "ARM7TDMI"},
    {0x0700003F, "ARM7TDMI"},
    {0x0700004F, "ARM7TDMI"},
    {0x070001FF, "ARM7TDMI-S"},
    {0x0700013F, "ARM7TDMI-S"},
    {0x0700014F, "ARM7TDMI-S"},
    {0x080000FF, "Cortex-A8"},
    {0x080800FF, "Cortex-A7"},
    {0x080900FF, "Cortex-A9"},
    {0x080A00FF, "Cortex-A12"},
    {0x080B00FF, "Cortex-A15"},
    {0x080C00FF, "Cortex-A17"},
    {0x09FFFFFF, "ARM9"},
    {0x090001FF, "ARM9TDMI-S"},
    {0x092000FF, "ARM920T"},
    {0x092200FF, "ARM922T"},
    {0x092601FF, "ARM926EJ-S"},
    {0x094601FF, "ARM946E-S"},
    {0x096601FF, "ARM966E-S"},
    {0x096801FF, "ARM968E-S"},
    {0x0BFFFFFF, "ARM11"},
    {0x0B36FFFF, "ARM1136"},
    {0x0B3602FF, "ARM1136J"},
    {0x0B3603FF, "ARM1136J-S"},
    {0x0B3606FF, "ARM1136JF"},
    {0x0B3607FF, "ARM1136JF-S"},
    {0x0B56FFFF, "ARM1156"},
    {0x0B76FFFF, "ARM1176"},
    {0x0B7602FF, "ARM1176J"},
    {0x0B7603FF, "ARM1176J-S"},
    {0x0B7606FF, "ARM1176JF-S"},
    {0x0B7607FF, "ARM1176JF-S"},
    {0x0C0000FF, "Cortex-R4"},
    {0x0C0100FF, "Cortex-R5"},
    {0x0C0300FF, "Cortex-R7"},
    {0x0C0200FF, "Cortex-R8"},
    {0x1404FFFF, "Cortex-R52"},
    {0x0DFFFFFF, "RX"},
    {0x0D00FFFF, "RX610"},
    {0x0D01FFFF, "RX62N"},
    {0x0D02FFFF, "RX62T"},
    {0x0D03FFFF, "RX63N"},
    {0x0D04FFFF, "RX630"},
    {0x0D05FFFF, "RX63T"},
    {0x0D06FFFF, "RX621"},
    {0x0D07FFFF, "RX62G"},
    {0x0D08FFFF, "RX631"},
    {0x0D09FFFF, "RX65N"},
    {0x0D10FFFF, "RX210"},
    {0x0D11FFFF, "RX21A"},
    {0x0D12FFFF, "RX220"},
    {0x0D13FFFF, "RX230"},
    {0x0D14FFFF, "RX231"},
    {0x0D15FFFF, "RX23T"},
    {0x0D16FFFF, "RX24T"},
    {0x0D20FFFF, "RX111"},
    {0x0D21FFFF, "RX110"},
    {0x0D22FFFF, "RX113"},
    {0x0D23FFFF, "RX130"},
    {0x0D30FFFF, "RX64M"},
    {0x0D31FFFF, "RX71M"},
    {0x0E0000FF, "Cortex-M4"},
    {0x0E0100FF, "Cortex-M7"},
    {0x0E0200FF, "Cortex-M33"},
    {0x0E0300FF, "Cortex-M55"},
    {0x0E0500FF, "Cortex-M85"},
    {0x0E0400FF, "STAR"},
    {0x0F0000FF, "Cortex-A5"},
    {0x1406FFFF, "Cortex-A32"},
    {0x1403FFFF, "Cortex-A35"},
    {0x1400FFFF, "Cortex-A53"},
    {0x1405FFFF, "Cortex-A55"},
    {0x1401FFFF, "Cortex-A57"},
    {0x1402FFFF, "Cortex-A72"},
    {0x10FFFFFF, "PowerPC"},
    {0x10FF00FF, "PowerPC (Nexus 1)"},
    {0x10FF01FF, "PowerPC (Nexus 2)"},
    {0x11FFFFFF, "MIPS"},
    {0x1100FFFF, "M4K"},
    {0x1101FFFF, "MicroAptiv"},
    {0x1102FFFF, "M14K"},
    {0x12FFFFFF, "CIP51"},
    {0x1200FFFF, "CIP51"},
    {0x13FFFFFF, "RV32"},
    {0x13FFFFFF, "RV32"},
    {0x1300FFFF, "RV64"},
    {0x1500FFFF, "BT5511"},
};
// Adding or removing an entry needs this count changed with it.
static_assert(sizeof(kCoreNames) / sizeof(kCoreNames[0]) == 99, "core name table");

// The length is bounded by the field size, so a field filled to its last byte without a
// terminating zero is still read only within its bounds.
QString TextOf(const char* field, size_t size) { return QString::fromUtf8(field, strnlen(field, size)); }

}  // namespace

const char* DeviceTable_CoreName(U32 coreId) {
  for (const CORE_NAME& c : kCoreNames)
    if (c.Id == coreId) return c.Name;
  return "???";
}

void CDeviceIndex::Clear() {
  m_names.clear();
  m_details.clear();
  m_manufacturers.clear();
  m_coreNames.clear();
}

void CDeviceIndex::Build(const DEVICE_TABLE_ENTRY* table, int count) {
  Clear();
  // Clearing has already happened here, so a null or empty table leaves an empty index rather than
  // the old one.
  if (!table || count <= 0) return;
  m_names.reserve(count);
  m_details.reserve(count);
  QHash<QString, int> manufacturerNo;
  for (int i = 0; i < count; ++i) {
    const DEVICE_TABLE_ENTRY& e = table[i];
    // Names and details must grow together: Contains checks only the names, and Details relies on
    // that check. Two devices of the same name keep separate positions.
    m_names.append(TextOf(e.Name, sizeof e.Name));
    const QString manufacturer = TextOf(e.Manufacturer, sizeof e.Manufacturer);
    auto found = manufacturerNo.constFind(manufacturer);
    int number = 0;
    if (found == manufacturerNo.constEnd()) {
      // The size before the append is the position the new name will take. Manufacturers A, B, A
      // get the numbers 0, 1, 0 and the list holds A, B. Names are matched exactly, so a
      // difference in case makes a second manufacturer.
      number = static_cast<int>(m_manufacturers.size());
      manufacturerNo.insert(manufacturer, number);
      m_manufacturers.append(manufacturer);
    } else {
      number = found.value();
    }
    DEVICE_DETAILS d;
    d.Reserved = e.Reserved;
    d.ManufacturerNo = number;
    d.CoreId = e.CoreId;
    d.FlashSize = e.FlashSize;
    d.FlashSizeText = TextOf(e.FlashSizeText, sizeof e.FlashSizeText);
    m_details.append(d);
    if (!m_coreNames.contains(e.CoreId))
      m_coreNames.insert(e.CoreId, QString::fromUtf8(DeviceTable_CoreName(e.CoreId)));
  }
}

// Goes from position to details to manufacturer number to name; a position outside the index ends
// in an empty text.
QString CDeviceIndex::Manufacturer(int tableIndex) const {
  const DEVICE_DETAILS* d = Details(tableIndex);
  return d ? m_manufacturers.value(d->ManufacturerNo) : QString();
}
