// The core support layer's answers to the device data manager: the target memory cache and the register
// value caches behind the data manager's cache hooks.
#pragma once

struct DATA_MANAGER_CACHE_HOOKS;

namespace Core {
// Fills the entries this layer answers; the others stay as they are.
void FillDataManagerHooks(DATA_MANAGER_CACHE_HOOKS* hooks);
}  // namespace Core
