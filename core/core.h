// Core support layer: the static description of the target core and the digest of it that the
// program-image modules read. Only the module state exists so far; the plug-in bridge fills the
// description when it initialises a core support plug-in.
#pragma once

#include "foundation/types.h"

// The static core description that a core support plug-in reports (96 bytes, U32 fields).
struct CORE_STATIC_INFO {
  U32 PointerSize;        // default address size outside the program image
  U32 AddrSize;           // address size in bytes; 0 until a plug-in is initialised
  U32 RegCount;
  U32 RegSize;
  U32 PCRegSize;
  U32 SPRegSize;
  U32 aReserved[8];
  U32 InstAlignment;      // never 0 once validated
  U32 MinInstLen;
  U32 MaxInstLen;
  U32 MaxMnemonicLen;
  U32 MaxProbeRegIndex;
  U32 MaxUnwindRegIndex;
  U32 RegBitmapLen;
  U32 SPRegIndex;
  U32 LRRegIndex;
  U32 PCRegIndex;
};
static_assert(sizeof(CORE_STATIC_INFO) == 96, "CORE_STATIC_INFO crosses the plug-in boundary");

namespace Core {

// The static description of the loaded plug-in; all zero while none is loaded. The plug-in host
// writes it, then runs InstallCoreCallbacks.
CORE_STATIC_INFO& GetStaticInfo();

// Copies the stack-pointer and program-counter register indexes and the instruction alignment from
// the static description into the digest that the program-image modules read. An alignment of 0
// is never taken over. Result 0.
int InstallCoreCallbacks();

// Instruction alignment in bytes currently applied: 1 until InstallCoreCallbacks first runs; never 0.
U32 GetInstAlignment();
U32 GetSPRegIndex();
U32 GetPCRegIndex();

// True while a core support plug-in is initialised.
bool IsInitialized();

// Address size (4 or 8) at an address: the description's pointer size, 4 while none is loaded.
U32 GetAddrSizeAt(U64 address);

}  // namespace Core
