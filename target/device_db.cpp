/*
 * Passes device database lookups straight through to the probe library.
 */
#include "target/device_db.h"

int Device_GetDbDeviceInfo(int index, QUORIXARM_DEVICE_INFO* record) {
  return QUORIXARM_DEVICE_GetInfo(index, record);
}
