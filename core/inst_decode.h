// Text queries that hand back the plug-in decode they made, for callers that need both.
#pragma once

#include "core/core.h"

namespace Core {

// The plug-in's decode that a text query made when the store held no record, as GetInstInfo gives it.
struct INST_DECODE {
  bool Decoded = false;
  int Result = -1;
  CORE_INST_INFO Info{};
};

int GetInstAsmText(U64 address, char* text, U32 size, INST_DECODE* decode);
int GetAsmText(U64 address, char* text, U32 size, INST_DECODE* decode);

}  // namespace Core
