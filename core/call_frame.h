// One call frame of an unwound stack: PC, SP, return address, frame base and canonical frame address, each
// with its own status, the function it executes and its place in the stack. A plain value type; register
// values of outer frames are never stored in it but derived on demand from the unwind rules that the next
// inner frame keeps in its cell of the per-frame register table. GUI thread only.
#pragma once

#include <QMetaType>
#include <QString>
#include <vector>

#include "core/core_plugin_api.h"
#include "debuginfo/elfw.h"
#include "debuginfo/loc_expr.h"
#include "debuginfo/sym_loc.h"
#include "foundation/types.h"

// Status of a frame value.
enum CALL_FRAME_STATUS : U8 {
  FRAME_STATUS_VALID = 0,
  FRAME_STATUS_FAILED = 1,
  FRAME_STATUS_NOT_EVALUATED = 3,
};

class CCallFrame {
 public:
  CCallFrame();

  // The one invalid frame every failed lookup answers (register count 0).
  static const CCallFrame& Invalid();

  // Function, inline flag and the cell's function range; the frame's cell, null when out of range.
  CORE_FRAME_REGS* SetFunctionInfo();
  ELF_SYM_LOC_PIECE ResolvePiece(const ELF_SYM_LOC_PIECE& piece) const;
  // A piece only the expression stack machine can evaluate, run with this frame's registers and memory: a
  // value, a place in memory or a register; empty when the value is not known.
  ELF_SYM_LOC_PIECE RunExpression(const ELF_SYM_LOC_PIECE& piece) const;
  // The value a register had when the frame's function was entered, size bytes: the register itself at the
  // function's first instruction, else the value its caller's call site records for that parameter, run in
  // the caller's frame. False when neither tells it (a value optimised out).
  bool ReadEntryValue(U32 reg, U32 size, U64* value) const;
  // Runs the operations of a value (a call site's parameter) in this frame: false when it is not known.
  bool RunValueOps(const std::vector<ELF_EXPR_OP>& ops, U64* value) const;
  ELF_SYM_LOC EvalRegDataLocations(const ELF_SYM_LOC& loc) const;
  // 0 when the value is known, non-zero otherwise.
  int ReadReg(U32 reg, U32 byteCount, U8* value, U8* status) const;
  void EvalFrameBaseLoc();
  CCallFrame GetInlineCaller();
  CCallFrame GetCaller();
  // The frames of functions that left by a tail call between this frame and its caller, innermost first, as
  // the call sites tell them where only one chain of tail calls leads from the caller's call to this
  // function; *shownReturn the address this frame then returns to as shown: the innermost one's tail call.
  std::vector<CCallFrame> GetTailCallers(U64* shownReturn) const;
  CSrcLoc GetSrcLoc() const;
  // Where the frame was called from, as the source view marks it: the call site of the inlined instance
  // one level inside, else the line of the frame's PC.
  CSrcLoc GetPrevFrameSrcLoc() const { return GetSrcLoc(); }
  QString GetText(U8 tableForm) const;
  U64 GetFunctionAddr() const;
  QString GetFunctionText() const;
  ELF_SYM_LOC GetRegRule(U32 reg) const;

  // Unwind rules of the frame's cell from the plug-in, call-frame information or instruction analysis.
  void EvalUnwindRules();
  int UnwindViaPlugin(CORE_FRAME_REGS* cell, CORE_UNWIND_RESULT* result);
  int UnwindViaCfi(U64 pc, CORE_FRAME_REGS* cell, CORE_UNWIND_RESULT* result);

  CORE_FRAME_REGS* GetCell() const;
  const CCallFrame& Inner() const;
  ELF_SYM_HANDLE FunctionAtPC() const;
  bool IsValidFrame() const { return Context <= 1 && Level != ~0u; }
  // Frame size from the CFA and SP: their difference when between 0 and 100000, else 0.
  void UpdateFrameSize();

  U32 Context;  // 0 main, 1 second; all ones invalid
  U32 Level;    // 0 innermost; all ones invalid
  U8 InlineFlag;
  U8 TailCallFlag;  // a function that left by a tail call: no activation of its own, its callee's registers
  U8 StackSwitch;
  U8 AdjustReturnAddr;
  I32 FrameSize;
  U32 RegCount;
  U64 ReturnAddr;
  U64 FrameBase;
  U64 PC;  // outer frames: the call instruction, not the return address
  U64 SP;
  U64 CFA;
  U8 ReturnAddrStatus;
  U8 FrameBaseStatus;
  U8 PCStatus;
  U8 SPStatus;
  U8 CFAStatus;
  I32 PluginFrame;
  ELF_SYM_LOC FrameBaseLoc;
  ELF_SYM_HANDLE Function;
};

Q_DECLARE_METATYPE(CCallFrame)

// Registers the type with the meta-type system under "CCallFrame" and "CCallFrame&".
void CallFrame_RegisterMetaType();

// An unwind rule as a location and back: the two records share one layout.
ELF_SYM_LOC CallFrame_RuleToLoc(const CORE_UNWIND_RULE& rule);
CORE_UNWIND_RULE CallFrame_LocToRule(const ELF_SYM_LOC& loc);
