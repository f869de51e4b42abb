#include "core/core.h"

namespace {

struct CORE_DIGEST {
  U32 SPRegIndex;
  U32 PCRegIndex;
  U32 InstAlignment;
};

CORE_STATIC_INFO g_staticInfo = {};
CORE_DIGEST g_digest = {0, 0, 1};
bool g_initialized = false;

}  // namespace

namespace Core {

CORE_STATIC_INFO& GetStaticInfo() { return g_staticInfo; }

int InstallCoreCallbacks() {
  g_digest.SPRegIndex = g_staticInfo.SPRegIndex;
  g_digest.PCRegIndex = g_staticInfo.PCRegIndex;
  if (g_staticInfo.InstAlignment != 0) g_digest.InstAlignment = g_staticInfo.InstAlignment;
  return 0;
}

U32 GetInstAlignment() { return g_digest.InstAlignment ? g_digest.InstAlignment : 1; }
U32 GetSPRegIndex() { return g_digest.SPRegIndex; }
U32 GetPCRegIndex() { return g_digest.PCRegIndex; }

bool IsInitialized() { return g_initialized; }

U32 GetAddrSizeAt(U64 address) {
  (void)address;
  U32 size = g_staticInfo.PointerSize;
  return size == 8 ? 8 : 4;
}

}  // namespace Core
