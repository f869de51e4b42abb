// The device table that McuDevice_GetCount and McuDevice_GetInfo read: the built-in devices, unless the
// harness has put a test's table in their place before the first read.
#pragma once

#include "platform/mcu/device_table.h"

struct McuDeviceTable {
  const McuDeviceInfo* devices;
  int count;
};

McuDeviceTable& McuDevice_Table();
