// The probe library's device database for the layers above, which do not call the library themselves.
#pragma once

#include "platform/quorix/quorix.h"

// As QUORIXARM_DEVICE_GetInfo: with index -1 the number of devices, else 0 and the record, or negative.
int Device_GetDbDeviceInfo(int index, QUORIXARM_DEVICE_INFO* record);
