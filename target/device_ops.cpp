// Chip erase.
#include "platform/quorix/quorix.h"
#include "target/device.h"

// Without a connection the library is not called; that and any negative library result give -1,
// anything else 0.
int CDevice::EraseChip() {
  if (!IsConnected()) return -1;
  return QUORIX_EraseChip() < 0 ? -1 : 0;
}
