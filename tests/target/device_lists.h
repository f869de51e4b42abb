// The device's breakpoint, tracepoint and watchpoint lists slot by slot, as the tests look into them: read
// from the copies the windows list them by.
#pragma once

#include <cstring>

#include "target/device.h"

template <class Device>
int BpSlotOf(const Device& dev, U64 address) {
  const std::vector<BP> list = dev->BpListCopy();
  for (size_t i = 0; i < list.size() && list[i].InUse; ++i)
    if (list[i].Address == address) return static_cast<int>(i);
  return -1;
}
template <class Device>
bool BpSlotInUse(const Device& dev, int index) {
  const std::vector<BP> list = dev->BpListCopy();
  return index >= 0 && index < static_cast<int>(list.size()) && list[index].InUse;
}
template <class Device>
int FreeBpSlot(const Device& dev) {
  const std::vector<BP> list = dev->BpListCopy();
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i].InUse) return static_cast<int>(i);
  return -1;
}
template <class Device>
bool TpSlotInUse(const Device& dev, int index) {
  const std::vector<TP> list = dev->TpListCopy();
  return index >= 0 && index < static_cast<int>(list.size()) && list[index].InUse;
}
template <class Device>
int FreeTpSlot(const Device& dev) {
  const std::vector<TP> list = dev->TpListCopy();
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i].InUse) return static_cast<int>(i);
  return -1;
}
template <class Device>
WP WpAt(const Device& dev, int index) {
  const std::vector<WP> list = dev->WpListCopy();
  return index >= 0 && index < static_cast<int>(list.size()) ? list[index] : WP{};
}
template <class Device>
bool WpSlotInUse(const Device& dev, int index) {
  static const WP zero = {};
  const WP wp = WpAt(dev, index);
  return index >= 0 && index < static_cast<int>(dev->WpListCopy().size()) &&
         memcmp(&wp, &zero, sizeof wp) != 0;
}
