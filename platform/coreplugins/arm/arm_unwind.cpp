/*
 * Recovers the state before a Cortex-M exception from the stack frame the hardware pushed,
 * describes the fault a core stopped in, and recognizes semihosting breakpoints. IsExcReturn
 * decides whether a frame is an exception frame, both for unwinding and for the frame's label. The
 * unwinder writes one rule per register for the host to apply instead of values. Fault reports use
 * the live xPSR and the fault status registers read from memory. No state is kept between calls.
 */
#include "platform/coreplugins/arm/arm_unwind.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/coreplugins/arm/arm_decode.h"
#include "platform/coreplugins/arm/arm_regs.h"

namespace ArmPlugin {

namespace {

constexpr uint32_t kXpsrStackAlign = 1u << 9;  // the frame was padded to 8 bytes
constexpr uint32_t kExcReturnSpsel = 1u << 2;  // returns to the process stack
constexpr uint32_t kExcReturnFType = 1u << 4;  // clear: the frame holds FP state
constexpr uint32_t kExcReturnDcrs = 1u << 5;   // clear: callee registers were stacked too
constexpr uint32_t kExcReturnSecure = 1u << 6;

using CorePluginBase::FrameReg;
using CorePluginBase::SetRule;

// The registers are 32 bits wide.
bool LiveReg(uint32_t reg, uint32_t* value) {
  // The shared reader delivers 64 bits; on failure the caller's value is left untouched.
  uint64_t v = 0;
  if (!CorePluginBase::LiveReg(reg, 4, &v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool ReadWord(uint64_t addr, uint32_t* value) {
  uint8_t b[4];
  if (!ReadBytes(addr, 4, b)) return false;
  *value = CorePluginBase::Le32(b);
  return true;
}

const char* ExceptionName(uint32_t n) {
  switch (n) {
    case 2:
      return "NMI";
    case 3:
      return "HardFault";
    case 4:
      return "MemManage";
    case 5:
      return "BusFault";
    case 6:
      return "UsageFault";
    case 7:
      return "SecureFault";
    default:
      return nullptr;
  }
}

}  // namespace

// Bits 7 to 31 must be set, the upper half zero and bit 1 clear. 0xFFFFFFFD passes; 0xFFFFFFFF
// fails because bit 1 is set.
bool IsExcReturn(uint64_t value) { return (value & 0xFFFFFFFFFFFFFF80ull) == 0xFFFFFF80ull && !(value & 2); }

int UnwindFrame(CORE_FRAME_REGS* frame, CORE_UNWIND_RESULT* result) {
  if (!frame || !result || !result->paRules) return 1;
  uint64_t excReturn = 0, sp = 0;
  // Returning 1 leaves the result unwritten, so the host can go on with call-frame information.
  if (!FrameReg(frame, REG_PC, &excReturn) || !IsExcReturn(excReturn) || !FrameReg(frame, REG_SP, &sp))
    return 1;

  uint64_t base = sp;
  bool switched = false;
  // The frame lies on the process stack while the handler runs on the main one, so the frame's SP
  // is no use here and the live PSP gives the base.
  if (excReturn & kExcReturnSpsel) {
    uint32_t psp = 0;
    if (!LiveReg(REG_PSP, &psp)) return 1;
    switched = psp != sp;
    base = psp;
  }
  // Secure callee context (ARMv8-M): integrity signature, reserved word, r4-r11 before the basic frame.
  const bool calleeContext = (excReturn & kExcReturnSecure) && !(excReturn & kExcReturnDcrs);
  // 40 bytes are two words (signature and reserved) plus eight registers.
  const uint32_t extra = calleeContext ? 40 : 0;
  const bool fpFrame = !(excReturn & kExcReturnFType);
  uint32_t xpsr = 0;
  // xPSR is the eighth word of the basic frame, hence offset 28. It has to be read before the size
  // is known, as it records the padding.
  if (!ReadWord(base + extra + 28, &xpsr)) return 1;
  // The FP part is 72 bytes: s0-s15, FPSCR and a reserved word. A plain frame takes 32 bytes, 36
  // with padding, and an FP frame 104.
  const uint32_t frameSize = extra + 32 + (fpFrame ? 72 : 0) + ((xpsr & kXpsrStackAlign) ? 4 : 0);

  // Bounded by both arrays, so a host with fewer registers or rules is never overrun.
  const uint32_t count = result->RuleCount < frame->RegCount ? result->RuleCount : frame->RegCount;
  // In stacking order: the index is the word's position, so LR is at offset 20 and PC at 24 of the
  // basic frame.
  static const uint32_t kStacked[] = {0, 1, 2, 3, 12, REG_LR, REG_PC};
  for (uint32_t r = 0; r < count; ++r) {
    CORE_UNWIND_RULE* rule = &result->paRules[r];
    if (r == REG_SP) {
      // The SP before the exception is the frame's start plus its full size; a start other than
      // the current SP is handed over in result->SP below.
      SetRule(rule, CORE_UNWIND_KIND_REG_OFFSET, REG_SP, frameSize);
      continue;
    }
    bool stacked = false;
    for (uint32_t i = 0; i < sizeof(kStacked) / sizeof(kStacked[0]); ++i) {
      if (kStacked[i] == r) {
        SetRule(rule, CORE_UNWIND_KIND_MEM_SP_OFFSET, 0, extra + 4 * i);
        stacked = true;
      }
    }
    if (stacked) continue;
    // r4 follows the two leading words at offset 8 and r11 ends the block at 36. In a frame
    // without this block r4-r11 keep their values, as the hardware did not push them.
    if (calleeContext && r >= 4 && r <= 11)
      SetRule(rule, CORE_UNWIND_KIND_MEM_SP_OFFSET, 0, 8 + 4 * (r - 4));
    else
      SetRule(rule, CORE_UNWIND_KIND_REG, CORE_UNWIND_REG_SAME_VALUE, 0);
  }
  result->RulesObtained = count;
  result->StackSwitch = switched ? 1 : 0;
  // The stacked PC is the interrupted instruction itself, not a return address behind a call: the host
  // looks for the instruction that ends at the return address, so it is moved past that instruction.
  result->AdjustReturnAddr = 1;
  if (base != sp) result->SP = base;
  return 0;
}

int GetFrameFunctionText(const CORE_FRAME_REGS* frame, char* text, uint32_t size) {
  uint64_t pc = 0;
  if (!text || size == 0 || !FrameReg(frame, REG_PC, &pc) || !IsExcReturn(pc)) return -1;
  std::snprintf(text, size, "Exception frame (EXC_RETURN 0x%08X)", static_cast<unsigned>(pc));
  return 0;
}

int GetExceptionText(char* text, uint32_t size) {
  // The text buffer is used as a structure, so it must be large enough for all of it. Clearing it
  // first leaves Present at 0 on each early return.
  if (!text || size < sizeof(TARGET_EXCEPTION_INFO)) return -1;
  auto* info = reinterpret_cast<TARGET_EXCEPTION_INFO*>(text);
  std::memset(info, 0, sizeof(*info));
  uint32_t xpsr = 0;
  if (!LiveReg(REG_XPSR, &xpsr)) return -1;
  // The low nine bits of xPSR are the number of the active exception, 0 in thread mode.
  const uint32_t number = xpsr & 0x1FF;
  const char* name = ExceptionName(number);
  // NMI and exceptions without a name here, such as interrupts, count as success with an empty
  // report.
  if (!name || number == 2) return 0;

  std::string s = "The target stopped in the ";
  s += name;
  s += " handler.";
  // The register tree's own paths of the fault status registers, which the host shows with their fields.
  const char* regs = "Peripherals.SCS.SCB.CFSR,Peripherals.SCS.SCB.HFSR";
  uint32_t cfsr = 0, hfsr = 0, mmfar = 0, bfar = 0;
  // A failed read only leaves out the lines that depend on it; the report is still given.
  const bool haveCfsr = ReadWord(0xE000ED28, &cfsr);
  const bool haveHfsr = ReadWord(0xE000ED2C, &hfsr);
  char line[96];
  struct Bit {
    uint32_t mask;
    const char* text;
  };
  static const Bit kHfsr[] = {{1u << 1, "Vector table read fault (HFSR.VECTTBL)"},
                              {1u << 30, "Escalated configurable fault (HFSR.FORCED)"},
                              {1u << 31, "Debug event (HFSR.DEBUGEVT)"}};
  // CFSR packs three registers: MMFSR in bits 0-7, BFSR in 8-15 and UFSR from 16. Bit 1 of BFSR is
  // therefore 1u << 9 here.
  static const Bit kCfsr[] = {{1u << 0, "Instruction access violation (MMFSR.IACCVIOL)"},
                              {1u << 1, "Data access violation (MMFSR.DACCVIOL)"},
                              {1u << 3, "Fault on unstacking for exception return (MMFSR.MUNSTKERR)"},
                              {1u << 4, "Fault on stacking for exception entry (MMFSR.MSTKERR)"},
                              {1u << 5, "Fault during lazy FP state preservation (MMFSR.MLSPERR)"},
                              {1u << 8, "Instruction bus error (BFSR.IBUSERR)"},
                              {1u << 9, "Precise data bus error (BFSR.PRECISERR)"},
                              {1u << 10, "Imprecise data bus error (BFSR.IMPRECISERR)"},
                              {1u << 11, "Bus fault on unstacking (BFSR.UNSTKERR)"},
                              {1u << 12, "Bus fault on stacking (BFSR.STKERR)"},
                              {1u << 13, "Bus fault during lazy FP state preservation (BFSR.LSPERR)"},
                              {1u << 16, "Undefined instruction (UFSR.UNDEFINSTR)"},
                              {1u << 17, "Invalid state, e.g. Thumb bit clear (UFSR.INVSTATE)"},
                              {1u << 18, "Invalid EXC_RETURN (UFSR.INVPC)"},
                              {1u << 19, "No coprocessor (UFSR.NOCP)"},
                              {1u << 20, "Stack overflow (UFSR.STKOF)"},
                              {1u << 24, "Unaligned access (UFSR.UNALIGNED)"},
                              {1u << 25, "Division by zero (UFSR.DIVBYZERO)"}};
  if (haveHfsr)
    for (const Bit& b : kHfsr)
      if (hfsr & b.mask) (s += "\n") += b.text;
  if (haveCfsr) {
    for (const Bit& b : kCfsr)
      if (cfsr & b.mask) (s += "\n") += b.text;
    // Bit 7 marks MMFAR as valid and bit 15, below, does so for BFAR. Without them the address
    // registers may hold stale contents, so they are not shown.
    if ((cfsr & (1u << 7)) && ReadWord(0xE000ED34, &mmfar)) {
      std::snprintf(line, sizeof(line), "\nFaulting data address (MMFAR): 0x%08X", mmfar);
      s += line;
    }
    if ((cfsr & (1u << 15)) && ReadWord(0xE000ED38, &bfar)) {
      std::snprintf(line, sizeof(line), "\nFaulting bus address (BFAR): 0x%08X", bfar);
      s += line;
    }
  }
  info->Present = 1;
  std::snprintf(info->acTitle, sizeof(info->acTitle), "%s", name);
  // The description is cut to the field's size if many fault bits are set.
  std::snprintf(info->acDescription, sizeof(info->acDescription), "%s", s.c_str());
  std::snprintf(info->acRegisterNames, sizeof(info->acRegisterNames), "%s", regs);
  return 0;
}

int CheckSemihostingHalt(uint64_t pc, uint64_t* operation, uint64_t* parameter) {
  if (pc != ~0ull) {
    uint8_t b[2];
    // The instruction 0xBEAB is stored low byte first. An odd or unreadable PC, or another
    // instruction, yields 0: no request.
    if ((pc & 1) || !ReadBytes(pc, 2, b) || b[0] != 0xAB || b[1] != 0xBE) return 0;
  }
  return CorePluginBase::SemihostingRequest(0, 1, 4, operation, parameter);
}

}  // namespace ArmPlugin
