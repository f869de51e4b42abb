// Module state of the core support layer shared by its source files. Not for other layers.
#pragma once

#include <QLibrary>

#include "core/core.h"
#include "foundation/sys_var_ids.h"

// Defaults of the system variables this layer reads, used while the variable table is not there.
constexpr I64 CORE_DEFAULT_DASM_FLAGS = 10;
constexpr I64 CORE_DEFAULT_CALLSTACK_DEPTH = 50;

constexpr U32 CORE_SYSREG_RING = 1000;

struct CORE_DIGEST {
  U32 SPRegIndex;
  U32 PCRegIndex;
  U32 InstAlignment;
};

struct CORE_SYSREG_SLOT {
  U64 Value;
  U8 Status;
  I32 Hash;
};

struct CORE_REG_CACHES {
  bool Enabled;
  U32 Size;  // entries per array: maximum probe register index + 1
  U64* pValues;
  U8* pStatus;
  U64* pValues2;
  U8* pStatus2;
  U64* pScratchValues;
  U8* pScratchStatus;
  U32 ScratchCapacity;
  CORE_SYSREG_SLOT aRing[CORE_SYSREG_RING];
  U32 WritePos;
  U32 FillCount;
  U32 StopId;  // the halt (Device_GetStopId) whose values the caches hold
};

struct CORE_FRAME_TABLE {
  U32 Rows;
  U32 Levels;
  U32 RegsPerCell;
  CORE_FRAME_REGS* apRow[2];  // Levels cells each
};

struct CORE_STATE {
  bool Initialized;
  QLibrary* pLibrary;
  CORE_PLUGIN_GET_API_FUNC pfGetAPI;
  CORE_PLUGIN_SET_API_FUNC pfSetAPI;
  void* pfGetVersion;
  void* pfGetName;
  CORE_PLUGIN_DECODE_INST_TEXT_FUNC pfDecodeInstText;           // optional export; null when absent
  CORE_PLUGIN_DECODES_CONCURRENTLY_FUNC pfDecodesConcurrently;  // optional export; null when absent
  CORE_PLUGIN_API API;
  const CORE_PLUGIN_HOST_API* pHost;
  const CORE_PLUGIN_DASM_HOOKS* pHooks;
  int (*pfLog)(const char* text, int32_t kind);
  char acMsg[128];
  CORE_CONFIG Config;
  CORE_STATIC_INFO Static;
  CORE_DIGEST Digest;
  U32* pForwardMap;  // RegCount entries
  U32 ForwardCount;
  U32* pReverseMap;  // ReverseCount entries
  U32 ReverseCount;
  CORE_FRAME_REGS Spare;
  CORE_UNWIND_RULE* pRegRules;  // one per debugger register
  const INST_STORE_OPS* pStore;
  const MEM_CACHE_OPS* pMemCache;
  CORE_REG_CACHES RegCaches;
  CORE_FRAME_TABLE Frames;
  U64 AnalyzedBytes;
  bool Busy;
};

CORE_STATE& Core_State();

namespace Core {
// Register value caches (core_reg_cache.cpp).
int CreateRegCaches(U32 maxProbeRegIndex);
void EmptyRegCaches();
void FreeRegCaches();
}  // namespace Core
