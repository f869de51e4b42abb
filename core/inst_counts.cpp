// The decoded size of one instruction, for the symbol store's line blocks.
#include "core/core.h"

namespace Core {

U32 GetDecodedInstSize(U64 address) {
  if (address == ~0ull || !IsInitialized()) return 0;
  CORE_INST_INFO info;
  // The record from the instruction-information store, else decoded by the plug-in.
  const INST_STORE_OPS* store = GetInstStore();
  if (store && store->Lookup && store->Lookup(&info, address) >= 0 && info.Size != 0) return info.Size;
  return GetInstInfo(GetImageModeAt(address), address, &info) >= 0 && info.Size != 0 ? info.Size : 0;
}

}  // namespace Core
