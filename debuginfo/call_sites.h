// The calls a compiler recorded in the functions it optimised (DW_TAG_call_site, and GNU's
// DW_TAG_GNU_call_site of DWARF 4): where a call returns to, which function it calls, whether it is a tail
// call, and the values its parameters had when it was made. They give the values of parameters a callee no
// longer holds (entry values) and the frames of functions that left by a tail call.
#pragma once

#include <vector>

#include "debuginfo/loc_expr.h"

struct ELF_CALL_SITE_PARAM {
  U32 Reg = 0;                     // the DWARF register the parameter is passed in
  std::vector<ELF_EXPR_OP> Value;  // its value when the call was made, run in the caller's frame
};

struct ELF_CALL_SITE {
  U64 ReturnPc = ~0ull;  // where the call returns to; for a tail call the address after its branch
  U64 Target = ~0ull;    // the entry of the function called; all ones: not known (a call through a pointer)
  bool TailCall = false;
  std::vector<ELF_CALL_SITE_PARAM> Params;
};

// The call of the function holding the address before returnPc whose return address returnPc is. False
// when the compiler recorded none there.
bool ELF_GetCallSiteAt(U64 returnPc, ELF_CALL_SITE* site);
// The tail calls the function whose entry that is makes.
std::vector<ELF_CALL_SITE> ELF_GetTailCalls(U64 functionEntry);
