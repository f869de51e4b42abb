// The probe settings dialog: so far only the device table it builds from the probe library's database.
#pragma once

#include <QString>

#include "foundation/types.h"

// One device of the probe library's device database.
struct DEVICE_TABLE_ENTRY {
  QString Name;
  QString Vendor;
  U32 CoreId = 0;
  I32 Index = -1;  // index in the device database
};

class CQuorixSettingsDialog {
 public:
  // Fills table (room for capacity entries) with the devices whose core family has a core support
  // plug-in, in database order; the number filled.
  static int EnumSupportedDevices(DEVICE_TABLE_ENTRY* table, int capacity);
};
