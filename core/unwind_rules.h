// Unwind register rules: per frame and register, where the caller's value of that register is. Three sources
// fill a frame's cell: the core support plug-in's UnwindFrame entry, the program's call-frame information,
// and instruction analysis, which replays the effect of every instruction from the function's entry to the
// frame's PC over the execution path tree and caches the rules per instruction address. GUI thread only.
#pragma once

#include "core/core_plugin_api.h"
#include "foundation/types.h"

class CExecPathNode;

// Values of VAR_CALLSTACK_UNWIND_INFO_SRC.
enum UNWINDING_SRC : I32 {
  UNWINDING_SRC_AUTO = 0,
  UNWINDING_SRC_DWARF = 1,
  UNWINDING_SRC_INST_ANALYSIS = 2,
};

// 1 call-frame information, 2 instruction analysis, -1 none.
int Unwind_GetSource();

// A rule set with its own zeroed rule array, SP and PC all ones; null when memory is short.
CORE_UNWIND_RESULT* Unwind_NewRuleSet(U32 ruleCount);
void Unwind_FreeRuleSet(CORE_UNWIND_RESULT* set);
// Copies the count of rules obtained, both flags, SP, PC and the smaller count of rules.
void Unwind_CopyRuleSet(CORE_UNWIND_RESULT* to, const CORE_UNWIND_RESULT* from);

void Unwind_PushReg(CORE_UNWIND_RESULT* set, U32 reg);
void Unwind_PopReg(CORE_UNWIND_RESULT* set, U32 reg);
// The rules after an instruction from the rules before it (before may be null: no rules known).
void Unwind_ApplyInst(const CORE_INST_INFO* info, const CORE_UNWIND_RESULT* before,
                      CORE_UNWIND_RESULT* after);
void Unwind_ComputeNodeRules(const CExecPathNode* node, CORE_UNWIND_RESULT* set);
// Computes and caches the rules of the node and every node below it, parents before children.
void Unwind_WalkTree(const CExecPathNode* node, U32 ruleCount);

// The rule cache of instruction analysis: the rules in force before the instruction at an address. The cache
// owns what it stores; a stored set replaces an earlier one.
void Unwind_StoreRules(U64 address, CORE_UNWIND_RESULT* set);
bool Unwind_HasRules(U64 address);
const CORE_UNWIND_RESULT* Unwind_GetRules(U64 address);
void Unwind_ClearRuleCache();
U32 Unwind_GetRuleCacheSize();
